/*
 * Turns the plain values in a TabBar into a view tree for the tab strip, its menus and the title
 * area above or behind it, in one of five looks derived from the theme. TabBar::view draws each
 * tab through tabShape, wrapped around a tabLabel or, for the tab being renamed, around
 * tabNameField. The closures in the tree run long after view() has returned, so they hold copies
 * of the bar, ids and menus instead of references. User actions leave through the bar's callbacks,
 * and nothing here changes the items, the selection or the renaming. The strip and its drop
 * handlers share one slot for the view host, which is filled when the strip is built and read when
 * a drag enters a tab.
 */
#include "Vexo/Window/TabBar.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/Icons.h"
#include "Vexo/Controls/TitleStrip.h"
#include "Vexo/Controls/Win95Chrome.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include "Platform/UI/Gestures.h"
#include "Platform/UI/ViewHost.h"

#include <algorithm>

namespace korvel {

namespace {

// The theme describes its look by a name plus flags. Folding them into one value lets the drawing
// code switch on it, while code that only needs the minimal family as a whole still tests
// theme.name.
enum class Look { classic, win95, minimal, crt, minimalZero };

// The order of the tests decides: a minimal theme with both flags set counts as crt, and the win95
// flag matters only when the name is not minimal.
Look lookOf(const Theme& theme)
{
    if (theme.name == Theme::Name::minimal) {
        if (theme.isCRT) return Look::crt;
        if (theme.isMinimalZero) return Look::minimalZero;
        return Look::minimal;
    }
    return theme.win95 ? Look::win95 : Look::classic;
}

// Without a profile the title comes from a separate text that has no place for a name. Both
// callers disable the item in that case.
std::string profileItemTitle(const std::optional<std::string>& profile)
{
    return profile ? localizedFormat("tabBar.menu.newProfileTab ", *profile) : localized("tabBar.menu.newProfileTabNone");
}

// The key is looked up in the catalog, so titles that are already finished text, such as profile
// names, must go to ui::MenuItem directly.
ui::MenuItem item(std::string_view key, std::function<void()> action, bool enabled = true)
{
    return ui::MenuItem(localized(key), std::move(action), enabled);
}

// The number is the tab's place counted from 1 and appears only in the minimalZero look, which
// returns early with a single text. The other looks collect their parts in drawing order, leaving
// out those that don't apply.
ui::View tabLabel(const TabBar::Item& item, int number, bool isSelected, const Theme& theme)
{
    auto look = lookOf(theme);
    if (look == Look::minimalZero) {
        // The spaces are part of the text so that the tint behind a selected tab covers them too.
        // Tab 2 titled "zsh" with detail "~/src" gives " 2 zsh ~/src", and one more space at the
        // end when selected.
        std::string text = " " + std::to_string(number) + " " + item.title;
        if (item.detail) text += " " + *item.detail;
        if (isSelected) text += " ";
        return ui::Text(text);
    }
    std::vector<ui::View> parts;
    // The failure mark is pushed first so that it stands before the title. The crt look draws it
    // as a 5 by 5 square in the tab's text colour instead of the usual dot.
    if (item.hasFailedCommand) parts.push_back(look == Look::crt ? ui::Rectangle().fill(uiColor(theme.tabText)).frame(5, 5) : FailedDot());
    if (item.isFile && theme.name == Theme::Name::classic) parts.push_back(FileIcon(false, false, uiColor(theme.tabText)));
    parts.push_back(ui::Text(item.title));
    if (item.detail) {
        auto detail = ui::View(ui::Text(*item.detail));
        // In CRT both texts take the tab shape's font and colour.
        if (look != Look::crt)
            detail = textRole(detail, TextRole::tab, theme).foreground(uiColor(theme.win95 ? theme.textMuted : theme.terminalTextMuted));
        parts.push_back(detail);
    }
    double spacing = look == Look::crt ? 6 : theme.name == Theme::Name::minimal ? 7 : 8;
    return ui::HStack(ui::VerticalAlignment::center(), spacing, parts);
}

// A drawn tab: font, colour, size, background and outline of its look. Pressing changes nothing.
ui::View tabShape(ui::View content, bool isSelected, bool isEditing, const Theme& theme)
{
    auto look = lookOf(theme);
    // In minimalZero the selected tab keeps the same text role as the others, so there selection
    // shows only in the colours. In the other looks the role changes with the selection.
    auto role = look == Look::minimalZero ? TextRole::widget : isSelected ? TextRole::activeTab : TextRole::tab;
    auto text = textRole(content, role, theme).lineLimit(1);
    auto colour = [&](const ThemeColor& selected, const ThemeColor& other) { return uiColor(isSelected ? selected : other); };
    auto line = [](ui::Color color) { return ui::Rectangle().fill(color).frame(ui::FlexFrame().maxWidth(INFINITY).minHeight(1).maxHeight(1)); };
    switch (look) {
    case Look::crt:
        // The line is built for every tab, clear when not selected, and the padding of 1 reserves
        // its room. Selecting a tab therefore doesn't change its height through the underline.
        return text.foreground(colour(theme.tabText, theme.tabTextMuted))
            .padding(ui::Edge::bottom, 1)
            .overlay(line(isSelected ? uiColor(theme.tabText) : ui::Color::clear()), ui::Alignment::bottom())
            .contentShape(ui::Rectangle());
    case Look::minimalZero: {
        // The tab is exactly one terminal line high, the same height view() gives the whole row in
        // this look.
        auto tab = text.frame(std::nullopt, theme.terminalFont.lineHeight)
                       .foreground(colour(theme.onTint, theme.terminalTextMuted))
                       .background(isSelected ? uiColor(theme.tintFill) : ui::Color::clear());
        if (isEditing) tab = tab.overlay(ui::Rectangle().stroke(uiColor(theme.tintFill)));
        return tab.contentShape(ui::Rectangle());
    }
    case Look::minimal: {
        auto shape = ui::RoundedRectangle(theme.tabCornerRadius());
        return text.foreground(colour(theme.tabText, theme.tabTextMuted))
            .padding(ui::Edge::leading | ui::Edge::trailing, 12)
            .frame(std::nullopt, 26)
            .background(shape.fill(isSelected ? uiColor(theme.surface) : ui::Color::clear()))
            .overlay(shape.stroke(isEditing ? uiColor(theme.tintFill) : ui::Color::clear()))
            .contentShape(ui::Rectangle());
    }
    case Look::classic: {
        double r = theme.tabCornerRadius();
        // The selected tab is 26 high against 23, and since the row is aligned at the bottom it
        // stands 3 above its neighbours. While editing, the side padding drops from 14 to 8
        // because the rename field brings 4 + 1 of its own on each side, 13 in all.
        auto shape = ui::UnevenRoundedRectangle(ui::CornerRadii{r, 0, 0, r});
        // The selected tab's outline reaches 1 below it, over the well's top edge.
        return text.foreground(uiColor(theme.tabText))
            .padding(ui::Edge::leading | ui::Edge::trailing, isEditing ? 8 : 14)
            .frame(std::nullopt, isSelected ? 26 : 23)
            .background(shape.fill(colour(theme.terminalBackground, theme.surfacePressed)))
            .overlay(shape.stroke(uiColor(theme.border)).padding(ui::Edge::bottom, isSelected ? -1 : 0));
    }
    case Look::win95:
        // Negative insets let the tab draw past its frame: the selected one over its left
        // neighbour and below the row, the others 1 over their right neighbour.
        return text.foreground(uiColor(theme.tabText))
            .padding(ui::Edge::leading | ui::Edge::trailing, isEditing ? 8 : 14)
            .frame(std::nullopt, isSelected ? 28 : 24)
            .background(uiColor(theme.surface))
            .overlay(Win95Edges(theme, Win95EdgeKind::tab, 0))
            .padding(isSelected ? ui::EdgeInsets{0, -2, -2, 0} : ui::EdgeInsets{0, 0, 0, -1});
    }
    // Each look has returned by now; this covers only a value outside the enum.
    return text;
}

// The theme is captured by value because the returned style is called later, whenever the button
// is drawn.
ui::ButtonStyle newTabButtonStyle(const Theme& theme)
{
    return [theme](const ui::ButtonConfiguration& c) -> ui::View {
        // The crt button is only its text. The bottom padding of 1 matches the room tabShape keeps
        // for the underline, so the plus sign lines up with the tab titles.
        if (theme.isCRT)
            return textRole(c.label, TextRole::tab, theme).foreground(uiColor(c.isPressed ? theme.tabText : theme.tabTextMuted)).padding(ui::Edge::bottom, 1);
        bool classic = theme.name == Theme::Name::classic;
        double r = theme.controlCornerRadius();
        auto shape = ui::RoundedRectangle(r);
        // Symbol scale: small in the classic looks, medium in the minimal ones.
        auto label = c.label.font(ui::Font::system(classic ? 11 : 13, classic ? ui::FontWeight::black : ui::FontWeight::regular));
        auto body = label.foreground(uiColor(theme.controlText))
                        .frame(24, 22)
                        .background(uiColor(c.isPressed ? theme.surfacePressed : theme.surface));
        if (classic) body = body.overlay(Bevel(theme, c.isPressed, r));
        // A press always swaps the surface colour here. The classic looks add the bevel's pressed
        // state, the minimal ones fade the button to 0.8 instead.
        return body.clipShape(shape)
            .overlay(shape.strokeBorder(uiColor(theme.borderStrong)))
            .opacity(!classic && c.isPressed ? 0.8 : 1)
            .contentShape(shape);
    };
}

// The rename field, sized to its text, committing or cancelling exactly once.
ui::View tabNameField(const TabBar::Item& item, const TabBar::Renaming& renaming, const Theme& theme)
{
    return ui::Dynamic([item, renaming, theme](ui::BuildContext& context) {
        // The edited text starts as the tab's title. The hidden sizer below reads the same state,
        // so the field grows and shrinks as the user types.
        auto text = context.state<std::string>(item.title);
        // The flag sits behind a shared pointer kept in the view's state, so closures made by
        // different builds of the field all see the same one. A plain bool captured by value would
        // let each closure finish the renaming once more.
        auto finished = context.state<std::shared_ptr<bool>>(std::make_shared<bool>(false));
        auto flag = *finished;
        auto commit = [flag, renaming, id = item.id, text] {
            if (*flag) return;
            *flag = true;
            // The flag is set before the callback runs: the callback may end the renaming and
            // remove the field, whose disappearance calls commit again.
            if (renaming.onCommit) renaming.onCommit(id, *text);
        };
        // Cancelling uses up the same flag as committing. After Escape the field goes away and
        // onDisappear calls commit, which then returns at once instead of saving the abandoned
        // text.
        auto cancel = [flag, renaming] {
            if (*flag) return;
            *flag = true;
            if (renaming.onCancel) renaming.onCancel();
        };
        // Starts as true so that the field asks for the keyboard as soon as it is shown.
        auto focused = context.state<bool>(true);
        // Submitting, losing the focus and disappearing all lead to commit, and whichever comes
        // first wins. The focus setter commits only on a change from focused to not focused, and
        // therefore has to look at the old value before storing the new one.
        auto field = ui::TextField(localized("tabBar.rename.field"), text.binding(), false)
                         .onSubmit(commit)
                         .onExitCommand(cancel)
                         .focused(ui::Binding<bool>([focused] { return *focused; },
                                                    [focused, commit](bool on) {
                                                        // Clicking elsewhere commits.
                                                        if (!on && *focused) commit();
                                                        focused.set(on);
                                                    }))
                         .onDisappear(commit)
                         .platformGlow(glowEffects(theme), ui::GlowLevel::last);
        // An invisible copy of the text in the active tab's font gives the field its width. It
        // must use the same role as the field, or the measured width would not fit what is typed.
        auto sizer = textRole(ui::Text(*text), TextRole::activeTab, theme).hidden().padding(ui::Edge::trailing, 4);
        // The classic looks put the field on the terminal's background (black in win95, where the
        // tabs' own text is black too): there it takes the terminal's text colour.
        const bool onTerminalBackground = theme.name == Theme::Name::classic;
        // The minimum of 80 keeps a field with short or no text wide enough to use; the real field
        // lies over the sizer and takes its size.
        auto view = sizer.frame(ui::FlexFrame().minWidth(80).alignment(ui::Alignment::leading()))
                        .overlay(textRole(field, TextRole::activeTab, theme)
                                     .foreground(uiColor(onTerminalBackground ? theme.terminalText : theme.tabText)))
                        .accessibilityLabel(localized("tabBar.rename.field"));
        if (onTerminalBackground) {
            view = view.padding(ui::EdgeInsets{1, 4, 1, 4})
                       .background(uiColor(theme.terminalBackground))
                       .overlay(ui::Rectangle().stroke(uiColor(theme.border)))
                       .padding(1)
                       .overlay(ui::Rectangle().stroke(uiColor(theme.tintFill), ui::StrokeStyle(2)));
        }
        return view;
    });
}

} // namespace

// The checks run from cheap to specific: the payload must carry the tab type, its data must parse
// as an id, the id must differ from the target, and it must belong to a tab in items. Any failure
// gives an empty result, which the drop handler takes as nothing to move.
std::optional<UUID> TabBar::movedTab(const ui::DragPayload& payload, const UUID& target) const
{
    auto data = payload.data(tabDragType);
    if (!data) return std::nullopt;
    auto dragged = UUID::parse(*data);
    if (!dragged || *dragged == target) return std::nullopt;
    bool known = std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.id == *dragged; });
    if (!known) return std::nullopt;
    return dragged;
}

std::vector<ui::MenuItem> TabBar::menu(const Item& tab) const
{
    // Copied because the menu's closures outlive the reference to the tab.
    auto id = tab.id;
    // Binds a callback to this tab's id. The callback is copied into the closure, and an unset one
    // makes the item do nothing when chosen.
    auto call = [id](const std::function<void(const UUID&)>& f) {
        return [f, id] {
            if (f) f(id);
        };
    };
    std::optional<size_t> position;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            position = i;
            break;
        }
    }
    // Closing to the right is enabled when the tab's position differs from the last one. With
    // three tabs the last position is 2, so tabs 0 and 1 offer it and tab 2 does not.
    std::optional<size_t> last = items.empty() ? std::nullopt : std::optional<size_t>(items.size() - 1);
    return {
        item("tabBar.rename", call(onRename), !tab.isFile),
        ui::MenuItem(profileItemTitle(tab.profile), tab.profile ? call(tabMenu.onNewTabWithProfile) : std::function<void()>{},
                     tab.profile.has_value()),
        item("tabBar.copyDirectory", call(tabMenu.onCopyDirectory), tab.hasDirectory),
        ui::MenuItem::separator(),
        item("tabBar.close", call(onClose)),
        item("tabBar.closeOthers", call(tabMenu.onCloseOthers), items.size() >= 2),
        item("tabBar.closeToTheRight", call(tabMenu.onCloseToTheRight), position != last),
    };
}

std::vector<ui::MenuItem> TabBar::newTabMenuItems() const
{
    // The closures below capture this local copy, so they don't depend on the TabBar still
    // existing when an item is chosen.
    auto menu = newTabMenu;
    auto t = [](unsigned modifiers) { return ui::KeyCombo::of(U't', modifiers); };
    // The main menu's New Tab keys: Command becomes Ctrl+Shift (a bare Ctrl+letter belongs to the
    // terminal), Shift+Command adds Alt to that, and Option+Command is Ctrl+Alt.
    auto newTab = item("tabBar.menu.newTab", onNewTab);
    newTab.shortcut = t(ui::Modifier::control | ui::Modifier::shift);
    auto home = item("tabBar.menu.newHomeTab", menu.onNewHomeTab);
    home.shortcut = t(ui::Modifier::control | ui::Modifier::shift | ui::Modifier::alt);
    // The action reads currentProfile without testing it, which holds because the action is made
    // only when a profile is set. Otherwise the item gets an empty action and is disabled.
    auto current = ui::MenuItem(profileItemTitle(menu.currentProfile),
                                menu.currentProfile ? std::function<void()>([menu] {
                                    if (menu.onNewProfileTab) menu.onNewProfileTab(*menu.currentProfile);
                                })
                                                    : std::function<void()>{},
                                menu.currentProfile.has_value());
    current.shortcut = t(ui::Modifier::control | ui::Modifier::alt);
    // This local list hides the member of the same name; the tabs themselves play no part in this
    // menu.
    std::vector<ui::MenuItem> items{newTab, home, current, ui::MenuItem::separator()};
    for (const auto& name : menu.profiles) {
        items.emplace_back(name, [menu, name] {
            if (menu.onNewProfileTab) menu.onNewProfileTab(name);
        });
    }
    // With no profiles, a disabled line fills the place below the separator.
    if (menu.profiles.empty()) items.push_back(item("tabBar.menu.noProfiles", {}, false));
    return items;
}

ui::View TabBar::view(const Theme& theme) const
{
    auto look = lookOf(theme);
    // In this look a single tab shows no strip at all, and the view is empty, without even the
    // area that drags the window.
    if (look == Look::minimalZero && items.size() < 2) return ui::View();
    TabBar bar = *this;

    std::vector<ui::View> tabs;
    // The host the strip is shown in, for the animation of a reorder.
    auto host = std::make_shared<ui::ViewHost*>(nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        bool isSelected = selection == item.id;
        ui::View tab;
        // The tab being renamed is not wrapped in a button and has no menu, drag or drop of its
        // own, so pointer input goes to the field.
        if (renaming && renaming->id == item.id) {
            tab = tabShape(tabNameField(item, *renaming, theme), isSelected, true, theme);
        } else {
            auto id = item.id;
            ui::DropDelegate drop;
            drop.types = {std::string(tabDragType)};
            // The reorder happens as soon as the drag enters another tab, not when it is released.
            // The payload is checked on each entry, because a foreign drag or the tab's own
            // position must not call onMove.
            drop.entered = [bar, id, host](const ui::DragPayload& payload, ui::Point) {
                auto dragged = bar.movedTab(payload, id);
                if (!dragged || !bar.onMove) return;
                // The tabs slide to their new places with a spring.
                auto move = [&] { bar.onMove(*dragged, id); };
                // The closure refers to locals of this handler, so it has to run before the
                // handler returns. Without a known host the move happens at once and unanimated.
                if (*host) (*host)->withAnimation(ui::Animation::spring(0.5, 0.85, 0), move);
                else move();
            };
            // The tabs have already moved during the drag, so the drop has nothing left to do but
            // accept.
            drop.performDrop = [](const ui::DragPayload&, ui::Point) { return true; };
            // The drag carries the title as plain text for other targets and the id under the
            // private type, which is the part movedTab reads.
            auto payload = ui::DragPayload::text(item.title).adding(std::string(tabDragType), id.text());
            tab = ui::Button(tabLabel(item, int(i) + 1, isSelected, theme),
                             [bar, id] {
                                 if (bar.onSelect) bar.onSelect(id);
                             })
                      .buttonStyle([isSelected, theme](const ui::ButtonConfiguration& c) { return tabShape(c.label, isSelected, false, theme); })
                      .accessibilityValue(item.hasFailedCommand ? localized("tabBar.failed") : std::string())
                      .onTapGesture(2,
                                    [bar, id] {
                                        if (bar.onRename) bar.onRename(id);
                                    })
                      .contextMenu(menu(item))
                      .draggable(payload)
                      .dropDestination(drop);
        }
        // A tab keeps its whole title: when the tabs stop fitting, the strip scrolls instead.
        tab = tab.fixedSize(true, false);
        // The selected tab draws over its neighbours in the looks where tabs overlap.
        if (look == Look::classic || look == Look::win95) tab = tab.zIndex(isSelected ? 1 : 0);
        // The identity comes from the tab's id, not its index, so a tab stays the same view when
        // it is reordered. The scrolling code below finds the selected tab by the same hash.
        tabs.push_back(tab.id(ui::hashValue(item.id.text())));
    }

    auto [rowAlignment, spacing] = [&]() -> std::pair<ui::VerticalAlignment, double> {
        switch (look) {
        case Look::classic: return {ui::VerticalAlignment::bottom(), 2};
        case Look::win95: return {ui::VerticalAlignment::bottom(), 0};
        case Look::minimal: return {ui::VerticalAlignment::center(), 4};
        case Look::crt: return {ui::VerticalAlignment::center(), 18};
        case Look::minimalZero: return {ui::VerticalAlignment::center(), 0};
        }
        return {ui::VerticalAlignment::center(), 0};
    }();
    // Only minimalZero spaces its tabs differently from the rest of the row: a terminal font of
    // size 15 puts 9 between tabs, while the row itself keeps 0.
    double stripSpacing = look == Look::minimalZero ? 0.6 * theme.terminalFont.size : spacing;
    auto stack = ui::HStack(rowAlignment, stripSpacing, tabs);
    // The scrolling arrangement brings the selected tab into view when it appears and whenever
    // the selection changes.
    std::optional<std::uint64_t> selected;
    // A selection that matches no tab leaves this empty, and then reveal does not scroll.
    if (selection && std::any_of(items.begin(), items.end(), [&](const Item& i) { return i.id == *selection; }))
        selected = ui::hashValue(selection->text());
    auto scrolling = ui::ScrollViewReader([stack, selected](ui::ScrollProxy proxy) {
        auto reveal = [proxy](std::optional<std::uint64_t> id) {
            if (id) proxy.scrollTo(*id, std::nullopt, ui::Animation::spring(0.5, 0.85, 0));
        };
        // The selected tab draws up to 2 below the row in the overlapping looks. The padding gives
        // that overhang room inside the scroll view, and the negative one outside takes the 2 back
        // so that the row's height doesn't change.
        return ui::ScrollView(stack.padding(ui::Edge::bottom, 2), ui::ScrollView::horizontal, false)
            .padding(ui::Edge::bottom, -2)
            .onAppear([reveal, selected] { reveal(selected); })
            .onChange<std::optional<std::uint64_t>>(selected, [reveal](const std::optional<std::uint64_t>&, const std::optional<std::uint64_t>& now) { reveal(now); });
    });
    // Both arrangements are built; the rename field must exist once (it takes the keyboard and
    // commits when it loses it), so while renaming the strip keeps to the plain stack.
    auto arrangement = renaming ? stack : ui::View(ui::ViewThatFits({stack, scrolling}, ui::ViewThatFits::horizontal));
    // The host is known only while a view is being built, so this wrapper stores it in the slot
    // that the drop handlers captured earlier. The layout priority lets the strip claim its width
    // before the spacer does.
    auto strip = ui::View(ui::Dynamic([host, arrangement](ui::BuildContext& context) {
                     *host = &context.host();
                     return arrangement;
                 }))
                     .layoutPriority(1);

    std::vector<ui::View> row{strip};
    if (look != Look::minimalZero) {
        // The crt button is a bare text: without its own size the scrolling strip would squeeze it away.
        auto label = look == Look::crt ? ui::View(ui::Text("+")).fixedSize() : ui::View(ui::Image::symbol("plus"));
        // One list serves both the button's own menu and its context menu.
        auto menuItems = newTabMenuItems();
        auto button = ui::MenuButton(label, menuItems, onNewTab)
                          .buttonStyle(newTabButtonStyle(theme))
                          .contextMenu(menuItems)
                          .accessibilityLabel(localized("tabBar.newTab"));
        // The row is aligned at the bottom in the classic looks, so the bottom inset of 2 lifts
        // the button a little off the edge the tabs stand on.
        switch (look) {
        case Look::classic:
        case Look::win95: button = button.padding(ui::EdgeInsets{0, 4, 2, 0}); break;
        case Look::minimal: button = button.padding(ui::Edge::leading, 8); break;
        default: break;
        }
        row.push_back(button);
    }
    row.push_back(ui::Spacer());
    auto tabRow = ui::HStack(rowAlignment, spacing, row);
    // The content shape lets a clear view still receive the pointer. Used as a background it lies
    // behind the tabs, so only presses on free space move the window.
    auto dragArea = ui::ColorView(ui::Color::clear()).contentShape(ui::Rectangle()).windowDragArea();

    // Stays empty when nothing is selected or the selected id has no tab. Only the classic and
    // win95 title areas use it.
    std::string title;
    for (const auto& item : items)
        if (selection == item.id) title = item.title;
    switch (look) {
    case Look::minimal:
        return tabRow.padding(ui::EdgeInsets{0, 86, 0, 12}).frame(std::nullopt, 40).background(dragArea);
    case Look::crt:
        // The leading inset changes between 88 and 10 with showsTrafficLights, and the animation
        // is tied to that flag so that the tabs slide instead of jumping.
        return tabRow.padding(ui::EdgeInsets{0, showsTrafficLights ? 88.0 : 10.0, 12, 0})
            .animation(ui::Animation::easeOut(0.18), showsTrafficLights ? 1 : 0)
            .frame(std::nullopt, 33)
            .background(dragArea);
    case Look::minimalZero: {
        // Sets the tabs in from the window's edge by the block gutter, its gap and 24 more: a
        // gutter of 10 with a gap of 6 would start them at 40.
        double indent = theme.blockMetrics.gutterWidth + theme.blockMetrics.gutterGap + 24;
        // Here the drag area is a band of its own, 20 high, above the tabs instead of behind them.
        return ui::VStack(ui::HorizontalAlignment::center(), 0,
                          {dragArea.frame(std::nullopt, 20), tabRow.frame(std::nullopt, theme.terminalFont.lineHeight).padding(ui::Edge::leading, indent)});
    }
    case Look::classic: {
        // The strip draws over anything behind it: the strip itself is what moves the window.
        auto strip = TitleStrip(title, isFullScreen ? TitleStripKind::fullScreen : TitleStripKind::window).windowDragArea();
        return ui::VStack(ui::HorizontalAlignment::center(), 0, {strip, tabRow.padding(ui::EdgeInsets{12, 20, 0, 12})});
    }
    case Look::win95: {
        std::optional<Win95TitleBarControls> controls;
        // In full screen the title bar gets no controls at all.
        if (!isFullScreen) controls = Win95TitleBarControls{windowControls.onMinimize, windowControls.onZoom, windowControls.onClose};
        auto titleBar = Win95TitleBar(title, controls).windowDragArea().zIndex(2);
        // The title bar is stacked above the tab row, so where the two overlap the title bar is
        // drawn on top.
        return ui::VStack(ui::HorizontalAlignment::center(), 0, {titleBar, tabRow.padding(ui::EdgeInsets{6, 7, 0, 3}).zIndex(1)});
    }
    }
    return tabRow;
}

} // namespace korvel
