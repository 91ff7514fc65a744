#include "Platform/FileEvents/FolderWatch.h"

#include <asio/post.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

// Changes only: no IN_ACCESS, IN_OPEN or IN_CLOSE_NOWRITE.
constexpr std::uint32_t changeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

struct FolderWatch::State : std::enable_shared_from_this<FolderWatch::State> {
    State(asio::any_io_executor executor, std::string root, Options options, std::function<void()> onChange,
        EndHandler onEnd)
        : executor(std::move(executor)), root(std::move(root)), options(options), onChange(std::move(onChange)),
          onEnd(std::move(onEnd)) {}

    const asio::any_io_executor executor;
    const std::string root;
    const Options options;

    mutable std::mutex mutex; // guards the callbacks and the report flags
    std::function<void()> onChange;
    EndHandler onEnd;
    bool stopped = false;
    bool reporting = false; // a report is posted or running
    bool again = false;     // changes came while it was

    std::atomic<std::size_t> count{0};
    std::atomic<bool> incomplete{false};
    std::atomic<bool> ready{false};

    // Touched only by the watches' thread.
    std::unordered_set<int> descriptors;
    int rootDescriptor = -1;
    std::optional<Clock::time_point> deadline;

    bool isStopped() const
    {
        std::lock_guard lock(mutex);
        return stopped;
    }

    // One report at a time: changes that come while one runs give one more after it.
    void scheduleReport()
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return;
        if (reporting) {
            again = true;
            return;
        }
        reporting = true;
        asio::post(executor, [self = shared_from_this()] { self->report(); });
    }

    // Runs the callback outside the lock: it may end the watch itself.
    void report()
    {
        for (;;) {
            std::function<void()> callback;
            {
                std::lock_guard lock(mutex);
                again = false;
                if (stopped || !onChange) {
                    reporting = false;
                    return;
                }
                callback = onChange;
            }
            callback();
            std::lock_guard lock(mutex);
            if (!again || stopped) {
                reporting = false;
                return;
            }
        }
    }

    // Returns false when the watch had already stopped.
    bool markStopped()
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return false;
        stopped = true;
        onChange = nullptr;
        onEnd = nullptr;
        return true;
    }

    void end(std::error_code error)
    {
        EndHandler handler;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            stopped = true;
            handler = std::move(onEnd);
            onChange = nullptr;
            onEnd = nullptr;
        }
        if (handler)
            asio::post(executor, [handler = std::move(handler), error] { handler(error); });
    }
};

namespace {

// The process's inotify instance and the thread that serves every watch. It lives as long as the
// process: watches may be stopped from static destructors.
class Watches {
public:
    static Watches& shared()
    {
        static Watches& watches = *new Watches;
        return watches;
    }

    void add(std::shared_ptr<FolderWatch::State> state) { send({std::move(state), true}); }
    void remove(std::shared_ptr<FolderWatch::State> state) { send({std::move(state), false}); }

private:
    struct Command {
        std::shared_ptr<FolderWatch::State> state;
        bool add;
    };
    using StatePointer = std::shared_ptr<FolderWatch::State>;

    Watches()
    {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { run(); }).detach();
    }

    void send(Command command)
    {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

    void run()
    {
        ::pthread_setname_np(::pthread_self(), "Folder watches");
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{wake_, POLLIN, 0}, pollfd{inotify_, POLLIN, 0}};
            int ready = ::poll(fds.data(), inotify_ >= 0 ? 2 : 1, timeoutMilliseconds());
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count;
                (void)!::read(wake_, &count, sizeof count);
                std::vector<Command> commands;
                {
                    std::lock_guard lock(mutex_);
                    commands.swap(commands_);
                }
                for (auto& command : commands) {
                    if (command.add)
                        begin(command.state);
                    else
                        forget(*command.state);
                }
            }
            if (inotify_ >= 0 && (fds[1].revents & POLLIN))
                drain();
            reportDue();
        }
    }

    int timeoutMilliseconds() const
    {
        std::optional<Clock::time_point> nearest;
        for (const auto& state : due_)
            if (state->deadline && (!nearest || *state->deadline < *nearest))
                nearest = state->deadline;
        if (!nearest)
            return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - Clock::now()).count();
        return static_cast<int>(std::max<long long>(0, left));
    }

    void begin(const StatePointer& state)
    {
        if (state->isStopped())
            return;
        if (inotify_ < 0)
            inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) {
            // Tried again by the next watch: another part of the process may have freed one.
            endWatch(state, lastError());
            return;
        }
        if (auto error = walk(state, state->root, true)) {
            endWatch(state, error);
            return;
        }
        state->ready = true;
    }

    // Watches a folder and the folders below it, within the budget. Returns the error of the
    // root's own watch when it is the watch's root and cannot be watched.
    std::error_code walk(const StatePointer& state, const std::string& top, bool isRoot)
    {
        std::vector<std::string> pending{top};
        bool first = true;
        while (!pending.empty()) {
            auto folder = std::move(pending.back());
            pending.pop_back();
            if (state->descriptors.size() >= state->options.watchBudget) {
                state->incomplete = true;
                break;
            }
            auto mask = changeMask | (first && isRoot ? 0 : IN_DONT_FOLLOW);
            int wd = ::inotify_add_watch(inotify_, folder.c_str(), mask);
            if (wd < 0) {
                auto error = lastError();
                if (errno == ENOSPC || errno == ENOMEM)
                    state->incomplete = true;
                if (first && isRoot)
                    return error;
                first = false;
                continue;
            }
            if (first && isRoot)
                state->rootDescriptor = wd;
            first = false;
            // Already watched by this watch: a folder reached twice (a bind mount) is walked once.
            if (!state->descriptors.insert(wd).second)
                continue;
            folders_[wd].push_back({state, folder});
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
        state->count = state->descriptors.size();
        return {};
    }

    // Drops a watch's folders; an inotify watch goes when no watch uses its folder any more.
    void forget(FolderWatch::State& state)
    {
        for (int wd : state.descriptors) {
            auto entry = folders_.find(wd);
            if (entry == folders_.end())
                continue;
            std::erase_if(entry->second, [&](const auto& user) { return user.first.get() == &state; });
            if (entry->second.empty()) {
                ::inotify_rm_watch(inotify_, wd);
                folders_.erase(entry);
            }
        }
        state.descriptors.clear();
        state.count = 0;
        state.deadline.reset();
        std::erase_if(due_, [&](const auto& other) { return other.get() == &state; });
    }

    void endWatch(const StatePointer& state, std::error_code error)
    {
        forget(*state);
        state->ready = true;
        state->end(error);
    }

    void changed(const StatePointer& state)
    {
        if (state->deadline)
            return;
        state->deadline = Clock::now() + state->options.latency;
        due_.push_back(state);
    }

    void drain()
    {
        alignas(inotify_event) std::array<char, 16384> buffer;
        for (;;) {
            auto count = ::read(inotify_, buffer.data(), buffer.size());
            if (count <= 0)
                return;
            for (char* at = buffer.data(); at < buffer.data() + count;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: every watch reads again.
                    for (auto& [wd, users] : folders_)
                        for (auto& user : users)
                            changed(user.first);
                    continue;
                }
                auto entry = folders_.find(event->wd);
                if (entry == folders_.end())
                    continue;
                auto users = entry->second; // a walk below may add folders
                if (event->mask & IN_IGNORED) {
                    folders_.erase(entry);
                    for (auto& [state, path] : users) {
                        state->descriptors.erase(event->wd);
                        state->count = state->descriptors.size();
                        if (event->wd == state->rootDescriptor)
                            endWatch(state, std::make_error_code(std::errc::no_such_file_or_directory));
                        else
                            changed(state);
                    }
                    continue;
                }
                for (auto& [state, path] : users) {
                    changed(state);
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0)
                        walk(state, path + "/" + event->name, false);
                }
            }
        }
    }

    void reportDue()
    {
        auto now = Clock::now();
        std::vector<StatePointer> reports;
        std::erase_if(due_, [&](const StatePointer& state) {
            if (state->deadline && *state->deadline > now)
                return false;
            state->deadline.reset();
            reports.push_back(state);
            return true;
        });
        for (auto& state : reports)
            state->scheduleReport();
    }

    std::mutex mutex_;
    std::vector<Command> commands_;
    int wake_ = -1;

    // The watches' thread only.
    int inotify_ = -1;
    std::unordered_map<int, std::vector<std::pair<StatePointer, std::string>>> folders_;
    std::vector<StatePointer> due_; // watches with a report waiting for its latency
};

} // namespace

std::shared_ptr<FolderWatch> FolderWatch::start(asio::any_io_executor executor, const std::filesystem::path& root,
    Options options, std::function<void()> onChange, EndHandler onEnd)
{
    auto rootText = root.string();
    if (rootText.size() > 1 && rootText.ends_with('/'))
        rootText.pop_back();
    auto state = std::make_shared<State>(std::move(executor), std::move(rootText), options, std::move(onChange),
        std::move(onEnd));
    Watches::shared().add(state);
    return std::shared_ptr<FolderWatch>(new FolderWatch(state));
}

FolderWatch::~FolderWatch()
{
    stop();
}

void FolderWatch::stop()
{
    if (state_->markStopped())
        Watches::shared().remove(state_);
}

bool FolderWatch::isReady() const
{
    return state_->ready;
}

std::size_t FolderWatch::watchCount() const
{
    return state_->count;
}

bool FolderWatch::isIncomplete() const
{
    return state_->incomplete;
}

} // namespace korvel
