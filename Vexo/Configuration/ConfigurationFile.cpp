#include "Vexo/Configuration/ConfigurationFile.h"

#include "Platform/Log/Error.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Runtime/Actor.h"
#include "Platform/Text/Text.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr int maxLinks = 32;
// Far above any configuration or environment file; guards the watcher against a link to a huge
// or endless file.
constexpr off_t maxTextSize = 16 * 1024 * 1024;

constexpr std::string_view configurationTemplate =
    "# Korvel config. Remove the # in front of a line to change that setting.\n"
    "# The app reloads this file as soon as it is saved.\n"
    "\n"
    "# theme = minimal              # minimal, minimal-zero, classic, win95 or crt\n"
    "# crt-phosphor = green         # green or amber; only the crt theme uses it\n"
    "# crt-effects = true           # CRT's glow, scanlines, flare and dimming; only the crt theme uses it\n"
    "# appearance = system          # system, light or dark\n"
    "# font-family = monospace      # any installed family; the theme's own font when left out\n"
    "# font-size = 13               # points\n"
    "# shell = /bin/zsh             # a path; $SHELL when left out\n"
    "# scrollback-lines = 10000     # lines kept above the screen; new tabs only\n"
    "# restore-tabs = true          # reopen the tabs that were open; applies at the next launch\n"
    "# shell-integration = true\n"
    "# sidebar-hidden-files = false # show dotfiles and git-ignored items in the Files pane\n"
    "# frame-stats-always = false   # record frame stats even while the debug overlay is hidden\n"
    "# allow-remote-tabs = false    # let other machines open remote tabs on this one over ssh\n";

struct FileRead {
    std::optional<std::string> bytes;
    int error = 0; // errno of the failure; EILSEQ for bytes that are no text
};

class ScopedFd {
public:
    explicit ScopedFd(int fd) : fd_(fd) {}
    ~ScopedFd() { if (fd_ >= 0) ::close(fd_); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_;
};

// Only regular files are read: a FIFO or device behind the path must not block or flood us.
FileRead readFile(const fs::path& path)
{
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0)
        return {std::nullopt, errno};
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        return {std::nullopt, errno};
    if (S_ISDIR(status.st_mode))
        return {std::nullopt, EISDIR};
    if (!S_ISREG(status.st_mode))
        return {std::nullopt, EINVAL};
    if (status.st_size > maxTextSize)
        return {std::nullopt, EFBIG};
    std::string bytes;
    std::array<char, 16384> buffer;
    while (true) {
        ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {std::nullopt, errno};
        if (count == 0)
            break;
        bytes.append(buffer.data(), static_cast<size_t>(count));
        if (bytes.size() > static_cast<size_t>(maxTextSize))
            return {std::nullopt, EFBIG};
    }
    if (!text::isValidUtf8(bytes))
        return {std::nullopt, EILSEQ};
    return {std::move(bytes), 0};
}

[[noreturn]] void fail(ConfigurationFileError error, std::string detail)
{
    throw TypedError<ConfigurationFileError>(error, std::move(detail));
}

std::string errnoText(const char* what, int error)
{
    return std::string(what) + ": " + std::error_code(error, std::generic_category()).message();
}

// A random (version 4) UUID in its upper-case text form.
std::string newUUID()
{
    std::random_device device;
    std::array<unsigned char, 16> bytes;
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(device());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

// Replaces `target` by a temporary file of the same folder holding `text`, keeping the target's
// permissions, so a reader only ever sees the old or the new file.
void writeReplacing(const fs::path& target, const fs::path& folder, std::string_view text)
{
    fs::path temporary = folder / (".config-" + newUUID());

    std::optional<mode_t> permissions;
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0)
        permissions = status.st_mode & 07777;

    ScopedFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) {
        int error = errno;
        fail(error == EACCES ? ConfigurationFileError::notPermitted : ConfigurationFileError::writing,
             errnoText("creating the temporary file", error));
    }
    // Flushed before the rename, so a crash cannot leave an empty file in place of the old one.
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(ConfigurationFileError::writing, errnoText("writing the temporary file", error));
    }
    if (permissions)
        (void)::fchmod(fd.get(), *permissions);
    if (::close(fd.release()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(ConfigurationFileError::writing, errnoText("closing the temporary file", error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        fail(error == EACCES || error == EPERM ? ConfigurationFileError::notPermitted : ConfigurationFileError::writing,
             errnoText("renaming the temporary file", error));
    }
    ScopedFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() >= 0)
        (void)::fsync(folderFd.get());
}

// Every update in the process runs here, one at a time: each reads what the previous one wrote.
Actor& updates()
{
    static Actor actor;
    return actor;
}

} // namespace

std::string_view errorTypeName(ConfigurationFileError) { return "ConfigurationFileError"; }

std::string_view errorCaseName(ConfigurationFileError error)
{
    switch (error) {
    case ConfigurationFileError::notPermitted: return "notPermitted";
    case ConfigurationFileError::readOnly: return "readOnly";
    case ConfigurationFileError::writing: return "writing";
    }
    return "unknown";
}

ConfigurationFile::ConfigurationFile(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path ConfigurationFile::folder()
{
    return paths::home() / ".config" / "korvel";
}

std::string_view ConfigurationFile::templateText()
{
    return configurationTemplate;
}

std::optional<std::string> ConfigurationFile::readText(const std::filesystem::path& path)
{
    return readFile(path).bytes;
}

std::filesystem::path ConfigurationFile::resolvedPath() const
{
    fs::path current = path_;
    for (int i = 0; i < maxLinks; ++i) {
        std::error_code error;
        fs::path destination = fs::read_symlink(current, error);
        if (error)
            break;
        current = destination.is_absolute() ? destination : (current.parent_path() / destination).lexically_normal();
    }
    return current;
}

asio::awaitable<std::string> ConfigurationFile::update(Transform transform) const
{
    // A named job rather than a lambda inside the co_await: g++ 12 destroys such temporaries twice.
    auto job = [path = path_, transform = std::move(transform)] { return ConfigurationFile(path).updateNow(transform); };
    std::string text = co_await updates().call(std::move(job));
    co_return text;
}

std::string ConfigurationFile::updateNow(const Transform& transform) const
{
    fs::path target = resolvedPath();
    std::error_code linkError;
    if (fs::is_symlink(target, linkError))
        fail(ConfigurationFileError::writing, "more than 32 symbolic links");
    FileRead read = readFile(target);
    bool exists = read.bytes.has_value();
    if (!exists && read.error != ENOENT) {
        // The file is there but is no text we can read: never replace what we cannot see.
        fail(read.error == EACCES || read.error == EPERM ? ConfigurationFileError::notPermitted
                                                         : ConfigurationFileError::writing,
             errnoText("reading the file", read.error));
    }
    std::string text = transform(exists ? *read.bytes : std::string(configurationTemplate));
    if (!text::isValidUtf8(text))
        fail(ConfigurationFileError::writing, "the new text is not UTF-8");

    fs::path folder = target.parent_path();
    if (exists) {
        if (::access(target.c_str(), W_OK) != 0) {
            int error = errno;
            fail(error == EACCES || error == EROFS ? ConfigurationFileError::readOnly : ConfigurationFileError::writing,
                 errnoText("checking write access", error));
        }
    } else {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error)
            fail(ConfigurationFileError::notPermitted, "creating the folder: " + error.message());
    }
    writeReplacing(target, folder, text);
    return text;
}

} // namespace korvel
