/*
 * Drives PromptState through the widget streams it hands out, with a hand-moved clock, scripted
 * git replies and a fake watcher behind it. A test scripts replies, follows a folder, waits until
 * a sleep with the expected deadline exists, moves the clock and reads the next widget. Waiting
 * for the sleep before moving the clock keeps the order fixed, because the state works in the
 * background while the test thread blocks. The fakes are used from both sides and therefore lock
 * their lists.
 */
#include "Vexo/Git/GitError.h"
#include "Vexo/Git/PromptState.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Testing/TestSupport.h"

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

using namespace korvel;
using namespace std::chrono_literals;
using korvel::test::waitUntil;
using Widget = std::optional<GitWidget>;

namespace korvel {
// Gives GoogleTest readable failure messages. It is found through the argument's namespace, so it
// has to stay in korvel and not in the unnamed namespace below.
void PrintTo(const GitWidget& widget, std::ostream* out)
{
    // Indexed by the value of kind, so the names must follow the order of GitWidget::Kind, and a
    // new enumerator needs a name here.
    const char* names[] = {"status", "gaveUp", "loading", "placeholder"};
    *out << names[static_cast<int>(widget.kind)];
    if (widget.kind == GitWidget::Kind::status)
        *out << "(" << widget.status.branch << ")";
}
} // namespace korvel

namespace {


// A clock that moves only when the test says so.
class ManualClock final : public PromptClock {
public:
    // Offsets in the tests count from this point: advanceTo(150ms) means start + 150 ms.
    static constexpr TimePoint start = TimePoint{} + std::chrono::hours(1000);

    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }

    // Waits on a timer that does not run out by itself; advanceTo ends the wait by cancelling it.
    // The result is true if the deadline has come and false if the wait ended earlier for another
    // reason.
    asio::awaitable<bool> sleepUntil(TimePoint deadline) override
    {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
            asio::steady_timer::time_point::max());
        {
            // The check and the registration share one lock. Otherwise advanceTo could pass the
            // deadline between them and this sleeper would not be woken.
            std::lock_guard lock(mutex_);
            if (deadline <= now_)
                co_return true;
            sleepers_.push_back({deadline, timer});
        }
        // Takes the entry out however the coroutine ends, also when it is destroyed while
        // suspended. The timer identifies the entry, as several sleepers may share a deadline.
        struct Unregister {
            ManualClock* clock;
            std::shared_ptr<asio::steady_timer> timer;
            ~Unregister()
            {
                std::lock_guard lock(clock->mutex_);
                std::erase_if(clock->sleepers_, [&](const Sleeper& s) { return s.timer == timer; });
            }
        } unregister{this, timer};
        // as_tuple hands over the cancellation as an error code, so being woken does not throw.
        co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        // Declared after unregister and so released before its destructor takes the same mutex; in
        // the other order the thread would block on itself.
        std::lock_guard lock(mutex_);
        co_return now_ >= deadline;
    }

    // Moves to start + offset, waking every sleeper whose deadline has come.
    void advanceTo(std::chrono::milliseconds offset)
    {
        std::lock_guard lock(mutex_);
        // Sets the time and does not add to it: 150 ms followed by 1000 ms ends at 1000, not at
        // 1150.
        now_ = start + offset;
        // The cancel is posted to the timer's own executor, since an asio timer must not be used
        // from two threads at once.
        for (auto& sleeper : sleepers_)
            if (sleeper.deadline <= now_)
                asio::post(sleeper.timer->get_executor(), [timer = sleeper.timer] { timer->cancel(); });
    }

    // True once nothing sleeps until start + offset any more.
    bool waitForNoSleeper(std::chrono::milliseconds offset)
    {
        // A woken sleeper leaves the list only as its coroutine finishes sleeping, so true means
        // that the sleep is over and not merely due.
        return waitUntil([&] {
            std::lock_guard lock(mutex_);
            for (auto& sleeper : sleepers_)
                if (sleeper.deadline == start + offset)
                    return false;
            return true;
        }, 5s, 1ms);
    }

    // True once something sleeps until start + offset.
    bool waitForSleeper(std::chrono::milliseconds offset)
    {
        // Matches the exact deadline. Deadlines are counted from the time at which a sleep is set
        // up, so moving the clock before this returns could shift them.
        return waitUntil([&] {
            std::lock_guard lock(mutex_);
            for (auto& sleeper : sleepers_)
                if (sleeper.deadline == start + offset)
                    return true;
            return false;
        }, 5s, 1ms);
    }

private:
    struct Sleeper {
        TimePoint deadline;
        std::shared_ptr<asio::steady_timer> timer;
    };
    mutable std::mutex mutex_;
    TimePoint now_ = start;
    std::vector<Sleeper> sleepers_;
};

GitStatus statusNamed(std::string branch)
{
    return GitStatus{std::move(branch), true, false, false, 1, 0};
}

// Status reads that take a set time on the manual clock and then succeed or fail.
class FakeGit final : public GitStatusReading {
public:
    struct Reply {
        std::chrono::milliseconds duration;
        std::optional<GitStatus> status; // none: the read fails
    };

    FakeGit(std::shared_ptr<ManualClock> clock, std::filesystem::path root) : clock_(std::move(clock)), root_(std::move(root)) {}

    asio::awaitable<std::optional<std::filesystem::path>> repositoryRoot(std::filesystem::path folder) override
    {
        if (folder.string().starts_with(root_.string()))
            co_return root_;
        co_return std::nullopt;
    }

    asio::awaitable<GitStatus> status(std::filesystem::path root) override
    {
        // Counts reads as they start, so those still running or about to fail are included.
        ++runs;
        // With no scripted reply left, a read succeeds at once with "main"; several tests rely on
        // this and script nothing.
        Reply reply{0ms, statusNamed("main")};
        {
            // The lock ends before the sleep below. Held across it, it would block reply() and
            // might be released on another thread.
            std::lock_guard lock(mutex_);
            if (!replies_.empty()) {
                reply = replies_.front();
                replies_.pop_front();
            }
        }
        // The duration counts from the start of the read: a 1500 ms reply begun at 1000 ms is due
        // at 2500 ms, the offset a test has to wait for.
        if (reply.duration.count() > 0)
            co_await clock_->sleepUntil(clock_->now() + reply.duration);
        if (!reply.status)
            throw GitError::failed(128);
        co_return *reply.status;
    }

    void reply(std::chrono::milliseconds duration, std::optional<GitStatus> status)
    {
        std::lock_guard lock(mutex_);
        replies_.push_back({duration, std::move(status)});
    }

    std::atomic<int> runs{0};

private:
    std::shared_ptr<ManualClock> clock_;
    std::filesystem::path root_;
    std::mutex mutex_;
    std::deque<Reply> replies_;
};

class FakeWatcher final : public RepositoryWatching {
public:
    std::shared_ptr<NewestStream<ChangeNotice>> changes(std::filesystem::path) override
    {
        ++calls;
        auto stream = NewestStream<ChangeNotice>::make();
        // A failed watch is a stream that has already ended, and it is still counted in calls.
        if (failing)
            stream->finish();
        std::lock_guard lock(mutex_);
        streams_.push_back(stream);
        return stream;
    }

    void notify()
    {
        std::lock_guard lock(mutex_);
        for (auto& stream : streams_)
            stream->yield({});
    }

    int liveWatches()
    {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (auto& stream : streams_)
            count += stream->isFinished() ? 0 : 1;
        return count;
    }

    // Ends every watch, as the watcher's own streams end when it goes.
    void finishAll()
    {
        std::lock_guard lock(mutex_);
        for (auto& stream : streams_)
            stream->finish();
    }

    std::atomic<int> calls{0};
    std::atomic<bool> failing{false};

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<NewestStream<ChangeNotice>>> streams_;
};

struct PromptStateTest : ::testing::Test {
    // Members are built in this order, and later ones use earlier ones: git needs clock and root,
    // and state needs git, watcher and clock.
    std::filesystem::path root = "/repos/app";
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeGit> git = std::make_shared<FakeGit>(clock, root);
    std::shared_ptr<FakeWatcher> watcher = std::make_shared<FakeWatcher>();
    std::shared_ptr<PromptState> state = PromptState::make(git, watcher, clock);
    // Keeps each stream so that the destructor can cancel it, also when a failed ASSERT leaves the
    // test early.
    std::vector<std::shared_ptr<PromptState::WidgetStream>> followed;

    // Publications hold the state until their reader ends them, as the workspace does at the next
    // prompt; a test that is over ends them, its watches and the waits for their release.
    ~PromptStateTest() override
    {
        for (auto& widgets : followed)
            widgets->cancel();
        watcher->finishAll();
        // Releases are scheduled as the publications end: time moves on until none is left.
        auto later = std::chrono::hours(24);
        // A count of 1 means that only the fixture still holds the state; a higher one means that
        // a task of it is alive. The clock moves a further hour at each poll, since a single jump
        // would miss a sleep that begins after it.
        EXPECT_TRUE(waitUntil([&] {
            clock->advanceTo(later += std::chrono::hours(1));
            return state.use_count() == 1;
        })) << "a task of the state never ended";
    }

    std::shared_ptr<PromptState::WidgetStream> follow(const std::filesystem::path& folder)
    {
        followed.push_back(state->follow(folder));
        return followed.back();
    }

    // There are two layers of optional: the outer one is empty if nothing came in time, the inner
    // one if the folder has no git widget. On a timeout the failure is recorded and a placeholder
    // returned, so the test goes on.
    static Widget next(const std::shared_ptr<PromptState::WidgetStream>& widgets)
    {
        auto widget = widgets->waitNext(5s);
        EXPECT_TRUE(widget) << "no widget came";
        return widget ? *widget : Widget(GitWidget::placeholder());
    }

    // Spends 50 ms of real time waiting, and a widget that does come is consumed.
    static bool quiet(const std::shared_ptr<PromptState::WidgetStream>& widgets)
    {
        return !widgets->waitNext(50ms).has_value();
    }
};

} // namespace

TEST_F(PromptStateTest, FolderOutsideRepositoryGivesOneAbsentWidget)
{
    auto widgets = follow("/elsewhere");
    // The empty optional is a real publication that says there is no git information, and the
    // stream ends after it.
    EXPECT_EQ(next(widgets), Widget());
    EXPECT_TRUE(waitUntil([&] { return widgets->isFinished(); }));
    EXPECT_EQ(git->runs, 0);
    EXPECT_EQ(watcher->calls, 0);
}

TEST_F(PromptStateTest, ReadTakingOneSecondShowsLoadingThenStatus)
{
    // The deadlines are 150 ms for loading, 1000 ms for the reply and 2000 ms for giving up. At
    // 149 ms nothing may have come yet, which pins the first border.
    git->reply(1000ms, statusNamed("main"));
    auto widgets = follow(root / "src");
    EXPECT_EQ(next(widgets), GitWidget::placeholder());
    ASSERT_TRUE(clock->waitForSleeper(150ms));
    ASSERT_TRUE(clock->waitForSleeper(1000ms));
    clock->advanceTo(149ms);
    EXPECT_TRUE(quiet(widgets));
    clock->advanceTo(150ms);
    EXPECT_EQ(next(widgets), GitWidget::loading());
    ASSERT_TRUE(clock->waitForSleeper(2000ms));
    clock->advanceTo(1000ms);
    EXPECT_EQ(next(widgets), GitWidget::of(statusNamed("main")));
    // Past the 2000 ms at which an indicator still running would give up.
    clock->advanceTo(2500ms);
    EXPECT_TRUE(quiet(widgets)) << "the indicator never writes after the status";
}

TEST_F(PromptStateTest, ReadTakingThreeSecondsGivesUpFirst)
{
    // The reply is due after the 2000 ms limit, so giving up is not final: the read goes on and
    // its status replaces the widget.
    git->reply(3000ms, statusNamed("main"));
    auto widgets = follow(root);
    EXPECT_EQ(next(widgets), GitWidget::placeholder());
    ASSERT_TRUE(clock->waitForSleeper(150ms));
    // The git run has started (its reply is due at 3 s) before the clock moves on.
    ASSERT_TRUE(clock->waitForSleeper(3000ms));
    clock->advanceTo(150ms);
    EXPECT_EQ(next(widgets), GitWidget::loading());
    ASSERT_TRUE(clock->waitForSleeper(2000ms));
    clock->advanceTo(2000ms);
    EXPECT_EQ(next(widgets), GitWidget::gaveUp());
    ASSERT_TRUE(clock->waitForSleeper(3000ms));
    clock->advanceTo(3000ms);
    EXPECT_EQ(next(widgets), GitWidget::of(statusNamed("main")));
}

TEST_F(PromptStateTest, TwoFollowersShareOneGitRunAndTheCache)
{
    // Only one reply is scripted. A second run would answer "main" at once and fail the comparison
    // below.
    git->reply(1000ms, statusNamed("shared"));
    auto first = follow(root / "a");
    auto second = follow(root / "b");
    EXPECT_EQ(next(first), GitWidget::placeholder());
    EXPECT_EQ(next(second), GitWidget::placeholder());
    ASSERT_TRUE(clock->waitForSleeper(1000ms));
    clock->advanceTo(100ms);
    // One jump passes both the loading deadline and the reply's, so their order is open.
    clock->advanceTo(1000ms);
    auto expected = GitWidget::of(statusNamed("shared"));
    // Both may see "loading" first, depending on when the clock passed 0.15 s.
    auto firstWidget = next(first);
    if (firstWidget == GitWidget::loading())
        firstWidget = next(first);
    auto secondWidget = next(second);
    if (secondWidget == GitWidget::loading())
        secondWidget = next(second);
    EXPECT_EQ(firstWidget, expected);
    EXPECT_EQ(secondWidget, expected);
    EXPECT_EQ(git->runs, 1);

    // A third publication is answered from the cache, without an indicator.
    auto third = follow(root);
    EXPECT_EQ(next(third), expected);
    EXPECT_EQ(git->runs, 1);
    EXPECT_EQ(watcher->calls, 1);

    // A change makes every publication read again, with one git run and no indicator.
    git->reply(0ms, statusNamed("changed"));
    watcher->notify();
    auto changed = GitWidget::of(statusNamed("changed"));
    EXPECT_EQ(next(first), changed);
    EXPECT_EQ(next(second), changed);
    EXPECT_EQ(next(third), changed);
    EXPECT_EQ(git->runs, 2);
}

// The first failure, at 0, is retried after 5000 ms, and the second, at 5000 ms, after 10000 more,
// hence 15000. The retries belong to one publication, and its loading and gave-up widgets are not
// shown again.
TEST_F(PromptStateTest, FailingReadBacksOff)
{
    git->reply(0ms, std::nullopt);
    git->reply(0ms, std::nullopt);
    git->reply(0ms, statusNamed("main"));
    auto widgets = follow(root);
    EXPECT_EQ(next(widgets), GitWidget::placeholder());
    ASSERT_TRUE(clock->waitForSleeper(5000ms));
    clock->advanceTo(150ms);
    EXPECT_EQ(next(widgets), GitWidget::loading());
    ASSERT_TRUE(clock->waitForSleeper(2000ms));
    clock->advanceTo(2000ms);
    EXPECT_EQ(next(widgets), GitWidget::gaveUp());
    clock->advanceTo(4999ms);
    EXPECT_TRUE(quiet(widgets));
    EXPECT_EQ(git->runs, 1);
    clock->advanceTo(5000ms);
    // The second failure waits twice as long.
    ASSERT_TRUE(clock->waitForSleeper(15000ms));
    EXPECT_EQ(git->runs, 2);
    clock->advanceTo(14999ms);
    EXPECT_TRUE(quiet(widgets));
    clock->advanceTo(15000ms);
    EXPECT_EQ(next(widgets), GitWidget::of(statusNamed("main")));
    EXPECT_EQ(git->runs, 3);
}

TEST_F(PromptStateTest, ChangeDuringReadIsNotCachedAndReadsAgain)
{
    git->reply(1000ms, statusNamed("old"));
    git->reply(1500ms, statusNamed("new"));
    auto widgets = follow(root);
    EXPECT_EQ(next(widgets), GitWidget::placeholder());
    ASSERT_TRUE(clock->waitForSleeper(1000ms));
    clock->advanceTo(150ms);
    EXPECT_EQ(next(widgets), GitWidget::loading());
    // The first read is already under way, so its result may predate the change. It is still
    // shown, but it must not stay in the cache.
    watcher->notify();
    ASSERT_TRUE(clock->waitForSleeper(2000ms));
    clock->advanceTo(1000ms);
    EXPECT_EQ(next(widgets), GitWidget::of(statusNamed("old")));
    // The second read starts when the first ends, at 1000 ms, and takes 1500, so it is due at
    // 2500.
    ASSERT_TRUE(clock->waitForSleeper(2500ms));
    EXPECT_EQ(git->runs, 2);
    clock->advanceTo(2500ms);
    EXPECT_EQ(next(widgets), GitWidget::of(statusNamed("new")));

    // A new follower gets "new" at once and without a third run, which shows that this read was
    // cached.
    auto later = follow(root);
    EXPECT_EQ(next(later), GitWidget::of(statusNamed("new")));
    EXPECT_EQ(git->runs, 2);
}

TEST_F(PromptStateTest, CancelledPublicationStillFillsTheCache)
{
    git->reply(1000ms, statusNamed("main"));
    auto widgets = follow(root);
    EXPECT_EQ(next(widgets), GitWidget::placeholder());
    ASSERT_TRUE(clock->waitForSleeper(1000ms));
    // Cancelling ends the publication and not the read it started, which sleeps on until 1000 ms.
    widgets->cancel();
    clock->advanceTo(1000ms);
    ASSERT_TRUE(clock->waitForNoSleeper(1000ms));

    auto again = follow(root);
    // No placeholder comes first, so the answer is from the cache.
    EXPECT_EQ(next(again), GitWidget::of(statusNamed("main")));
    EXPECT_EQ(git->runs, 1);
}

TEST_F(PromptStateTest, WatchIsReleasedWhenNobodyFollows)
{
    auto widgets = follow(root);
    EXPECT_EQ(next(widgets), GitWidget::placeholder());
    EXPECT_EQ(next(widgets), GitWidget::of(statusNamed("main")));
    widgets->cancel();
    // The last follower left at 0, and the release is due 30 seconds later; until then the root
    // stays watched.
    ASSERT_TRUE(clock->waitForSleeper(30000ms));
    EXPECT_EQ(state->watchedRoots().get().size(), 1u);

    // A follower that comes back within the delay keeps the watch and the cache.
    auto back = follow(root);
    EXPECT_EQ(next(back), GitWidget::of(statusNamed("main")));
    // Moves the next release to 1000 + 30000 = 31000 ms, so the wait below cannot match the
    // earlier one, due at 30000.
    clock->advanceTo(1000ms);
    back->cancel();
    ASSERT_TRUE(clock->waitForSleeper(31000ms));
    clock->advanceTo(31000ms);
    EXPECT_TRUE(waitUntil([&] { return state->watchedRoots().get().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return watcher->liveWatches() == 0; }));
    EXPECT_EQ(git->runs, 1);

    // After the release the root is watched and read again.
    auto fresh = follow(root);
    // The placeholder comes first again, since the cache went with the watch.
    EXPECT_EQ(next(fresh), GitWidget::placeholder());
    EXPECT_EQ(next(fresh), GitWidget::of(statusNamed("main")));
    EXPECT_EQ(git->runs, 2);
    EXPECT_EQ(watcher->calls, 2);
}

TEST_F(PromptStateTest, FailedWatchIsTriedAgainAndCachesNothing)
{
    // The watch ends at once, so no notice could tell that a cached status has become old.
    watcher->failing = true;
    auto first = follow(root);
    EXPECT_EQ(next(first), GitWidget::placeholder());
    EXPECT_EQ(next(first), GitWidget::of(statusNamed("main")));
    // The clock has not moved, so a failed watch is dropped without the 30 second delay.
    EXPECT_TRUE(waitUntil([&] { return state->watchedRoots().get().empty(); }));

    watcher->failing = false;
    auto second = follow(root);
    EXPECT_EQ(next(second), GitWidget::placeholder()) << "an unwatched root's status is not trusted";
    EXPECT_EQ(next(second), GitWidget::of(statusNamed("main")));
    EXPECT_EQ(watcher->calls, 2);
    EXPECT_EQ(state->watchedRoots().get().size(), 1u);
}
