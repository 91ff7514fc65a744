#pragma once
// Colours (sRGB with opacity) and the paints that fill shapes.
#include <cstdint>
#include <variant>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace korvel::ui {

struct Color {
    double red = 0, green = 0, blue = 0, opacity = 1;
    friend bool operator==(const Color&, const Color&) = default;
    static Color rgb(std::uint32_t hex, double opacity = 1) {
        return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, opacity};
    }
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    Color withOpacity(double o) const { return {red, green, blue, opacity * o}; }
};

struct GradientStop {
    Color color;
    double location = 0;
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

// A linear gradient between two unit points of the filled shape's bounding rectangle.
struct LinearGradient {
    std::vector<GradientStop> stops;
    UnitPoint startPoint = UnitPoint::leading();
    UnitPoint endPoint = UnitPoint::trailing();
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
    static LinearGradient between(Color a, Color b, UnitPoint start, UnitPoint end) {
        return {{{a, 0}, {b, 1}}, start, end};
    }
    Color colorAt(double t) const;
};

// What a shape or text is painted with. Gradients are resolved against `bounds` when drawn.
struct Paint {
    std::variant<Color, LinearGradient> value = Color::black();
    Rect bounds;  // the rectangle a gradient's unit points refer to
    Paint() = default;
    Paint(Color c) : value(c) {}
    Paint(LinearGradient g) : value(std::move(g)) {}
    const Color* color() const { return std::get_if<Color>(&value); }
    const LinearGradient* gradient() const { return std::get_if<LinearGradient>(&value); }
    friend bool operator==(const Paint& a, const Paint& b) { return a.value == b.value && a.bounds == b.bounds; }
};

inline Color LinearGradient::colorAt(double t) const {
    if (stops.empty()) return Color::clear();
    if (t <= stops.front().location) return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].location) {
            const auto& a = stops[i - 1];
            const auto& b = stops[i];
            double f = b.location > a.location ? (t - a.location) / (b.location - a.location) : 1;
            return {a.color.red + (b.color.red - a.color.red) * f, a.color.green + (b.color.green - a.color.green) * f,
                    a.color.blue + (b.color.blue - a.color.blue) * f,
                    a.color.opacity + (b.color.opacity - a.color.opacity) * f};
        }
    }
    return stops.back().color;
}

}  // namespace korvel::ui
