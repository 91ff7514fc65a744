// Page memory over a terminal's life: memory released by resizing and clearing goes back to the
// system beyond a small reserve, so a window edge dragged for a while costs nothing afterwards.

#include "engine/Terminal.h"
#include "engine/TerminalCore.h"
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
    const std::size_t pages = terminal.core().primary.pages->pageBytes();
    const std::size_t full = residentBytes();
    terminal.write("\x1b[3J");
    const std::size_t released = pages - terminal.core().primary.pages->pageBytes();
    EXPECT_GT(released, 10u * 1024 * 1024);
    EXPECT_LE(residentBytes() + released * 3 / 4, full) << released << " bytes of pages were released";
}

// Plain text needs no room for styles, links or clusters: its scrollback takes little more than
// its cells (8 bytes each), and a styled character grows only the page it lands in.
TEST(PageMemory, PlainTextScrollbackIsMostlyCells)
{
    vt::Terminal terminal(80, 24);
    terminal.set(vt::Option::scrollbackLimit, std::uint64_t{10000});
    const std::string line = std::string(80, 'x') + "\r\n";
    for (int i = 0; i < 10100; ++i)
        terminal.write(line);
    const vt::PageList& list = *terminal.core().primary.pages;
    const std::size_t cells = list.totalRows() * 80 * sizeof(vt::Cell);
    EXPECT_LE(list.pageBytes(), cells * 115 / 100) << list.pageBytes() << " bytes of pages for " << cells << " bytes of cells";

    const std::size_t plain = list.pageBytes();
    terminal.write("\x1b[1;31mred\x1b[0m e\xcc\x81 \x1b]8;;http://h/\x1b\\link\x1b]8;;\x1b\\");
    EXPECT_GT(list.pageBytes(), plain);
    EXPECT_LE(list.pageBytes(), plain + 256 * 1024);
    EXPECT_EQ(terminal.rowText(vt::PointSpace::active, vt::Row(23)), "red e\xcc\x81 link");
    const auto ref = terminal.gridRef({vt::PointSpace::active, vt::Column(0), vt::Row(23)});
    EXPECT_EQ(terminal.cellStyle(*ref)->foreground, vt::Color::fromPalette(1));
    EXPECT_EQ(terminal.hyperlinkUri(*terminal.gridRef({vt::PointSpace::active, vt::Column(6), vt::Row(23)})), "http://h/");
}

} // namespace
