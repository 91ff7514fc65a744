#pragma once

#include "Vexo/Session/ShellChannel.h"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The user's shell on a new pseudo-terminal: the byte channel of every local tab. Writes never
// block the caller, output is read on a "Session reader" thread with a bounded window ahead of
// its consumer, and closing ends the shell even when it ignores SIGHUP, with every job of its
// session when it had to be killed.
class ShellProcess : public ShellChannel {
public:
    struct Options {
        std::string executable;
        uint16_t columns = 80;
        uint16_t rows = 24;
        bool integrationWanted = false;
        std::optional<std::string> workingDirectory;
        std::optional<std::string> command;
        std::optional<std::string> environmentFlag;
        std::map<std::string, std::string> extraEnvironment;
        std::optional<std::string> promptGlyph;
        // Where the zsh integration scripts live; the bundle's folder when absent.
        std::optional<std::filesystem::path> integrationFolder;
        // The environment the application was started with; the process's own when absent.
        std::optional<std::map<std::string, std::string>> baseEnvironment;
    };

    // Output the reader may hold unconsumed before it stops reading, so a fast program is slowed
    // to the pace of its tab instead of filling memory.
    static constexpr size_t readWindow = 4 * 1024 * 1024;
    // Input queued for a shell that does not read it; a write that would go beyond it is refused
    // whole, never cut.
    static constexpr size_t writeQueueLimit = 8 * 1024 * 1024;
    // The descriptor at which the integrated shell reads its secret; the environment names it.
    static constexpr int nonceDescriptor = 3;

    // Throws SessionError(spawning, errno). executor is where writes are made and queued writes
    // continue, until a session attaches its strand; write() may then come from any thread.
    ShellProcess(asio::any_io_executor executor, Options options);
    ~ShellProcess() override;

    std::shared_ptr<Stream<OutputChunk>> output() const override { return output_; }
    void write(std::span<const uint8_t> bytes) override;
    void write(std::string_view text) { write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())); }
    void resize(uint16_t columns, uint16_t rows) override;
    void close() override;
    void attach(const asio::strand<asio::any_io_executor>& strand) override;
    bool writeWhole(std::span<const uint8_t> bytes) override;
    void writeReply(std::span<const uint8_t> bytes) override;
    void writeSignalCharacter(uint8_t character, int signal, bool flush) override;

    bool isLocal() const override { return true; }
    std::optional<std::string> shellName() const override;
    bool isIntegrated() const override { return isIntegrated_; }
    std::string_view integrationNonce() const override { return nonce_; }
    std::optional<TerminalSettings> terminalSettings() const override;
    std::optional<std::string> foregroundProcessName() const override;
    std::optional<std::string> currentDirectory() const override;

    int32_t controller() const { return controller_; }
    int32_t processID() const { return processID_; }
    const std::string& executable() const { return executable_; }
    const std::map<std::string, std::string>& environment() const { return environment_; }
    // The environment the shell keeps once it has started: without the integration's own
    // variables, and with the user's ZDOTDIR again.
    std::map<std::string, std::string> startedEnvironment() const;
    const std::optional<std::string>& environmentFlag() const { return environmentFlag_; }
    // Bytes queued for the shell but not yet taken by the pseudo-terminal; on the writing strand.
    size_t queuedInputBytes() const;

    static std::optional<std::string> processName(int32_t pid);
    static std::optional<std::vector<std::string>> processArguments(int32_t pid);

    // The zsh integration folder of the installed resources, when present.
    static std::optional<std::filesystem::path> bundledIntegrationFolder();

private:
    struct Reader;
    struct Writer;

    std::shared_ptr<Stream<OutputChunk>> output_;
    int32_t controller_ = -1;
    int32_t processID_ = -1;
    std::string executable_;
    bool isIntegrated_ = false;
    std::map<std::string, std::string> environment_;
    std::optional<std::string> environmentFlag_;
    std::string nonce_;
    std::shared_ptr<Reader> reader_;
    std::shared_ptr<Writer> writer_;
    bool closed_ = false;
};

} // namespace korvel
