#include <stdlib.h>

/* A small thread-local of a library loaded at run time: glibc gives each thread's copy its own
 * heap block, and a block of 16 bytes, as this one, starts 16 bytes into a page now and then. */
static __thread void *kept[2];

void keepInThisThread(void)
{
    kept[0] = malloc(100);
}
