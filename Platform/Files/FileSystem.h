#pragma once

#include "Platform/Runtime/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// File services behind the item reader, the profile store and the environment flags: item facts
// through statx, bounded reads that never block on a FIFO or device, listings, a folder walk that
// stays on one file system, and writes that never leave a half-written file in place.
namespace korvel::files {

using Clock = std::chrono::system_clock;

struct ItemStatus {
    enum class Type { regular, folder, symlink, other };
    Type type = Type::other;
    uint32_t mode = 0; // permission bits and set-ID/sticky bits (07777)
    int64_t size = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t device = 0;
    std::optional<Clock::time_point> created; // birth time, when the file system keeps one
    Clock::time_point modified;
    int64_t modifiedSeconds = 0;
};

// Facts of the item at path; links are followed unless followLinks is false. nullopt when it
// cannot be read (missing item, broken link, no search permission on a folder above).
std::optional<ItemStatus> status(const std::string& path, bool followLinks = true);

// The account name of a user id; empty when the user database has none.
std::string ownerName(uint32_t uid);

// The path with every symbolic link in it resolved; the path unchanged when that fails.
std::string resolvingSymlinks(const std::string& path);

// Entry names of a folder ("." and ".." left out), in the order the file system lists them.
// Throws std::system_error when the folder cannot be listed.
std::vector<std::string> folderNames(const std::string& path);

struct FolderEntry {
    std::string name;
    bool isFolder = false; // links followed: a link to a folder is one, a broken link is not
};
// Entries of a folder with their kinds, in listing order; throws std::system_error when the folder
// cannot be listed. Cheaper than folderNames and isFolder per entry: kinds come from the listing
// where the file system gives them.
std::vector<FolderEntry> folderEntries(const std::string& path);

// Whether a folder is at path, following links (a broken link is no folder).
bool isFolder(const std::string& path);

// Whether the user may read the item (effective ids).
bool isReadable(const std::string& path);

struct ReadResult {
    enum class Outcome { read, notRegular, failed, tooLarge };
    Outcome outcome = Outcome::failed;
    std::string bytes; // the bytes read (the first limit bytes when tooLarge)
    int64_t size = 0;  // bytes read, or the size seen when tooLarge
};

// Reads a regular file, at most limit bytes. The file is opened without blocking and checked to
// be a regular file on the opened descriptor, so a FIFO or device put in its place cannot hang the
// read; a file that grows past limit while it is read gives tooLarge.
ReadResult readRegularFile(const std::string& path, int64_t limit);
// The first count bytes of a regular file (fewer at its end); nullopt when it cannot be read.
std::optional<std::string> readPrefix(const std::string& path, size_t count);

// Total logical size of the files below a folder, links not followed and other file systems
// (mount points below it) left out. nullopt when the folder cannot be opened or the token is
// cancelled during the walk, never a partial total.
std::optional<int64_t> folderSize(const std::string& path, const CancellationToken& cancel = {});

// Creates a folder and the missing folders above it, each new one with mode (umask ignored). An
// existing folder is left as it is. Returns the error, or none.
std::error_code createFolders(const std::string& path, uint32_t mode);

// The longest file name writeFileAtomically can write: its temporary file's name is 22 bytes longer.
constexpr size_t longestAtomicName = 255 - 22;

// Writes bytes to path through a temporary file in the same folder that is then renamed (or, when
// replace is false, linked) into place: readers never see a partial file. The file gets mode.
// When replace is false and anything is at path, nothing changes and the error is EEXIST. When
// replace is true a symbolic link at path is followed: its target is written, the link stays.
std::error_code writeFileAtomically(const std::string& path, std::string_view bytes, uint32_t mode, bool replace);

// Renames without ever replacing an item at to: EEXIST when one is there.
std::error_code renameWithoutReplacing(const std::string& from, const std::string& to);

// Whether both paths name the same file (same device and inode), links not followed.
bool isSameItem(const std::string& a, const std::string& b);

// Opens (creating with mode 0700 where missing, parents included) a folder that only the user may
// enter: it must be a real folder, not a link, owned by the user; group and other access is
// removed. Returns a descriptor, or -1 with errno set.
int openPrivateFolder(const std::string& path);

// Creates an empty file named name in the folder dirFd, replacing an item already there, without
// following a link at its place (O_CREAT | O_EXCL | O_NOFOLLOW). Mode 0600.
std::error_code createEmptyFile(int dirFd, const std::string& name);

} // namespace korvel::files
