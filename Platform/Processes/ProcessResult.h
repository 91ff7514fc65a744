#pragma once

#include <optional>
#include <string>

namespace korvel {

// Why the run stopped reading the child's output.
enum class ProcessEnding {
    finished,       // the output ended by itself
    launchFailed,   // the child could not be started (launchError holds the errno)
    timedOut,       // the timeout expired; the process group was terminated
    cancelled,      // the awaiting operation was cancelled; the process group was terminated
    outputTooLarge, // the output passed the limit; the process group was terminated
    readFailed,     // reading the pipe failed; the process group was terminated
};

struct ProcessResult {
    ProcessEnding ending = ProcessEnding::finished;
    int launchError = 0;
    std::optional<int> exitCode; // when the child exited
    std::optional<int> signal;   // when a signal ended the child
    std::string output;          // what was read before the run stopped

    // The termination status as a process API reports it: the exit code, the signal number for a
    // signalled child, -1 when none was received.
    int status() const { return exitCode ? *exitCode : signal ? *signal : -1; }
    bool succeeded() const { return ending == ProcessEnding::finished && exitCode == 0; }
};

} // namespace korvel
