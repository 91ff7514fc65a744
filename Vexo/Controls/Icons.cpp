/*
 * Draws the small icons as vector paths in fixed design units, which a Designer moves and scales
 * into the rectangle being drawn. The git pane and save outlines are plain functions from a
 * rectangle to a path, and their icon views stroke those paths in the environment's foreground
 * colour. The file icon and the failed marker take colours from the theme instead, apart from the
 * page outline, whose colour the caller passes.
 */
#include "Vexo/Controls/Icons.h"

#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

// A path built in design units and mapped into a rectangle.
struct Designer {
    // Scale per axis and origin. With scale 2 and origin (10, 20), the design point (8, 8) lands
    // on (26, 36).
    double sx, sy, ox, oy;
    ui::Path path;
    ui::Point at(double x, double y) const { return {ox + x * sx, oy + y * sy}; }
    void line(double x1, double y1, double x2, double y2)
    {
        path.moveTo(at(x1, y1));
        path.lineTo(at(x2, y2));
    }
    // Starts a new subpath at its first point, so several polylines and lines can share one path
    // without being joined. Closing draws the edge back to that first point.
    void polyline(std::initializer_list<ui::Point> points, bool closed = false)
    {
        bool first = true;
        for (auto p : points) {
            if (first) {
                path.moveTo(at(p.x, p.y));
            } else {
                path.lineTo(at(p.x, p.y));
            }
            first = false;
        }
        if (closed) {
            path.closeSubpath();
        }
    }
    // Takes the top-left corner and size, not the centre; the origin is added to the corner only.
    void ellipse(double x, double y, double w, double h) { path.addEllipse({ox + x * sx, oy + y * sy, w * sx, h * sy}); }
};

// The colour is looked up while the view is built, not when the icon is created, so the stroke
// follows whatever foreground surrounds it.
ui::View strokedInForeground(std::function<ui::Path(const ui::Rect&)> outline, ui::StrokeStyle style)
{
    return ui::Dynamic([outline, style](ui::BuildContext& context) {
        return ui::PathShape(outline).stroke(context.environment<ui::ForegroundKey>(), style);
    });
}

} // namespace

ui::View FileIcon(bool isFolder, bool isDimmed, ui::Color color)
{
    return themed([=](const Theme& theme) {
        ui::StrokeStyle style(1, ui::LineCap::butt, ui::LineJoin::miter, 10);
        ui::View icon;
        if (isFolder) {
            auto folder = ui::PathShape([](const ui::Rect& r) {
                // The scale stays 1 because the icon is framed at 16 by 16. Points lie on halves
                // so that a stroke one point wide fills whole rows: centred on 3.5, it covers 3 to
                // 4.
                Designer d{1, 1, r.x, r.y, {}};
                d.polyline({{1.5, 3.5}, {6.5, 3.5}, {7.5, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {1.5, 13.5}}, true);
                return d.path;
            });
            icon = folder.fill(uiColor(theme.folderFill)).overlay(folder.stroke(uiColor(theme.onGitBadge), style));
        } else {
            icon = ui::PathShape([](const ui::Rect& r) {
                Designer d{1, 1, r.x, r.y, {}};
                d.polyline({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}, true);
                // The folded corner: it goes down from the top edge and across to the right edge,
                // closing off the slanted cut of the page outline.
                d.polyline({{9.5, 1.5}, {9.5, 4.5}, {12.5, 4.5}});
                return d.path;
            }).stroke(color, style);
        }
        return icon.frame(16, 16).opacity(isDimmed ? 0.55 : 1).accessibilityHidden();
    });
}

ui::View FailedDot()
{
    return themed([](const Theme& theme) {
        if (theme.name == Theme::Name::minimal) {
            return ui::Circle().fill(uiColor(theme.statusError)).frame(6, 6);
        }
        return ui::Rectangle()
            .fill(uiColor(theme.statusErrorFill))
            .overlay(ui::Rectangle().strokeBorder(uiColor(theme.onGitBadge)))
            .frame(8, 8);
    });
}

ui::Path gitPaneOutline(GitPaneSymbol symbol, const ui::Rect& r)
{
    // One scale serves both axes, so the symbol keeps its proportions; a rectangle 32 wide gets
    // scale 2 whatever its height.
    double s = r.width / 16;
    Designer d{s, s, r.x, r.y, {}};
    switch (symbol) {
    case GitPaneSymbol::branches:
        // The circles are 3.2 wide, so the left ones are centred on 2.9 + 1.6 = 4.5, the x of the
        // stem. The stem runs from 5.1, the bottom of the upper circle, to 10.9, the top of the
        // lower one. The curve leaves the right circle at its bottom, 3.4 + 3.2 = 6.6, and ends
        // where the stem does. Moving a circle means moving these ends too.
        d.ellipse(2.9, 1.9, 3.2, 3.2);
        d.ellipse(2.9, 10.9, 3.2, 3.2);
        d.ellipse(9.9, 3.4, 3.2, 3.2);
        d.line(4.5, 5.1, 4.5, 10.9);
        d.path.moveTo(d.at(11.5, 6.6));
        d.path.cubicTo(d.at(11.5, 9.6), d.at(4.5, 8.6), d.at(4.5, 10.9));
        break;
    case GitPaneSymbol::commits:
        d.line(1, 8, 5, 8);
        d.line(11, 8, 15, 8);
        d.ellipse(5, 5, 6, 6);
        break;
    case GitPaneSymbol::stashes:
        d.polyline({{2, 3}, {14, 3}, {14, 6}, {2, 6}}, true);
        d.polyline({{3, 6}, {3, 13}, {13, 13}, {13, 6}});
        d.line(6.5, 9, 9.5, 9);
        break;
    case GitPaneSymbol::status:
        d.ellipse(2.5, 2.5, 11, 11);
        d.ellipse(6.8, 6.8, 2.4, 2.4);
        break;
    case GitPaneSymbol::worktrees:
        d.polyline({{3.5, 2}, {3.5, 11.5}, {6.5, 11.5}});
        d.line(3.5, 5.5, 6.5, 5.5);
        // The rectangles bypass at(), so origin and scale are applied by hand. Their middles, 3.5
        // + 2 = 5.5 and 9.5 + 2 = 11.5, match the two arms of the trunk.
        d.path.addRoundedRect({r.x + 7.5 * s, r.y + 3.5 * s, 6 * s, 4 * s}, s);
        d.path.addRoundedRect({r.x + 7.5 * s, r.y + 9.5 * s, 6 * s, 4 * s}, s);
        break;
    }
    return d.path;
}

ui::View GitPaneIcon(GitPaneSymbol symbol)
{
    return strokedInForeground([symbol](const ui::Rect& r) { return gitPaneOutline(symbol, r); },
        ui::StrokeStyle(1.4, ui::LineCap::butt, ui::LineJoin::round, 10))
        .frame(16, 16)
        .accessibilityHidden();
}

ui::Path saveOutline(const ui::Rect& r)
{
    // Units are fourteenths of each side, so in SaveIcon's 14 by 14 frame one unit is one point.
    Designer d{r.width / 14, r.height / 14, r.x, r.y, {}};
    d.line(7, 1.5, 7, 8.5);
    d.polyline({{4, 5.8}, {7, 8.8}, {10, 5.8}});
    d.polyline({{2, 10}, {2, 12.5}, {12, 12.5}, {12, 10}});
    return d.path;
}

ui::View SaveIcon()
{
    return strokedInForeground(saveOutline, ui::StrokeStyle(1.25, ui::LineCap::butt, ui::LineJoin::miter, 10)).frame(14, 14);
}

} // namespace korvel
