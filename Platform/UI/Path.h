#pragma once
// Vector paths: the outline of every shape, clip and hit area. Subtraction is kept as an
// operation and resolved by the painter (and by `contains` for hit-testing).
#include <array>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace korvel::ui {

enum class FillRule { nonZero, evenOdd };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
    StrokeStyle(double width = 1, LineCap cap = LineCap::butt, LineJoin join = LineJoin::miter, double miter = 10,
                std::vector<double> dashes = {}, double phase = 0)
        : lineWidth(width), lineCap(cap), lineJoin(join), miterLimit(miter), dash(std::move(dashes)), dashPhase(phase) {}
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;
    double dashPhase = 0;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

enum class CornerStyle { circular, continuous };

struct CornerRadii {
    double topLeading = 0, bottomLeading = 0, bottomTrailing = 0, topTrailing = 0;
    friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

class Path {
public:
    enum class Verb { move, line, cubic, close };
    struct Element {
        Verb verb;
        std::array<Point, 3> points;  // line/move: [0]; cubic: control, control, end
        friend bool operator==(const Element&, const Element&) = default;
    };

    void moveTo(Point p) { elements_.push_back({Verb::move, {p, {}, {}}}); }
    void lineTo(Point p) { elements_.push_back({Verb::line, {p, {}, {}}}); }
    void cubicTo(Point c1, Point c2, Point end) { elements_.push_back({Verb::cubic, {c1, c2, end}}); }
    void quadTo(Point c, Point end);
    void closeSubpath() { elements_.push_back({Verb::close, {}}); }
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addRoundedRect(const Rect& r, double radius, CornerStyle style = CornerStyle::continuous);
    void addRoundedRect(const Rect& r, CornerRadii radii, CornerStyle style = CornerStyle::continuous);
    // Arc of the circle around `center` from angle `start` to `end` (radians, y downwards).
    void addArc(Point center, double radius, double start, double end, bool clockwise = true);
    void addPath(const Path& other);

    static Path rect(const Rect& r) { Path p; p.addRect(r); return p; }
    static Path ellipse(const Rect& r) { Path p; p.addEllipse(r); return p; }
    static Path roundedRect(const Rect& r, double radius, CornerStyle s = CornerStyle::continuous) {
        Path p; p.addRoundedRect(r, radius, s); return p;
    }

    // The area of this path minus `other` (both filled with the non-zero rule).
    Path subtracting(const Path& other) const;
    Path offsetBy(double dx, double dy) const;
    Rect boundingRect() const;
    bool contains(Point p, FillRule rule = FillRule::nonZero) const;
    bool isEmpty() const { return elements_.empty(); }

    const std::vector<Element>& elements() const { return elements_; }
    const std::vector<Path>& subtracted() const { return subtracted_; }
    // Straight-line approximation, one polygon per subpath.
    std::vector<std::vector<Point>> flattened(double tolerance = 0.25) const;
    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<Element> elements_;
    std::vector<Path> subtracted_;
};

}  // namespace korvel::ui
