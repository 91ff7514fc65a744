#pragma once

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
    void applyTheme(const Theme& theme);
    // Opens each folder as a new tab (a file opens its folder), selecting the last one.
    void open(const std::vector<std::string>& paths);
    // The window was asked to close (by the user or because its last tab is gone).
    void closeRequested();

private:
    class Window;
    QPointer<QWidget> window_;
    bool isClosing_ = false;
};

} // namespace korvel
