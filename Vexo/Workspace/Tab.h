#pragma once

#include "Vexo/Files/FileContents.h"
#include "Vexo/Files/FileTree.h"
#include "Vexo/Files/Inspection.h"
#include "Vexo/Files/TabEnvironment.h"
#include "Vexo/Files/VariableEdit.h"
#include "Vexo/Git/GitBranches.h"
#include "Vexo/Git/GitCommit.h"
#include "Vexo/Git/GitGroup.h"
#include "Vexo/Git/GitPanel.h"
#include "Vexo/Git/GitRepository.h"
#include "Vexo/Git/GitStash.h"
#include "Vexo/Git/GitWorktree.h"
#include "Vexo/Remote/RemoteHost.h"
#include "Vexo/Workspace/Sidebar.h"
#include "Platform/Runtime/UUID.h"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvel {

// A profile save in progress in the environment pane.
enum class ProfileSave { naming, overwriting };

// One tab of a window: a local shell, a remote tab (host set) or a file tab (filePath set).
struct Tab {
    UUID id = UUID::make();
    std::optional<std::string> filePath;
    std::optional<RemoteHost> host;
    std::optional<std::string> shellTitle;
    std::optional<std::string> program;
    std::optional<std::string> directory;
    std::optional<std::string> root;
    std::optional<std::string> commandLine;
    std::optional<std::vector<std::string>> arguments;
    bool isAtPrompt = false;
    bool hasFailedCommand = false;
    std::optional<std::chrono::system_clock::time_point> lastBellNotification;
    std::optional<std::string> name;
    Sidebar sidebar;
    GitPanel gitPanel;
    std::optional<Inspection> inspection;
    std::optional<std::string> gitPanelFolder;
    std::optional<GitRepository> gitRepository;
    std::vector<GitCommit> gitCommits;
    bool hasMoreGitCommits = false;
    GitBranches gitBranches;
    std::vector<GitWorktree> gitWorktrees;
    std::vector<GitStash> gitStashes;
    std::set<GitGroup> collapsedGitGroups;
    std::optional<FileTree> fileTree;
    std::optional<FileContents> contents;
    std::optional<TabEnvironment> environment;
    std::optional<VariableEdit> variableEdit;
    std::optional<ProfileSave> profileSave;

    bool operator==(const Tab&) const = default;

    bool isRemote() const { return host.has_value(); }
    bool isFile() const { return filePath.has_value(); }
    bool isLocalTerminal() const { return !host && !filePath; }

    std::string defaultTitle(std::string_view fallback, std::string_view home) const;
    // Sets name from typed text: blank, or the title the tab shows anyway, clears it.
    void rename(std::string_view typed, std::string_view fallback, std::string_view home);
    std::optional<std::string> programTitle(std::string_view shellName) const;
    std::optional<std::string> enclosingRoot(std::string_view home) const;
    static Tab fileTab(const std::string& path, const Tab* beside);
    GitPanel::Contents gitPanelContents() const;
    std::optional<std::string> gitPanelSubtitle(std::string_view home) const;

private:
    std::optional<std::string> panelFolder() const;
};

// The short title of a command's words ("npm run dev" → "npm dev"), or none for no words.
std::optional<std::string> commandTitle(const std::vector<std::string>& words);
// A command line split into words the way the shell would, up to the first |, ; or &.
std::vector<std::string> splitCommandLine(std::string_view line);
// The first word that is neither an option nor a redirection or its target.
std::optional<std::string> firstPlainArgument(const std::vector<std::string>& words);

// "~" for home, "~/x" inside it; any other path unchanged (exact, case-sensitive).
std::string abbreviatingHome(std::string_view path, std::string_view home);
// The last path component, or the path itself when that is empty.
std::string lastPathComponent(std::string_view path);
// The path without its last component ("/" for a top-level item).
std::string parentPath(std::string_view path);

} // namespace korvel
