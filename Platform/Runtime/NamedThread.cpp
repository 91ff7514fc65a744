#include "Platform/Runtime/NamedThread.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include <pthread.h>

namespace korvel {

namespace {

// The reserved thread waits here for its work. Never destroyed: the thread may still wait when the
// program ends.
struct Reserve {
    std::mutex mutex;
    std::condition_variable given;
    std::function<void()> work;
    bool isWaiting = false;
    pthread_t handle{};
};

Reserve& reserve() {
    static auto* shared = new Reserve;
    return *shared;
}

} // namespace

void reserveThread() {
    auto& shared = reserve();
    std::lock_guard lock(shared.mutex);
    if (shared.isWaiting)
        return;
    std::thread thread([&shared] {
        std::function<void()> work;
        {
            std::unique_lock lock(shared.mutex);
            shared.given.wait(lock, [&] { return static_cast<bool>(shared.work); });
            work = std::exchange(shared.work, nullptr);
        }
        work();
    });
    shared.handle = thread.native_handle();
    shared.isWaiting = true;
    thread.detach();
}

void startDetachedNamedThread(std::string name, std::function<void()> body) {
    if (name.size() > 15)
        name.resize(15);
    auto& shared = reserve();
    {
        std::lock_guard lock(shared.mutex);
        if (shared.isWaiting) {
            shared.isWaiting = false;
            // The thread waits until it is given the work, so its handle is still good.
            pthread_setname_np(shared.handle, name.c_str());
            shared.work = std::move(body);
            shared.given.notify_one();
            return;
        }
    }
    std::thread([name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), name.c_str());
        body();
    }).detach();
}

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
