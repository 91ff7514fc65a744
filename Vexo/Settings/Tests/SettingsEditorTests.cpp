// The settings editor read from configuration texts: which keys are set, the notes of rejected
// values, the lines that are no settings, and what the bindings and reset actions write.
#include "Vexo/Settings/SettingsEditor.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel {
namespace {

using Key = Configuration::Key;

// One recorded call of the write action. The defaulted comparison lets whole lists of calls be
// checked with `EXPECT_EQ`.
struct Written {
    Key key;
    std::string value, label;
    bool operator==(const Written&) const = default;
};

// Makes editors whose actions only record what they are asked, so a write never changes the
// editor's configuration. The actions hold a pointer to the fixture, which must therefore outlive
// the editors it makes.
struct Editor : ::testing::Test {
    std::vector<Written> writes;
    std::vector<Key> resets;

    // Set before any test body runs, so the localized texts of the editor and of `noteText` are
    // looked up in the same place.
    Editor() { setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1); }

    // Without a text the parser is given an empty one, but the editor itself still receives
    // `nullopt`, so the tests can tell a missing text from an empty file.
    SettingsEditor make(std::optional<std::string> text)
    {
        auto parsed = Configuration::parse(text.value_or(""));
        SettingsEditor editor{parsed.configuration, text, parsed.warnings, {}, {}};
        editor.write = [this](Key key, std::string value, std::string label) { writes.push_back({key, value, label}); };
        editor.reset = [this](Key key) { resets.push_back(key); };
        return editor;
    }

    // Puts the expected note together from the same localized pieces: the start with the line
    // number, the quoted line, then the end with the fallback. The tests thus pin the order and
    // the contents, not the wording itself.
    static std::string noteText(int64_t line, const std::string& quoted, const std::string& fallback)
    {
        return localizedFormat("settings.note.badValue.start ", static_cast<long long>(line)) + " " + quoted + " "
            + localizedFormat("settings.note.badValue.end ", fallback);
    }
};

// Line numbers matter below: the texts are built line by line.
const std::string sample = "# Korvel\n"                 // 1
                           "\n"                         // 2
                           "theme = crt\n"              // 3
                           "restore-tabs = true\n"      // 4
                           "# font-size = 14\n"         // 5
                           "scrollback-lines = -5\n"    // 6
                           "scrollback-lines = lots\n"  // 7
                           "  colour = red  \n"         // 8
                           "theme = sparkly\n"          // 9
                           "restore-tabs = maybe\n"     // 10
                           "just words\n"               // 11
                           "\tshell-integration=false"; // 12

TEST_F(Editor, AnswersEveryKeyFromTheText)
{
    auto editor = make(sample);
    struct Case {
        Key key;
        bool isSet;
        std::optional<std::string> note; // with the fallback "F"
    };
    for (const auto& c : std::vector<Case>{
             {Key::theme, true, std::nullopt},   // a rejected theme keeps crt; notes are asked per row
             {Key::restoreTabs, true, noteText(10, "restore-tabs = maybe", "F")},
             {Key::scrollbackLines, true, noteText(7, "scrollback-lines = lots", "F")}, // the later of two
             {Key::fontSize, false, std::nullopt},  // only commented out
             {Key::shellIntegration, true, std::nullopt},
             {Key::shell, false, std::nullopt},
         }) {
        // Names the key in any failure, since the checks below are shared by all the cases.
        SCOPED_TRACE(std::string(rawValue(c.key)));
        EXPECT_EQ(editor.isSet(c.key), c.isSet);
        // A key that is not set gets an empty function as its reset action, so the action doubles
        // as the sign that there is something to reset.
        EXPECT_EQ(static_cast<bool>(editor.resetAction(c.key)), c.isSet);
        auto note = editor.note(c.key, "F");
        if (c.key == Key::theme) {
            ASSERT_TRUE(note); // the file does reject it; the theme row simply shows no note
            EXPECT_EQ(note->text.plainText(), noteText(9, "theme = sparkly", "F"));
            continue;
        }
        ASSERT_EQ(note.has_value(), c.note.has_value());
        if (note) {
            EXPECT_EQ(note->kind, SettingsNote::Kind::warning);
            EXPECT_EQ(note->text.plainText(), *c.note);
        }
    }
    EXPECT_EQ(editor.configuration.theme, Configuration::ThemeName::crt);
    EXPECT_TRUE(editor.configuration.restoreTabs);
    EXPECT_FALSE(editor.configuration.shellIntegration);
}

TEST_F(Editor, QuotesTheRejectedLineAsCode)
{
    auto note = make("restore-tabs = yes please\n").note(Key::restoreTabs, "true");
    ASSERT_TRUE(note);
    const auto& runs = note->text.runs();
    // Looks for the first monospaced run, which must hold the whole line, key included, and not
    // just the rejected value.
    auto code = std::find_if(runs.begin(), runs.end(), [](const auto& run) { return run.attributes.monospaced; });
    ASSERT_NE(code, runs.end());
    EXPECT_EQ(code->text, "restore-tabs = yes please");
}

TEST_F(Editor, ListsTheLinesThatAreNoSettingsTrimmed)
{
    auto lines = make(sample).unusedLines();
    std::vector<SettingsEditor::Line> expected{{8, "colour = red"}, {11, "just words"}};
    EXPECT_EQ(lines, expected);
    // Comments and empty lines are not reported, even when the comment holds what would be a valid
    // setting.
    EXPECT_TRUE(make("# theme = crt\n\n").unusedLines().empty());
}

TEST_F(Editor, WithoutTextNothingIsSetAndLinesReadEmpty)
{
    auto editor = make(std::nullopt);
    for (auto key : Configuration::allKeys) EXPECT_FALSE(editor.resetAction(key));
    // Warnings of a text the workspace no longer holds: their lines read empty.
    editor.warnings = {Configuration::UnknownKey{4, "colour"}, Configuration::BadValue{2, "shell", ""}};
    // Only the unknown key is listed; the bad value belongs to its own key's note, which is
    // checked next. Both keep their line numbers although there is no text to quote from.
    EXPECT_EQ(editor.unusedLines(), (std::vector<SettingsEditor::Line>{{4, ""}}));
    ASSERT_TRUE(editor.note(Key::shell, "/bin/zsh"));
    EXPECT_EQ(editor.note(Key::shell, "/bin/zsh")->text.plainText(), noteText(2, "", "/bin/zsh"));
    auto pastTheEnd = make("a\n");
    pastTheEnd.warnings = {Configuration::MalformedLine{40}};
    EXPECT_EQ(pastTheEnd.unusedLines(), (std::vector<SettingsEditor::Line>{{40, ""}}));
}

TEST_F(Editor, BindingsReadTheValueInEffectAndWriteTheirText)
{
    auto editor = make("restore-tabs = false\n");
    auto binding = editor.binding<bool>(Key::restoreTabs, editor.configuration.restoreTabs, settingText, "Restore tabs");
    EXPECT_FALSE(binding.get());
    binding.set(true);
    EXPECT_FALSE(binding.get()); // the control shows the new value only from the next editor
    binding.set(false);          // choosing the value already shown writes it again
    // Both calls arrive in order, each with the value as text and the label given to the binding.
    // The second shows that writes are not filtered against the current value.
    EXPECT_EQ(writes, (std::vector<Written>{{Key::restoreTabs, "true", "Restore tabs"}, {Key::restoreTabs, "false", "Restore tabs"}}));
    // Calls the returned action straight away; the key was bound when the action was made, so it
    // takes no argument.
    editor.resetAction(Key::restoreTabs)();
    EXPECT_EQ(resets, std::vector<Key>{Key::restoreTabs});
}

TEST_F(Editor, ComparesKeysExactly)
{
    // The capital in "Theme" makes it a different key, so the theme counts as not set. The second
    // line shows that the rest of the text is still read.
    auto editor = make("Theme = crt\nshell-integration = true\n");
    EXPECT_FALSE(editor.isSet(Key::theme));
    EXPECT_TRUE(editor.isSet(Key::shellIntegration));
}

} // namespace
} // namespace korvel
