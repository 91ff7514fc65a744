#include "Vexo/Configuration/TextRole.h"
#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Vexo/Configuration/Tests/TableText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace korvel {
namespace {

using Appearance = Theme::Appearance;

// Role | classic and Win95 | minimal and minimal-zero | CRT, transcribed as published. G is
// "Geneva" (Pixelify Sans under Win95), P Pixelify Sans, V VT323, I IBM Plex Mono, T the terminal
// family, S the system font; n·k sizes follow the configured font size.
const char* roleTable = R"(
| activeTab | G 12 semibold | S 12 medium | V 18 |
| button | P 14 medium | S 12 regular | V 19 |
| caption | G 11 semibold | S 11 regular | as minimal |
| commandStatus | G 12 regular | terminal font, fixed size | as minimal |
| fileName | G 13·k regular | T 12·k regular | I 13·k |
| folderName | G 13·k regular | T 12·k semibold | I 13·k |
| historyCommand | T 12 | T 13 | V 19 |
| historyQuery | G 13 regular | S 15 regular | V 22 |
| pairingCode | G 15 semibold | S 14 semibold | V 40 |
| paneButton | P 13·k medium | S 12·k regular | I 13·k |
| paneCode | T 11·k regular | T 11·k regular | I 12·k |
| paneCodeEmphasized | T 11·k semibold | T 11·k semibold | I 12·k |
| paneGroupLabel | P 12·k semibold | S 12·k regular | V 19·k |
| panelLabel | G 12 regular | T 12 regular | I 12 |
| panelTitle | G 12 semibold | S 12 semibold | V 19 |
| panelValue | T 11 semibold | T 12 regular | I 12 |
| paneMessage | G 12·k regular | S 12·k regular | I 13·k |
| paneMessageEmphasized | G 12·k semibold | S 12·k semibold | I 12·k |
| paneMessageTitle | G 13·k regular | S 13·k semibold | I 12·k |
| paneNote | G 11·k regular | S 11·k regular | I 12·k |
| paneTitle | P 15·k semibold | S 14·k semibold | V 26·k |
| searchField | G 12 regular | S 12 regular | I 12 |
| sectionLabel | G 12 semibold | S 12 regular | V 20 |
| settingsCaption | G 12 regular | S 12 regular | I 12 |
| settingsCode | T 12 | T 13 | I 13 |
| settingsLabel | G 13 regular | S 13 regular | I 14 |
| sheetCaption | T 11 | T 12 | I 12 |
| sheetText | G 13 regular | S 13 regular | as minimal |
| tab | G 12 regular | S 12 regular | V 18 |
| title | P 15 semibold | S 13 semibold | V 24 |
| variableGroup | P 12·k semibold | S 11·k semibold | V 19·k |
| variableName | T 11·k semibold | T 12·k semibold | I 12·k |
| widget | terminal font, fixed size | terminal font, fixed size | as minimal |
)";

// Role | classic size list | minimal size list, for the roles without an S, G or P font.
const char* platformSizeTable = R"(
| commandStatus | 12 regular | 12 regular |
| fileName | 13 regular | 12 regular |
| folderName | 13 regular | 12 regular |
| historyCommand | 12 regular | 13 regular |
| paneCode | 12 regular | 12 regular |
| paneCodeEmphasized | 12 regular | 12 regular |
| panelLabel | 12 regular | 12 regular |
| panelValue | 12 regular | 12 regular |
| settingsCode | 13 regular | 14 regular |
| sheetCaption | 13 regular | 13 regular |
| variableName | 11 semibold | 12 semibold |
| widget | 12 regular | 12 regular |
)";

const char* roleNames[] = {
    "activeTab", "button", "caption", "commandStatus", "fileName", "folderName", "historyCommand", "historyQuery",
    "pairingCode", "paneButton", "paneCode", "paneCodeEmphasized", "paneGroupLabel", "panelLabel", "panelTitle",
    "panelValue", "paneMessage", "paneMessageEmphasized", "paneMessageTitle", "paneNote", "paneTitle",
    "searchField", "sectionLabel", "settingsCaption", "settingsCode", "settingsLabel", "sheetCaption", "sheetText",
    "tab", "title", "variableGroup", "variableName", "widget",
};

using korvel::testing::rowsOf;

struct Entry {
    std::string face; // G P T V I S, "fixed" or "as minimal"
    double size = 0;
    bool followsFontSize = false;
    FontWeight weight = FontWeight::regular;
};

FontWeight weightOf(const std::string& word)
{
    if (word == "semibold")
        return FontWeight::semibold;
    if (word == "medium")
        return FontWeight::medium;
    EXPECT_TRUE(word.empty() || word == "regular") << word;
    return FontWeight::regular;
}

Entry entryOf(const std::string& cell)
{
    if (cell == "terminal font, fixed size")
        return {"fixed"};
    if (cell == "as minimal")
        return {"as minimal"};
    std::istringstream words(cell);
    std::string face, size, weight;
    words >> face >> size >> weight;
    Entry entry{face};
    auto dot = size.find("·k");
    entry.followsFontSize = dot != std::string::npos;
    entry.size = std::stod(size.substr(0, dot));
    entry.weight = weightOf(weight);
    return entry;
}

// The families asked for on Linux.
std::string familyOf(const std::string& face, const Theme& theme)
{
    if (face == "G")
        return theme.win95 ? "Pixelify Sans" : "DejaVu Sans";
    if (face == "P")
        return "Pixelify Sans";
    if (face == "V")
        return "VT323";
    if (face == "I")
        return "IBM Plex Mono";
    if (face == "T")
        return theme.terminalFont.family;
    ADD_FAILURE() << face;
    return {};
}

RoleFont expectedFont(const Entry& entry, const Theme& theme)
{
    if (entry.face == "fixed")
        return {theme.terminalFont.family, theme.terminalFont.size, FontWeight::regular, false};
    double k = theme.terminalFont.size / theme.terminalFontScale / 13;
    double size = entry.followsFontSize ? std::round(entry.size * k) : entry.size;
    // The terminal family at the look's own scale (VT323 in Win95 at 20/13).
    if (entry.face == "T")
        size = std::round(size * theme.terminalFontScale);
    if (entry.face == "S")
        return {std::nullopt, size, entry.weight, false};
    return {familyOf(entry.face, theme), size, entry.weight, true};
}

struct Look {
    const char* name;
    Theme theme;
    int column; // 1 classic, 2 minimal, 3 CRT
};

std::vector<Look> looksAt(double fontSize)
{
    std::vector<Look> looks;
    for (auto appearance : {Appearance::light, Appearance::dark}) {
        looks.push_back({"classic", Theme::classic(appearance).withTerminalFont(std::nullopt, fontSize), 1});
        looks.push_back({"win95", Theme::win95Theme(appearance).withTerminalFont(std::nullopt, fontSize), 1});
        looks.push_back({"minimal", Theme::minimal(appearance).withTerminalFont(std::nullopt, fontSize), 2});
        looks.push_back({"minimal-zero", Theme::minimalZero(appearance).withTerminalFont(std::nullopt, fontSize), 2});
        looks.push_back({"minimal Menlo", Theme::minimal(appearance).withTerminalFont("Menlo", fontSize), 2});
        for (auto phosphor : {Configuration::Phosphor::amber, Configuration::Phosphor::green})
            looks.push_back({"crt", Theme::crt(appearance, phosphor).withTerminalFont(std::nullopt, fontSize), 3});
    }
    return looks;
}

TEST(TextRole, everyRoleGivesThePublishedFont)
{
    auto rows = rowsOf(roleTable);
    ASSERT_EQ(rows.size(), std::size(roleNames));
    for (double fontSize : {13.0, 16.0, 9.0}) {
        for (const auto& look : looksAt(fontSize)) {
            for (size_t i = 0; i < rows.size(); ++i) {
                ASSERT_EQ(rows[i][0], roleNames[i]);
                SCOPED_TRACE(std::string(look.name) + " " + rows[i][0] + " at " + std::to_string(fontSize));
                Entry entry = entryOf(rows[i][look.column]);
                if (entry.face == "as minimal")
                    entry = entryOf(rows[i][2]);
                EXPECT_EQ(font(static_cast<TextRole>(i), look.theme), expectedFont(entry, look.theme));
            }
        }
    }
}

TEST(TextRole, namedCases)
{
    auto minimal = Theme::minimal(Appearance::dark);
    EXPECT_EQ(font(TextRole::paneTitle, minimal), (RoleFont{std::nullopt, 14, FontWeight::semibold, false}));
    EXPECT_EQ(font(TextRole::paneTitle, minimal.withTerminalFont(std::nullopt, 16)).size, 17);
    auto crt = Theme::crt(Appearance::dark, Configuration::Phosphor::green);
    EXPECT_EQ(font(TextRole::paneTitle, crt), (RoleFont{"VT323", 26, FontWeight::regular, true}));
    EXPECT_EQ(font(TextRole::fileName, crt), (RoleFont{"IBM Plex Mono", 13, FontWeight::regular, true}));
    EXPECT_EQ(font(TextRole::caption, Theme::win95Theme(Appearance::light)),
              (RoleFont{"Pixelify Sans", 11, FontWeight::semibold, true}));
    EXPECT_EQ(font(TextRole::caption, Theme::classic(Appearance::light)),
              (RoleFont{"DejaVu Sans", 11, FontWeight::semibold, true}));
    EXPECT_EQ(font(TextRole::widget, minimal), (RoleFont{"JetBrains Mono", 13, FontWeight::regular, false}));
    EXPECT_EQ(font(TextRole::commandStatus, minimal), (RoleFont{"JetBrains Mono", 13, FontWeight::regular, false}));
}

TEST(TextRole, platformFontsFollowTheSizeLists)
{
    std::map<std::string, std::pair<Entry, Entry>> special;
    for (const auto& row : rowsOf(platformSizeTable))
        special[row[0]] = {entryOf("S " + row[1]), entryOf("S " + row[2])};
    auto rows = rowsOf(roleTable);
    for (const auto& look : looksAt(13)) {
        bool classic = look.theme.name == Theme::Name::classic;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string role = rows[i][0];
            SCOPED_TRACE(std::string(look.name) + " " + role);
            PlatformFont expected;
            if (look.theme.isCRT && (role == "activeTab" || role == "tab"))
                expected = {"VT323", 18};
            else if (look.theme.isCRT && role == "historyQuery")
                expected = {"VT323", 22};
            else if (look.theme.isCRT && role == "searchField")
                expected = {"IBM Plex Mono", 12};
            else {
                Entry entry = special.contains(role) ? (classic ? special[role].first : special[role].second)
                                                     : entryOf(rows[i][classic ? 1 : 2]);
                EXPECT_TRUE(special.contains(role) || entry.face == "S" || entry.face == "G" || entry.face == "P");
                auto weight = entry.weight == FontWeight::semibold ? FontWeight::semibold : FontWeight::regular;
                if (classic) {
                    bool pixel = look.theme.win95 || entryOf(rows[i][1]).face == "P";
                    expected = {pixel ? "Pixelify Sans" : "DejaVu Sans", entry.size, FontWeight::regular, weight};
                } else {
                    expected = {std::nullopt, entry.size, weight, weight};
                }
            }
            EXPECT_EQ(platformFont(static_cast<TextRole>(i), look.theme), expected);
        }
    }
}

TEST(TextRole, glowOnlyUnderEffectsWhileEnabledAndGlowing)
{
    auto dark = Theme::crt(Appearance::dark, Configuration::Phosphor::green);
    auto glow = ThemeColor::rgb(0x33FF66, 0.45);
    EXPECT_EQ(textGlow(dark, true, true), (std::vector<GlowShadow>{{glow, 1}, {glow, 4.5}}));
    auto light = Theme::crt(Appearance::light, Configuration::Phosphor::amber);
    EXPECT_EQ(textGlow(light, true, true), (std::vector<GlowShadow>{{ThemeColor::rgb(0x4A2E00, 0.3), 0.5}}));
    EXPECT_TRUE(textGlow(dark, false, true).empty());
    EXPECT_TRUE(textGlow(dark, true, false).empty());
    auto noEffects = dark;
    noEffects.effects.reset();
    EXPECT_TRUE(textGlow(noEffects, true, true).empty());
    EXPECT_TRUE(textGlow(Theme::minimal(Appearance::dark), true, true).empty());
}

TEST(ThemeEnvironment, defaults)
{
    ThemeEnvironment environment;
    EXPECT_EQ(environment.theme, Theme::minimal(Appearance::dark));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(environment.now.time_since_epoch()).count(), 978307200);
    EXPECT_TRUE(environment.isGlowing);
    // The keys a view reads them by give the same defaults.
    EXPECT_EQ(ThemeKey::defaultValue(), environment.theme);
    EXPECT_EQ(NowKey::defaultValue(), environment.now);
    EXPECT_TRUE(IsGlowingKey::defaultValue());
}

} // namespace
} // namespace korvel
