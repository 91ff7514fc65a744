#include "Platform/UI/TextMeasuring.h"

#include <cmath>

namespace korvel::ui {

namespace {
constexpr std::string_view ellipsis = "\u2026";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offsets of every code point start, plus the end.
std::vector<size_t> boundaries(std::string_view s) {
    std::vector<size_t> b;
    for (size_t i = 0; i < s.size(); ++i)
        if (!isContinuation(static_cast<unsigned char>(s[i]))) b.push_back(i);
    b.push_back(s.size());
    return b;
}

struct Measure {
    const TextMeasuring& m;
    const TextStyle& style;
    Font font;
    double operator()(std::string_view s) const {
        if (s.empty()) return 0;
        return m.advance(s, font, style.tabularDigits) + style.tracking * codePointCount(s);
    }
};

std::string truncate(const Measure& width, std::string_view line, double limit, TruncationMode mode) {
    if (width(line) <= limit + 1e-6) return std::string(line);
    auto b = boundaries(line);
    size_t n = b.size() - 1;
    auto build = [&](size_t keep) {
        switch (mode) {
        case TruncationMode::head: return std::string(ellipsis) + std::string(line.substr(b[n - keep]));
        case TruncationMode::middle: {
            size_t front = (keep + 1) / 2, back = keep - front;
            return std::string(line.substr(0, b[front])) + std::string(ellipsis) + std::string(line.substr(b[n - back]));
        }
        case TruncationMode::tail: break;
        }
        std::string s(line.substr(0, b[keep]));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s + std::string(ellipsis);
    };
    size_t lo = 0, hi = n;  // largest keep whose result fits
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (width(build(mid)) <= limit + 1e-6) lo = mid; else hi = mid - 1;
    }
    if (lo == 0 && width(ellipsis) > limit + 1e-6) return "";
    return build(lo);
}

// Greedy word wrapping; a word wider than the line is broken between characters.
struct WrappedLine {
    std::string text;
    size_t start;  // byte offset of the line in the paragraph
};

std::vector<WrappedLine> wrap(const Measure& width, std::string_view paragraph, std::optional<double> limit) {
    std::vector<WrappedLine> lines;
    if (!limit) { lines.push_back({std::string(paragraph), 0}); return lines; }
    std::string current;
    size_t currentStart = 0;
    size_t i = 0;
    while (i <= paragraph.size()) {
        size_t space = paragraph.find(' ', i);
        std::string_view word = paragraph.substr(i, space == std::string_view::npos ? std::string_view::npos : space - i);
        std::string candidate = current.empty() ? std::string(word) : current + " " + std::string(word);
        if (width(candidate) <= *limit + 1e-6 || (current.empty() && word.empty())) {
            if (current.empty()) currentStart = i;
            current = std::move(candidate);
        } else {
            if (!current.empty()) lines.push_back({current, currentStart});
            current.clear();
            // Break an overlong word between characters.
            std::string piece;
            size_t pieceStart = i;
            auto b = boundaries(word);
            for (size_t k = 0; k + 1 < b.size(); ++k) {
                std::string next = piece + std::string(word.substr(b[k], b[k + 1] - b[k]));
                if (!piece.empty() && width(next) > *limit + 1e-6) {
                    lines.push_back({piece, pieceStart});
                    piece = std::string(word.substr(b[k], b[k + 1] - b[k]));
                    pieceStart = i + b[k];
                } else {
                    piece = std::move(next);
                }
            }
            current = std::move(piece);
            currentStart = pieceStart;
        }
        if (space == std::string_view::npos) break;
        i = space + 1;
    }
    lines.push_back({current, currentStart});
    return lines;
}

TextLayout layoutAt(const TextMeasuring& m, std::string_view text, const TextStyle& style, const Font& font,
                    std::optional<double> width, std::optional<double> height) {
    Measure measure{m, style, font};
    TextLayout layout;
    layout.font = font;
    layout.metrics = m.metrics(font);
    layout.lineSpacing = style.lineSpacing;
    std::vector<std::string> lines;
    std::vector<size_t> starts;
    size_t start = 0;
    // The common case: one line that fits.
    if (text.find('\n') == std::string_view::npos) {
        double w = measure(text);
        if (!width || w <= *width + 1e-6) {
            double h = layout.metrics.lineHeight();
            {  // a single line is kept even when the height offered is smaller
                layout.lines.push_back({std::string(text), w});
                layout.size = {std::ceil(w * 1000 - 1e-6) / 1000, h};
                return layout;
            }
        }
    }
    while (true) {
        size_t nl = text.find('\n', start);
        auto paragraph = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        for (auto& l : wrap(measure, paragraph, width)) {
            lines.push_back(std::move(l.text));
            starts.push_back(start + l.start);
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    size_t maxLines = lines.size();
    if (style.lineLimit) maxLines = std::min(maxLines, size_t(std::max(1, *style.lineLimit)));
    if (height) {
        double lh = layout.metrics.lineHeight();
        size_t fit = std::max<size_t>(1, size_t(std::floor((*height + style.lineSpacing + 1e-6) / (lh + style.lineSpacing))));
        maxLines = std::min(maxLines, fit);
    }
    if (maxLines < lines.size()) {
        // Text left out is marked on the last kept line.
        // The rest of the text from the last kept line on, on one line.
        std::string joined(text.substr(starts[maxLines - 1]));
        for (auto& c : joined) if (c == '\n') c = ' ';
        std::string kept = lines[maxLines - 1];
        lines.resize(maxLines);
        if (!width) {
            lines.back() = kept + std::string(ellipsis);
        } else {
            std::string t = truncate(measure, joined, *width, maxLines == 1 ? style.truncation : TruncationMode::tail);
            if (t == joined) t = truncate(measure, kept + std::string(ellipsis), *width, TruncationMode::tail);
            lines.back() = t;
        }
        layout.truncated = true;
    }
    for (auto& l : lines) {
        if (width && measure(l) > *width + 1e-6) {
            l = truncate(measure, l, *width, style.truncation);
            layout.truncated = true;
        }
        layout.lines.push_back({l, measure(l)});
    }
    double w = 0;
    for (const auto& l : layout.lines) w = std::max(w, l.width);
    double h = layout.lines.size() * layout.metrics.lineHeight() + (layout.lines.size() - 1) * style.lineSpacing;
    layout.size = {std::ceil(w * 1000 - 1e-6) / 1000, h};
    return layout;
}
}  // namespace

size_t codePointCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) n += !isContinuation(c);
    return n;
}

std::string TextMeasuring::uppercased(std::string_view text) const {
    std::string s(text);
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string TextMeasuring::lowercased(std::string_view text) const {
    std::string s(text);
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

FontMetrics FixedTextMeasurer::metrics(const Font& font) const { return {font.size * 0.8, font.size * 0.2, 0}; }

double FixedTextMeasurer::advance(std::string_view text, const Font& font, bool) const {
    return codePointCount(text) * font.size * 0.6;
}

const TextMeasuring& fixedTextMeasurer() {
    static FixedTextMeasurer measurer;
    return measurer;
}

TextLayout layoutText(const TextMeasuring& m, std::string_view text, const TextStyle& style, std::optional<double> width,
                      std::optional<double> height) {
    TextLayout full = layoutAt(m, text, style, style.font, width, height);
    if (!full.truncated || style.minimumScaleFactor >= 1) return full;
    // Shrink towards the minimum scale before giving up and truncating.
    double lo = style.minimumScaleFactor, hi = 1;
    TextLayout smallest = layoutAt(m, text, style, style.font.sized(style.font.size * lo), width, height);
    if (smallest.truncated) return smallest;
    for (int i = 0; i < 12; ++i) {
        double mid = (lo + hi) / 2;
        TextLayout t = layoutAt(m, text, style, style.font.sized(style.font.size * mid), width, height);
        if (t.truncated) hi = mid; else { lo = mid; smallest = std::move(t); }
    }
    return smallest;
}

}  // namespace korvel::ui
