#pragma once

#include "Vexo/Session/Block.h"
#include "Vexo/Workspace/HistoryCommand.h"

#include "Platform/Log/Error.h"

#include <asio/awaitable.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// noPermission: the file exists but may not be read; unreadable: any other failure.
enum class ShellHistoryError { noPermission, unreadable };
std::string_view errorTypeName(ShellHistoryError);
std::string_view errorCaseName(ShellHistoryError error);

// Reads a shell's history file: its commands newest first, one per text. A missing file gives
// no commands; other failures throw TypedError<ShellHistoryError>.
class ShellHistoryReading {
public:
    virtual ~ShellHistoryReading() = default;
    virtual asio::awaitable<std::vector<HistoryCommand>> read(std::string path) = 0;
};

// Reads zsh's history file on the shared pool.
class ShellHistoryReader final : public ShellHistoryReading {
public:
    asio::awaitable<std::vector<HistoryCommand>> read(std::string path) override;
    // The same, blocking (for the pool task and tests).
    static std::vector<HistoryCommand> readNow(const std::string& path);
};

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
