/*
 * Builds the menu for a file or folder path and carries out its choices. pathMenuItems puts folder
 * or file entries between the shared ones, and each action holds a weak reference to the window
 * and calls back into methods such as goToFolder or openFileTab. Typing into a shell goes through
 * session(id) and needs the tab to be at its prompt, while revealing, opening and copying go
 * through fileShower and copyText, which may be unset. followPath makes the same folder-or-file
 * choice after asking itemReader what the path is.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Files/FileShowing.h"
#include "Platform/Runtime/Executors.h"
#include "Resources/Localized.h"
#include "Vexo/Files/ShellQuoting.h"
#include "Vexo/Workspace/TerminalViewing.h"

namespace korvel {

namespace {

PathMenuItem menuItem(std::string_view key, bool isEnabled, bool startsSection, std::function<void()> action)
{
    PathMenuItem item;
    item.title = localized(key);
    item.isEnabled = isEnabled;
    item.startsSection = startsSection;
    item.action = std::move(action);
    return item;
}

// An action that does nothing once the window's model is gone.
template<class F>
std::function<void()> weakly(std::weak_ptr<Workspace> weakSelf, F act)
{
    return [weakSelf = std::move(weakSelf), act = std::move(act)] {
        if (auto self = weakSelf.lock()) act(*self);
    };
}

// Types a command line into the shell: the session clears the line first and sends a return after.
void runCommand(std::shared_ptr<Session> session, std::string command)
{
    // The session is a parameter of the coroutine, so its frame keeps it alive until the command
    // has been handed over.
    auto body = [](std::shared_ptr<Session> session, std::string command) -> asio::awaitable<void> {
        co_await session->runCommand(std::move(command));
    };
    spawnTask(mainExecutor(), body(std::move(session), std::move(command)), "Run command");
}

} // namespace

std::vector<PathMenuItem> Workspace::pathMenuItems(const std::string& path, bool isFolder, const UUID& id)
{
    auto tab = navigation->tab(id);
    // This only decides whether entries are enabled. goToFolder and insertPath test isAtPrompt
    // again when chosen, since a program may have started after the menu was built.
    bool atPrompt = tab && tab->isAtPrompt;
    std::vector<PathMenuItem> items;
    items.push_back(menuItem("pathMenu.showDetails", true, false,
                             weakly(weak(), [path, id](Workspace& self) { self.showDetails(path, id); })));
    // The first entry of either list starts a section, and so does the reveal entry below, which
    // sets the middle block apart on both sides.
    auto middle = isFolder ? folderMenuItems(path, id) : openFileMenuItems(path);
    items.insert(items.end(), middle.begin(), middle.end());
    items.push_back(menuItem("pathMenu.revealInFinder", true, true,
                             weakly(weak(), [path](Workspace& self) { self.revealInFileManager(path); })));
    items.push_back(menuItem("pathMenu.copyPath", true, false,
                             weakly(weak(), [path](Workspace& self) { self.copyPath(path); })));
    items.push_back(menuItem("pathMenu.insertPath", atPrompt, false,
                             weakly(weak(), [path, id](Workspace& self) { self.insertPath(path, id); })));
    return items;
}

std::vector<PathMenuItem> Workspace::folderMenuItems(const std::string& path, const UUID& id)
{
    auto tab = navigation->tab(id);
    bool atPrompt = tab && tab->isAtPrompt;
    // Only the profile a new tab here starts with; menus are built for every row shown.
    std::optional<std::string> profileName;
    std::optional<Dotenv> profile;
    // Name and variables are copied, so the new tab gets the profile as it was when the menu was
    // built, even if this tab closes or changes first.
    if (tab && tab->environment && tab->environment->profile) {
        profileName = tab->environment->profile->name;
        Dotenv variables;
        variables.variables = tab->environment->profile->variables;
        profile = std::move(variables);
    }
    return {
        menuItem("pathMenu.goToFolder", atPrompt, true,
                 weakly(weak(), [path, id](Workspace& self) { self.goToFolder(path, id); })),
        menuItem("pathMenu.newTabHere", true, false, weakly(weak(), [path, profileName, profile](Workspace& self) {
                     auto session = self.makeSession(path, profile);
                     if (session) self.addNewTab(std::move(session), path, profileName, profile);
                 })),
    };
}

std::vector<PathMenuItem> Workspace::openFileMenuItems(const std::string& path)
{
    return {
        menuItem("pathMenu.openInTab", true, true, weakly(weak(), [path](Workspace& self) { self.openFileTab(path); })),
        menuItem("pathMenu.openInDefaultApp", true, false,
                 weakly(weak(), [path](Workspace& self) { self.openInDefaultApplication(path); })),
    };
}

asio::awaitable<void> Workspace::followPath(std::string path, UUID id)
{
    auto reader = itemReader;
    if (!reader) co_return;
    // Taken before the suspension, because the window may be gone when the read ends; after it,
    // members are reached through self alone.
    auto weakSelf = weak();
    auto item = co_await reader->inspect(path);
    auto self = weakSelf.lock();
    if (!self || !item) co_return;
    if (item->isFolder) self->goToFolder(path, id);
    else self->openFileTab(path);
}

// Gives null for a tab without a terminal view, which the callers here take as nothing to type
// into.
std::shared_ptr<Session> Workspace::session(const UUID& id) const
{
    auto view = terminalView(id);
    return view ? view->session() : nullptr;
}

void Workspace::goToFolder(const std::string& path, const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    // Text typed while a program runs would reach that program instead of the shell, so nothing is
    // sent away from the prompt.
    if (!tab || !tab->isAtPrompt) return;
    auto shell = session(id);
    if (!shell) return;
    // Escaping keeps a path with spaces or shell characters a single argument to cd.
    runCommand(std::move(shell), "cd " + shellEscapedPath(path));
}

void Workspace::insertPath(const std::string& path, const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    if (!tab || !tab->isAtPrompt) return;
    auto shell = session(id);
    if (!shell) return;
    // Just the escaped path is pasted, with no return added here, so the user can go on editing
    // the line.
    shell->send(Session::Paste{shellEscapedPaths({path})});
}

void Workspace::revealInFileManager(const std::string& path)
{
    if (fileShower) fileShower->reveal(path);
}

void Workspace::openInDefaultApplication(const std::string& path)
{
    if (!fileShower) return;
    // Opening never runs a program: programs and launchers are shown in the file manager instead.
    if (mustRevealInstead(path)) fileShower->reveal(path);
    else fileShower->open(path);
}

void Workspace::copyPath(const std::string& path)
{
    if (copyText) copyText(path);
}

void Workspace::copyDirectory(const UUID& id)
{
    auto tab = navigation->tab(id);
    if (tab && tab->directory && copyText) copyText(*tab->directory);
}

void Workspace::insertInspectedPath()
{
    auto path = inspectedPath();
    // inspectedPath() also looks at the selected tab, so the path and the id belong together.
    auto id = navigation->selectedTabID();
    if (path && id) insertPath(*path, *id);
}

void Workspace::changeDirectoryToInspected()
{
    auto path = inspectedPath();
    auto id = navigation->selectedTabID();
    if (path && id) goToFolder(*path, *id);
}

} // namespace korvel
