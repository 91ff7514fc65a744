/*
 * Builds the pieces the pane lists share: font-scaled columns, one-line texts, the scroll
 * container, and rows that light up under the pointer. gitHistoryRow lays out two lines of text
 * and passes them to gitHoverRow, which wraps any content with padding, hover fill, menu,
 * accessibility and rule. Colours are resolved from the theme when a row is made, so a row has to
 * be made again to follow a theme change.
 */
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include "Platform/UI/ViewHost.h"

#include <memory>

namespace korvel {

double gitColumnWidth(const Theme& theme, double base)
{
    // A scale of zero or less counts as 1, which keeps the division below defined. Dividing by the
    // scale cancels its share of the font size: base 66 with size 26 gives 132 at scale 1, but 66
    // at scale 2.
    double scale = theme.terminalFontScale > 0 ? theme.terminalFontScale : 1;
    return roundPoint(theme.terminalFont.size * base / scale / 13);
}

ui::View verbatimLine(std::string text, TextRole role, const ThemeColor& color, const Theme& theme)
{
    return textRole(ui::Text(std::move(text)), role, theme)
        .foreground(uiColor(color))
        .lineLimit(1)
        .truncationMode(ui::TruncationMode::middle)
        // Ahead of the spacer beside it, which would otherwise be offered half of the row.
        .layoutPriority(1);
}

ui::View noneText(const Theme& theme)
{
    return textRole(ui::Text(localized("gitPanel.none")), isClassicNamed(theme) ? TextRole::fileName : TextRole::paneCode, theme)
        .foreground(uiColor(mutedText(theme.terminalBackground, theme)));
}

ui::View paneScrollView(ui::View stack)
{
    // The paddings sit inside the scroll view, so they scroll with the rows instead of narrowing
    // the visible area.
    return ui::ScrollView(stack.frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::topLeading()))
                              .padding(ui::Edge::top, 6)
                              .padding(ui::Edge::bottom, 16),
                          ui::ScrollView::vertical, true);
}

ui::View gitHoverRow(ui::View content, const Theme& theme, GitRowFrame frame, GitRowBehaviour behaviour)
{
    // Only what the row needs of the look, so that a row does not carry a copy of the theme.
    struct Look {
        ui::Color hover;
        ui::Color rule;
        bool rounded, classic, crt;
    };
    auto look = std::make_shared<const Look>(
        Look{uiColor(terminalRowHover(theme)), uiColor(theme.sectionRule), isPlainMinimal(theme), isClassicNamed(theme), theme.isCRT});
    // Shared like the look above, so copying the closure below copies pointers and not the menu.
    auto shared = std::make_shared<const GitRowBehaviour>(std::move(behaviour));
    return ui::Dynamic([content, look, frame, shared](ui::BuildContext& context) {
        auto hovered = context.state(false);
        // A row is as high as its lines: asking the content for its own height (and not what the
        // stacks around it offer) measures its texts once per width instead of once per offer.
        ui::View row = content.fixedSize(false, true).padding(ui::EdgeInsets{frame.vertical, frame.leading, frame.vertical, frame.trailing});
        // Applied after the padding, so the minimum height includes the vertical padding.
        if (frame.minHeight) row = row.frame(ui::FlexFrame().minHeight(*frame.minHeight));
        // A clear fill stands in when the pointer is away, so the row keeps the same structure in
        // both states.
        ui::Color fill = *hovered ? look->hover : ui::Color::clear();
        row = row.background(look->rounded ? ui::RoundedRectangle(6).fill(fill) : ui::ColorView(fill))
                  .contentShape(ui::Rectangle())
                  .onHover([hovered](bool inside) { hovered.set(inside); });
        // Gestures, menu and accessibility extras are attached only when set; an empty menu
        // therefore adds no context menu.
        if (shared->onDoubleClick) row = row.onTapGesture(2, shared->onDoubleClick);
        if (!shared->menu.empty()) row = row.contextMenu(shared->menu);
        row = row.accessibilityElement(ui::AccessibilityChildren::combine);
        if (!shared->accessibilityValue.empty()) row = row.accessibilityValue(shared->accessibilityValue);
        if (shared->accessibilityTraits) row = row.accessibilityAddTraits(shared->accessibilityTraits);
        if (shared->accessibilityDefaultAction) row = row.accessibilityDefaultAction(shared->accessibilityDefaultAction);
        // The rule is stacked under the finished row, after the fill and the hover handler, so it
        // is neither highlighted nor part of the hover area. Looks that are neither classic nor
        // crt get nothing, even when `ruled` is set.
        if (frame.ruled && look->classic) {
            row = ui::VStack(ui::HorizontalAlignment::center(), 0,
                             {row, ui::ColorView(look->rule).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1))});
        } else if (frame.ruled && look->crt) {
            row = ui::VStack(ui::HorizontalAlignment::center(), 0, {row, DashedRule()});
        }
        // Comes last so that these 8 points stay outside the highlight; a dashed rule is inset
        // with the row.
        if (!look->classic) row = row.padding(ui::horizontalEdges, 8);
        return row;
    });
}

ui::View gitHistoryRow(std::string label, double columnBase, std::string message, std::string byline, const Theme& theme,
                       std::vector<ui::MenuItem> menu)
{
    bool classic = isClassicNamed(theme);
    double column = gitColumnWidth(theme, columnBase);
    ui::View first = ui::HStack(ui::VerticalAlignment::center(), 8,
        {verbatimLine(std::move(label), TextRole::paneCode, isPlainMinimal(theme) ? theme.tintFill : mutedText(theme.terminalBackground, theme), theme)
             .frame(column, std::nullopt, ui::Alignment::leading()),
         verbatimLine(std::move(message), classic ? TextRole::fileName : theme.isCRT ? TextRole::paneCode : TextRole::paneMessage,
                      theme.terminalText, theme),
         ui::Spacer(0)});
    // The indent is the label column plus the 8-point spacing of the first line, which puts the
    // byline directly under the message. With a 66-point column both start at 74.
    ui::View second = textRole(ui::Text(std::move(byline)), TextRole::paneNote, theme)
                          .foreground(uiColor(mutedText(theme.terminalBackground, theme)))
                          .lineLimit(1)
                          .padding(ui::Edge::leading, column + 8);
    // Outside classic looks gitHoverRow adds 8 more points around the highlight, so the text
    // starts 16 points in either way.
    double padding = classic ? 16 : 8;
    GitRowBehaviour behaviour;
    behaviour.menu = std::move(menu);
    return gitHoverRow(ui::VStack(ui::HorizontalAlignment::leading(), 0, {first, second}), theme,
                       GitRowFrame{padding, padding, 0, classic ? 39.0 : 36.0, true}, std::move(behaviour));
}

ui::View currentMarker(const Theme& theme, bool isCurrent)
{
    // The clear view takes the same 6 by 6 frame as a mark, so texts beside it line up whether or
    // not the row is current.
    ui::View mark = !isCurrent ? ui::View(ui::ColorView(ui::Color::clear()))
                    : isPlainMinimal(theme) ? ui::Circle().fill(uiColor(theme.tintFill))
                                            : ui::Rectangle().fill(uiColor(theme.tintFill));
    return mark.frame(6, 6).accessibilityHidden();
}

} // namespace korvel
