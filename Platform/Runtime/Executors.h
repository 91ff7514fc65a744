#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

namespace korvel {

// The pool every actor strand and background coroutine runs on.
asio::thread_pool& sharedPool();
asio::any_io_executor poolExecutor();

// The main executor is the toolkit's event loop in the application and an asio::io_context driven
// by the test in tests. The thread that installs it is the main thread.
void setMainExecutor(asio::any_io_executor executor);
asio::any_io_executor mainExecutor(); // throws std::logic_error when none was installed
bool hasMainExecutor();
bool isOnMain();
// Main-thread models call this; off the main thread it logs a fault and aborts.
void assertOnMain();

} // namespace korvel
