// The "Config watcher": one thread and one inotify descriptor follow every watched file of the
// process. It watches the folders that hold each file (and each link on the way to it), since an
// editor's atomic save replaces the file and would kill a watch on the file itself.

#include "Vexo/Configuration/ConfigurationFile.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/NamedThread.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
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

std::string errnoText()
{
    return errorLogText(std::error_code(errno, std::generic_category()));
}

// Closes its descriptor when the last holder lets go, so a late termination handler never writes
// to a number that has been reused.
struct OwnedFd {
    explicit OwnedFd(int fd) : fd(fd) {}
    ~OwnedFd() { if (fd >= 0) ::close(fd); }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int fd;
};

void signal(const OwnedFd& event)
{
    uint64_t one = 1;
    (void)!::write(event.fd, &one, sizeof one);
}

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

// One file followed for one consumer.
struct Watch {
    Watch(fs::path path, std::weak_ptr<ConfigurationFile::Changes> changes, std::optional<std::string> lastText)
        : path(std::move(path)), changes(std::move(changes)), lastText(std::move(lastText))
    {
    }

    const fs::path path;
    const std::weak_ptr<ConfigurationFile::Changes> changes;
    // Set when the consumer goes, on whichever thread ends the stream.
    std::atomic<bool> ended = false;
    // The rest belongs to the watcher thread.
    std::optional<std::string> lastText;
    bool due = true; // its folders and its text need another look
    std::set<int> descriptors;
};

class Watcher {
public:
    // Never destroyed: consumers that still follow a file at exit keep their watches. Only the
    // thread ends then (a change it hands on meanwhile is only queued on the stopped pool).
    static Watcher& shared()
    {
        static Watcher* watcher = new Watcher;
        static Stopper stopper{*watcher};
        return *watcher;
    }

    // Follows `path` for `changes` from now on; `lastText` is what the consumer has been given.
    void add(const fs::path& path, const std::shared_ptr<ConfigurationFile::Changes>& changes,
             std::optional<std::string> lastText)
    {
        if (!thread_.joinable()) {
            // Could not watch: the text was delivered once and nothing more comes, which the
            // follower learns rather than waiting for ever.
            changes->finish();
            return;
        }
        auto watch = std::make_shared<Watch>(path, changes, std::move(lastText));
        changes->onTermination([watch, wake = wake_] {
            watch->ended = true;
            signal(*wake);
        });
        {
            std::lock_guard lock(mutex_);
            arriving_.push_back(std::move(watch));
        }
        signal(*wake_);
    }

private:
    struct Stopper {
        Watcher& watcher;
        ~Stopper() { watcher.stop(); }
    };

    // At exit, on the exiting thread.
    void stop() { thread_ = {}; }

    Watcher()
        : wake_(std::make_shared<OwnedFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))),
          inotify_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (wake_->fd < 0 || inotify_.fd < 0) {
            log.error("Watching configuration files failed: {}", errnoText());
            return;
        }
        thread_ = startNamedThread("Config watcher", [this](std::stop_token stop) { run(stop); });
    }

    void run(std::stop_token stop)
    {
        std::stop_callback wakeToStop(stop, [this] { signal(*wake_); });
        while (!stop.stop_requested()) {
            {
                std::lock_guard lock(mutex_);
                for (auto& watch : arriving_)
                    watches_.push_back(std::move(watch));
                arriving_.clear();
            }
            std::erase_if(watches_, [this](const std::shared_ptr<Watch>& watch) {
                bool stays = !watch->ended && (!watch->due || look(*watch));
                if (!stays)
                    forget(*watch);
                watch->due = false;
                return !stays;
            });
            if (!waitForEvents())
                return;
        }
    }

    // Arms the watch and delivers the text if it changed. False when the consumer went away.
    bool look(Watch& watch)
    {
        while (true) {
            WatchTargets targets = watchTargets(watch.path);
            // A folder that went before it could be watched may be back (made again) by the
            // time the folders are compared: its changes would go unseen, so look again.
            if (!arm(watch, targets))
                continue;
            // Read only after arming, so no change between two reads can be missed.
            auto text = ConfigurationFile::readText(watch.path);
            if (text != watch.lastText) {
                if (!deliver(watch, text))
                    return false;
                continue;
            }
            if (watchTargets(watch.path) == targets)
                return true;
        }
    }

    bool deliver(Watch& watch, const std::optional<std::string>& text)
    {
        auto changes = watch.changes.lock();
        if (!changes || watch.ended || !changes->yield(text))
            return false;
        watch.lastText = text;
        return true;
    }

    // False when a folder went before it could be watched.
    bool arm(Watch& watch, const WatchTargets& targets)
    {
        // Another folder path can reach the same folder, and so the same descriptor.
        std::map<int, std::set<std::string>> names;
        bool armed = true;
        for (const auto& [folder, folderNames] : targets) {
            int descriptor = ::inotify_add_watch(inotify_.fd, folder.c_str(), folderEvents);
            if (descriptor < 0) {
                if (errno == ENOENT || errno == ENOTDIR)
                    armed = false;
                else
                    log.error("Watching a configuration folder failed: {}", errnoText());
                continue;
            }
            names[descriptor].insert(folderNames.begin(), folderNames.end());
        }
        std::set<int> descriptors;
        for (auto& [descriptor, folderNames] : names) {
            interests_[descriptor][&watch] = std::move(folderNames);
            descriptors.insert(descriptor);
        }
        // Folders no longer on the way are let go only now, so a folder that stays is never
        // unwatched for a moment.
        for (int descriptor : watch.descriptors)
            if (!descriptors.contains(descriptor))
                release(descriptor, watch);
        watch.descriptors = std::move(descriptors);
        return armed;
    }

    void forget(Watch& watch)
    {
        for (int descriptor : watch.descriptors)
            release(descriptor, watch);
        watch.descriptors.clear();
    }

    // The kernel's watch goes with the last file that needs it.
    void release(int descriptor, Watch& watch)
    {
        auto found = interests_.find(descriptor);
        if (found == interests_.end())
            return;
        found->second.erase(&watch);
        if (found->second.empty()) {
            ::inotify_rm_watch(inotify_.fd, descriptor);
            interests_.erase(found);
        }
    }

    // False when waiting failed and nothing more can be watched.
    bool waitForEvents()
    {
        pollfd descriptors[2] = {{inotify_.fd, POLLIN, 0}, {wake_->fd, POLLIN, 0}};
        while (true) {
            int ready = ::poll(descriptors, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (descriptors[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
                log.error("Waiting for configuration changes failed: {}", errnoText());
                return false;
            }
            if (descriptors[1].revents != 0) {
                uint64_t count = 0;
                (void)!::read(wake_->fd, &count, sizeof count);
            }
            if (descriptors[0].revents != 0)
                drainEvents();
            return true;
        }
    }

    void drainEvents()
    {
        alignas(inotify_event) char buffer[8192];
        while (true) {
            ssize_t count = ::read(inotify_.fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return;
            for (char* cursor = buffer; cursor < buffer + count;) {
                auto* event = reinterpret_cast<inotify_event*>(cursor);
                cursor += sizeof(inotify_event) + event->len;
                notice(*event);
            }
        }
    }

    // Marks the watches an event concerns as due for a look.
    void notice(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            for (auto& watch : watches_)
                watch->due = true;
            return;
        }
        auto found = interests_.find(event.wd);
        if (found == interests_.end())
            return; // a watch released earlier
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (!(event.mask & IN_IGNORED))
                ::inotify_rm_watch(inotify_.fd, event.wd);
            for (auto& [watch, names] : found->second) {
                watch->due = true;
                watch->descriptors.erase(event.wd);
            }
            interests_.erase(found);
            return;
        }
        for (auto& [watch, names] : found->second)
            if (event.len == 0 || names.contains(std::string(event.name)))
                watch->due = true;
    }

    // Shared with the termination handlers, which may outlive this.
    std::shared_ptr<OwnedFd> wake_;
    OwnedFd inotify_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Watch>> arriving_;
    // The watcher thread's own.
    std::vector<std::shared_ptr<Watch>> watches_;
    // For each kernel watch (a folder), the names in it that matter to each file's watch.
    std::map<int, std::map<Watch*, std::set<std::string>>> interests_;
    std::jthread thread_;
};

} // namespace

std::shared_ptr<ConfigurationFile::Changes> ConfigurationFile::changes() const
{
    auto changes = Changes::make();
    auto first = readText(path_);
    changes->yield(first);
    Watcher::shared().add(path_, changes, std::move(first));
    return changes;
}

} // namespace korvel
