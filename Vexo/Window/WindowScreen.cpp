/*
 * Builds a window's whole view from the navigation and workspace models, and moves keyboard focus
 * and searches along as those models change. view() stacks the tab bar over a row of side panels
 * and terminal column, then lays warnings, alerts, dialogs and window buttons on top. Callbacks
 * from those views write to the models or to this object's own fields; changed() asks the host for
 * a new build after the latter. Separately, modelsChanged() compares the models with its last
 * record and reacts to the differences. What the host must do, such as focusing or spawning, goes
 * through the hosting_ callbacks, most of them tested before use.
 */
#include "Vexo/Window/WindowScreen.h"
#include "Vexo/Window/WindowButtons.h"

#include "Vexo/Dialogs/DialogOverlays.h"
#include "Vexo/Dialogs/ReconnectBar.h"
#include "Vexo/Window/ClassicWellFrame.h"
#include "Vexo/Window/ConfigurationWarningBar.h"
#include "Vexo/Window/DebugOverlay.h"
#include "Vexo/Window/FindBar.h"
#include "Vexo/Window/PanelEdge.h"

#include "Vexo/Sidebar/WindowFileTab.h"
#include "Vexo/Sidebar/WindowSidebar.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/ScreenEffects.h"
#include "Vexo/Controls/Win95Chrome.h"
#include "Vexo/GitPanel/WindowGitPanel.h"

#include "Resources/Localized.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/UI/ViewHost.h"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

const Logger log{"WindowScreen"};

// Limits a dragged width to the room left, but never below panelMinimum. The minimum is applied to
// the room as well, so a narrow window with little or even negative room still gives panelMinimum.
double fitted(double width, double room)
{
    return std::min(std::max(width, WindowScreen::panelMinimum), std::max(room, WindowScreen::panelMinimum));
}

} // namespace

WindowScreen::WindowScreen(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace, UserDefaults& defaults, Hosting hosting)
    : navigation_(std::move(navigation)), workspace_(std::move(workspace)), defaults_(defaults), hosting_(std::move(hosting))
{
}

void WindowScreen::changed()
{
    if (hosting_.invalidate) hosting_.invalidate();
}

double WindowScreen::sidebarWidth() const { return defaults_.number(std::string(sidebarWidthKey), defaultPanelWidth); }
double WindowScreen::gitPanelWidth() const { return defaults_.number(std::string(gitPanelWidthKey), defaultPanelWidth); }

// Works out the widths to show now, with no value passed in for a closed panel. The stored widths
// are only read, so a panel squeezed by a narrow window can regain its stored width when the
// window grows.
WindowScreen::PanelWidths WindowScreen::panelWidths() const
{
    auto tab = navigation_->selected();
    std::optional<double> sidebar, gitPanel;
    if (tab && tab->sidebar.isOpen) sidebar = sidebarWidth();
    if (tab && tab->gitPanel.isOpen) gitPanel = gitPanelWidth();
    auto [s, g] = fitSidePanels(sidebar, gitPanel, windowWidth_);
    return {s, g};
}

void WindowScreen::resizeSidebar(double width)
{
    auto widths = panelWidths();
    // The room is what remains after the terminal's minimum and the other panel as it is shown
    // now, not as stored; a closed panel counts as 0. The limited width is what gets stored, so
    // dragging past the limit leaves no larger value behind.
    defaults_.setNumber(std::string(sidebarWidthKey), fitted(width, windowWidth_ - terminalMinimum - widths.gitPanel.value_or(0)));
    changed();
}

void WindowScreen::resizeGitPanel(double width)
{
    auto widths = panelWidths();
    defaults_.setNumber(std::string(gitPanelWidthKey), fitted(width, windowWidth_ - terminalMinimum - widths.sidebar.value_or(0)));
    changed();
}

// Gives the keyboard to a tab's content the first time it appears. Further appearances of the same
// tab are ignored, so a rebuilt view does not pull focus away from, say, the find field. Showing
// another tab replaces the record, so coming back focuses again.
void WindowScreen::contentAppeared(const UUID& id)
{
    if (appearedContent_ == id) return;
    appearedContent_ = id;
    if (hosting_.focus) hosting_.focus(id);
}

void WindowScreen::focusTerminal()
{
    auto id = navigation_->selectedTabID();
    if (!id || !hosting_.focus) return;
    hosting_.focus(*id);
}

WindowScreen::Insets WindowScreen::terminalInsets(const Theme& theme)
{
    // The gutter is added to the second value in every look, so text starts beyond the space for
    // block marks.
    double gutter = theme.blockMetrics.gutterWidth + theme.blockMetrics.gutterGap;
    if (theme.name == Theme::Name::classic) return {14, gutter + 16, 14, 16};
    // The third value grows with the font but has a floor: a line height of 18 gives 24 + 6 = 30,
    // and one of 22 gives 27 + 6 = 33.
    if (theme.isCRT) return {4, gutter + 10, std::max(theme.terminalFont.lineHeight + 5, 24.0) + 6, 10};
    if (theme.isMinimalZero) return {20, 24 + gutter, 20, 24};
    return {14, 20 + gutter, 18, 20};
}

void WindowScreen::setSearchText(std::string text)
{
    if (text == searchText_) return;
    searchText_ = std::move(text);
    // Typing does not search by itself: the search follows the text only while the bar is shown.
    if (navigation_->isSearchShown()) startSearch(searchText_);
    changed();
}

void WindowScreen::startSearch(const std::string& text)
{
    // Without a spawner the search is not even created, since nothing would run it.
    if (!hosting_.spawn) return;
    hosting_.spawn(workspace_->search(text));
}

void WindowScreen::setWindowWidth(double width)
{
    // The root view reports its width here after layout, and changed() asks for another build.
    // Stopping on an equal width ends that cycle once the width has settled.
    if (width == windowWidth_) return;
    windowWidth_ = width;
    changed();
}

void WindowScreen::dismissFailedToOpenTab()
{
    failedToOpenTab_ = false;
    changed();
}

void WindowScreen::openTab(const std::function<void()>& open)
{
    // Every way of opening a tab from the tab bar runs through here, so a failed start becomes an
    // alert instead of leaving the event handler as an exception. Only types derived from
    // std::exception are caught.
    try {
        open();
    } catch (const std::exception& error) {
        log.error("Could not open a new tab: {}", errorLogText(error));
        // The log keeps the reason; the alert says only what failed, as the other start failures.
        failedToOpenTab_ = true;
        changed();
    }
}

// Takes a snapshot of the model state that modelsChanged() reacts to. Several flags are stated
// negatively, so that turning true marks the end of something, such as a rename or a history
// search, which is when the terminal should get the keyboard back. With no tab selected, a closed
// sidebar stands in to keep snapshots comparable.
WindowScreen::Watched WindowScreen::watched() const
{
    Watched w;
    auto tab = navigation_->selected();
    w.noProfileSave = !tab || !tab->profileSave;
    w.isSearchShown = navigation_->isSearchShown();
    w.noHistorySearch = !workspace_->historySearch.has_value();
    w.selectedTabID = navigation_->selectedTabID();
    w.sidebar = tab ? tab->sidebar : Sidebar{false, SidebarPane::inspector};
    w.isRemoteTabDialogShown = navigation_->isRemoteTabDialogShown();
    w.notRenaming = !navigation_->renamingTabID().has_value();
    return w;
}

// Compares the current snapshot with the previous one and reacts only to what differs, so it may
// be called after any model change, however small. The first call just records a baseline: state
// already present when the window opens triggers nothing.
void WindowScreen::modelsChanged()
{
    auto now = watched();
    if (!previous_) {
        previous_ = now;
        return;
    }
    auto old = *previous_;
    previous_ = now;
    // Reads the selection when it runs, not when the change was noticed, and prefers the host's
    // own refresh over the workspace's.
    auto refresh = [this] {
        auto id = navigation_->selectedTabID();
        if (!id) return;
        if (hosting_.refreshInspection) hosting_.refreshInspection(*id);
        else workspace_->refreshInspection(*id);
    };
    if (now.noProfileSave != old.noProfileSave && now.noProfileSave) focusTerminal();
    if (now.isSearchShown != old.isSearchShown && !now.isSearchShown) {
        // The text and the kept focus go with the bar, so the next time it opens it starts empty
        // and unfocused.
        searchText_.clear();
        isSearchFieldFocused_ = false;
        focusTerminal();
    }
    if (now.noHistorySearch != old.noHistorySearch && now.noHistorySearch) focusTerminal();
    if (now.selectedTabID != old.selectedTabID) {
        // Each write below may notify and call back into this function; the record above keeps
        // those nested calls from running a reaction twice.
        workspace_->closeSearch();
        workspace_->closeHistorySearch();
        navigation_->setRenamingTabID(std::nullopt);
        refresh();
    }
    // The whole sidebar value is compared, so a switch of pane counts as well as opening or
    // closing.
    if (now.sidebar != old.sidebar) refresh();
    if (now.isRemoteTabDialogShown != old.isRemoteTabDialogShown && !now.isRemoteTabDialogShown) focusTerminal();
    if (now.notRenaming != old.notRenaming && now.notRenaming) focusTerminal();
    // Reactions that changed the models are seen by the next call as changes of their own.
    auto after = watched();
    // Closing the search after a tab switch, for example, turns isSearchShown off, and this extra
    // call runs the reaction to that. If a nested call has already dealt with it, previous_ holds
    // the new state and the extra call finds nothing to do. The recursion ends once a pass leaves
    // the models as it found them.
    if (after != now) modelsChanged();
}

TabBar::Item WindowScreen::item(const Tab& tab) const
{
    TabBar::Item item;
    item.id = tab.id;
    item.title = workspace_->tabTitle(tab);
    item.detail = tab.programTitle(workspace_->shellName());
    item.hasFailedCommand = tab.hasFailedCommand;
    item.isFile = tab.isFile();
    if (tab.environment && tab.environment->profile) item.profile = tab.environment->profile->name;
    item.hasDirectory = tab.directory.has_value();
    return item;
}

// Builds the bar anew from the models on each call. Its callbacks hold the navigation and
// workspace by shared pointer; those that open tabs also capture this object for the failure
// alert, so it must outlive the bar.
TabBar WindowScreen::tabBar()
{
    TabBar bar;
    for (const auto& tab : navigation_->tabs()) bar.items.push_back(item(tab));
    bar.selection = navigation_->selectedTabID();
    auto navigation = navigation_;
    auto workspace = workspace_;
    bar.onSelect = [navigation](const UUID& id) { navigation->setSelectedTabID(id); };
    bar.onNewTab = [this, workspace] { openTab([&] { workspace->newTab(false, std::nullopt); }); };
    bar.newTabMenu.profiles = workspace_->profileNames();
    if (auto tab = navigation_->selected(); tab && tab->environment && tab->environment->profile)
        bar.newTabMenu.currentProfile = tab->environment->profile->name;
    bar.newTabMenu.onNewHomeTab = [this, workspace] { openTab([&] { workspace->newTab(true, std::nullopt); }); };
    bar.newTabMenu.onNewProfileTab = [this, workspace](const std::string& name) { openTab([&] { workspace->newTab(false, name); }); };
    bar.onMove = [navigation](const UUID& id, const UUID& target) { navigation->moveTab(id, target); };
    bar.onRename = [navigation](const UUID& id) { navigation->beginRenaming(id); };
    bar.onClose = [workspace](const UUID& id) { workspace->closeTab(id); };
    bar.tabMenu.onNewTabWithProfile = [this, workspace](const UUID& id) { openTab([&] { workspace->newTabLike(id); }); };
    bar.tabMenu.onCopyDirectory = [workspace](const UUID& id) { workspace->copyDirectory(id); };
    // The tabs to close are looked up when the menu item is chosen, not when the bar is built, so
    // tabs opened or moved in between are counted correctly.
    bar.tabMenu.onCloseOthers = [navigation, workspace](const UUID& id) { workspace->closeTabs(navigation->otherTabIDs(id)); };
    bar.tabMenu.onCloseToTheRight = [navigation, workspace](const UUID& id) { workspace->closeTabs(navigation->tabIDsAfter(id)); };
    if (auto renaming = navigation_->renamingTabID()) {
        bar.renaming = TabBar::Renaming{*renaming, [workspace](const UUID& id, const std::string& name) { workspace->renameTab(id, name); },
                                        [navigation] { navigation->setRenamingTabID(std::nullopt); }};
    }
    bar.isFullScreen = navigation_->isFullScreen();
    bar.showsTrafficLights = navigation_->areTrafficLightsShown();
    bar.windowControls = {hosting_.minimize, hosting_.zoom, hosting_.close};
    return bar;
}

// The text, focus and last served focus request live in this object and reach the bar as bindings,
// so they survive a rebuild of the view. Text is set through setSearchText(), which makes typing
// start a search and request a new build; the two focus values are stored silently.
WindowFindBar WindowScreen::findBar()
{
    WindowFindBar find{*navigation_, *workspace_,
                       ui::Binding<std::string>([this] { return searchText_; }, [this](std::string text) { setSearchText(std::move(text)); })};
    find.keptFocus = SearchField::KeptFocus{
        ui::Binding<bool>([this] { return isSearchFieldFocused_; }, [this](bool focused) { isSearchFieldFocused_ = focused; }),
        ui::Binding<int>([this] { return servedSearchFocusRequest_; }, [this](int request) { servedSearchFocusRequest_ = request; })};
    return find;
}

ui::View WindowScreen::terminalColumn(const Theme& theme)
{
    auto tab = navigation_->selected();
    auto id = navigation_->selectedTabID();
    std::shared_ptr<ui::PlatformViewHandle> handle;
    bool isFile = tab && tab->isFile();
    // The handle stays null for a file tab, for a tab whose terminal view does not exist, and for
    // a host that supplies no handles. Except for file tabs, those cases fall through to the plain
    // background below.
    if (id && !isFile && workspace_->terminalView(*id) && hosting_.terminalHandle) handle = hosting_.terminalHandle(*id, terminalInsets(theme));
    ui::View content;
    if (handle) {
        // The host's identity is the tab: showing another tab builds a new host, and the terminal
        // it shows takes the keyboard, every time another tab's content was shown before.
        auto shown = *id;
        content = ui::PlatformView(handle)
                      .onAppear([this, shown] { contentAppeared(shown); })
                      .id(ui::hashValue(id->text()));
    } else if (isFile) {
        auto tabID = *id;
        auto path = *tab->filePath;
        content = WindowFileTab{*tab, path, workspace_, findBar().view(theme), [this, tabID] { contentAppeared(tabID); }}
                      .body(theme)
                      .id(ui::hashValue(id->text()));
    } else {
        // Forgetting the last content here lets the same tab take the keyboard again when its
        // terminal comes back; otherwise contentAppeared() would take it for a repeat.
        content = ui::ColorView(uiColor(theme.terminalBackground)).onAppear([this] { appearedContent_.reset(); });
    }
    if (id && !isFile) content = withReconnectBar(content, workspace_, *id);
    // In the minimal look the top of the content can drag the window. The strip is 20 high in
    // minimal-zero, and its height is held to 0 in the plain minimal look.
    if (theme.name == Theme::Name::minimal)
        content = content.overlay(ui::ColorView(ui::Color::clear())
                                      .contentShape(ui::Rectangle())
                                      .windowDragArea()
                                      .frame(ui::FlexFrame().maxWidth(INFINITY).minHeight(theme.isMinimalZero ? 20 : 0).maxHeight(theme.isMinimalZero ? 20 : 0)),
                                  ui::Alignment::top());
    std::vector<ui::View> floating;
    // A file tab was handed its find bar above, so adding one here would show two.
    if (!isFile) floating.push_back(findBar().view(theme));
    if (navigation_->isDebugOverlayShown() && id && !isFile) {
        if (auto view = workspace_->terminalView(*id)) {
            auto workspace = workspace_;
            // The timeline reads the statistics again at each tick without a rebuild of the
            // window. It holds its own copies of the view pointer, workspace pointer and theme, as
            // it runs after this method has returned.
            floating.push_back(ui::TimelineView(0.25, [view, workspace, theme](double) {
                return debugOverlay(view->statistics(), *workspace, FrameStatistics::Clock::now()).view(theme);
            }));
        }
    }
    auto stack = ui::VStack(ui::HorizontalAlignment::trailing(), 8, floating)
                     .padding(ui::Edge::top, theme.name == Theme::Name::classic ? 8 : 10)
                     .padding(ui::Edge::trailing, 12);
    return content.overlay(stack, ui::Alignment::topTrailing()).onFrameChange([this](ui::Rect frame) {
        if (frame == terminalFrame_) return;
        // Kept for view(), which passes it to the dialog overlays. Unlike a new window width, a
        // new frame here does not ask for a build.
        terminalFrame_ = frame;
    });
}

// Lays out, from the leading edge, the sidebar and its drag edge, the terminal column, then the
// git panel's drag edge and the panel. Each edge sits between its panel and the terminal, and
// dragging it stores a new width and requests a build that uses it.
ui::View WindowScreen::contentRow(const Theme& theme)
{
    auto widths = panelWidths();
    std::vector<ui::View> row;
    auto tab = navigation_->selected();
    if (tab && tab->sidebar.isOpen) {
        // The stored width is used when fitting returned none for an open panel.
        double width = widths.sidebar.value_or(sidebarWidth());
        row.push_back(WindowSidebar{navigation_, workspace_, [this] { focusTerminal(); }}.view().frame(width, std::nullopt));
        row.push_back(PanelEdge{width, PanelEdge::Side::leading, "sidebar.edge", [this](double w) { resizeSidebar(w); }}.view(theme));
    }
    // The column keeps its identity whether the sidebar comes before it or not: rebuilt, its
    // terminal and find bar would appear anew and the find field would take the keyboard.
    row.push_back(terminalColumn(theme).id("terminalColumn"));
    if (tab && tab->gitPanel.isOpen) {
        double width = widths.gitPanel.value_or(gitPanelWidth());
        row.push_back(PanelEdge{width, PanelEdge::Side::trailing, "gitPanel.edge", [this](double w) { resizeGitPanel(w); }}.view(theme));
        row.push_back(WindowGitPanel{width, navigation_, workspace_}.view());
    }
    auto stack = ui::HStack(ui::VerticalAlignment::center(), 0, row);
    if (theme.name == Theme::Name::classic) return ClassicWellFrame(stack.background(uiColor(theme.terminalBackground)), theme);
    return stack;
}

// Each overlay is laid over what was built before it, so the order of the steps is the stacking
// order: warnings, the failed tab alert, dialogs, window edges, screen effects and finally the
// window buttons, which stay on top.
ui::View WindowScreen::view()
{
    const Theme& theme = workspace_->theme;
    auto root = ui::VStack(ui::HorizontalAlignment::center(), 0, {tabBar().view(theme), contentRow(theme)}).padding(theme.isCRT ? 8 : 0);
    if (!workspace_->warnings.empty()) {
        auto workspace = workspace_;
        // Shows the first warning and the number of others: with three warnings the bar gets the
        // first one and 2. Dismissing it clears the whole list, not just the one on show.
        ConfigurationWarningBar bar{warningMessage(workspace_->warnings.front()), int(workspace_->warnings.size()) - 1,
                                    [workspace] { workspace->set(workspace->warnings, std::vector<Configuration::Warning>{}); }};
        root = root.overlay(bar.view(theme).padding(8).padding(ui::Edge::bottom, theme.isCRT ? 24 : 0), ui::Alignment::bottom());
    }
    // This report is the source of windowWidth_, on which the panel limits depend, so the first
    // layout is what gives them a real width.
    root = root.background(uiColor(theme.windowBackground)).onFrameChange([this](ui::Rect frame) { setWindowWidth(frame.width); });
    // The flag stays set across builds until the button or the Return key dismisses the alert, so
    // a rebuild in the meantime does not lose it.
    if (failedToOpenTab_) {
        auto alert = ui::VStack(ui::HorizontalAlignment::center(), 12,
                                {textRole(ui::Text(localized("session.startFailed.title")), TextRole::paneCodeEmphasized, theme),
                                 ui::Button(localized("alert.ok"), [this] { dismissFailedToOpenTab(); }).keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey))})
                         .foreground(uiColor(theme.tabText))
                         .padding(20)
                         .frame(ui::FlexFrame().maxWidth(420))
                         .background(uiColor(theme.surfaceRaised))
                         .modal(true);
        root = root.overlay(PanelFrame(alert, theme));
    }
    // The dialogs lie under the window's frame and the screen's effects, as the rest of the screen.
    root = root.overlay(dialogOverlays(navigation_, workspace_, terminalFrame_), ui::Alignment::topLeading())
               .overlay(Win95Edges(theme, Win95EdgeKind::window, 25))
               .overlay(ScreenEffects(theme))
               .overlay(WindowButtons(theme, navigation_, {hosting_.minimize, hosting_.zoom, hosting_.close}), ui::Alignment::topLeading());
    return lookRoot(root, theme);
}

} // namespace korvel
