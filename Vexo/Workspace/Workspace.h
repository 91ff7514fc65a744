#pragma once

#include "Platform/Runtime/CancellationSource.h"
#include "Platform/Runtime/Stream.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/Configuration/Configuration.h"
#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Configuration/DockIcon.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/Dotenv.h"
#include "Vexo/Files/EnvironmentFlags.h"
#include "Vexo/Files/ItemReading.h"
#include "Vexo/Files/ProfileStore.h"
#include "Vexo/Files/ProfileSummary.h"
#include "Vexo/Git/GitRepositoryReading.h"
#include "Vexo/Git/PromptState.h"
#include "Vexo/Git/RepositoryWatching.h"
#include "Vexo/Remote/RemoteTabs.h"
#include "Vexo/Session/Session.h"
#include "Vexo/Workspace/CloseQuestion.h"
#include "Vexo/Workspace/DesktopNotification.h"
#include "Vexo/Workspace/FileSearch.h"
#include "Vexo/Workspace/FirstFrameTiming.h"
#include "Vexo/Workspace/HistorySearch.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Observers.h"
#include "Vexo/Workspace/SavedTabs.h"
#include "Vexo/Workspace/ShellHistory.h"
#include "Vexo/Workspace/TabStore.h"
#include "Vexo/Workspace/TerminalViewing.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvel {

class ItemTrashing;
class FileShowing;
class RemoteTabClient;
class SecretStoring;
class FileText;
class ShellProcess;
struct PairedMac;

// The login shell: $SHELL, else /bin/zsh.
std::string loginShell();

// One window's model apart from tab selection: configuration and theme, the terminal view of each
// tab, find state, the spare shell, timings and the services the window's operations need.
// Main thread only; made shared so that its tasks can hold it weakly.
class Workspace : public std::enable_shared_from_this<Workspace> {
public:
    struct SpareShell {
        std::shared_ptr<Session> session;
        Configuration configuration; // shell replaced by the shell path actually used
        EnvironmentVariables variables;
    };

    // How new shells are started; the application leaves the defaults.
    struct ShellSettings {
        std::optional<std::filesystem::path> integrationFolder;
        std::optional<std::map<std::string, std::string>> baseEnvironment;
        // The sessions' clock for block times; the system clock when unset.
        Session::Clock clock;
    };

    static std::shared_ptr<Workspace> make(Theme theme, std::shared_ptr<Navigation> navigation);
    Workspace(Theme theme, std::shared_ptr<Navigation> navigation);
    ~Workspace();

    Observers observers;

    // Observed fields (write through set()).
    Theme theme;
    Configuration configuration;
    std::optional<DockIcon> dockIcon;
    std::vector<Configuration::Warning> warnings;
    std::optional<std::string> configurationText;
    std::map<UUID, std::string> disconnectedTabs;
    std::set<UUID> reconnectingTabs;
    std::vector<ProfileSummary> profiles;
    bool isSpareShellReady = false;
    std::optional<std::chrono::steady_clock::duration> launchDuration;
    std::optional<std::chrono::steady_clock::duration> newTabDuration;
    std::optional<SearchResult> searchResult;
    std::optional<UUID> searchedTabID;
    std::optional<FileSearch> fileSearch;
    // The history search panel's model; none while the panel is closed.
    std::optional<HistorySearch> historySearch;

    // Callbacks set by the window.
    std::function<void()> onLastTabClosed;
    std::function<asio::awaitable<CloseAnswer>(CloseQuestion)> ask;
    std::function<void(const Theme&)> onThemeChange;
    // The columns and rows a new tab's terminal shows in this window. A shell starts at that size,
    // so what it runs first reads the window's size, not a default one; 80 x 24 when unset or none.
    std::function<std::optional<std::pair<uint16_t, uint16_t>>()> newTabGrid;

    // Plain storage.
    std::shared_ptr<ConfigurationFile> configurationFile;
    std::optional<std::string> ownWrite;
    std::unordered_map<UUID, std::shared_ptr<TerminalViewing>> terminalViews;
    std::unordered_map<UUID, std::shared_ptr<FileText>> fileTexts;
    std::unordered_map<UUID, CloseQuestion::Foreground> remoteForegrounds;
    std::unordered_map<UUID, UUID> hiddenSessionIDs;
    std::unordered_set<UUID> connectedRemoteTabs;
    const std::shared_ptr<Navigation> navigation;
    std::string home;
    bool animates = true;
    std::unordered_map<UUID, std::pair<std::string, Task>> inspectionReads;
    std::unordered_map<UUID, std::pair<UUID, std::shared_ptr<NewestStream<bool>>>> gitPanelFollows;
    std::unordered_map<UUID, UUID> environmentFollows;
    // Followed tabs whose flag went up while they were not seen at a prompt: the shell may have
    // looked at the flag just before, so the prompt seen next asks for a report.
    std::unordered_set<UUID> environmentReportsWanted;
    // Files follows whose watch misses folders: they read again at each prompt of their tab.
    std::unordered_map<UUID, std::weak_ptr<NewestStream<ChangeNotice>>> incompleteFileFollows;
    Dotenv permanentVariables;
    std::optional<SpareShell> spareShell;
    std::optional<FirstFrameTiming> launch;
    std::function<void()> onLaunched;
    std::string fileNeedle;
    int fileSearchCount = 0;
    Task tabSaving;
    // Saved tabs of this window that could not be opened (a shell that cannot start): they stay in
    // the file after the window's open tabs, so that the next launch tries them again. Its selection
    // counts while the window has no tab open.
    SavedTabs unopenedTabs;
    int historySearchCount = 0;
    // The first pause before a failed save of the tabs is tried again; it doubles up to 60 times.
    std::chrono::milliseconds saveRetryUnit{1000};

    // Services, each optional.
    std::shared_ptr<TerminalViewMaking> viewMaker;
    std::shared_ptr<PromptState> promptState;
    std::function<void(DesktopNotification)> post;
    std::function<bool()> isWindowInFront = [] { return true; };
    // The desktop's light or dark appearance (the portal's color-scheme); light when unset.
    std::function<bool()> systemIsDark;
    std::shared_ptr<ItemReading> itemReader;
    std::shared_ptr<ItemTrashing> trash;
    std::shared_ptr<RepositoryWatching> filesWatcher;
    std::shared_ptr<GitRepositoryReading> gitReader;
    std::function<asio::awaitable<std::optional<std::string>>(std::string folder)> findRoot;
    std::optional<EnvironmentFlags> environmentFlags;
    std::shared_ptr<ProfileStore> profileStore;
    std::shared_ptr<ShellHistoryReading> historyReader;
    // Puts plain text on the clipboard (the application's clipboard).
    std::function<void(const std::string&)> copyText;
    std::shared_ptr<RemoteTabClient> remoteTabClient;
    std::shared_ptr<SecretStoring> remoteHostSecrets;
    std::shared_ptr<SecretStoring> pairedMacStore;
    // Shows items in the file manager and opens documents (the application sets the desktop's).
    std::shared_ptr<FileShowing> fileShower;
    // Asks before an item goes to the Trash (yes moves it), and tells of a move that failed; both
    // set by the main window and given the item's name.
    std::function<asio::awaitable<bool>(std::string name)> confirmTrash;
    std::function<asio::awaitable<void>(std::string name, std::string reason)> reportTrashFailure;
    ShellSettings shellSettings;

    // Stores value in an observed field and tells observers when it changed.
    template<class T, class U>
    bool set(T& field, U&& value) { return observers.assign(field, std::forward<U>(value)); }

    std::shared_ptr<TerminalViewing> terminalView(const UUID& tab) const;
    std::string shellName() const;
    std::string tabTitle(const Tab& tab) const;

    // Configuration and theme.
    void followConfiguration(std::shared_ptr<ConfigurationFile> file);
    void applyConfigurationText(std::optional<std::string> text);
    void applyTheme();
    // The application calls this when the desktop switches between light and dark.
    void appearanceChanged();
    static Theme makeTheme(Configuration::ThemeName name, Theme::Appearance appearance, Configuration::Phosphor phosphor);

    // Settings actions.
    std::string abbreviatingHome(std::string_view path) const;
    asio::awaitable<void> editConfiguration(ConfigurationFile::Transform transform);
    std::optional<std::string> configurationLinkTarget() const;
    asio::awaitable<void> openConfigurationFile();
    static asio::awaitable<std::vector<std::string>> monospacedFontFamilies();

    // Terminal views of tabs.
    void addTab(Tab tab, std::shared_ptr<Session> session);
    void removeTab(const UUID& id);
    void renameTab(const UUID& id, std::string_view name);
    FirstFrameTiming startTiming();
    void timeFirstFrame(const UUID& id, FirstFrameTiming timing);
    void updateStatisticsRecording();

    // Tabs: opening, restoring, saving.
    void newTab(bool home, std::optional<std::string> profile);
    void newTabLike(const UUID& id);
    void restore(std::optional<SavedTabs> saved);
    void startSavingTabs(std::shared_ptr<TabStore> store);
    std::optional<std::string> workingDirectory(const Tab& tab) const;
    TabEnvironment tabEnvironment(const Session& session, const std::optional<std::string>& profileName,
                                  const std::optional<Dotenv>& profile) const;
    // Reads the profile list again in a task of its own; nothing without a profile store.
    void startProfileReload();
    // Installs the profile store: reads its permanent variables, follows that file (a change
    // refreshes the spare shell) and loads the profile list. Failures read as empty.
    void useProfileStore(std::shared_ptr<ProfileStore> store);
    // The text to print for the selected tab: a file tab's text, a terminal's whole text.
    asio::awaitable<std::optional<std::string>> printableText();

    // Spare shell and session making.
    std::shared_ptr<Session> makeSession(const std::string& folder, const std::optional<Dotenv>& profile);
    void startSpareShell();
    void refreshSpareShell();
    void dropSpareShell();
    void takeSpareShell(Workspace& other);
    static bool isSpareShellCurrent(const SpareShell& spare, const Configuration& configuration,
                                    const EnvironmentVariables& permanent, const std::string& loginShellPath);

    // Closing.
    std::optional<CloseQuestion::Foreground> foreground(const UUID& id) const;
    CloseQuestion::Foregrounds foregrounds() const;
    void closeTab(const UUID& id);
    void closeTabs(std::vector<UUID> ids);
    void applyCloseAnswer(const std::vector<UUID>& ids, CloseAnswer answer);
    void detachRemoteTabs();
    void closeAllTabs();

    // Find.
    asio::awaitable<void> search(std::string needle);
    asio::awaitable<void> findNext();
    asio::awaitable<void> findPrevious();
    void closeSearch();
    asio::awaitable<void> refreshFileSearch(UUID id);
    void followSearchResult(const UUID& id, const TerminalViewing& view);
    std::optional<FileSearch> fileSearchForTab(const UUID& id) const;
    std::shared_ptr<Session> searchedSession() const;

    // The command blocks of the window's local terminal tabs, in tab order, for the history search.
    // A block whose command mark was not signed by the shell has no text and is left out, so it is
    // never offered to run.
    asio::awaitable<std::vector<Block>> openTabBlocks();

    // History search (the panel's model; loads are dropped once the panel closed or opened again).
    asio::awaitable<void> toggleHistorySearch();
    // Shows the empty panel at once and returns the reading of the history, to be run; nothing
    // when the selected tab runs no local shell.
    std::optional<asio::awaitable<void>> openHistorySearch();
    void closeHistorySearch();
    void setHistoryQuery(std::string text);
    asio::awaitable<void> chooseHistoryCommand(bool run);
    HistorySearch::Target historySearchTarget() const;
    // The selected tab's session when it runs a local shell.
    std::shared_ptr<Session> selectedLocalSession() const;
    asio::awaitable<void> loadHistory(std::shared_ptr<Session> session, int generation);
    asio::awaitable<void> applyHistory(HistoryCommands commands, HistorySearch::Status status, int generation);
    asio::awaitable<void> refreshHistoryMatches();

    // Session events.
    void updateForeground(const UUID& id, const Session& session);
    // Looks up the repository root of the tab's directory (when it still is `directory`).
    void updateRoot(const UUID& id, const std::string& directory);
    // Holds the workspace weakly; returns when the session's events end.
    static asio::awaitable<void> followSessionEvents(std::weak_ptr<Workspace> workspace, std::shared_ptr<Session> session,
                                                     UUID id, std::weak_ptr<TerminalViewing> view);
    void setAtPrompt(bool atPrompt, const UUID& id);
    void askForWantedEnvironmentReport(const UUID& id);
    void setCommandLine(std::optional<std::string> line, const UUID& id);
    void recordCommandEnd(std::optional<int> exitCode, const UUID& id);
    void setRemoteTabTitle(const std::string& title, const UUID& id);
    void requestGitPanelRead(const UUID& id);
    // Whether a directory the shell reported may drive the git panel and the prompt: it must be
    // where the shell really is (OSC 7 carries no signature).
    static bool isTrustedDirectory(const std::string& reported, const std::optional<std::string>& actual);

    // Files pane (Workspace+Files).
    asio::awaitable<void> followFiles(UUID id);
    asio::awaitable<void> reloadFiles(UUID id, std::shared_ptr<ItemReading> reader);
    void refreshIncompleteFiles(const UUID& id);
    asio::awaitable<void> loadFolder(std::string folder, UUID id, std::shared_ptr<ItemReading> reader);
    void toggleFolder(const std::string& folder, const UUID& id);
    void selectPath(std::optional<std::string> path, const UUID& id);
    std::vector<PathMenuItem> fileMenuItems(const std::string& path, bool isFolder, const UUID& id);
    asio::awaitable<void> trashItem(std::string path, bool isFolder);

    // Inspector (Workspace+Inspector).
    void showDetails(const std::string& path, const UUID& id);
    void startInspection(const std::string& path, const UUID& id);
    void refreshInspection(const UUID& id);
    // The selected tab's inspected path; none without a selected tab or an inspection.
    std::optional<std::string> inspectedPath() const;
    bool storeInspection(Inspection inspection, const UUID& id, bool cancelled);
    bool updateInspectedItem(const std::string& path, const UUID& id, bool cancelled,
                             const std::function<void(InspectedItem&)>& change);

    // Path menus and path actions (Workspace+PathActions).
    std::vector<PathMenuItem> pathMenuItems(const std::string& path, bool isFolder, const UUID& id);
    std::vector<PathMenuItem> folderMenuItems(const std::string& path, const UUID& id);
    std::vector<PathMenuItem> openFileMenuItems(const std::string& path);
    asio::awaitable<void> followPath(std::string path, UUID id);
    void goToFolder(const std::string& path, const UUID& id);
    void insertPath(const std::string& path, const UUID& id);
    void revealInFileManager(const std::string& path);
    void openInDefaultApplication(const std::string& path);
    void copyPath(const std::string& path);
    void copyDirectory(const UUID& id);
    void insertInspectedPath();
    void changeDirectoryToInspected();
    std::shared_ptr<Session> session(const UUID& id) const;

    // File tabs (Workspace+FileTabs).
    void openFileTab(const std::string& path);
    asio::awaitable<void> followFile(UUID id);
    asio::awaitable<void> reloadFile(std::string path, UUID id, std::shared_ptr<ItemReading> reader);

    // Git panel (Workspace+GitPanel).
    asio::awaitable<void> followGitPanel(UUID id, std::string folder);
    std::optional<Task> loadMoreGitCommits(const UUID& id);
    void toggleGitGroup(GitGroup group, const UUID& id);
    std::vector<PathMenuItem> gitPathMenu(const std::string& path, const UUID& id);
    void applyGitRepository(const std::optional<GitRepository>& repository, const std::string& folder, const UUID& id);
    asio::awaitable<void> readGitPane(UUID id, GitRepository repository, std::shared_ptr<GitRepositoryReading> reader);

    // Tab environment (Workspace+Environment).
    void applyEnvironmentReport(const std::string& report, const UUID& id);
    void setVariableEdit(std::optional<VariableEdit> edit, const UUID& id);
    // The tab's session when the variable may be changed in its shell now: at a prompt, a valid
    // name, an integrated local shell.
    std::shared_ptr<Session> sessionForVariableChange(const UUID& id, const std::string& name) const;
    asio::awaitable<void> followEnvironment(UUID id);

    // Profiles (Workspace+Profiles).
    std::vector<std::string> profileNames() const;
    int openTabCount(const std::string& profile) const;
    void beginProfileSave(const UUID& id);
    void setProfileSave(const UUID& id, std::optional<ProfileSave> save);
    asio::awaitable<bool> saveProfile(std::string name, UUID id, bool overwriting);
    asio::awaitable<bool> renameProfile(std::string from, std::string to);
    asio::awaitable<bool> deleteProfile(std::string name);

    // Notification rules.
    void postNotification(const std::string& title, const std::string& body, const UUID& id);
    void notifyBell(Timestamp time, const UUID& id);
    void notifyCommandEnded(const Block& block, const UUID& id);
    static std::string durationText(std::chrono::seconds duration);

    // Remote tabs: listing a host, opening and reconnecting its tabs, ending them on quit, and the
    // paired machines of the settings screen. The per-tab state above is the only copy: the
    // remote-tab model reads and writes these fields.
    // Machines paired with this one, oldest first (observed).
    std::vector<PairedMac> pairedMacs;
    // Starts the connection to a host; unset, remoteTabClient's ssh. Tests join an in-process host.
    std::function<RemoteTabClient::Connection(const RemoteHost&)> connectRemoteHost;
    // A paired machine was forgotten: the serving side closes its live connections.
    std::function<void(const UUID& clientID)> onForgetPairedMac;
    // Throws RemoteTabFailure; onPairingCode gets each code the host shows, then none once paired.
    asio::awaitable<HiddenSessionList> listHiddenSessions(RemoteHost host,
                                                          std::function<void(std::optional<std::string>)> onPairingCode);
    // Opens a new hidden session (no id) or attaches to a listed one; gives the new tab's id.
    asio::awaitable<UUID> openRemoteTab(HiddenSessionList list, std::optional<UUID> sessionID);
    asio::awaitable<void> reconnectRemoteTab(UUID tabID);
    // Sends end on every remote tab and returns once it was written.
    asio::awaitable<void> endRemoteTabs();
    asio::awaitable<void> loadPairedMacs();
    asio::awaitable<void> forgetPairedMac(UUID id);
    // A remote tab's session on the shell, starting from the serving side's snapshot.
    std::shared_ptr<Session> makeRemoteSession(std::shared_ptr<RemoteShell> shell, uint16_t columns, uint16_t rows,
                                               std::vector<uint8_t> snapshot);

    // Adds a terminal tab for a new session (its directory, environment and panels).
    UUID addNewTab(std::shared_ptr<Session> session, std::optional<std::string> directory,
                   const std::optional<std::string>& profileName, const std::optional<Dotenv>& profile,
                   std::optional<std::string> name = std::nullopt, Sidebar sidebar = {}, GitPanel gitPanel = {});

private:
    std::shared_ptr<RemoteTabs> remoteTabs();
    std::shared_ptr<RemoteTabs> remoteTabs_;

    std::weak_ptr<Workspace> weak() { return weak_from_this(); }
    // Runs read for every change notice until the stream ends, the task is cancelled or the
    // workspace goes.
    static asio::awaitable<void> readOnChanges(std::weak_ptr<Workspace> weakSelf,
                                               std::shared_ptr<NewestStream<ChangeNotice>> changes,
                                               std::function<asio::awaitable<void>(Workspace&)> read,
                                               std::function<void(Workspace&, const ChangeNotice&)> onNotice = {});
    bool isInFront(const UUID& id) const;
    asio::awaitable<void> runFileSearch(Tab tab, std::string needle);
    asio::awaitable<void> stepMatch(bool forward);
    static asio::awaitable<void> followPrompt(std::weak_ptr<Workspace> workspace, std::string directory,
                                              std::weak_ptr<TerminalViewing> view);
    std::shared_ptr<Session> chooseSession(const std::optional<std::string>& folder,
                                           const std::optional<std::string>& profileName,
                                           std::optional<Dotenv>& usedProfile);

    // The last ranking's query and the indices of its matches: a query that extends it only looks
    // at those (ranking again after each typed character stays cheap on long histories).
    struct HistoryRanking {
        std::string query;
        std::shared_ptr<const std::vector<HistoryCommand>> commands;
        std::shared_ptr<const std::vector<uint32_t>> matched;
    };
    HistoryRanking historyRanking_;
    // The last history the panel read and what it was made of: a reopening over the same file and
    // the same tab commands shows it again instead of reading a second copy. Let go once the panel
    // has stayed closed for a moment.
    struct KeptHistory {
        std::string path;
        std::optional<ShellHistoryStamp> stamp;
        std::vector<Block> blocks;
        HistoryCommands commands;
    };
    std::optional<KeptHistory> keptHistory_;
    // Cancelled when the panel closes, so that a read it no longer needs stops.
    CancellationSource historyReading_;
    asio::awaitable<std::vector<HistoryMatch>> rankHistory(std::string query, HistoryCommands commands);
    void updateHistorySearch(const std::function<void(HistorySearch&)>& change);

    // The configuration follow's stream: ended with the workspace, so its task does not wait for
    // the file's next change to learn that the window is gone.
    std::shared_ptr<ConfigurationFile::Changes> configurationChanges_;
    std::shared_ptr<ConfigurationFile::Changes> permanentChanges_;
    // Profile reloads overlap (a save, a rename, a delete, each prompt and a window coming to the
    // front start one) and their reads can finish out of order: only a read started after the last
    // one shown is kept.
    uint64_t profileReloadsStarted_ = 0;
    uint64_t profileReloadShown_ = 0;
    static asio::awaitable<void> reloadProfiles(std::weak_ptr<Workspace> weakSelf);
};

} // namespace korvel
