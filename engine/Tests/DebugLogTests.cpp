// The debug log: sequences the engine does not act on reach the owner's sink in a readable form,
// and nothing does while no sink is set.

#include "engine/DebugLog.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> logged;

void record(std::string_view message) { logged.emplace_back(message); }

struct DebugLog : ::testing::Test {
    void SetUp() override
    {
        logged.clear();
        vt::setDebugSink(record);
    }
    void TearDown() override { vt::setDebugSink(nullptr); }
};

TEST_F(DebugLog, UnhandledSequencesAreReportedReadably)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x1b[>1;2:3 Y", "unhandled CSI > 1;2:3 SP Y"},
        {"\x1b[;5;$y", "unhandled CSI ;5; $ y"},
        {"\x1b]52;c;aGVsbG8=\x07", "unhandled OSC 52"},
        {"\x1b]5\x7f\xc3\xa9;x\x1b\\", "unhandled OSC 5\\x7F\\xC3\\xA9"}, // never raw bytes
        {"\x1bz", "unhandled ESC z"},
    };
    for (const auto& [bytes, message] : cases) {
        logged.clear();
        vt::test::Recorder terminal;
        terminal << bytes << "\x1b[2;3H\x1b[1mok\x1b[m"; // handled sequences are not logged
        EXPECT_EQ(logged, std::vector<std::string>{message});
        EXPECT_EQ(terminal.row(1), "  ok");
    }

    vt::setDebugSink(nullptr);
    logged.clear();
    vt::test::Recorder terminal;
    terminal << "\x1b[>1 Y\x1b]52;c;x\x07";
    EXPECT_TRUE(logged.empty());
}

} // namespace
