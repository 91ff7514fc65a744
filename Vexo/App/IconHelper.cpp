/*
 * Keeps a helper program registered in the desktop session's autostart folder and running in the
 * background. ensureRunning drives everything: it checks that the helper can be executed, asks
 * LoginItem whether the entry was turned off, rewrites the entry when its text differs from
 * entryText, and launches the helper if isRunning finds none. The entry's path also identifies the
 * configuration being served: the folder two levels above it must match the one a running helper's
 * environment leads to.
 */
#include "Vexo/App/IconHelper.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Text/Text.h"
#include "Vexo/App/LoginItem.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace fs = std::filesystem;

namespace {
const Logger log{"IconHelper"};

// A file that cannot be opened reads as empty, so a missing entry differs from the wanted text and
// gets written.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The configuration folder a process reads, from the environment it was started with: a helper
// keeps the icon of the configuration its own environment names.
fs::path configHomeOf(const std::string& environment)
{
    // Looks up one variable in a block of NUL-separated NAME=value entries. The '=' must follow
    // the name directly, so a search for HOME does not stop at HOMEPAGE=x.
    auto value = [&](std::string_view name) -> std::string {
        for (size_t at = 0; at < environment.size();) {
            // A last entry without a NUL ends at the block's end; the next start then lies past it
            // and the loop stops.
            const size_t end = std::min(environment.find('\0', at), environment.size());
            const std::string_view entry(environment.data() + at, end - at);
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                return std::string(entry.substr(name.size() + 1));
            at = end + 1;
        }
        return {};
    };
    const fs::path configured = value("XDG_CONFIG_HOME");
    if (!configured.empty() && configured.is_absolute())
        return configured;
    return fs::path(value("HOME")) / ".config";
}
} // namespace

IconHelper::IconHelper()
    : IconHelper(paths::configHome() / "autostart" / (std::string(paths::bundleIdentifier()) + ".DockTile.desktop"),
                 paths::executablePath().parent_path() / programName)
{
}

IconHelper::IconHelper(fs::path entryFile, fs::path program) : entryFile_(std::move(entryFile)), program_(std::move(program)) {}

std::string IconHelper::entryText() const
{
    // ensureRunning compares this text with the file byte for byte, so a moved program or any
    // change here makes the entry be written again.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Korvel icon\n"
           "Comment=Keeps Korvel's icon in the chosen look\n"
           "Exec=" + text::desktopExecArgument(program_.string(), false) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool IconHelper::isRunning() const
{
    std::error_code error;
    // The exe links under /proc hold resolved paths, so symbolic links in the program's path must
    // be resolved before comparing.
    const fs::path wanted = fs::canonical(program_, error);
    if (error)
        return false;
    const uid_t user = ::getuid();
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process can end between the listing and this call; a failed stat just skips it.
        struct stat info {};
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user)
            continue;
        std::error_code ignored;
        // Another configuration's helper (another HOME of the same account) does not serve this one.
        if (fs::read_symlink(entry.path() / "exe", ignored) == wanted
            && configHomeOf(readText(entry.path() / "environ")) == entryFile_.parent_path().parent_path())
            return true;
    }
    return false;
}

void IconHelper::ensureRunning() const
{
    std::error_code error;
    // Folders can pass the X_OK test too, hence the second check for a regular file.
    const bool present = ::access(program_.c_str(), X_OK) == 0 && fs::is_regular_file(program_, error);
    if (!present) {
        if (fs::exists(entryFile_, error)) {
            fs::remove(entryFile_, error);
            log.notice("The icon helper is not beside the program; its autostart entry is removed");
        }
        return;
    }
    // The user turned it off in the session's settings: it stays off, and is not started.
    if (LoginItem(entryFile_, program_).status() == LoginItem::Status::requiresApproval)
        return;
    if (readText(entryFile_) != entryText()) {
        fs::create_directories(entryFile_.parent_path(), error);
        // The temporary file sits in the entry's own folder so that the rename replaces the entry
        // in one step; the process ID keeps two writers apart.
        const fs::path temporary = entryFile_.string() + ".tmp-" + std::to_string(::getpid());
        {
            std::ofstream file(temporary, std::ios::trunc);
            file << entryText();
            // Buffered write errors show up only after the flush, so it comes before the stream is
            // tested.
            file.flush();
            if (!file)
                error = std::make_error_code(std::errc::io_error);
        }
        if (!error)
            fs::rename(temporary, entryFile_, error);
        if (error) {
            fs::remove(temporary, error);
            log.error("Could not install the icon helper's autostart entry at {}", entryFile_.string());
        }
    }
    // Reached also when the entry could not be written: the helper is still started for this
    // session.
    if (isRunning())
        return;
    if (!QProcess::startDetached(QString::fromStdString(program_.string()), QStringList()))
        log.error("Could not start the icon helper {}", program_.string());
}

} // namespace korvel
