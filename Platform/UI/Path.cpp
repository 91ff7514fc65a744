#include "Platform/UI/Path.h"

#include <cmath>
#include <numbers>

namespace korvel::ui {

namespace {
constexpr double kappa = 0.5522847498307936;

// The continuous ("squircle") corner: the curve starts 1.52866 radii from the corner on each
// edge and meets a circular-looking middle; coefficients as the platform's smooth corners use.
void continuousCorner(Path& p, Point corner, Point dirIn, Point dirOut, double r) {
    auto at = [&](double alongIn, double alongOut) {
        // alongIn: distance back from the corner along the incoming edge; alongOut: along outgoing.
        return Point{corner.x - dirIn.x * alongIn + dirOut.x * alongOut, corner.y - dirIn.y * alongIn + dirOut.y * alongOut};
    };
    p.lineTo(at(1.52866483 * r, 0));
    p.cubicTo(at(1.08849296 * r, 0), at(0.86840694 * r, 0), at(0.63149399 * r, 0.07491100 * r));
    p.cubicTo(at(0.37282392 * r, 0.16905899 * r), at(0.16905899 * r, 0.37282392 * r), at(0.07491100 * r, 0.63149399 * r));
    p.cubicTo(at(0, 0.86840694 * r), at(0, 1.08849296 * r), at(0, 1.52866483 * r));
}

void circularCorner(Path& p, Point corner, Point dirIn, Point dirOut, double r) {
    Point start{corner.x - dirIn.x * r, corner.y - dirIn.y * r};
    Point end{corner.x + dirOut.x * r, corner.y + dirOut.y * r};
    p.lineTo(start);
    p.cubicTo({start.x + dirIn.x * r * kappa, start.y + dirIn.y * r * kappa},
              {end.x - dirOut.x * r * kappa, end.y - dirOut.y * r * kappa}, end);
}

void flattenCubic(std::vector<Point>& out, Point p0, Point p1, Point p2, Point p3, double tol) {
    double d = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) + std::hypot(p3.x - p2.x, p3.y - p2.y);
    int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(d / tol))), 1, 64);
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps, u = 1 - t;
        out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                       u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
}

int winding(const std::vector<std::vector<Point>>& polys, Point p, bool evenOdd) {
    int w = 0, crossings = 0;
    for (const auto& poly : polys) {
        for (size_t i = 0; i < poly.size(); ++i) {
            Point a = poly[i], b = poly[(i + 1) % poly.size()];
            if ((a.y <= p.y) != (b.y <= p.y)) {
                double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (x > p.x) {
                    ++crossings;
                    w += b.y > a.y ? 1 : -1;
                }
            }
        }
    }
    return evenOdd ? crossings % 2 : w;
}
}  // namespace

void Path::quadTo(Point c, Point end) {
    Point start = elements_.empty() ? Point{} : elements_.back().verb == Verb::cubic ? elements_.back().points[2] : elements_.back().points[0];
    cubicTo({start.x + 2.0 / 3 * (c.x - start.x), start.y + 2.0 / 3 * (c.y - start.y)},
            {end.x + 2.0 / 3 * (c.x - end.x), end.y + 2.0 / 3 * (c.y - end.y)}, end);
}

void Path::addRect(const Rect& r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    closeSubpath();
}

void Path::addEllipse(const Rect& r) {
    double rx = r.width / 2, ry = r.height / 2, cx = r.midX(), cy = r.midY();
    moveTo({cx + rx, cy});
    cubicTo({cx + rx, cy + ry * kappa}, {cx + rx * kappa, cy + ry}, {cx, cy + ry});
    cubicTo({cx - rx * kappa, cy + ry}, {cx - rx, cy + ry * kappa}, {cx - rx, cy});
    cubicTo({cx - rx, cy - ry * kappa}, {cx - rx * kappa, cy - ry}, {cx, cy - ry});
    cubicTo({cx + rx * kappa, cy - ry}, {cx + rx, cy - ry * kappa}, {cx + rx, cy});
    closeSubpath();
}

void Path::addRoundedRect(const Rect& r, double radius, CornerStyle style) {
    addRoundedRect(r, CornerRadii{radius, radius, radius, radius}, style);
}

void Path::addRoundedRect(const Rect& r, CornerRadii radii, CornerStyle style) {
    double half = std::max(0.0, std::min(r.width, r.height) / 2);
    auto corner = [&](Point c, Point in, Point out, double radius) {
        radius = std::max(0.0, radius);
        if (radius <= 0) {
            lineTo(c);
        } else if (style == CornerStyle::continuous && radius * 1.52866483 <= half) {
            continuousCorner(*this, c, in, out, radius);
        } else {
            // Too small a rectangle for the smooth corner: fall back to a circular one.
            circularCorner(*this, c, in, out, std::min(radius, half));
        }
    };
    double tl = std::max(0.0, radii.topLeading);
    double startInset = style == CornerStyle::continuous && tl * 1.52866483 <= half ? tl * 1.52866483 : std::min(tl, half);
    moveTo({r.minX() + startInset, r.minY()});
    corner({r.maxX(), r.minY()}, {1, 0}, {0, 1}, radii.topTrailing);
    corner({r.maxX(), r.maxY()}, {0, 1}, {-1, 0}, radii.bottomTrailing);
    corner({r.minX(), r.maxY()}, {-1, 0}, {0, -1}, radii.bottomLeading);
    corner({r.minX(), r.minY()}, {0, -1}, {1, 0}, radii.topLeading);
    closeSubpath();
}

void Path::addArc(Point center, double radius, double start, double end, bool clockwise) {
    double sweep = end - start;
    if (clockwise && sweep < 0) sweep += 2 * std::numbers::pi;
    if (!clockwise && sweep > 0) sweep -= 2 * std::numbers::pi;
    int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2))));
    double step = sweep / segments;
    Point first{center.x + radius * std::cos(start), center.y + radius * std::sin(start)};
    if (elements_.empty() || elements_.back().verb == Verb::close) moveTo(first); else lineTo(first);
    for (int i = 0; i < segments; ++i) {
        double a0 = start + i * step, a1 = a0 + step;
        double k = 4.0 / 3 * std::tan(step / 4);
        Point p0{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
        Point p3{center.x + radius * std::cos(a1), center.y + radius * std::sin(a1)};
        cubicTo({p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0)},
                {p3.x + k * radius * std::sin(a1), p3.y - k * radius * std::cos(a1)}, p3);
    }
}

void Path::addPath(const Path& other) {
    elements_.insert(elements_.end(), other.elements_.begin(), other.elements_.end());
    subtracted_.insert(subtracted_.end(), other.subtracted_.begin(), other.subtracted_.end());
}

Path Path::subtracting(const Path& other) const {
    Path result = *this;
    result.subtracted_.push_back(other);
    return result;
}

Path Path::offsetBy(double dx, double dy) const {
    Path result;
    for (auto e : elements_) {
        for (auto& p : e.points) p = {p.x + dx, p.y + dy};
        result.elements_.push_back(e);
    }
    for (const auto& s : subtracted_) result.subtracted_.push_back(s.offsetBy(dx, dy));
    return result;
}

std::vector<std::vector<Point>> Path::flattened(double tolerance) const {
    std::vector<std::vector<Point>> polys;
    Point current{};
    for (const auto& e : elements_) {
        switch (e.verb) {
        case Verb::move:
            polys.push_back({e.points[0]});
            current = e.points[0];
            break;
        case Verb::line:
            if (polys.empty()) polys.push_back({current});
            polys.back().push_back(e.points[0]);
            current = e.points[0];
            break;
        case Verb::cubic:
            if (polys.empty()) polys.push_back({current});
            flattenCubic(polys.back(), current, e.points[0], e.points[1], e.points[2], tolerance);
            current = e.points[2];
            break;
        case Verb::close:
            if (!polys.empty() && !polys.back().empty()) current = polys.back().front();
            break;
        }
    }
    return polys;
}

Rect Path::boundingRect() const {
    auto polys = flattened(1);
    bool any = false;
    Rect r;
    for (const auto& poly : polys)
        for (auto p : poly) {
            if (!any) { r = {p.x, p.y, 0, 0}; any = true; }
            else r = r.united({p.x, p.y, 0, 0});
        }
    return r;
}

bool Path::contains(Point p, FillRule rule) const {
    if (winding(flattened(), p, rule == FillRule::evenOdd) == 0) return false;
    for (const auto& s : subtracted_)
        if (s.contains(p)) return false;
    return true;
}

}  // namespace korvel::ui
