#pragma once

#include "Vexo/Session/Block.h"
#include "Vexo/Workspace/HistoryCommand.h"

#include "Platform/Log/Error.h"
#include "Platform/Runtime/CancellationToken.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// noPermission: the file exists but may not be read; unreadable: any other failure.
enum class ShellHistoryError { noPermission, unreadable };
std::string_view errorTypeName(ShellHistoryError);
std::string_view errorCaseName(ShellHistoryError error);

// What tells one version of a history file from another: zsh appends to the file or replaces it.
struct ShellHistoryStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modified = 0; // nanoseconds
    int64_t changed = 0;  // nanoseconds
    bool operator==(const ShellHistoryStamp&) const = default;
};

// Reads a shell's history file: its commands newest first, one per text. A missing file gives
// no commands; other failures throw TypedError<ShellHistoryError>. A read cancelled before it
// ends gives no commands.
class ShellHistoryReading {
public:
    virtual ~ShellHistoryReading() = default;
    virtual asio::awaitable<std::vector<HistoryCommand>> read(std::string path, CancellationToken cancelled) = 0;
    // The file as it is now; none when it is missing or cannot be looked at.
    virtual asio::awaitable<std::optional<ShellHistoryStamp>> stamp(std::string path) = 0;
};

// Reads zsh's history file, one read at a time, on a thread of its own.
class ShellHistoryReader final : public ShellHistoryReading {
public:
    asio::awaitable<std::vector<HistoryCommand>> read(std::string path, CancellationToken cancelled) override;
    asio::awaitable<std::optional<ShellHistoryStamp>> stamp(std::string path) override;
    // The same, blocking (for the reading thread and tests).
    static std::vector<HistoryCommand> readNow(const std::string& path, const CancellationToken& cancelled = {});
    static std::optional<ShellHistoryStamp> stampNow(const std::string& path);
};

// The thread that reads history files and ranks their commands. A history is hundreds of thousands
// of small blocks, and each thread allocates from an arena of its own that keeps what is freed in
// it: on the shared pool, each reading and ranking landed on whichever thread was free, and quick
// reopenings of the history panel left a history's worth behind in every pool thread's arena. On
// one thread, the next reading finds the blocks the last one freed.
asio::any_io_executor shellHistoryExecutor();

// zsh's history file format: entries separated by line feeds, continued by a backslash before the
// line feed, an optional ": start:elapsed;" header, metafied bytes (0x83 then b stands for b ^ 0x20).
namespace ShellHistory {

// Newest first, each text at its newest occurrence.
std::vector<HistoryCommand> parse(std::string_view bytes);
// The history file when integration did not report one: .zsh_history in KORVEL_ZDOTDIR (integrated
// shells) or ZDOTDIR (others), else in the home folder.
std::string defaultFile(const std::map<std::string, std::string>& environment, bool isIntegrated, const std::string& home);
// The file's commands (newest first) interleaved with the open tabs' blocks by time, newest first,
// one per text.
std::vector<HistoryCommand> merge(std::vector<HistoryCommand> fileCommands, std::vector<Block> blocks);

} // namespace ShellHistory

} // namespace korvel
