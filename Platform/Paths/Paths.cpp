#include "Platform/Paths/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace korvel::paths {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// XDG: a relative value is invalid and must be ignored.
fs::path xdgFolder(const char* variable, const fs::path& fallback) {
    fs::path value = environment(variable);
    if (!value.empty() && value.is_absolute())
        return value;
    return home() / fallback;
}

bool isPrivateFolder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0;
}

} // namespace

fs::path home() {
    auto value = environment("HOME");
    if (!value.empty())
        return value;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "/";
}

fs::path configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
fs::path dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
fs::path stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
fs::path cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

fs::path runtimeDir() {
    fs::path value = environment("XDG_RUNTIME_DIR");
    if (!value.empty() && value.is_absolute())
        return value;
    // No session runtime folder: a folder of our own that only this user can enter. An existing one
    // that someone else owns or others can read is refused rather than used.
    fs::path folder = cacheHome() / bundleIdentifier() / "runtime";
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "Creating the runtime folder failed");
    if (!isPrivateFolder(folder)) {
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
            && ::chmod(folder.c_str(), 0700) == 0 && isPrivateFolder(folder))
            return folder;
        throw std::system_error(EACCES, std::generic_category(), "The runtime folder is not private");
    }
    return folder;
}

std::string_view bundleIdentifier() { return "dev.korvel.Korvel"; }

fs::path applicationSupport() { return dataHome() / bundleIdentifier(); }

fs::path applicationState() { return stateHome() / bundleIdentifier(); }

fs::path instanceSocket() { return runtimeDir() / bundleIdentifier() / "instance.sock"; }

fs::path executablePath() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path shareDir() {
    fs::path value = environment("KORVEL_SHARE_DIR");
    if (!value.empty())
        return value;
    std::error_code ec;
    auto executable = executablePath();
    if (!executable.empty()) {
        // <prefix>/bin/korvel → <prefix>/share/korvel
        auto installed = executable.parent_path().parent_path() / "share" / "korvel";
        if (fs::is_directory(installed, ec))
            return installed;
        // In the build tree the executable sits beside share/korvel.
        auto beside = executable.parent_path() / "share" / "korvel";
        if (fs::is_directory(beside, ec))
            return beside;
    }
    return KORVEL_BUILD_SHARE_DIR;
}

std::string abbreviatingHome(const fs::path& path) {
    const std::string text = path.string();
    std::string homeText = home().string();
    while (homeText.size() > 1 && homeText.back() == '/')
        homeText.pop_back();
    if (homeText.empty() || homeText == "/")
        return text;
    if (text == homeText || text == homeText + "/")
        return "~";
    if (text.size() > homeText.size() && text.compare(0, homeText.size(), homeText) == 0
        && text[homeText.size()] == '/')
        return "~" + text.substr(homeText.size());
    return text;
}

fs::path expandingHome(std::string_view path) {
    if (path == "~")
        return home();
    if (path.size() >= 2 && path.substr(0, 2) == "~/")
        return home() / path.substr(2);
    return fs::path(path);
}

} // namespace korvel::paths
