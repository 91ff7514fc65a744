/*
 * Shows files through desktop helpers: reveals them in the file manager, opens them with their
 * default application or opens them as text. An open first asks mustRevealInstead, which turns
 * programs, special files and unreadable paths into a reveal. Helpers are looked up in fixed
 * folders and run on detached threads, so a failure shows up only in the log.
 */
#include "Platform/Files/FileShowing.h"

#include "Platform/Files/MimeDatabase.h"
#include "Platform/Files/TextOpening.h"
#include "Platform/Log/Logger.h"
#include "Platform/Processes/Environment.h"
#include "Platform/Processes/ProcessRunner.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

const Logger log{"DesktopFiles"};

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::filesystem::path findProgram(std::string_view name)
{
    // The first folder with an executable match wins and PATH is not consulted; an empty path
    // means not found.
    for (auto folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        auto path = std::filesystem::path(folder) / name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Runs a desktop helper on its own thread, so neither the caller nor the pool waits for it.
void runDetached(std::filesystem::path program, std::vector<std::string> arguments)
{
    // Program and arguments are moved into the lambda, because the detached thread outlives this
    // call.
    std::thread([program = std::move(program), arguments = std::move(arguments)] {
        ProcessRequest request{program, arguments, {}, currentEnvironment(), std::chrono::seconds(30)};
        auto result = ProcessRunner::runBlocking(request);
        if (!result.succeeded()) log.info("{} ended with status {}", program.filename().string(), result.status());
    }).detach();
}

} // namespace

bool mustRevealInstead(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return true;
    // Has to come before the test of the execute bits, which folders normally carry as well. Any
    // one of the three bits in 0111 is enough to reveal a file, and so is being a pipe, socket or
    // device.
    if (S_ISDIR(info.st_mode)) return false;
    if (!S_ISREG(info.st_mode) || (info.st_mode & 0111)) return true;
    std::string lower;
    // Lowers ASCII letters only, so that ".DESKTOP" matches too; other bytes pass unchanged.
    for (char c : path) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (endsWith(lower, ".desktop")) return true;
    static constexpr std::array programs{
        "application/x-desktop", "application/x-executable", "application/x-sharedlib",
        "application/x-pie-executable", "application/x-shellscript", "application/vnd.appimage",
        "application/x-msdownload", "application/x-ms-dos-executable", "application/x-sh",
        "application/x-perl", "text/x-python", "application/x-python-bytecode", "application/x-java-archive",
        "application/x-jar"};
    auto type = MimeDatabase::shared().typeOfFile(path);
    for (auto program : programs) {
        if (type == program) return true;
    }
    return false;
}

std::string percentEncodedPath(std::string_view path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url;
    // Unsigned, because a byte from 0x80 up would be negative as a signed char and index outside
    // hex.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // High four bits first, then the low four: a space, 0x20, becomes "%20". The slash
            // counts as plain, so the path keeps its parts.
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

void DesktopFiles::reveal(const std::string& path)
{
    auto gdbus = findProgram("gdbus");
    if (gdbus.empty()) {
        log.error("Cannot reveal an item: gdbus is missing");
        return;
    }
    // The URL is fully percent-encoded, so it cannot end the quoted string of the GVariant text.
    runDetached(gdbus, {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                        "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                        "['file://" + percentEncodedPath(path) + "']", ""});
}

void DesktopFiles::open(const std::string& path)
{
    if (mustRevealInstead(path)) {
        reveal(path);
        return;
    }
    if (auto gio = findProgram("gio"); !gio.empty()) {
        runDetached(gio, {"open", "file://" + percentEncodedPath(path)});
    } else if (auto xdgOpen = findProgram("xdg-open"); !xdgOpen.empty()) {
        runDetached(xdgOpen, {"file://" + percentEncodedPath(path)});
    } else {
        log.error("Cannot open an item: neither gio nor xdg-open is installed");
    }
}

void DesktopFiles::openAsText(const std::string& path)
{
    auto application = defaultApplication("text/plain");
    auto gio = findProgram("gio");
    // Without a text application or gio this falls back to open, and only then does the check in
    // mustRevealInstead apply.
    if (!application || gio.empty()) {
        open(path);
        return;
    }
    // gio launch is given the plain path here, not an encoded URL as in open.
    runDetached(gio, {"launch", application->string(), path});
}

} // namespace korvel
