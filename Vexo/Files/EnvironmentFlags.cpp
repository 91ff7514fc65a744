#include "Vexo/Files/EnvironmentFlags.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace korvel {

namespace {
const Logger log{"EnvironmentFlags"};
}

std::filesystem::path EnvironmentFlags::defaultFolder() {
    return paths::runtimeDir() / std::string(paths::bundleIdentifier()) / "environment-flags";
}

void EnvironmentFlags::raiseFlag(const std::string& path) const {
    const std::filesystem::path flag(path);
    // Flags live only in our private folder; the name is the shell's UUID.
    if (flag.parent_path().lexically_normal() != folder_.lexically_normal() || !flag.has_filename()) {
        log.error("Could not create an environment flag");
        return;
    }
    const int folderFd = files::openPrivateFolder(folder_.string());
    if (folderFd < 0) {
        log.error("Could not create an environment flag");
        return;
    }
    const auto error = files::createEmptyFile(folderFd, flag.filename().string());
    ::close(folderFd);
    if (error) {
        log.error("Could not create an environment flag");
    }
}

void EnvironmentFlags::lowerFlag(const std::string& path) const {
    if (::unlink(path.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "removing an environment flag");
    }
}

} // namespace korvel
