// Assistive technologies acting on views: adjusting, announcements, modal elements.
#include <gtest/gtest.h>
#include "Platform/Testing/Await.h"

#include "Platform/UI/ViewHost.h"

using namespace korvel::ui;

namespace {

const AccessibilityNode* findLabel(const AccessibilityNode& n, const std::string& label) {
    if (n.label == label) return &n;
    for (const auto& c : n.children)
        if (auto* f = findLabel(c, label)) return f;
    return nullptr;
}

TEST(AccessibilityActions, anAdjustableHandleStepsFromTheShownValue) {
    double width = 280;
    std::vector<double> requested;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        return ColorView(Color::clear())
            .frame(6, 100)
            .accessibilityElement(AccessibilityChildren::ignore)
            .accessibilityLabel("sidebar.edge")
            .accessibilityValue(std::to_string(int(width)))
            .accessibilityAdjustableAction([&](AccessibilityAdjustment d) {
                requested.push_back(width + (d == AccessibilityAdjustment::increment ? 20 : -20));
            });
    });
    host.setSize({100, 100});
    host.update();
    auto tree = host.accessibilityTree();
    const AccessibilityNode* edge = findLabel(tree, "sidebar.edge");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->value, "280");
    EXPECT_TRUE(edge->traits & Trait::adjustable);
    EXPECT_TRUE(host.accessibilityAdjust(edge->identity, AccessibilityAdjustment::increment));
    EXPECT_TRUE(host.accessibilityAdjust(edge->identity, AccessibilityAdjustment::decrement));
    EXPECT_EQ(requested, (std::vector<double>{300, 260}));
    EXPECT_FALSE(host.accessibilityAdjust(tree.identity, AccessibilityAdjustment::increment));
}

TEST(AccessibilityActions, namedActionsAndAPressThatIsNotATap) {
    // A list row: a click selects, a double click opens; assistive technologies press to open and
    // have named actions. The second row carries its press on a leaf inside a frame.
    std::vector<std::string> calls;
    bool enabled = true;
    ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
        auto log = [&](std::string s) { return [&calls, s] { calls.push_back(s); }; };
        View row = HStack({Text("notes.txt"), Spacer(), Text("M")})
                       .contentShape(Rectangle())
                       .onTapGesture(2, log("open"))
                       .onTapGesture(1, log("select"))
                       .accessibilityElement(AccessibilityChildren::combine)
                       .accessibilityAddTraits(Trait::button)
                       .accessibilityDefaultAction(log("press open"))
                       .accessibilityAction("Edit", log("edit"))
                       .accessibilityAction("Unset", log("unset"))
                       .disabled(!enabled);
        View leaf = Text("deleted.txt").frame(200, 20).accessibilityDefaultAction(log("press leaf"));
        View plain = Button("Plain", log("plain"));
        return VStack({row, leaf, plain});
    });
    host.setSize({300, 100});
    host.update();
    auto tree = host.accessibilityTree();
    const AccessibilityNode* row = findLabel(tree, "notes.txt, M");
    const AccessibilityNode* leaf = findLabel(tree, "deleted.txt");
    const AccessibilityNode* plain = findLabel(tree, "Plain");
    ASSERT_TRUE(row && leaf && plain);
    EXPECT_EQ(row->actions, (std::vector<std::string>{"Edit", "Unset"}));
    EXPECT_TRUE(row->hasDefaultAction);
    EXPECT_TRUE(leaf->hasDefaultAction);
    EXPECT_FALSE(plain->hasDefaultAction);

    EXPECT_TRUE(host.accessibilityPress(row->identity));
    EXPECT_TRUE(host.accessibilityPress(leaf->identity));
    EXPECT_TRUE(host.accessibilityPress(plain->identity));  // without a default action a press taps
    EXPECT_TRUE(host.accessibilityPerform(row->identity, "Unset"));
    EXPECT_TRUE(host.accessibilityPerform(row->identity, "Edit"));
    EXPECT_FALSE(host.accessibilityPerform(row->identity, "Rename"));
    EXPECT_FALSE(host.accessibilityPerform(plain->identity, "Edit"));
    EXPECT_EQ(calls, (std::vector<std::string>{"press open", "press leaf", "plain", "unset", "edit"}));

    // A disabled row runs nothing.
    calls.clear();
    enabled = false;
    host.invalidate();
    host.update();
    tree = host.accessibilityTree();
    row = findLabel(tree, "notes.txt, M");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(host.accessibilityPerform(row->identity, "Edit"));
    EXPECT_FALSE(host.accessibilityPress(row->identity));
    EXPECT_TRUE(calls.empty());
}

TEST(AccessibilityActions, aModalElementHidesTheRestWhileItIsShown) {
    // Marked by its trait, or a modal view (which takes the pointer and keyboard as well).
    for (bool modalView : {false, true}) {
        SCOPED_TRACE(modalView ? "modal view" : "modal trait");
        bool dialog = true;
        int presses = 0;
        std::vector<std::string> spoken;
        ViewHost host(korvel::test::idleExecutor(), [&](BuildContext&) {
            View question = VStack({Text("Close this tab?"), Button("Close", [&] { ++presses; })});
            question = modalView ? question.modal()
                                 : question.accessibilityElement(AccessibilityChildren::contain).accessibilityAddTraits(Trait::modal);
            return ZStack({VStack({Text("Terminal"), Button("Behind", [] {})}), dialog ? question : View()});
        });
        host.setAnnouncer([&](const std::string& m) { spoken.push_back(m); });
        host.setSize({300, 200});
        host.update();
        auto tree = host.accessibilityTree();
        ASSERT_EQ(tree.children.size(), 1u);
        EXPECT_TRUE(tree.children[0].traits & Trait::modal);
        EXPECT_EQ(tree.children[0].children.size(), 2u);  // the question and its button, each its own
        EXPECT_EQ(findLabel(tree, "Behind"), nullptr);
        const AccessibilityNode* close = findLabel(tree, "Close");
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(host.accessibilityPress(close->identity));
        EXPECT_EQ(presses, 1);
        dialog = false;
        host.invalidate();
        host.update();
        EXPECT_NE(findLabel(host.accessibilityTree(), "Behind"), nullptr);

        host.announce("Copied");
        host.announce("");
        EXPECT_EQ(spoken, std::vector<std::string>{"Copied"});
    }
}

}  // namespace
