#pragma once

#include "Platform/Qt/Printing.h"
#include "Vexo/App/Alerts.h"
#include "Vexo/App/MainMenu.h"
#include "Vexo/App/WindowCommands.h"
#include "Vexo/App/WindowQuestion.h"
#include "Vexo/Configuration/Theme.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvel {

class MainWindow;

// The window's root view, behind one function so the full window screen can take its place.
QWidget* makeRootView(MainWindow& window);

// One application window: its Navigation and Workspace, the Qt window and its root view. Main
// thread only.
class MainWindow {
public:
    MainWindow(const Theme& theme, int width, int height);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    const std::shared_ptr<Navigation> navigation;
    const std::shared_ptr<Workspace> workspace;

    // Asked when the user closes the window: true means closing it ends the application.
    std::function<bool()> quitsOnClose = [] { return true; };
    // Called once the window has closed and its tabs are gone.
    std::function<void(MainWindow&)> onClose;
    // Ends the application without closing any window, so the saved tabs keep every window.
    std::function<void()> quit;

    QWidget* window() const { return window_; }
    bool isInFront() const;
    void show();
    // Shows the window again where it was, hidden or minimised (keeping it maximised or full
    // screen), raises and activates it.
    void bringToFront();
    void applyTheme(const Theme& theme);
    // Opens each folder as a new tab and each file as a file tab, in order; the last one opened
    // stays selected.
    void open(const std::vector<std::string>& paths);
    // The window was asked to close (by the user or because its last tab is gone).
    void closeRequested();

    // Menu commands (MainWindow+Menu.cpp).
    const std::unique_ptr<WindowCommands> commands;
    // Prints a tab's text; the print dialog unless replaced (tests print to a file).
    std::function<void(const qt::PlainTextPrint&)> printer;
    void installMenuBar(AppCommands app);
    // The menu bar with its titles only, until installMenuBar gives it its menus: the window keeps
    // the height of its content from its first frame on.
    void installMenuTitles();
    WindowMenuCommands menuCommands();

    // Opening tabs (MainWindow+Opening.cpp).
    void restore(std::optional<SavedTabs> saved);
    void openProfileTab(const std::string& profile);
    void showStartFailure();

    // Questions (MainWindow+Questions.cpp): a yes/no question inside the window, the alert of a
    // close or quit question, and the Trash's confirmation and failure.
    asio::awaitable<bool> ask(QuestionTexts texts);
    asio::awaitable<CloseAnswer> askToClose(CloseQuestion question);
    asio::awaitable<bool> confirmTrash(std::string name);
    asio::awaitable<void> reportTrashFailure(std::string name, std::string reason);
    // Whether an alert is up on the window (it then takes no command).
    bool hasSheet() const;

    // Closing (MainWindow+Closing.cpp): the user's close asks first; a close by the program does not.
    void shouldClose();
    void close();

private:
    class Window;
    void willClose();
    void connectWorkspace();
    // The window's title follows the selected tab's; its full-screen state goes to the navigation, and
    // the profile list is read again when it comes to the front.
    void followTitle();
    // The application's icon in the workspace's look, at the next turn of the event loop.
    void applyIcon();
    void showIcon();
    // The menu bar and its menus in the look's colours.
    void applyMenuBarLook();
    std::string appliedIcon_;
    bool iconPending_ = false;
    Observers::Token iconToken_;
    // A tab added to a window the user had hidden or minimised brings it back.
    Observers::Token tabsToken_;
    size_t tabCount_ = 0;
    bool wasShown_ = false;
    Observers::Token menuNavigationToken_;
    Observers::Token menuWorkspaceToken_;
    Observers::Token titleNavigationToken_;
    Observers::Token titleWorkspaceToken_;
    QPointer<QWidget> window_;
    bool isClosing_ = false;
    bool isAskingToClose_ = false;
};

} // namespace korvel
