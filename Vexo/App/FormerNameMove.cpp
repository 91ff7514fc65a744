/*
 * Renames what the application stored under its former name to its present place: the
 * configuration folder as a whole, but from the data folder only tabs.json. run() derives the old
 * locations and hands each pair to move(), whose result it ignores, so one move failing does not
 * stop the other. It has to run before anything creates the new configuration folder or tabs file,
 * since an existing destination blocks the move.
 */
#include "Vexo/App/FormerNameMove.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace korvel {

namespace fs = std::filesystem;

namespace {
const Logger log{"FormerNameMove"};
constexpr std::string_view formerName = "vexo";

// A symbolic link counts as existing on its own.
bool isPresent(const fs::path& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}
} // namespace

FormerNameMove FormerNameMove::current()
{
    return {paths::configHome(), paths::dataHome(), std::string(paths::bundleIdentifier())};
}

// Swaps the last dot-separated part for the former name: "org.example.korvel" gives
// "org.example.vexo". An identifier without a dot, or one already ending in the former name, gives
// nullopt, and run() then leaves the tabs alone.
std::optional<std::string> FormerNameMove::formerBundleIdentifier(std::string_view identifier)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        auto dot = identifier.find('.', start);
        parts.push_back(identifier.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (parts.size() < 2 || parts.back() == formerName)
        return std::nullopt;
    parts.back() = formerName;
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            joined += '.';
        joined += parts[i];
    }
    return joined;
}

void FormerNameMove::run() const
{
    move(configHome / formerName, configHome / "korvel");
    if (auto former = formerBundleIdentifier(bundleIdentifier))
        move(dataHome / *former / "tabs.json", dataHome / bundleIdentifier / "tabs.json");
}

bool FormerNameMove::move(const fs::path& source, const fs::path& destination) const
{
    if (!isPresent(source) || isPresent(destination))
        return false;
    const std::string name = source.filename().string();
    std::error_code error;
    // The rename needs the parent folder to exist; one that is already there sets no error.
    fs::create_directories(destination.parent_path(), error);
    // The rename refuses to replace: an item that appeared at the destination since the check
    // above is kept, never overwritten.
    if (error || ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        log.error("Could not move {} to the new name", name);
        return false;
    }
    log.notice("Moved {} to the new name", name);
    return true;
}

} // namespace korvel
