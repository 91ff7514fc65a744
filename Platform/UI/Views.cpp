// Leaf views, controls and the nodes the host drives.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numbers>

#include "Platform/UI/NodeTypes.h"
#include "Platform/UI/ChoiceControls.h"
#include "Platform/UI/Symbols.h"

namespace korvel::ui {

using namespace detail;

// ---- Shapes ----

Shape Rectangle() { return {[](const Rect& r) { return Path::rect(r); }}; }
Shape RoundedRectangle(double radius, CornerStyle style) {
    return {[radius, style](const Rect& r) { return Path::roundedRect(r, radius, style); }};
}
Shape UnevenRoundedRectangle(CornerRadii radii, CornerStyle style) {
    return {[radii, style](const Rect& r) { Path p; p.addRoundedRect(r, radii, style); return p; }};
}
// Half the shorter side is the radius at which the short ends become half circles: a frame of 100
// by 20 gets radius 10.
Shape Capsule() {
    return {[](const Rect& r) { return Path::roundedRect(r, std::min(r.width, r.height) / 2, CornerStyle::circular); }};
}
// The diameter is the shorter side and the circle sits in the middle of the frame: in a 40 by 20
// frame at the origin d is 20 and the circle starts at x 10, y 0.
Shape Circle() {
    return {[](const Rect& r) {
        double d = std::min(r.width, r.height);
        return Path::ellipse({r.midX() - d / 2, r.midY() - d / 2, d, d});
    }};
}
Shape Ellipse() { return {[](const Rect& r) { return Path::ellipse(r); }}; }
// An open path at mid-height that encloses no area, so it is meant for stroke rather than fill.
Shape Line() {
    return {[](const Rect& r) {
        Path p;
        p.moveTo({r.minX(), r.midY()});
        p.lineTo({r.maxX(), r.midY()});
        return p;
    }};
}
Shape PathShape(std::function<Path(const Rect&)> fn) { return {std::move(fn)}; }

namespace {

// Ties a paint to the rectangle it is drawn in. The paint comes in by value, so the one stored in
// a node or element keeps its own bounds and can be reused for another frame.
Paint resolvedPaint(Paint p, const Rect& bounds) {
    p.bounds = bounds;
    return p;
}

// Draws one shape filled, stroked or both. The node holds only the settings; the frame and the
// inherited foreground paint come from the element, so the path is made anew from the frame at
// each draw and hit test.
class ShapeNode : public Node {
public:
    Shape shape;
    std::optional<Paint> fill;
    // Set when no fill was given. Only then does build store a Paint in the element's data, so
    // nothing else may read that data.
    bool fillFromForeground = false;
    std::optional<Paint> strokePaint;
    StrokeStyle strokeStyle;
    // Pulls the stroked path in by half the line width, so the whole stroke stays within the
    // frame: a 2-point line is inset by 1.
    bool inner = false;
    // When false, a fill of opacity exactly 0 lets hits through; any other opacity still takes
    // them.
    bool hitsWhenClear = true;
    void build(BuildContext& cx) const override {
        if (fillFromForeground) cx.element().data = std::make_shared<Paint>(cx.environment<ForegroundKey>());
    }
    Size sizeThatFits(Element&, ProposedSize p) const override { return p.replacingUnspecified(); }
    // The path for strokes only. Fills use the shape on the full frame, so an inner border and its
    // fill share the same outer edge.
    Path outline(const Element& e) const {
        Rect r = e.frame;
        if (inner) r = r.insetBy(strokeStyle.lineWidth / 2, strokeStyle.lineWidth / 2);
        return shape(r);
    }
    void draw(const Element& e, DrawContext& dc) const override {
        if (fill || fillFromForeground) {
            // An explicit fill wins; the element's paint is read only if there is none, which is
            // the case build prepared for.
            Paint p = fill ? *fill : *e.dataAs<Paint>();
            dc.list.fill(shape(e.frame), resolvedPaint(p, e.frame));
        }
        if (strokePaint) dc.list.stroke(outline(e), resolvedPaint(*strokePaint, e.frame), strokeStyle);
    }
    // A negative inset grows the rectangle. A stroke centred on the frame's edge reaches half its
    // width outside, and the rest is margin: a 2-point line gives 3 points on each side.
    Rect drawnBounds(const Element& e) const override {
        double w = strokePaint ? strokeStyle.lineWidth + 1 : 0;
        return e.frame.insetBy(-w, -w);
    }
    // A filled shape is tested against its exact path. One that is only stroked is tested against
    // the bounding box grown by the line width, so its hollow middle takes hits as well and a thin
    // line is easier to hit.
    bool hitsSelf(const Element& e, Point p) const override {
        if (!hitsWhenClear && fill && fill->color() && fill->color()->opacity == 0) return false;
        if (fill || fillFromForeground) return shape(e.frame).contains(p);
        return outline(e).boundingRect().insetBy(-strokeStyle.lineWidth, -strokeStyle.lineWidth).contains(p);
    }
};

}  // namespace

// Without a paint the shape takes the foreground of the environment it is built in. The flag is
// set from n->fill after the move, because paint itself has been moved from by then.
View Shape::fill(std::optional<Paint> paint) const {
    auto n = std::make_shared<ShapeNode>();
    n->shape = *this;
    n->fill = std::move(paint);
    n->fillFromForeground = !n->fill;
    return View(n);
}

View Shape::stroke(Paint paint, StrokeStyle style) const {
    auto n = std::make_shared<ShapeNode>();
    n->shape = *this;
    n->strokePaint = std::move(paint);
    n->strokeStyle = std::move(style);
    return View(n);
}

// Differs from stroke only in `inner`: the line lies inside the frame instead of straddling its
// edge.
View Shape::strokeBorder(Paint paint, StrokeStyle style) const {
    auto n = std::make_shared<ShapeNode>();
    n->shape = *this;
    n->strokePaint = std::move(paint);
    n->strokeStyle = std::move(style);
    n->inner = true;
    return View(n);
}

// A colour is a filled rectangle. The finished node is assigned to the View base of this object,
// the way the other controls here are made.
ColorView::ColorView(Color color) {
    auto n = std::make_shared<ShapeNode>();
    n->shape = Rectangle();
    n->fill = color;
    n->hitsWhenClear = false;  // a clear colour takes hits only with a content shape
    static_cast<View&>(*this) = View(n);
}

// ---- Text ----

namespace {
constexpr std::string_view ellipsis = "\u2026";
// What one text element keeps between passes: build makes it with the text and looks, place fills
// in the layout and line starts, and draw and the selection functions read them.
struct TextData {
    // The text after the case change and visibleText. Offsets for selection, spans and line starts
    // are bytes into this string, not into the node's text.
    std::string shown;
    TextStyle style;
    Paint paint;
    // Attributed text: the fonts by byte range, and each span's paint and underline.
    std::vector<TextSpan> spans;
    // Runs parallel to `spans`: a fragment's span number indexes both, so the two must grow
    // together.
    std::vector<std::pair<Paint, bool>> looks;
    // Set by place alone. Measuring lays out separately and leaves it untouched, so trying out
    // sizes cannot disturb what is drawn.
    TextLayout layout;
    bool selectable = false;
    // Where each laid-out line starts in `shown`; none for a line that is not a piece of it (one
    // that truncation cut in the middle or at its head), which is then selected as a whole.
    struct LineSpan {
        size_t start = 0, length = 0;
    };
    // One entry for each laid-out line if the text is selectable, otherwise empty. The selection
    // functions compare its size with the line count before they index it.
    std::vector<std::optional<LineSpan>> lineStarts;
    // Text without spans is laid out in the one font of `style`; with spans each byte range brings
    // its own font.
    TextLayout lay(const TextMeasuring& m, std::optional<double> width, std::optional<double> height) const {
        return spans.empty() ? layoutText(m, shown, style, width, height) : layoutText(m, shown, spans, style, width, height);
    }
};

// Treats an infinite or NaN proposal as no proposal, so the layout gets either a real limit or
// none.
std::optional<double> finite(std::optional<double> v) {
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}
}  // namespace

Text::Text(std::string text) {
    auto n = std::make_shared<TextNode>();
    n->text = std::move(text);
    static_cast<View&>(*this) = View(n);
}

// Keeps both forms: build uses the runs when there are some, and falls back to the plain text when
// there are none.
Text::Text(AttributedString text) {
    auto n = std::make_shared<TextNode>();
    n->text = text.plainText();
    n->runs = text.runs();
    static_cast<View&>(*this) = View(n);
}

// Resolves style, paint and selectability from the environment and makes fresh TextData, so a
// change of environment reaches the text through a rebuild. The layout stays empty until place.
void TextNode::build(BuildContext& cx) const {
    auto d = std::make_shared<TextData>();
    d->style = cx.environment<TextStyleKey>();
    d->paint = cx.environment<ForegroundKey>();
    d->selectable = cx.environment<TextSelectionKey>();
    const auto& m = cx.host().measurer();
    // A one-line text (a name, a title) shows its line breaks rather than ending at the first.
    const bool keepsLineBreaks = d->style.lineLimit != 1;
    // The case change comes first, then visibleText. Either may alter the byte length, so span
    // ranges have to be measured on the result and not on the run's own text.
    auto cased = [&](const std::string& t) {
        return visibleText(d->style.textCase == TextCase::uppercase   ? m.uppercased(t)
                           : d->style.textCase == TextCase::lowercase ? m.lowercased(t)
                                                                      : t,
                           keepsLineBreaks);
    };
    if (runs.empty()) {
        d->shown = cased(text);
    } else {
        for (const auto& run : runs) {
            const auto& a = run.attributes;
            // Starts from the inherited font and lets the run override it. Italic and monospaced
            // can only be switched on by a run, never off.
            Font f = a.font.value_or(d->style.font);
            if (a.weight) f.weight = *a.weight;
            if (a.italic) f.italic = true;
            // Clearing the family leaves no named family to compete with the monospaced flag.
            if (a.monospaced) f.monospaced = true, f.family.clear();
            // Taken before the append, so the ranges follow each other without gaps: runs "ab" and
            // "cd" give 0 to 2 and 2 to 4.
            size_t begin = d->shown.size();
            d->shown += cased(run.text);
            d->spans.push_back({begin, d->shown.size(), f});
            d->looks.emplace_back(a.foreground.value_or(d->paint), a.underline);
        }
    }
    cx.element().data = d;
}

// Measures only; the layout is dropped, as the frame finally given by place may differ from any
// proposal.
Size TextNode::sizeThatFits(Element& e, ProposedSize p) const {
    auto* d = e.dataAs<TextData>();
    return d->lay(e.host->measurer(), finite(p.width), finite(p.height)).size;
}

// Lays the text out for its final frame. This must come before draw and before the selection
// functions, which all read the stored layout.
void TextNode::place(Element& e, const Rect& bounds) const {
    e.frame = bounds;
    auto* d = e.dataAs<TextData>();
    d->layout = d->lay(e.host->measurer(), bounds.width, bounds.height);
    d->lineStarts.clear();
    if (!d->selectable) return;
    // Each search starts where the last found line ended, so repeated lines match their own place:
    // "ab ab" wrapped into two lines gives starts 0 and 3, not 0 twice.
    size_t from = 0;
    for (const auto& line : d->layout.lines) {
        // The line as it stands in the text, else without the ellipsis that truncation added.
        std::string_view piece = line.text;
        size_t at = d->shown.find(piece, from);
        if (at == std::string::npos && piece.ends_with(ellipsis)) {
            piece.remove_suffix(ellipsis.size());
            at = piece.find(ellipsis) == std::string_view::npos ? d->shown.find(piece, from) : std::string::npos;
        }
        // The entry is still pushed, to keep one per line, and `from` stays put so that the next
        // line can be found.
        if (at == std::string::npos) {
            d->lineStarts.push_back(std::nullopt);
            continue;
        }
        // The length leaves out an added ellipsis, so a selection never counts bytes that are not
        // in the text.
        d->lineStarts.push_back(TextData::LineSpan{at, piece.size()});
        from = at + piece.size();
    }
}

void TextNode::draw(const Element& e, DrawContext& dc) const {
    auto* d = e.dataAs<TextData>();
    const auto& l = d->layout;
    // The selection is filled first so that the glyphs lie on top of it.
    if (d->selectable)
        if (auto range = e.host->textSelectionIn(e.identity)) {
            auto colour = e.environment.get<TextSelectionColorKey>();
            // With no colour set, the text's own colour at 0.3 opacity is used; a paint without a
            // single colour falls back to a fixed blue.
            if (!colour) colour = d->paint.color() ? d->paint.color()->withOpacity(0.3) : Color::rgb(0x3d7fe0, 0.38);
            for (const auto& r : selectionRects(e, range->first, range->second)) dc.list.fill(Path::rect(r), *colour);
        }
    double lineHeight = l.metrics.lineHeight() + l.lineSpacing;
    // Text shorter than its frame is centred vertically: a layout 20 high in a frame of 40 starts
    // 10 down. Taller text starts at the frame's top. lineGeometry and explicitAlignment use the
    // same rule and must change along with it.
    double top = e.frame.y + std::max(0.0, (e.frame.height - l.size.height) / 2);
    for (size_t i = 0; i < l.lines.size(); ++i) {
        const auto& line = l.lines[i];
        double x = e.frame.x;
        // Each line is aligned by its own width: a 60-point line in a frame of 100 moves 20 for
        // center and 40 for trailing.
        if (d->style.alignment == TextAlignment::center) x += (e.frame.width - line.width) / 2;
        if (d->style.alignment == TextAlignment::trailing) x += e.frame.width - line.width;
        // The list wants the baseline, so the ascent is added to the line's top; each further line
        // is one line height plus spacing lower.
        double baseline = top + l.metrics.ascent + double(i) * lineHeight;
        if (d->spans.empty()) {
            dc.list.text({line.text, l.font, {x, baseline}, line.width, d->style.tracking, d->style.tabularDigits, resolvedPaint(d->paint, e.frame)});
            continue;
        }
        for (const auto& fragment : line.fragments) {
            Font f = d->spans[fragment.span].font;
            // Span fonts keep their unscaled size, so a layout that was shrunk to fit is applied
            // here: a 20-point font at scale 0.5 is drawn at 10. prefixWidth does the same.
            if (l.scale != 1) f = f.sized(f.size * l.scale);
            const auto& [paint, underline] = d->looks[fragment.span];
            if (!fragment.text.empty())
                dc.list.text({fragment.text, f, {x, baseline}, fragment.width, d->style.tracking, d->style.tabularDigits, resolvedPaint(paint, e.frame), underline});
            // An empty fragment draws nothing, but its width still moves the next one along.
            x += fragment.width;
        }
    }
}

namespace {
// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so every non-ASCII character counts as
// part of a word. The parameter is unsigned because isalnum is undefined for negative values.
bool isWordCharacter(unsigned char c) { return c >= 0x80 || std::isalnum(c); }

// Walks the element tree and adds one line of text per problem found. An inactive element is
// skipped together with everything below it.
void collectCutTexts(const Element& e, std::vector<std::string>& out) {
    if (!e.isActive) return;
    if (dynamic_cast<const TextNode*>(e.node) && e.data) {
        const auto* d = e.dataAs<TextData>();
        const auto& l = d->layout;
        // Truncation is reported in place of overflow, not beside it. Half a point of slack keeps
        // rounding in the layout from counting as overflow.
        if (l.truncated) out.push_back(d->shown + " (cut short)");
        else if (l.size.height > e.frame.height + 0.5 || l.size.width > e.frame.width + 0.5) out.push_back(d->shown + " (larger than its frame)");
        // A line that ends where the text goes on without a space broke a word; that is wrong
        // only for a word that would fit on a line of its own.
        size_t from = 0;
        // The last line is left out, since no text follows it that a break could have split.
        for (size_t i = 0; i + 1 < l.lines.size(); ++i) {
            size_t at = d->shown.find(l.lines[i].text, from);
            // A line that does not stand in the text, for example one with an added ellipsis,
            // gives no position to go on from, so the check ends there.
            if (at == std::string::npos) break;
            from = at + l.lines[i].text.size();
            if (from > 0 && from < d->shown.size() && isWordCharacter(static_cast<unsigned char>(d->shown[from - 1])) &&
                isWordCharacter(static_cast<unsigned char>(d->shown[from]))) {
                // Finds the whole word around the break. In "a wonderful day" broken after
                // "wonder", from is 8, the space before is at 1 and the one after at 11, so begin
                // is 2 and the word is 9 bytes long.
                size_t begin = d->shown.find_last_of(" \n", from - 1), end = d->shown.find_first_of(" \n", from);
                begin = begin == std::string::npos ? 0 : begin + 1;
                const std::string word = d->shown.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
                // Tracking is added for each code point, since it is kept apart from the measured
                // advance.
                const double width = e.host->measurer().advance(word, l.font, d->style.tabularDigits) + d->style.tracking * double(codePointCount(word));
                if (width <= e.frame.width + 0.5) {
                    // One report per text is enough, so the remaining lines are not looked at.
                    out.push_back(d->shown + " (broken inside a word)");
                    break;
                }
            }
        }
    }
    for (const auto& c : e.children) collectCutTexts(*c, out);
}
}  // namespace

// Lists the texts that do not show properly in the host's current layout. A host without a root
// gives an empty list.
std::vector<std::string> cutTexts(const ViewHost& host) {
    std::vector<std::string> out;
    if (host.root()) collectCutTexts(*host.root(), out);
    return out;
}

namespace {

// Where one line stands on screen. The height leaves out the line spacing, so neighbouring lines
// can have a gap between them.
struct LineGeometry {
    double x = 0, top = 0, height = 0;
};

// Repeats the placement that draw uses, so selections and hits line up with the glyphs. The index
// must be below the number of lines.
LineGeometry lineGeometry(const Element& e, const TextData& d, size_t i) {
    const auto& l = d.layout;
    double lineHeight = l.metrics.lineHeight() + l.lineSpacing;
    double x = e.frame.x;
    if (d.style.alignment == TextAlignment::center) x += (e.frame.width - l.lines[i].width) / 2;
    if (d.style.alignment == TextAlignment::trailing) x += e.frame.width - l.lines[i].width;
    double top = e.frame.y + std::max(0.0, (e.frame.height - l.size.height) / 2) + double(i) * lineHeight;
    return {x, top, l.metrics.lineHeight()};
}

// How far into line `i` its first `bytes` bytes reach.
double prefixWidth(const Element& e, const TextData& d, size_t i, size_t bytes) {
    const auto& l = d.layout;
    const auto& line = l.lines[i];
    const auto& m = e.host->measurer();
    auto width = [&](std::string_view s, const Font& f) {
        // Tracking is counted per code point, not per byte, so multi-byte characters are not
        // spaced several times.
        return s.empty() ? 0.0 : m.advance(s, f, d.style.tabularDigits) + d.style.tracking * double(codePointCount(s));
    };
    if (d.spans.empty()) return width(std::string_view(line.text).substr(0, bytes), l.font);
    double x = 0;
    // Whole fragments add their stored width and only the one that is cut gets measured. With
    // fragments "ab" and "cde" and 3 bytes, the width of "ab" is added, one byte is left, and "c"
    // is measured in its own font.
    for (const auto& fragment : line.fragments) {
        if (bytes == 0) break;
        if (bytes >= fragment.text.size()) {
            x += fragment.width;
            bytes -= fragment.text.size();
            continue;
        }
        Font f = d.spans[fragment.span].font;
        if (l.scale != 1) f = f.sized(f.size * l.scale);
        x += width(std::string_view(fragment.text).substr(0, bytes), f);
        break;
    }
    return x;
}

// Decides what a word selection takes in. Unlike isWordCharacter it accepts the underscore, so a
// name like foo_bar is selected as one word.
bool isWordByte(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; }

}  // namespace

// An element that has no data yet is not selectable. The other selection functions read the data
// without this test, so ask here first.
bool TextNode::isSelectable(const Element& e) {
    auto* d = e.dataAs<TextData>();
    return d && d->selectable;
}

// The reference points into the element's TextData, which each build replaces; do not keep it
// across a rebuild.
const std::string& TextNode::shownText(const Element& e) { return e.dataAs<TextData>()->shown; }

// Turns a point into a byte offset in the shown text: first the line by height, then the nearest
// code point boundary within that line.
size_t TextNode::offsetAt(const Element& e, Point p) {
    auto* d = e.dataAs<TextData>();
    const auto& lines = d->layout.lines;
    // The sizes differ for text that is not selectable, where place leaves lineStarts empty; the
    // answer is then the start.
    if (lines.empty() || d->lineStarts.size() != lines.size()) return 0;
    // The line under the point; above the first or below the last the text's ends.
    size_t i = 0;
    // Stops at the first line whose bottom is below the point, or at the last line. A point in the
    // spacing between two lines goes to the lower one.
    for (; i + 1 < lines.size(); ++i) {
        auto g = lineGeometry(e, *d, i);
        if (p.y < g.top + g.height) break;
    }
    auto g = lineGeometry(e, *d, i);
    if (p.y < g.top && i == 0) return 0;
    if (p.y >= g.top + g.height && i + 1 == lines.size()) return d->shown.size();
    const auto& span = d->lineStarts[i];
    // A line with no known place in the text is selected as a whole, so its left half stands for
    // the start of the text and its right half for the end.
    if (!span) return p.x < g.x + lines[i].width / 2 ? 0 : d->shown.size();
    // Cuts off an added ellipsis, so a point over it lands at the end of the real text.
    std::string_view piece = std::string_view(lines[i].text).substr(0, span->length);
    // The code point boundary nearest the point; widths grow with the prefix, so a binary search
    // measures a few prefixes, not every one (this runs on each move of a selecting drag).
    auto starts = codePointBoundaries(piece);
    auto x = [&](size_t k) { return g.x + prefixWidth(e, *d, i, starts[k]); };
    // Finds the first boundary not left of the point, or the last one if all are. With boundaries
    // at 0, 10, 20, 30 and a point at 14, lo ends on 2, the one at 20.
    size_t lo = 0, hi = starts.size() - 1;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (x(mid) < p.x) lo = mid + 1;
        else hi = mid;
    }
    // The boundary before may be closer: for the point at 14 it is 4 away against 6, so the result
    // steps back to the one at 10.
    if (lo > 0 && p.x - x(lo - 1) < x(lo) - p.x) --lo;
    return span->start + starts[lo];
}

// Gives the byte range a word selection covers. An offset past the end is first pulled back to the
// end.
std::pair<size_t, size_t> TextNode::wordAround(const Element& e, size_t offset) {
    const std::string& s = shownText(e);
    offset = std::min(offset, s.size());
    auto word = [&](size_t i) { return i < s.size() && isWordByte(static_cast<unsigned char>(s[i])); };
    // An offset right behind a word still belongs to it: in "foo bar" offset 3 is the space, but
    // the byte before it is a letter, so the range is 0 to 3.
    if (!word(offset) && !(offset > 0 && word(offset - 1))) {
        // Not in a word: the code point under the offset.
        size_t end = offset;
        if (end < s.size()) ++end;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) ++end;
        // Between two spaces, as at offset 2 of "a  b", this is 2 to 3; at the end of the text it
        // is an empty range.
        return {offset, end};
    }
    // Grows in both directions. `word` is false at the size of the string, which ends the forward
    // loop without a separate test.
    size_t begin = offset, end = offset;
    while (begin > 0 && word(begin - 1)) --begin;
    while (word(end)) ++end;
    return {begin, end};
}

// Gives one rectangle per line the byte range touches, in the same coordinates as the frame. An
// empty or reversed range, or text that was not laid out for selection, gives none.
std::vector<Rect> TextNode::selectionRects(const Element& e, size_t from, size_t to) {
    auto* d = e.dataAs<TextData>();
    std::vector<Rect> out;
    const auto& lines = d->layout.lines;
    if (from >= to || d->lineStarts.size() != lines.size()) return out;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto g = lineGeometry(e, *d, i);
        const auto& span = d->lineStarts[i];
        // It cannot be matched to a byte range, so it is marked in full by any selection that is
        // not empty.
        if (!span) {
            out.push_back({g.x, g.top, lines[i].width, g.height});
            continue;
        }
        size_t end = span->start + span->length;
        // The part of the selection within this line, in bytes of the whole text; a lies above b
        // when the selection is elsewhere.
        size_t a = std::max(from, span->start), b = std::min(to, end);
        // A selection running on past the line's end takes in the break after it.
        bool runsOn = to > end && i + 1 < lines.size();
        // An empty part is dropped unless the selection runs on, so a blank line in the middle of
        // a selection still shows a mark.
        if (a > b || (a == b && !runsOn)) continue;
        double x0 = prefixWidth(e, *d, i, a - span->start), x1 = prefixWidth(e, *d, i, b - span->start);
        // A strip of 0.3 of the font size stands for the line break, 3 points for a 10-point font.
        if (runsOn) x1 += d->layout.font.size * 0.3;
        out.push_back({g.x + x0, g.top, x1 - x0, g.height});
    }
    return out;
}

// Covers the layout where it is larger than the frame, because draw does not clip text to the
// frame.
Rect TextNode::drawnBounds(const Element& e) const {
    Size s = e.dataAs<TextData>()->layout.size;
    return {e.frame.x, e.frame.y, std::max(e.frame.width, s.width), std::max(e.frame.height, s.height)};
}

// Answers just for the two text baselines, as a distance from the view's top; other guides get no
// value and are left to the caller. The text is laid out again for the given size, which need not
// be the placed one.
std::optional<double> TextNode::explicitAlignment(const Element& e, int guide, Size size) const {
    if (guide != VerticalAlignment::firstTextBaseline().id && guide != VerticalAlignment::lastTextBaseline().id) return std::nullopt;
    auto* d = e.dataAs<TextData>();
    auto l = d->lay(e.host->measurer(), size.width, size.height);
    double top = std::max(0.0, (size.height - l.size.height) / 2);
    return top + (guide == VerticalAlignment::firstTextBaseline().id ? l.firstBaseline() : l.lastBaseline());
}

// ---- Images ----

namespace {

// The symbols the interface names, on a 16-point grid; stroked in the foreground colour.
bool symbolPath(std::string_view name, const Rect& r, Path& stroke, Path& fill) {
    // The grid is scaled by the shorter side and centred, so symbols are never stretched: a 32 by
    // 16 frame at the origin gives s 1, ox 8 and oy 0.
    double s = std::min(r.width, r.height) / 16;
    double ox = r.midX() - 8 * s, oy = r.midY() - 8 * s;
    auto P = [&](double x, double y) { return Point{ox + x * s, oy + y * s}; };
    if (name == "plus") {
        stroke.moveTo(P(8, 2.5)); stroke.lineTo(P(8, 13.5));
        stroke.moveTo(P(2.5, 8)); stroke.lineTo(P(13.5, 8));
    } else if (name == "xmark") {
        stroke.moveTo(P(3.5, 3.5)); stroke.lineTo(P(12.5, 12.5));
        stroke.moveTo(P(12.5, 3.5)); stroke.lineTo(P(3.5, 12.5));
    } else if (name == "chevron.down") {
        stroke.moveTo(P(3.5, 5.5)); stroke.lineTo(P(8, 10.5)); stroke.lineTo(P(12.5, 5.5));
    } else if (name == "chevron.up") {
        stroke.moveTo(P(3.5, 10.5)); stroke.lineTo(P(8, 5.5)); stroke.lineTo(P(12.5, 10.5));
    } else if (name == "chevron.right") {
        stroke.moveTo(P(5.5, 3.5)); stroke.lineTo(P(10.5, 8)); stroke.lineTo(P(5.5, 12.5));
    } else if (name == "magnifyingglass") {
        stroke.addEllipse({ox + 2 * s, oy + 2 * s, 9 * s, 9 * s});
        stroke.moveTo(P(10, 10)); stroke.lineTo(P(14, 14));
    } else if (name == "exclamationmark.triangle") {
        stroke.moveTo(P(8, 1.5)); stroke.lineTo(P(15, 14)); stroke.lineTo(P(1, 14)); stroke.closeSubpath();
        stroke.moveTo(P(8, 6)); stroke.lineTo(P(8, 9.5));
        // The dot is filled, not stroked; 7.1 plus half of 1.8 puts its centre at 8, straight
        // under the bar.
        fill.addEllipse({ox + 7.1 * s, oy + 10.9 * s, 1.8 * s, 1.8 * s});
    } else if (name == "arrow.clockwise") {
        stroke.addArc(P(8, 8.5), 5.5 * s, -std::numbers::pi / 3, std::numbers::pi * 4 / 3, true);
        fill.moveTo(P(8.5, 0.5)); fill.lineTo(P(12, 3)); fill.lineTo(P(8.5, 5.5)); fill.closeSubpath();
    } else if (name == "doc.on.doc") {
        stroke.addRoundedRect({ox + 5 * s, oy + 1.5 * s, 9 * s, 11 * s}, 1.5 * s, CornerStyle::circular);
        stroke.moveTo(P(3.5, 4.5)); stroke.lineTo(P(2, 4.5)); stroke.lineTo(P(2, 14.5)); stroke.lineTo(P(10, 14.5)); stroke.lineTo(P(10, 13));
    } else {
        // Other names are looked up there, and its answer tells the caller whether the symbol
        // exists.
        return moreSymbolPaths(name, r, stroke, fill);
    }
    return true;
}

// Shows either a symbol, drawn as paths in the foreground paint, or an image file. Only one of the
// two names is set, and sizing and drawing test for the empty one.
class ImageNode : public Node {
public:
    std::string symbol, file;
    // The size of a file's image. Symbols ignore it and take the font size instead.
    Size natural;
    bool resizable = false;
    // Keeps the proportions when sizing; scaledToFit sets it along with `resizable`.
    bool fits = false;
    void build(BuildContext& cx) const override {
        // Holds the foreground paint and the font size, the two inherited values a symbol needs
        // later on.
        auto d = std::make_shared<std::pair<Paint, double>>(cx.environment<ForegroundKey>(), cx.environment<TextStyleKey>().font.size);
        cx.element().data = d;
    }
    Size sizeThatFits(Element& e, ProposedSize p) const override {
        Size n = natural;
        if (!symbol.empty()) {
            double size = e.dataAs<std::pair<Paint, double>>()->second;
            // A symbol is a square as high as the font size, so it grows with the text beside it.
            n = {size, size};
        }
        // Both sides must be positive, as the scale divides by them; otherwise the plain rule
        // below applies.
        if (fits && n.width > 0 && n.height > 0) {
            // An infinite proposal sets no limit and a negative one counts as 0.
            auto limit = [](std::optional<double> v) { return v && std::isfinite(*v) ? std::optional<double>(std::max(0.0, *v)) : std::nullopt; };
            auto w = limit(p.width), h = limit(p.height);
            if (!w && !h) return n;
            // The tighter side decides, and a side without a limit drops out through infinity. A
            // 100 by 50 image in 200 by 60 gets min(2, 1.2) and becomes 120 by 60, so small images
            // are enlarged too.
            double scale = std::min(w ? *w / n.width : infinity, h ? *h / n.height : infinity);
            return {n.width * scale, n.height * scale};
        }
        return resizable ? p.replacingUnspecified(n) : n;
    }
    void draw(const Element& e, DrawContext& dc) const override {
        if (!file.empty()) {
            // The image fills the frame as it is; the proportions were settled by sizeThatFits.
            dc.list.image(e.frame, file);
            return;
        }
        Path stroke, fill;
        // A name that no symbol answers to draws nothing, though it still takes up its space.
        if (!symbolPath(symbol, e.frame, stroke, fill)) return;
        auto* d = e.dataAs<std::pair<Paint, double>>();
        // The line is a tenth of the shorter side but at least 1 point, so small symbols do not
        // fade away: 16 gives 1.6 and 8 gives 1.
        double width = std::max(1.0, std::min(e.frame.width, e.frame.height) / 10);
        dc.list.stroke(stroke, resolvedPaint(d->first, e.frame), {width, LineCap::round, LineJoin::round});
        if (!fill.isEmpty()) dc.list.fill(fill, resolvedPaint(d->first, e.frame));
    }
    // The gaps between a symbol's strokes take hits too, otherwise a thin icon would be hard to
    // click.
    bool hitsSelf(const Element&, Point) const override { return true; }
};

}  // namespace

Image Image::symbol(std::string name) {
    auto n = std::make_shared<ImageNode>();
    n->symbol = std::move(name);
    return Image(std::shared_ptr<const Node>(n));
}

Image Image::file(std::string path, Size naturalSize) {
    auto n = std::make_shared<ImageNode>();
    n->file = std::move(path);
    n->natural = naturalSize;
    return Image(std::shared_ptr<const Node>(n));
}

// Works on a copy, as nodes are shared and const; the image it is called on keeps its fixed size.
// The cast relies on an Image always holding an ImageNode, which the factories above see to.
View Image::resizable() const {
    auto n = std::make_shared<ImageNode>(*static_cast<const ImageNode*>(node().get()));
    n->resizable = true;
    return View(n);
}

View Image::scaledToFit() const {
    auto n = std::make_shared<ImageNode>(*static_cast<const ImageNode*>(node().get()));
    n->resizable = true;
    n->fits = true;
    return View(n);
}

// Runs the real drawing code into paths that are thrown away, so the answer cannot drift from what
// draw can show.
bool Image::hasSymbol(std::string_view name) {
    Path a, b;
    return symbolPath(name, {0, 0, 16, 16}, a, b);
}

// ---- Components ----

namespace {
// Makes its content at build time by calling `body`, which lets a view depend on the environment
// or the host. The result is always child 0.
class DynamicNode : public Node {
public:
    std::function<View(BuildContext&)> body;
    void build(BuildContext& cx) const override { cx.child(body(cx), 0); }
    bool isTransparent() const override { return true; }
};
}  // namespace

Dynamic::Dynamic(std::function<View(BuildContext&)> body) {
    auto n = std::make_shared<DynamicNode>();
    n->body = std::move(body);
    static_cast<View&>(*this) = View(n);
}

TimelineView::TimelineView(double interval, std::function<View(double now)> content)
    : View(Dynamic([interval, content](BuildContext& cx) {
          double now = cx.host().now();
          // The next whole multiple of the interval: at 12.3 with interval 5 it is 15, and at
          // exactly 15 it is 20, so it always lies ahead. An interval of 0 or less asks for about
          // 60 updates a second.
          double next = interval > 0 ? (std::floor(now / interval) + 1) * interval : now + 1.0 / 60;
          // Each build books just the one wake-up after it, so the ticking goes on only while the
          // view keeps being built.
          cx.host().wakeUpAt(next);
          return content(now);
      })) {}

// The proxy carries a plain pointer to the host, so it must not be used after the host is gone.
ScrollViewReader::ScrollViewReader(std::function<View(ScrollProxy)> content)
    : View(Dynamic([content](BuildContext& cx) { return content(ScrollProxy{&cx.host()}); })) {}

void ScrollProxy::scrollTo(std::uint64_t id, std::optional<UnitPoint> anchor, std::optional<Animation> animation) const {
    // A proxy without a host ignores the call.
    if (host) host->scrollTo(id, anchor, animation);
}

// ---- Controls ----

ButtonStyle plainButtonStyle() {
    return [](const ButtonConfiguration& c) { return c.label; };
}

Button::Button(View label, std::function<void()> action, ButtonRole role) {
    auto n = std::make_shared<ButtonNode>();
    n->label = std::move(label);
    n->action = std::move(action);
    n->role = role;
    static_cast<View&>(*this) = View(n);
}

void ButtonNode::build(BuildContext& cx) const {
    // An identity of 0 means that no button takes Return. The style is told both whether this
    // button does and whether another one does, so a default look can move from one to the other.
    const Identity takesReturn = cx.host().returnButton();
    ButtonConfiguration c{label, cx.host().isPressed(cx.identity()), cx.host().isHovered(cx.identity()),
                          cx.environment<IsEnabledKey>(), role, takesReturn == cx.identity(),
                          takesReturn != 0 && takesReturn != cx.identity()};
    const auto& style = cx.environment<ButtonStyleKey>();
    // Without a style the bare label is the child, so the button still works but shows no pressed
    // or hovered state.
    cx.child(style ? style(c) : c.label, 0);
}

MenuButton::MenuButton(View label, std::vector<MenuItem> items, std::function<void()> primaryAction) {
    auto n = std::make_shared<MenuButtonNode>();
    n->label = std::move(label);
    n->items = std::move(items);
    n->primaryAction = std::move(primaryAction);
    static_cast<View&>(*this) = View(n);
}

// Uses the same button style as ButtonNode, with no role and with the two Return fields left at
// their defaults.
void MenuButtonNode::build(BuildContext& cx) const {
    ButtonConfiguration c{label, cx.host().isPressed(cx.identity()), cx.host().isHovered(cx.identity()),
                          cx.environment<IsEnabledKey>(), ButtonRole::none};
    const auto& style = cx.environment<ButtonStyleKey>();
    cx.child(style ? style(c) : c.label, 0);
}

Toggle::Toggle(View label, Binding<bool> isOn) {
    auto n = std::make_shared<ToggleNode>();
    n->label = std::move(label);
    n->isOn = std::move(isOn);
    static_cast<View&>(*this) = View(n);
}

void ToggleNode::build(BuildContext& cx) const {
    // A copy for the closure, which can then outlive this node.
    auto binding = isOn;
    bool hidden = cx.environment<LabelsHiddenKey>();
    // The closure reads the value when it is called, not the one from this build, so two toggles
    // in a row cancel out even if no build came between them.
    ToggleConfiguration c{hidden ? View() : label, isOn.get(), cx.environment<IsEnabledKey>(), [binding] { binding.set(!binding.get()); }};
    const auto& style = cx.environment<ToggleStyleKey>();
    // Falls back to the checkbox, so a toggle always has something to show.
    cx.child(style ? style(c) : checkboxToggleStyle()(c), 0);
}

ToggleStyle checkboxToggleStyle() {
    return [](const ToggleConfiguration& c) -> View {
        Path check;
        // Three layers from back to front: the fill, the border and the check mark. The mark's
        // points are fractions of the 14-point box, and an empty view stands in for it when the
        // toggle is off.
        View box = ZStack({RoundedRectangle(3, CornerStyle::circular).fill(c.isOn ? Color::rgb(0x0a84ff) : Color::white()),
                           RoundedRectangle(3, CornerStyle::circular).strokeBorder(Color::rgb(0x8e8e93)),
                           c.isOn ? PathShape([](const Rect& r) {
                                        Path p;
                                        p.moveTo({r.x + r.width * 0.22, r.y + r.height * 0.52});
                                        p.lineTo({r.x + r.width * 0.42, r.y + r.height * 0.72});
                                        p.lineTo({r.x + r.width * 0.78, r.y + r.height * 0.3});
                                        return p;
                                    }).stroke(Color::white(), {1.8, LineCap::round, LineJoin::round})
                                  : View()})
                         .frame(14, 14);
        return HStack(VerticalAlignment::center(), 6, {box, c.label}).opacity(c.isEnabled ? 1 : 0.5);
    };
}

ToggleStyle switchToggleStyle(Color tint) {
    return [tint](const ToggleConfiguration& c) -> View {
        // The 16-point knob with 1 point of padding all round is 18 high, exactly the track's
        // height. Alignment alone moves it: its padded box covers 0 to 18 when off and 14 to 32
        // when on.
        View knob = Circle().fill(Color::white()).shadow(Color::black().withOpacity(0.3), 1, 0, 0.5).frame(16, 16).padding(1);
        View track = ZStack({Capsule().fill(c.isOn ? tint : Color::rgb(0xd1d1d6)), knob},
                            c.isOn ? Alignment::trailing() : Alignment::leading())
                         .frame(32, 18);
        return HStack(VerticalAlignment::center(), 8, {c.label, track}).opacity(c.isEnabled ? 1 : 0.5);
    };
}

namespace {
// Two stacked buttons within one shared outline, with no space between them.
View stepperArrows(std::function<void()> inc, std::function<void()> dec) {
    auto arrow = [](const char* name, std::function<void()> action, const char* label) {
        // The halves meet: each one's mark stays inside it, following the outline's corners.
        return Button(Image::symbol(name).font(Font::system(8)).frame(13, 10).contentShape(Rectangle()), std::move(action))
            .accessibilityLabel(label)
            .focusMarkInside(3);
    };
    return VStack(HorizontalAlignment::center(), 0, {arrow("chevron.up", std::move(inc), "Increment"), arrow("chevron.down", std::move(dec), "Decrement")})
        .background(RoundedRectangle(4, CornerStyle::circular).strokeBorder(Color::rgb(0xb0b0b5)));
}
}  // namespace

Stepper::Stepper(std::string label, std::function<void()> onIncrement, std::function<void()> onDecrement)
    : View(Dynamic([label, onIncrement, onDecrement](BuildContext& cx) -> View {
          View arrows = stepperArrows(onIncrement, onDecrement);
          // The hidden label lives on as the accessibility label, so the arrows can still be told
          // apart from another stepper's.
          if (cx.environment<LabelsHiddenKey>()) return arrows.accessibilityLabel(label);
          return HStack(VerticalAlignment::center(), 6, {Text(label), arrows});
      })) {}

// Each press reads the value afresh and stops at the bound: 9 with step 3 and upper 10 gives 10.
// The sum is made before the clamp, so value plus step must itself fit in a long long.
Stepper::Stepper(std::string label, Binding<long long> value, long long lower, long long upper, long long step)
    : Stepper(std::move(label), [value, upper, step] { value.set(std::min(upper, value.get() + step)); },
              [value, lower, step] { value.set(std::max(lower, value.get() - step)); }) {}

// The check marks show the selection at the time of the call; build the items again after it
// changes. Each action owns copies of the binding and its value, so the options need not outlive
// this function.
std::vector<MenuItem> pickerMenuItems(Binding<std::string> selection, const std::vector<std::pair<std::string, std::string>>& options) {
    std::vector<MenuItem> items;
    std::string current = selection.get();
    for (const auto& [value, title] : options) {
        MenuItem m;
        m.title = title;
        m.isChecked = value == current;
        m.action = [selection, value = value] { selection.set(value); };
        items.push_back(std::move(m));
    }
    return items;
}

Picker::Picker(std::string label, Binding<std::string> selection, std::vector<std::pair<std::string, std::string>> options)
    : Picker(std::move(label), std::move(selection), std::move(options), {}) {}

Picker::Picker(std::string label, Binding<std::string> selection, std::vector<std::pair<std::string, std::string>> options,
               std::vector<size_t> dividersAfter)
    : View(Dynamic([label, selection, options, dividersAfter](BuildContext& cx) -> View {
          // A style replaces the whole control and gets the label, selection and options; the
          // dividers apply to the menu form below only.
          if (const auto& style = cx.environment<PickerStyleKey>()) return styledPicker(cx, style, label, selection, options);
          std::string current = selection.get(), title;
          // Looks up the title of the selected value. If no option matches it stays empty, and if
          // several do the last one wins.
          for (const auto& [v, t] : options)
              if (v == current) title = t;
          auto items = pickerMenuItems(selection, options);
          // From the last, so the indices before stay where they were.
          auto after = dividersAfter;
          // Sorting through reverse iterators puts the largest index first.
          std::sort(after.rbegin(), after.rend());
          // Four options with dividers after 0 and 2 get one inserted at 3 and then one at 1. An
          // index at or past the last item is skipped, so the menu never ends in a divider.
          for (size_t index : after)
              if (index + 1 < items.size()) items.insert(items.begin() + std::ptrdiff_t(index + 1), MenuItem::separator());
          View button = MenuButton(HStack(VerticalAlignment::center(), 4, {Text(title), Image::symbol("chevron.down").font(Font::system(9))}),
                                   items)
                            .accessibilityLabel(label)
                            .accessibilityValue(title);
          if (cx.environment<LabelsHiddenKey>()) return button;
          return HStack(VerticalAlignment::center(), 6, {Text(label), button});
      })) {}

TextField::TextField(std::string label, Binding<std::string> text, bool updatesFromBinding) {
    auto n = std::make_shared<TextFieldNode>();
    n->label = std::move(label);
    n->text = std::move(text);
    n->updatesFromBinding = updatesFromBinding;
    static_cast<View&>(*this) = View(n);
}

void TextFieldNode::build(BuildContext& cx) const {
    auto& host = cx.host();
    // The handle lives in the host's record under this identity, not in the element, so the same
    // field carries on across rebuilds and only its settings are refreshed.
    auto& record = host.record(cx.identity());
    if (!record.field) record.field = std::make_shared<TextFieldHandle>();
    auto& f = *record.field;
    f.label = label;
    f.text = text.get();
    f.updatesFromBinding = updatesFromBinding;
    f.style = cx.environment<TextStyleKey>();
    f.color = cx.environment<ForegroundKey>();
    f.placeholderColor = cx.environment<PlaceholderColorKey>();
    f.lookColors = cx.environment<FieldColorsKey>();
    f.isEnabled = cx.environment<IsEnabledKey>();
    ViewHost* h = &host;
    // The callbacks keep the identity and look the element up when they run, as the element of
    // this build may be gone by then; if it is not found they do nothing.
    Identity id = cx.identity();
    auto binding = text;
    f.edited = [binding](std::string s) { binding.set(std::move(s)); };
    f.submitted = [h, id] { if (auto* e = h->findByIdentity(id)) h->submit(e); };
    f.cancelled = [h, id] { if (auto* e = h->findByIdentity(id)) h->cancel(e); };
    f.focusChanged = [h, id](bool focused) {
        // Losing focus clears the host's focus only if this field still has it. Without that test
        // a late notice would take the focus from a field that has just received it.
        if (auto* e = h->findByIdentity(id)) { if (focused) h->focus(e); else if (h->isFocused(id)) h->clearFocus(); }
    };
    f.wantsFocus = host.isFocused(id);
    cx.element().data = record.field;
}

// Takes the proposed width if there is a finite one, else the width of the text, or of the label
// while empty, plus 8 and at least 40. The height is one line plus 4, rounded up: 15.2 gives 20.
Size TextFieldNode::sizeThatFits(Element& e, ProposedSize p) const {
    auto* f = e.dataAs<TextFieldHandle>();
    auto m = e.host->measurer().metrics(f->style.font);
    double ideal = e.host->measurer().advance(f->text.empty() ? label : f->text, f->style.font, false) + 8;
    return {finite(p.width).value_or(std::max(ideal, 40.0)), std::ceil(m.lineHeight() + 4)};
}

PlatformView::PlatformView(std::shared_ptr<PlatformViewHandle> handle) {
    auto n = std::make_shared<PlatformViewNode>();
    n->handle = std::move(handle);
    static_cast<View&>(*this) = View(n);
}

// ---- Canvas ----

Paint GraphicsContext::resolve(Paint p, const Path& path) const {
    // A gradient is spread over the path being drawn, not over the canvas, so its bounds are the
    // path's box. The path must already be moved to the list's coordinates; other paints pass
    // unchanged.
    if (p.gradient()) p.bounds = path.boundingRect();
    return p;
}

void GraphicsContext::fill(const Path& path, Paint paint, FillRule rule) {
    Path moved = path.offsetBy(origin_.x, origin_.y);
    // Resolved while `moved` still holds the path; the next call gives it away.
    Paint p = resolve(std::move(paint), moved);
    list_.fill(std::move(moved), std::move(p), rule);
}

void GraphicsContext::stroke(const Path& path, Paint paint, StrokeStyle style) {
    Path moved = path.offsetBy(origin_.x, origin_.y);
    Paint p = resolve(std::move(paint), moved);
    list_.stroke(std::move(moved), std::move(p), std::move(style));
}

void GraphicsContext::drawText(const std::string& text, Point topLeading, Font font, Paint paint) {
    auto m = measurer_.metrics(font);
    double width = measurer_.advance(text, font, false);
    // The caller gives the top left corner but the list wants the baseline, so the ascent is
    // added: y 10 with ascent 12 is drawn at 22 below the origin.
    list_.text({text, font, {origin_.x + topLeading.x, origin_.y + topLeading.y + m.ascent}, width, 0, false, std::move(paint)});
}

// Stays in force for everything drawn after it, until CanvasNode restores the list at the end of
// the drawing.
void GraphicsContext::clip(const Path& path) { list_.clip(path.offsetBy(origin_.x, origin_.y)); }

namespace {
// Hands its drawing function a context whose origin is the frame's top left corner, and takes
// whatever size is proposed.
class CanvasNode : public Node {
public:
    std::function<void(GraphicsContext&, Size)> drawing;
    Size sizeThatFits(Element&, ProposedSize p) const override { return p.replacingUnspecified(); }
    void draw(const Element& e, DrawContext& dc) const override {
        // Save and restore enclose the drawing, so neither the clip to the frame nor clips the
        // function adds reach the views drawn later.
        dc.list.save();
        dc.list.clip(Path::rect(e.frame), false);
        GraphicsContext g(dc.list, e.frame.origin(), e.host->measurer());
        drawing(g, e.frame.size());
        dc.list.restore();
    }
    bool hitsSelf(const Element&, Point) const override { return true; }
};
}  // namespace

Canvas::Canvas(std::function<void(GraphicsContext&, Size)> draw) {
    auto n = std::make_shared<CanvasNode>();
    n->drawing = std::move(draw);
    static_cast<View&>(*this) = View(n);
}

// ---- Scrolling and clipping ----

ScrollView::ScrollView(View content, unsigned axes, bool showsIndicators) {
    auto n = std::make_shared<ScrollNode>();
    n->content = std::move(content);
    n->axes = axes;
    n->showsIndicators = showsIndicators;
    static_cast<View&>(*this) = View(n);
}

// Bit 1 of `axes` is horizontal scrolling and bit 2 vertical. Along a scrolling axis the content
// is asked for its free size while the view takes what it is offered: with axes 2, content 900
// high and 300 proposed, the view is 300 high.
Size ScrollNode::sizeThatFits(Element& e, ProposedSize p) const {
    ProposedSize q{(axes & 1) ? std::nullopt : p.width, (axes & 2) ? std::nullopt : p.height};
    Size c = e.child()->sizeThatFits(q);
    return {(axes & 1) ? finite(p.width).value_or(c.width) : c.width, (axes & 2) ? finite(p.height).value_or(c.height) : c.height};
}

void ScrollNode::place(Element& e, const Rect& b) const {
    e.frame = b;
    auto& record = e.host->record(e.identity);
    ProposedSize q{(axes & 1) ? std::nullopt : std::optional(b.width), (axes & 2) ? std::nullopt : std::optional(b.height)};
    Size c = e.child()->sizeThatFits(q);
    // Kept in the host's record for later use; drawIndicators reads the content size from there.
    record.contentSize = c;
    record.viewport = b;
    Point offset = record.scrollOffset;
    if (record.scrollAnimation) {
        // A reference into the record's optional, so it is dead after the reset below; the end
        // point has to be copied first.
        auto& a = *record.scrollAnimation;
        double t = a.animation.progress(e.host->now() - a.start);
        offset = {a.from.x + (a.to.x - a.from.x) * t, a.from.y + (a.to.y - a.from.y) * t};
        if (e.host->now() - a.start >= a.animation.duration) {
            // Lands exactly on the target instead of on the last value of the curve.
            offset = a.to;
            record.scrollAnimation.reset();
        }
    }
    // Keeps the offset between 0 and the part that does not fit: content 900 in a view of 300
    // allows up to 600, shorter content only 0. This also pulls the offset back when the content
    // shrinks.
    offset.x = (axes & 1) ? clampTo(offset.x, 0, std::max(0.0, c.width - b.width)) : 0;
    offset.y = (axes & 2) ? clampTo(offset.y, 0, std::max(0.0, c.height - b.height)) : 0;
    // While an animation runs, the stored offset is left alone and the moving one goes to
    // shownOffset only.
    if (!record.scrollAnimation) record.scrollOffset = offset;
    // Only a change from an offset already shown counts as scrolling, so placing the view for the
    // first time does not bring up the indicators.
    if (record.shownOffset && *record.shownOffset != offset) record.lastScrolled = e.host->now();
    record.shownOffset = offset;
    double x = b.x - offset.x, y = b.y - offset.y;
    // On an axis that does not scroll the content is centred, whether it is narrower or wider than
    // the view.
    if (!(axes & 1)) x = b.x + (b.width - c.width) / 2;
    if (!(axes & 2)) y = b.y + (b.height - c.height) / 2;
    e.child()->place({x, y, c.width, c.height});
}

void ScrollNode::draw(const Element& e, DrawContext& dc) const {
    dc.list.save();
    dc.list.clip(Path::rect(e.frame), false);
    Rect outside = dc.visible;
    // Narrows the visible area along with the clip for the children, and puts it back afterwards
    // for the views that follow.
    dc.visible = dc.visible.intersection(e.frame);
    Node::draw(e, dc);
    dc.visible = outside;
    dc.list.restore();
    // After the restore, so the bars are drawn over the content and outside its clip.
    if (showsIndicators) drawIndicators(e, dc);
}

void ScrollNode::drawIndicators(const Element& e, DrawContext& dc) const {
    // Thin overlay bars while scrolling and shortly after, fading out; never hit.
    auto* record = e.host->existingRecord(e.identity);
    if (!record) return;
    double since = e.host->now() - record->lastScrolled;
    // Full strength for the first stretch, then falling evenly; it drops to 0 or below once the
    // fade time is over, and nothing is drawn.
    double fade = since <= scrollIndicatorShown ? 1 : 1 - (since - scrollIndicatorShown) / scrollIndicatorFade;
    record->indicatorsShown = fade > 0;
    if (fade <= 0) return;
    // Woken when the fade starts; while it runs the host counts as animating.
    if (since <= scrollIndicatorShown) e.host->wakeUpAt(record->lastScrolled + scrollIndicatorShown);
    bool dark = e.environment.get<ColorSchemeKey>() == ColorScheme::dark;
    Color color = (dark ? Color::white() : Color::black()).withOpacity(0.45 * fade);
    const double thickness = 5, inset = 2, minimum = 20;
    Rect v = e.frame;
    Size content = record->contentSize;
    Point offset = record->scrollOffset;
    bool passes = dc.list.passesHits();
    // The bars lie above the content, so hits must go through them; the earlier setting is put
    // back at the end.
    dc.list.setPassesHits(true);
    if ((axes & 2) && content.height > v.height + 0.5) {
        double track = v.height - 2 * inset;
        // The bar is to its track as the view is to the content, but never under 20. A view of 304
        // with content of 608 has a track of 300 and a bar of 150.
        double length = std::max(minimum, track * v.height / content.height);
        // The bar travels only the track it leaves free: at offset 152 of 304 the share is 0.5, so
        // it starts 75 into the track.
        double y = v.y + inset + (track - length) * clampTo(offset.y / (content.height - v.height), 0, 1);
        dc.list.fill(Path::roundedRect({v.maxX() - inset - thickness, y, thickness, length}, thickness / 2, CornerStyle::circular), color);
    }
    if ((axes & 1) && content.width > v.width + 0.5) {
        double track = v.width - 2 * inset;
        double length = std::max(minimum, track * v.width / content.width);
        double x = v.x + inset + (track - length) * clampTo(offset.x / (content.width - v.width), 0, 1);
        dc.list.fill(Path::roundedRect({x, v.maxY() - inset - thickness, length, thickness}, thickness / 2, CornerStyle::circular), color);
    }
    dc.list.setPassesHits(passes);
}

void ClipNode::draw(const Element& e, DrawContext& dc) const {
    dc.list.save();
    Path outline = shape(e.frame);
    Rect outside = dc.visible;
    // The bounding box must be read before the outline is moved into the clip call on the next
    // line.
    dc.visible = dc.visible.intersection(outline.boundingRect());
    dc.list.clip(std::move(outline), antialias);
    Node::draw(e, dc);
    dc.visible = outside;
    dc.list.restore();
}

void AttributeNode::draw(const Element& e, DrawContext& dc) const {
    // Everything but an explicit false comes this way, so leaving the attribute unset keeps hits
    // on.
    if (attributes.hitTesting != false) {
        bool takes = dc.list.takesHits();
        // Holds for the whole subtree while it is drawn; the old value comes back afterwards so
        // that siblings are not affected.
        if (attributes.contentShape) dc.list.setTakesHits(true);
        Node::draw(e, dc);
        dc.list.setTakesHits(takes);
        return;
    }
    // Drawn, but the pointer goes through to what lies below (also below platform views).
    bool passes = dc.list.passesHits();
    dc.list.setPassesHits(true);
    Node::draw(e, dc);
    dc.list.setPassesHits(passes);
}

void AttributeNode::build(BuildContext& cx) const {
    auto& host = cx.host();
    const auto& a = attributes;
    // The record is fetched only if one of these is set, so plain attributes leave no state in the
    // host.
    if (a.appear || a.disappear || a.focusBinding) {
        auto& record = host.record(cx.identity());
        // Queued to run after the update, not in the middle of the build, and only the first time,
        // as `appeared` stays set in the record.
        if (a.appear && !record.appeared) host.afterUpdate(a.appear);
        record.appeared = true;
        // Replaced on every build, so the closure that finally runs is the latest one and not that
        // of the first build.
        record.onDisappear = a.disappear;
        if (a.focusBinding) host.registerFocusBinding(cx.identity(), *a.focusBinding);
    }
    cx.child(child, 0);
}

}  // namespace korvel::ui
