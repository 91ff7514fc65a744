#pragma once
// A settings screen over a real workspace that follows a real configuration file in a temporary
// folder, hosted without a display; controls are found the way assistive technologies find them,
// so a hidden pane's controls cannot be reached.

#include "Vexo/Settings/SettingsScreen.h"
#include "Vexo/Workspace/Tests/WorkspaceTestSupport.h"

#include "Platform/UI/ViewHost.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace korvel::settingstest {

using namespace std::chrono_literals;

struct ScreenFixture : ::testing::Test {
    korvel::testing::MainLoop loop;
    test::TempFolder folder;
    std::filesystem::path configPath = folder.path / "config";
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<SettingsScreen> screen;
    std::unique_ptr<ui::ViewHost> host;
    std::optional<std::string> storedPane;
    std::vector<std::string> revealed;
    std::vector<double> heights;

    ScreenFixture() { setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1); }

    void start(std::optional<std::string> config, SettingsPane pane = SettingsPane::appearance, bool withFile = true)
    {
        if (config) test::writeFile(configPath, *config);
        workspace = Workspace::make(Theme::minimal(Theme::Appearance::dark), std::make_shared<Navigation>());
        workspace->home = folder.path.string();
        if (withFile) workspace->followConfiguration(std::make_shared<ConfigurationFile>(configPath));
        storedPane = std::string(rawText(pane));
        SettingsScreen::Hosting hosting;
        hosting.invalidate = [this] {
            if (host) host->invalidate();
        };
        hosting.onNaturalHeightChange = [this](double height) { heights.push_back(height); };
        hosting.loadPane = [this] { return storedPane; };
        hosting.savePane = [this](const std::string& text) { storedPane = text; };
        hosting.reveal = [this](const std::string& path) { revealed.push_back(path); };
        hosting.isInstalled = [](const std::string& family) { return family == "DejaVu Sans" || family == "Fira Mono"; };
        hosting.isExecutable = isExecutableFile;
        hosting.shells = [] { return std::vector<std::string>{"/bin/sh", "/usr/bin/zsh"}; };
        hosting.version = "1.2.3";
        hosting.displayName = "Korvel";
        screen = SettingsScreen::make(workspace, hosting);
        host = std::make_unique<ui::ViewHost>(loop.context.get_executor(), [this](ui::BuildContext&) { return screen->view(); });
        host->setSize({680, 4000});
        update();
    }

    void update()
    {
        host->update();
        updateChanged();
    }
    // Redraws while a change waits, as the window does.
    void updateChanged()
    {
        for (int i = 0; i < 5 && host->needsUpdate(); ++i) host->update();
    }

    // Runs the loop until the condition holds, redrawing on the way as the window would: only
    // after a change.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s)
    {
        return loop.runUntil([&] {
            updateChanged();
            return condition();
        }, limit);
    }
    // Lets every change reach the file and the workspace.
    void settle()
    {
        EXPECT_TRUE(runUntil([&] { return !screen->isChanging(); }));
        update();
    }

    std::string file() const { return test::readFile(configPath); }

    static const ui::AccessibilityNode* search(const ui::AccessibilityNode& node, const std::function<bool(const ui::AccessibilityNode&)>& match)
    {
        if (match(node)) return &node;
        for (const auto& child : node.children)
            if (auto found = search(child, match)) return found;
        return nullptr;
    }
    // The element an assistive technology reaches by this label (or shown text).
    ui::Element* reach(const std::string& label)
    {
        update();
        auto tree = host->accessibilityTree();
        // Controls before the texts that name them; theme list rows read as "title, detail".
        auto matches = [&](const ui::AccessibilityNode& n) { return n.label == label || n.label.starts_with(label + ", "); };
        auto node = search(tree, [&](const ui::AccessibilityNode& n) { return matches(n) && !(n.traits & ui::Trait::staticText); });
        if (!node) node = search(tree, matches);
        if (node) return host->findByIdentity(node->identity);
        // Parts of a control that reads as one element (the toolkit stepper's arrows): the first
        // in the tree, which is the shown pane's when the hidden panes come after it.
        return host->findByLabel(label);
    }
    bool isReachable(const std::string& label)
    {
        update();
        auto tree = host->accessibilityTree();
        return search(tree, [&](const ui::AccessibilityNode& n) { return n.label == label; }) != nullptr;
    }
    // Turns the toggle labelled `label` over: its ON/OFF segment not chosen (crt), else the toggle.
    void flip(const std::string& label)
    {
        update();
        auto tree = host->accessibilityTree();
        auto node = search(tree, [&](const ui::AccessibilityNode& n) { return n.label == label && !(n.traits & ui::Trait::staticText); });
        ASSERT_NE(node, nullptr) << label;
        for (const auto& child : node->children) {
            if (!(child.traits & ui::Trait::selected)) {
                host->accessibilityPress(child.identity);
                update();
                return;
            }
        }
        host->accessibilityPress(node->identity);
        update();
    }
    void press(const std::string& label)
    {
        auto element = reach(label);
        ASSERT_NE(element, nullptr) << label;
        host->tap(element);
        update();
    }
    // The text field labelled `label` (a control of the same name may come first).
    ui::Element* field(const std::string& label)
    {
        update();
        std::vector<const ui::AccessibilityNode*> nodes;
        auto tree = host->accessibilityTree();
        search(tree, [&](const ui::AccessibilityNode& n) {
            if (n.label == label) nodes.push_back(&n);
            return false;
        });
        for (auto node : nodes)
            if (auto element = host->findByIdentity(node->identity); element && host->textField(element))
                return host->textField(element);
        return nullptr;
    }
    // Types into the field labelled `label` and presses Return. The field is found again after
    // each step: an update may rebuild it.
    void commit(const std::string& label, const std::string& text)
    {
        ASSERT_NE(field(label), nullptr) << label;
        host->focus(field(label));
        update();
        ASSERT_NE(field(label), nullptr) << label;
        host->typeText(field(label), text);
        update();
        ASSERT_NE(field(label), nullptr) << label;
        host->submit(field(label));
        update();
    }
    // Picks `title` in the menu of the control labelled `label`.
    void choose(const std::string& label, const std::string& title)
    {
        auto element = reach(label);
        ASSERT_NE(element, nullptr) << label;
        auto items = host->contextMenu(element);
        ASSERT_TRUE(host->pick(items, title)) << title;
        update();
    }
};

} // namespace korvel::settingstest
