/*
 * Builds a group header as a button: disclosure mark, title, optional count and a spacer in one
 * row, wrapped differently for the classic theme. The header does not change isExpanded itself; it
 * draws the value it was given and hands onToggle to the button.
 */
#include "Vexo/GitPanel/GitGroupLabel.h"

#include "Platform/Text/Text.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

ui::View disclosureMark(bool isExpanded, const Theme& theme)
{
    ui::View mark;
    // The plain minimal theme turns one symbol by 90 degrees to point down when open; other themes
    // swap between two characters.
    if (isPlainMinimal(theme)) {
        mark = ui::Image::symbol("chevron.right").rotationEffect(ui::Angle::degrees(isExpanded ? 90 : 0));
    } else {
        mark = ui::Text(isExpanded ? "\u25BE" : "\u25B8");
    }
    // Hidden from accessibility because the button already states expanded or collapsed as its
    // value.
    return textRole(mark, TextRole::paneNote, theme)
        .foreground(uiColor(mutedText(theme.terminalBackground, theme)))
        .frame(gitColumnWidth(theme, 10), std::nullopt)
        .accessibilityHidden();
}

} // namespace

ui::View GitGroupLabel::view(const Theme& theme) const
{
    // Upper case is applied as a text style, so the stored title keeps its spelling.
    bool upper = isClassicNamed(theme) || theme.isCRT;
    ui::View titleText = textRole(ui::Text(title), TextRole::variableGroup, theme)
                             .foreground(uiColor(mutedText(theme.terminalBackground, theme)))
                             .tracking(theme.isCRT ? 1.5 : isClassicNamed(theme) ? 1 : 0);
    if (upper) titleText = titleText.textCase(ui::TextCase::uppercase);
    std::vector<ui::View> parts{disclosureMark(isExpanded, theme), titleText};
    // Tests whether a count is present, not its value: a count of 0 is shown as "0", and an absent
    // one adds nothing.
    if (count) {
        parts.push_back(textRole(ui::Text(text::integerText(*count)), isClassicNamed(theme) ? TextRole::paneCodeEmphasized : TextRole::paneNote, theme)
                            .foreground(uiColor(mutedText(theme.terminalBackground, theme))));
    }
    parts.push_back(ui::Spacer(0));
    // The content shape comes after the paddings so that the blank space of the spacer and the
    // paddings takes presses too.
    ui::View row = ui::HStack(ui::VerticalAlignment::center(), 6, std::move(parts))
                       .padding(ui::Edge::leading, 12)
                       .padding(ui::Edge::trailing, 16)
                       .contentShape(ui::Rectangle());
    ui::View label;
    if (isClassicNamed(theme)) {
        // Minimum height is 25 for the row, 1 for the line and 8 + 2 of padding, 36 in all; the
        // other themes come to 28 + 6 = 34.
        label = ui::VStack(ui::HorizontalAlignment::center(), 0,
                           {row.frame(ui::FlexFrame().minHeight(25)),
                            ui::ColorView(uiColor(theme.sectionRule)).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1))})
                    .padding(ui::Edge::top, 8)
                    .padding(ui::Edge::bottom, 2);
    } else {
        label = row.frame(ui::FlexFrame().minHeight(28)).padding(ui::Edge::top, 6);
    }
    return ui::Button(label, onToggle)
        .buttonStyle(ui::plainButtonStyle())
        .accessibilityAddTraits(ui::Trait::header)
        .accessibilityValue(localized(isExpanded ? "gitPanel.group.expanded" : "gitPanel.group.collapsed"));
}

} // namespace korvel
