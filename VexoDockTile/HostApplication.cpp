/*
 * Locates the installation around the running helper and gives its executable a comparable name; a
 * missing executable is an empty optional, not an error.
 */
#include "VexoDockTile/HostApplication.h"

#include "Platform/Paths/Paths.h"

namespace korvel {

namespace fs = std::filesystem;

std::optional<std::string> HostApplication::identity() const
{
    if (!executable)
        return std::nullopt;
    std::error_code error;
    // Symbolic links are resolved because a running process is identified by its real path; a
    // deleted executable yields nothing.
    auto resolved = fs::canonical(*executable, error).string();
    if (error || resolved.empty())
        return std::nullopt;
    return resolved;
}

HostApplication HostApplication::ofThisProgram()
{
    HostApplication host{paths::shareDir(), std::nullopt};
    auto helper = paths::executablePath();
    if (!helper.empty()) {
        std::error_code error;
        auto application = helper.parent_path() / "korvel";
        if (fs::is_regular_file(application, error))
            host.executable = application;
    }
    return host;
}

} // namespace korvel
