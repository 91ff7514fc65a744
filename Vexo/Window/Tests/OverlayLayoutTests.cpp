// The overlay views laid out without a display (Platform/UI's fixed-advance text measurer).
#include "Vexo/Window/Overlays/BlockToolbar.h"
#include "Platform/Testing/Await.h"
#include "Vexo/Window/Overlays/CommandStatus.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Window/Overlays/WidgetRow.h"
#include "Vexo/Window/Overlays/WidgetRowBar.h"

#include "Resources/Localized.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace korvel {
namespace {

// Keeps the host alive together with the results read from it. The element pointers that find
// returns belong to the host, so they are valid only as long as this object lives.
struct Hosted {
    std::unique_ptr<ui::ViewHost> host;
    ui::Element* find(std::string_view text) const { return host->find(text); }
    std::vector<std::string> texts() const { return host->displayList().texts(); }
};

// The theme is set before anything is measured, because the fitting size depends on it. Without a
// given size the view gets exactly the size it asks for, and the final update brings the layout
// and the display list up to date for the checks.
Hosted host(ui::View view, const Theme& theme, std::optional<ui::Size> size = std::nullopt)
{
    // The last argument replaces a value already set in the environment, so the tests use the
    // directory fixed at build time.
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    Hosted hosted{std::make_unique<ui::ViewHost>(korvel::test::idleExecutor(), [view](ui::BuildContext&) { return view; })};
    hosted.host->setEnvironmentValue<ThemeKey>(theme);
    hosted.host->setSize(size.value_or(hosted.host->fittingSize()));
    hosted.host->update();
    return hosted;
}

const Theme classic = Theme::classic(Theme::Appearance::dark);
const Theme minimal = Theme::minimal(Theme::Appearance::dark);
const Theme win95 = Theme::win95Theme(Theme::Appearance::light);
const Theme crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);

// Matches a whole drawn text, not a part of one: "main" is not found in " [main".
bool contains(const std::vector<std::string>& texts, std::string_view text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(BlockToolbar, buildsByLookAndHonoursRunAgain)
{
    int copies = 0, runs = 0;
    // The first value is canRunAgain, switched on further down. The closures count through
    // references, so the totals add up over all the hosts built below.
    BlockToolbar toolbar{false, [&] { ++copies; }, [&] { ++runs; }};
    struct Case {
        const Theme* theme;
        const char* suffix;
        double height; // button height plus the row's inset on both sides
    };
    // The expected heights come to 30 for classic, 32 for minimal and 30 for win95, which also
    // shares the classic texts.
    for (auto c : {Case{&classic, ".classic", 22 + 2 * 4}, Case{&minimal, ".minimal", 26 + 2 * 3}, Case{&win95, ".classic", 30}}) {
        auto hosted = host(toolbar.view(), *c.theme);
        auto copy = localized(std::string("blockToolbar.copyOutput") + c.suffix);
        auto again = localized(std::string("blockToolbar.runAgain") + c.suffix);
        // These stop the test on failure because the elements are handed to tap right after.
        ASSERT_NE(hosted.find(copy), nullptr) << c.suffix;
        ASSERT_NE(hosted.find(again), nullptr) << c.suffix;
        EXPECT_NEAR(hosted.host->size().height, c.height, 0.5) << c.suffix;
        // Run again is tapped in each look too, so the zero expected below proves that the
        // disabled button ignores taps.
        hosted.host->tap(hosted.find(again));
        hosted.host->tap(hosted.find(copy));
    }
    EXPECT_EQ(runs, 0) << "running again is not offered";
    // One tap on copy in each of the three looks.
    EXPECT_EQ(copies, 3);

    toolbar.canRunAgain = true;
    // A new host is needed: the earlier ones show views built while canRunAgain was still false.
    auto hosted = host(toolbar.view(), minimal);
    hosted.host->tap(hosted.find(localized("blockToolbar.runAgain.minimal")));
    EXPECT_EQ(runs, 1);

    // The CRT build: bracketed text buttons with the minimal texts.
    auto bracketed = host(toolbar.view(), crt);
    auto texts = bracketed.texts();
    // Both buttons draw their own pair of brackets, so each bracket has to appear at least twice.
    EXPECT_GE(std::count(texts.begin(), texts.end(), "["), 2);
    EXPECT_GE(std::count(texts.begin(), texts.end(), "]"), 2);
}

// The texts drawn inside a layer that casts shadows (the CRT glow).
std::vector<std::string> glowingTexts(const ui::DisplayList& list)
{
    std::vector<std::string> result;
    // One entry for each open layer, telling whether it casts shadows. A text counts as glowing if
    // any layer around it does, so text in a plain layer nested inside a shadowed one is still
    // collected.
    std::vector<bool> layers;
    for (const auto& item : list.items()) {
        if (item.kind == ui::DisplayList::Kind::beginLayer) {
            layers.push_back(!item.layer.shadows.empty());
        } else if (item.kind == ui::DisplayList::Kind::endLayer && !layers.empty()) {
            // An end without a matching begin is ignored, since removing from an empty vector is
            // undefined.
            layers.pop_back();
        } else if (item.kind == ui::DisplayList::Kind::text && std::find(layers.begin(), layers.end(), true) != layers.end()) {
            result.push_back(item.text.text);
        }
    }
    return result;
}

// Text glows in the CRT look only while its view is enabled and glowing is on.
TEST(TextRoleGlow, followsTheEnabledStateAndTheGlowingEnvironment)
{
    // Made here: the preset tables are only certain to be built once main runs.
    const Theme crt = Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green);
    // Three texts in one row differ in a single condition each: enabled, disabled, and enabled
    // with glowing switched off. Only the first may be collected.
    ui::View row = ui::HStack(ui::VerticalAlignment::center(), 4,
                              {textRole(ui::Text("lit"), TextRole::button, crt),
                               textRole(ui::Text("disabled"), TextRole::button, crt).disabled(),
                               textRole(ui::Text("quiet"), TextRole::caption, crt).environment<IsGlowingKey>(false)});
    // The temporary host lives until the end of the full expression, which is long enough for its
    // display list to be read here.
    EXPECT_EQ(glowingTexts(host(row, crt).host->displayList()), std::vector<std::string>{"lit"});
    // The same enabled text in the minimal look has no glow, so the effect depends on the theme
    // and not just on the state.
    EXPECT_TRUE(glowingTexts(host(textRole(ui::Text("lit"), TextRole::button, minimal), minimal).host->displayList()).empty());

    // The toolbar's run-again button, disabled while a command runs, does not glow.
    BlockToolbar toolbar{false, [] {}, [] {}};
    // The copy button is checked along with the disabled one: it must glow, which shows that an
    // absent run-again text is not just an empty list.
    auto glowing = glowingTexts(host(toolbar.view(), crt).host->displayList());
    // The CRT look draws button texts in capitals, so the catalog texts are converted before
    // comparing. The character is taken as unsigned because toupper is undefined for negative
    // values other than EOF.
    auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        return text;
    };
    EXPECT_TRUE(contains(glowing, upper(localized("blockToolbar.copyOutput.minimal"))));
    EXPECT_FALSE(contains(glowing, upper(localized("blockToolbar.runAgain.minimal"))));
}

TEST(ShortcutChip, oneLineThatGrowsWithItsTitle)
{
    auto shortTitle = host(ShortcutChip{"next", false}.view(), minimal);
    auto longTitle = host(ShortcutChip{"previous command of this terminal", false}.view(), minimal);
    EXPECT_GT(longTitle.host->size().width, shortTitle.host->size().width);
    // A longer title may only add width; a second line would show up here as extra height.
    EXPECT_NEAR(longTitle.host->size().height, shortTitle.host->size().height, 0.01);
    // Standard build: inset 8 (minimal) or 6 (classic) at the sides.
    auto classicChip = host(ShortcutChip{"next", false}.view(), classic);
    // The titles are equally wide under the fixed-advance measurer, so only the insets differ: 2 *
    // 8 - 2 * 6 = 4.
    EXPECT_NEAR(shortTitle.host->size().width - classicChip.host->size().width, 4, 0.5);
}

TEST(CommandStatus, partsByLook)
{
    // The two values are the exit code and the duration, and either may be absent.
    CommandStatus failed{1, std::nullopt};
    auto classicChip = host(failed.view(), classic);
    auto* badge = classicChip.host->findById(std::string("commandStatus.badge"));
    ASSERT_NE(badge, nullptr);
    // Only a lower bound, so the badge may grow with its mark but not shrink below 14 by 14.
    EXPECT_GE(badge->frame.width, 14);
    EXPECT_GE(badge->frame.height, 14);
    EXPECT_TRUE(contains(classicChip.texts(), "\u2717"));
    EXPECT_TRUE(contains(classicChip.texts(), localizedFormat("commandStatus.exitCode.classic ", 1)));
    EXPECT_EQ(failed.accessibilityLabel(), localizedFormat("commandStatus.accessibility ", 1));

    auto crtChip = host(CommandStatus{127, std::nullopt}.view(), crt);
    EXPECT_TRUE(contains(crtChip.texts(), localizedFormat("commandStatus.exitCode.minimal ", 127)));
    auto win95Chip = host(CommandStatus{2, std::nullopt}.view(), win95);
    EXPECT_TRUE(contains(win95Chip.texts(), localizedFormat("commandStatus.exitCode.win95 ", 2)));
    // The win95 look reports the same failure in words alone, without the cross that classic
    // draws.
    EXPECT_FALSE(contains(win95Chip.texts(), "\u2717"));

    CommandStatus both{3, CommandDuration(4.5)};
    auto minimalChip = host(both.view(), minimal);
    // Comparing the whole list also fixes the order, code before duration, and rules out further
    // texts.
    EXPECT_EQ(minimalChip.texts(), (std::vector<std::string>{localizedFormat("commandStatus.exitCode.minimal ", 3), "4.5s"}));
    EXPECT_EQ(both.accessibilityLabel(), localizedFormat("commandStatus.accessibility.duration ", 3, std::string("4.5s")));
    CommandStatus slow{std::nullopt, CommandDuration(3)};
    // Without an exit code only the duration is drawn. It keeps one decimal even for whole
    // seconds, so 3 becomes "3.0s".
    EXPECT_EQ(host(slow.view(), classic).texts(), (std::vector<std::string>{"3.0s"}));
    EXPECT_EQ(CommandStatus{}.accessibilityLabel(), localizedFormat("commandStatus.accessibility.durationOnly ", std::string()));
    EXPECT_EQ(CommandStatus::look(crt), CommandStatus::Look::crt);
    // The status has no separate look for minimalZero and treats it as minimal.
    EXPECT_EQ(CommandStatus::look(Theme::minimalZero(Theme::Appearance::light)), CommandStatus::Look::minimal);
}

TEST(WidgetRow, placeholderAndBranchByLook)
{
    WidgetRow placeholder{"~/src", WidgetRow::Git::placeholder()};
    struct Case {
        const Theme* theme;
        std::optional<ui::Size> box;
    };
    // The size is that of the box standing in for the branch; it is 10 narrower in the classic
    // look.
    for (auto c : {Case{&minimal, ui::Size{180, 12}}, Case{&crt, ui::Size{180, 12}}, Case{&classic, ui::Size{170, 12}}}) {
        auto hosted = host(placeholder.view(), *c.theme);
        // The row: path, spacing 8, the box.
        auto* path = hosted.find("~/src");
        ASSERT_NE(path, nullptr);
        // For minimal and crt the row is the path plus 8 + 180 = 188, for classic the path plus 8
        // + 170 = 178.
        EXPECT_NEAR(hosted.host->size().width, path->frame.width + 8 + c.box->width, 0.5);
        // The height is only a lower bound because the path's text may be taller than the box.
        EXPECT_GE(hosted.host->size().height, c.box->height);
    }
    auto dos = host(placeholder.view(), win95);
    // In win95 the home path is written in DOS style, and the placeholder adds no text of its own.
    EXPECT_EQ(dos.texts(), (std::vector<std::string>{"C:\\src"}));

    using S = WidgetRow::Symbol;
    WidgetRow branch{"~/src", WidgetRow::Git::branch("main", {S::modified(), S::staged(), S::ahead(2)})};
    EXPECT_EQ(host(branch.view(), win95).texts(), (std::vector<std::string>{"C:\\src", " [main", "!", "+", "\u21912", "]"}));
    auto minimalBranch = host(branch.view(), minimal).texts();
    // The minimal look draws the same symbols in the same order, but with a different arrow, with
    // the brackets as separate texts and with a word between path and branch.
    EXPECT_EQ(minimalBranch, (std::vector<std::string>{"~/src", localized("widgetRow.on"), "main", "[", "!", "+", "\u21E12", "]"}));
    WidgetRow loading{"~", WidgetRow::Git::loading()};
    // The crt look shares the minimal wording and win95 the classic one.
    EXPECT_TRUE(contains(host(loading.view(), crt).texts(), localized("widgetRow.loading.minimal")));
    EXPECT_TRUE(contains(host(loading.view(), win95).texts(), localized("widgetRow.loading.classic")));
}

TEST(WidgetRowSymbols, classicChipsComeBeforeThePill)
{
    using S = WidgetRow::Symbol;
    auto aheadOnly = host(WidgetRowSymbols{{S::ahead(3)}, TextRole::caption}.view(), classic);
    auto* pill = aheadOnly.host->findById(std::string("widgetRowSymbols.pill"));
    ASSERT_NE(pill, nullptr);
    // With no chips before it, the pill begins right at the inset of 5.
    EXPECT_NEAR(pill->frame.x, 5, 0.01);
    auto mixed = host(WidgetRowSymbols{{S::behind(2), S::staged()}, TextRole::caption}.view(), classic);
    // The symbols were passed with behind first, yet staged is drawn first: chips precede the pill
    // whatever the input order.
    EXPECT_EQ(mixed.texts(), (std::vector<std::string>{"+", "\u21E32"}));
    EXPECT_TRUE(host(WidgetRowSymbols{{}, TextRole::caption}.view(), classic).texts().empty());
    // With no symbols the classic look draws nothing, while the minimal one still draws its pair
    // of brackets.
    EXPECT_EQ(host(WidgetRowSymbols{{}, TextRole::caption}.view(), minimal).texts(), (std::vector<std::string>{"[", "]"}));
}

TEST(WidgetRowBar, cellsAndHeight)
{
    using S = WidgetRow::Symbol;
    WidgetRowBar bar{"~/src", WidgetRow::Git::branch("main", {S::modified(), S::ahead(2)}), std::nullopt, std::nullopt};
    // Taken once and used for both the bar and the expected text, so a minute that ends during the
    // test can't make them differ.
    auto now = WidgetRowBar::Clock::now();
    auto hosted = host(bar.body(crt, now), crt, ui::Size{800, 20});
    auto texts = hosted.texts();
    EXPECT_EQ(texts.front(), "~/src");
    EXPECT_TRUE(contains(texts, "main"));
    EXPECT_TRUE(contains(texts, "!"));
    EXPECT_TRUE(contains(texts, "\u21E12"));
    EXPECT_TRUE(contains(texts, WidgetRowBar::clockText(now)));
    // The cell for the last command is left out entirely, not shown empty, when there is none.
    EXPECT_EQ(hosted.host->findById(std::string("widgetRowBar.lastCommand")), nullptr);
    // The fitting size doesn't follow the height of 20 the host was given: the bar still asks for
    // at least 24.
    EXPECT_GE(hosted.host->fittingSize().height, 24);

    bar.lastCommand = WidgetRowBar::LastCommand{1, std::nullopt};
    auto failed = host(bar.body(crt, now), crt, ui::Size{800, 24});
    EXPECT_NE(failed.host->findById(std::string("widgetRowBar.lastCommand")), nullptr);
    EXPECT_TRUE(contains(failed.texts(), localizedFormat("commandStatus.exitCode.minimal ", 1)));
    bar.git = WidgetRow::Git::placeholder();
    std::string shade;
    // The placeholder in the bar is a single text of 16 shade characters instead of a sized box as
    // in WidgetRow.
    for (int i = 0; i < 16; ++i) shade += "\u2591";
    EXPECT_TRUE(contains(host(bar.body(crt, now), crt, ui::Size{800, 24}).texts(), shade));
    // size() counts bytes, so this also requires each of the clock's five characters to take a
    // single byte.
    EXPECT_EQ(WidgetRowBar::clockText(now).size(), 5u);
}

} // namespace
} // namespace korvel
