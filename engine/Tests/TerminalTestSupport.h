#pragma once

#include "engine/Snapshot/Snapshot.h"
#include "engine/Terminal.h"
#include "engine/Tests/ScreenIntegrity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <unistd.h>

namespace vt::test {

// A terminal decoded from a snapshot that must decode.
inline std::unique_ptr<Terminal> decodedSnapshot(const std::vector<std::uint8_t>& bytes, const SnapshotDecoder::Options& options)
{
    SnapshotDecoder decoder(bytes, options);
    auto t = decoder.decode();
    EXPECT_TRUE(t) << snapshotErrorName(decoder.error());
    return t;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_TEST_HAS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VT_TEST_HAS_ASAN)
extern "C" void __sanitizer_purge_allocator();
#endif

// The process's resident memory, from /proc. Under AddressSanitizer freed blocks wait in its
// quarantine and its allocator keeps their pages: both go back first, as the system allocator would.
inline std::size_t residentBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(VT_TEST_HAS_ASAN)
    __sanitizer_purge_allocator();
#endif
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A terminal with its replies and callbacks recorded.
struct Recorder {
    explicit Recorder(std::uint16_t columns = 20, std::uint16_t rows = 5) : terminal(columns, rows)
    {
        terminal.callbacks.writeBack = [this](Terminal&, std::span<const std::uint8_t> bytes) {
            replies.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        };
        terminal.callbacks.bell = [this](Terminal&) { events.push_back("bell"); };
        terminal.callbacks.titleChanged = [this](Terminal& t) { events.push_back("title:" + t.title()); };
        terminal.callbacks.workingDirectoryChanged = [this](Terminal& t) { events.push_back("pwd:" + t.workingDirectory()); };
        terminal.callbacks.desktopNotification = [this](Terminal&, const Notification& n) {
            events.push_back("notify:" + std::string(n.title) + "|" + std::string(n.body));
        };
        terminal.callbacks.semanticPrompt = [this](Terminal&, const SemanticPrompt& p) {
            std::string e = "prompt:" + std::to_string(p.kind) + "/" + std::to_string(p.promptKind);
            if (p.hasExitCode)
                e += "/exit=" + std::to_string(p.exitCode);
            if (!p.command.empty())
                e += "/cmd=" + std::string(p.command);
            events.push_back(e);
        };
    }

    Recorder& operator<<(std::string_view bytes)
    {
        terminal.write(bytes);
        return *this;
    }

    std::string row(std::uint32_t y) const { return terminal.rowText(PointSpace::active, Row(y)); }
    std::string screen() const
    {
        std::string out;
        for (std::uint32_t y = 0; y < terminal.rows(); ++y) {
            if (y)
                out += '\n';
            out += row(y);
        }
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::pair<int, int> cursor() const { return {terminal.cursor().column, static_cast<int>(terminal.cursor().row)}; }
    Style style(std::uint16_t x, std::uint32_t y) const
    {
        return terminal.cellStyle(*terminal.gridRef({PointSpace::active, Column(x), Row(y)})).value_or(Style{});
    }
    std::uint64_t word(std::uint16_t x, std::uint32_t y) const
    {
        return terminal.cellWord(*terminal.gridRef({PointSpace::active, Column(x), Row(y)})).value_or(0);
    }

    Terminal terminal;
    std::string replies;
    std::vector<std::string> events;
};

// One row of a screen table: the bytes fed, and the screen and cursor (column, row) they give.
struct ScreenCase {
    const char* name;
    std::string input;
    std::string screen;
    std::pair<int, int> cursor;
};
inline void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

// Feeds the case's bytes and checks the screen, the cursor and the grid's rules.
inline void expectScreen(Recorder& r, const ScreenCase& c)
{
    r << c.input;
    EXPECT_EQ(r.screen(), c.screen) << c.name;
    EXPECT_EQ(r.cursor(), c.cursor) << c.name;
    EXPECT_TRUE(screenIsSound(r.terminal)) << c.name;
}

} // namespace vt::test
