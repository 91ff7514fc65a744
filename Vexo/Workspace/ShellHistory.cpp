/*
 * Reads a zsh history file and turns it into a list of commands, newest first and without repeats.
 * `read` runs `readNow` on a thread kept for this work; that loads the whole file within a size
 * limit and hands the bytes to `ShellHistory::parse`. Parsing joins continued lines, then decodes
 * each entry with its optional time. `merge` combines such a list with the blocks passed to it,
 * and `stamp` gives a cheap fingerprint of the file without reading it.
 */
#include "Vexo/Workspace/ShellHistory.h"

#include "Vexo/Files/BackgroundWork.h"

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Text/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <asio/thread_pool.hpp>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <system_error>
#include <unordered_set>

namespace korvel {

namespace {

const Logger log{"ShellHistoryReader"};

// A history file larger than this is refused rather than read into memory whole.
constexpr int64_t historySizeLimit = int64_t{512} << 20;

using Failure = TypedError<ShellHistoryError>;

// The seconds are widened to 64 bits before multiplying; 2 s and 5 ns give 2000000005.
int64_t nanoseconds(const struct timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

bool isBlank(std::string_view text) {
    return forEachScalar(text, [](UChar32 c) { return bool(u_isUWhiteSpace(c)); });
}

// A whole piece in the C locale; a leading blank or control (9-13) or anything left over fails.
std::optional<double> number(std::string_view piece) {
    // An empty piece has to be refused here, because strtod would consume nothing and the end
    // check below would still pass.
    if (piece.empty() || !text::isValidUtf8(piece)) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(piece.front());
    // strtod skips leading white space by itself, so it is refused beforehand.
    if (first == ' ' || (first >= 9 && first <= 13)) return std::nullopt;
    // A fixed locale keeps the decimal point a dot whatever locale the process has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string owned(piece);
    char* end = nullptr;
    const double value = strtod_l(owned.c_str(), &end, cLocale);
    // This refuses trailing text such as "12x", and also a piece with a zero byte inside, where
    // strtod stops early.
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    return value;
}

HistoryCommand::Date dateFromSeconds(double seconds) {
    // The clock's range is about ±292 years around 1970; a header beyond it is pinned to its edge.
    constexpr double limit = 9.0e9;
    // The clamp must come before the cast, since converting a double that does not fit the integer
    // type is undefined. It does not catch NaN, so callers have to pass a finite value.
    seconds = std::clamp(seconds, -limit, limit);
    return HistoryCommand::Date(std::chrono::duration_cast<HistoryCommand::Date::duration>(std::chrono::duration<double>(seconds)));
}

// An entry such as ": 1700000000:0;ls -l" splits into the header "1700000000:0" and the body "ls
// -l". If the header does not hold exactly two numbers, the whole entry is kept as the command,
// without a time. Only the first semicolon separates the two, so later ones stay in the command.
std::optional<HistoryCommand> commandFromEntry(std::string_view entry) {
    std::optional<HistoryCommand::Date> ran;
    std::string_view body = entry;
    if (entry.size() >= 2 && entry[0] == ':' && entry[1] == ' ') {
        if (const auto semicolon = entry.find(';'); semicolon != std::string_view::npos) {
            std::vector<std::string_view> pieces;
            std::string_view header = entry.substr(2, semicolon - 2);
            size_t start = 0;
            while (start <= header.size()) {
                const auto colon = header.find(':', start);
                const auto piece = header.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
                // Empty pieces are skipped, so doubled colons do not change the count.
                if (!piece.empty()) pieces.push_back(piece);
                if (colon == std::string_view::npos) break;
                start = colon + 1;
            }
            if (pieces.size() == 2) {
                const auto started = number(pieces[0]);
                // The second number only helps to recognise the header; its value is not kept.
                const auto elapsed = number(pieces[1]);
                // NaN and infinities are numbers to strtod but no point in time.
                if (started && elapsed && std::isfinite(*started)) {
                    ran = dateFromSeconds(*started);
                    body = entry.substr(semicolon + 1);
                }
            }
        }
    }
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        // zsh writes certain bytes as 0x83 followed by the byte XORed with 0x20, so 0x83 0xA3
        // decodes to a single 0x83. A marker with nothing after it is dropped. The UTF-8 check has
        // to follow this step, as the encoded form need not be valid.
        if (static_cast<unsigned char>(body[i]) == 0x83) {
            if (++i < body.size()) text.push_back(static_cast<char>(body[i] ^ 0x20));
        } else {
            text.push_back(body[i]);
        }
    }
    if (!text::isValidUtf8(text) || isBlank(text)) return std::nullopt;
    return HistoryCommand(std::move(text), ran);
}

// Walks from the newest end, so the latest use of a command is the one that stays: a, b, a becomes
// a, b, with the time of the last a.
std::vector<HistoryCommand> newestFirstWithoutRepeats(std::vector<HistoryCommand> oldestFirst) {
    std::vector<HistoryCommand> result;
    result.reserve(oldestFirst.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(oldestFirst.size());
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) {
        if (seen.contains(it->text)) continue;
        // Views point into `result`, whose storage is reserved and never moves.
        result.push_back(std::move(*it));
        // The view must be taken from the moved string in `result`, because a short string's
        // characters lie inside the string object and do not follow a move.
        seen.insert(result.back().text);
    }
    return result;
}

} // namespace

// The pool has one thread, so history reads queue there instead of running side by side.
asio::any_io_executor shellHistoryExecutor() {
    struct Thread {
        // Never freed, as the shared pool: work may still be queued at exit.
        asio::thread_pool& pool = *new asio::thread_pool(1);
        // At exit, stopping first abandons queued work, and joining then waits for what is already
        // running.
        ~Thread() {
            pool.stop();
            pool.join();
        }
    };
    static Thread thread;
    return thread.pool.get_executor();
}

std::string_view errorTypeName(ShellHistoryError) { return "ShellHistoryError"; }

std::string_view errorCaseName(ShellHistoryError error) {
    // A case added to the enum is reported as "unreadable" until it gets its own name here.
    return error == ShellHistoryError::noPermission ? "noPermission" : "unreadable";
}

std::vector<HistoryCommand> ShellHistory::parse(std::string_view bytes) {
    std::vector<HistoryCommand> produced;
    std::string pending;
    size_t lineStart = 0;
    while (true) {
        const auto feed = bytes.find('\n', lineStart);
        const bool last = feed == std::string_view::npos;
        const auto line = bytes.substr(lineStart, last ? std::string_view::npos : feed - lineStart);
        if (!line.empty() && line.back() == '\\') {
            if (last) break; // an unfinished continuation at the end is dropped
            // The backslash goes and the line break stays, so "echo a\" followed by "b" becomes
            // one command of two lines. The added break also keeps `pending` from being empty,
            // which is how the next line knows that it continues an entry.
            pending.append(line.substr(0, line.size() - 1));
            pending.push_back('\n');
        } else {
            if (pending.empty()) {
                if (auto command = commandFromEntry(line)) produced.push_back(std::move(*command));
            } else {
                pending.append(line);
                if (auto command = commandFromEntry(pending)) produced.push_back(std::move(*command));
                pending.clear();
            }
        }
        if (last) break;
        lineStart = feed + 1;
    }
    return newestFirstWithoutRepeats(std::move(produced));
}

// The folder comes from the environment passed in, not from this process's own; without the
// variable, the home folder is used.
std::string ShellHistory::defaultFile(const std::map<std::string, std::string>& environment, bool isIntegrated,
                                      const std::string& home) {
    const auto variable = environment.find(isIntegrated ? "KORVEL_ZDOTDIR" : "ZDOTDIR");
    const std::string folder = variable != environment.end() ? variable->second : home;
    return (std::filesystem::path(folder) / ".zsh_history").string();
}

// Expects `fileCommands` newest first, as `parse` returns them. File c at 30 and a at 10 with a
// block b at 20 give c, b, a.
std::vector<HistoryCommand> ShellHistory::merge(std::vector<HistoryCommand> fileCommands, std::vector<Block> blocks) {
    // The file's commands are moved, not copied: a long history is held once.
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.started > b.started; });
    std::vector<HistoryCommand> merged;
    merged.reserve(fileCommands.size() + blocks.size());
    size_t position = 0;
    for (const auto& block : blocks) {
        if (isBlank(block.command)) continue;
        // Only file commands strictly newer than the block go before it. With "ls" in the file at
        // 20 and a block "ls" at 20.4, the block comes first and the file's copy is dropped below
        // as a repeat. A file command without a time stops the walk, so the remaining blocks all
        // land before it.
        while (position < fileCommands.size() && fileCommands[position].ran && *fileCommands[position].ran > block.started) {
            merged.push_back(std::move(fileCommands[position++]));
        }
        merged.emplace_back(block.command, block.started);
    }
    merged.insert(merged.end(), std::make_move_iterator(fileCommands.begin() + static_cast<std::ptrdiff_t>(position)),
                  std::make_move_iterator(fileCommands.end()));
    std::vector<HistoryCommand> result;
    result.reserve(merged.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(merged.size());
    for (auto& command : merged) {
        // The first occurrence wins, which is the newer one where both have times.
        if (seen.contains(command.text)) continue;
        result.push_back(std::move(command));
        seen.insert(result.back().text);
    }
    return result;
}

std::optional<ShellHistoryStamp> ShellHistoryReader::stampNow(const std::string& path) {
    struct stat st {};
    // A missing file, a failed stat and anything but a regular file all give no stamp. Symbolic
    // links are followed.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ShellHistoryStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                             nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// An empty result can mean an empty file, a missing file or a cancelled read, so a caller that
// needs to tell them apart must check the token itself.
std::vector<HistoryCommand> ShellHistoryReader::readNow(const std::string& path, const CancellationToken& cancelled) {
    if (cancelled.isCancelled()) return {};
    // This lambda always throws; its return type only allows the `return fail(...)` form.
    const auto fail = [&](int error) -> std::vector<HistoryCommand> {
        if (error == EACCES || error == EPERM) {
            log.error("Reading the history file was refused");
            throw Failure(ShellHistoryError::noPermission);
        }
        log.error("Reading the history file failed: {}", errorLogText(std::error_code(error, std::generic_category())));
        throw Failure(ShellHistoryError::unreadable);
    };
    // Non-blocking open: a FIFO in the history file's place must not hang the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return fail(errno);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    if (st.st_size > historySizeLimit) return fail(EFBIG);
    std::string bytes;
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t filled = 0;
    while (true) {
        // A full buffer also occurs when the file has not grown, because only a read returning 0
        // shows the end. For 10000 bytes the buffer grows to 20000, the next read returns 0, and
        // the final resize trims it to 10000.
        if (filled == bytes.size()) {
            if (static_cast<int64_t>(bytes.size()) >= historySizeLimit) return fail(EFBIG);
            bytes.resize(std::max<size_t>(bytes.size() * 2, 4096)); // the file grew while we read it
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            // A signal interrupted the read before it transferred anything, so it is tried again.
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    bytes.resize(filled);
    // Cancellation is checked again here to skip parsing, as the read loop does not look at the
    // token.
    if (cancelled.isCancelled()) return {};
    return ShellHistory::parse(bytes);
}

asio::awaitable<std::vector<HistoryCommand>> ShellHistoryReader::read(std::string path, CancellationToken cancelled) {
    // Temporaries inside a co_await expression are destroyed twice by g++ 12: everything is named.
    auto work = [path = std::move(path), cancelled]() -> asio::awaitable<std::vector<HistoryCommand>> {
        co_return readNow(path, cancelled);
    };
    auto reading = awaitOn(shellHistoryExecutor(), std::move(work));
    auto commands = co_await std::move(reading);
    co_return commands;
}

asio::awaitable<std::optional<ShellHistoryStamp>> ShellHistoryReader::stamp(std::string path) {
    auto work = [path = std::move(path)] { return stampNow(path); };
    // The stamp is taken on the shared pool, so it does not wait behind a long read on the history
    // thread.
    auto looking = onSharedPool(std::move(work));
    auto stamp = co_await std::move(looking);
    co_return stamp;
}

} // namespace korvel
