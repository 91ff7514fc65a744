// Sessions fed by the test (no shell): splitting, the native prompt freeze, notices, events from
// marks, search and text.

#include "Vexo/Session/Tests/SessionTestSupport.h"

#include <atomic>
#include <random>

using namespace korvel;
using namespace korvel::testing;

namespace {

std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<ShellEvent> drain(Session& session)
{
    std::vector<ShellEvent> events;
    while (auto event = session.events()->tryNext()) {
        events.push_back(*event);
    }
    return events;
}

// A byte channel the test drives, standing in for a remote tab's shell. Closing it ends its output,
// as the end of a remote tab's connection does.
struct TestChannel : ShellChannel {
    std::shared_ptr<Stream<OutputChunk>> stream = Stream<OutputChunk>::make();
    std::string written;
    std::function<void(std::span<const uint8_t>)> onWrite;
    bool closed = false;
    std::shared_ptr<Stream<OutputChunk>> output() const override { return stream; }
    void write(std::span<const uint8_t> bytes) override
    {
        written.append(bytes.begin(), bytes.end());
        if (onWrite) {
            onWrite(bytes);
        }
    }
    void resize(uint16_t, uint16_t) override {}
    void close() override
    {
        closed = true;
        stream->finish();
    }
};

// A session over the test's channel, closed with the test's last reference.
std::shared_ptr<Session> sessionOn(std::shared_ptr<ShellChannel> channel)
{
    Session::Options options;
    options.channel = std::move(channel);
    options.palette = testPalette();
    return closedWhenReleased(Session::make(std::move(options)));
}

} // namespace

TEST(SessionOutput, SplitsAfterCommandExecutedMarks)
{
    struct Case {
        std::string chunk;
        std::vector<size_t> splits;
    };
    const Case cases[] = {
        {"ls\x1b]133;C\x07out", {10}},
        {"ls\x1b]133;C;cmdline_url=ls\x1b\\out", {26}},
        {"ls\x1b]133;C\x1b", {}},
        {"ls\x1b]133;C", {}},
        {"\x1b]133;C\x07" "a\x1b]133;D;0\x07\x1b]133;C\x07" "b", {8, 27}},
        {"plain output", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        std::vector<size_t> splits;
        size_t from = 0;
        while (auto split = Session::splitPoint(bytesOf(c.chunk), from)) {
            splits.push_back(*split);
            from = *split;
        }
        EXPECT_EQ(splits, c.splits);
    }
}

TEST(SessionOutput, FreezesThePromptBeforeTheCommandsOutput)
{
    auto session = detachedSession(12, 6, "/home/ann");
    feed(*session, "\x1b]7;file:///home/ann/a%20very/long/folder\x07\x1b]133;A\x07\r\n\x1b]133;B\x07");
    // The whole command line, the mark and the output in one chunk: the freeze lands in between,
    // so output that clears the screen cannot hide it.
    feed(*session, "ls\x1b]133;C\x07\x1b[1;1Hout");
    auto text = await(session->withTerminal([](vt::Terminal& t) { return t.viewportText(); }));
    EXPECT_EQ(text, "out very/lon\nls") << text;

    // A mark cut across reads: the chunk that completes it ends inside another sequence, which the
    // freeze must not break.
    feed(*session, "\r\n\r\n\x1b]133;A\x07\r\n\x1b]133;B\x07ls\x1b]133;C");
    feed(*session, "\x07\x1b[3");
    feed(*session, "1mred");
    auto red = await(session->withTerminal([](vt::Terminal& t) {
        auto cursor = t.cursor();
        auto ref = t.gridRef({vt::PointSpace::active, vt::Column(uint16_t(cursor.column - 1)), vt::Row(cursor.row)});
        return t.cellStyle(*ref)->foreground;
    }));
    EXPECT_EQ(red, vt::Color::fromPalette(1));

    // A wide character counts two columns.
    EXPECT_EQ(Session::fitted("~/界界界界界", 6), "~/界界");
    EXPECT_EQ(Session::fitted("abc", 2), "ab");
}

TEST(SessionOutput, WritesNoticesWithoutControls)
{
    auto session = detachedSession(40, 5);
    feed(*session, "$ ");
    await(session->writeNotice("Reconnected\x1b[31m\x07 now"));
    auto text = await(session->withTerminal([](vt::Terminal& t) { return t.viewportText(); }));
    EXPECT_EQ(text, "$\nReconnected\uFFFD[31m\uFFFD now") << text;
    auto frame = await(session->frame(false));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->changedRows.size(), 5u); // a notice redraws every row
    EXPECT_EQ(frame->bytesRead, 2);
}

TEST(SessionEvents, TurnsMarksIntoEventsAndBlocks)
{
    auto session = detachedSession();
    feed(*session, "\x1b]0;one\x07\x1b]0;two\x07\x1b]2;three\x07\x07");
    feed(*session, "\x1b]133;A;k=s\x07\x1b]133;A\x07\x1b]133;B\x07\x1b]133;C;cmdline_url=make\x07\x1b]133;D\x07");
    feed(*session, "\x1b]777;notify;;\x07\x1b]777;notify;;body only\x07\x1b]9;plain\x07");
    feed(*session, "\x1b]7;file://elsewhere.example/etc\x07\x1b]7;file:///srv/x%20y/\x07");
    auto events = drain(*session);
    std::vector<ShellEvent> expected{
        ShellEvent::TitleChanged{"three"},
        ShellEvent::PromptStarted{},
        ShellEvent::InputStarted{},
        // Without a signed mark, no command text is taken.
        ShellEvent::CommandStarted{""},
        ShellEvent::CommandEnded{std::nullopt},
        ShellEvent::NotificationRequested{"", "body only"},
        ShellEvent::NotificationRequested{"", "plain"},
        ShellEvent::DirectoryChanged{"/srv/x y"},
    };
    ASSERT_GE(events.size(), 2u);
    ASSERT_TRUE(events[0].is<ShellEvent::BellRang>());
    events.erase(events.begin());
    // commandEnded is followed by the block it ended.
    ASSERT_EQ(events.size(), expected.size() + 1);
    ASSERT_TRUE(events[5].is<ShellEvent::BlockEnded>());
    EXPECT_EQ(events[5].as<ShellEvent::BlockEnded>()->block.exitCode, std::nullopt);
    events.erase(events.begin() + 5);
    EXPECT_EQ(events, expected);
}

TEST(SessionEvents, RemoteChannelReportsAreNeverTaken)
{
    auto channel = std::make_shared<TestChannel>();
    auto session = sessionOn(channel);
    auto send = [&](std::string_view text) {
        channel->stream->yield(OutputChunk(std::vector<uint8_t>(text.begin(), text.end())));
    };
    // Anything on the serving machine can print these; nothing there signs them for us.
    send("\x1b]133;A\x07\x1b]133;C;cmdline_url=x\x07"
         "\x1b]777;notify;korvel-environment-end;!,sA=1\x07\x1b]133;D;0\x07"
         "\x1b]777;notify;korvel-environment;!,sB=\x07\x1b]777;notify;korvel-environment-end;2\x07"
         "\x1b]777;notify;korvel-history-file;%2Ftmp%2Fh\x07\x1b[6n\x07");
    auto events = collectUntil(*session->events(), [](const ShellEvent& e) { return e.is<ShellEvent::BellRang>(); });
    EXPECT_TRUE(only<ShellEvent::EnvironmentReported>(events).empty());
    EXPECT_EQ(await(session->historyFile()), std::nullopt);
    // The engine's answers go back to the shell; the session's input goes there too.
    session->send(Session::Text{"ab"});
    await(session->runCommand("ls"));
    // The channel is written on the session's strand: read there.
    korvel::test::waitUntil([&] {
        return await(session->call([&channel] { return channel->written.find('\r', 6) != std::string::npos; }));
    }, 5s, 10ms);
    EXPECT_EQ(await(session->call([&channel] { return channel->written; })), "\x1b[1;1Rab\x15ls\r");
    await(session->close());
    EXPECT_TRUE(channel->closed);
    EXPECT_TRUE(session->events()->waitNext(1s) || session->events()->isFinished());
}

TEST(SessionSearch, SelectsMatchesAndPlacesThem)
{
    auto session = detachedSession(10, 5);
    feed(*session, "01234567ABCDEFGHIJKLMN\r\nabc ABC\r\n");
    auto first = await(session->search("abcdefghijklmn"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->matchCount, 1);
    EXPECT_EQ(first->selectedMatch, 1);
    auto frame = await(session->frame(false));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->changedRows.size(), 5u);
    EXPECT_EQ(frame->search, first);
    std::vector<TerminalFrame::SearchMatchPlacement> expected{
        {0, {8, 9}, true}, {1, {0, 9}, true}, {2, {0, 1}, true}};
    EXPECT_EQ(frame->searchMatches, expected);

    auto several = await(session->search("abc"));
    ASSERT_TRUE(several);
    EXPECT_EQ(several->matchCount, 3);
    EXPECT_EQ(several->selectedMatch, 1);
    auto next = await(session->selectNextMatch());
    EXPECT_EQ(next->selectedMatch, 2);
    auto previous = await(session->selectPreviousMatch());
    EXPECT_EQ(previous->selectedMatch, 1);

    auto none = await(session->search("zzz"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->matchCount, 0);
    EXPECT_FALSE(none->selectedMatch);

    EXPECT_FALSE(await(session->search("")));
    frame = await(session->frame(false));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->search);
    EXPECT_TRUE(frame->searchMatches.empty());
    EXPECT_FALSE(await(session->selectNextMatch()));
}

// The selected match is brought into view wherever it lies in the scrollback.
TEST(SessionSearch, TheSelectedMatchIsScrolledIntoView)
{
    auto session = detachedSession(10, 5);
    std::string lines;
    for (int i = 1; i <= 500; ++i) {
        lines += std::to_string(i) + "\r\n";
    }
    feed(*session, lines);
    auto selectedRow = [&]() -> std::optional<int64_t> {
        auto frame = await(session->frame(true));
        for (const auto& match : frame->searchMatches) {
            if (match.isSelected) return match.row;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(await(session->search("137")));
    EXPECT_TRUE(selectedRow());
    // 37 is in 37, 137, 237, 337, 370 to 379 and 437.
    auto result = await(session->search("37"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->matchCount, 15);
    for (int step = 0; step < 20; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(await(step % 3 ? session->selectNextMatch() : session->selectPreviousMatch()));
        EXPECT_TRUE(selectedRow());
    }
    await(session->close());
}

TEST(SessionText, PlainTextKeepsWrappedRowsSelectionJoinsThem)
{
    auto session = detachedSession(10, 5);
    feed(*session, "0123456789abcde\r\nnext");
    EXPECT_EQ(await(session->plainText()), "0123456789\nabcde\nnext");
    auto selection = await(session->withTerminal([](vt::Terminal& t) {
        return vt::Selection{*t.gridRef({vt::PointSpace::screen, vt::Column(0), vt::Row(0)}), *t.gridRef({vt::PointSpace::screen, vt::Column(9), vt::Row(1)}),
                             false};
    }));
    EXPECT_EQ(await(session->selectionText(selection)), "0123456789abcde");
    EXPECT_EQ(await(session->selectionText(std::nullopt)), std::nullopt);
}

TEST(SessionInput, PointerSelectsLocallyAndScrolls)
{
    auto session = detachedSession(20, 3);
    feed(*session, "one two three\r\nline\r\nmore\r\nend");
    PointerEvent press;
    press.button = 1;
    press.column = 1;
    press.row = 0;
    press.clickCount = 2;
    session->send(press);
    auto selected = [&] { return await(session->selectionText(std::nullopt)); };
    korvel::test::waitUntil([&] { return selected().has_value(); }, 5s, 10ms);
    EXPECT_EQ(selected(), "line");

    press.clickCount = 1;
    session->send(press);
    PointerEvent drag = press;
    drag.kind = PointerEvent::Drag{};
    drag.column = 2;
    drag.row = 1;
    session->send(drag);
    // A drag with the right button changes nothing.
    PointerEvent right = drag;
    right.button = 2;
    right.column = 10;
    session->send(right);
    PointerEvent scroll;
    scroll.kind = PointerEvent::Scroll{-1};
    session->send(scroll);
    auto bar = [&] { return await(session->withTerminal([](vt::Terminal& t) { return t.scrollbar(); })); };
    korvel::test::waitUntil([&] { return bar().offset == 0; }, 5s, 10ms);
    EXPECT_EQ(bar().offset, 0u);
    EXPECT_EQ(selected(), "ine\nmor");
    // A key scrolls back to the bottom first.
    KeyPress key;
    key.key = uint16_t(vt::Key::keyA);
    key.text = "a";
    session->send(key);
    korvel::test::waitUntil([&] { return bar().offset == 1; }, 5s, 10ms);
    EXPECT_EQ(bar().offset, 1u);
}

TEST(SessionEvents, BellsCloseTogetherGiveOneEvent)
{
    auto session = detachedSession();
    const Timestamp start{};
    auto ring = [&](std::chrono::milliseconds at) {
        onStrand(*session, [&session, start, at] {
            std::string bells(1000, '\x07');
            session->process(bytesOf(bells), start + at);
        });
        return only<ShellEvent::BellRang>(drain(*session));
    };
    struct Case {
        std::chrono::milliseconds at;
        size_t events;
    };
    const Case cases[] = {{0ms, 1}, {50ms, 0}, {99ms, 0}, {100ms, 1}, {150ms, 0}, {250ms, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.count());
        auto events = ring(c.at);
        ASSERT_EQ(events.size(), c.events);
        if (!events.empty()) {
            EXPECT_EQ(events[0], ShellEvent(ShellEvent::BellRang{start + c.at}));
        }
    }
}

TEST(SessionOutput, FramesAndInputGoBetweenChunksWhileOutputWaits)
{
    // Output that waits in the channel, as when the reader stays ahead of the parser.
    constexpr int chunks = 300;
    auto channel = std::make_shared<TestChannel>();
    auto parsed = std::make_shared<std::atomic<int>>(0);
    std::vector<uint8_t> noise(65536);
    std::mt19937 random(7);
    for (auto& byte : noise) {
        byte = uint8_t(random());
    }
    for (int i = 0; i < chunks; ++i) {
        channel->stream->yield(OutputChunk(noise, [parsed](size_t) { ++*parsed; }));
    }
    std::atomic<int> parsedAtInput{-1};
    channel->onWrite = [&](std::span<const uint8_t> bytes) {
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == "typed") {
            parsedAtInput = parsed->load();
        }
    };
    auto session = sessionOn(channel);
    ASSERT_TRUE(korvel::test::waitUntil([&] { return *parsed > 0; }, 10s, 0ms));
    session->send(Session::Text{"typed"});
    auto frame = await(session->frame(true));
    ASSERT_TRUE(frame);
    EXPECT_LT(frame->bytesRead, int64_t(chunks) * int64_t(noise.size()));
    ASSERT_TRUE(korvel::test::waitUntil([&] { return parsedAtInput >= 0; }, 20s, 1ms));
    EXPECT_LT(parsedAtInput, chunks);
    await(session->close());
    channel->stream->finish();
    korvel::test::waitUntil([&] { return *parsed == chunks; }, 20s, 5ms);
}

// The first output read after typed input was written is told as the input's answer, once, even
// when a change was told already; output read before the input, though handled after it, is not.
TEST(SessionOutput, TheFirstOutputReadAfterTypedInputIsItsAnswer)
{
    auto channel = std::make_shared<TestChannel>();
    auto session = sessionOn(channel);
    auto changes = session->screenChanges();
    auto chunk = [](std::string_view text) { return OutputChunk(std::vector<uint8_t>(text.begin(), text.end())); };
    // The changes told for the chunk just given, each as whether it answered input.
    auto told = [&] {
        std::vector<bool> answers;
        if (auto change = changes->waitNext(5s)) {
            answers.push_back(change->answersInput);
        }
        await(session->call([] {}));
        while (auto change = changes->tryNext()) {
            answers.push_back(change->answersInput);
        }
        return answers;
    };
    auto typed = [&](Session::Input input, std::string_view bytes) {
        const auto before = await(session->call([&channel] { return channel->written.size(); }));
        session->send(std::move(input));
        ASSERT_TRUE(korvel::test::waitUntil([&] {
            return await(session->call([&channel] { return channel->written.size(); })) >= before + bytes.size();
        }, 5s, 1ms));
    };

    channel->stream->yield(chunk("before "));
    await(session->frame(true));
    EXPECT_EQ(told(), std::vector<bool>{false});

    // Read while the input was on its way, handled after it: no answer.
    auto early = chunk("early ");
    typed(Session::Text{"a"}, "a");
    channel->stream->yield(std::move(early));
    EXPECT_EQ(told(), std::vector<bool>{false});
    // The view knows of a change and has built no frame since; the answer is told all the same.
    channel->stream->yield(chunk("a"));
    EXPECT_EQ(told(), std::vector<bool>{true});
    // Once per input.
    await(session->frame(false));
    channel->stream->yield(chunk("more "));
    EXPECT_EQ(told(), std::vector<bool>{false});

    await(session->frame(false));
    typed(KeyPress{.key = uint16_t(vt::Key::enter)}, "\r");
    channel->stream->yield(chunk("\r\n"));
    EXPECT_EQ(told(), std::vector<bool>{true});
    await(session->close());
}
