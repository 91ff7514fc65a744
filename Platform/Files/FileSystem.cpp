/*
 * Wraps the Linux file calls in functions that return values, so callers seldom handle descriptors
 * or errno. Reads work on a descriptor that is opened first and checked afterwards, so the checks
 * apply to the very item that is read. Failures come back in three forms: an empty or unchanged
 * result from queries, an exception from the two listing functions, and an error code from calls
 * that change something. A write goes from the resolved target to a temporary file beside it, and
 * only a complete file receives the final name. openPrivateFolder hands its caller a raw
 * descriptor, which createEmptyFile can then take.
 */
#include "Platform/Files/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

namespace korvel::files {

namespace {

// Owns one descriptor and closes it on every way out of a scope; -1 means nothing is owned.
// Copying is deleted because two owners would close the same number twice, and the second close
// could hit a descriptor opened in between.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership and leaves -1 behind, so the destructor does nothing. Needed wherever a
    // directory stream, an explicit close or the caller takes over the closing.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads errno, so it must run before any other call that may change it.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Seconds and nanoseconds are added before the cast, which also suits times before 1970: -1 s and
// 500,000,000 ns give -0.5 s.
Clock::time_point toTimePoint(const struct statx_timestamp& t) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

ItemStatus::Type typeOf(uint32_t mode) {
    if (S_ISREG(mode)) return ItemStatus::Type::regular;
    if (S_ISDIR(mode)) return ItemStatus::Type::folder;
    if (S_ISLNK(mode)) return ItemStatus::Type::symlink;
    return ItemStatus::Type::other;
}

// Works on the text alone: "a" gives ".", "/a" gives "/", "/a/b" gives "/a", and "/a/b/" gives
// "/a/b".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file sits in the target's own folder because rename and link only work within one file
// system. For "/d/f" the result is "/d/.f.", 16 hex digits and ".tmp": 1 + 1 + 16 + 4 = 22 bytes
// more than the name. The generator is per thread, so no lock is needed.
std::string temporaryName(const std::string& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // Hidden, so that listings of the folder leave it out.
    // The name's length plus 22 bytes: what longestAtomicName leaves room for.
    return folderOf(path) + "/." + lastName(path) + "." + suffix + ".tmp";
}

// Where a write of path lands: the end of its chain of symbolic links (the links stay); nothing
// for a chain too long to be followed, which must not be replaced by a file.
std::optional<std::string> linkTarget(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        std::string destination(PATH_MAX, '\0');
        const auto length = ::readlink(path.c_str(), destination.data(), destination.size());
        // readlink fails on anything that is no link, and also on a missing item. Both end the
        // chain, so a dangling link leads to the name it points at, which the write then creates.
        if (length < 0) return path;
        destination.resize(static_cast<size_t>(length));
        // A relative destination counts from the link's own folder: "/d/l" holding "x/f" leads to
        // "/d/x/f".
        path = destination.starts_with('/') ? destination : folderOf(path) + "/" + destination;
    }
    return std::nullopt;
}

// One write call may take only part of the bytes, so the view shrinks by what was accepted until
// it is empty. An interrupted call has written nothing and is repeated.
std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

} // namespace

std::optional<ItemStatus> status(const std::string& path, bool followLinks) {
    struct statx sx {};
    const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return std::nullopt;
    }
    ItemStatus result;
    result.type = typeOf(sx.stx_mode);
    // Drops the file type bits: 0100644 becomes 0644.
    result.mode = sx.stx_mode & 07777;
    result.size = static_cast<int64_t>(sx.stx_size);
    result.owner = sx.stx_uid;
    result.group = sx.stx_gid;
    // Major number in the upper 32 bits, minor in the lower, so different pairs never give the
    // same value: 8:1 becomes 0x800000001.
    result.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    // The call succeeds even when the file system keeps no birth time; only the returned mask
    // tells whether the field was filled.
    if (sx.stx_mask & STATX_BTIME) {
        result.created = toTimePoint(sx.stx_btime);
    }
    result.modified = toTimePoint(sx.stx_mtime);
    result.modifiedSeconds = sx.stx_mtime.tv_sec;
    return result;
}

std::string ownerName(uint32_t uid) {
    // sysconf gives -1 when it has no suggestion; 1024 bytes is then the first try.
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles while the entry does not fit. Starting from 1024 bytes, the last try
        // is made with 1 MiB, after which the name counts as unknown.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // The name points into the buffer, so it is copied before the buffer goes away. An unknown
        // id gives success with a null result, hence both checks.
        return rc == 0 && found != nullptr ? std::string(found->pw_name) : std::string();
    }
}

std::string resolvingSymlinks(const std::string& path) {
    // With a null second argument realpath allocates the result itself, and it has to be released
    // with free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::vector<std::string> folderNames(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throw std::system_error(lastError(), "listing a folder");
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) throw std::system_error(lastError(), "listing a folder");
    // From here on the stream owns the descriptor and closedir closes it. Before this point a
    // failed fdopendir leaves the closing to fd.
    fd.release();
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // therefore cleared before each call.
    errno = 0;
    while (auto* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Saved at once, because closedir may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) throw std::system_error(error, std::generic_category(), "listing a folder");
    return names;
}

std::vector<FolderEntry> folderEntries(const std::string& path) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throw std::system_error(lastError(), "listing a folder");
    // The number is kept because fd gives it up below, while fstatat still needs it. It stays
    // valid until closedir.
    const int folderFd = fd.get();
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) throw std::system_error(lastError(), "listing a folder");
    fd.release();
    std::vector<FolderEntry> entries;
    errno = 0;
    while (auto* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        bool folder = entry->d_type == DT_DIR;
        // For a link the listing gives the link's own kind, and some file systems give none at
        // all. Only these entries cost an extra call, which follows links; for a broken link it
        // fails and the entry is no folder.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(folderFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(FolderEntry{std::string(name), folder});
        // A failed fstatat above leaves errno set, which would otherwise look like a failed
        // listing at the end of the folder.
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) throw std::system_error(error, std::generic_category(), "listing a folder");
    return entries;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// AT_EACCESS makes the check use the effective ids, as opening the file would; without it the real
// ids count.
bool isReadable(const std::string& path) { return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0; }

ReadResult readRegularFile(const std::string& path, int64_t limit) {
    ReadResult result;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait before the type could be
    // checked. O_NOCTTY keeps a terminal from becoming the controlling one.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return result;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return result;
    if (!S_ISREG(st.st_mode)) {
        result.outcome = ReadResult::Outcome::notRegular;
        return result;
    }
    if (st.st_size > limit) {
        result.outcome = ReadResult::Outcome::tooLarge;
        result.size = st.st_size;
        return result;
    }
    // One byte more than allowed tells a file that grew after the size check.
    const auto capacity = static_cast<size_t>(limit) + 1;
    // One byte beyond the reported size lets the end of file show without growing the buffer: a
    // 100-byte file with limit 1000 gets 101 bytes, the first read can fill 100, and the next
    // returns 0.
    result.bytes.resize(std::min<size_t>(capacity, static_cast<size_t>(st.st_size) + 1));
    size_t filled = 0;
    for (;;) {
        if (filled == result.bytes.size()) {
            if (result.bytes.size() >= capacity) break;
            // Covers files that deliver more than their reported size. With size 0 and limit 16
            // the buffer starts at 1 byte and then grows to min(17, 4098) = 17.
            result.bytes.resize(std::min(capacity, result.bytes.size() * 2 + 4096));
        }
        const auto got = ::read(fd.get(), result.bytes.data() + filled, result.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            result.bytes.clear();
            return result;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    result.bytes.resize(filled);
    result.size = static_cast<int64_t>(filled);
    // Only the extra byte can bring filled above the limit. It is cut off again, so callers get
    // exactly limit bytes.
    if (filled > static_cast<size_t>(limit)) {
        result.outcome = ReadResult::Outcome::tooLarge;
        result.bytes.resize(static_cast<size_t>(limit));
        return result;
    }
    result.outcome = ReadResult::Outcome::read;
    return result;
}

std::optional<std::string> readPrefix(const std::string& path, size_t count) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // The whole count is allocated up front, whatever the file's size, so this suits small
    // prefixes. An empty file gives an empty string, not nullopt.
    std::string bytes(count, '\0');
    size_t filled = 0;
    while (filled < count) {
        const auto got = ::read(fd.get(), bytes.data() + filled, count - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::optional<int64_t> folderSize(const std::string& path, const CancellationToken& cancel) {
    struct stat rootStatus {};
    {
        // Fixes the device that each folder of the walk is compared with. The braces close this
        // descriptor before the walk starts.
        Descriptor root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.get() < 0 || ::fstat(root.get(), &rootStatus) != 0) return std::nullopt;
    }
    int64_t total = 0;
    // Folders still to walk, kept as paths so a wide tree never holds many descriptors open.
    std::vector<std::string> pending{path};
    bool first = true;
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        // The starting path may itself be a link. Folders found below must not be: one swapped for
        // a link after it was queued fails to open and is left out.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
        first = false;
        const int folderFd = ::open(folder.c_str(), flags);
        if (folderFd < 0) continue;
        struct stat folderStatus {};
        // Mount points below the folder (another device) are not walked.
        if (::fstat(folderFd, &folderStatus) != 0 || folderStatus.st_dev != rootStatus.st_dev) {
            ::close(folderFd);
            continue;
        }
        DIR* dir = ::fdopendir(folderFd);
        if (dir == nullptr) {
            ::close(folderFd);
            continue;
        }
        while (auto* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Checked per entry, so a single huge folder can be interrupted too.
            if (cancel.isCancelled()) {
                ::closedir(dir);
                return std::nullopt;
            }
            struct stat st {};
            // Looks at the entry itself, so a link is neither a regular file nor a folder here and
            // adds nothing.
            if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(st.st_mode)) {
                total += st.st_size;
            } else if (S_ISDIR(st.st_mode) && st.st_dev == rootStatus.st_dev) {
                pending.push_back(folder + "/" + entry->d_name);
            }
        }
        ::closedir(dir);
    }
    // Catches a cancellation that came after the last entry, or during a walk that met no entries.
    if (cancel.isCancelled()) return std::nullopt;
    return total;
}

std::error_code createFolders(const std::string& path, uint32_t mode) {
    if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    }
    // Missing parents are made first, by recursion up to one that exists. For "/a/b/" the parent
    // is "/a/b"; once that is made, mkdir on the full path reports EEXIST and counts as success.
    const auto parent = folderOf(path);
    if (parent != path && parent != "/" && parent != ".") {
        if (auto error = createFolders(parent, mode)) return error;
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        // Someone else may create the folder between stat and mkdir. It is then accepted and keeps
        // its own mode.
        if (errno == EEXIST && isFolder(path)) return {};
        return lastError();
    }
    // mkdir lets the umask remove bits; chmod sets the mode exactly.
    if (::chmod(path.c_str(), mode) != 0) return lastError();
    return {};
}

std::error_code writeFileAtomically(const std::string& given, std::string_view bytes, uint32_t mode, bool replace) {
    // Without replace the path is used as given, since a link there, even a dangling one, is an
    // existing item and must make the call fail.
    const auto target = replace ? linkTarget(given) : given;
    if (!target) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    const auto& path = *target;
    if (lastName(path).size() > longestAtomicName) return std::make_error_code(std::errc::filename_too_long);
    const auto temporary = temporaryName(path);
    // O_EXCL guarantees a new file, so nobody else's file is ever written into. Mode 0600 keeps it
    // private until fchmod sets the wanted mode.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return lastError();
    // The error is passed by value, so errno is read before unlink can change it.
    auto fail = [&](std::error_code error) {
        ::unlink(temporary.c_str());
        return error;
    };
    if (::fchmod(fd.get(), mode) != 0) return fail(lastError());
    if (auto error = writeAll(fd.get(), bytes)) return fail(error);
    // The data must reach the disk before the name points to it; otherwise a crash could leave the
    // new name on an empty or partial file.
    if (::fsync(fd.get()) != 0) return fail(lastError());
    // release comes first so that the destructor does not close the number again. The result
    // counts, as some file systems report write errors only on close.
    if (::close(fd.release()) != 0) return fail(lastError());
    if (replace) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(lastError());
        return {};
    }
    // link() refuses an existing name, so two windows creating the same file cannot both win.
    if (::link(temporary.c_str(), path.c_str()) != 0) return fail(lastError());
    ::unlink(temporary.c_str());
    return {};
}

std::error_code renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // These two mean that the flag or the call is not supported. Any other error, EEXIST included,
    // is the answer.
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // File systems without RENAME_NOREPLACE: link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return lastError();
    if (::unlink(from.c_str()) != 0) return lastError();
    return {};
}

bool isSameItem(const std::string& a, const std::string& b) {
    // Inode numbers are unique only within one device, so both are compared. A missing item equals
    // nothing, not even itself.
    struct stat sa {};
    struct stat sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

int openPrivateFolder(const std::string& path) {
    if (auto error = createFolders(path, 0700)) {
        // createFolders returns errno values in its error codes, so the value can be handed on as
        // errno.
        errno = error.value();
        return -1;
    }
    // createFolders accepts a link to a folder; O_NOFOLLOW refuses it here. Owner and mode are
    // then checked on the descriptor, so swapping the path afterwards changes nothing.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return -1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return -1;
    if (st.st_uid != ::geteuid()) {
        errno = EPERM;
        return -1;
    }
    // For 0755 the masked bits are 055, so the mode becomes 0700. A stricter mode such as 0500 is
    // left alone.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return -1;
    // The caller now owns the descriptor and has to close it.
    return fd.release();
}

std::error_code createEmptyFile(int dirFd, const std::string& name) {
    // The name must be a single component, or the calls below could leave dirFd.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Nothing to remove is fine. A folder of that name is not removed and gives an error.
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) return lastError();
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return lastError();
    ::close(fd);
    return {};
}

} // namespace korvel::files
