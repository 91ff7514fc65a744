#include "Platform/FileEvents/FolderWatch.h"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace korvel {

namespace {

// Changes only: no IN_ACCESS, IN_OPEN or IN_CLOSE_NOWRITE.
constexpr std::uint32_t changeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

} // namespace

struct FolderWatch::State : std::enable_shared_from_this<FolderWatch::State> {
    using Strand = asio::strand<asio::any_io_executor>;

    State(asio::any_io_executor executor, int fd, Options options, std::function<void()> onChange)
        : strand(asio::make_strand(executor)), descriptor(strand, fd), timer(strand), options(options),
          onChange(std::move(onChange)) {}

    Strand strand;
    asio::posix::stream_descriptor descriptor;
    asio::steady_timer timer;
    Options options;
    std::function<void()> onChange;

    mutable std::mutex mutex; // guards stopped, onChange, folders and incomplete
    bool stopped = false;
    bool pending = false; // a report waits for the latency timer (strand only)
    bool incomplete = false;
    std::unordered_map<int, std::string> folders; // watch descriptor to folder path

    // Adds watches for a folder and the folders below it, within the budget. Mutex held.
    void watchTree(const std::string& root, bool followRoot)
    {
        std::vector<std::string> pending{root};
        bool first = true;
        while (!pending.empty()) {
            auto folder = std::move(pending.back());
            pending.pop_back();
            if (folders.size() >= options.watchBudget) {
                incomplete = true;
                return;
            }
            auto mask = changeMask | (first && followRoot ? 0 : IN_DONT_FOLLOW);
            first = false;
            int wd = ::inotify_add_watch(descriptor.native_handle(), folder.c_str(), mask);
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM)
                    incomplete = true;
                continue;
            }
            folders[wd] = folder;
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                continue;
            while (auto* entry = ::readdir(dir)) {
                std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                bool isFolder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info;
                    isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                        && S_ISDIR(info.st_mode);
                }
                if (isFolder)
                    pending.push_back(folder + "/" + std::string(name));
            }
            ::closedir(dir);
        }
    }

    void read()
    {
        descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
            [self = shared_from_this()](std::error_code error) {
                if (!error)
                    self->drain();
            });
    }

    void drain()
    {
        alignas(inotify_event) std::array<char, 16384> buffer;
        bool changed = false;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            for (;;) {
                auto count = ::read(descriptor.native_handle(), buffer.data(), buffer.size());
                if (count <= 0)
                    break;
                for (char* at = buffer.data(); at < buffer.data() + count;) {
                    auto* event = reinterpret_cast<inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    if (event->mask & IN_IGNORED) {
                        folders.erase(event->wd);
                        continue;
                    }
                    changed = true;
                    if (event->mask & IN_Q_OVERFLOW)
                        continue;
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                        auto parent = folders.find(event->wd);
                        if (parent != folders.end())
                            watchTree(parent->second + "/" + event->name, false);
                    }
                }
            }
        }
        if (changed && !pending) {
            pending = true;
            timer.expires_after(options.latency);
            timer.async_wait([self = shared_from_this()](std::error_code error) {
                self->pending = false;
                if (!error)
                    self->report();
            });
        }
        read();
    }

    // Called outside the lock: the callback may end the watch itself (its consumer can go away
    // while it runs).
    void report()
    {
        std::function<void()> callback;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            callback = onChange;
        }
        if (callback)
            callback();
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            stopped = true;
            onChange = nullptr;
        }
        // The descriptor and the timer belong to the strand.
        asio::post(strand, [self = shared_from_this()] {
            self->timer.cancel();
            std::error_code ignored;
            self->descriptor.close(ignored);
        });
    }
};

std::shared_ptr<FolderWatch> FolderWatch::start(asio::any_io_executor executor, const std::filesystem::path& root,
    Options options, std::function<void()> onChange)
{
    std::error_code error;
    if (!std::filesystem::is_directory(root, error))
        return nullptr;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto state = std::make_shared<State>(executor, fd, options, std::move(onChange));
    {
        std::lock_guard lock(state->mutex);
        auto rootText = root.string();
        if (rootText.size() > 1 && rootText.ends_with('/'))
            rootText.pop_back();
        state->watchTree(rootText, true);
        if (state->folders.empty())
            return nullptr;
    }
    asio::post(state->strand, [state] { state->read(); });
    return std::shared_ptr<FolderWatch>(new FolderWatch(state));
}

FolderWatch::~FolderWatch()
{
    stop();
}

void FolderWatch::stop()
{
    state_->stop();
}

std::size_t FolderWatch::watchCount() const
{
    std::lock_guard lock(state_->mutex);
    return state_->folders.size();
}

bool FolderWatch::isIncomplete() const
{
    std::lock_guard lock(state_->mutex);
    return state_->incomplete;
}

} // namespace korvel
