/*
 * Turns the selected tab into a sidebar panel and sends the panel's actions back to the models.
 * Data flows one way: each build takes a snapshot of the tab, and the actions change the workspace
 * or navigation, never the snapshot. The actions keep the tab's id and weak references, then look
 * up the live state when pressed, so they may outlive the build that made them. Two tasks attached
 * to the panel keep the files and the environment current, and their identities decide when each
 * restarts.
 */
#include "Vexo/Sidebar/WindowSidebar.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/UI/ViewHost.h"

#include <asio/awaitable.hpp>

namespace korvel {

namespace {

template<class F>
void call(const F& f)
{
    if (f) f();
}

} // namespace

// Needs a workspace, which is read directly here. The tab reference is used only during the call;
// what the callbacks need from it is copied.
SidebarPanel WindowSidebar::panel(const Tab& tab) const
{
    std::weak_ptr<Workspace> weak = workspace;
    std::weak_ptr<Navigation> weakNavigation = navigation;
    auto focusTerminal = onFocusTerminal;
    auto id = tab.id;
    SidebarPanel p;
    p.pane = tab.sidebar.pane;
    p.inspection = tab.inspection;
    if (tab.inspection) p.shownPath = tab.inspection->displayPath(tab.directory, workspace->home);
    p.isAtPrompt = tab.isAtPrompt;
    if (tab.directory) p.filesPath = workspace->abbreviatingHome(*tab.directory);
    p.hasShell = !tab.filePath;
    p.isRemote = tab.host.has_value();
    // The tab is read again at the press, so only the pane changes and the current open state is
    // kept. A tab closed in the meantime is ignored.
    p.onSelect = [weakNavigation, id](SidebarPane pane) {
        auto n = weakNavigation.lock();
        if (!n) return;
        auto current = n->tab(id);
        if (!current) return;
        n->setSidebar(Sidebar{current->sidebar.isOpen, pane});
    };

    // The inspector's buttons act on the inspected item at the moment they are pressed.
    auto withPath = [weak](void (Workspace::*action)(const std::string&)) {
        // Taking the operation as a member pointer gives open, reveal and copy the same two
        // guards: without a workspace or an inspected path, nothing happens.
        return [weak, action] {
            auto w = weak.lock();
            if (!w) return;
            if (auto path = w->inspectedPath()) ((*w).*action)(*path);
        };
    };
    p.actions.open = withPath(&Workspace::openInDefaultApplication);
    p.actions.reveal = withPath(&Workspace::revealInFileManager);
    p.actions.copyPath = withPath(&Workspace::copyPath);
    // The path goes in first and the keyboard moves afterwards, so the user can go on typing
    // behind it.
    p.actions.insertPath = [weak, focusTerminal] {
        if (auto w = weak.lock()) w->insertInspectedPath();
        call(focusTerminal);
    };
    p.actions.changeDirectory = [weak, focusTerminal] {
        if (auto w = weak.lock()) w->changeDirectoryToInspected();
        call(focusTerminal);
    };

    // Kept apart from the tree, so that a known folder with no tree yet differs from having no
    // folder at all.
    p.files.hasDirectory = tab.directory.has_value();
    // Copies of the panel share this one constant tree, and later changes to the tab's tree do not
    // reach it.
    if (tab.fileTree) p.files.tree = std::make_shared<const FileTree>(*tab.fileTree);
    p.files.showsHidden = workspace->configuration.sidebarHiddenFiles;
    p.files.onSelect = [weak, id](const FileItem& item) {
        if (auto w = weak.lock()) w->selectPath(item.path, id);
    };
    p.files.onOpen = [weak](const FileItem& item) {
        if (auto w = weak.lock()) w->openFileTab(item.path);
    };
    p.files.onToggle = [weak, id](const FileItem& item) {
        if (auto w = weak.lock()) w->toggleFolder(item.path, id);
    };
    p.files.menuItems = [weak, id](const FileItem& item) {
        auto w = weak.lock();
        return w ? w->fileMenuItems(item.path, item.isFolder, id) : std::vector<PathMenuItem>{};
    };

    if (tab.environment) {
        auto& e = p.environment;
        e.environment = *tab.environment;
        e.edit = tab.variableEdit;
        e.isAtPrompt = tab.isAtPrompt;
        e.onEdit = [weak, id](std::optional<VariableEdit> edit) {
            if (auto w = weak.lock()) w->setVariableEdit(std::move(edit), id);
        };
        e.onSet = [weak, id, focusTerminal](const std::string& name, const std::string& value) {
            if (auto w = weak.lock()) {
                // The edit ends before the session is looked up, so the editor closes even when no
                // session can take the change.
                w->setVariableEdit(std::nullopt, id);
                // Session, name and value are passed as parameters, which the coroutine copies
                // into its own frame. As captures they would belong to the temporary lambda and be
                // destroyed while the coroutine is still suspended.
                if (auto session = w->sessionForVariableChange(id, name))
                    spawnTask(mainExecutor(), [](std::shared_ptr<Session> s, std::string n, std::string v) -> asio::awaitable<void> {
                        co_await s->setVariable(std::move(n), std::move(v));
                    }(session, name, value), "Set variable");
            }
            call(focusTerminal);
        };
        // Follows the same steps as setting a variable, but leaves the keyboard where it is.
        e.onUnset = [weak, id](const std::string& name) {
            auto w = weak.lock();
            if (!w) return;
            w->setVariableEdit(std::nullopt, id);
            if (auto session = w->sessionForVariableChange(id, name))
                spawnTask(mainExecutor(), [](std::shared_ptr<Session> s, std::string n) -> asio::awaitable<void> {
                    co_await s->unsetVariable(std::move(n));
                }(session, name), "Unset variable");
        };
        e.onSave = [weak, id] {
            if (auto w = weak.lock()) w->beginProfileSave(id);
        };
        // Drops the pending edit without touching the shell, then returns the keyboard.
        e.onDone = [weak, id, focusTerminal] {
            if (auto w = weak.lock()) w->setVariableEdit(std::nullopt, id);
            call(focusTerminal);
        };
    } else {
        p.environment = EnvironmentPane::Content::empty();
    }
    return p;
}

ui::View WindowSidebar::view() const
{
    // The tab in place: a file tab's whole text is not copied for its sidebar.
    auto selected = navigation->selectedTabID();
    // Points into the navigation's own tab, so it is used only while building; the tasks get a
    // copy of the id.
    const Tab* tab = selected ? navigation->tab(*selected) : nullptr;
    if (!tab || !tab->sidebar.isOpen) return ui::View();
    std::weak_ptr<Workspace> weak = workspace;
    auto id = tab->id;
    // Following restarts for another tab or folder, starts with its pane and stops without it.
    bool followsFiles = tab->sidebar.pane == SidebarPane::files && tab->directory;
    bool followsEnvironment = tab->sidebar.pane == SidebarPane::environment;
    // The folder is part of the identity, so changing directory restarts the following. When the
    // pane switches from files to environment, this value drops to 0 and the other rises from 0 to
    // the tab's hash, which ends one task and starts the other.
    std::uint64_t filesIdentity = followsFiles ? ui::hashCombine(ui::hashValue(id.text()), ui::hashValue(*tab->directory)) : 0;
    std::uint64_t environmentIdentity = followsEnvironment ? ui::hashValue(id.text()) : 0;
    // Both tasks are attached whatever the pane; the one that is not needed returns at once by its
    // flag.
    auto content = panel(*tab)
        .view()
        .task(
            [weak, id, followsFiles]() -> asio::awaitable<void> {
                auto w = weak.lock();
                if (!w || !followsFiles) co_return;
                // The local strong reference keeps the workspace alive until the following ends.
                co_await w->followFiles(id);
            },
            filesIdentity)
        .task(
            [weak, id, followsEnvironment]() -> asio::awaitable<void> {
                auto w = weak.lock();
                if (!w || !followsEnvironment) co_return;
                co_await w->followEnvironment(id);
            },
            environmentIdentity);
    // The minute clock the inspector's dates are read against.
    return ui::TimelineView(60, [content](double) { return content.environment<NowKey>(std::chrono::system_clock::now()); });
}

} // namespace korvel
