#include "Vexo/App/WindowCommands.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/Configuration/ConfigurationEditing.h"

namespace korvel {

namespace {
const Logger log{"MainWindow"};

asio::awaitable<void> editHiddenFiles(std::weak_ptr<Workspace> weakWorkspace, bool shown, std::function<void()> beep)
{
    auto workspace = weakWorkspace.lock();
    if (!workspace) co_return;
    bool failed = false;
    try {
        auto edit = workspace->editConfiguration([shown](std::string_view text) {
            return setConfigurationValue(shown ? "false" : "true", Configuration::Key::sidebarHiddenFiles, text);
        });
        co_await std::move(edit);
    } catch (const std::exception& error) {
        log.error("Could not change the hidden-files setting: {}", errorLogText(error));
        failed = true;
    }
    if (failed && beep) beep();
}
} // namespace

WindowCommands::WindowCommands(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace)
    : spawn([](asio::awaitable<void> operation, const char* name) { spawnTask(mainExecutor(), std::move(operation), name); }),
      navigation(std::move(navigation)), workspace(std::move(workspace))
{
}

void WindowCommands::openTab(const std::function<void()>& open)
{
    try {
        open();
    } catch (const std::exception& error) {
        log.error("Could not open a new tab: {}", errorLogText(error));
        if (showStartFailure) showStartFailure();
    }
}

void WindowCommands::newTab()
{
    openTab([&] { workspace->newTab(false, std::nullopt); });
}

void WindowCommands::newHomeTab()
{
    openTab([&] { workspace->newTab(true, std::nullopt); });
}

void WindowCommands::newProfileTab(const std::string& profile)
{
    openTab([&] { workspace->newTab(false, profile); });
}

void WindowCommands::newTabWithCurrentProfile()
{
    if (auto profile = currentProfile()) newProfileTab(*profile);
}

void WindowCommands::newRemoteTab()
{
    navigation->setRemoteTabDialogShown(true);
}

void WindowCommands::closeTab()
{
    if (auto id = navigation->selectedTabID()) workspace->closeTab(*id);
}

void WindowCommands::print()
{
    if (printTab) printTab();
}

void WindowCommands::renameTab()
{
    navigation->setRenamingTabID(navigation->selectedTabID());
}

void WindowCommands::showSearch()
{
    navigation->showSearch();
}

void WindowCommands::findNext()
{
    spawn(workspace->findNext(), "Find next");
}

void WindowCommands::findPrevious()
{
    spawn(workspace->findPrevious(), "Find previous");
}

void WindowCommands::toggleHistorySearch()
{
    if (workspace->historySearch) {
        workspace->closeHistorySearch();
        return;
    }
    // The panel and its field come at once, while the history is read: the keys typed right after
    // the shortcut are the query's, never the shell's.
    auto loading = workspace->openHistorySearch();
    if (!loading) return;
    if (showModelsNow) showModelsNow();
    spawn(std::move(*loading), "History search");
}

void WindowCommands::toggleSidebar()
{
    auto tab = navigation->selected();
    if (!tab) return;
    navigation->setSidebar({!tab->sidebar.isOpen, tab->sidebar.pane});
}

void WindowCommands::toggleSidebarPane(int tag)
{
    auto tab = navigation->selected();
    if (!tab || tag < 0 || size_t(tag) >= sidebarPaneMenuOrder.size()) return;
    const SidebarPane pane = sidebarPaneMenuOrder[size_t(tag)];
    navigation->setSidebar({!(tab->sidebar.isOpen && tab->sidebar.pane == pane), pane});
}

void WindowCommands::toggleHiddenFiles()
{
    spawn(editHiddenFiles(workspace, workspace->configuration.sidebarHiddenFiles, beep), "Hidden files");
}

void WindowCommands::toggleGitPanel()
{
    auto tab = navigation->selected();
    if (!tab) return;
    GitPanel panel = tab->gitPanel;
    panel.isOpen = !panel.isOpen;
    navigation->setGitPanel(panel);
}

void WindowCommands::toggleGitPane(int tag)
{
    auto tab = navigation->selected();
    if (!tab || tag < 0 || size_t(tag) >= gitPaneMenuOrder.size()) return;
    const GitPane pane = gitPaneMenuOrder[size_t(tag)];
    GitPanel panel = tab->gitPanel;
    panel.isOpen = !(panel.isOpen && panel.pane == pane);
    panel.pane = pane;
    navigation->setGitPanel(panel);
}

void WindowCommands::toggleDebugOverlay()
{
    navigation->setDebugOverlayShown(!navigation->isDebugOverlayShown());
    workspace->updateStatisticsRecording();
}

void WindowCommands::selectTab(int tag)
{
    navigation->selectTab(tag);
}

void WindowCommands::showNextTab()
{
    navigation->selectAdjacentTab(1);
}

void WindowCommands::showPreviousTab()
{
    navigation->selectAdjacentTab(-1);
}

std::optional<std::string> WindowCommands::currentProfile() const
{
    auto tab = navigation->selected();
    if (!tab || !tab->environment || !tab->environment->profile) return std::nullopt;
    return tab->environment->profile->name;
}

bool WindowCommands::canRenameTab() const
{
    auto tab = navigation->selected();
    return tab && !tab->filePath;
}

bool WindowCommands::canSearchHistory() const
{
    auto tab = navigation->selected();
    return tab && !tab->filePath && !tab->host;
}

bool WindowCommands::isInDialog() const
{
    if (navigation->question() || navigation->isRemoteTabDialogShown()) return true;
    auto tab = navigation->selected();
    return tab && tab->profileSave && tab->environment;
}

bool WindowCommands::canSearchOrPrint() const
{
    auto tab = navigation->selected();
    if (!tab) return false;
    return !tab->filePath || (tab->contents && tab->contents->isText());
}

bool WindowCommands::canFindAgain() const
{
    return navigation->isSearchShown() && workspace->searchResult && workspace->searchResult->matchCount > 0;
}

bool WindowCommands::isSidebarOpen() const
{
    auto tab = navigation->selected();
    return tab && tab->sidebar.isOpen;
}

bool WindowCommands::isSidebarPaneShown(int tag) const
{
    auto tab = navigation->selected();
    return tab && tab->sidebar.isOpen && tag >= 0 && size_t(tag) < sidebarPaneMenuOrder.size() &&
           tab->sidebar.pane == sidebarPaneMenuOrder[size_t(tag)];
}

bool WindowCommands::areHiddenFilesShown() const
{
    return workspace->configuration.sidebarHiddenFiles;
}

bool WindowCommands::isGitPanelOpen() const
{
    auto tab = navigation->selected();
    return tab && tab->gitPanel.isOpen;
}

bool WindowCommands::isGitPaneShown(int tag) const
{
    auto tab = navigation->selected();
    return tab && tab->gitPanel.isOpen && tag >= 0 && size_t(tag) < gitPaneMenuOrder.size() &&
           tab->gitPanel.pane == gitPaneMenuOrder[size_t(tag)];
}

bool WindowCommands::isDebugOverlayShown() const
{
    return navigation->isDebugOverlayShown();
}

} // namespace korvel
