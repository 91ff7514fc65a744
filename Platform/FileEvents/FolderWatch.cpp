/*
 * Turns inotify events on a folder tree into callbacks held back by a latency. The public calls
 * queue commands for one detached thread, which owns the inotify descriptor, the map from watch
 * descriptors to folders and the list of due reports. That thread walks the trees, reads the
 * events and, once a watch's latency has passed, has its State post the callback on the executor.
 * The handle, the queue, the thread's tables and posted reports share the State, so it can outlive
 * the handle. Its mutex guards callbacks and flags, its atomics serve the getters.
 */
#include "Platform/FileEvents/FolderWatch.h"

#include <asio/post.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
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
#include <utility>
#include <vector>

namespace korvel {

namespace {

using Clock = std::chrono::steady_clock;

// Changes only: no IN_ACCESS, IN_OPEN or IN_CLOSE_NOWRITE.
constexpr std::uint32_t changeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// Reads errno, so it has to run right after the failed call, before another call can overwrite it.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::string withoutTrailingSlash(std::string path)
{
    // lexically_normal keeps a trailing slash: "/r/build/" stays as it is, while a walk builds
    // "/r/build". Without the trim the two would not match in the excluded set. The size check
    // keeps "/" itself.
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

} // namespace

struct FolderWatch::State : std::enable_shared_from_this<FolderWatch::State> {
    State(asio::any_io_executor executor, std::string root, Options options, std::function<void()> onChange,
        EndHandler onEnd, IncompleteHandler onIncomplete)
        : executor(std::move(executor)), root(std::move(root)), options(std::move(options)),
          onChange(std::move(onChange)), onEnd(std::move(onEnd)), onIncomplete(std::move(onIncomplete))
    {
        // The constructor's parameter has the same name as the member and is already moved from,
        // so this-> is needed to reach the folders.
        for (const auto& folder : this->options.excluded)
            excluded.insert(withoutTrailingSlash(folder.lexically_normal().string()));
        exclusionsPending = this->options.exclusionsFollow;
    }

    const asio::any_io_executor executor;
    const std::string root;
    const Options options;

    mutable std::mutex mutex; // guards the callbacks and the report flags
    std::function<void()> onChange;
    EndHandler onEnd;
    IncompleteHandler onIncomplete;
    bool stopped = false;
    bool reporting = false; // a report is posted or running
    bool again = false;     // changes came while it was

    std::atomic<std::size_t> count{0};
    std::atomic<bool> incomplete{false};
    std::atomic<bool> ready{false};

    // Touched only by the watches' thread.
    std::unordered_set<std::string> excluded;
    bool exclusionsPending = false;
    std::optional<Shortfall> pendingShortfall;
    // The inotify descriptors this watch uses. Each has an entry for this watch in folders_, and
    // the size is what the budget is compared with.
    std::unordered_set<int> descriptors;
    int rootDescriptor = -1;
    // Set exactly while the watch stands in due_; changed, reportDue and forget alter both
    // together.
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
        // A report is already posted or running, so only a note is left for it. Ten changes during
        // a slow callback therefore give one more call, not ten.
        if (reporting) {
            again = true;
            return;
        }
        reporting = true;
        // The lambda holds a shared pointer, so the state stays alive until the report has run,
        // even if the handle is gone by then.
        asio::post(executor, [self = shared_from_this()] { self->report(); });
    }

    // Runs the callback outside the lock: it may end the watch itself.
    void report()
    {
        for (;;) {
            std::function<void()> callback;
            {
                std::lock_guard lock(mutex);
                // Cleared before the callback starts, so a change that comes while it runs sets
                // the flag anew and is not lost.
                again = false;
                if (stopped || !onChange) {
                    reporting = false;
                    return;
                }
                // A copy is called, because a stop from another thread or from the callback itself
                // empties onChange meanwhile.
                callback = onChange;
            }
            callback();
            std::lock_guard lock(mutex);
            // The flag is tested and reporting is cleared under one lock. A scheduleReport on
            // another thread thus either sets again in time for this test or finds reporting false
            // and posts a new report; no change falls between the two.
            if (!again || stopped) {
                reporting = false;
                return;
            }
        }
    }

    // The first shortfall is reported, once.
    void markIncomplete(Shortfall shortfall)
    {
        // The exchange lets only the first caller through, and the flag for isIncomplete is set
        // even when no handler was given.
        if (incomplete.exchange(true))
            return;
        IncompleteHandler handler;
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            handler = std::move(onIncomplete);
            onIncomplete = nullptr;
        }
        if (handler)
            asio::post(executor, [handler = std::move(handler), shortfall] { handler(shortfall); });
    }

    // Returns false when the watch had already stopped.
    bool markStopped()
    {
        std::lock_guard lock(mutex);
        if (stopped)
            return false;
        // Only the first call gets true, so stop followed by the destructor queues a single
        // remove. Emptying the callbacks lets go of what they captured, though the state may live
        // on in the queue.
        stopped = true;
        onChange = nullptr;
        onEnd = nullptr;
        onIncomplete = nullptr;
        return true;
    }

    // The thread's counterpart of markStopped: it sets the same flag, but keeps onEnd long enough
    // to post it. Whichever of the two takes the lock first wins, and the other does nothing.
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
            onIncomplete = nullptr;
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
        // Allocated and never deleted, so no destructor takes the members away from the detached
        // thread at exit.
        static Watches& watches = *new Watches;
        return watches;
    }

    void add(std::shared_ptr<FolderWatch::State> state) { send({std::move(state), Command::add, {}}); }
    void remove(std::shared_ptr<FolderWatch::State> state) { send({std::move(state), Command::remove, {}}); }
    void exclude(std::shared_ptr<FolderWatch::State> state, std::vector<std::string> folders)
    {
        send({std::move(state), Command::exclude, std::move(folders)});
    }

private:
    struct Command {
        std::shared_ptr<FolderWatch::State> state;
        enum Kind { add, remove, exclude } kind;
        std::vector<std::string> folders; // for exclude
    };
    using StatePointer = std::shared_ptr<FolderWatch::State>;

    Watches()
    {
        // The descriptor must exist before the thread starts, because the thread polls it without
        // a lock.
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        std::thread([this] { run(); }).detach();
    }

    void send(Command command)
    {
        {
            // The command is queued before the wake is written, so the thread finds it when it
            // wakes. Commands run in the order they were queued: a watch's add, sent by start,
            // comes before its exclude and remove.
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
            // The inotify descriptor is created by the first begin; until then only the wake
            // descriptor is polled.
            int ready = ::poll(fds.data(), inotify_ >= 0 ? 2 : 1, timeoutMilliseconds());
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[0].revents & POLLIN) {
                // The counter is read before the queue is taken. A command queued after the swap
                // then writes a new wake; in the other order this read could swallow that wake and
                // leave the command waiting. Several writes add up in the counter, so one read
                // covers them all.
                std::uint64_t count;
                (void)!::read(wake_, &count, sizeof count);
                std::vector<Command> commands;
                {
                    std::lock_guard lock(mutex_);
                    commands.swap(commands_);
                }
                // Commands go before events: once a remove has been served, folders_ has no entry
                // left for that watch and its waiting events pass it by.
                for (auto& command : commands) {
                    if (command.kind == Command::add)
                        begin(command.state);
                    else if (command.kind == Command::exclude)
                        applyExclusions(command.state, command.folders);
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
        // With nothing due, -1 lets poll sleep until a command or an event comes.
        if (!nearest)
            return -1;
        // Rounded up, since 0.4 ms left would otherwise become 0 and the loop would spin until the
        // deadline. A deadline already past is raised to 0, because poll takes a negative timeout
        // as no limit.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - Clock::now()).count();
        return static_cast<int>(std::max<long long>(0, left));
    }

    void begin(const StatePointer& state)
    {
        // The watch was stopped before its add was served; the remove queued behind it finds
        // nothing to forget.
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
        // Set only after the walk, when the tree's folders have their watches.
        state->ready = true;
        if (state->options.reportWhenReady)
            changed(state);
    }

    // Watches a folder and the folders below it, within the budget: a repository's ".git" first,
    // then breadth-first. Returns the error of the root's own watch when it is the watch's root and
    // cannot be watched.
    std::error_code walk(const StatePointer& state, const std::string& top, bool isRoot)
    {
        struct Pending {
            std::string folder;
            bool first; // ".git" and what lies below it
        };
        std::deque<Pending> pending{{top, false}};
        std::unordered_set<int> visited; // a folder reached twice (a bind mount) is walked once
        bool atTop = true;
        while (!pending.empty()) {
            auto [folder, first] = std::move(pending.front());
            pending.pop_front();
            const bool isWatchRoot = atTop && isRoot;
            atTop = false;
            // The test runs before a folder is taken, so a tree of exactly watchBudget folders
            // empties the queue without a shortfall. With a budget of 4 and 5 folders, the fifth
            // finds 4 >= 4 and ends the walk.
            if (state->descriptors.size() >= state->options.watchBudget) {
                noteShortfall(*state, FolderWatch::Shortfall::budget);
                break;
            }
            // The root may be given as a symbolic link; below it links are not followed, which
            // keeps the walk inside the tree. IN_ONLYDIR in the mask makes a path that is no
            // folder fail.
            auto mask = changeMask | (isWatchRoot ? 0 : IN_DONT_FOLLOW);
            // The watch is placed before the folder is listed. A subfolder created in between
            // shows up in the listing, as an event or both; listing first would leave a gap in
            // which it could be missed.
            int wd = ::inotify_add_watch(inotify_, folder.c_str(), mask);
            if (wd < 0) {
                auto error = lastError();
                if (errno == ENOSPC || errno == ENOMEM)
                    noteShortfall(*state, FolderWatch::Shortfall::systemLimit);
                if (isWatchRoot)
                    return error;
                continue;
            }
            if (isWatchRoot)
                state->rootDescriptor = wd;
            // inotify gives the same descriptor for the same folder, whatever path leads to it, so
            // a repeated descriptor marks a folder this walk has already seen.
            if (!visited.insert(wd).second)
                continue;
            // A folder this watch has already (walking again after exclusions) is looked into again.
            if (state->descriptors.insert(wd).second)
                folders_[wd].push_back({state, folder});
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                continue;
            std::vector<Pending> children;
            while (auto* entry = ::readdir(dir)) {
                std::string_view name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                bool isFolder = entry->d_type == DT_DIR;
                // Some file systems do not fill in the type, so it is asked for. Not following
                // links agrees with DT_DIR, which a link to a folder does not have either.
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat info;
                    isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
                        && S_ISDIR(info.st_mode);
                }
                if (!isFolder)
                    continue;
                auto child = folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
                // An exact match is enough here: an excluded folder is never entered, so nothing
                // below it comes up.
                if (state->excluded.contains(child))
                    continue;
                children.push_back({std::move(child), first || (folder == state->root && name == ".git")});
            }
            ::closedir(dir);
            // Folders of ".git" go to the front. With ".git" and "a" in the root, "refs" is placed
            // before "a", so the whole of ".git" is taken before the budget is spent on the rest.
            for (auto& child : children) {
                if (child.first)
                    pending.push_front(std::move(child));
                else
                    pending.push_back(std::move(child));
            }
        }
        state->count = state->descriptors.size();
        return {};
    }

    // Until its exclusions are known, a watch's shortfall is only noted: leaving out what git
    // ignores may make room.
    static void noteShortfall(FolderWatch::State& state, FolderWatch::Shortfall shortfall)
    {
        if (state.exclusionsPending) {
            if (!state.pendingShortfall)
                state.pendingShortfall = shortfall;
            return;
        }
        state.markIncomplete(shortfall);
    }

    // Leaves out the given folders and what lies below them; the room they free goes to the folders
    // the budget had left out.
    void applyExclusions(const StatePointer& state, const std::vector<std::string>& folders)
    {
        // A watch that has ended holds no descriptors and has nothing to leave out.
        if (state->isStopped() || state->descriptors.empty())
            return;
        for (const auto& folder : folders)
            state->excluded.insert(withoutTrailingSlash(std::filesystem::path(folder).lexically_normal().string()));
        auto isExcluded = [&](const std::string& path) {
            // Folders already watched may lie deep below an excluded one, so prefixes are
            // compared. The slash test keeps "/r/build2" when "/r/build" is excluded.
            for (const auto& folder : state->excluded)
                if (path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/'))
                    return true;
            return false;
        };
        // Collected first and dropped afterwards, because erasing from the set while looping over
        // it would invalidate the iterator.
        std::vector<int> dropped;
        for (int wd : state->descriptors) {
            auto entry = folders_.find(wd);
            if (entry == folders_.end())
                continue;
            for (const auto& [user, path] : entry->second)
                if (user == state && isExcluded(path))
                    dropped.push_back(wd);
        }
        for (int wd : dropped) {
            // The root keeps its watch even if an exclusion covers it: its descriptor is how the
            // removal of the root is noticed.
            if (wd == state->rootDescriptor)
                continue;
            auto entry = folders_.find(wd);
            if (entry == folders_.end())
                continue;
            // Another watch may use the same folder, so only this watch's entry goes; the inotify
            // watch is removed with the last one.
            std::erase_if(entry->second, [&](const auto& user) { return user.first == state; });
            if (entry->second.empty()) {
                ::inotify_rm_watch(inotify_, wd);
                folders_.erase(entry);
            }
            state->descriptors.erase(wd);
        }
        // Cleared before the second walk, so a shortfall met there is reported at once instead of
        // noted again. The walk is needed only if the first one left folders out.
        state->exclusionsPending = false;
        auto shortfall = std::exchange(state->pendingShortfall, std::nullopt);
        if (shortfall)
            walk(state, state->root, true);
        state->count = state->descriptors.size();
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
        // Forgetting comes first, so no event or due report reaches the watch any more. ready is
        // set as well, which releases a caller waiting for isReady when the start failed.
        forget(*state);
        state->ready = true;
        state->end(error);
    }

    void changed(const StatePointer& state)
    {
        // The first change fixes the deadline and later ones do not move it. With a latency of 300
        // ms, changes at 0, 100 and 250 ms give one report at 300 ms, and a steady stream of
        // changes cannot hold it off.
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
            // The descriptor does not block, so an empty queue makes read return -1, which ends
            // the loop.
            if (count <= 0)
                return;
            for (char* at = buffer.data(); at < buffer.data() + count;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                // Events vary in length: len counts the bytes of the name with its padding and is
                // 0 for an event without one.
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost: every watch reads again.
                    for (auto& [wd, users] : folders_)
                        for (auto& user : users)
                            changed(user.first);
                    continue;
                }
                auto entry = folders_.find(event->wd);
                // Events can still be queued for a descriptor that was dropped, among them the
                // IN_IGNORED that inotify_rm_watch causes; they end here.
                if (entry == folders_.end())
                    continue;
                auto users = entry->second; // a walk below may add folders
                if (event->mask & IN_IGNORED) {
                    // The kernel has already removed this watch. Erasing the entry first keeps
                    // forget from removing it a second time through endWatch.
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
                    // Only a folder that appears needs a walk. The walk also finds what was
                    // created inside before its watch was in place: after "new/deeper" is made,
                    // the event for "new" can lead to both.
                    if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                        auto folder = path + "/" + event->name;
                        if (!state->excluded.contains(folder))
                            walk(state, folder, false);
                    }
                }
            }
        }
    }

    void reportDue()
    {
        auto now = Clock::now();
        std::vector<StatePointer> reports;
        // The predicate also moves each due state over to reports and clears its deadline, so the
        // next change starts a new latency period.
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
    // From inotify descriptor to the watches that use the folder, each with its own path for it. A
    // watch stands at most once under a descriptor, as walk adds it only when the descriptor is
    // new to the watch.
    std::unordered_map<int, std::vector<std::pair<StatePointer, std::string>>> folders_;
    std::vector<StatePointer> due_; // watches with a report waiting for its latency
};

} // namespace

std::shared_ptr<FolderWatch> FolderWatch::start(asio::any_io_executor executor, const std::filesystem::path& root,
    Options options, std::function<void()> onChange, EndHandler onEnd, IncompleteHandler onIncomplete)
{
    auto rootText = root.string();
    // walk joins child paths with a slash and compares them with the root as text, so "/r/" has to
    // become "/r"; "/" stays.
    if (rootText.size() > 1 && rootText.ends_with('/'))
        rootText.pop_back();
    auto state = std::make_shared<State>(std::move(executor), std::move(rootText), std::move(options),
        std::move(onChange), std::move(onEnd), std::move(onIncomplete));
    Watches::shared().add(state);
    // The constructor is private, so make_shared cannot be used here.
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

void FolderWatch::exclude(std::vector<std::filesystem::path> folders)
{
    std::vector<std::string> texts;
    for (auto& folder : folders)
        texts.push_back(folder.string());
    Watches::shared().exclude(state_, std::move(texts));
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
