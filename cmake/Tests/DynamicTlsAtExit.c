/* The sanitized build's leak check at exit, over threads that use a thread-local of a library loaded
 * at run time, as Mesa's drivers and Qt's plugins are: the check must end cleanly (no crash of its
 * tracer) and must count memory that only such a thread-local holds as reachable. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <unistd.h>

enum { Threads = 40 };

static void (*keepInThisThread)(void);
static pthread_barrier_t started;

static void *run(void *unused)
{
    (void)unused;
    keepInThisThread();
    pthread_barrier_wait(&started);
    for (;;) {
        pause();
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s module\n", argv[0]);
        return 2;
    }
    void *module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    keepInThisThread = (void (*)(void))dlsym(module, "keepInThisThread");
    if (!keepInThisThread) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    pthread_barrier_init(&started, NULL, Threads + 1);
    for (int i = 0; i < Threads; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, run, NULL) != 0) {
            return 2;
        }
    }
    pthread_barrier_wait(&started);
    return 0; /* the leak check runs now, with every thread still alive */
}
