#pragma once

#include "Vexo/Git/GitPane.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Sidebar.h"
#include "Vexo/Workspace/Workspace.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

// Menu tags of the pane items, in menu order; the View menu and the pane commands share them.
inline constexpr std::array<SidebarPane, 3> sidebarPaneMenuOrder{SidebarPane::inspector, SidebarPane::files,
                                                                 SidebarPane::environment};
inline constexpr std::array<GitPane, 5> gitPaneMenuOrder{GitPane::status, GitPane::commits, GitPane::branches,
                                                         GitPane::worktrees, GitPane::stashes};

// What a window does for the commands of its menu bar, on its Navigation and Workspace, and whether
// each command is available now. Main thread.
class WindowCommands {
public:
    WindowCommands(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace);

    // Set by the window: tasks on the main executor, the system beep, the alert when a shell could
    // not start, and printing the selected tab.
    std::function<void(asio::awaitable<void>, const char* name)> spawn;
    std::function<void()> beep;
    std::function<void()> showStartFailure;
    std::function<void()> printTab;
    // Set by the window: brings its views up to date with the models at once, so that a field
    // just shown has the keyboard before the next key is handled.
    std::function<void()> showModelsNow;

    void newTab();
    void newHomeTab();
    void newProfileTab(const std::string& profile);
    void newTabWithCurrentProfile();
    void newRemoteTab();
    void closeTab();
    void print();
    void renameTab();
    void showSearch();
    void findNext();
    void findPrevious();
    void toggleHistorySearch();
    void toggleSidebar();
    void toggleSidebarPane(int tag);
    void toggleHiddenFiles();
    void toggleGitPanel();
    void toggleGitPane(int tag);
    void toggleDebugOverlay();
    void selectTab(int tag);
    void showNextTab();
    void showPreviousTab();

    // The selected tab's profile, when it has one.
    std::optional<std::string> currentProfile() const;
    bool canRenameTab() const;
    bool canSearchHistory() const;
    // A dialog is up in the window (a question, the remote-tab dialog, naming or overwriting a
    // profile): it has the keyboard, and the window's own commands wait until it is answered.
    bool isInDialog() const;
    // Find and print: a terminal tab, or a file tab whose text was read.
    bool canSearchOrPrint() const;
    bool canFindAgain() const;
    bool isSidebarOpen() const;
    bool isSidebarPaneShown(int tag) const;
    bool areHiddenFilesShown() const;
    bool isGitPanelOpen() const;
    bool isGitPaneShown(int tag) const;
    bool isDebugOverlayShown() const;

    const std::shared_ptr<Navigation> navigation;
    const std::shared_ptr<Workspace> workspace;

private:
    void openTab(const std::function<void()>& open);
};

} // namespace korvel
