#include "Vexo/Files/Trash.h"

#include "Platform/Files/FileShowing.h"
#include "Platform/Log/Error.h"
#include "Platform/Paths/Paths.h"
#include "Vexo/Files/BackgroundWork.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace fs = std::filesystem;

std::string_view errorTypeName(TrashError) { return "TrashError"; }
std::string_view errorCaseName(TrashError) { return "notMoved"; }

namespace {

[[noreturn]] void fail(std::string why) { throw TypedError<TrashError>(TrashError::notMoved, std::move(why)); }

std::string reason(int error)
{
    switch (error) {
    case ENOENT: return "the item is gone";
    case EACCES:
    case EPERM: return "permission denied";
    case EXDEV: return "the trash is on another file system";
    case EROFS: return "the file system is read-only";
    default: return std::strerror(error);
    }
}

// A folder of ours that is no link: made with mode 0700 when missing.
bool ownFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

std::optional<dev_t> deviceOf(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info.st_dev;
}

// The top folder of the mount that holds an item on device.
fs::path mountTop(fs::path folder, dev_t device)
{
    while (folder.has_relative_path()) {
        auto parent = folder.parent_path();
        if (deviceOf(parent) != device) break;
        folder = parent;
    }
    return folder;
}

// The volume trash of a mount: .Trash/$uid under a sticky .Trash that is no link, else .Trash-$uid.
std::optional<fs::path> volumeTrash(const fs::path& top)
{
    auto uid = std::to_string(::getuid());
    struct stat shared {};
    auto sharedFolder = top / ".Trash";
    if (::lstat(sharedFolder.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        if (auto own = sharedFolder / uid; ownFolder(own)) return own;
    }
    if (auto own = top / (".Trash-" + uid); ownFolder(own)) return own;
    return std::nullopt;
}

std::string deletionDate()
{
    auto now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// "notes.txt" → "notes.2.txt"; "Makefile" and ".profile" → "Makefile.2", ".profile.2".
std::string numberedName(const std::string& name, int number)
{
    if (number == 1) return name;
    auto dot = name.rfind('.');
    auto suffix = "." + std::to_string(number);
    if (dot == std::string::npos || dot == 0) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

// Keeps the name short enough for "name.NNNN.trashinfo", cutting at a UTF-8 boundary.
std::string shortened(std::string name)
{
    constexpr size_t most = 200;
    if (name.size() <= most) return name;
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        auto wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

fs::path Trash::move(const std::string& given) const
{
    auto path = fs::path(given).lexically_normal();
    if (!path.is_absolute()) fail("not an absolute path");
    if (!path.has_filename()) path = path.parent_path();
    if (!path.has_relative_path()) fail("the root folder cannot be moved");

    struct stat item {};
    if (::lstat(path.c_str(), &item) != 0) fail(reason(errno));

    auto homeTrash = homeTrash_.value_or(paths::dataHome() / "Trash");
    fs::path trash;
    std::string infoPath;
    std::error_code ignored;
    fs::create_directories(homeTrash.parent_path(), ignored);
    if (ownFolder(homeTrash) && deviceOf(homeTrash) == item.st_dev) {
        trash = homeTrash;
        infoPath = path.string();
    } else {
        auto top = mountTop(path.parent_path(), item.st_dev);
        auto volume = volumeTrash(top);
        if (!volume || deviceOf(*volume) != item.st_dev) fail("this volume has no trash");
        trash = *volume;
        infoPath = path.lexically_relative(top).string();
    }
    // The trash itself, or anything in it, stays where it is.
    auto inside = path.lexically_relative(trash);
    if (!inside.empty() && *inside.begin() != "..") fail("the item is in the trash");
    if (!ownFolder(trash / "files") || !ownFolder(trash / "info")) fail("the trash cannot be used");

    auto body = "[Trash Info]\nPath=" + percentEncodedPath(infoPath) + "\nDeletionDate=" + deletionDate() + "\n";
    auto name = shortened(path.filename().string());
    for (int number = 1; number < 100000; ++number) {
        auto candidate = numberedName(name, number);
        auto info = trash / "info" / (candidate + ".trashinfo");
        int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            fail(reason(errno));
        }
        bool written = writeAll(fd, body);
        written = ::close(fd) == 0 && written;
        auto target = trash / "files" / candidate;
        struct stat taken {};
        if (written && ::lstat(target.c_str(), &taken) == 0) {
            // A leftover without its info file: its name stays taken.
            ::unlink(info.c_str());
            continue;
        }
        if (!written) {
            ::unlink(info.c_str());
            fail("the trash information could not be written");
        }
        if (::rename(path.c_str(), target.c_str()) != 0) {
            auto error = errno;
            ::unlink(info.c_str());
            fail(reason(error));
        }
        return target;
    }
    fail("no free name in the trash");
}

asio::awaitable<void> Trash::moveToTrash(std::string path)
{
    // Named: g++ 12 destroys temporaries inside a co_await expression twice.
    auto work = [this, path = std::move(path)] { move(path); };
    co_await onSharedPool(std::move(work));
}

} // namespace korvel
