#pragma once
// Timing curves for animated layout changes.
#include <cmath>

namespace korvel::ui {

struct Animation {
    enum class Kind { linear, easeOut, easeInOut, spring };
    Kind kind = Kind::easeOut;
    double duration = 0.35;        // seconds; for springs the settling time
    double response = 0.5;         // spring period, seconds
    double dampingFraction = 0.825;

    static Animation linear(double d) { return {Kind::linear, d}; }
    static Animation easeOut(double d = 0.35) { return {Kind::easeOut, d}; }
    static Animation easeInOut(double d = 0.35) { return {Kind::easeInOut, d}; }
    static Animation spring(double response = 0.5, double dampingFraction = 0.825, double blendDuration = 0) {
        (void)blendDuration;
        Animation a{Kind::spring, 0, response, dampingFraction};
        // Settles (within 0.1 %) after this long.
        double omega = 2 * M_PI / response;
        double zeta = std::max(0.01, dampingFraction);
        a.duration = std::min(4.0, std::log(1000.0) / (zeta * omega));
        return a;
    }
    // Progress from 0 to 1 (a spring may pass 1) after `t` seconds.
    double progress(double t) const {
        if (t <= 0) return 0;
        if (t >= duration) return 1;
        double x = t / duration;
        switch (kind) {
        case Kind::linear: return x;
        case Kind::easeOut: return cubicBezier(x, 0, 0, 0.58, 1);
        case Kind::easeInOut: return cubicBezier(x, 0.42, 0, 0.58, 1);
        case Kind::spring: {
            double omega = 2 * M_PI / response;
            double zeta = std::min(dampingFraction, 0.999);
            double wd = omega * std::sqrt(1 - zeta * zeta);
            return 1 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
        }
        }
        return 1;
    }

private:
    static double cubicBezier(double x, double x1, double y1, double x2, double y2) {
        double lo = 0, hi = 1, t = x;
        for (int i = 0; i < 30; ++i) {
            t = (lo + hi) / 2;
            double bx = 3 * (1 - t) * (1 - t) * t * x1 + 3 * (1 - t) * t * t * x2 + t * t * t;
            if (bx < x) lo = t; else hi = t;
        }
        return 3 * (1 - t) * (1 - t) * t * y1 + 3 * (1 - t) * t * t * y2 + t * t * t;
    }
};

// How a view enters and leaves under an animation: `opacity` fades it in when it is added and
// out when it is removed.
enum class Transition { identity, opacity };

}  // namespace korvel::ui
