/*
 * Builds the bevelled edges and the title bar of the Win95 look from the theme's optional win95
 * palette; without that palette the results are empty. win95EdgeLines turns a kind and a size into
 * coloured rectangles, and Win95Edges paints them in a canvas in that same order, where a later
 * line covers an earlier one at the corners. The title bar reads theme and active state while it
 * is built, and its buttons reuse the edges, raised at rest and sunken while pressed.
 */
#include "Vexo/Controls/Win95Chrome.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

namespace korvel {

std::vector<Win95EdgeLine> win95EdgeLines(const Theme& theme, Win95EdgeKind kind, double t, ui::Size size)
{
    std::vector<Win95EdgeLine> lines;
    if (!theme.win95) {
        return lines;
    }
    const auto& p = *theme.win95;
    double w = size.width, h = size.height;
    ui::Rect bounds{0, 0, w, h};
    auto add = [&](ui::Rect r, ThemeColor c) {
        // Views smaller than the rings give empty, inverted or outlying rectangles: only what lies
        // inside the view is drawn.
        if (r.width <= 0 || r.height <= 0 || bounds.isEmpty()) {
            return;
        }
        // A tab 1 wide puts its inner right line at x = -1, wholly outside, so the intersection
        // drops it.
        r = r.intersection(bounds);
        if (!r.isEmpty()) {
            lines.push_back({r, c});
        }
    };
    // A tab has no bottom line, and its sides run down to the last row. The right lines come after
    // the top one, so the dark edge owns the top right corner.
    if (kind == Win95EdgeKind::tab) {
        add({0, 0, w, 1}, theme.bevelHighlight);
        add({0, 0, 1, h}, theme.bevelHighlight);
        add({1, 1, 1, h - 1}, p.lightEdge);
        add({w - 1, 0, 1, h}, p.darkEdge);
        add({w - 2, 1, 1, h - 1}, theme.bevelShadow);
        return lines;
    }
    // rings[i][0] colours the top and left of ring i and rings[i][1] its bottom and right; ring 0
    // is the outer one. The default case serves raised and window alike.
    ThemeColor rings[2][2];
    switch (kind) {
    case Win95EdgeKind::page:
        rings[0][0] = theme.bevelHighlight, rings[0][1] = p.darkEdge, rings[1][0] = p.lightEdge, rings[1][1] = theme.bevelShadow;
        break;
    case Win95EdgeKind::well:
        rings[0][0] = theme.bevelShadow, rings[0][1] = theme.bevelHighlight, rings[1][0] = p.darkEdge, rings[1][1] = p.lightEdge;
        break;
    default:
        rings[0][0] = p.lightEdge, rings[0][1] = p.darkEdge, rings[1][0] = theme.bevelHighlight, rings[1][1] = theme.bevelShadow;
        break;
    }
    for (int i = 0; i < 2; ++i) {
        // The top line stays at y = i whatever the inset t; a window has none, so its sides and
        // bottom alone frame it.
        if (kind != Win95EdgeKind::window) {
            add({double(i), double(i), w - 2 * i, 1}, rings[i][0]);
        }
        // The sides start t + i down and end i above the bottom: with h = 100, t = 20 and i = 1
        // the line covers y = 21 to 99.
        add({double(i), t + i, 1, h - 2 * i - t}, rings[i][0]);
        add({double(i), h - i - 1, w - 2 * i, 1}, rings[i][1]);
        add({w - i - 1, t + i, 1, h - 2 * i - t}, rings[i][1]);
    }
    return lines;
}

ui::View Win95Edges(const Theme& theme, Win95EdgeKind kind, double topInset)
{
    if (!theme.win95) {
        return nothing();
    }
    // The theme is copied into the closure, because drawing happens after this call, when the
    // reference may no longer hold.
    return ui::Canvas([theme, kind, topInset](ui::GraphicsContext& context, ui::Size size) {
        for (const auto& line : win95EdgeLines(theme, kind, topInset, size)) {
            context.fill(line.rect, uiColor(line.color));
        }
    })
        .allowsHitTesting(false)
        .accessibilityHidden();
}

namespace {

enum class Glyph { close, minimize, zoom };

ui::View glyphCanvas(Glyph glyph, ui::Color color)
{
    return ui::Canvas([glyph, color](ui::GraphicsContext& context, ui::Size size) {
        switch (glyph) {
        case Glyph::close: {
            ui::Path cross;
            cross.moveTo({5, 4});
            cross.lineTo({13, 12});
            cross.moveTo({13, 4});
            cross.lineTo({5, 12});
            context.stroke(cross, color, ui::StrokeStyle(2));
            break;
        }
        case Glyph::minimize:
            context.fill(ui::Rect{5, size.height - 6, 7, 2}, color);
            break;
        case Glyph::zoom:
            // The half-point offsets centre the one-point stroke on whole points, so the box
            // covers x = 4 to 14 and y = 3 to 12, and the two-point bar filled next spans exactly
            // that width.
            context.stroke(ui::Path::rect({4.5, 3.5, 9, 8}), color, ui::StrokeStyle(1));
            context.fill(ui::Rect{4, 3, 10, 2}, color);
            break;
        }
    })
        .allowsHitTesting(false);
}

ui::View control(Glyph glyph, const char* labelKey, std::function<void()> action, const Theme& theme)
{
    ui::View label = ui::ColorView(ui::Color::clear()).frame(18, 16).overlay(glyphCanvas(glyph, uiColor(theme.tabText)));
    return ui::Button(label, std::move(action))
        .buttonStyle([theme](const ui::ButtonConfiguration& c) {
            return c.label.background(uiColor(theme.surface))
                .overlay(Win95Edges(theme, c.isPressed ? Win95EdgeKind::well : Win95EdgeKind::raised));
        })
        .fixedSize()
        .accessibilityLabel(localized(labelKey));
}

} // namespace

ui::View Win95TitleBar(std::string title, std::optional<Win95TitleBarControls> controls)
{
    return ui::Dynamic([title = std::move(title), controls](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        if (!theme.win95) {
            return nothing();
        }
        bool active = context.environment<ui::AppearsActiveKey>();
        const auto& p = *theme.win95;
        ui::View icon = textRole(ui::Text("C:\\"), TextRole::caption, theme)
                            .lineLimit(1)
                            .minimumScaleFactor(0.6)
                            .foreground(uiColor(theme.terminalText))
                            .frame(16, 16)
                            .background(uiColor(theme.terminalBackground))
                            .overlay(ui::Rectangle().stroke(uiColor(theme.terminalText)))
                            .accessibilityHidden();
        std::vector<ui::View> items{icon,
            textRole(ui::Text(title), TextRole::title, theme)
                .foreground(uiColor(active ? p.titleText : p.inactiveTitleText))
                .lineLimit(1)
                .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))};
        if (controls) {
            items.push_back(control(Glyph::minimize, "window.minimize", controls->onMinimize, theme));
            items.push_back(control(Glyph::zoom, "window.zoom", controls->onZoom, theme));
            // Two points on top of the row's spacing of 4 set the close button 6 away from zoom.
            items.push_back(control(Glyph::close, "window.close", controls->onClose, theme).padding(ui::Edge::leading, 2));
        }
        auto gradient = ui::LinearGradient::between(uiColor(active ? p.titleStart : p.inactiveTitleStart),
            uiColor(active ? p.titleEnd : p.inactiveTitleEnd), ui::UnitPoint::leading(), ui::UnitPoint::trailing());
        // The top padding counts inside the fixed height of 25, leaving 22 in which the items are
        // centred.
        return ui::HStack(ui::VerticalAlignment::center(), 4, items)
            .padding(ui::horizontalEdges, 12)
            .padding(ui::Edge::top, 3)
            .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(25).maxHeight(25))
            .background(ui::Rectangle().fill(gradient));
    });
}

} // namespace korvel
