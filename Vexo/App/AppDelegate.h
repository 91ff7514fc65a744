#pragma once

#include "Vexo/App/InstanceRequest.h"
#include "Vexo/App/MainWindow.h"
#include "Vexo/App/Notifier.h"
#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Workspace/FirstFrameTiming.h"
#include "Vexo/Workspace/TabStore.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <vector>

namespace korvel {

class InstanceServer;
class HiddenSession;
class RemoteTabHost;
class SecretStoring;

// The application's delegate and composition root: makes and owns the windows, the saved-tabs
// store and the notifier; takes requests from later starts of the program. Main thread only.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    AppDelegate(FirstFrameTiming launch, std::shared_ptr<InstanceServer> instanceServer);
    ~AppDelegate();

    std::vector<std::unique_ptr<MainWindow>> windows;
    const std::shared_ptr<TabStore> tabStore;
    std::unique_ptr<Notifier> notifier;
    const FirstFrameTiming launch;
    // The serving side of remote tabs; made when the launch completes.
    std::shared_ptr<RemoteTabHost> remoteTabHost;
    // Secrets of the machines paired with this one, and of the hosts this one opens tabs on.
    const std::shared_ptr<SecretStoring> pairedMacs;
    const std::shared_ptr<SecretStoring> hostSecrets;
    bool hasLaunched = false;
    bool hasCompletedLaunch = false;
    // What was asked to open before the launch completed; opened after the first window's tabs, in order.
    std::vector<InstanceRequest> launchRequests;

    // The launch: headless at login, else the first window with the saved or one new tab.
    void didFinishLaunching(bool asLoginItem);
    MainWindow& makeWindow();
    asio::awaitable<void> showFirstWindow(MainWindow& window);
    // Whether the window is still one of this delegate's (a window goes when its last tab closes).
    bool holds(const MainWindow& window) const;
    void completeLaunch();
    MainWindow* frontWindow() const;
    void openWindow(std::optional<SavedTabs> saved);

    // A request of this start's command line or of a later start.
    void handle(InstanceRequest request);
    void reopen();
    void open(const std::vector<std::string>& paths);
    void showNotifiedTab(const UUID& tab);
    void windowDidClose(MainWindow& window);
    bool quitsOnClose() const;
    // Ends the application; the windows stay in the saved tabs.
    void quit();
    void willTerminate();

    // The settings window, made on the front window's model at the first request.
    std::unique_ptr<SettingsWindow> settingsWindow;
    void showSettingsWindow();

    // Remote tabs and hidden sessions.
    // Asks the front window whether to pair with the machine; false at once without a window.
    asio::awaitable<bool> askToPair(std::string macName, std::string code);
    void notifyHiddenSessionStarted(const std::shared_ptr<HiddenSession>& session);
    // The host listens or keeps hidden sessions.
    bool isServing() const;
    // The host fell idle: with no window left the application ends.
    void quitIfIdle();
    asio::awaitable<void> removeLoginItemAndQuit();
    // After the quit question: `close` ends every window's remote tabs on the other machine (when
    // any was asked about); anything else lets them go, their shells living on there.
    asio::awaitable<void> settleRemoteTabs(bool endsRemoteTabs);

    // The menu bar (AppDelegate+Menu.cpp): each window gets one once the launch completed.
    AppCommands menuCommands();
    void installMainMenu(MainWindow& window);
    void newWindow();
    void openProfileWindow(const std::string& profile);
    std::optional<std::string> currentProfile() const;
    void placeWindow(MainWindow& window, MainWindow* after);
    void showAboutPanel();

    // Quitting (AppDelegate+Quit.cpp): asks once, in the front window, about what still runs, then
    // ends or detaches the remote tabs and quits. The system's quit (logout, a signal) asks only
    // about running programs.
    void shouldTerminate(bool systemInitiated = false);
    // The hidden sessions this computer keeps for others; set while a remote-tab host runs.
    std::function<int()> hiddenSessionCount;
    void finishAskingToQuit();

private:
    void launchHeadless();
    // Later starts' requests reach handle() from now on.
    void takeRequests();
    void startRemoteTabHost();
    void wireRemoteTabs(MainWindow& window);
    void post(const DesktopNotification& notification);
    std::weak_ptr<AppDelegate> weak() { return weak_from_this(); }

    std::shared_ptr<InstanceServer> instanceServer_;
    bool isTerminating_ = false;
    bool isAskingToQuit_ = false;
    QPointer<QWidget> aboutPanel_;
};

} // namespace korvel
