#pragma once
// Fonts and text measurement with Qt, matching what QtPainter draws.
#include <QFont>
#include <QFontMetricsF>
#include <unordered_map>

#include "Platform/UI/TextMeasuring.h"

namespace korvel::qt {

// Interface points are device-independent pixels; Qt sizes fonts in points at a logical DPI.
double fontDpi();
QFont toQFont(const ui::Font& font);

class QtTextMeasurer final : public ui::TextMeasuring {
public:
    ui::FontMetrics metrics(const ui::Font& font) const override;
    double advance(std::string_view text, const ui::Font& font, bool tabularDigits) const override;
    std::string uppercased(std::string_view text) const override;
    std::string lowercased(std::string_view text) const override;
    // Width every digit takes with tabular digits.
    double digitWidth(const ui::Font& font) const;

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    struct Entry {
        std::unique_ptr<QFontMetricsF> metrics;
        double digitWidth = -1;
        // Layout asks for the same runs many times.
        std::unordered_map<std::string, double, TextHash, std::equal_to<>> advances, tabularAdvances;
    };
    struct FontHash {
        size_t operator()(const ui::Font& f) const;
    };
    Entry& entryFor(const ui::Font& font) const;
    double measure(std::string_view text, const ui::Font& font, bool tabularDigits) const;
    const QFontMetricsF& metricsFor(const ui::Font& font) const { return *entryFor(font).metrics; }
    mutable std::unordered_map<ui::Font, Entry, FontHash> cache_;
};

const QtTextMeasurer& qtTextMeasurer();

}  // namespace korvel::qt
