#include "Vexo/Configuration/Assignment.h"
#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Configuration/ConfigurationFile.h"

#include "Platform/Log/Error.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using Key = Configuration::Key;

const std::string templateThemeLine = "# theme = minimal              # minimal, minimal-zero, classic, win95 or crt";

TEST(Assignment, parsesTheTemplateLine)
{
    auto assignment = Assignment::parse(templateThemeLine);
    ASSERT_TRUE(assignment);
    EXPECT_TRUE(assignment->isCommented);
    EXPECT_EQ(assignment->key, "theme");
    EXPECT_EQ(assignment->value, "minimal");
    EXPECT_EQ(assignment->head, "theme = ");
    ASSERT_TRUE(assignment->comment);
    EXPECT_EQ(assignment->comment->column, 31);
    EXPECT_EQ(assignment->comment->text, "# minimal, minimal-zero, classic, win95 or crt");
}

struct LineCase {
    std::string line;
    bool parses;
    bool isCommented = false;
    std::string key = {};
    std::string head = {};
    std::string value = {};
};

TEST(Assignment, linesFromATable)
{
    const LineCase cases[] = {
        {"    shell=/bin/bash", true, false, "shell", "    shell=", "/bin/bash"},
        {"theme =", true, false, "theme", "theme =", ""},
        {"  #\ttheme\t=\tcrt  ", true, true, "theme", "theme\t=\t", "crt"},
        {"= crt", false},
        {"# The app reloads this file as soon as it is saved.", false},
        {"# a_b = c", false},
        {"# 2fa = on", false},
        {"# Korvel config. Remove the # in front of a line to change that setting.", false},
        {"", false},
        {"   # ", false},
        {"#", false},
        {"thème = x", true, false, "thème", "thème = ", "x"},
        {"font-size = 14 # big", true, false, "font-size", "font-size = ", "14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto assignment = Assignment::parse(c.line);
        ASSERT_EQ(assignment.has_value(), c.parses);
        if (!assignment)
            continue;
        EXPECT_EQ(assignment->isCommented, c.isCommented);
        EXPECT_EQ(assignment->key, c.key);
        EXPECT_EQ(assignment->head, c.head);
        EXPECT_EQ(assignment->value, c.value);
    }
}

TEST(Assignment, commentColumnCountsCharactersNotBytes)
{
    auto assignment = Assignment::parse("font-family = Noto 日本 # wide");
    ASSERT_TRUE(assignment && assignment->comment);
    EXPECT_EQ(assignment->comment->column, 22);
    EXPECT_EQ(assignment->rendered("Menlo", false), "font-family = Menlo   # wide");
}

struct EditCase {
    const char* name;
    std::function<std::string(std::string_view)> edit;
    std::string before;
    std::string after;
};

std::string pad(std::string text, size_t column)
{
    text.resize(std::max(column, text.size()), ' ');
    return text;
}

TEST(ConfigurationEditing, rewritesFromATable)
{
    auto set = [](Key key, std::string value) {
        return [key, value](std::string_view text) { return setConfigurationValue(value, key, text); };
    };
    auto reset = [](Key key) { return [key](std::string_view text) { return resetConfigurationValue(key, text); }; };
    const std::string themeComment = "# minimal, minimal-zero, classic, win95 or crt";

    const EditCase cases[] = {
        {"uncomments the template line and keeps the comment column", set(Key::theme, "crt"), templateThemeLine,
         pad("theme = crt", 31) + themeComment},
        {"a long value pushes the comment one blank right", set(Key::fontFamily, std::string(30, 'F')),
         "# font-family = Menlo          # any family",
         "font-family = " + std::string(30, 'F') + " # any family"},
        {"indentation and spacing stay", set(Key::shell, "/bin/zsh"), "    shell=/bin/bash", "    shell=/bin/zsh"},
        {"the live line wins over a later commented one", set(Key::theme, "win95"),
         "a\nb\nc\nd\ntheme = classic\nf\ng\nh\n# theme = crt\n",
         "a\nb\nc\nd\ntheme = win95\nf\ng\nh\n# theme = crt\n"},
        {"the last commented line is uncommented", set(Key::theme, "win95"),
         "a\nb\nc\n# theme = classic\ne\nf\ng\nh\n# theme = crt",
         "a\nb\nc\n# theme = classic\ne\nf\ng\nh\ntheme = win95"},
        {"the last of two live lines changes", set(Key::appearance, "dark"),
         "x\ny\nappearance = light\nx\nx\nx\nappearance = system\n",
         "x\ny\nappearance = light\nx\nx\nx\nappearance = dark\n"},
        {"reset comments out both live lines", reset(Key::appearance),
         "x\ny\nappearance = light\nx\nx\nx\nappearance = system\n# appearance = dark\n",
         "x\ny\n# appearance = light\nx\nx\nx\n# appearance = system\n# appearance = dark\n"},
        {"appends after a text without final line feed", set(Key::fontSize, "14"), "theme = crt",
         "theme = crt\nfont-size = 14\n"},
        {"appends to the empty text", set(Key::fontSize, "14"), "", "font-size = 14\n"},
        {"appends without extra line feed after CR LF", set(Key::fontSize, "14"), "theme = crt\r\n",
         "theme = crt\r\nfont-size = 14\n"},
        {"a rewritten CR LF line keeps its line end", set(Key::appearance, "light"),
         "theme = crt\r\nappearance = dark\r\nrestore-tabs = false\r\n",
         "theme = crt\r\nappearance = light\r\nrestore-tabs = false\r\n"},
        {"an uncommented CR LF line keeps its line end", set(Key::theme, "win95"), "# theme = crt\r\nx\r\n",
         "theme = win95\r\nx\r\n"},
        {"a carriage return with no line feed after it is the value's", set(Key::theme, "win95"), "theme = crt\r",
         "theme = win95"},
        {"reset keeps a CR LF line end", reset(Key::appearance), "appearance = dark\r\n", "# appearance = dark\r\n"},
        {"other keys' prose stays byte for byte", set(Key::restoreTabs, "false"),
         "# header: nothing = here\r\n\t restore-tabs   =  true   # keep\r\n",
         "# header: nothing = here\r\n\t restore-tabs   =  false  # keep\r\n"},
        {"reset keeps the comment column when there is room", reset(Key::fontSize), "font-size = 14 # big",
         "# font-size = 14 # big"},
        {"reset keeps the column of a far comment", reset(Key::fontSize), "font-size = 14       # big",
         "# font-size = 14     # big"},
        {"reset without live assignment changes nothing", reset(Key::theme), "# theme = crt\nfoo\n",
         "# theme = crt\nfoo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.edit(c.before), c.after);
    }
}

TEST(ConfigurationEditing, settingEveryKeyInTheTemplateUncommentsItsLine)
{
    std::string text(ConfigurationFile::templateText());
    auto parsed = Configuration::parse(text);
    EXPECT_EQ(parsed.configuration, Configuration{});
    EXPECT_TRUE(parsed.warnings.empty());

    const std::pair<Key, const char*> values[] = {
        {Key::theme, "crt"},           {Key::crtPhosphor, "amber"},       {Key::crtEffects, "false"},
        {Key::appearance, "light"},    {Key::fontFamily, "Menlo"},        {Key::fontSize, "15"},
        {Key::shell, "/bin/bash"},     {Key::scrollbackLines, "500"},     {Key::restoreTabs, "false"},
        {Key::shellIntegration, "false"}, {Key::sidebarHiddenFiles, "true"}, {Key::frameStatsAlways, "true"},
        {Key::allowRemoteTabs, "true"},
    };
    size_t lineCount = std::count(text.begin(), text.end(), '\n');
    for (auto [key, value] : values)
        text = setConfigurationValue(value, key, text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lineCount) << "no line was appended";

    parsed = Configuration::parse(text);
    EXPECT_TRUE(parsed.warnings.empty());
    Configuration expected;
    expected.theme = Configuration::ThemeName::crt;
    expected.crtPhosphor = Configuration::Phosphor::amber;
    expected.crtEffects = false;
    expected.appearance = Configuration::Appearance::light;
    expected.fontFamily = "Menlo";
    expected.fontSize = 15;
    expected.shell = "/bin/bash";
    expected.scrollbackLines = 500;
    expected.restoreTabs = false;
    expected.shellIntegration = false;
    expected.sidebarHiddenFiles = true;
    expected.frameStatsAlways = true;
    expected.allowRemoteTabs = true;
    EXPECT_EQ(parsed.configuration, expected);
    // Comments stay at column 31.
    EXPECT_EQ(configurationLineText(9, text), pad("font-size = 15", 31) + "# points");
    EXPECT_EQ(configurationLineText(13, text), "shell-integration = false");

    for (auto key : Configuration::allKeys)
        text = resetConfigurationValue(key, text);
    EXPECT_EQ(Configuration::parse(text).configuration, Configuration{});
}

TEST(ConfigurationEditing, refusesValuesThatWouldAddALine)
{
    const std::string values[] = {
        "crt\ntheme = win95", "crt\r", std::string("crt\0x", 5), "a\u2028b", "a\u2029b", "a\u0085b", "a\vb", "a\fb",
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value);
        try {
            setConfigurationValue(value, Key::fontFamily, "theme = minimal\n");
            ADD_FAILURE() << "accepted";
        } catch (const TypedError<ConfigurationValueError>& error) {
            EXPECT_EQ(error.code(), ConfigurationValueError::lineBreak);
            EXPECT_EQ(errorLogText(error), "ConfigurationValueError.lineBreak");
        }
    }
    EXPECT_THROW(setConfigurationValue("\xFF", Key::fontFamily, ""), TypedError<ConfigurationValueError>);
    EXPECT_EQ(setConfigurationValue("Fira\tCode", Key::fontFamily, ""), "font-family = Fira\tCode\n");
}

TEST(ConfigurationEditing, refusesValuesThatWouldReadBackChanged)
{
    // Appended, rewritten in place, and uncommented from the template with its comment kept.
    const std::string texts[] = {"", "font-family = Menlo\n", std::string(ConfigurationFile::templateText())};
    for (const auto& text : texts) {
        for (std::string value : {"Fira#Code", "#", " Fira", "Fira\t", ""}) {
            SCOPED_TRACE(text + "|" + value);
            try {
                setConfigurationValue(value, Key::fontFamily, text);
                ADD_FAILURE() << "accepted";
            } catch (const TypedError<ConfigurationValueError>& error) {
                EXPECT_EQ(error.code(), ConfigurationValueError::changedOnReading);
            }
        }
        auto written = setConfigurationValue("=Fira Code", Key::fontFamily, text);
        EXPECT_EQ(Configuration::parse(written).configuration.fontFamily, "=Fira Code");
    }
}

TEST(ConfigurationEditing, readsOneLineTrimmed)
{
    const std::string text = "  theme = crt \t\n\nlast";
    const std::pair<int64_t, const char*> cases[] = {
        {1, "theme = crt"}, {2, ""}, {3, "last"}, {0, ""}, {-1, ""}, {4, ""},
    };
    for (auto [line, expected] : cases)
        EXPECT_EQ(configurationLineText(line, text), expected) << line;
    // The carriage return of a CR LF line end is no part of the line, so the blanks before it go too.
    const std::string crlf = "restore-tabs = nope\r\n  colour = red  \r\n\r\nlast\r";
    const std::pair<int64_t, const char*> crlfCases[] = {
        {1, "restore-tabs = nope"}, {2, "colour = red"}, {3, ""}, {4, "last\r"},
    };
    for (auto [line, expected] : crlfCases)
        EXPECT_EQ(configurationLineText(line, crlf), expected) << line;
}

} // namespace
} // namespace korvel
