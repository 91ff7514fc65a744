// State by identity, models, environment, lifecycle hooks, tasks and animations.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "Platform/Log/LogCapture.h"
#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

// A button whose label shows its own count, so a test reads the state by looking up the label: "b"
// after two taps is found as "b 2".
struct Counter {
    View operator()(BuildContext& cx, const std::string& name) const {
        // The 0 is only a starting value. Once this identity has state, a rebuild gets the stored
        // count back.
        auto count = cx.state(0);
        return Button(Text(name + " " + std::to_string(*count)), [count] { count.set(*count + 1); });
    }
};

TEST(State, keptByIdentityAcrossRebuildsAndReorders) {
    std::vector<std::string> names{"a", "b"};
    bool showB = true;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        std::vector<std::string> shown;
        for (const auto& n : names)
            if (n != "b" || showB) shown.push_back(n);
        // The id comes from the name, not the position, so the state below it moves with the name.
        // Two equal names would share one id.
        return VStack(forEach(shown, [](const std::string& n) { return hashValue(n); },
                              [](const std::string& n) { return Dynamic([n](BuildContext& cx) { return Counter{}(cx, n); }); }));
    });
    host.setSize({200, 200});
    host.update();
    host.tap(host.find("b 0"));
    // Found under its new label with no update() in between: the tap itself has already rebuilt
    // the view.
    host.tap(host.find("b 1"));
    host.tap(host.find("a 0"));
    ASSERT_NE(host.find("b 2"), nullptr);
    names = {"b", "a"};  // reordered: state follows the id
    host.invalidate();
    host.update();
    EXPECT_NE(host.find("b 2"), nullptr);
    EXPECT_NE(host.find("a 1"), nullptr);
    showB = false;  // removed: its state goes
    host.invalidate();
    host.update();
    showB = true;
    host.invalidate();
    host.update();
    // "b" starts again from 0 because one update without it dropped its state, while "a" stayed in
    // the tree throughout and keeps its 1.
    EXPECT_NE(host.find("b 0"), nullptr);
    EXPECT_NE(host.find("a 1"), nullptr);
}

// Each field is handed the model it belongs to, so a write to any of them reaches whoever observes
// the model as a whole.
class Model : public Observable {
public:
    Published<int> count{*this, 0};
    Published<std::vector<int>> items{*this};
    // Has no operator==, so a write can't be compared with the value already held.
    struct NoEquality {
        int v = 0;
    };
    Published<NoEquality> question{*this};
};

TEST(Observable, notifiesOnlyOnARealChange) {
    Model m;
    int notes = 0;
    auto token = m.observe([&] { ++notes; });
    m.count = 0;
    EXPECT_EQ(notes, 0);
    m.count = 1;
    EXPECT_EQ(notes, 1);
    m.items.modify([](auto& v) { v.push_back(1); });  // in-place edits always notify
    // The edit above already left {1} in place, so this equal assignment adds nothing: one note
    // from count and one from modify make 2.
    m.items = std::vector<int>{1};
    EXPECT_EQ(notes, 2);
    m.question = Model::NoEquality{};  // without equality: every write
    m.question = Model::NoEquality{};
    EXPECT_EQ(notes, 4);
    // The subscription lasts as long as its token. Without the reset, the write of 5 over 1 below
    // would count as a fifth note.
    token.reset();
    m.count = 5;
    EXPECT_EQ(notes, 4);
}

TEST(Observable, viewsFollowTheModelsTheyObserve) {
    Model m;
    int builds = 0;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext& cx) {
        // Observing during the build is what ties this view to the model; a later change marks the
        // host as needing an update.
        cx.observe(m);
        ++builds;
        return Text(std::to_string(*m.count));
    });
    int requests = 0;
    host.setNeedsUpdateHandler([&] { ++requests; });
    host.update();
    m.count = 0;
    EXPECT_FALSE(host.needsUpdate());
    m.count = 7;
    EXPECT_TRUE(host.needsUpdate());
    // The change only asks for an update through the handler. The rebuild itself waits for the
    // next update().
    EXPECT_EQ(requests, 1);
    host.update();
    EXPECT_NE(host.find("7"), nullptr);
    // One build for each update(); writing the equal 0 caused none.
    EXPECT_EQ(builds, 2);
}

// The type itself is the key: Value says what is stored, and defaultValue() answers where nothing
// above the reader has set one.
struct AccentKey {
    using Value = Color;
    static Color defaultValue() { return Color::rgb(0x0000ff); }
};
enum class Role { title = 3 };

TEST(Environment, typedKeysDefaultsOverridesAndTheTextRoleHook) {
    std::vector<Color> seen;
    // Reads the key inside a Dynamic, so the read happens while that place in the tree is built
    // and sees the overrides around it.
    auto probe = [&](const char* t) {
        return Dynamic([&seen, t](BuildContext& cx) {
            seen.push_back(cx.environment<AccentKey>());
            return Text(t);
        });
    };
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        // The override wraps "b" alone, so "a" still reads the default blue, and seen holds blue
        // then red in build order.
        return VStack({probe("a"), probe("b").environment<AccentKey>(Color::rgb(0xff0000)), Text("Role").textRole(Role::title)})
            .environment<TextRoleStylingKey>([](View v, int role, const Environment&) {
                // The hook gets the role as a plain int, hence the 3 of Role::title. Texts with
                // another role come back unchanged.
                return role == 3 ? v.font(Font::system(20, FontWeight::semibold)).tracking(1.4) : v;
            });
    });
    host.setSize({300, 100});
    host.update();
    EXPECT_EQ(seen, (std::vector<Color>{Color::rgb(0x0000ff), Color::rgb(0xff0000)}));
    for (const auto& item : host.displayList().items())
        if (item.kind == DisplayList::Kind::text && item.text.text == "Role") {
            EXPECT_EQ(item.text.font.size, 20);
            EXPECT_EQ(item.text.tracking, 1.4);
        }
}

TEST(Lifecycle, appearDisappearAndChange) {
    std::vector<std::string> events;
    bool shown = true;
    int value = 1;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return VStack({shown ? Text("x").onAppear([&] { events.push_back("appear"); }).onDisappear([&] { events.push_back("disappear"); })
                             : View(),
                       Text("v").onChange<int>(value, [&](const int& a, const int& b) {
                           events.push_back("change " + std::to_string(a) + "->" + std::to_string(b));
                       })});
    });
    host.update();
    host.invalidate();
    host.update();  // no second appearance, no change
    value = 2;
    shown = false;
    host.invalidate();
    host.update();
    // The first update records 1 without reporting a change. In the last one the change handler
    // runs before the disappearance, with the old value as its first argument.
    EXPECT_EQ(events, (std::vector<std::string>{"appear", "change 1->2", "disappear"}));
}

// One update after a change, and the tasks it starts or cancels run as far as they can.
void settle(ViewHost& host, asio::io_context& io) {
    // The tests change plain locals that the host can't observe, so it has to be told to rebuild.
    host.invalidate();
    host.update();
    // Runs only what is ready and returns without waiting, so a task stops at its one-hour timer
    // instead of blocking the test.
    io.poll();
}

TEST(Lifecycle, taskRunsOnTheExecutorAndIsCancelledWhenTheViewGoesOrItsIdChanges) {
    // Declared before the host so that it is destroyed after it: the host's tasks run on this
    // context.
    asio::io_context io;
    bool shown = true;
    std::uint64_t id = 1;
    std::vector<std::string> events;
    ViewHost host(io.get_executor(), [&](BuildContext&) {
        if (!shown) return View();
        // The id is captured by value, so the first task still reports "cancelled 1" after the
        // variable has become 2.
        auto work = [&events, &io, id]() -> asio::awaitable<void> {
            events.push_back("start " + std::to_string(id));
            asio::steady_timer timer(io, std::chrono::hours(1));
            try {
                // Cancellation surfaces here as a thrown system_error, which is how the task gets
                // to record it.
                co_await timer.async_wait(asio::use_awaitable);
                events.push_back("finished");
            } catch (const std::system_error&) {
                events.push_back("cancelled " + std::to_string(id));
            }
        };
        return Text("t").task(work, id);
    });
    settle(host, io);
    id = 2;
    settle(host, io);
    shown = false;
    settle(host, io);
    // With a new id the old task records its cancellation before the new one starts.
    EXPECT_EQ(events, (std::vector<std::string>{"start 1", "cancelled 1", "start 2", "cancelled 2"}));
}

TEST(Lifecycle, aFailingTaskIsLoggedByItsErrorsTypeAndACancelledOneIsNot) {
    korvel::LogCapture capture;
    asio::io_context io;
    bool shown = true;
    ViewHost host(io.get_executor(), [&](BuildContext&) -> View {
        if (!shown) return View();
        // The unreachable co_return makes this lambda a coroutine. Without it the exception would
        // be thrown by the call itself, not from within the task.
        auto failing = []() -> asio::awaitable<void> { throw std::runtime_error("history file vanished"); co_return; };
        auto waiting = [&io]() -> asio::awaitable<void> {
            asio::steady_timer timer(io, std::chrono::hours(1));
            co_await timer.async_wait(asio::use_awaitable);  // cancellation escapes as an exception
        };
        return VStack({Text("a").task(failing), Text("b").task(waiting)});
    });
    settle(host, io);
    shown = false;
    // Removing both views cancels the waiting task. Its escaping exception must leave no record,
    // so the failing task's is the only one.
    settle(host, io);
    auto records = capture.matching("ViewHost", "");
    ASSERT_EQ(records.size(), 1u);
    // Named by its type: a library's message can carry paths and the user's data.
    EXPECT_NE(records[0].message.find("std::runtime_error"), std::string::npos) << records[0].message;
    EXPECT_EQ(records[0].message.find("history file vanished"), std::string::npos);
    EXPECT_EQ(records[0].level, korvel::LogLevel::error);
}

TEST(Animation, layoutChangesInterpolateAndHonourReducedMotion) {
    for (bool reduce : {false, true}) {
        // The test moves time by hand, so each frame is computed for an exact moment.
        double now = 0;
        bool wide = false;
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
            return HStack(VerticalAlignment::center(), 0, {ColorView(Color::black()).frame(wide ? 100 : 20, 10).id("bar"), Spacer()});
        });
        host.setClock([&] { return now; });
        host.setEnvironmentValue<ReduceMotionKey>(reduce);
        host.setSize({200, 10});
        host.update();
        // The change and the invalidation both happen inside the closure, which links the
        // resulting layout change to the animation.
        host.withAnimation(Animation::easeOut(0.2), [&] { wide = true; host.invalidate(); });
        host.update();
        Element* bar = host.findById(std::string("bar"));
        // With reduced motion the new width applies at once and no animation is left running.
        if (reduce) {
            EXPECT_EQ(bar->frame.width, 100);
            EXPECT_FALSE(host.isAnimating());
            continue;
        }
        // No time has passed yet, so the bar still has its old width although the layout already
        // asks for 100.
        EXPECT_EQ(bar->frame.width, 20);
        now = 0.1;
        host.tick();
        // Looked up again rather than read through bar, since updating the host makes its elements
        // anew.
        double mid = host.findById(std::string("bar"))->frame.width;
        // Half-way between 20 and 100 is 60, and 0.1 is half of the 0.2 seconds.
        EXPECT_GT(mid, 60);  // ease-out is past half-way at half time
        EXPECT_LT(mid, 100);
        // Past the end of the animation: the width stops at exactly 100 and doesn't overshoot.
        now = 0.25;
        host.tick();
        EXPECT_EQ(host.findById(std::string("bar"))->frame.width, 100);
        EXPECT_FALSE(host.isAnimating());
    }
}

TEST(Timeline, rebuildsOnItsSchedule) {
    double now = 30;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) { return TimelineView(60, [](double t) { return Text("minute " + std::to_string(int(t / 60))); }); });
    host.setClock([&] { return now; });
    host.update();
    EXPECT_NE(host.find("minute 0"), nullptr);
    // Wake-ups fall on multiples of the period, not a period after the first build: from 30 the
    // next is 60, not 90.
    EXPECT_EQ(host.nextWakeUp(), 60);
    now = 59;
    host.tick();
    EXPECT_NE(host.find("minute 0"), nullptr);
    now = 60.5;
    host.tick();
    EXPECT_NE(host.find("minute 1"), nullptr);
    // The tick came half a second late, yet the schedule doesn't drift: the next wake-up is 120,
    // not 120.5.
    EXPECT_EQ(host.nextWakeUp(), 120);
}

TEST(Animation, springSettlesAtItsTarget) {
    Animation spring = Animation::spring(0.5, 0.85);
    EXPECT_EQ(spring.progress(0), 0);
    EXPECT_GT(spring.progress(0.25), 0.5);
    // Just before its end the spring is already within 0.01 of the target, so the step to exactly
    // 1 at the full duration is too small to show as a jump.
    EXPECT_NEAR(spring.progress(spring.duration - 1e-6), 1, 0.01);
    EXPECT_EQ(spring.progress(spring.duration), 1);
}

}  // namespace
