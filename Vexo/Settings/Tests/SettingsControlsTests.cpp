// The number rules of the committed fields and the coalescing of stepper presses.
#include "Vexo/Settings/SettingsControls.h"
#include "Platform/Testing/Await.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Platform/UI/ViewHost.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Covers three outcomes for the range 0 to 1000000. Blanks and a single sign are accepted, numbers
// outside the range move to its nearer end (-3 gives 0, 5000000 gives 1000000), and anything else
// gives no number. The twenty-digit entry does not fit a `long long` and is refused, not clamped.
TEST(CommittedNumber, ReadsSignedDecimalsAndClampsThem)
{
    struct Case {
        std::string text;
        std::optional<long long> number;
    };
    for (const auto& c : std::vector<Case>{{"  25000 \t", 25000},
                                           {"+500", 500},
                                           {"-3", 0},
                                           {"5000000", 1000000},
                                           {"10,000", std::nullopt},
                                           {"1e4", std::nullopt},
                                           {"12.5", std::nullopt},
                                           {"1 000", std::nullopt},
                                           {"+", std::nullopt},
                                           {"-", std::nullopt},
                                           {"+-3", std::nullopt},
                                           {"   ", std::nullopt},
                                           {"abc", std::nullopt},
                                           {"99999999999999999999", std::nullopt}}) {
        EXPECT_EQ(committedNumber(c.text, 0, 1000000), c.number) << c.text;
    }
}

// Shows one `NumberSetting` and records what it commits. The commits are not fed back into
// `value`, which stays 10000, so successive steps add up only inside the control. `loop` is
// declared before `host` so that the host, which runs on the loop's executor, is destroyed first.
struct Stepping : ::testing::Test {
    testing::MainLoop loop;
    std::vector<long long> commits;
    long long value = 10000;
    std::unique_ptr<ui::ViewHost> host;

    // Makes a new host each time, so a control shown again starts from 10000 without the steps of
    // the one before.
    void show(Theme theme)
    {
        host = std::make_unique<ui::ViewHost>(loop.context.get_executor(), [this, theme](ui::BuildContext&) {
            return NumberSetting("Scrollback", value, 0, 1000000, 1000, std::nullopt, 96, [this](long long n) { commits.push_back(n); })
                .environment<ThemeKey>(theme);
        });
        host->setSize({400, 60});
        host->update();
    }
    // Updates after the tap so that the next step starts from the number this one produced. A
    // label that is not found ends only this helper, as `ASSERT_NE` returns from the function it
    // stands in.
    void step(const std::string& label)
    {
        auto element = host->findByLabel(label);
        ASSERT_NE(element, nullptr) << label;
        host->tap(element);
        host->update();
    }
    std::string shown() const
    {
        auto field = host->textField(host->root());
        return field ? field->node->displayedText(*field) ? *field->node->displayedText(*field) : "" : "";
    }
};

TEST_F(Stepping, QuickStepsCommitOnceAfterTheLast)
{
    for (auto theme : {Theme::minimal(Theme::Appearance::dark), Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green)}) {
        commits.clear();
        show(theme);
        auto up = theme.isCRT ? "settings.stepper.increment" : "Increment";
        auto down = theme.isCRT ? "settings.stepper.decrement" : "Decrement";
        // The CRT stepper is looked up by "Increase" and "Decrease", the minimal one by
        // "Increment" and "Decrement". The final 1 lets `setenv` replace a value already in the
        // environment.
        if (theme.isCRT) {
            setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
            up = "Increase";
            down = "Decrease";
        }
        step(up);
        step(up);
        step(up);
        // Still inside the pause after the last step, so a commit here would mean that steps are
        // handed on one by one.
        loop.runFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(commits.empty());
        // Polls instead of sleeping for a set time, and updates the host on each pass, until the
        // commit arrives.
        ASSERT_TRUE(loop.runUntil([&] {
            host->update();
            return !commits.empty();
        }));
        // Three steps of 1000 from 10000 arrive as the single value 13000; comparing the whole
        // list also rules out commits of 11000 or 12000.
        EXPECT_EQ(commits, std::vector<long long>{13000});

        // Up and back within the pause: nothing to commit.
        commits.clear();
        // Dropped before `show`, which would otherwise build the new host while the old one still
        // exists.
        host = nullptr;
        show(theme);
        step(up);
        step(down);
        // `stepCommitDelay` is in seconds, so it is turned into milliseconds, with 300 more to be
        // surely past it. A commit that must not come cannot be polled for, so the whole time has
        // to run out.
        loop.runFor(std::chrono::milliseconds(static_cast<int>(stepCommitDelay * 1000) + 300));
        host->update();
        EXPECT_TRUE(commits.empty());
        host = nullptr;
    }
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

TEST(CommittedFieldTest, CommitsOnlyAChangedDraftOnReturnOrFocusLoss)
{
    std::vector<std::string> commits;
    // The field is always given "/bin/zsh", whatever was committed, so every draft below is
    // compared with that same value.
    ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
        return CommittedField("Shell", "/bin/zsh", true, ui::TextAlignment::leading, [&](std::string text) { commits.push_back(text); });
    });
    host.setSize({300, 40});
    host.update();
    auto field = [&] { return host.textField(host.root()); };
    // Focuses the field, types (when given), presses Return (when asked) and leaves it.
    auto edit = [&](std::optional<std::string> text, bool submits) {
        // The host is updated after each action, so the field has taken in the focus, the text or
        // Return before the next one arrives.
        host.focus(field());
        host.update();
        if (text) host.typeText(field(), *text);
        host.update();
        if (submits) host.submit(field());
        host.update();
        host.clearFocus();
        host.update();
    };
    edit(std::nullopt, false);  // leaving without typing
    edit("/bin/zsh", false);    // typing the value shown
    EXPECT_TRUE(commits.empty());
    // A changed draft is handed on once, by Return or by leaving the field.
    edit("/bin/sh", true);
    // Left without Return, so here the loss of focus has to do the commit.
    edit("/usr/bin/fish", false);
    // The first of these edits pressed Return and then lost focus as well; a field that committed
    // on both would list "/bin/sh" twice.
    EXPECT_EQ(commits, (std::vector<std::string>{"/bin/sh", "/usr/bin/fish"}));
}

// A radio or segmented choice is one stop of Tab between the buttons around it, and while it has
// the keyboard the arrows move the choice, stopping at the ends.
TEST(SettingsChoiceTest, ARadioOrSegmentedChoiceIsOneTabStopWhoseArrowsChoose)
{
    // Both looks run through the same keys and must end the same, so `radio` is printed with most
    // failures to tell them apart.
    for (bool radio : {false, true}) {
        // Starts on the middle option, leaving one step free in either direction. The binding
        // below reads and writes this variable directly.
        std::string look = "dark";
        std::vector<std::string> pressed;
        ui::ViewHost host(korvel::test::idleExecutor(), [&](ui::BuildContext&) {
            ui::Binding<std::string> selection([&] { return look; }, [&](std::string value) { look = value; });
            std::vector<SettingsOption<std::string>> options{{"light", "Light"}, {"dark", "Dark"}, {"auto", "Auto"}};
            ui::View choice = radio ? SettingsRadioGroup(options, selection, "Appearance") : SettingsSegmented(options, selection, "Appearance");
            return ui::VStack({ui::Button("Before", [&] { pressed.push_back("Before"); }), choice,
                               ui::Button("After", [&] { pressed.push_back("After"); })});
        });
        host.setSize({400, 200});
        host.update();
        auto key = [&](ui::KeyCombo combo) { return host.keyPress(combo); };
        const ui::KeyCombo tab = ui::KeyCombo::of(ui::Key::tab), space = ui::KeyCombo::of(' ');
        // The first Tab lands on "Before", the second on the choice.
        key(tab);
        key(tab);
        // Right moves dark to auto, the last option. Down then has nowhere to go: the choice stays
        // on auto, yet the key still counts as handled and the choice does not wrap to light.
        EXPECT_TRUE(key(ui::KeyCombo::of(ui::Key::right))) << radio;
        EXPECT_EQ(look, "auto") << radio;
        EXPECT_TRUE(key(ui::KeyCombo::of(ui::Key::down)));
        EXPECT_EQ(look, "auto") << radio;
        // Left goes from auto to dark and Up from dark to light, so both pairs of arrows move
        // along the same list.
        key(ui::KeyCombo::of(ui::Key::left));
        key(ui::KeyCombo::of(ui::Key::up));
        EXPECT_EQ(look, "light") << radio;
        // One Tab must reach "After". Were each option a stop of its own, Space would press
        // something else and the recorded order would differ.
        key(tab);
        key(space);
        key(tab);  // around the end
        key(space);
        EXPECT_EQ(pressed, (std::vector<std::string>{"After", "Before"})) << radio;
    }
}

} // namespace
} // namespace korvel
