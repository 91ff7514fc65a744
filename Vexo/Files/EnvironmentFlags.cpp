#include "Vexo/Files/EnvironmentFlags.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace korvel {

namespace {

const Logger log{"EnvironmentFlags"};

// The name of a flag file directly inside folder; nothing for a path anywhere else.
std::optional<std::string> flagName(const std::filesystem::path& folder, const std::filesystem::path& flag) {
    const auto name = flag.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (flag.parent_path().lexically_normal() != folder.lexically_normal()) return std::nullopt;
    return name;
}

} // namespace

std::filesystem::path EnvironmentFlags::defaultFolder() {
    return paths::runtimeDir() / std::string(paths::bundleIdentifier()) / "environment-flags";
}

void EnvironmentFlags::raiseFlag(const std::string& path) const {
    // Flags live only in our private folder; the name is the shell's UUID.
    const auto name = flagName(folder_, path);
    if (!name) {
        log.error("Could not create an environment flag");
        return;
    }
    const int folderFd = files::openPrivateFolder(folder_.string());
    if (folderFd < 0) {
        log.error("Could not create an environment flag");
        return;
    }
    const auto error = files::createEmptyFile(folderFd, *name);
    ::close(folderFd);
    if (error) {
        log.error("Could not create an environment flag");
    }
}

void EnvironmentFlags::lowerFlag(const std::string& path) const {
    // Only a flag in our own folder is removed, through that folder itself: a path elsewhere, or
    // a flags folder that has been replaced by a link, removes nothing.
    const auto name = flagName(folder_, path);
    if (!name) {
        throw std::system_error(EPERM, std::generic_category(), "an environment flag outside the flags folder");
    }
    const int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        throw std::system_error(errno, std::generic_category(), "opening the environment flags folder");
    }
    struct stat folderStatus {};
    const bool ours = ::fstat(folderFd, &folderStatus) == 0 && folderStatus.st_uid == ::geteuid();
    const int result = ours ? ::unlinkat(folderFd, name->c_str(), 0) : -1;
    const int error = ours ? errno : EPERM;
    ::close(folderFd);
    if (result != 0) {
        throw std::system_error(error, std::generic_category(), "removing an environment flag");
    }
}

} // namespace korvel
