#include "Platform/UI/TextMeasuring.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace korvel::ui {

namespace {
constexpr std::string_view ellipsis = "\u2026";

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

using Fragments = std::vector<TextFragment>;

std::string flat(const Fragments& fragments) {
    std::string s;
    for (const auto& p : fragments) s += p.text;
    return s;
}

// Measures runs of a text whose spans give each byte its font, at a scale of those fonts.
struct Measure {
    const TextMeasuring& m;
    const TextStyle& style;
    std::string_view text;
    std::span<const TextSpan> spans;
    std::span<const Font> fonts;  // of the spans, at the scale

    const Font& font(size_t span) const { return fonts[span]; }
    double width(std::string_view s, size_t span) const {
        if (s.empty()) return 0;
        return m.advance(s, font(span), style.tabularDigits) + style.tracking * double(codePointCount(s));
    }
    double operator()(const Fragments& fragments) const {
        double w = 0;
        for (const auto& p : fragments) w += width(p.text, p.span);
        return w;
    }
    // The fragments of bytes [a, b) of the text.
    Fragments slice(size_t a, size_t b) const {
        Fragments out;
        for (size_t i = 0; i < spans.size(); ++i) {
            size_t from = std::max(a, spans[i].begin), to = std::min(b, spans[i].end);
            if (from < to) out.push_back({std::string(text.substr(from, to - from)), i, 0});
        }
        if (out.empty()) out.push_back({"", spanAt(a), 0});
        return out;
    }
    double operator()(size_t a, size_t b) const {
        if (spans.size() == 1) return width(text.substr(a, b - a), 0);
        return (*this)(slice(a, b));
    }
    size_t spanAt(size_t byte) const {
        for (size_t i = 0; i < spans.size(); ++i)
            if (byte < spans[i].end) return i;
        return spans.empty() ? 0 : spans.size() - 1;
    }
};

// Bytes [a, b) of fragments taken as one string.
Fragments slice(const Fragments& fragments, size_t a, size_t b) {
    Fragments out;
    size_t at = 0;
    for (const auto& p : fragments) {
        size_t from = std::max(a, at), to = std::min(b, at + p.text.size());
        if (from < to) out.push_back({p.text.substr(from - at, to - from), p.span, 0});
        at += p.text.size();
    }
    return out;
}

// The span of the byte at `byte` of fragments taken as one string (the last one past the end).
size_t spanOf(const Fragments& fragments, size_t byte) {
    size_t at = 0;
    for (const auto& p : fragments) {
        if (byte < at + p.text.size()) return p.span;
        at += p.text.size();
    }
    return fragments.empty() ? 0 : fragments.back().span;
}

Fragments joined(Fragments a, const Fragments& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lines as truncation sees them: plain text is a string in the one font (the common case, kept
// cheap); attributed text is fragments, each in the font of its span.
struct PlainLines {
    using Line = std::string;
    const Measure& measure;
    Line range(size_t a, size_t b) const { return std::string(measure.text.substr(a, b - a)); }
    Line withDots(const Line& l) const { return l + std::string(ellipsis); }
    void spaced(Line& l) const { std::replace(l.begin(), l.end(), '\n', ' '); }
    // `known`: the line's width when it has just been measured.
    TextLine finish(Line l, std::optional<double> known = std::nullopt) const {
        double w = known ? *known : width(l);
        return {std::move(l), w, {}};
    }
    const std::string& flat(const Line& l) const { return l; }
    Line slice(const Line& l, size_t a, size_t b) const { return l.substr(a, b - a); }
    Line dots(const Line&, size_t) const { return std::string(ellipsis); }
    Line join(Line a, const Line& b) const { return a + b; }
    double width(const Line& l) const { return measure.width(l, 0); }
};

struct RunLines {
    using Line = Fragments;
    const Measure& measure;
    Line range(size_t a, size_t b) const { return measure.slice(a, b); }
    Line withDots(const Line& l) const { return join(l, dots(l, flat(l).size())); }
    void spaced(Line& l) const {
        for (auto& p : l) std::replace(p.text.begin(), p.text.end(), '\n', ' ');
    }
    TextLine finish(Line fragments, std::optional<double> = std::nullopt) const {
        // Neighbours in one font are one run (an ellipsis joins the text it follows).
        Fragments merged;
        for (auto& p : fragments) {
            if (!merged.empty() && merged.back().span == p.span) merged.back().text += p.text;
            else merged.push_back(std::move(p));
        }
        double w = 0;
        for (auto& p : merged) {
            p.width = measure.width(p.text, p.span);
            w += p.width;
        }
        return {flat(merged), w, std::move(merged)};
    }
    std::string flat(const Line& l) const { return korvel::ui::flat(l); }
    Line slice(const Line& l, size_t a, size_t b) const { return korvel::ui::slice(l, a, b); }
    // An ellipsis in the style of the text at byte `at`.
    Line dots(const Line& l, size_t at) const { return {{std::string(ellipsis), spanOf(l, at), 0}}; }
    Line join(Line a, const Line& b) const { return joined(std::move(a), b); }
    double width(const Line& l) const { return measure(l); }
};

template <class Lines>
typename Lines::Line truncate(const Lines& lines, const typename Lines::Line& line, double limit, TruncationMode mode) {
    if (lines.width(line) <= limit + 1e-6) return line;
    const auto& s = lines.flat(line);
    auto b = codePointBoundaries(s);
    size_t n = b.size() - 1;
    auto build = [&](size_t keep) {
        switch (mode) {
        case TruncationMode::head: return lines.join(lines.dots(line, b[n - keep]), lines.slice(line, b[n - keep], s.size()));
        case TruncationMode::middle: {
            size_t front = (keep + 1) / 2, back = keep - front;
            size_t cut = b[front];
            return lines.join(lines.join(lines.slice(line, 0, cut), lines.dots(line, cut == 0 ? 0 : cut - 1)), lines.slice(line, b[n - back], s.size()));
        }
        case TruncationMode::tail: break;
        }
        size_t cut = b[keep];
        while (cut > 0 && s[cut - 1] == ' ') --cut;
        return lines.join(lines.slice(line, 0, cut), lines.dots(line, cut == 0 ? 0 : cut - 1));
    };
    size_t lo = 0, hi = n;  // largest keep whose result fits
    // From the short side first: a line far wider than the room (a 40 KB value) is measured in
    // pieces about the size of what fits, not in halves of its whole length.
    for (size_t keep = 1; keep < n; keep *= 2) {
        if (lines.width(build(keep)) > limit + 1e-6) {
            hi = keep - 1;
            break;
        }
        lo = keep;
    }
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (lines.width(build(mid)) <= limit + 1e-6) lo = mid; else hi = mid - 1;
    }
    if (lo == 0 && lines.width(lines.dots(line, 0)) > limit + 1e-6) return {};
    return build(lo);
}

// Greedy word wrapping of bytes [start, end) of the text into lines (byte ranges); a word wider
// than the line is broken between characters.
// Stops once it has `most` lines: the text past a line limit is not laid out.
std::vector<std::pair<size_t, size_t>> wrap(const Measure& width, size_t start, size_t end, std::optional<double> limit,
                                            size_t most = SIZE_MAX) {
    std::vector<std::pair<size_t, size_t>> lines;
    if (!limit) { lines.push_back({start, end}); return lines; }
    std::string_view text = width.text;
    size_t currentStart = start, currentEnd = start;
    size_t i = start;
    while (i <= end && lines.size() < most) {
        size_t space = text.substr(0, end).find(' ', i);
        size_t wordEnd = space == std::string_view::npos ? end : space;
        bool empty = currentEnd == currentStart;
        size_t candidateStart = empty ? i : currentStart;
        if (width(candidateStart, wordEnd) <= *limit + 1e-6 || (empty && wordEnd == i)) {
            currentStart = candidateStart;
            currentEnd = wordEnd;
        } else {
            if (!empty) lines.push_back({currentStart, currentEnd});
            size_t partStart = i, partEnd = i;
            auto b = codePointBoundaries(text.substr(i, wordEnd - i));
            for (size_t k = 0; k + 1 < b.size(); ++k) {
                size_t c0 = i + b[k], c1 = i + b[k + 1];
                if (partEnd > partStart && width(partStart, c1) > *limit + 1e-6) {
                    lines.push_back({partStart, partEnd});
                    if (lines.size() >= most) return lines;
                    partStart = c0;
                }
                partEnd = c1;
            }
            currentStart = partStart;
            currentEnd = partEnd;
        }
        if (space == std::string_view::npos) break;
        i = space + 1;
    }
    lines.push_back({currentStart, currentEnd});
    return lines;
}

FontMetrics tallest(const Measure& measure) {
    FontMetrics out;
    for (size_t i = 0; i < measure.spans.size(); ++i) {
        auto m = measure.m.metrics(measure.font(i));
        if (i == 0) { out = m; continue; }
        out.ascent = std::max(out.ascent, m.ascent);
        out.descent = std::max(out.descent, m.descent);
        out.leading = std::max(out.leading, m.leading);
    }
    return out;
}

template <class Lines>
TextLayout layoutLines(const Lines& lines, TextLayout layout, const TextStyle& style, std::optional<double> width,
                       std::optional<double> height) {
    const Measure& measure = lines.measure;
    std::string_view text = measure.text;
    auto size = [&] {
        double w = 0;
        for (const auto& l : layout.lines) w = std::max(w, l.width);
        double h = double(layout.lines.size()) * layout.metrics.lineHeight() + double(layout.lines.size() - 1) * style.lineSpacing;
        layout.size = {std::ceil(w * 1000 - 1e-6) / 1000, h};
    };
    // The common case: one line that fits (kept even when the height offered is smaller).
    if (text.find('\n') == std::string_view::npos) {
        double w = measure(0, text.size());
        if (!width || w <= *width + 1e-6) {
            layout.lines.push_back(lines.finish(lines.range(0, text.size()), w));
            size();
            return layout;
        }
    }
    size_t most = SIZE_MAX;
    if (style.lineLimit) most = size_t(std::max(1, *style.lineLimit));
    if (height) {
        double lh = layout.metrics.lineHeight();
        size_t fit = std::max<size_t>(1, size_t(std::floor((*height + style.lineSpacing + 1e-6) / (lh + style.lineSpacing))));
        most = std::min(most, fit);
    }
    // One line past the limit is enough to know the text goes on: the rest is not wrapped.
    const size_t wanted = most == SIZE_MAX ? most : most + 1;
    std::vector<typename Lines::Line> kept;
    std::vector<size_t> starts;
    size_t start = 0;
    while (kept.size() < wanted) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        for (auto [a, b] : wrap(measure, start, end, width, wanted - kept.size())) {
            kept.push_back(lines.range(a, b));
            starts.push_back(a);
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    size_t maxLines = std::min(kept.size(), most);
    if (maxLines < kept.size()) {
        // Text left out is marked on the last kept line: the rest of the text from that line on,
        // on one line, shortened.
        auto rest = lines.range(starts[maxLines - 1], text.size());
        lines.spaced(rest);
        auto lastDots = lines.withDots(kept[maxLines - 1]);
        kept.resize(maxLines);
        if (!width) {
            kept.back() = lastDots;
        } else {
            auto t = truncate(lines, rest, *width, maxLines == 1 ? style.truncation : TruncationMode::tail);
            if (lines.flat(t) == lines.flat(rest)) t = truncate(lines, lastDots, *width, TruncationMode::tail);
            kept.back() = t;
        }
        layout.truncated = true;
    }
    for (auto& l : kept) {
        if (width && lines.width(l) > *width + 1e-6) {
            l = truncate(lines, l, *width, style.truncation);
            layout.truncated = true;
        }
    }
    for (auto& l : kept) layout.lines.push_back(lines.finish(std::move(l)));
    size();
    return layout;
}

TextLayout layoutAt(const TextMeasuring& m, std::string_view text, std::span<const TextSpan> spans, const TextStyle& style,
                    double scale, std::optional<double> width, std::optional<double> height) {
    // Each span's font at the scale, made once: measuring asks for them all the time.
    std::vector<Font> scaled;
    Font one;
    std::span<const Font> fonts;
    if (spans.size() == 1 && scale == 1) {
        fonts = std::span<const Font>(&spans[0].font, 1);
    } else if (spans.size() == 1) {
        one = spans[0].font.sized(spans[0].font.size * scale);
        fonts = std::span<const Font>(&one, 1);
    } else {
        for (const auto& span : spans) scaled.push_back(scale == 1 ? span.font : span.font.sized(span.font.size * scale));
        fonts = scaled;
    }
    Measure measure{m, style, text, spans, fonts};
    TextLayout layout;
    layout.font = scale == 1 ? style.font : style.font.sized(style.font.size * scale);
    layout.scale = scale;
    layout.metrics = tallest(measure);
    layout.lineSpacing = style.lineSpacing;
    // Plain text needs no runs.
    if (spans.size() == 1) return layoutLines(PlainLines{measure}, std::move(layout), style, width, height);
    return layoutLines(RunLines{measure}, std::move(layout), style, width, height);
}

TextLayout layoutScaled(const TextMeasuring& m, std::string_view text, std::span<const TextSpan> spans, const TextStyle& style,
                        std::optional<double> width, std::optional<double> height) {
    TextLayout full = layoutAt(m, text, spans, style, 1, width, height);
    if (!full.truncated || style.minimumScaleFactor >= 1) return full;
    // Shrink towards the minimum scale before giving up and truncating.
    double lo = style.minimumScaleFactor, hi = 1;
    TextLayout smallest = layoutAt(m, text, spans, style, lo, width, height);
    if (smallest.truncated) return smallest;
    for (int i = 0; i < 12; ++i) {
        double mid = (lo + hi) / 2;
        TextLayout t = layoutAt(m, text, spans, style, mid, width, height);
        if (t.truncated) hi = mid; else { lo = mid; smallest = std::move(t); }
    }
    return smallest;
}
}  // namespace

std::vector<size_t> codePointBoundaries(std::string_view s) {
    std::vector<size_t> b;
    for (size_t i = 0; i < s.size(); ++i)
        if (!isContinuation(static_cast<unsigned char>(s[i]))) b.push_back(i);
    b.push_back(s.size());
    return b;
}

size_t codePointCount(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text) n += !isContinuation(c);
    return n;
}

std::string visibleText(std::string_view text, bool keepsLineBreaks) {
    // Bytes of a character shown as U+FFFD: an explicit bidirectional control (three bytes) or a
    // C1 control (two bytes); 0 for any other.
    auto hiddenLength = [&](size_t i) -> size_t {
        auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 == 0xC2 && i + 1 < text.size()) {
            auto b1 = static_cast<unsigned char>(text[i + 1]);
            return b1 >= 0x80 && b1 <= 0x9F ? 2 : 0;
        }
        if (i + 2 >= text.size() || b0 != 0xE2) return 0;
        auto b1 = static_cast<unsigned char>(text[i + 1]), b2 = static_cast<unsigned char>(text[i + 2]);
        return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) ? 3 : 0;
    };
    auto plain = [&](size_t i) {
        auto c = static_cast<unsigned char>(text[i]);
        return !((c < 0x20 && !(c == '\n' && keepsLineBreaks)) || c == 0x7F || hiddenLength(i) != 0);
    };
    size_t first = 0;
    while (first < text.size() && plain(first)) ++first;
    if (first == text.size()) return std::string(text);
    std::string out(text.substr(0, first));
    for (size_t i = first; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (plain(i)) {
            out += char(c);
        } else if (c == 0x7F) {
            out += "\u2421";
        } else if (c < 0x20) {
            out += char(0xE2), out += char(0x90), out += char(0x80 + c);
        } else {
            out += "\uFFFD";
            i += hiddenLength(i) - 1;
        }
    }
    return out;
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
    const TextSpan one{0, text.size(), style.font};
    return layoutScaled(m, text, std::span<const TextSpan>(&one, 1), style, width, height);
}

TextLayout layoutText(const TextMeasuring& m, std::string_view text, const std::vector<TextSpan>& spans, const TextStyle& style,
                      std::optional<double> width, std::optional<double> height) {
    if (spans.empty()) return layoutText(m, text, style, width, height);
    TextLayout layout = layoutScaled(m, text, spans, style, width, height);
    // One span is measured as plain text, which keeps no runs; callers of runs still get each
    // line as one.
    if (spans.size() == 1)
        for (auto& line : layout.lines)
            if (line.fragments.empty() && !line.text.empty()) line.fragments.push_back({line.text, 0, line.width});
    return layout;
}

}  // namespace korvel::ui
