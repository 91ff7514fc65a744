// Replays output recorded from real programs (scripts/record-replay-fixture) and compares the
// screen with what tmux showed for the same bytes: NAME.screen holds tmux's plain rows, NAME.colors
// the same rows with tmux's SGR sequences, NAME.cursor its cursor and screen.

#include "engine/RenderState.h"
#include "engine/Terminal.h"
#include "engine/Unicode/Width.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t replayColumns = 80;
constexpr std::uint16_t replayRows = 24;

// A row tmux shows wrongly: why, and the text the row must have instead (colours are not compared).
struct TmuxWrong {
    const char* reason;
    const char* expected;
};

struct Fixture {
    const char* name;
    std::map<int, TmuxWrong> tmuxWrongRows;
};

// gtest names a failing case by this instead of dumping the object's bytes.
void PrintTo(const Fixture& fixture, std::ostream* out)
{
    *out << fixture.name;
}

const Fixture fixtures[] = {
    {"vim_edit", {}},
    {"vim_scroll_wide", {}},
    {"tmux_panes", {}},
    {"less_paging", {}},
    {"htop", {}},
    {"man_page", {}},
    {"git_log_color", {}},
    // Each row prints a cluster between "a" and "b", then "|" at column 15: "b|" means the cluster
    // took two columns, "b |" one. tmux 3.3a measures code point by code point, so it ignores
    // presentation selectors and splits an emoji from its skin tone.
    {"grapheme_widths",
        {
            {0, {"tmux ignores VS16: the emoji-presented smiley is wide", "vs16       a\u263A\uFE0Fb|"}},
            {1, {"tmux ignores VS15: the text-presented emoji is narrow", "vs15       a\U0001F600\uFE0Eb |"}},
            {5, {"tmux gives the skin tone its own two cells, so \"|\" lands inside it",
                    "skin       a\U0001F44D\U0001F3FDb|"}},
            {10, {"tmux ignores VS16: the keycap is wide", "keycap     a#\uFE0F\u20E3b|"}},
            {11, {"tmux ignores VS16: the red heart is wide", "heart-vs16 a\u2764\uFE0Fb|"}},
        }},
    {"zsh_line_editing", {}},
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

std::string fixturePath(const Fixture& fixture, const char* extension)
{
    return std::string(KORVEL_SOURCE_DIR) + "/engine/Tests/Replay/" + fixture.name + extension;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the next code point of valid UTF-8 (the references are tmux's own output).
char32_t nextCodepoint(const std::string& text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at++]);
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
    for (; extra > 0 && at < text.size(); --extra)
        cp = (cp << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return cp;
}

// What a cell looks like: colours resolved to RGB, and the attributes that show.
struct Look {
    vt::Rgb foreground;
    std::optional<vt::Rgb> background;
    bool bold = false, faint = false, italic = false, underline = false, blink = false, inverse = false,
         invisible = false, strikethrough = false;
    bool blank = true;

    bool operator==(const Look& other) const
    {
        // A blank cell shows only its background, lines drawn through it, and the foreground when
        // inverse paints with it.
        if (blank && other.blank)
            return background == other.background && inverse == other.inverse && underline == other.underline &&
                strikethrough == other.strikethrough && (!inverse || foreground == other.foreground);
        return foreground == other.foreground && background == other.background && bold == other.bold &&
            faint == other.faint && italic == other.italic && underline == other.underline &&
            blink == other.blink && inverse == other.inverse && invisible == other.invisible &&
            strikethrough == other.strikethrough;
    }
};

std::string describe(const Look& look)
{
    std::ostringstream out;
    const auto rgb = [&](vt::Rgb c) { out << int(c.r) << ',' << int(c.g) << ',' << int(c.b); };
    out << "fg ";
    rgb(look.foreground);
    out << " bg ";
    if (look.background)
        rgb(*look.background);
    else
        out << "default";
    for (auto [on, name] : {std::pair{look.bold, " bold"}, {look.faint, " faint"}, {look.italic, " italic"},
             {look.underline, " underline"}, {look.blink, " blink"}, {look.inverse, " inverse"},
             {look.invisible, " invisible"}, {look.strikethrough, " strike"}, {look.blank, " (blank)"}})
        if (on)
            out << name;
    return out.str();
}

// Parses tmux's `capture-pane -e` rows into a look per column. tmux carries the attributes from
// one row to the next and only writes what changes.
std::vector<std::vector<Look>> parseColors(const std::string& text, const vt::RenderColors& colors)
{
    std::vector<std::vector<Look>> rows(1);
    Look current;
    current.foreground = colors.foreground;
    std::size_t at = 0;
    const auto color = [&](const std::vector<int>& p, std::size_t& i) -> std::optional<vt::Rgb> {
        if (i + 1 < p.size() && p[i + 1] == 5 && i + 2 < p.size()) {
            i += 2;
            return colors.palette[static_cast<std::uint8_t>(p[i])];
        }
        if (i + 1 < p.size() && p[i + 1] == 2 && i + 4 < p.size()) {
            i += 4;
            return vt::Rgb{std::uint8_t(p[i - 2]), std::uint8_t(p[i - 1]), std::uint8_t(p[i])};
        }
        return std::nullopt;
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\n') {
            rows.emplace_back();
            ++at;
            continue;
        }
        if (c == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
            std::size_t end = at + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
                ++end;
            if (end >= text.size() || text[end] != 'm') {
                at = end + 1;
                continue;
            }
            std::vector<int> params;
            int value = 0;
            bool any = false;
            for (std::size_t i = at + 2; i < end; ++i) {
                if (text[i] == ';' || text[i] == ':') {
                    params.push_back(any ? value : 0);
                    value = 0;
                    any = false;
                } else {
                    value = value * 10 + (text[i] - '0');
                    any = true;
                }
            }
            params.push_back(any ? value : 0);
            at = end + 1;
            for (std::size_t i = 0; i < params.size(); ++i) {
                const int p = params[i];
                if (p == 0) {
                    current = Look{};
                    current.foreground = colors.foreground;
                } else if (p == 1) current.bold = true;
                else if (p == 2) current.faint = true;
                else if (p == 3) current.italic = true;
                else if (p == 4) current.underline = true;
                else if (p == 5) current.blink = true;
                else if (p == 7) current.inverse = true;
                else if (p == 8) current.invisible = true;
                else if (p == 9) current.strikethrough = true;
                else if (p == 22) current.bold = current.faint = false;
                else if (p == 23) current.italic = false;
                else if (p == 24) current.underline = false;
                else if (p == 25) current.blink = false;
                else if (p == 27) current.inverse = false;
                else if (p == 28) current.invisible = false;
                else if (p == 29) current.strikethrough = false;
                else if (p >= 30 && p <= 37) current.foreground = colors.palette[p - 30];
                else if (p >= 90 && p <= 97) current.foreground = colors.palette[p - 90 + 8];
                else if (p == 39) current.foreground = colors.foreground;
                else if (p >= 40 && p <= 47) current.background = colors.palette[p - 40];
                else if (p >= 100 && p <= 107) current.background = colors.palette[p - 100 + 8];
                else if (p == 49) current.background.reset();
                else if (p == 38) { if (auto rgb = color(params, i)) current.foreground = *rgb; }
                else if (p == 48) current.background = color(params, i);
                else if (p == 58) color(params, i); // underline colour: not compared
            }
            continue;
        }
        const char32_t cp = nextCodepoint(text, at);
        const int width = vt::codepointWidth(cp);
        if (width == 0)
            continue;
        Look look = current;
        look.blank = cp == U' ';
        for (int i = 0; i < width; ++i)
            rows.back().push_back(look);
    }
    return rows;
}

std::string rowText(const vt::RenderRow& row)
{
    std::string text;
    const auto cells = row.cells();
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (cells[column].width() == vt::WidthKind::spacerTail || cells[column].width() == vt::WidthKind::spacerHead)
            continue;
        const auto cluster = row.graphemes(column);
        if (cluster.empty())
            text += ' ';
        for (char32_t cp : cluster)
            appendUtf8(text, cp);
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::vector<Look> rowLooks(const vt::RenderRow& row)
{
    std::vector<Look> looks;
    const auto cells = row.cells();
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const vt::Style& style = cells[column].style;
        Look look;
        look.foreground = row.foreground(column);
        look.background = row.background(column);
        look.bold = style.has(vt::styleFlag::bold);
        look.faint = style.has(vt::styleFlag::faint);
        look.italic = style.has(vt::styleFlag::italic);
        look.underline = style.underlineKind() != vt::Underline::none;
        look.blink = style.has(vt::styleFlag::blink);
        look.inverse = style.has(vt::styleFlag::inverse);
        look.invisible = style.has(vt::styleFlag::invisible);
        look.strikethrough = style.has(vt::styleFlag::strikethrough);
        const auto cluster = row.graphemes(column);
        look.blank = cluster.empty() || (cluster.size() == 1 && cluster[0] == U' ');
        // A wide character's spacer shows the wide character's look.
        if (cells[column].width() == vt::WidthKind::spacerTail && !looks.empty()) {
            looks.push_back(looks.back());
            continue;
        }
        looks.push_back(look);
    }
    return looks;
}

class Replay : public testing::TestWithParam<Fixture> {};

TEST_P(Replay, ScreenMatchesTmux)
{
    const Fixture& fixture = GetParam();
    const std::string bytes = readFile(fixturePath(fixture, ".bytes"));
    const std::string screen = readFile(fixturePath(fixture, ".screen"));
    const std::string colored = readFile(fixturePath(fixture, ".colors"));
    ASSERT_FALSE(bytes.empty()) << fixturePath(fixture, ".bytes");
    ASSERT_FALSE(screen.empty()) << fixturePath(fixture, ".screen");
    ASSERT_FALSE(colored.empty()) << fixturePath(fixture, ".colors");

    vt::Terminal terminal(replayColumns, replayRows);
    terminal.write(bytes);
    vt::RenderState state;
    ASSERT_TRUE(state.update(terminal));
    ASSERT_EQ(state.rows(), replayRows);

    const auto expectedRows = splitLines(screen);
    ASSERT_EQ(expectedRows.size(), replayRows) << "the reference has one line per row";
    const auto expectedLooks = parseColors(colored, state.colors());

    std::ostringstream textDiffs, lookDiffs;
    int textMismatches = 0, lookMismatches = 0;
    for (int row = 0; row < replayRows; ++row) {
        const vt::RenderRow& rendered = state.row(static_cast<std::size_t>(row));
        const std::string actual = rowText(rendered);
        const auto wrong = fixture.tmuxWrongRows.find(row);
        if (wrong != fixture.tmuxWrongRows.end()) {
            if (actual != wrong->second.expected) {
                ++textMismatches;
                textDiffs << "row " << row << " (where " << wrong->second.reason << ")\n  expected: \""
                          << wrong->second.expected << "\"\n  engine:   \"" << actual << "\"\n";
            }
            continue;
        }
        if (actual != expectedRows[static_cast<std::size_t>(row)]) {
            ++textMismatches;
            textDiffs << "row " << row << "\n  tmux:   \"" << expectedRows[static_cast<std::size_t>(row)]
                      << "\"\n  engine: \"" << actual << "\"\n";
            continue; // colours of a row whose text differs say nothing more
        }
        if (static_cast<std::size_t>(row) >= expectedLooks.size())
            continue;
        const auto& expected = expectedLooks[static_cast<std::size_t>(row)];
        const auto looks = rowLooks(rendered);
        // tmux trims trailing blanks, so only the columns it printed are compared.
        for (std::size_t column = 0; column < expected.size() && column < looks.size(); ++column) {
            if (!(looks[column] == expected[column])) {
                ++lookMismatches;
                lookDiffs << "row " << row << " column " << column << "\n  tmux:   " << describe(expected[column])
                          << "\n  engine: " << describe(looks[column]) << "\n";
                break; // the first differing cell of a row is enough to find the fault
            }
        }
    }
    // The cursor: column, row, visibility and screen, as "x y visible alternate".
    std::istringstream cursorLine(readFile(fixturePath(fixture, ".cursor")));
    int cursorX = -1, cursorY = -1, visible = -1, alternate = -1;
    cursorLine >> cursorX >> cursorY >> visible >> alternate;
    ASSERT_TRUE(cursorLine) << fixturePath(fixture, ".cursor");
    EXPECT_EQ(terminal.cursor().column, cursorX) << fixture.name << ": cursor column";
    EXPECT_EQ(terminal.cursor().row, static_cast<std::uint32_t>(cursorY)) << fixture.name << ": cursor row";
    EXPECT_EQ(terminal.cursorVisible(), visible == 1) << fixture.name << ": cursor visibility";
    EXPECT_EQ(terminal.isAlternateScreen(), alternate == 1) << fixture.name << ": alternate screen";

    EXPECT_EQ(textMismatches, 0) << fixture.name << ": rows whose text differs from tmux\n" << textDiffs.str();
    EXPECT_EQ(lookMismatches, 0) << fixture.name << ": rows whose colours or attributes differ from tmux\n"
                                 << lookDiffs.str();
}

// The same bytes cut into small chunks at every possible place must give the same screen.
TEST_P(Replay, ChunkingDoesNotChangeTheScreen)
{
    const Fixture& fixture = GetParam();
    const std::string bytes = readFile(fixturePath(fixture, ".bytes"));
    ASSERT_FALSE(bytes.empty());
    vt::Terminal whole(replayColumns, replayRows);
    whole.write(bytes);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{61}}) {
        vt::Terminal pieces(replayColumns, replayRows);
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            pieces.write(std::string_view(bytes).substr(at, chunk));
        EXPECT_EQ(pieces.viewportText(), whole.viewportText()) << "chunks of " << chunk;
        EXPECT_EQ(pieces.cursor(), whole.cursor()) << "chunks of " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Replay, testing::ValuesIn(fixtures),
    [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

} // namespace
