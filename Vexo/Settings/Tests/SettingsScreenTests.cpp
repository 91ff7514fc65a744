// The settings screen driven without a display against a real configuration file: each pane in
// each look writes through the line editor, the workspace follows, failures are shown.
#include "Vexo/Settings/Tests/SettingsTestSupport.h"

#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Files/Trash.h"
#include "Platform/Files/FileShowing.h"
#include "Vexo/Remote/SecretStoring.h"
#include "Vexo/Settings/SettingsControls.h"

#include "Resources/Localized.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <ctime>

namespace korvel {
namespace {

using namespace settingstest;
using Key = Configuration::Key;

struct Look {
    std::string name;      // the theme value in the file
    std::string title;     // its entry in the theme list
    std::string next;      // another look, chosen by the test
    std::string nextTitle;
    bool isCRT = false;
};
void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }
const std::vector<Look> looks{
    {"classic", "Classic", "win95", "Win95"},
    {"win95", "Win95", "minimal", "Minimal"},
    {"minimal", "Minimal", "minimal-zero", "Minimal Zero"},
    {"minimal-zero", "Minimal Zero", "crt", "CRT"},
    {"crt", "CRT", "classic", "Classic", true},
};

std::string stepperLabel(bool crt, bool up)
{
    return crt ? localized(up ? "settings.stepper.increment" : "settings.stepper.decrement") : (up ? "Increment" : "Decrement");
}

using Settings = ScreenFixture;

// One case per look: the five looks in one test could outlast its time limit on a loaded machine.
struct SettingsInLook : ScreenFixture, ::testing::WithParamInterface<Look> {};

TEST_P(SettingsInLook, TheThemeListAndTheFontSizeWriteTheFile)
{
    const Look& look = GetParam();
    std::string original = "# my settings\ntheme = " + look.name + "   # the look\nfont-size = 32\n";
    auto expected = setConfigurationValue(look.next, Key::theme, original); // the comment keeps its column
    start(original);
    EXPECT_EQ(workspace->theme.isCRT, look.isCRT);
    press(look.nextTitle);
    ASSERT_TRUE(runUntil([&] { return rawValue(workspace->configuration.theme) == look.next; }));
    EXPECT_EQ(file(), expected);
    bool crt = look.next == "crt";
    EXPECT_EQ(workspace->theme.isCRT, crt); // the running window follows

    // At the top of the range a step changes nothing, so nothing is written.
    press(stepperLabel(crt, true));
    loop.runFor(std::chrono::milliseconds(static_cast<int>(stepCommitDelay * 1000) + 200));
    settle();
    EXPECT_EQ(file(), expected);
    press(stepperLabel(crt, false));
    press(stepperLabel(crt, false));
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.fontSize == 30; }));
    EXPECT_NEAR(workspace->theme.terminalFont.size / workspace->theme.terminalFontScale, 30, 1e-9);
}

TEST_F(Settings, FontSizeStepsStopAtTheBottomAndTypedSizesAreClamped)
{
    start("font-size = 8\n");
    press(stepperLabel(false, false));
    loop.runFor(std::chrono::milliseconds(static_cast<int>(stepCommitDelay * 1000) + 200));
    settle();
    EXPECT_EQ(file(), "font-size = 8\n");
    commit(localized("settings.appearance.size"), "99");
    settle();
    EXPECT_EQ(file(), "font-size = 32\n");
}

TEST_F(Settings, TheFontRowOffersTheDefaultAndFlagsFamiliesItCannotUse)
{
    start("theme = crt\nfont-family = Fira Mono\n");
    ASSERT_TRUE(runUntil([&] { return !screen->families().empty(); }));
    auto family = screen->families().front();
    auto label = localized("settings.appearance.font");
    // Installed but not in the monospaced list: flagged, and the note names the default (VT323).
    EXPECT_TRUE(host->find(localizedFormat("settings.note.fontNotMonospaced ", "Fira Mono", "VT323")));
    choose(label, family);
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.fontFamily == family; }));
    EXPECT_EQ(workspace->theme.terminalFont.family, family);
    EXPECT_FALSE(host->find(localizedFormat("settings.note.fontNotMonospaced ", "Fira Mono", "VT323")));
    // The default item resets the key: no empty value is written.
    choose(label, localizedFormat("settings.appearance.font.default ", "VT323"));
    settle();
    EXPECT_EQ(file(), "theme = crt\n# font-family = " + family + "\n");
    // Each look names its own default: Win95's is its pixel font, not the classic look's.
    start("theme = win95\n");
    EXPECT_TRUE(host->find(localizedFormat("settings.appearance.font.default ", workspace->theme.terminalFont.family)));
    EXPECT_TRUE(host->find(localizedFormat("settings.appearance.font.default ", "VT323")));
}

TEST_P(SettingsInLook, TheTerminalPaneWritesShellScrollbackAndToggles)
{
    const Look& look = GetParam();
    start("theme = " + look.name + "\n", SettingsPane::terminal);
    auto shellLabel = localized("settings.terminal.shell");
    auto custom = localized("settings.terminal.shell.custom");
    press(custom); // enables the path line, writes nothing
    settle();
    EXPECT_EQ(file(), "theme = " + look.name + "\n");
    commit(shellLabel, "  /bin/sh\t");
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.shell == "/bin/sh"; }));
    choose(localized("settings.terminal.shell.choose"), "/usr/bin/zsh");
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.shell == "/usr/bin/zsh"; }));
    press(localizedFormat("settings.terminal.shell.default ", loginShell()));
    ASSERT_TRUE(runUntil([&] { return !workspace->configuration.shell; }));

    commit(localized("settings.terminal.scrollback"), "2000000");
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.scrollbackLines == 1000000; }));
    flip(localized("settings.terminal.restoreTabs"));
    ASSERT_TRUE(runUntil([&] { return !workspace->configuration.restoreTabs; }));
    flip(localized("settings.terminal.hiddenFiles"));
    settle();
    EXPECT_EQ(file(), "theme = " + look.name + "\n# shell = /usr/bin/zsh\nscrollback-lines = 1000000\nrestore-tabs = false\n"
                          "sidebar-hidden-files = true\n");
}

// The custom shell's field fills its line beside the button, whatever path it holds: the control
// keeps its place while a path is typed.
TEST_P(SettingsInLook, TheCustomShellFieldFillsItsLineWhateverThePath)
{
    const Look& look = GetParam();
    auto width = [&](const std::string& path) {
        start("theme = " + look.name + "\nshell = " + path + "\n", SettingsPane::terminal);
        auto* shell = field(localized("settings.terminal.shell"));
        EXPECT_NE(shell, nullptr);
        return shell ? shell->frame.width : 0.0;
    };
    const double shortPath = width("/bin/sh");
    EXPECT_EQ(shortPath, width("/usr/local/bin/a-shell-with-a-rather-long-name"));
    // Room for an ordinary path.
    EXPECT_GT(shortPath, 160);
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsInLook, ::testing::ValuesIn(looks),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

// The settings' own fields (the custom shell, numbers) are named for assistive technologies but
// show no prompt; outside CRT the font menu sets the families apart from the default, as the
// CRT pop-up does.
TEST_F(Settings, FieldsShowNoPromptAndTheFontMenuHasItsDivider)
{
    start("", SettingsPane::terminal);
    auto* shell = field(localized("settings.terminal.shell"));
    ASSERT_NE(shell, nullptr);
    for (const auto& placement : host->platformViews())
        if (auto handle = std::dynamic_pointer_cast<ui::TextFieldHandle>(placement.handle)) EXPECT_EQ(handle->label, "");

    start("theme = minimal\n");
    ASSERT_TRUE(runUntil([&] { return !screen->families().empty(); }));
    auto* picker = reach(localized("settings.appearance.font"));
    ASSERT_NE(picker, nullptr);
    auto items = host->contextMenu(picker);
    ASSERT_GE(items.size(), 3u);
    EXPECT_FALSE(items[0].isSeparator);
    EXPECT_TRUE(items[1].isSeparator);
    EXPECT_EQ(items[2].title, screen->families().front());
}

TEST_F(Settings, AShellThatCannotRunOrIsRejectedGetsItsNote)
{
    auto script = folder.write("not-runnable", "#!/bin/sh\n");
    start("shell = " + script + "\n", SettingsPane::terminal);
    EXPECT_TRUE(host->find(localized("settings.note.notExecutable")));
    // Only blanks: the writer refuses an empty value, which would read back as no setting.
    commit(localized("settings.terminal.shell"), "   ");
    settle();
    ASSERT_TRUE(screen->failure());
    EXPECT_EQ(screen->failure()->reason, SettingsScreen::Failure::Reason::invalidValue);
    EXPECT_EQ(file(), "shell = " + script + "\n");
    // A value the parser rejects gets the bad-value note in place of the executable check.
    test::writeFile(configPath, "shell = bin/sh\n");
    ASSERT_TRUE(runUntil([&] { return workspace->warnings.size() == 1; }));
    EXPECT_FALSE(host->find(localized("settings.note.notExecutable")));
    auto note = screen->editor().note(Key::shell, loginShell());
    ASSERT_TRUE(note);
    EXPECT_TRUE(host->find(note->text.plainText()));
}

TEST_F(Settings, EditingTheFileElsewhereSelectsTheCustomShell)
{
    start("", SettingsPane::terminal);
    auto shellField = [&] { return field(localized("settings.terminal.shell")); };
    ASSERT_NE(shellField(), nullptr);
    EXPECT_FALSE(shellField()->environment.get<ui::IsEnabledKey>());
    test::writeFile(configPath, "shell = /bin/sh\n");
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.shell.has_value(); }));
    update();
    EXPECT_TRUE(shellField()->environment.get<ui::IsEnabledKey>());
}

// A machine store whose removal fails while `refuses` is set.
struct MachineStore : SecretStoring {
    std::vector<KeychainEntry> items;
    bool refuses = false;
    asio::awaitable<std::optional<std::vector<uint8_t>>> secret(std::string) override { co_return std::nullopt; }
    asio::awaitable<void> store(std::vector<uint8_t>, std::string, std::string) override { co_return; }
    asio::awaitable<std::vector<KeychainEntry>> entries() override { co_return items; }
    asio::awaitable<void> remove(std::string account) override
    {
        if (refuses) throw std::runtime_error("locked");
        std::erase_if(items, [&](const KeychainEntry& e) { return e.account == account; });
        co_return;
    }
};

TEST_F(Settings, TheAdvancedPaneTogglesListsUnusedLinesAndForgetsMachines)
{
    // Pairing days read in the user's locale.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    struct RestoreLocale {
        icu::Locale locale;
        ~RestoreLocale() {
            UErrorCode status = U_ZERO_ERROR;
            icu::Locale::setDefault(locale, status);
        }
    } restore{previous};
    auto store = std::make_shared<MachineStore>();
    auto first = UUID::make(), second = UUID::make();
    store->items = {{first.text(), "studio", 1700000000}, {second.text(), "studio", 1710000000}};
    test::writeFile(configPath, "colour = red\nshell-integration = true\njust words\n");
    workspace = nullptr;
    start(std::nullopt, SettingsPane::advanced);
    workspace->pairedMacStore = store;
    screen->selectPane(SettingsPane::advanced);
    ASSERT_TRUE(runUntil([&] { return workspace->pairedMacs.size() == 2; }));

    EXPECT_TRUE(host->find("colour = red"));
    EXPECT_TRUE(host->find("just words"));
    const std::time_t paired = 1700000000;
    std::tm day{};
    localtime_r(&paired, &day);
    EXPECT_TRUE(host->find(localizedFormat("settings.advanced.pairedMacs.paired ",
                                           fmt::format("{:02}.{:02}.{}", day.tm_mday, day.tm_mon + 1, day.tm_year + 1900))));
    EXPECT_TRUE(host->find(localizedFormat("settings.advanced.unknownKeys.line ", 3LL)));
    flip(localized("settings.advanced.shellIntegration"));
    ASSERT_TRUE(runUntil([&] { return !workspace->configuration.shellIntegration; }));
    EXPECT_EQ(file(), "colour = red\nshell-integration = false\njust words\n");

    press(localized("settings.configurationFile.showInFinder"));
    EXPECT_EQ(revealed, std::vector<std::string>{configPath.string()});

    // Two machines of one name: each row forgets its own.
    store->refuses = true;
    auto rows = host->accessibilityTree();
    const ui::AccessibilityNode* row = ScreenFixture::search(rows, [](const auto& n) { return n.label == "studio"; });
    ASSERT_NE(row, nullptr);
    auto forget = ScreenFixture::search(*row, [](const auto& n) { return n.label == localized("settings.advanced.pairedMacs.remove"); });
    ASSERT_NE(forget, nullptr);
    host->accessibilityPress(forget->identity);
    ASSERT_TRUE(runUntil([&] { return screen->forgetFailure().has_value(); }));
    EXPECT_TRUE(host->find(localizedFormat("settings.advanced.pairedMacs.forgetFailed ", "studio")));
    store->refuses = false;
    host->accessibilityPress(forget->identity);
    ASSERT_TRUE(runUntil([&] { return workspace->pairedMacs.size() == 1; }));
    EXPECT_EQ(workspace->pairedMacs.front().id, second);
    EXPECT_FALSE(screen->forgetFailure());
}

struct RecordingShower : FileShowing {
    std::vector<std::string> opened;
    void reveal(const std::string&) override {}
    void open(const std::string& path) override { opened.push_back("open " + path); }
    void openAsText(const std::string& path) override { opened.push_back("text " + path); }
};

TEST_F(Settings, OpenInEditorAsksForTheTextEditorOnlyForAReadableFile)
{
    auto shower = std::make_shared<RecordingShower>();
    start(std::nullopt, SettingsPane::advanced);
    workspace->fileShower = shower;
    // No file yet: the row's buttons are inactive and its actions do nothing.
    auto open = reach(localized("settings.configurationFile.openInEditor"));
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->environment.get<ui::IsEnabledKey>());
    loop.await(workspace->openConfigurationFile());
    EXPECT_TRUE(shower->opened.empty());
    test::writeFile(configPath, "theme = crt\n");
    ASSERT_TRUE(runUntil([&] { return workspace->configurationText.has_value(); }));
    press(localized("settings.configurationFile.openInEditor"));
    ASSERT_TRUE(runUntil([&] { return !shower->opened.empty(); }));
    EXPECT_EQ(shower->opened, std::vector<std::string>{"text " + configPath.string()});
}

TEST_F(Settings, AFailedWriteIsShownUntilAnotherChangeSucceedsOrItIsDismissed)
{
    // A file where the folder should be: the configuration folder cannot be made.
    test::writeFile(folder.path / "blocked", "");
    configPath = folder.path / "blocked" / "config";
    start(std::nullopt, SettingsPane::terminal);
    auto notice = [&](const std::string& label) {
        return host->find(localizedFormat("settings.notice.title ", label) + " " + localized("settings.notice.writing"));
    };
    auto restoreTabs = localized("settings.terminal.restoreTabs"), hiddenFiles = localized("settings.terminal.hiddenFiles");
    flip(restoreTabs);
    settle();
    ASSERT_TRUE(screen->failure());
    EXPECT_EQ(*screen->failure(), (SettingsScreen::Failure{restoreTabs, SettingsScreen::Failure::Reason::writing}));
    EXPECT_TRUE(notice(restoreTabs));
    EXPECT_TRUE(reach(localized("settings.notice.dismiss")));
    // A later failure replaces it: one notice, about the file as it is now.
    flip(hiddenFiles);
    settle();
    ASSERT_TRUE(screen->failure());
    EXPECT_EQ(screen->failure()->label, hiddenFiles);
    EXPECT_FALSE(notice(restoreTabs));
    EXPECT_TRUE(notice(hiddenFiles));

    // The file can be written again: a change of another setting takes the notice away.
    std::filesystem::remove(folder.path / "blocked");
    flip(restoreTabs);
    settle();
    EXPECT_FALSE(screen->failure());
    EXPECT_FALSE(notice(hiddenFiles));
    EXPECT_NE(file().find("restore-tabs = false"), std::string::npos);

    std::filesystem::remove(configPath);
    std::filesystem::create_directory(configPath);
    flip(hiddenFiles);
    settle();
    ASSERT_TRUE(notice(hiddenFiles));
    press(localized("settings.notice.dismiss"));
    EXPECT_FALSE(screen->failure());
    EXPECT_FALSE(notice(hiddenFiles));
}

// A file written on another system: its CR LF line ends are no part of the quoted lines, and a
// change keeps them.
TEST_F(Settings, ACrLfFileIsQuotedWithoutItsLineEndsAndKeepsThemWhenWritten)
{
    start("theme = crt\r\nappearance = dark\r\nrestore-tabs = nope\r\n  colour = red  \r\njunk line here\r\n",
          SettingsPane::terminal);
    auto note = screen->editor().note(Key::restoreTabs, "true");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text.plainText(), localizedFormat("settings.note.badValue.start ", 3LL) + " restore-tabs = nope "
                                          + localizedFormat("settings.note.badValue.end ", "true"));
    EXPECT_TRUE(host->find(note->text.plainText()));
    screen->selectPane(SettingsPane::advanced);
    update();
    EXPECT_EQ(screen->editor().unusedLines(), (std::vector<SettingsEditor::Line>{{4, "colour = red"}, {5, "junk line here"}}));
    EXPECT_TRUE(host->find("colour = red"));
    EXPECT_TRUE(host->find("junk line here"));

    screen->selectPane(SettingsPane::appearance);
    press(localized("settings.appearance.light"));
    ASSERT_TRUE(runUntil([&] { return workspace->configuration.appearance == Configuration::Appearance::light; }));
    EXPECT_EQ(file(), "theme = crt\r\nappearance = light\r\nrestore-tabs = nope\r\n  colour = red  \r\njunk line here\r\n");
}

TEST_F(Settings, WithoutAConfigurationFileAWriteReportsItsFailure)
{
    start(std::nullopt, SettingsPane::advanced, false);
    flip(localized("settings.advanced.frameStats"));
    settle();
    ASSERT_TRUE(screen->failure());
    EXPECT_EQ(screen->failure()->reason, SettingsScreen::Failure::Reason::noFile);
    EXPECT_TRUE(host->find(localizedFormat("settings.notice.title ", localized("settings.advanced.frameStats")) + " "
                           + localized("settings.notice.noFile")));
}

TEST_F(Settings, AValueThatWouldBreakTheLineIsRefused)
{
    start("shell = /bin/sh\n", SettingsPane::terminal);
    screen->editor().write(Key::shell, "/bin/sh\ntheme = crt", "Shell");
    settle();
    EXPECT_EQ(file(), "shell = /bin/sh\n");
    ASSERT_TRUE(screen->failure());
    EXPECT_EQ(screen->failure()->reason, SettingsScreen::Failure::Reason::invalidValue);
}

TEST_F(Settings, QuickEditsAreAllWrittenInOrder)
{
    start("# keep me\n");
    auto editor = screen->editor();
    editor.write(Key::theme, "crt", "Theme");
    editor.write(Key::crtPhosphor, "amber", "Phosphor");
    editor.write(Key::theme, "win95", "Theme");
    editor.reset(Key::crtPhosphor);
    settle();
    EXPECT_EQ(file(), "# keep me\ntheme = win95\n# crt-phosphor = amber\n");
    EXPECT_EQ(workspace->configuration.theme, Configuration::ThemeName::win95);
}

TEST_F(Settings, PanesAreChosenStoredAndHiddenOnesCannotBeReached)
{
    start("");
    storedPane = "Terminal"; // another letter case names no pane
    host->invalidate();
    update();
    EXPECT_EQ(screen->pane(), SettingsPane::appearance);
    EXPECT_TRUE(isReachable(localized("settings.appearance.size")));
    EXPECT_FALSE(isReachable(localized("settings.advanced.frameStats")));
    press(localized("settings.pane.advanced"));
    EXPECT_EQ(storedPane, "advanced");
    EXPECT_TRUE(isReachable(localized("settings.advanced.frameStats")));
    EXPECT_FALSE(isReachable(localized("settings.appearance.size")));
}

TEST_F(Settings, ReportsTheHeightItNeedsAndGrowsWithANotice)
{
    start(std::nullopt, SettingsPane::advanced, false);
    ASSERT_FALSE(heights.empty());
    double before = heights.back();
    EXPECT_GT(before, 200);
    flip(localized("settings.advanced.frameStats"));
    settle();
    ASSERT_TRUE(screen->failure());
    EXPECT_GT(heights.back(), before + 16);
}

// Each pane reports its own height: a shorter pane shrinks the window, and no pane is stretched
// to the height of a taller hidden one (the theme list keeps its size).
TEST_F(Settings, EachPaneReportsItsOwnHeight)
{
    start("");
    ASSERT_FALSE(heights.empty());
    const double appearance = heights.back();
    const auto* themes = host->find(localized("settings.theme.crt"));
    ASSERT_NE(themes, nullptr);
    const double themeRow = themes->frame.height;
    press(localized("settings.pane.advanced"));
    settle();
    const double advanced = heights.back();
    press(localized("settings.pane.profiles"));
    settle();
    EXPECT_LT(heights.back(), std::max(appearance, advanced));
    press(localized("settings.pane.appearance"));
    settle();
    EXPECT_EQ(heights.back(), appearance);
    EXPECT_NE(advanced, appearance);
    themes = host->find(localized("settings.theme.crt"));
    ASSERT_NE(themes, nullptr);
    EXPECT_EQ(themes->frame.height, themeRow);
}

} // namespace
} // namespace korvel
