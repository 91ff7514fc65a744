#pragma once

#include "Platform/Runtime/Stream.h"

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

namespace korvel {

// One read of a shell's output, stamped when it was read. Dropping it hands its bytes' worth of
// credit back to the reader, so a reader never runs further ahead of its consumer than its window
// allows.
class OutputChunk {
public:
    OutputChunk() = default;
    explicit OutputChunk(std::vector<uint8_t> bytes, std::function<void(size_t)> release = {})
        : bytes_(std::move(bytes)), release_(std::move(release)), readAt_(std::chrono::steady_clock::now()) {}
    OutputChunk(OutputChunk&& other) noexcept
        : bytes_(std::move(other.bytes_)), release_(std::exchange(other.release_, {})), readAt_(other.readAt_) {}
    OutputChunk& operator=(OutputChunk&& other) noexcept
    {
        if (this != &other) {
            giveBack();
            bytes_ = std::move(other.bytes_);
            release_ = std::exchange(other.release_, {});
            readAt_ = other.readAt_;
        }
        return *this;
    }
    OutputChunk(const OutputChunk&) = delete;
    OutputChunk& operator=(const OutputChunk&) = delete;
    ~OutputChunk() { giveBack(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::span<const uint8_t> span() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    std::chrono::steady_clock::time_point readAt() const { return readAt_; }

private:
    void giveBack()
    {
        if (release_) {
            std::exchange(release_, {})(bytes_.size());
        }
    }
    std::vector<uint8_t> bytes_;
    std::function<void(size_t)> release_;
    std::chrono::steady_clock::time_point readAt_{};
};

// What a local shell's terminal is set to: the session reads it for password prompts and for the
// keys that the line discipline turns into signals.
struct TerminalSettings {
    bool echo = true;
    bool canonical = true;
    // ISIG: the interrupt, quit and suspend characters raise signals.
    bool raisesSignals = true;
    // Off with NOFLSH: a signal character leaves the pending input in place.
    bool flushesOnSignal = true;
    // 0 when disabled.
    uint8_t interrupt = 0;
    uint8_t quit = 0;
    uint8_t suspend = 0;
};

// A session's byte channel: a local shell on a pseudo-terminal, or a remote tab's shell. The
// session calls everything but output() on its own strand, which it hands over with attach().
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

    // Called once, by the session that takes the channel: the channel finishes its queued work on
    // that strand, where every other call comes from.
    virtual void attach(const asio::strand<asio::any_io_executor>& strand) { (void)strand; }
    // All of the bytes or none: false when they do not fit beside the input still waiting.
    virtual bool writeWhole(std::span<const uint8_t> bytes)
    {
        write(bytes);
        return true;
    }
    // The terminal's answer to what the program printed: sent only while the program takes its
    // input, as one behind input it does not read would reach it long after it asked.
    virtual void writeReply(std::span<const uint8_t> bytes) { write(bytes); }
    // One of the terminal's signal characters (signal: SIGINT, SIGQUIT or SIGTSTP): it goes ahead
    // of the input still waiting, which with flush is dropped, as the line discipline drops its own.
    virtual void writeSignalCharacter(uint8_t character, int signal, bool flush)
    {
        (void)signal;
        (void)flush;
        write(std::span(&character, 1));
    }

    // A shell on this machine: its output ends when it exits, and its process and terminal can be
    // asked the questions below. A remote shell answers none of them.
    virtual bool isLocal() const { return false; }
    // The last path component of the shell's executable ("zsh").
    virtual std::optional<std::string> shellName() const { return std::nullopt; }
    virtual bool isIntegrated() const { return false; }
    // The secret every integration mark of the shell carries; empty without one.
    virtual std::string_view integrationNonce() const { return {}; }
    virtual std::optional<TerminalSettings> terminalSettings() const { return std::nullopt; }
    // The short name of the terminal's foreground process group leader ("ssh").
    virtual std::optional<std::string> foregroundProcessName() const { return std::nullopt; }
    // The shell's own working directory.
    virtual std::optional<std::string> currentDirectory() const { return std::nullopt; }
};

} // namespace korvel
