#include "Platform/Runtime/Executors.h"

#include "Platform/Log/Logger.h"

#include <asio/io_context.hpp>

#include <typeinfo>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvel {

namespace {

const Logger log{"Runtime"};

struct MainState {
    std::mutex mutex;
    asio::any_io_executor executor;
    std::thread::id thread;
};

MainState& mainState() {
    static MainState state;
    return state;
}

// At exit the pool is stopped and its threads joined, where a static pool would be destroyed. It is
// never freed: threads that live to the end (the folder watches' one) may still post to it, and a
// post to a stopped pool is only queued.
struct SharedPool {
    // At least two threads, so one busy actor never starves the others on a single-core machine.
    asio::thread_pool& pool = *new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));

    ~SharedPool() {
        pool.stop();
        pool.join();
    }
};

} // namespace

asio::thread_pool& sharedPool() {
    static SharedPool shared;
    return shared.pool;
}

asio::any_io_executor poolExecutor() {
    return sharedPool().get_executor();
}

void setMainExecutor(asio::any_io_executor executor) {
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    state.executor = std::move(executor);
    state.thread = std::this_thread::get_id();
}

asio::any_io_executor mainExecutor() {
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    if (!state.executor)
        throw std::logic_error("No main executor: call korvel::setMainExecutor first");
    return state.executor;
}

bool hasMainExecutor() {
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    return static_cast<bool>(state.executor);
}

bool isOnMain() {
    auto& state = mainState();
    std::lock_guard lock(state.mutex);
    if (!state.executor)
        return false;
    if (state.thread == std::this_thread::get_id())
        return true;
    // A test may drive its io_context from another thread than the one that installed it.
    // Asio 1.22's target() casts without checking the type: ask for the type first.
    if (state.executor.target_type() != typeid(asio::io_context::executor_type))
        return false;
    if (auto* io = state.executor.target<asio::io_context::executor_type>())
        return io->running_in_this_thread();
    return false;
}

void assertOnMain() {
    if (isOnMain())
        return;
    log.fault("A main-thread operation ran off the main thread");
    std::abort();
}

} // namespace korvel
