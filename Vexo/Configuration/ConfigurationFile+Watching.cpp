// The "Config watcher": inotify on the folders that hold the file (and each link on the way to
// it), since an editor's atomic save replaces the file and would kill a watch on the file itself.

#include "Vexo/Configuration/ConfigurationFile.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/NamedThread.h"

#include <cerrno>
#include <map>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace korvel {
namespace {

namespace fs = std::filesystem;

const Logger log{"ConfigurationFile"};

constexpr int maxLinks = 32;
constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE
                                  | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Closes its descriptor when the last holder lets go, so a late termination handler never writes
// to a number that has been reused.
struct OwnedFd {
    explicit OwnedFd(int fd) : fd(fd) {}
    ~OwnedFd() { if (fd >= 0) ::close(fd); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int fd;
};

bool isFolder(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A folder to watch and the names in it whose changes matter.
using WatchTargets = std::map<fs::path, std::set<std::string>>;

// For the file and every link destination on the way to it: the nearest existing folder above it,
// and the name below that folder that leads to it.
WatchTargets watchTargets(const fs::path& path)
{
    WatchTargets targets;
    fs::path current = fs::absolute(path).lexically_normal();
    for (int links = 0;; ++links) {
        fs::path child = current;
        fs::path folder = current.parent_path();
        while (!isFolder(folder) && folder != folder.root_path()) {
            child = folder;
            folder = folder.parent_path();
        }
        targets[folder].insert(child.filename().string());

        if (links == maxLinks)
            break;
        std::error_code error;
        fs::path destination = fs::read_symlink(current, error);
        if (error)
            break;
        current = destination.is_absolute() ? destination.lexically_normal()
                                             : (current.parent_path() / destination).lexically_normal();
    }
    return targets;
}

class Watcher {
public:
    Watcher(fs::path path, std::weak_ptr<ConfigurationFile::Changes> changes, std::shared_ptr<OwnedFd> stop,
            int inotify, std::optional<std::string> lastText)
        : path_(std::move(path)), changes_(std::move(changes)), stop_(std::move(stop)), inotify_(inotify),
          lastText_(std::move(lastText))
    {
    }

    void run()
    {
        while (true) {
            WatchTargets targets = watchTargets(path_);
            arm(targets);
            // Read only after arming, so no change between two reads can be missed.
            auto text = ConfigurationFile::readText(path_);
            if (text != lastText_) {
                if (!deliver(text))
                    return;
                continue;
            }
            if (watchTargets(path_) != targets)
                continue;
            if (!waitForChange())
                return;
        }
    }

private:
    bool deliver(const std::optional<std::string>& text)
    {
        auto changes = changes_.lock();
        if (!changes || changes->isTerminated())
            return false;
        lastText_ = text;
        changes->yield(text);
        return true;
    }

    void arm(const WatchTargets& targets)
    {
        for (auto& [descriptor, watch] : watches_)
            watch.names.clear();
        for (auto it = watches_.begin(); it != watches_.end();) {
            if (!targets.contains(it->second.folder)) {
                ::inotify_rm_watch(inotify_.fd, it->first);
                it = watches_.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [folder, names] : targets) {
            int descriptor = ::inotify_add_watch(inotify_.fd, folder.c_str(), folderEvents);
            if (descriptor < 0) {
                // A folder that went meanwhile is noticed by the next look at the folders.
                if (errno != ENOENT && errno != ENOTDIR)
                    log.error("Watching a configuration folder failed: {}",
                              errorLogText(std::error_code(errno, std::generic_category())));
                continue;
            }
            // Another folder path can reach the same folder; the names of both matter.
            auto& watch = watches_[descriptor];
            watch.folder = folder;
            watch.names.insert(names.begin(), names.end());
        }
    }

    // False when the consumer went away or waiting failed.
    bool waitForChange()
    {
        pollfd descriptors[2] = {{inotify_.fd, POLLIN, 0}, {stop_->fd, POLLIN, 0}};
        while (true) {
            int ready = ::poll(descriptors, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                log.error("Waiting for configuration changes failed: {}", errorLogText(std::error_code(errno, std::generic_category())));
                return false;
            }
            if (descriptors[1].revents != 0)
                return false;
            if (descriptors[0].revents & (POLLERR | POLLHUP | POLLNVAL))
                return false;
            if (drainEvents())
                return true;
        }
    }

    // Reads every queued event; true when one of them concerns the file.
    bool drainEvents()
    {
        alignas(inotify_event) char buffer[8192];
        bool relevant = false;
        while (true) {
            ssize_t count = ::read(inotify_.fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return relevant;
            for (char* cursor = buffer; cursor < buffer + count;) {
                auto* event = reinterpret_cast<inotify_event*>(cursor);
                cursor += sizeof(inotify_event) + event->len;
                relevant |= concernsFile(*event);
            }
        }
    }

    bool concernsFile(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW)
            return true;
        auto watch = watches_.find(event.wd);
        if (watch == watches_.end())
            return false; // a watch removed earlier
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (!(event.mask & IN_IGNORED))
                ::inotify_rm_watch(inotify_.fd, event.wd);
            watches_.erase(watch);
            return true;
        }
        if (event.len == 0)
            return true;
        return watch->second.names.contains(std::string(event.name));
    }

    struct Watch {
        fs::path folder;
        std::set<std::string> names;
    };

    fs::path path_;
    std::weak_ptr<ConfigurationFile::Changes> changes_;
    std::shared_ptr<OwnedFd> stop_;
    OwnedFd inotify_;
    std::optional<std::string> lastText_;
    std::map<int, Watch> watches_;
};

} // namespace

std::shared_ptr<ConfigurationFile::Changes> ConfigurationFile::changes() const
{
    auto changes = Changes::make();
    auto stop = std::make_shared<OwnedFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    changes->onTermination([stop] {
        if (stop->fd >= 0) {
            uint64_t one = 1;
            (void)!::write(stop->fd, &one, sizeof one);
        }
    });

    auto first = readText(path_);
    changes->yield(first);

    int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify < 0 || stop->fd < 0) {
        // The text was delivered once; without a way to watch nothing more comes.
        log.error("Watching the configuration file failed: {}", errorLogText(std::error_code(errno, std::generic_category())));
        if (inotify >= 0)
            ::close(inotify);
        return changes;
    }
    auto watcher = std::make_shared<Watcher>(path_, changes, stop, inotify, std::move(first));
    // Detached: the thread ends by itself when the consumer goes away.
    startNamedThread("Config watcher", [watcher](std::stop_token) { watcher->run(); }).detach();
    return changes;
}

} // namespace korvel
