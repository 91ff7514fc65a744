/* Linked into every program and test of a sanitized build, so the defaults hold however a binary is
 * started (CTest, the test discovery at build time, a test that starts the real program, by hand).
 * ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS given in the environment still win. */

int dlclose(void *handle);

const char *__asan_default_options(void);
const char *__ubsan_default_options(void);
const char *__lsan_default_suppressions(void);

const char *__asan_default_options(void)
{
    /* Our coroutines hand frames between threads; a stack-use-after-return check would need fake
     * stacks that Asio's strands do not expect, so that one check stays off.
     * The leak checker of this runtime takes any dynamic TLS block that starts 16 bytes into a page
     * for one of glibc 2.19's and reads its bounds from the 16 bytes before it; under a newer glibc
     * those are the allocator's chunk header, and the checker's tracer dies scanning from a small
     * address ("Tracer caught signal 11: addr=0x1e88") after the tests passed. Which block lands
     * there depends on the allocation pattern, so a run that meets it meets it again. Without the
     * interception those blocks are still found: they are heap chunks the thread's DTV points to. */
    return "abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=0"
           ":intercept_tls_get_addr=0"
           ":external_symbolizer_path=/usr/bin/llvm-symbolizer-16";
}

const char *__ubsan_default_options(void)
{
    return "print_stacktrace=1:halt_on_error=1:external_symbolizer_path=/usr/bin/llvm-symbolizer-16";
}

/* Leaks of third-party libraries we cannot mend, each allocated once per process and kept until it
 * ends; a leak whose every frame is ours is never suppressed. */
const char *__lsan_default_suppressions(void)
{
    return
        /* Mesa's GL drivers (llvmpipe, GLX, DRI) keep their screens, compiled shaders and LLVM's
         * JIT state for the life of the process. */
        "leak:libGLX_mesa.so\n"
        "leak:swrast_dri.so\n"
        "leak:libgallium\n"
        "leak:libLLVM\n"
        "leak:libglapi.so\n"
        "leak:libEGL\n"
        "leak:libGLdispatch.so\n"
        /* fontconfig's configuration and pattern caches are process-wide and never freed. */
        "leak:libfontconfig.so\n"
        "leak:FcPattern\n"
        "leak:FcConfig\n"
        /* FreeType faces held by the fontconfig and Qt font caches above. */
        "leak:libfreetype.so\n"
        /* Qt's platform plugin (xcb), font database and D-Bus connection thread are global statics
         * that Qt leaves to the process's end. */
        "leak:libQt6XcbQpa.so\n"
        "leak:libqxcb.so\n"
        "leak:libxcb\n"
        "leak:libX11.so\n"
        "leak:libxkbcommon.so\n"
        /* GLib's type system, main context and the D-Bus connection libsecret opens are singletons
         * by design. */
        "leak:libglib-2.0.so\n"
        "leak:libgobject-2.0.so\n"
        "leak:libgio-2.0.so\n"
        "leak:libsecret-1.so\n"
        "leak:libdbus-1.so\n";
}

/* A sanitized process unloads no library. LeakSanitizer looks for leaks at exit; a library unloaded
 * before then can no longer be named in a report nor match a suppression above, and memory its
 * statics still pointed to looks leaked. Mesa's GLX unloads the GL driver (swrast_dri.so, with
 * 112 bytes its statics hold) when Qt closes the X display as the application ends; Qt's plugin
 * loader and GIO's module loader may let go of a library too. Defined here, this takes the place of
 * libc's dlclose (and of the sanitizer runtime's wrapper of it) in every sanitized binary: the handle
 * keeps its reference to the end of the process. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
