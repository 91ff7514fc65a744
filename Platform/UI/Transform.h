#pragma once
// Affine transforms of view points, for rotation and scale effects: drawing and hit-testing go
// through the same matrix.
#include <cmath>

#include "Platform/UI/Geometry.h"

namespace korvel::ui {

struct Angle {
    double radians = 0;
    static Angle degrees(double d) { return {d * M_PI / 180}; }
    static Angle ofRadians(double r) { return {r}; }
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }
    // `this` first, then `o`.
    AffineTransform then(const AffineTransform& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d, tx * o.a + ty * o.c + o.tx,
                tx * o.b + ty * o.d + o.ty};
    }
    // The same transform about `anchor` instead of the origin.
    AffineTransform about(Point anchor) const {
        return translation(-anchor.x, -anchor.y).then(*this).then(translation(anchor.x, anchor.y));
    }
    Point map(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool isInvertible() const { return std::abs(a * d - b * c) > 1e-12; }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        if (std::abs(det) <= 1e-12) return {0, 0, 0, 0, -1e12, -1e12};  // maps everything far away
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    // The bounding box of a mapped rectangle.
    Rect mapBounds(const Rect& r) const {
        Point p[4] = {map({r.minX(), r.minY()}), map({r.maxX(), r.minY()}), map({r.minX(), r.maxY()}), map({r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const auto& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

}  // namespace korvel::ui
