#include "Platform/Runtime/NamedThread.h"

#include <pthread.h>

namespace korvel {

std::jthread startNamedThread(std::string name, std::function<void(std::stop_token)> body) {
    // The kernel keeps 15 bytes and a terminator; a longer name makes pthread_setname_np fail.
    if (name.size() > 15)
        name.resize(15);
    // Named from both sides: the body sees its name at once, the caller as soon as this returns.
    std::jthread thread([name, body = std::move(body)](std::stop_token stop) {
        pthread_setname_np(pthread_self(), name.c_str());
        body(stop);
    });
    pthread_setname_np(thread.native_handle(), name.c_str());
    return thread;
}

std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace korvel
