#pragma once

#include "Vexo/Window/FindBar.h"
#include "Vexo/Window/TabBar.h"
#include "Vexo/Window/UserDefaults.h"
#include "Vexo/Workspace/Navigation.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace korvel {

// The root view of a main window: the tab bar over a row of the tab's sidebar, the selected tab's
// terminal and the git panel, with the find bar, the debug overlay and the configuration warning
// bar floating over them. It keeps the window's own view state and reacts to the models' changes
// (find, selection, focus); `modelsChanged` runs the reactions after every change of the models.
// Main thread only.
class WindowScreen {
public:
    // The room between the terminal column's edges and the terminal's text, in points.
    struct Insets {
        double top, left, bottom, right;
        bool operator==(const Insets&) const = default;
    };

    // What the window hosting the screen provides.
    struct Hosting {
        // The platform view showing a tab's terminal at the given insets; none when the tab has none.
        std::function<std::shared_ptr<ui::PlatformViewHandle>(const UUID&, const Insets&)> terminalHandle;
        // Gives the keyboard to a tab's terminal or file text view, when it is in a window.
        std::function<void(const UUID&)> focus;
        // The standard window actions of the window controls.
        std::function<void()> minimize, zoom, close;
        // Starts a search task; the screen neither keeps nor cancels it.
        std::function<void(asio::awaitable<void>)> spawn;
        // Asks the host to build the screen again (a change of the screen's own state).
        std::function<void()> invalidate;
        // Reads the inspector of a tab again; the workspace's own when unset.
        std::function<void(const UUID&)> refreshInspection;
    };

    static constexpr double defaultPanelWidth = 280;
    static constexpr double panelMinimum = 200;
    static constexpr double terminalMinimum = 320;
    static constexpr std::string_view sidebarWidthKey = "sidebarWidth";
    static constexpr std::string_view gitPanelWidthKey = "gitPanelWidth";

    WindowScreen(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace, UserDefaults& defaults, Hosting hosting);

    ui::View view();

    // The change reactions: compares what they watch with the previous call; the first call only records.
    void modelsChanged();

    struct PanelWidths {
        std::optional<double> sidebar, gitPanel;
        bool operator==(const PanelWidths&) const = default;
    };
    // The open panels' widths fitted to the window.
    PanelWidths panelWidths() const;
    double sidebarWidth() const;
    double gitPanelWidth() const;
    void resizeSidebar(double width);
    void resizeGitPanel(double width);
    void focusTerminal();

    static Insets terminalInsets(const Theme& theme);

    TabBar tabBar();
    TabBar::Item item(const Tab& tab) const;

    const std::string& searchText() const { return searchText_; }
    void setSearchText(std::string text);
    void setWindowWidth(double width);
    double windowWidth() const { return windowWidth_; }
    const ui::Rect& terminalFrame() const { return terminalFrame_; }
    // The message of a new tab that could not be opened, while its alert is shown.
    bool failedToOpenTab() const { return failedToOpenTab_; }
    void dismissFailedToOpenTab();

private:
    // The selected tab's content appeared: it takes the keyboard unless it is the content shown last.
    void contentAppeared(const UUID& id);
    struct Watched {
        bool noProfileSave = true;
        bool isSearchShown = false;
        bool noHistorySearch = true;
        std::optional<UUID> selectedTabID;
        Sidebar sidebar;
        bool isRemoteTabDialogShown = false;
        bool notRenaming = true;
        bool operator==(const Watched&) const = default;
    };
    Watched watched() const;
    // Runs one of the new-tab operations; a failure is logged and shown, never dropped.
    void openTab(const std::function<void()>& open);
    void startSearch(const std::string& text);
    void changed();
    ui::View contentRow(const Theme& theme);
    ui::View terminalColumn(const Theme& theme);
    WindowFindBar findBar();

    std::shared_ptr<Navigation> navigation_;
    std::shared_ptr<Workspace> workspace_;
    UserDefaults& defaults_;
    Hosting hosting_;
    std::optional<Watched> previous_;
    bool failedToOpenTab_ = false;
    std::string searchText_;
    // The tab whose content last appeared and took the keyboard: the same content built again (a
    // change of look) leaves the keyboard where it is, in an open dialog say.
    std::optional<UUID> appearedContent_;
    // Whether the find field has the keyboard, and the last request for it served: the field
    // built again (a change of look) keeps the keyboard or leaves it where it is, in the terminal.
    bool isSearchFieldFocused_ = false;
    int servedSearchFocusRequest_ = 0;
    double windowWidth_ = std::numeric_limits<double>::infinity();
    ui::Rect terminalFrame_{};
};

} // namespace korvel
