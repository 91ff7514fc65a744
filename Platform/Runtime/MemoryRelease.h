#pragma once

#include <chrono>
#include <functional>

namespace korvel {

// Closing tabs frees their terminals, but the allocator keeps freed heap memory with the process
// (a window that opened and closed forty tabs kept 700 MB). This gives it back to the system a
// moment after the last of a run of releases, off the main thread.
void releaseFreedMemorySoon();

// The same with its own wait and release, for tests; the release runs on the releasing thread.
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
    State* state_;
};

} // namespace korvel
