// Page memory over a terminal's life: memory released by resizing and clearing goes back to the
// system beyond a small reserve, so a window edge dragged for a while costs nothing afterwards.

#include "engine/Terminal.h"
#include "engine/Tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::size_t mappingCount()
{
    std::ifstream maps("/proc/self/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

using vt::test::residentBytes;

TEST(PageMemory, RepeatedResizingKeepsNoMemory)
{
    vt::Terminal terminal(80, 24);
    for (int i = 0; i < 30; ++i)
        terminal.write("some text that wraps at the narrower width of the two sizes used\r\n");
    // Settle: both sizes once, so that everything a resize needs has been made.
    terminal.resize(vt::ColumnCount(100), vt::RowCount(30));
    terminal.resize(vt::ColumnCount(80), vt::RowCount(24));
    const std::size_t mappingsBefore = mappingCount();
    const std::size_t residentBefore = residentBytes();

    for (int i = 0; i < 10000; ++i) {
        if (i % 2)
            terminal.resize(vt::ColumnCount(80), vt::RowCount(24));
        else
            terminal.resize(vt::ColumnCount(100), vt::RowCount(30));
        if (i % 1000 == 0)
            terminal.write("\x1b[?1049hfull screen\x1b[?1049l more text\r\n");
    }

    EXPECT_LE(mappingCount(), mappingsBefore + 8);
    EXPECT_LE(residentBytes(), residentBefore + 8 * 1024 * 1024);
    EXPECT_NE(terminal.viewportText().find("more text"), std::string::npos);
}

TEST(PageMemory, ErasedScrollbackGoesBackToTheSystem)
{
    vt::Terminal terminal(80, 24);
    terminal.set(vt::Option::scrollbackLimit, std::uint64_t{100000});
    const std::string line = std::string(79, 'x') + "\r\n";
    for (int i = 0; i < 20000; ++i)
        terminal.write(line);
    const std::size_t full = residentBytes();
    terminal.write("\x1b[3J");
    EXPECT_LE(residentBytes() + 12 * 1024 * 1024, full) << "about 16 MiB of pages were released";
}

} // namespace
