// The pure rules of the terminal view: key mapping, the link scheme policy, the view's shortcut
// table and the small value rules of the overlays. No display needed.
#include "Vexo/TerminalView/KeyMapping.h"
#include "Vexo/TerminalView/LinkPolicy.h"
#include "Vexo/Window/Overlays/CommandStatus.h"
#include "Vexo/Window/Overlays/WidgetRow.h"
#include "Vexo/Window/Overlays/WidgetRowBar.h"
#include "Vexo/TerminalView/TerminalView.h"
#include "Vexo/TerminalView/ViewShortcuts.h"

#include <Qt>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <limits>

namespace korvel {
namespace {

using vt::Key;

TEST(KeyMapping, evdevCodesNameTheW3CKeys)
{
    const std::pair<uint32_t, Key> cases[] = {
        {30, Key::keyA},       {46, Key::keyC},          {44, Key::keyZ},        {2, Key::digit1},
        {11, Key::digit0},     {28, Key::enter},         {14, Key::backspace},   {111, Key::del},
        {1, Key::escape},      {15, Key::tab},           {57, Key::space},       {41, Key::backquote},
        {86, Key::intlBackslash}, {89, Key::intlRo},     {124, Key::intlYen},    {103, Key::arrowUp},
        {108, Key::arrowDown}, {105, Key::arrowLeft},    {106, Key::arrowRight}, {102, Key::home},
        {107, Key::end},       {104, Key::pageUp},       {109, Key::pageDown},   {110, Key::insert},
        {59, Key::f1},         {88, Key::f12},           {183, Key::f13},        {194, Key::f24},
        {29, Key::controlLeft}, {97, Key::controlRight}, {56, Key::altLeft},     {100, Key::altRight},
        {42, Key::shiftLeft},  {54, Key::shiftRight},    {125, Key::metaLeft},   {126, Key::metaRight},
        {58, Key::capsLock},   {127, Key::contextMenu},  {96, Key::numpadEnter}, {82, Key::numpad0},
        {83, Key::numpadDecimal}, {98, Key::numpadDivide}, {55, Key::numpadMultiply}, {74, Key::numpadSubtract},
        {78, Key::numpadAdd},  {117, Key::numpadEqual},  {69, Key::numLock},     {113, Key::audioVolumeMute},
        {0, Key::unidentified}, {84, Key::unidentified}, {255, Key::unidentified}, {100000, Key::unidentified},
    };
    for (const auto& [code, key] : cases) {
        EXPECT_EQ(keyForEvdevCode(code), key) << "evdev " << code;
    }
}

TEST(KeyMapping, keyPressTextAndModifiers)
{
    struct Case {
        const char* name;
        KeyEventFacts facts;
        std::optional<std::string> text;
        KeyPress expected;
    };
    const Case cases[] = {
        {"a letter", {1, 30, 0, "a", 'a'}, std::nullopt, {1, uint16_t(Key::keyA), 0, 0, "a", 'a'}},
        // Control-C: the letter stays the text; the encoder makes the control byte.
        {"control-c", {1, 46, vt::mods::control, "c", 'c'}, std::nullopt, {1, uint16_t(Key::keyC), 2, 0, "c", 'c'}},
        {"shift-a", {1, 30, vt::mods::shift, "A", 'a'}, std::nullopt, {1, uint16_t(Key::keyA), 1, 1, "A", 'a'}},
        // Return's carriage return is a control character: no text.
        {"return", {1, 28, 0, "\r", '\r'}, std::nullopt, {1, uint16_t(Key::enter), 0, 0, std::nullopt, 0}},
        {"shift-return", {1, 28, vt::mods::shift, "\r", '\r'}, std::nullopt, {1, uint16_t(Key::enter), 1, 0, std::nullopt, 0}},
        {"arrow", {1, 103, 0, "", 0}, std::nullopt, {1, uint16_t(Key::arrowUp), 0, 0, std::nullopt, 0}},
        {"alt-f", {1, 33, vt::mods::alt, "f", 'f'}, std::nullopt, {1, uint16_t(Key::keyF), 4, 0, "f", 'f'}},
        {"repeat", {2, 30, 0, "a", 'a'}, std::nullopt, {2, uint16_t(Key::keyA), 0, 0, "a", 'a'}},
        {"given text wins", {1, 18, 0, "e", 'e'}, std::string("\xC3\xA9"), {1, uint16_t(Key::keyE), 0, 0, "\xC3\xA9", 'e'}},
        {"delete", {1, 111, 0, "\x7F", 0x7F}, std::nullopt, {1, uint16_t(Key::del), 0, 0, std::nullopt, 0}},
        {"C1 control", {1, 30, 0, "\xC2\x85", 0}, std::nullopt, {1, uint16_t(Key::keyA), 0, 0, std::nullopt, 0}},
        {"unknown key keeps its text", {1, 0, 0, "\xE2\x82\xAC", 0x20AC}, std::nullopt, {1, 0, 0, 0, "\xE2\x82\xAC", 0x20AC}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyPress(c.facts, c.text), c.expected) << c.name;
    }
}

TEST(LinkPolicy, onlySchemesUsersExpectToOpen)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b=c", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"ftp://ftp.example.com/file", true},
        {"mailto:ann@example.com", true},
        {"file:///home/ann/notes.txt", false},
        {"file://otherhost/etc/shadow", false},
        {"FILE://otherhost/etc/shadow", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"vscode://file/etc/passwd", false},
        {"ssh://host", false},
        {"smb://server/share", false},
        {"https:", false},
        {"https://", false},
        {"mailto:", false},
        {"https://example.com/a b", false},
        {"https://example.com/\x01", false},
        {"https://example.com/\u0085", false},
        {"https://example.com/\u009B1m", false},
        {"https://example.com/\u202Efdp.exe", false},
        {"https://example.com/\u200Ex", false},
        {"https://example.com/\u200Fx", false},
        {"https://example.com/\u202Ax", false},
        {"https://example.com/\u202Dx", false},
        {"https://example.com/\u2066x", false},
        {"https://example.com/\u2069x", false},
        {"https://example.com/caf\u00E9\u2014\u2010", true},
        {"example.com", false},
        {":foo", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(isOpenableLink(url), allowed) << url;
    }
}

TEST(ViewShortcuts, ctrlShiftCommandsAndNeverABareCtrlLetter)
{
    const unsigned ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        int key;
        unsigned modifiers;
        std::optional<ViewCommand> command;
    };
    const Case cases[] = {
        {Qt::Key_C, ctrlShift, ViewCommand::copy},
        {Qt::Key_V, ctrlShift, ViewCommand::paste},
        {Qt::Key_A, ctrlShift, ViewCommand::selectAll},
        {Qt::Key_Up, ctrlShift, ViewCommand::jumpToPreviousCommand},
        {Qt::Key_Down, ctrlShift, ViewCommand::jumpToNextCommand},
        {Qt::Key_Up, ctrlShift | Qt::KeypadModifier, ViewCommand::jumpToPreviousCommand},
        {Qt::Key_C, Qt::ControlModifier, std::nullopt},
        {Qt::Key_V, Qt::ControlModifier, std::nullopt},
        {Qt::Key_A, Qt::ControlModifier, std::nullopt},
        {Qt::Key_C, ctrlShift | Qt::AltModifier, std::nullopt},
        {Qt::Key_C, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Up, Qt::ControlModifier, std::nullopt},
        {Qt::Key_X, ctrlShift, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewCommand(c.key, c.modifiers), c.command) << c.key << " " << c.modifiers;
    }
}

// ICU's default locale, the user's locale to the formats, for one test.
struct LocaleScope {
    icu::Locale previous = icu::Locale::getDefault();
    explicit LocaleScope(const char* name) { set(icu::Locale(name)); }
    ~LocaleScope() { set(previous); }
    static void set(const icu::Locale& locale)
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
    }
};

TEST(CommandStatus, durationsInAtMostTwoNarrowUnits)
{
    LocaleScope english("en_US");
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0s"},        {3.04, "3.0s"},        {0.04, "0.0s"},        {61, "1m 1.0s"},
        {90.25, "1m 30.2s"},  {90.75, "1m 30.8s"},   {120, "2.0m"},         {3723.4, "1h 2.1m"},
        {3600, "1.0h"},       {108000, "30.0h"},     {108060, "30h 1.0m"},
        // A unit that rounds to zero is left out, and rounding carries into the unit above.
        {3601, "1.0h"},       {3599.96, "1.0h"},     {59.96, "1.0m"},       {60.04, "1.0m"},
        {3659.96, "1h 1.0m"}, {3596.9, "59m 56.9s"}, {3597, "1.0h"},        {-5, "0.0s"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0s"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(formattedDuration(CommandDuration(seconds)), text) << seconds;
    }
}

TEST(CommandStatus, durationsInTheLocalesDigitsAndDecimalSeparator)
{
    struct Case {
        const char* locale;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {"de_DE", 1.5, "1,5s"},         {"de_DE", 90.25, "1m 30,2s"},   {"de_DE", 3723.4, "1h 2,1m"},
        {"fr_FR", 2.0, "2,0s"},         {"ru_RU", 61, "1m 1,0s"},       {"en_GB", 1.5, "1.5s"},
        {"C", 1.5, "1.5s"},
        // The locale's own digits, and its grouping in a count of hours that needs one.
        {"ar_EG", 1.5, "\u0661\u066B\u0665s"}, {"en_US", 4.5e6, "1,250.0h"}, {"de_DE", 4.5e6 + 60, "1.250h 1,0m"},
    };
    for (const auto& c : cases) {
        LocaleScope locale(c.locale);
        EXPECT_EQ(formattedDuration(CommandDuration(c.seconds)), c.text) << c.locale << " " << c.seconds;
    }
}

TEST(WidgetRow, dosPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"~/src/app", "C:\\src\\app"}, {"/usr//local/", "C:\\usr\\local"}, {"~", "C:\\"},
        {"/", "C:\\"},                 {"~work/x", "C:\\~work\\x"},        {"", "C:\\"},
    };
    for (const auto& [path, dos] : cases) {
        EXPECT_EQ(WidgetRow::dosPath(path), dos) << path;
    }
}

TEST(WidgetRow, symbolsFromAStatusInTheirOrder)
{
    GitStatus status;
    status.branch = "main";
    EXPECT_TRUE(TerminalView::widgetSymbols(status).empty());
    status.hasUntracked = true;
    status.hasModified = true;
    status.hasStaged = true;
    status.ahead = 2;
    status.behind = 12;
    using S = WidgetRow::Symbol;
    EXPECT_EQ(TerminalView::widgetSymbols(status),
              (std::vector<S>{S::modified(), S::staged(), S::untracked(), S::ahead(2), S::behind(12)}));
    EXPECT_EQ(S::ahead(3).text(), "\u21913");
    EXPECT_EQ(S::behind(12).glyphs(), "\u21E312");
    EXPECT_FALSE(WidgetRow::Git::branch("main", {S::modified()}) == WidgetRow::Git::branch("main", {}));
    EXPECT_EQ(TerminalView::widgetGit(std::nullopt), std::nullopt);
    EXPECT_EQ(TerminalView::widgetGit(GitWidget::loading()), WidgetRow::Git::loading());
    EXPECT_EQ(TerminalView::widgetGit(GitWidget::of(status)),
              WidgetRow::Git::branch("main", TerminalView::widgetSymbols(status)));
}

TEST(WidgetRow, lastCommandKeepsFailuresAndSlowCommands)
{
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    auto block = [&](std::optional<int> code, std::optional<double> ran) {
        Block b;
        b.started = start;
        if (ran) {
            b.ended = start + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(*ran));
        }
        b.exitCode = code;
        return b;
    };
    EXPECT_EQ(TerminalView::lastCommand(block(0, 0.5)), std::nullopt);
    EXPECT_EQ(TerminalView::lastCommand(block(std::nullopt, 1.9)), std::nullopt);
    EXPECT_EQ(TerminalView::lastCommand(block(std::nullopt, std::nullopt)), std::nullopt);
    EXPECT_EQ(TerminalView::lastCommand(block(1, std::nullopt)), (WidgetRowBar::LastCommand{1, std::nullopt}));
    EXPECT_EQ(TerminalView::lastCommand(block(1, 0.5)), (WidgetRowBar::LastCommand{1, std::nullopt}));
    auto slow = TerminalView::lastCommand(block(0, 3));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->exitCode, std::nullopt);
    EXPECT_NEAR(slow->duration->count(), 3, 1e-6);
    EXPECT_EQ(TerminalView::lastCommand(block(2, 2))->exitCode, 2);
}

TEST(WidgetRowBar, flareTimelineAndStrength)
{
    const auto start = WidgetRowBar::Clock::time_point(std::chrono::seconds(5000));
    auto dates = WidgetRowBar::flareTimelineDates(start, 1.2);
    ASSERT_EQ(dates.size(), 61u);
    EXPECT_EQ(dates.front(), start);
    EXPECT_EQ(dates.back(), start + std::chrono::milliseconds(1200));
    Theme crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor{});
    ASSERT_TRUE(crt.effects);
    crt.effects->flareDuration = 1;
    EXPECT_DOUBLE_EQ(WidgetRowBar::flareStrength(crt, start, start), 1);
    EXPECT_NEAR(WidgetRowBar::flareStrength(crt, start, start + std::chrono::milliseconds(500)), 0.25, 1e-9);
    EXPECT_EQ(WidgetRowBar::flareStrength(crt, start, start + std::chrono::seconds(2)), 0);
    EXPECT_EQ(WidgetRowBar::flareStrength(crt, std::nullopt, start), 0);
    EXPECT_EQ(WidgetRowBar::flareStrength(Theme::classic(Theme::Appearance::dark), start, start), 0);
}

TEST(TerminalView, gridThatFitsTheView)
{
    const ContentInsets tens{10, 10, 10, 10};
    using Grid = TerminalView::Grid;
    EXPECT_EQ(TerminalView::gridSize(800, 600, tens, {16, 34}, 2), (Grid{97, 34}));
    EXPECT_EQ(TerminalView::gridSize(800, 600, {}, {16, 34}, 1), (Grid{50, 17}));
    EXPECT_EQ(TerminalView::gridSize(0, 0, {}, {16, 34}, 2), (Grid{1, 1}));
    EXPECT_EQ(TerminalView::gridSize(10, 10, tens, {16, 34}, 2), (Grid{1, 1}));
    EXPECT_EQ(TerminalView::gridSize(1e9, 1e9, {}, {16, 34}, 2), (Grid{65535, 65535}));
    // Less than a cell more is the same grid.
    EXPECT_EQ(TerminalView::gridSize(803, 600, tens, {16, 34}, 2), (Grid{97, 34}));
}

} // namespace
} // namespace korvel
