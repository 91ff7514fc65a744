#pragma once
// Text measurement, implemented by the toolkit backend. Line breaking and truncation are done
// here on top of it, so layout gives the same answers under every backend.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/Font.h"
#include "Platform/UI/Geometry.h"

namespace korvel::ui {

struct FontMetrics {
    double ascent = 0, descent = 0, leading = 0;
    double lineHeight() const { return ascent + descent + leading; }
};

class TextMeasuring {
public:
    virtual ~TextMeasuring() = default;
    virtual FontMetrics metrics(const Font& font) const = 0;
    // Advance width of a run on one line; `tabularDigits` gives every digit the same advance.
    virtual double advance(std::string_view text, const Font& font, bool tabularDigits) const = 0;
    // Locale-aware case mapping belongs to the backend; the default maps ASCII only.
    virtual std::string uppercased(std::string_view text) const;
    virtual std::string lowercased(std::string_view text) const;
};

// Deterministic measurement for tests and headless layout: every character advances 0.6 of the
// font size (bold ones too), ascent 0.8 and descent 0.2 of the size, no leading.
class FixedTextMeasurer final : public TextMeasuring {
public:
    FontMetrics metrics(const Font& font) const override;
    double advance(std::string_view text, const Font& font, bool tabularDigits) const override;
};

const TextMeasuring& fixedTextMeasurer();

size_t codePointCount(std::string_view text);
// Byte offsets of every code point start, plus the end.
std::vector<size_t> codePointBoundaries(std::string_view text);

// Text as it is drawn (names, titles and messages come from outside): control characters become
// their Control Pictures (a line break stays one where `keepsLineBreaks`); the C1 controls and the
// explicit bidirectional controls (embeddings, overrides, isolates), which would let
// "a\u202Eexe.txt" read as a name ending in ".exe", become U+FFFD.
std::string visibleText(std::string_view text, bool keepsLineBreaks = true);

struct TextStyle {
    Font font;
    double tracking = 0;  // added after every character
    TextCase textCase = TextCase::none;
    std::optional<int> lineLimit;
    double lineSpacing = 0;  // added between lines
    TruncationMode truncation = TruncationMode::tail;
    bool tabularDigits = false;
    double minimumScaleFactor = 1;
    TextAlignment alignment = TextAlignment::leading;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A font for a range of bytes of a text; the spans of a text cover it in order.
struct TextSpan {
    size_t begin = 0, end = 0;
    Font font;
};

// A run of one line in the font of one span.
struct TextFragment {
    std::string text;
    size_t span = 0;
    double width = 0;
};

struct TextLine {
    std::string text;
    double width = 0;
    std::vector<TextFragment> fragments;  // left to right
};

struct TextLayout {
    std::vector<TextLine> lines;
    Font font;  // after minimum-scale shrinking
    double scale = 1;  // of every span's font
    FontMetrics metrics;  // the tallest of the spans' fonts
    double lineSpacing = 0;
    bool truncated = false;
    Size size;
    double firstBaseline() const { return metrics.ascent; }
    double lastBaseline() const {
        return lines.empty() ? metrics.ascent : metrics.ascent + (lines.size() - 1) * (metrics.lineHeight() + lineSpacing);
    }
};

// Lays `text` out (already case-mapped) in at most `width` × `height`; absent means unlimited.
TextLayout layoutText(const TextMeasuring& measurer, std::string_view text, const TextStyle& style,
                      std::optional<double> width, std::optional<double> height);
// The same for a text in several fonts, one paragraph measured and wrapped as a whole.
TextLayout layoutText(const TextMeasuring& measurer, std::string_view text, const std::vector<TextSpan>& spans,
                      const TextStyle& style, std::optional<double> width, std::optional<double> height);

}  // namespace korvel::ui
