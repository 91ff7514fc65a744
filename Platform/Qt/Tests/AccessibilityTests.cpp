// The views' accessibility through Qt: adjustable elements, named and default actions, modal
// dialogs, announcements.
#include <QAccessible>

#include "Platform/Qt/Tests/QtTestSupport.h"
#include "Platform/Qt/ViewHostWidget.h"

using namespace korvel::ui;

namespace korvel::qt {
namespace {

QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (auto* c = parent->child(i); c && c->text(QAccessible::Name) == name) return c;
    return nullptr;
}

std::vector<QString> alerts;
void recordAlerts(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Alert) alerts.push_back(event->accessibleInterface()->text(QAccessible::Description));
}

TEST(QtAccessibility, adjustableModalAndAnnouncedToScreenReaders) {
    testing::application();
    QAccessible::setActive(true);
    QAccessible::installUpdateHandler(recordAlerts);
    double width = 280;
    bool dialog = false;
    ViewHostWidget w([&](BuildContext&) {
        View edge = ColorView(Color::clear())
                        .frame(6, 100)
                        .accessibilityElement(AccessibilityChildren::ignore)
                        .accessibilityLabel("Sidebar edge")
                        .accessibilityValue(std::to_string(int(width)))
                        .accessibilityAdjustableAction([&](AccessibilityAdjustment d) { width += d == AccessibilityAdjustment::increment ? 20 : -20; });
        return ZStack({edge, dialog ? Text("Quit?").accessibilityElement(AccessibilityChildren::contain).accessibilityLabel("Question").accessibilityAddTraits(Trait::modal)
                                    : View()});
    });
    w.resize(200, 100);
    w.refresh();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(root, nullptr);
    QAccessibleInterface* edge = childNamed(root, "Sidebar edge");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->role(), QAccessible::Slider);
    EXPECT_EQ(edge->text(QAccessible::Value), "280");
    ASSERT_NE(edge->actionInterface(), nullptr);
    EXPECT_TRUE(edge->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    edge->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(width, 300);
    EXPECT_EQ(edge->text(QAccessible::Value), "300");

    dialog = true;
    w.host().invalidate();
    w.refresh();
    EXPECT_EQ(childNamed(root, "Sidebar edge"), nullptr);
    QAccessibleInterface* question = childNamed(root, "Question");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->state().modal);

    // The alert goes out when a screen reader listens; the host describes itself by the message.
    w.host().announce("Copied the path");
    EXPECT_EQ(root->text(QAccessible::Description), "Copied the path");
    if (QAccessible::isActive()) EXPECT_EQ(alerts, std::vector<QString>{"Copied the path"});
    QAccessible::installUpdateHandler(nullptr);
}

TEST(QtAccessibility, namedActionsAndTheDefaultPressReachScreenReaders) {
    testing::application();
    QAccessible::setActive(true);
    std::vector<std::string> calls;
    ViewHostWidget w([&](BuildContext&) {
        return Text("PATH")
            .frame(200, 20)
            .onTapGesture(1, [&] { calls.push_back("select"); })
            .accessibilityDefaultAction([&] { calls.push_back("open"); })
            .accessibilityAction("Edit", [&] { calls.push_back("edit"); })
            .accessibilityAction("Unset", [&] { calls.push_back("unset"); });
    });
    w.resize(200, 40);
    w.refresh();
    QAccessibleInterface* row = childNamed(QAccessible::queryAccessibleInterface(&w), "PATH");
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->actionInterface()->actionNames(), (QStringList{QAccessibleActionInterface::pressAction(), "Edit", "Unset"}));
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    row->actionInterface()->doAction("Unset");
    row->actionInterface()->doAction("Rename");
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "unset"}));
}

}  // namespace
}  // namespace korvel::qt
