// Segmented and radio pickers: pointer and arrow-key selection, accessibility, any value type.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

enum class Appearance { light, dark, system };

struct Fixture {
    const char* name;
    PickerStyle style;
};

class Choices : public ::testing::TestWithParam<Fixture> {};

TEST_P(Choices, pointerKeysAndAccessibilityFollowTheBinding) {
    std::optional<Appearance> value;  // matches no option at first
    std::vector<std::optional<Appearance>> writes;
    bool enabled = true;
    Binding<std::optional<Appearance>> binding([&] { return value; }, [&](std::optional<Appearance> v) {
        value = v;
        writes.push_back(v);
    });
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return Picker("Appearance", binding,
                      std::vector<std::pair<std::optional<Appearance>, std::string>>{
                          {Appearance::light, "Light"}, {Appearance::dark, "Dark"}, {Appearance::system, "System"}})
            .pickerStyle(GetParam().style)
            .labelsHidden()
            .disabled(!enabled);
    });
    host.setSize({400, 200});
    host.update();
    auto group = [&] { return host.accessibilityTree().children.at(0); };
    auto selectedTitles = [&] {
        std::vector<std::string> out;
        for (const auto& n : group().children)
            if (n.traits & Trait::selected) out.push_back(n.label);
        return out;
    };
    EXPECT_EQ(group().label, "Appearance");
    EXPECT_EQ(group().value, "");
    EXPECT_EQ(group().children.size(), 3u);
    EXPECT_TRUE(selectedTitles().empty());
    auto click = [&](const char* title) {
        Rect r = host.find(title)->frame;
        host.pointerDown({r.midX(), r.midY()});
        host.pointerUp({r.midX(), r.midY()});
    };

    click("Dark");
    EXPECT_EQ(value, Appearance::dark);
    EXPECT_EQ(group().value, "Dark");
    EXPECT_EQ(selectedTitles(), std::vector<std::string>{"Dark"});
    click("Dark");  // choosing the chosen option writes it again
    EXPECT_EQ(writes.size(), 2u);

    // The click focused the control: arrows move the choice and stop at the ends.
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::right)));
    EXPECT_EQ(value, Appearance::system);
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::down)));
    EXPECT_EQ(value, Appearance::system);
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::up)));
    EXPECT_TRUE(host.keyPress(KeyCombo::of(Key::left)));
    EXPECT_EQ(value, Appearance::light);
    EXPECT_FALSE(host.keyPress(KeyCombo::of(Key::right, Modifier::shift)));

    enabled = false;
    host.invalidate();
    host.update();
    size_t before = writes.size();
    click("System");
    host.keyPress(KeyCombo::of(Key::right));
    EXPECT_EQ(writes.size(), before);
}

INSTANTIATE_TEST_SUITE_P(Styles, Choices,
                         ::testing::Values(Fixture{"segmented", segmentedPickerStyle()}, Fixture{"radio", radioGroupPickerStyle()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChoiceStyles, segmentsFillTheChosenOneAndRadioMarksIt) {
    std::string value = "b";
    Binding<std::string> binding([&] { return value; }, [&](std::string v) { value = v; });
    SegmentedPickerColors colors;
    colors.selectedFill = Color::rgb(0x112233);
    auto fills = [&](PickerStyle style, Color colour) {
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
            return Picker("P", binding, {{"a", "A"}, {"b", "B"}}).pickerStyle(style).labelsHidden();
        });
        host.setSize({200, 60});
        host.update();
        std::vector<Rect> out;
        for (const auto& item : host.displayList().items())
            if (item.kind == DisplayList::Kind::fill && item.paint.color() && *item.paint.color() == colour) out.push_back(item.path.boundingRect());
        return std::make_pair(out, host.find("B")->frame);
    };
    auto [segment, b] = fills(segmentedPickerStyle(colors), Color::rgb(0x112233));
    ASSERT_EQ(segment.size(), 1u);
    EXPECT_LE(segment[0].x, b.x);
    EXPECT_GE(segment[0].maxX(), b.maxX());
    EXPECT_GE(segment[0].height, 26);
    auto [mark, b2] = fills(radioGroupPickerStyle(Color::rgb(0x445566)), Color::rgb(0x445566));
    ASSERT_EQ(mark.size(), 1u);
    EXPECT_EQ(mark[0].width, 6);
    EXPECT_NEAR(mark[0].midY(), b2.midY(), 0.5);
}

}  // namespace
