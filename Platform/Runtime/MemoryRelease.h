#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace korvel {

// Closing tabs frees their terminals, but the allocator keeps freed heap memory with the process
// (a window that opened and closed forty tabs kept 700 MB). This gives it back to the system a
// moment after the last of a run of releases, on the shared pool (a timer, not a thread of its own).
void releaseFreedMemorySoon();

// The same with its own wait and release, for tests; the release runs on the shared pool.
class MemoryReleaser {
public:
    MemoryReleaser(std::chrono::milliseconds settle, std::function<void()> release);
    ~MemoryReleaser();
    MemoryReleaser(const MemoryReleaser&) = delete;
    MemoryReleaser& operator=(const MemoryReleaser&) = delete;
    // Releases once `settle` has passed without a further request.
    void request();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace korvel
