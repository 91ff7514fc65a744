/*
 * Draws the shared furniture of panes: titled groups, the surround of text fields and a dashed
 * rule. PaneGroup lays EtchedFrame over its content and then the title over that frame, while
 * PaneFieldStyle wraps a field the caller has already built. Overlays that lie on content leave
 * clicks alone where the code switches off hit testing, as the etched frame does.
 */
#include "Vexo/Controls/PaneControls.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

ui::View EtchedFrame(const Theme& theme)
{
    // The dark outline comes last so that it covers the light one where they cross. Hit testing is
    // off because the frame is laid over a group's content, whose controls must still get their
    // clicks.
    return ui::ZStack({ui::Rectangle().strokeBorder(uiColor(theme.bevelHighlight)).offset(1, 1),
                          ui::Rectangle().strokeBorder(uiColor(theme.bevelShadow))})
        .allowsHitTesting(false)
        .accessibilityHidden();
}

ui::View PaneGroup(std::string title, ui::View content)
{
    return themed([title = std::move(title), content](const Theme& theme) {
        // The window-coloured background hides the frame line behind the title, with 5 points of
        // gap on either side; the leading 8 is added after it and so leaves the line visible. The
        // guide reports half the height as the label's top, which centres the title on the frame's
        // edge: a label 14 high rises 7 above it.
        ui::View label = textRole(ui::Text(title).textCase(ui::TextCase::uppercase), TextRole::paneGroupLabel, theme)
                             .tracking(1)
                             .foreground(uiColor(theme.textMuted))
                             .padding(ui::horizontalEdges, 5)
                             .background(uiColor(theme.windowBackground))
                             .padding(ui::Edge::leading, 8)
                             .alignmentGuide(ui::VerticalAlignment::top(), [](ui::ViewDimensions d) { return d.height / 2; })
                             .accessibilityAddTraits(ui::Trait::header);
        // The top inset of 16 keeps the content clear of the lower half of the title. The label
        // must be overlaid after the frame, or the line would run through the text.
        return content.frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
            .padding(ui::EdgeInsets{16, 10, 8, 10})
            .overlay(EtchedFrame(theme))
            .overlay(label, ui::Alignment::topLeading());
    });
}

// Classic-named looks get square corners, the terminal's background and a sunken edge; the others
// get rounded corners on the raised surface. The editing and unlit flags change something in the
// CRT look only.
ui::View PaneFieldStyle(ui::View field, const Theme& theme, TextRole role, bool isEditing, bool isUnlit)
{
    bool classic = isClassicNamed(theme);
    double r = classic ? 0 : theme.controlCornerRadius();
    auto shape = ui::RoundedRectangle(r);
    bool message = role == TextRole::paneMessage;
    const ThemeColor& background = classic ? theme.terminalBackground : theme.surfaceRaised;
    ui::View body = textRole(field, role, theme)
                        .foreground(uiColor(theme.isCRT && isUnlit ? theme.textMuted : theme.terminalText))
                        // Its placeholder and selection read on its own background, not the window's.
                        .environment<ui::FieldColorsKey>(fieldColors(theme, background))
                        .padding(ui::horizontalEdges, message ? 8 : 6)
                        .frame(ui::FlexFrame().minHeight(message ? 24 : 22))
                        .background(shape.fill(uiColor(background)));
    if (classic) {
        body = body.overlay(WellEdge(uiColor(theme.bevelShadow)), ui::Alignment::topLeading());
    }
    ui::StrokeStyle line;
    ThemeColor color = classic ? theme.border : theme.borderStrong;
    // Unlit is tested before editing, so a field that is both keeps the dashed, dimmer outline.
    if (theme.isCRT && isUnlit) {
        color = theme.border;
        line.dash = {3, 3};
    } else if (theme.isCRT && isEditing) {
        color = theme.tabText;
    }
    return body.overlay(shape.stroke(uiColor(color), line));
}

ui::View DashedRule()
{
    return themed([](const Theme& theme) {
        return ui::Line()
            .stroke(uiColor(theme.border), ui::StrokeStyle(1, ui::LineCap::butt, ui::LineJoin::miter, 10, {3, 3}))
            .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1))
            .accessibilityHidden();
    });
}

} // namespace korvel
