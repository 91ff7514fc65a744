#pragma once

#include "Platform/Processes/ProcessRequest.h"
#include "Platform/Processes/ProcessResult.h"

#include <asio/awaitable.hpp>

namespace korvel {

// Runs a child process in a process group of its own (posix_spawn), reading its standard output
// while it runs. A timeout, a cancellation of the awaiting operation (Asio per-operation
// cancellation, terminal), an output over the limit or a failed read terminates the whole group:
// SIGTERM, then SIGKILL after the request's grace. The run always reaps the child before it returns.
class ProcessRunner {
public:
    // Uses the awaiting coroutine's executor for the pipe and the timers. Never throws for the
    // child's failures or a cancellation; they are in the result (a cancelled run is reported as
    // ProcessEnding::cancelled, and the coroutine's cancellation state is reset while reaping).
    static asio::awaitable<ProcessResult> run(ProcessRequest request);

    // The same on a private event loop, blocking the calling thread (tests, tools).
    static ProcessResult runBlocking(ProcessRequest request);

private:
    static asio::awaitable<ProcessResult> runSerialised(ProcessRequest request);
};

} // namespace korvel
