#pragma once

#include "Vexo/Workspace/Workspace.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace korvel {

class SettingsScreen;
class UserDefaults;

// The settings window: a fixed-width top-level window hosting the settings screen, its height
// following what the screen needs (at most the screen's available height), in the workspace's
// theme. Like the main windows it has no window manager's frame: it draws its own close button and
// moves by its toolbar. Escape and Ctrl+Shift+W close it; closing only hides it, and the next show finds a
// fresh screen. It reloads the profiles whenever it becomes active. Main thread only.
class SettingsWindow {
public:
    static constexpr int contentWidth = 680;
    static constexpr int initialHeight = 600;

    SettingsWindow(std::shared_ptr<Workspace> workspace, std::optional<double> fixedHeight, UserDefaults& defaults);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    QWidget* window() const { return window_; }
    const std::shared_ptr<Workspace>& workspace() const { return workspace_; }
    // The screen shown now (replaced by a fresh one on every close).
    const std::shared_ptr<SettingsScreen>& screen() const { return screen_; }
    double naturalHeight() const { return naturalHeight_; }

    // How far below the top the close button's centre lies, by look.
    static double buttonsCentre(const Theme& theme);

    void centre();
    void show();
    void close();

private:
    class Window;
    friend class Window;
    void makeContent();
    void applyTheme(const Theme& theme);
    void fitToNaturalHeight();
    void becameActive();
    void closed();

    std::shared_ptr<Workspace> workspace_;
    std::optional<double> fixedHeight_;
    UserDefaults& defaults_;
    double naturalHeight_ = 0;
    QPointer<QWidget> window_;
    QPointer<QWidget> content_;
    std::shared_ptr<SettingsScreen> screen_;
    std::optional<Theme> appliedTheme_;
    Observers::Token themeToken_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace korvel
