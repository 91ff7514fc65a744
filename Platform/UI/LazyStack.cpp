#include "Platform/UI/LazyStack.h"

#include <cmath>
#include <unordered_map>

#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

using namespace detail;

namespace {

// Heights of the rows laid out so far, kept by the host across updates. Unmeasured rows count
// with `estimate`; measured ones add their difference from it, summed in a Fenwick tree so that
// the top of any row is found in logarithmic time.
struct LazyRows {
    size_t count = 0;
    double width = -1;  // heights hold for this width only
    std::optional<double> estimate;
    std::vector<float> measured;  // NaN until laid out
    std::vector<double> tree;     // Fenwick tree of (measured - estimate)
    size_t first = 0, last = 0;   // the rows built at the last layout

    void reset(size_t n, double w) {
        count = n;
        width = w;
        estimate.reset();
        measured.assign(n, NAN);
        tree.assign(n + 1, 0);
    }
    // Rows added or removed at the end: the heights of the rows that stay are kept.
    void resize(size_t n) {
        count = n;
        measured.resize(n, NAN);
        tree.assign(n + 1, 0);
        for (size_t i = 0; i < n; ++i)
            if (!std::isnan(measured[i])) add(i, measured[i] - *estimate);
    }
    void add(size_t i, double v) {
        for (++i; i < tree.size(); i += i & (~i + 1)) tree[i] += v;
    }
    double deltaBefore(size_t i) const {
        double s = 0;
        for (; i > 0; i -= i & (~i + 1)) s += tree[i];
        return s;
    }
    // The top of row i, from the stack's top.
    double top(size_t i, double spacing) const { return double(i) * (*estimate + spacing) + deltaBefore(i); }
    double height(size_t i) const { return std::isnan(measured[i]) ? *estimate : measured[i]; }
    double total(double spacing) const { return count == 0 ? 0 : top(count, spacing) - spacing; }
    // The row at `y` from the stack's top (the last row whose top is at or above it).
    size_t rowAt(double y, double spacing) const {
        size_t lo = 0, hi = count;
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (top(mid, spacing) <= y) lo = mid; else hi = mid;
        }
        return lo;
    }
    // Records a height; true when it differs from what was counted.
    bool measure(size_t i, double h) {
        double before = height(i);
        if (!std::isnan(measured[i])) add(i, -(measured[i] - *estimate));
        measured[i] = float(h);
        add(i, measured[i] - *estimate);
        return std::abs(height(i) - before) > 0.01;
    }
};

// Which row each built child is.
struct LazyChildren {
    std::vector<size_t> rows;
};

class LazyStackNode : public Node {
public:
    HorizontalAlignment alignment;
    double spacing = 8;
    size_t count = 0;
    std::function<View(size_t)> row;
    // Rows beyond the visible rect that are built and laid out too, in points.
    static constexpr double margin = 32;

    static LazyRows& rowsOf(ViewHost& host, Identity id) {
        auto& r = host.record(id);
        if (!r.lazyRows) r.lazyRows = std::make_shared<LazyRows>();
        return *static_cast<LazyRows*>(r.lazyRows.get());
    }

    void build(BuildContext& cx) const override {
        auto& rows = rowsOf(cx.host(), cx.identity());
        auto children = std::make_shared<LazyChildren>();
        size_t first = std::min(rows.first, count), last = std::min(rows.last, count);
        if (first == last && count > 0) first = 0, last = 1;  // one row to estimate the rest by
        for (size_t i = first; i < last; ++i) {
            cx.child(row(i), i);
            children->rows.push_back(i);
        }
        cx.element().data = children;
    }

    // The rows' width: the proposal's, or the widest built row's.
    double widthFor(Element& e, ProposedSize p) const {
        if (p.width && std::isfinite(*p.width)) return *p.width;
        double w = 0;
        for (auto& c : e.children) w = std::max(w, c->sizeThatFits({std::nullopt, std::nullopt}).width);
        return w;
    }

    double estimateAt(Element& e, double width) const {
        return e.children.empty() ? 0 : e.children[0]->sizeThatFits({width, std::nullopt}).height;
    }

    void prepare(Element& e, LazyRows& rows, double width) const {
        if (rows.width != width || !rows.estimate) rows.reset(count, width);
        else if (rows.count != count) rows.resize(count);
        if (!rows.estimate) rows.estimate = estimateAt(e, width);
    }

    Size sizeThatFits(Element& e, ProposedSize p) const override {
        auto& rows = rowsOf(*e.host, e.identity);
        double width = widthFor(e, p);
        if (rows.width == width && rows.estimate) {
            if (rows.count != count) rows.resize(count);
            return {width, rows.total(spacing)};
        }
        // Other widths are asked about without forgetting the heights measured at the width laid out.
        return {width, count == 0 ? 0 : double(count) * (estimateAt(e, width) + spacing) - spacing};
    }

    std::optional<Rect> frameOfChild(const Element& e, std::uint64_t id) const override {
        auto* record = e.host->existingRecord(e.identity);
        auto* rows = record ? static_cast<LazyRows*>(record->lazyRows.get()) : nullptr;
        if (!rows || !rows->estimate || rows->count != count) return std::nullopt;
        auto hasId = [&](size_t i) {
            View v = row(i);
            auto* n = dynamic_cast<const IdNode*>(v.node().get());
            return n && n->id == id;
        };
        auto frameOf = [&](size_t i) { return Rect{e.frame.x, e.frame.y + rows->top(i, spacing), e.frame.width, rows->height(i)}; };
        // Lists mostly name their rows by index: that row is asked first, so keeping a selection
        // in view does not build every row above it.
        if (id < count && hasId(size_t(id))) return frameOf(size_t(id));
        for (size_t i = 0; i < count; ++i)
            if (hasId(i)) return frameOf(i);
        return std::nullopt;
    }

    // What of the stack can be seen: the window, cut by the scroll views around it.
    Rect visibleRect(const Element& e) const {
        Size window = e.host->size();
        Rect r{0, 0, window.width, window.height};
        for (const Element* x = e.parent; x; x = x->parent)
            if (dynamic_cast<const ScrollNode*>(x->node)) r = r.intersection(x->frame);
        return r;
    }

    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        auto& rows = rowsOf(*e.host, e.identity);
        prepare(e, rows, b.width);
        auto* built = e.dataAs<LazyChildren>();
        std::unordered_map<size_t, Element*> byRow;
        for (size_t k = 0; k < e.children.size(); ++k) byRow[built->rows[k]] = e.children[k].get();

        Rect visible = visibleRect(e);
        size_t first = 0, last = 0;
        bool heightsChanged = false;
        if (count > 0 && !visible.isEmpty()) {
            double top = visible.y - b.y - margin, bottom = visible.maxY() - b.y + margin;
            first = rows.rowAt(std::max(0.0, top), spacing);
            double y = rows.top(first, spacing);
            last = first;
            while (last < count && (last == first || y < bottom)) {
                Element*& child = byRow[last];
                if (!child) {
                    child = e.host->buildChild(e, row(last), last);
                    built->rows.push_back(last);
                }
                Size s = child->sizeThatFits({b.width, std::nullopt});
                heightsChanged = rows.measure(last, s.height) || heightsChanged;
                double x = b.x + alignment.defaultValue({b.width, s.height}) - child->alignmentValue(alignment, s);
                child->place({x, b.y + y, s.width, s.height});
                y += s.height + spacing;
                ++last;
            }
        }
        // Rows that left the view (and margin) go, with their state.
        for (size_t k = e.children.size(); k-- > 0;) {
            size_t r = built->rows[k];
            if (r >= first && r < last) continue;
            e.host->discardChild(e, k);
            built->rows.erase(built->rows.begin() + std::ptrdiff_t(k));
        }
        // Children in row order, for drawing and hit-testing.
        std::vector<size_t> order(e.children.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t c) { return built->rows[a] < built->rows[c]; });
        std::vector<std::unique_ptr<Element>> sorted;
        std::vector<size_t> sortedRows;
        for (size_t k : order) {
            sorted.push_back(std::move(e.children[k]));
            sortedRows.push_back(built->rows[k]);
        }
        e.children = std::move(sorted);
        built->rows = std::move(sortedRows);
        rows.first = first;
        rows.last = last;
        // The content's height followed estimates that were wrong: lay out again with the heights.
        if (heightsChanged) e.host->setNeedsLayout();
    }
};

}  // namespace

LazyVStack::LazyVStack(HorizontalAlignment alignment, std::optional<double> spacing, size_t count, std::function<View(size_t)> row) {
    auto n = std::make_shared<LazyStackNode>();
    n->alignment = alignment;
    n->spacing = spacing.value_or(8);
    n->count = count;
    n->row = std::move(row);
    static_cast<View&>(*this) = View(n);
}

}  // namespace korvel::ui
