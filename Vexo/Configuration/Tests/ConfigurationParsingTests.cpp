#include "Vexo/Configuration/Configuration.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvel {
namespace {

using C = Configuration;

struct ParseCase {
    const char* name;
    std::string text;
    std::function<void(Configuration&)> expect; // changes from the defaults
    std::vector<Configuration::Warning> warnings;
};

void none(Configuration&) {}

const ParseCase parseCases[] = {
    {"empty text", "", none, {}},
    {"comment after value", "theme = crt # my look", [](C& c) { c.theme = C::ThemeName::crt; }, {}},
    {"commented line and blanks", "# theme = crt\n   \t \n", none, {}},
    {"hash inside value starts a comment", "font-family = C#Mono", [](C& c) { c.fontFamily = "C"; }, {}},
    {"hash with combining mark is no comment", "font-family = A#\u0301B",
     [](C& c) { c.fontFamily = "A#\u0301B"; }, {}},
    {"case-sensitive theme", "theme = Classic", none, {C::BadValue{1, "theme", "Classic"}}},
    {"every enumeration", "theme = minimal-zero\nappearance = light\ncrt-phosphor = amber\ncrt-effects = false",
     [](C& c) {
         c.theme = C::ThemeName::minimalZero;
         c.appearance = C::Appearance::light;
         c.crtPhosphor = C::Phosphor::amber;
         c.crtEffects = false;
     },
     {}},
    {"font size bounds", "font-size = 72\nfont-size = 6", [](C& c) { c.fontSize = 6; }, {}},
    {"font size rejects", "font-size = 72.5\nfont-size = 5.99\nfont-size = nan\nfont-size = inf\nfont-size = 13pt",
     none,
     {C::BadValue{1, "font-size", "72.5"}, C::BadValue{2, "font-size", "5.99"}, C::BadValue{3, "font-size", "nan"},
      C::BadValue{4, "font-size", "inf"}, C::BadValue{5, "font-size", "13pt"}}},
    {"font size in exponent and hex syntax", "font-size = 1.3e1\nfont-size = 0x10",
     [](C& c) { c.fontSize = 16; }, {}},
    {"font size with a comma is no C-locale number", "font-size = 13,5", none, {C::BadValue{1, "font-size", "13,5"}}},
    {"scrollback signs", "scrollback-lines = +500", [](C& c) { c.scrollbackLines = 500; }, {}},
    {"scrollback minus zero", "scrollback-lines = -0", [](C& c) { c.scrollbackLines = 0; }, {}},
    {"scrollback rejects", "scrollback-lines = -1\nscrollback-lines = 1e4\nscrollback-lines = 1 000\nscrollback-lines = 9223372036854775808\nscrollback-lines = +",
     none,
     {C::BadValue{1, "scrollback-lines", "-1"}, C::BadValue{2, "scrollback-lines", "1e4"},
      C::BadValue{3, "scrollback-lines", "1 000"}, C::BadValue{4, "scrollback-lines", "9223372036854775808"},
      C::BadValue{5, "scrollback-lines", "+"}}},
    {"scrollback largest", "scrollback-lines = 9223372036854775807",
     [](C& c) { c.scrollbackLines = INT64_MAX; }, {}},
    {"shell must be absolute", "shell = zsh\nshell = /bin/zsh", [](C& c) { c.shell = "/bin/zsh"; },
     {C::BadValue{1, "shell", "zsh"}}},
    {"quoted font family kept verbatim", "font-family = \"Fira Code\"", [](C& c) { c.fontFamily = "\"Fira Code\""; }, {}},
    {"booleans exact", "restore-tabs = yes\nrestore-tabs = TRUE\nallow-remote-tabs = true\nsidebar-hidden-files = true\nframe-stats-always = true\nshell-integration = false",
     [](C& c) {
         c.allowRemoteTabs = true;
         c.sidebarHiddenFiles = true;
         c.frameStatsAlways = true;
         c.shellIntegration = false;
     },
     {C::BadValue{1, "restore-tabs", "yes"}, C::BadValue{2, "restore-tabs", "TRUE"}}},
    {"unknown keys", "colour = red\nTheme = minimal", none, {C::UnknownKey{1, "colour"}, C::UnknownKey{2, "Theme"}}},
    {"malformed lines", "theme minimal\ntheme =\n= minimal\ntheme = # nothing", none,
     {C::MalformedLine{1}, C::MalformedLine{2}, C::MalformedLine{3}, C::MalformedLine{4}}},
    {"second equals stays in the value", "font-family==Menlo", [](C& c) { c.fontFamily = "=Menlo"; }, {}},
    {"leading equals skipped", "==theme=crt", [](C& c) { c.theme = C::ThemeName::crt; }, {}},
    {"last acceptable wins", "theme = classic\ntheme = win95", [](C& c) { c.theme = C::ThemeName::win95; }, {}},
    {"bad value keeps earlier", "theme = win95\ntheme = nope", [](C& c) { c.theme = C::ThemeName::win95; },
     {C::BadValue{2, "theme", "nope"}}},
    {"empty lines are counted", "\n\n\nnonsense", none, {C::MalformedLine{4}}},
    {"unicode spaces are trimmed", "\u00A0theme\u2003=\u3000crt\t", [](C& c) { c.theme = C::ThemeName::crt; }, {}},
    {"a lone carriage return stays in the value", "theme = crt\r", none, {C::BadValue{1, "theme", "crt\r"}}},
};

class ConfigurationParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(ConfigurationParsing, yieldsSettingsAndWarnings)
{
    const auto& testCase = GetParam();
    Configuration expected;
    testCase.expect(expected);
    auto parsed = Configuration::parse(testCase.text);
    EXPECT_EQ(parsed.configuration, expected);
    EXPECT_EQ(parsed.warnings, testCase.warnings);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigurationParsing, testing::ValuesIn(parseCases),
                         [](const auto& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ConfigurationParsing, crlfLinesParseLikeLineFeeds)
{
    std::string lf = "theme = crt\n\nbogus\nfont-size = 14\ncolour = red\n";
    std::string crlf = "theme = crt\r\n\r\nbogus\r\nfont-size = 14\r\ncolour = red\r\n";
    auto a = Configuration::parse(lf);
    auto b = Configuration::parse(crlf);
    EXPECT_EQ(a.configuration, b.configuration);
    EXPECT_EQ(a.warnings, b.warnings);
    EXPECT_EQ(b.configuration.fontSize, 14);
    EXPECT_EQ(b.warnings, (std::vector<Configuration::Warning>{C::MalformedLine{3}, C::UnknownKey{5, "colour"}}));
}

TEST(ConfigurationParsing, defaultsMatchTheSettingsTable)
{
    Configuration c;
    EXPECT_EQ(c.theme, C::ThemeName::minimal);
    EXPECT_EQ(c.appearance, C::Appearance::system);
    EXPECT_EQ(c.crtPhosphor, C::Phosphor::green);
    EXPECT_TRUE(c.crtEffects);
    EXPECT_FALSE(c.fontFamily);
    EXPECT_EQ(c.fontSize, 13);
    EXPECT_FALSE(c.shell);
    EXPECT_TRUE(c.shellIntegration);
    EXPECT_EQ(c.scrollbackLines, 10000);
    EXPECT_TRUE(c.restoreTabs);
    EXPECT_FALSE(c.sidebarHiddenFiles);
    EXPECT_FALSE(c.frameStatsAlways);
    EXPECT_FALSE(c.allowRemoteTabs);
}

TEST(ConfigurationParsing, keysRoundTripExactly)
{
    std::vector<std::string_view> names;
    for (auto key : Configuration::allKeys) {
        names.push_back(rawValue(key));
        EXPECT_EQ(fromRawValue<C::Key>(rawValue(key)), key);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "allow-remote-tabs", "appearance", "crt-effects", "crt-phosphor", "font-family", "font-size",
                         "frame-stats-always", "restore-tabs", "scrollback-lines", "shell", "shell-integration",
                         "sidebar-hidden-files", "theme"}));
    EXPECT_FALSE(fromRawValue<C::Key>("Theme"));
    EXPECT_FALSE(fromRawValue<C::Key>(" theme"));
    EXPECT_EQ(fromRawValue<C::ThemeName>("minimal-zero"), C::ThemeName::minimalZero);
    EXPECT_FALSE(fromRawValue<C::ThemeName>("minimalZero"));
    EXPECT_EQ(fromRawValue<C::Appearance>("system"), C::Appearance::system);
    EXPECT_EQ(fromRawValue<C::Phosphor>("amber"), C::Phosphor::amber);
    EXPECT_FALSE(fromRawValue<C::Phosphor>("Amber"));
}

} // namespace
} // namespace korvel
