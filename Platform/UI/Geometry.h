#pragma once
// Points, sizes, rectangles and alignment in view points (origin top left, y downwards).
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace korvel::ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(Point p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(x, o.x), y0 = std::max(y, o.y);
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect united(const Rect& o) const {
        double x0 = std::min(x, o.x), y0 = std::min(y, o.y);
        return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
    }
};

enum class Axis { horizontal, vertical };

// A size offered to a view; an absent dimension asks for the view's ideal size in it.
struct ProposedSize {
    std::optional<double> width, height;
    static ProposedSize unspecified() { return {}; }
    static ProposedSize zero() { return {0.0, 0.0}; }
    static ProposedSize infinite() { return {infinity, infinity}; }
    ProposedSize() = default;
    ProposedSize(std::optional<double> w, std::optional<double> h) : width(w), height(h) {}
    ProposedSize(Size s) : width(s.width), height(s.height) {}
    std::optional<double> along(Axis a) const { return a == Axis::horizontal ? width : height; }
    friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
    // Nil dimensions become `fallback` (ideal sizes are asked as 10 × 10 by shapes, as elsewhere).
    Size replacingUnspecified(Size fallback = {10, 10}) const {
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
};

struct EdgeInsets {
    double top = 0, leading = 0, bottom = 0, trailing = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
    double horizontal() const { return leading + trailing; }
    double vertical() const { return top + bottom; }
};

// Sets of edges for padding and safe areas.
enum Edge : unsigned { top = 1, leading = 2, bottom = 4, trailing = 8 };
using Edges = unsigned;
inline constexpr Edges allEdges = Edge::top | Edge::leading | Edge::bottom | Edge::trailing;
inline constexpr Edges horizontalEdges = Edge::leading | Edge::trailing;
inline constexpr Edges verticalEdges = Edge::top | Edge::bottom;

// A point in a rectangle's unit square: (0,0) top leading, (1,1) bottom trailing.
struct UnitPoint {
    double x = 0.5, y = 0.5;
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    Point in(const Rect& r) const { return {r.x + x * r.width, r.y + y * r.height}; }
};

inline double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace korvel::ui
