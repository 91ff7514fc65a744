/*
 * Draws the folder tree of a tab as a flat, lazily built list of rows, or a message when there is
 * nothing to list. filesModel() reduces the content to a state, the visible rows, the selected
 * path and the callbacks; filesBody() turns that into views and binds each row's callbacks to its
 * item. FileRow then draws one row in the classic look or the minimal and CRT one. Selecting,
 * opening and expanding are only reported through callbacks, so the list changes when new content
 * is passed in.
 */
#include "Vexo/Sidebar/FilesPane.h"

#include "Platform/Files/FileShowing.h"

#include "Vexo/Sidebar/PaneMessage.h"
#include "Vexo/Sidebar/SidebarText.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Icons.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Window/Overlays/WidgetRow.h"

#include "Resources/Localized.h"

#include "Platform/UI/LazyStack.h"
#include "Platform/UI/ViewHost.h"

#include <cmath>
#include <memory>

namespace korvel {

namespace {

bool isClassic(const Theme& theme) { return theme.name == Theme::Name::classic; }

// Ignored files and files without a state both give no symbol, so callers must check the result
// before using it.
std::optional<WidgetRow::Symbol> symbol(std::optional<GitPaths::State> state)
{
    if (!state) return std::nullopt;
    switch (*state) {
    case GitPaths::State::modified: return WidgetRow::Symbol::modified();
    case GitPaths::State::staged: return WidgetRow::Symbol::staged();
    case GitPaths::State::untracked: return WidgetRow::Symbol::untracked();
    case GitPaths::State::ignored: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::string FileRow::name(const Theme& theme) const
{
    std::string text(fileName(row.item.path));
    // The slash is for display in the CRT look only, so a folder "src" reads "src/"; the path
    // passed to callbacks and drags is unchanged.
    if (row.item.isFolder && theme.isCRT) text += "/";
    return text;
}

ThemeColor FileRow::textColour(const Theme& theme) const
{
    bool plainMinimal = isPlainMinimal(theme);
    // The order of these tests sets the priority: selection wins over hidden, and hidden over the
    // file colour of the plain minimal look. A selected hidden file is thus drawn in the
    // selection's text colour.
    if (isSelected) return plainMinimal ? theme.tabText : theme.onTint;
    if (row.isHidden) return mutedText(theme.terminalBackground, theme);
    if (plainMinimal && !row.item.isFolder) return theme.terminalOutput;
    return theme.terminalText;
}

// Gives text for exactly the states that symbol() has a symbol for; body() relies on this when it
// labels the badge. The classic look draws the symbols instead.
std::optional<std::string> FileRow::badgeText(const Theme& theme) const
{
    if (!row.git) return std::nullopt;
    switch (*row.git) {
    case GitPaths::State::modified: return theme.isCRT ? "[M]" : "!";
    case GitPaths::State::staged: return theme.isCRT ? "M" : "+";
    case GitPaths::State::untracked: return theme.isCRT ? "[?]" : "?";
    case GitPaths::State::ignored: return std::nullopt;
    }
    return std::nullopt;
}

ui::View FileRow::body(const Theme& theme, bool isHovered, std::vector<ui::MenuItem> menu) const
{
    auto colour = uiColor(textColour(theme));
    auto nameView = textRole(ui::Text(name(theme)), row.item.isFolder ? TextRole::folderName : TextRole::fileName, theme)
                        .foreground(colour)
                        .truncationMode(ui::TruncationMode::middle)
                        .lineLimit(1)
                        // The name takes the row's room before the spacer beside it.
                        .layoutPriority(1);
    // The closures below take a copy, since they run after this row value may be gone.
    auto toggle = onToggle;
    // Selection hides the hover colour. The lambda refers to locals by reference, so it may be
    // used only while body() runs.
    auto rowBackground = [&](const ThemeColor& selectedColour) {
        if (isSelected) return uiColor(selectedColour);
        return isHovered ? uiColor(terminalRowHover(theme)) : ui::Color::clear();
    };

    ui::View content;
    if (isClassic(theme)) {
        double w14 = terminalScaled(14, theme);
        // A file gets an empty space as wide as a folder's mark, so names at the same depth line
        // up.
        ui::View disclosure = ui::Spacer(0).frame(w14, std::nullopt);
        if (row.item.isFolder) {
            auto label = textRole(ui::Text(row.isExpanded ? "\u25BE" : "\u25B8"), TextRole::paneNote, theme)
                             .foreground(uiColor(isSelected ? theme.onTint : theme.terminalText))
                             .frame(w14, std::nullopt)
                             .contentShape(ui::Rectangle());
            // Hidden from assistive technologies because the row as a whole offers the same toggle
            // as its default action.
            disclosure = ui::Button(label, [toggle] { if (toggle) toggle(); }).buttonStyle(ui::plainButtonStyle()).accessibilityHidden();
        }
        std::vector<ui::View> items{disclosure, FileIcon(row.item.isFolder, row.isHidden, colour), nameView, ui::Spacer(0)};
        if (auto s = symbol(row.git)) items.push_back(WidgetRowSymbols{{*s}, TextRole::paneNote}.body(theme));
        // Each level indents by 16 from a base of 12, so a row at depth 2 starts at 44.
        content = ui::HStack(ui::VerticalAlignment::center(), 4, std::move(items))
                      .padding(ui::EdgeInsets{0, row.depth * 16.0 + 12, 0, 16})
                      .frame(ui::FlexFrame().minHeight(20))
                      .background(ui::ColorView(rowBackground(theme.tintFill)));
    } else {
        double w10 = terminalScaled(10, theme);
        ui::View disclosure = ui::Spacer(0).frame(w10, std::nullopt);
        if (row.item.isFolder) {
            // The CRT font's marks are wider than the column at some sizes: whole, over its edges.
            ui::View mark = theme.isCRT ? ui::View(ui::Text(row.isExpanded ? "v" : ">")).fixedSize()
                                        : ui::Image::symbol("chevron.right").scaleEffect(0.8).rotationEffect(ui::Angle::degrees(row.isExpanded ? 90 : 0));
            auto label = textRole(mark, TextRole::paneNote, theme)
                             .foreground(uiColor(mutedText(theme.terminalBackground, theme)))
                             .frame(w10, std::nullopt)
                             .contentShape(ui::Rectangle());
            disclosure = ui::Button(label, [toggle] { if (toggle) toggle(); }).buttonStyle(ui::plainButtonStyle()).accessibilityHidden();
        }
        std::vector<ui::View> items{disclosure, nameView, ui::Spacer(0)};
        if (auto badge = badgeText(theme)) {
            // A badge exists only for a modified, staged or untracked file, so `row.git` is set
            // here and the last branch can only mean untracked.
            ThemeColor badgeColour = *row.git == GitPaths::State::modified ? theme.gitModified
                                     : *row.git == GitPaths::State::staged ? theme.gitStaged
                                                                           : theme.gitUntracked;
            if (isSelected) badgeColour = theme.isCRT ? theme.onTint : theme.tabText;
            // The mark is a bare sign such as "!", so it is given the symbol's label to be read
            // out. The symbol is present whenever there is a badge.
            items.push_back(textRole(ui::Text(*badge), TextRole::paneCodeEmphasized, theme)
                                .foreground(uiColor(badgeColour))
                                .fixedSize()
                                .accessibilityLabel(symbol(row.git)->label()));
        }
        auto shape = ui::RoundedRectangle(theme.isCRT ? 0 : theme.controlCornerRadius());
        // The indent is inside the background and the last padding outside it, so the highlight
        // spans the same width at every depth. At depth 2 the content starts at 8 + 2 × 14 + 8 =
        // 44.
        auto line = ui::HStack(ui::VerticalAlignment::center(), 6, std::move(items))
                        .padding(ui::EdgeInsets{0, row.depth * 14.0 + 8, 0, 8})
                        .frame(ui::FlexFrame().minHeight(22).maxWidth(INFINITY))
                        .background(shape.fill(rowBackground(theme.isCRT ? theme.tabText : theme.surface)))
                        .padding(ui::horizontalEdges, 8);
        std::vector<ui::View> layers;
        if (!theme.isCRT) {
            // One vertical guide for each ancestor level: depth 3 gives guides at 21, 35 and 49. A
            // mark at depth i starts at 16 + 14i, so with a column 10 wide the guide runs through
            // its middle. A row at depth 0 has none.
            for (int i = 0; i < row.depth; ++i)
                layers.push_back(ui::ColorView(uiColor(theme.sectionRule)).frame(1, std::nullopt).padding(ui::Edge::leading, i * 14.0 + 21));
        }
        // Added last so that the row lies over the guides.
        layers.push_back(line);
        content = ui::ZStack(std::move(layers), ui::Alignment::leading());
    }

    bool isFolder = row.item.isFolder;
    auto open = onOpen, select = onSelect;
    // Shared by the double click and the accessibility action, so both expand a folder and open a
    // file.
    auto activate = [isFolder, toggle, open] {
        if (isFolder) {
            if (toggle) toggle();
        } else if (open) open();
    };
    std::vector<std::string> states;
    if (isFolder) states.push_back(localized(row.isExpanded ? "files.folder.open" : "files.folder.closed"));
    if (row.isHidden) states.push_back(localized("files.hidden"));
    // At most two states can be present, open or closed and hidden. A visible file has none and
    // gets an empty value, and a hidden file has one, used without the joining format.
    std::string value = states.size() == 2 ? localizedFormat("files.valueList %@ %@", states[0], states[1])
                        : states.empty()   ? std::string()
                                           : states[0];
    // A double click comes after a single one, so it selects the row as well.
    return content.environment<IsGlowingKey>(!row.isHidden)
        .contentShape(ui::Rectangle())
        .onTapGesture(2, activate)
        .onTapGesture(1, [select] { if (select) select(); })
        .draggable(ui::DragPayload{}.adding("text/uri-list", "file://" + percentEncodedPath(row.item.path)).adding(std::string(ui::DragPayload::plainText), row.item.path))
        .contextMenu(std::move(menu))
        .accessibilityElement(ui::AccessibilityChildren::combine)
        .accessibilityValue(value)
        .accessibilityAddTraits(ui::Trait::button | (isSelected ? ui::Trait::selected : 0u))
        .accessibilityDefaultAction(activate);
}

ui::View FileRow::view() const
{
    auto self = *this;
    // The menu's entries are asked for when the row's view is made, not when the menu opens. The
    // namespace is spelled out because the member of the same name hides the function.
    auto menu = menuItems ? korvel::menuItems(menuItems()) : std::vector<ui::MenuItem>{};
    return ui::Dynamic([self, menu](ui::BuildContext& context) {
        auto hovered = context.state<bool>(false);
        return self.body(context.environment<ThemeKey>(), *hovered, menu).onHover([hovered](bool inside) { hovered.set(inside); });
    });
}

namespace {

// What the pane shows, worked out once per update: the rows (never the whole tree) and the actions.
struct FilesModel {
    // `unknown` means there is no directory, `unlisted` that the root's items are not in the tree,
    // and `empty` that they are but give no rows to show.
    enum class State { unknown, unlisted, empty, rows } state = State::unknown;
    std::vector<FileTree::Row> rows;
    std::optional<std::string> selectedPath;
    FilesPane::Content actions; // without the tree
};

std::shared_ptr<const FilesModel> filesModel(const FilesPane::Content& content)
{
    auto model = std::make_shared<FilesModel>();
    // Copied before the early returns, so the model carries its callbacks in every state.
    model->actions.onSelect = content.onSelect;
    model->actions.onOpen = content.onOpen;
    model->actions.onToggle = content.onToggle;
    model->actions.menuItems = content.menuItems;
    if (!content.hasDirectory) return model;
    model->state = FilesModel::State::unlisted;
    // Without a tree, or without an entry for its root, the state stays unlisted. An entry that
    // holds no items passes this test and ends as empty below.
    if (!content.tree || !content.tree->items.count(content.tree->root)) return model;
    model->rows = content.tree->rows(content.tree->root, 0, content.showsHidden);
    model->selectedPath = content.tree->selectedPath;
    model->state = model->rows.empty() ? FilesModel::State::empty : FilesModel::State::rows;
    return model;
}

ui::View filesBody(const std::shared_ptr<const FilesModel>& model, const Theme& theme)
{
    switch (model->state) {
    case FilesModel::State::unknown:
        return PaneMessage{localized(lookKey("files.unknown.title", theme)), localized("files.unknown.message")}.body(theme);
    // Left blank without a message, since it is not yet known whether the folder is empty.
    case FilesModel::State::unlisted: return ui::ColorView(ui::Color::clear());
    case FilesModel::State::empty:
        return PaneMessage{localized(lookKey("files.empty.title", theme)), localized("files.empty.message")}.body(theme);
    case FilesModel::State::rows: break;
    }
    // The builder holds the shared model, which keeps the rows and callbacks alive for rows built
    // later, during scrolling.
    auto stack = ui::LazyVStack(ui::HorizontalAlignment::center(), 0, model->rows.size(), [model](size_t i) {
        const auto& row = model->rows[i];
        const auto& c = model->actions;
        FileItem item = row.item;
        FileRow view;
        view.row = row;
        // With no selected path the optional equals no row's path, so nothing is marked.
        view.isSelected = model->selectedPath == row.item.path;
        view.onSelect = [model, item] { if (model->actions.onSelect) model->actions.onSelect(item); };
        view.onOpen = [model, item] { if (model->actions.onOpen) model->actions.onOpen(item); };
        view.onToggle = [model, item] { if (model->actions.onToggle) model->actions.onToggle(item); };
        // Set only if there is a provider; FileRow::view() tests for it and otherwise uses an
        // empty menu.
        if (c.menuItems) view.menuItems = [model, item] { return model->actions.menuItems(item); };
        // The path identifies the row, so its identity follows the item when rows above it come or
        // go.
        return view.view().id(row.item.path);
    });
    return ui::ScrollView(stack.padding(ui::verticalEdges, theme.name == Theme::Name::minimal ? 6 : 2), ui::ScrollView::vertical, true);
}

} // namespace

ui::View FilesPane::body(const Theme& theme) const
{
    return filesBody(filesModel(content), theme);
}

ui::View FilesPane::view() const
{
    // Worked out once, outside the themed closure, so a change of theme draws the same rows again
    // without walking the tree.
    auto model = filesModel(content);
    return themed([model](const Theme& theme) { return filesBody(model, theme); });
}

} // namespace korvel
