# Every package here is installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# GLib itself: the secret store loads libsecret on first use but links GLib (libglib2.0-dev).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon xkbcommon-x11 xcb)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(korvel_asio INTERFACE)
target_include_directories(korvel_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio 1.22 looks for clang's coroutines in <experimental/coroutine> (libc++) only; with libstdc++
# clang has C++20's <coroutine>, which is what these two say. It also decides on aligned_alloc by a
# macro of libstdc++ that exists only once a standard header was included: a file that includes
# Asio first would allocate with new what another frees with free. Said once for every file.
target_compile_definitions(korvel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1 ASIO_HAS_STD_ALIGNED_ALLOC=1)
target_link_libraries(korvel_asio INTERFACE Threads::Threads)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets OpenGL OpenGLWidgets PrintSupport DBus Test)

if(KORVEL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KORVEL_BENCH)
  find_package(benchmark REQUIRED)
endif()
