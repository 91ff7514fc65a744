#include "Platform/Files/TextOpening.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel {

namespace {

std::vector<std::filesystem::path> pathList(const char* variable, const char* fallback)
{
    std::vector<std::filesystem::path> paths;
    const char* value = std::getenv(variable);
    std::stringstream list(value && *value ? value : fallback);
    std::string item;
    while (std::getline(list, item, ':'))
        if (!item.empty() && item.front() == '/') paths.emplace_back(item);
    return paths;
}

std::filesystem::path homeFolder(const char* variable, const char* below)
{
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / below;
}

// The desktop ids a group of an association file lists for the type, in order.
std::vector<std::string> listed(const std::filesystem::path& file, const std::string& group, const std::string& mimeType)
{
    std::vector<std::string> ids;
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup || line.rfind(mimeType + "=", 0) != 0) continue;
        std::stringstream values(line.substr(mimeType.size() + 1));
        std::string id;
        while (std::getline(values, id, ';'))
            if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

// A desktop id names applications/<id>, where "-" may stand for a subfolder.
std::optional<std::filesystem::path> desktopFile(const std::string& id, const DesktopFolders& folders)
{
    if (id.find('/') != std::string::npos || id.size() < 9 || id.compare(id.size() - 8, 8, ".desktop") != 0) return std::nullopt;
    for (const auto& data : folders.data) {
        auto applications = data / "applications";
        std::error_code error;
        if (auto direct = applications / id; std::filesystem::is_regular_file(direct, error)) return direct;
        auto nested = id;
        for (auto dash = nested.find('-'); dash != std::string::npos; dash = nested.find('-', dash + 1)) {
            auto candidate = nested;
            candidate[dash] = '/';
            if (auto path = applications / candidate; std::filesystem::is_regular_file(path, error)) return path;
        }
    }
    return std::nullopt;
}

} // namespace

DesktopFolders DesktopFolders::current()
{
    DesktopFolders folders;
    folders.config.push_back(homeFolder("XDG_CONFIG_HOME", ".config"));
    for (auto& path : pathList("XDG_CONFIG_DIRS", "/etc/xdg")) folders.config.push_back(path);
    folders.data.push_back(homeFolder("XDG_DATA_HOME", ".local/share"));
    for (auto& path : pathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) folders.data.push_back(path);
    return folders;
}

std::optional<std::filesystem::path> defaultApplication(const std::string& mimeType, const DesktopFolders& folders)
{
    std::vector<std::filesystem::path> lists;
    for (const auto& config : folders.config) lists.push_back(config / "mimeapps.list");
    for (const auto& data : folders.data) lists.push_back(data / "applications" / "mimeapps.list");
    for (const auto& list : lists)
        for (const auto& id : listed(list, "Default Applications", mimeType))
            if (auto file = desktopFile(id, folders)) return file;
    for (const auto& list : lists)
        for (const auto& id : listed(list, "Added Associations", mimeType))
            if (auto file = desktopFile(id, folders)) return file;
    for (const auto& data : folders.data)
        for (const auto& id : listed(data / "applications" / "mimeinfo.cache", "MIME Cache", mimeType))
            if (auto file = desktopFile(id, folders)) return file;
    return std::nullopt;
}

} // namespace korvel
