#pragma once

#include "Platform/Runtime/Stream.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace korvel {

// One read of a shell's output. Dropping it hands its bytes' worth of credit back to the reader,
// so a reader never runs further ahead of its consumer than its window allows.
class OutputChunk {
public:
    OutputChunk() = default;
    explicit OutputChunk(std::vector<uint8_t> bytes, std::function<void(size_t)> release = {})
        : bytes_(std::move(bytes)), release_(std::move(release)) {}
    OutputChunk(OutputChunk&& other) noexcept
        : bytes_(std::move(other.bytes_)), release_(std::exchange(other.release_, {})) {}
    OutputChunk& operator=(OutputChunk&& other) noexcept
    {
        if (this != &other) {
            giveBack();
            bytes_ = std::move(other.bytes_);
            release_ = std::exchange(other.release_, {});
        }
        return *this;
    }
    OutputChunk(const OutputChunk&) = delete;
    OutputChunk& operator=(const OutputChunk&) = delete;
    ~OutputChunk() { giveBack(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::span<const uint8_t> span() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    void giveBack()
    {
        if (release_) {
            std::exchange(release_, {})(bytes_.size());
        }
    }
    std::vector<uint8_t> bytes_;
    std::function<void(size_t)> release_;
};

// A session's byte channel: a local shell on a pseudo-terminal, or a remote tab's shell.
class ShellChannel {
public:
    virtual ~ShellChannel() = default;
    // The shell's output in arrival order; finishes when the shell (or connection) ends.
    virtual std::shared_ptr<Stream<OutputChunk>> output() const = 0;
    // Sends bytes to the shell; never blocks the caller and reports nothing.
    virtual void write(std::span<const uint8_t> bytes) = 0;
    virtual void resize(uint16_t columns, uint16_t rows) = 0;
    // Asks the shell side to end.
    virtual void close() = 0;
};

} // namespace korvel
