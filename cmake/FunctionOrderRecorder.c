/* Linked into the programs of a build configured with KORVEL_RECORD_FUNCTION_ORDER=ON, whose code is
 * compiled with -finstrument-functions-after-inlining. It notes each of the program's functions the
 * first time one runs and, when the program exits, writes their addresses in that order (offsets
 * from the start of the executable, in hexadecimal, one a line) to <program>.<pid> in the folder
 * named by $KORVEL_FUNCTION_ORDER_DIR (the programs it starts inherit it and write files of their
 * own). scripts/record-launch-order turns them into the linker's symbol ordering file. Any thread
 * may enter a function: the table is lock-free. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define UNINSTRUMENTED __attribute__((no_instrument_function))

/* Far more than the program's functions, so a probe run stays short. */
enum { slotBits = 18, slotCount = 1 << slotBits };

static _Atomic uintptr_t seen[slotCount];
static _Atomic uintptr_t order[slotCount];
static atomic_size_t ordered;

/* The first byte of the executable's image, where the linker put the ELF header. */
extern const char __ehdr_start;

void __cyg_profile_func_enter(void *function, void *caller) UNINSTRUMENTED;
void __cyg_profile_func_exit(void *function, void *caller) UNINSTRUMENTED;
static void writeOrder(void) UNINSTRUMENTED __attribute__((destructor));

void __cyg_profile_func_enter(void *function, void *caller)
{
    (void)caller;
    const uintptr_t key = (uintptr_t)function;
    size_t at = (size_t)(((uint64_t)key * 0x9E3779B97F4A7C15ull) >> (64 - slotBits));
    for (;;) {
        uintptr_t held = atomic_load_explicit(&seen[at], memory_order_relaxed);
        if (held == key)
            return;
        if (held == 0) {
            if (atomic_compare_exchange_strong(&seen[at], &held, key)) {
                const size_t index = atomic_fetch_add(&ordered, 1);
                if (index < slotCount)
                    atomic_store_explicit(&order[index], key, memory_order_relaxed);
                return;
            }
            if (held == key)
                return;
        }
        at = (at + 1) & (slotCount - 1);
    }
}

void __cyg_profile_func_exit(void *function, void *caller)
{
    (void)function;
    (void)caller;
}

static void writeOrder(void)
{
    const char *folder = getenv("KORVEL_FUNCTION_ORDER_DIR");
    if (!folder || !*folder)
        return;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.%d", folder, program_invocation_short_name, (int)getpid());
    FILE *out = fopen(path, "w");
    if (!out)
        return;
    size_t count = atomic_load(&ordered);
    if (count > slotCount)
        count = slotCount;
    const uintptr_t base = (uintptr_t)&__ehdr_start;
    for (size_t i = 0; i < count; ++i) {
        const uintptr_t function = atomic_load_explicit(&order[i], memory_order_relaxed);
        if (function >= base)
            fprintf(out, "%lx\n", (unsigned long)(function - base));
    }
    fclose(out);
}
