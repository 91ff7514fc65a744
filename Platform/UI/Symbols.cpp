// Outlines of the symbols the interface names, on a 16-point grid scaled to the image's frame.
#include "Platform/UI/Symbols.h"

#include <algorithm>
#include <numbers>

namespace korvel::ui::detail {

namespace {

struct Grid {
    double s, ox, oy;
    Point operator()(double x, double y) const { return {ox + x * s, oy + y * s}; }
    Rect rect(double x, double y, double w, double h) const { return {ox + x * s, oy + y * s, w * s, h * s}; }
};

void line(Path& p, Point a, Point b) {
    p.moveTo(a);
    p.lineTo(b);
}

void dot(Path& fill, const Grid& g, double cx, double cy, double radius) {
    fill.addEllipse(g.rect(cx - radius, cy - radius, radius * 2, radius * 2));
}

void terminalPrompt(Path& stroke, const Grid& g, double top) {
    stroke.moveTo(g(4.5, top));
    stroke.lineTo(g(6.75, top + 2));
    stroke.lineTo(g(4.5, top + 4));
    line(stroke, g(8.5, top + 4), g(11.5, top + 4));
}

}  // namespace

bool moreSymbolPaths(std::string_view name, const Rect& r, Path& stroke, Path& fill) {
    double s = std::min(r.width, r.height) / 16;
    Grid g{s, r.midX() - 8 * s, r.midY() - 8 * s};
    const Rect circle = g.rect(1.5, 1.5, 13, 13);
    if (name == "terminal") {
        stroke.addRoundedRect(g.rect(1.5, 2.5, 13, 11), 2 * s, CornerStyle::circular);
        terminalPrompt(stroke, g, 6);
    } else if (name == "apple.terminal") {
        // A window with a title bar and a prompt.
        stroke.addRoundedRect(g.rect(1.5, 1.5, 13, 13), 2 * s, CornerStyle::circular);
        line(stroke, g(1.5, 5), g(14.5, 5));
        terminalPrompt(stroke, g, 7.5);
    } else if (name == "xmark.circle") {
        stroke.addEllipse(circle);
        line(stroke, g(5.5, 5.5), g(10.5, 10.5));
        line(stroke, g(10.5, 5.5), g(5.5, 10.5));
    } else if (name == "exclamationmark.circle") {
        stroke.addEllipse(circle);
        line(stroke, g(8, 4.5), g(8, 8.75));
        dot(fill, g, 8, 11.25, 0.9);
    } else if (name == "info.circle") {
        stroke.addEllipse(circle);
        line(stroke, g(8, 7.25), g(8, 11.5));
        dot(fill, g, 8, 4.75, 0.9);
    } else if (name == "folder") {
        stroke.moveTo(g(1.5, 3));
        stroke.lineTo(g(6, 3));
        stroke.lineTo(g(7.5, 4.75));
        stroke.lineTo(g(14.5, 4.75));
        stroke.lineTo(g(14.5, 13.5));
        stroke.lineTo(g(1.5, 13.5));
        stroke.closeSubpath();
        line(stroke, g(1.5, 7), g(14.5, 7));
    } else if (name == "curlybraces") {
        for (double side : {-1.0, 1.0}) {
            auto x = [&](double v) { return 8 + side * v; };
            stroke.moveTo(g(x(2), 2));
            stroke.quadTo(g(x(4), 2), g(x(4), 4));
            stroke.lineTo(g(x(4), 6.5));
            stroke.quadTo(g(x(4), 8), g(x(5.5), 8));
            stroke.quadTo(g(x(4), 8), g(x(4), 9.5));
            stroke.lineTo(g(x(4), 12));
            stroke.quadTo(g(x(4), 14), g(x(2), 14));
        }
    } else if (name == "arrow.up.forward.app") {
        // An open square with an arrow leaving it towards the top trailing corner.
        stroke.moveTo(g(7, 3.5));
        stroke.lineTo(g(1.5, 3.5));
        stroke.lineTo(g(1.5, 14.5));
        stroke.lineTo(g(12.5, 14.5));
        stroke.lineTo(g(12.5, 9));
        line(stroke, g(7, 9), g(14.5, 1.5));
        stroke.moveTo(g(9.5, 1.5));
        stroke.lineTo(g(14.5, 1.5));
        stroke.lineTo(g(14.5, 6.5));
    } else if (name == "text.insert") {
        // Lines of text with an insertion bar between them.
        line(stroke, g(1.5, 2.5), g(14.5, 2.5));
        line(stroke, g(1.5, 13.5), g(14.5, 13.5));
        line(stroke, g(1.5, 8), g(5.5, 8));
        line(stroke, g(10.5, 8), g(14.5, 8));
        line(stroke, g(8, 5), g(8, 11));
        line(stroke, g(6.5, 5), g(9.5, 5));
        line(stroke, g(6.5, 11), g(9.5, 11));
    } else if (name == "arrow.turn.down.right") {
        stroke.moveTo(g(3, 1.5));
        stroke.lineTo(g(3, 8.5));
        stroke.quadTo(g(3, 11), g(5.5, 11));
        stroke.lineTo(g(14, 11));
        stroke.moveTo(g(10.5, 7.5));
        stroke.lineTo(g(14, 11));
        stroke.lineTo(g(10.5, 14.5));
    } else if (name == "circle.lefthalf.filled") {
        stroke.addEllipse(circle);
        // The left half: from the top, anticlockwise through the left to the bottom.
        fill.addArc(g(8, 8), 6.5 * s, -std::numbers::pi / 2, std::numbers::pi / 2, false);
        fill.closeSubpath();
    } else if (name == "rectangle.stack") {
        stroke.addRoundedRect(g.rect(1.5, 6, 13, 8.5), 1.5 * s, CornerStyle::circular);
        line(stroke, g(3, 3.75), g(13, 3.75));
        line(stroke, g(4.5, 1.5), g(11.5, 1.5));
    } else if (name == "slider.horizontal.3") {
        const double rows[3][2] = {{3, 10.5}, {8, 5}, {13, 9}};  // y, knob x
        for (const auto& row : rows) {
            line(stroke, g(1.5, row[0]), g(14.5, row[0]));
            dot(fill, g, row[1], row[0], 1.9);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace korvel::ui::detail
