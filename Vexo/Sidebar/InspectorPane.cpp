/*
 * Draws the details of one inspected file or folder. InspectorPane::body chooses between two
 * placeholders and the found state; for the latter it fills short-lived part structs from the item
 * and asks each for its view. Preview, facts and git state scroll together, while the buttons stay
 * below them. The parts branch on the theme's name for their layout and on its CRT flag for
 * details within it. The current time is handed down as `now`, so the dates in one drawing are
 * measured from the same instant. Drawing can touch the disk: an image preview is stored as a
 * cache file before it is shown.
 */
#include "Vexo/Sidebar/InspectorPane.h"

#include "Platform/Text/Text.h"

#include "Vexo/Sidebar/PaneMessage.h"
#include "Vexo/Sidebar/SidebarText.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Window/Overlays/WidgetRow.h"

#include "Resources/Localized.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Paths/Paths.h"
#include "Platform/UI/ViewHost.h"

#include <cmath>

namespace korvel {

namespace {

// Tests the look's name alone. The CRT flag is separate, so code inside a minimal branch still has
// to ask for isCRT.
bool isMinimal(const Theme& theme) { return theme.name == Theme::Name::minimal; }

// The height is fixed at 1 and the width left open, so the line stretches across whatever holds
// it.
ui::View rule(const Theme& theme)
{
    if (theme.isCRT) return DashedRule();
    return ui::ColorView(uiColor(theme.sectionRule)).frame(std::nullopt, 1);
}

// PNG stores its integers with the highest byte first: the bytes 00 00 01 02 give 258. Each byte
// goes through uint8_t before it is widened, since a signed char such as 0x89 would otherwise fill
// the upper bits with ones. The caller must make sure that `at + 3` lies inside the data.
uint32_t bigEndian(const std::string& data, size_t at)
{
    return (uint32_t(uint8_t(data[at])) << 24) | (uint32_t(uint8_t(data[at + 1])) << 16) | (uint32_t(uint8_t(data[at + 2])) << 8)
        | uint32_t(uint8_t(data[at + 3]));
}

} // namespace

// Reads the size straight from the PNG header without decoding the image. The file's name is
// derived from the data, so a later call with the same bytes in the same run finds the file and
// skips the write.
std::optional<std::pair<std::filesystem::path, ui::Size>> previewImageFile(const std::string& png)
{
    // The hex escape ends at the P, which is no hex digit, so the literal holds exactly the eight
    // signature bytes.
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes cover the signature (8), the chunk's length (4), its type (4), the width (4) and
    // the height (4). The length test must come first: compare throws when its start lies past the
    // end, and bigEndian below reads up to byte 23 unchecked.
    if (png.size() < 24 || png.compare(0, 8, signature) != 0 || png.compare(12, 4, "IHDR") != 0) return std::nullopt;
    uint32_t width = bigEndian(png, 16), height = bigEndian(png, 20);
    // PNG allows no zero dimension, and a size with a zero side has no proportions to scale by.
    if (width == 0 || height == 0) return std::nullopt;
    std::filesystem::path folder = paths::cacheHome() / std::string(paths::bundleIdentifier()) / "previews";
    char name[32];
    // The byte count joins the hash so that images of different length get different names even if
    // their hashes agree. With a 16-digit hash, the dash, ".png" and the closing null, the buffer
    // has room for a count of ten digits; an image of 5120 bytes gets a name ending in
    // "-5120.png".
    std::snprintf(name, sizeof name, "%016zx-%zu.png", std::hash<std::string>{}(png), png.size());
    std::filesystem::path file = folder / name;
    // With an error code, exists reports trouble by returning false instead of throwing, and the
    // code goes on to try the write, whose own error then decides.
    std::error_code exists;
    if (!std::filesystem::exists(file, exists)) {
        // Private to the user; written whole or not at all. Another window writing the same image
        // first is as good.
        if (files::createFolders(folder.string(), 0700)) return std::nullopt;
        auto error = files::writeFileAtomically(file.string(), png, 0600, false);
        if (error && error != std::errc::file_exists) return std::nullopt;
    }
    return std::pair{file, ui::Size{double(width), double(height)}};
}

double InspectorPreview::boxHeight(const Theme& theme) const
{
    return terminalScaled(height, theme);
}

// With no preview, or an image that previewImageFile turns down, the content stays an empty view.
// The box is still drawn at its full height, so the facts below it keep their place.
ui::View InspectorPreview::body(const Theme& theme) const
{
    bool minimal = isMinimal(theme);
    // fixedSize lets the text keep its natural size rather than wrap or shrink to the box; what
    // sticks out is cut by the clipping at the end.
    auto textPreview = [&](const std::string& text) {
        return textRole(ui::Text(text), TextRole::paneCode, theme)
            .lineSpacing(1.25)
            .foreground(uiColor(theme.terminalOutput))
            .fixedSize()
            .padding(ui::EdgeInsets{minimal ? 8.0 : 6.0, minimal ? 10.0 : 8.0, minimal ? 8.0 : 6.0, minimal ? 10.0 : 8.0});
    };
    ui::View content;
    if (preview) {
        switch (preview->kind) {
        case InspectedItem::Preview::Kind::image:
            if (auto file = previewImageFile(preview->image)) {
                // Fitted into the box whichever side is the longer: a wide image must not widen
                // the pane.
                content = ui::Image::file(file->first.string(), file->second)
                              .scaledToFit()
                              .padding(8)
                              .frame(ui::FlexFrame().maxWidth(INFINITY).maxHeight(INFINITY))
                              .accessibilityLabel(localized("inspector.thumbnail"));
            }
            break;
        case InspectedItem::Preview::Kind::items: {
            std::string joined;
            // The line break goes in front of a name, and only once something has been joined: "a"
            // and "b" become "a", a break, "b", with none left over at the end.
            for (const auto& name : preview->items) joined += (joined.empty() ? "" : "\n") + name;
            content = textPreview(joined);
            break;
        }
        case InspectedItem::Preview::Kind::text: content = textPreview(preview->text); break;
        }
    }
    // CRT is asked first because a theme can be both CRT and minimal by name; in the other order
    // such a theme would lose its plain border.
    ui::View background;
    if (theme.isCRT) background = ui::Rectangle().strokeBorder(uiColor(theme.border), ui::StrokeStyle(1));
    else if (minimal) background = ui::RoundedRectangle(theme.controlCornerRadius()).fill(uiColor(theme.surfaceRaised));
    else
        background = ui::ColorView(uiColor(theme.terminalBackground))
                         .overlay(WellEdge(uiColor(theme.bevelShadow)), ui::Alignment::topLeading())
                         .overlay(ui::Rectangle().strokeBorder(uiColor(theme.border), ui::StrokeStyle(1)));
    // Equal minimum and maximum pin the height, and a minimum width of 0 keeps long lines from
    // widening the pane. Clipping comes before the background, so it trims the content and not the
    // border drawn behind it.
    double h = boxHeight(theme);
    return ui::ZStack({content}, ui::Alignment::topLeading())
        .frame(ui::FlexFrame().minWidth(0).maxWidth(INFINITY).minHeight(h).maxHeight(h).alignment(ui::Alignment::topLeading()))
        .clipped()
        .background(background);
}

// Gives six rows in a fixed order. The fourth depends on whether an item count is present, not on
// its value: a count of 0 shows "0" items, while an item without a count shows its creation date
// instead.
std::vector<std::pair<std::string, std::string>> InspectorInfo::facts(std::chrono::system_clock::time_point now) const
{
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(localized("inspector.kind"), item.kind);
    // A size that is absent reads as still being calculated; a size of 0 is present and is
    // formatted like any other.
    rows.emplace_back(localized("inspector.size"), item.size ? fileSizeText(*item.size) : localized("inspector.calculating"));
    if (!item.itemCount) {
        rows.emplace_back(localized("inspector.created"), inspectorDateText(item.created, now));
    } else {
        rows.emplace_back(localized("inspector.items"), text::integerText(*item.itemCount));
    }
    rows.emplace_back(localized("inspector.modified"), inspectorDateText(item.modified, now));
    rows.emplace_back(localized("inspector.permissions"), item.permissions);
    rows.emplace_back(localized("inspector.owner"), item.owner);
    return rows;
}

// Both layouts draw the same rows from `facts`: the minimal one as lines with the value at the far
// edge, the other as a two-column grid inside a titled group.
ui::View InspectorInfo::body(const Theme& theme, std::chrono::system_clock::time_point now) const
{
    auto rows = facts(now);
    if (isMinimal(theme)) {
        std::vector<ui::View> views;
        for (const auto& [label, value] : rows) {
            // The label's higher priority gives it its width first, so a long value is the one
            // that gets shortened. The label is also the row's identity, which means two facts
            // must not carry the same label.
            views.push_back(ui::HStack(ui::VerticalAlignment::center(), 12,
                                       {textRole(ui::Text(label), TextRole::paneMessage, theme).foreground(uiColor(theme.textMuted)).lineLimit(1).layoutPriority(1),
                                        ui::Spacer(0),
                                        textRole(ui::Text(value), TextRole::paneCode, theme)
                                            .foreground(uiColor(theme.isCRT ? theme.terminalText : theme.terminalOutput))
                                            .lineLimit(1)})
                                .frame(ui::FlexFrame().minHeight(21))
                                .id(label));
        }
        return ui::VStack(ui::HorizontalAlignment::center(), 0, std::move(views));
    }
    std::vector<ui::View> gridRows;
    for (const auto& [label, value] : rows) {
        // The minimum width lines the labels up on their colons at the right, and a longer
        // translated label can still grow past it.
        auto labelView = ui::Text(label + ":")
                             .foreground(uiColor(theme.textMuted))
                             .frame(ui::FlexFrame().minWidth(classicLabelWidth).minHeight(classicRowHeight).alignment(ui::Alignment::trailing()));
        gridRows.push_back(ui::GridRow({ui::gridColumnAlignment(labelView, ui::HorizontalAlignment::trailing()),
                                        ui::Text(value).foreground(uiColor(readableColour(theme.terminalText, theme.windowBackground, theme))).lineLimit(1)}));
    }
    auto grid = textRole(ui::Grid(std::move(gridRows), ui::Alignment::leading(), 8, 0), TextRole::paneMessage, theme);
    return PaneGroup(localized("inspector.info"), grid);
}

// A folder's keys contain a number placeholder and go through localizedFormat with the changed
// count; a file's keys have none and are looked up directly. A new kind of change needs a key for
// both, and the cast matches the %lld in the text.
std::string InspectorGit::statusLabel() const
{
    if (!git.change) return localized("inspector.git.clean");
    const char* key = nullptr;
    switch (*git.change) {
    case ItemGit::Change::modified: key = isFolder ? "inspector.git.modified.count %lld" : "inspector.git.modified"; break;
    case ItemGit::Change::staged: key = isFolder ? "inspector.git.staged.count %lld" : "inspector.git.staged"; break;
    case ItemGit::Change::untracked: key = isFolder ? "inspector.git.untracked.count %lld" : "inspector.git.untracked"; break;
    }
    return isFolder ? localizedFormat(key, static_cast<long long>(git.changedCount)) : localized(key);
}

// Adds the mark to statusLabel's text. An unchanged item returns before the marks, but after the
// upper-casing, so the CRT look capitalises it too.
std::string InspectorGit::statusText(const Theme& theme) const
{
    std::string label = statusLabel();
    if (theme.isCRT) label = upperCased(label);
    if (!git.change) return label;
    const char* mark = "";
    switch (*git.change) {
    case ItemGit::Change::modified: mark = theme.isCRT ? "[!] " : "! "; break;
    case ItemGit::Change::staged: mark = theme.isCRT ? "[+] " : "+ "; break;
    case ItemGit::Change::untracked: mark = theme.isCRT ? "[?] " : "? "; break;
    }
    return mark + label;
}

// The change is turned into a colour and a symbol up front. The minimal layout uses the colour
// with statusText's typed marks; the other uses the symbol with the unmarked statusLabel. Without
// a change the colour stays muted and there is no symbol.
ui::View InspectorGit::body(const Theme& theme, std::chrono::system_clock::time_point now) const
{
    ThemeColor colour = theme.textMuted;
    std::optional<WidgetRow::Symbol> symbol;
    if (git.change) {
        switch (*git.change) {
        case ItemGit::Change::modified: colour = theme.gitModified, symbol = WidgetRow::Symbol::modified(); break;
        case ItemGit::Change::staged: colour = theme.gitStaged, symbol = WidgetRow::Symbol::staged(); break;
        case ItemGit::Change::untracked: colour = theme.gitUntracked, symbol = WidgetRow::Symbol::untracked(); break;
        }
    }
    // Both layouts append these lines after their status. Without a commit the list stays empty
    // and the section ends with the status.
    std::vector<ui::View> commitLines;
    if (git.commit) {
        auto subjectColour = isMinimal(theme) ? theme.terminalText : readableColour(theme.terminalText, theme.windowBackground, theme);
        commitLines.push_back(textRole(ui::Text(git.commit->subject), TextRole::paneMessage, theme).foreground(uiColor(subjectColour)).lineLimit(1));
        commitLines.push_back(textRole(ui::Text(git.commit->hash + " \u00B7 " + relativeDateText(git.commit->date, now)), TextRole::paneCode, theme)
                                  .foreground(uiColor(theme.textMuted))
                                  .lineLimit(1));
    }
    if (isMinimal(theme)) {
        ui::View branch = ui::Text(git.branch);
        // The padding has to come before the background, so that the CRT highlight reaches 4
        // beyond the branch name on either side.
        branch = theme.isCRT ? branch.foreground(uiColor(theme.terminalText)).padding(ui::horizontalEdges, 4).background(uiColor(theme.listHover))
                             : branch.foreground(uiColor(theme.promptBranch));
        auto status = textRole(ui::HStack(ui::VerticalAlignment::center(), 12,
                                          {branch, ui::Spacer(0), ui::Text(statusText(theme)).foreground(uiColor(colour))}),
                               TextRole::paneCodeEmphasized, theme)
                          .lineLimit(1)
                          .frame(ui::FlexFrame().minHeight(18));
        // This layout has no group frame, so the rule on top is what parts the section from the
        // facts above.
        std::vector<ui::View> items{rule(theme).padding(ui::Edge::bottom, 10), status};
        for (auto& line : commitLines) items.push_back(line);
        return ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(items));
    }
    std::vector<ui::View> statusRow;
    if (symbol) statusRow.push_back(WidgetRowSymbols{{*symbol}, TextRole::paneNote}.body(theme));
    statusRow.push_back(textRole(ui::Text(statusLabel()), TextRole::paneMessageEmphasized, theme).foreground(uiColor(readableColour(theme.terminalText, theme.windowBackground, theme))));
    std::vector<ui::View> items{ui::HStack(ui::VerticalAlignment::center(), 6, std::move(statusRow))};
    for (auto& line : commitLines) items.push_back(line);
    return PaneGroup(localized("inspector.git"), ui::VStack(ui::HorizontalAlignment::leading(), 2, std::move(items)));
}

ui::View InspectorButtons::body(const Theme& theme) const
{
    auto style = PaneActionButtonStyle(theme, false);
    // Builds one action button. `note` adds the remark about the prompt beside the title; callers
    // pass it as the opposite of `enabled`, so a greyed button tells the user what it is waiting
    // for.
    auto button = [&](std::string title, const char* symbol, std::function<void()> action, bool enabled, bool note) {
        std::vector<ui::View> label{PaneActionIconLabel(ui::Image::symbol(symbol), ui::Text(std::move(title)), theme, enabled)};
        if (note) label.push_back(textRole(ui::Text(localized("inspector.atPrompt")), TextRole::paneNote, theme).foreground(uiColor(theme.textMuted)));
        // The closure keeps its own copy of the action, as it runs long after this call. An action
        // the owner left unset does nothing, where calling an empty std::function would throw.
        return ui::Button(ui::HStack(ui::VerticalAlignment::center(), 8, std::move(label)), [action] { if (action) action(); })
            .buttonStyle(style)
            .disabled(!enabled);
    };
    // The first three work at any time. Inserting the path depends on the shell being at its
    // prompt, as does changing directory below.
    std::vector<ui::View> buttons{
        button(localized(isFolder || theme.isCRT ? "inspector.open" : "inspector.openInDefaultApp"), "arrow.up.forward.app", actions.open, true, false),
        button(localized("inspector.reveal"), "magnifyingglass", actions.reveal, true, false),
        button(localized(lookKey("inspector.copyPath", theme)), "doc.on.doc", actions.copyPath, true, false),
        button(localized(lookKey("inspector.insertPath", theme)), "text.insert", actions.insertPath, isAtPrompt, !isAtPrompt)};
    if (isFolder)
        buttons.push_back(button(localized(lookKey("inspector.changeDirectory", theme)), "arrow.turn.down.right", actions.changeDirectory,
                                 isAtPrompt, !isAtPrompt));
    if (isMinimal(theme)) {
        auto heading = textRole(ui::Text(localized("inspector.actions")), TextRole::paneGroupLabel, theme)
                           .textCase(theme.isCRT ? ui::TextCase::uppercase : ui::TextCase::none)
                           .foreground(uiColor(theme.textMuted))
                           .accessibilityAddTraits(ui::Trait::header)
                           .padding(ui::EdgeInsets{12, 16, 4, 16});
        return ui::VStack(ui::HorizontalAlignment::leading(), 0,
                          {rule(theme).padding(ui::horizontalEdges, 16), heading,
                           ui::VStack(ui::HorizontalAlignment::center(), 0, std::move(buttons)).padding(ui::horizontalEdges, 10)})
            .padding(ui::Edge::bottom, 8);
    }
    return PaneGroup(localized("inspector.actions"), ui::VStack(ui::HorizontalAlignment::center(), 4, std::move(buttons)))
        .padding(ui::EdgeInsets{16, 14, 12, 14});
}

// Three states: nothing inspected, something inspected but no item found, and an item to show. The
// first two return a placeholder without any buttons.
ui::View InspectorPane::body(const Theme& theme, std::chrono::system_clock::time_point now) const
{
    bool onWindow = !isMinimal(theme);
    if (!inspection)
        return PaneMessage{localized(lookKey("inspector.empty.title", theme)), localized("inspector.empty.message"), onWindow}.body(theme);
    const InspectedItem* item = inspection->item();
    // The message's format expects a path, so a missing one is passed as an empty text.
    if (!item)
        return PaneMessage{localized(lookKey("inspector.missing.title", theme)),
                           localizedFormat("inspector.missing.message %@", shownPath.value_or("")), onWindow}
            .body(theme);
    bool minimal = isMinimal(theme);
    // The parts are filled by position, so a field added or moved in their structs must be matched
    // here. The numbers are base sizes; boxHeight scales the 104 with the terminal's font.
    std::vector<ui::View> sections{InspectorPreview{item->preview, 104}.body(theme), InspectorInfo{*item, 19, 76}.body(theme, now)};
    if (item->git) sections.push_back(InspectorGit{*item->git, item->isFolder}.body(theme, now));
    auto scroll = ui::ScrollView(ui::VStack(ui::HorizontalAlignment::leading(), minimal ? 14 : 17, std::move(sections))
                                     .padding(ui::horizontalEdges, minimal ? 16 : 14)
                                     .padding(ui::Edge::top, 14),
                                 ui::ScrollView::vertical, true);
    // The buttons sit outside the scroll view and keep their full height, so in a short pane it is
    // the scrolling part that gives way.
    return ui::VStack(ui::HorizontalAlignment::center(), 0, {scroll, InspectorButtons{item->isFolder, isAtPrompt, actions}.body(theme).fixedSize(false, true)});
}

ui::View InspectorPane::view() const
{
    // The closure is run when the view is built, possibly after this value is gone, so it holds a
    // copy instead of `this`.
    auto self = *this;
    return ui::Dynamic([self](ui::BuildContext& context) { return self.body(context.environment<ThemeKey>(), context.environment<NowKey>()); });
}

} // namespace korvel
