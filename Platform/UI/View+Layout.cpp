// Layout nodes: stacks, frames, padding, overlays and the other modifiers that place views.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

using namespace detail;

// Turns View modifiers and container constructors into layout nodes, and holds the code by which
// those nodes build, measure, place and draw. A modifier wraps the view in a new node; build then
// passes child views to the BuildContext, sizeThatFits answers a proposal with a size, place hands
// down the final rectangles, and draw works from the frames that place left behind. Containers
// measure their children again while placing, with the bounds as the proposal, so both passes must
// share one calculation; Element::sizeThatFits caches the answers. State that has to outlast one
// node, such as running tasks, compared values and reported frames, sits in host records found by
// identity, and callbacks wait in afterUpdate until the update is over.
class StackNode;

// ---- Node defaults and Element ----

void Node::build(BuildContext&) const {}

// With a child, the child's answer is the node's own, so a modifier that leaves layout alone needs
// no override. A leaf accepts what it is offered, with unspecified dimensions filled in by the
// proposal itself.
Size Node::sizeThatFits(Element& e, ProposedSize p) const {
    if (auto* c = e.child()) return c->sizeThatFits(p);
    return p.replacingUnspecified();
}

// Each child gets the whole bounds, not just the one that answered for the size. The calls go
// through Element::place, so the host can still adjust each child's rectangle.
void Node::place(Element& e, const Rect& bounds) const {
    e.frame = bounds;
    for (auto& c : e.children) c->place(bounds);
}

namespace {
// Touching counts, so that lines and empty frames on an edge are kept.
bool overlaps(const Rect& a, const Rect& b) { return a.x <= b.maxX() && b.x <= a.maxX() && a.y <= b.maxY() && b.y <= a.maxY(); }
}  // namespace

// Children whose extent misses the visible area are skipped with all they contain. Views the host
// still draws after their removal come last, so they lie above the live children.
void Node::draw(const Element& e, DrawContext& dc) const {
    for (auto* c : e.childrenInDrawingOrder())
        if (overlaps(c->extent, dc.visible)) c->draw(dc);
    if (e.host && e.host->hasRemovedViews()) e.host->drawRemovedViews(e.identity, dc);
}

// Nodes that paint beyond their frame override this, as EffectNode does for blur and shadows.
Rect Node::drawnBounds(const Element& e) const { return e.frame; }

// An empty result means that no guide was set, and the caller then falls back to the alignment's
// default. The size is passed on unchanged because a transparent modifier is as large as its
// child.
std::optional<double> Node::explicitAlignment(const Element& e, int guide, Size size) const {
    if (isTransparent() && e.child()) return e.child()->explicitAlignment(guide, size);
    return std::nullopt;
}

// Looks through transparent modifiers, so a priority set before, say, an opacity still reaches the
// stack outside. A node that is not transparent answers 0 unless it forwards the question itself,
// as the frame and padding nodes do.
double Node::layoutPriority(const Element& e) const {
    if (isTransparent() && e.child()) return e.child()->layoutPriority();
    return 0;
}

double Node::zIndex(const Element& e) const {
    if (isTransparent() && e.child()) return e.child()->zIndex();
    return 0;
}

// Stacks and grids ask one child for several sizes in a pass: at zero, at infinity, at its offer,
// and again when placing. Without the cache those questions would multiply at each nesting level.
// A cached answer is returned without asking the node, so sizeThatFits must depend on nothing that
// can change while the entry is kept.
Size Element::sizeThatFits(ProposedSize p) {
    for (const auto& [q, s] : sizeCache)
        if (q == p) return s;
    Size s = node->sizeThatFits(*this, p);
    sizeCache.emplace_back(p, s);
    return s;
}

void Element::place(const Rect& bounds) {
    // The host may present a rectangle other than the one the parent chose. The node then lays out
    // its children in the presented one, and that is what ends up in `frame`.
    Rect r = host ? host->presentedFrame(*this, bounds) : bounds;
    node->place(*this, r);
}

// Inactive children, such as the alternatives ViewThatFits did not choose, are left out. Sorting
// is skipped while all z-indexes are 0. The sort is stable, so equal values keep their build
// order: z-indexes 0, 1, 0 draw as first, third, second.
std::vector<Element*> Element::childrenInDrawingOrder() const {
    std::vector<Element*> out;
    out.reserve(children.size());
    bool anyZ = false;
    for (const auto& c : children) {
        if (!c->isActive) continue;
        out.push_back(c.get());
        anyZ = anyZ || c->zIndex() != 0;
    }
    if (anyZ) std::stable_sort(out.begin(), out.end(), [](Element* a, Element* b) { return a->zIndex() < b->zIndex(); });
    return out;
}

std::uint64_t hashValue(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    // The unsigned loop variable keeps bytes above 127 from being sign-extended, which would make
    // the hash depend on the platform's char. The multiplication wraps modulo 2^64, and since it
    // follows each xor, the order of the bytes matters.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

namespace {

// Stacks test for this node through View::isEmpty and build no child for it, so an empty view
// costs no spacing either.
class EmptyNode : public Node {
public:
    bool isEmptyView() const override { return true; }
    Size sizeThatFits(Element&, ProposedSize) const override { return {0, 0}; }
};

const std::shared_ptr<const Node>& emptyNode() {
    // One immutable node serves all default-constructed views, so creating an empty View allocates
    // nothing after the first.
    static const std::shared_ptr<const Node> node = std::make_shared<EmptyNode>();
    return node;
}

// A modifier over one child that keeps its layout.
class ModifierNode : public Node {
public:
    explicit ModifierNode(View c) : child(std::move(c)) {}
    void build(BuildContext& cx) const override { cx.child(child, 0); }
    // Transparency makes the Node defaults ask the child for guides, priority and z-index, and
    // lets the searches for spacers, grid rows and column alignments step through. Frames and
    // padding switch it off: a padded Spacer is therefore an ordinary child to its stack, and the
    // spacer inside, finding no stack directly around it, grows both ways.
    bool isTransparent() const override { return true; }
    View child;
};

double along(Size s, Axis a) { return a == Axis::horizontal ? s.width : s.height; }
double across(Size s, Axis a) { return a == Axis::horizontal ? s.height : s.width; }
Size makeSize(Axis a, double main, double cross) { return a == Axis::horizontal ? Size{main, cross} : Size{cross, main}; }
ProposedSize makeProposal(Axis a, std::optional<double> main, std::optional<double> cross) {
    return a == Axis::horizontal ? ProposedSize{main, cross} : ProposedSize{cross, main};
}

// Shares `available` among the lines of a stack or grid: higher layout priority first, and within
// one priority the least flexible first (by the sizes they take between `mins` and `maxs`), each
// offered an even part of what is left and taking what `sizeFor` chooses for that offer. Spacers
// (`spacers`, when given) come last in their priority: they keep their minimum while the others
// are offered the rest, and take only what those leave.
std::vector<double> share(double available, const std::vector<double>& mins, const std::vector<double>& maxs,
                          const std::vector<double>& prio, const std::function<double(size_t, double)>& sizeFor,
                          const std::vector<bool>& spacers = {}) {
    size_t n = mins.size();
    std::vector<double> sizes(n, 0);
    // When every line fits at the size it takes with no limit, each takes that. Even shares would
    // squeeze the least flexible line first all the same, and a stack placed at the size it
    // measured would then come out narrower than it measured.
    double wanted = 0;
    for (size_t i = 0; i < n; ++i) wanted += maxs[i];
    // A single line without a limit makes the sum infinite and rules this shortcut out. The
    // tolerance is relative, so a container placed at exactly the size it measured still counts as
    // roomy enough when adding the sizes up again rounds slightly higher.
    if (std::isfinite(wanted) && wanted <= available + 1e-9 * std::max(1.0, std::abs(available))) {
        for (size_t i = 0; i < n; ++i) sizes[i] = sizeFor(i, maxs[i]);
        return sizes;
    }
    double remaining = available;
    // The distinct priorities, highest first. Sorting must come before unique, which removes
    // neighbouring duplicates only.
    std::vector<double> levels(prio.begin(), prio.end());
    std::sort(levels.begin(), levels.end(), std::greater<>());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (double level : levels) {
        double lowerMin = 0;
        std::vector<size_t> group;
        for (size_t i = 0; i < n; ++i) {
            // The minimums of lower priorities are held back before this level is served. With 100
            // available, a flexible line at priority 1 and a line at priority 0 that needs at
            // least 30, the first is offered 70.
            if (prio[i] < level) lowerMin += mins[i];
            else if (prio[i] == level) group.push_back(i);
        }
        auto isSpacer = [&](size_t i) { return i < spacers.size() && spacers[i]; };
        // Least flexible first, so that what a rigid line leaves unused is still there for those
        // that can use it. Spacers sort behind the rest whatever their range, which the index test
        // against `others` below relies on. Ties keep their original order.
        std::stable_sort(group.begin(), group.end(), [&](size_t a, size_t b) {
            if (isSpacer(a) != isSpacer(b)) return isSpacer(b);
            return maxs[a] - mins[a] < maxs[b] - mins[b];
        });
        double groupRemaining = remaining - lowerMin;
        double spacerMins = 0;
        size_t others = 0;
        for (size_t i : group) {
            if (isSpacer(i)) spacerMins += mins[i];
            else ++others;
        }
        // Worked example: 100 for a line fixed at 20, one that takes whatever it is offered, and a
        // spacer with minimum 8. The first is offered (100 - 8) / 2 = 46 and takes 20, the second
        // is offered 80 - 8 = 72 and takes it, and the spacer gets the last 8.
        for (size_t k = 0; k < group.size(); ++k) {
            size_t i = group[k];
            double offer;
            // Offers are clamped at 0. A line may take more than it was offered, which can push
            // the remainder below zero, and a negative proposal must not reach a child.
            if (k < others) offer = std::max(0.0, (groupRemaining - spacerMins) / double(others - k));
            else offer = std::max(0.0, groupRemaining / double(group.size() - k));
            sizes[i] = sizeFor(i, offer);
            groupRemaining -= sizes[i];
        }
        // Only what was really taken is subtracted. Room this level declined passes to the next
        // one, together with the minimums held back for it.
        for (size_t i : group) remaining -= sizes[i];
    }
    return sizes;
}

// A spacer, or a modifier that keeps its layout around one.
bool isSpacerElement(const Element* e) {
    while (e && !e->node->isSpacer() && e->node->isTransparent()) e = e->child();
    return e && e->node->isSpacer();
}

class SpacerNode : public Node {
public:
    std::optional<double> minLength;
    bool isSpacer() const override { return true; }
    Size sizeThatFits(Element& e, ProposedSize p) const override;
    void draw(const Element&, DrawContext&) const override {}
    // StackNode is only declared at this point, so its axis cannot be read here. The body follows
    // once the class is complete.
    static Axis stackAxis(const StackNode* s);
};

}  // namespace

class StackNode : public Node {
public:
    Axis axis = Axis::horizontal;
    int alignmentId = 1;
    // The stack constructors set this together with `alignmentId`. It is called without a null
    // check in guide(), so a StackNode made elsewhere has to set it before it is measured.
    double (*alignmentDefault)(Size) = nullptr;
    // When empty, 8 is used. distribute, sizeThatFits and place each apply that default and have
    // to agree on it, or the children would not fill the measured size.
    std::optional<double> spacing;
    std::vector<View> views;

    void build(BuildContext& cx) const override {
        // The position in `views` is passed on rather than a running count, so a view that turns
        // empty does not renumber those after it. The element can hold fewer children than
        // `views`, which is why the layout code below counts `e.children`.
        for (size_t i = 0; i < views.size(); ++i)
            if (!views[i].isEmpty()) cx.child(views[i], i);
    }

    // Finds the length of each child along the axis. Each is probed at zero and at infinity to
    // learn its range, then share() divides the room left after the gaps: 300 for three children
    // with spacing 8 leaves 300 - 16 = 284. Measuring and placing both come here, so equal inputs
    // give equal lengths.
    std::vector<double> distribute(Element& e, double available, std::optional<double> cross) const {
        size_t n = e.children.size();
        if (n == 0) return {};
        std::vector<double> mins(n), maxs(n), prio(n);
        std::vector<bool> spacers(n);
        for (size_t i = 0; i < n; ++i) {
            auto* c = e.children[i].get();
            mins[i] = along(c->sizeThatFits(makeProposal(axis, 0.0, cross)), axis);
            maxs[i] = along(c->sizeThatFits(makeProposal(axis, infinity, cross)), axis);
            prio[i] = c->layoutPriority();
            spacers[i] = isSpacerElement(c);
        }
        return share(available - spacing.value_or(8) * double(n - 1), mins, maxs, prio,
                     [&](size_t i, double offer) { return along(e.children[i]->sizeThatFits(makeProposal(axis, offer, cross)), axis); },
                     spacers);
    }

    double guide(const Element& c, Size s) const {
        // A guide set on the child wins over the default computed from its size. The result is
        // measured from the child's own leading or top edge and may lie outside the child.
        if (auto v = c.explicitAlignment(alignmentId, s)) return *v;
        return alignmentDefault(s);
    }

    Size sizeThatFits(Element& e, ProposedSize p) const override {
        size_t n = e.children.size();
        if (n == 0) return {0, 0};
        auto cross = axis == Axis::horizontal ? p.height : p.width;
        std::vector<Size> sizes(n);
        // An offered length is divided among the children. With none, each child takes its ideal
        // length and nothing is shared.
        if (auto main = p.along(axis)) {
            auto mains = distribute(e, *main, cross);
            for (size_t i = 0; i < n; ++i) sizes[i] = e.children[i]->sizeThatFits(makeProposal(axis, mains[i], cross));
        } else {
            for (size_t i = 0; i < n; ++i) sizes[i] = e.children[i]->sizeThatFits(makeProposal(axis, std::nullopt, cross));
        }
        double total = spacing.value_or(8) * double(n - 1), above = 0, below = 0;
        for (size_t i = 0; i < n; ++i) {
            total += along(sizes[i], axis);
            // Across the axis the guides lie on one line, and the stack must hold the furthest
            // reach on either side of it. A child 20 high with its guide at 30 beside one 40 high
            // with its guide at 20 gives above = 30 and below = max(-10, 20) = 20, so the stack is
            // 50 high, more than either child.
            double g = guide(*e.children[i], sizes[i]);
            above = std::max(above, g);
            below = std::max(below, across(sizes[i], axis) - g);
        }
        // Children that share out the offer add back up to it only within rounding; a stack that
        // fills its offer reports the offer itself, so views reading their width see it exactly.
        if (auto main = p.along(axis); main && std::isfinite(*main) && std::abs(total - *main) <= 1e-9 * std::max(1.0, std::abs(*main)))
            total = *main;
        return makeSize(axis, total, above + below);
    }

    void place(Element& e, const Rect& bounds) const override {
        e.frame = bounds;
        size_t n = e.children.size();
        if (n == 0) return;
        double crossAvail = across(bounds.size(), axis);
        // The lengths are worked out afresh from the final bounds, since those may differ from
        // what was proposed while measuring.
        auto mains = distribute(e, along(bounds.size(), axis), crossAvail);
        std::vector<Size> sizes(n);
        double above = 0;
        for (size_t i = 0; i < n; ++i) {
            sizes[i] = e.children[i]->sizeThatFits(makeProposal(axis, mains[i], crossAvail));
            above = std::max(above, guide(*e.children[i], sizes[i]));
        }
        double pos = axis == Axis::horizontal ? bounds.x : bounds.y;
        for (size_t i = 0; i < n; ++i) {
            // The common line lies `above` past the edge of the bounds, and each child starts its
            // own guide's distance before it. With guides at 30 and 20 the children start at 0 and
            // 10. Cross space the stack does not need stays at the far side.
            double crossPos = (axis == Axis::horizontal ? bounds.y : bounds.x) + above - guide(*e.children[i], sizes[i]);
            Rect r = axis == Axis::horizontal ? Rect{pos, crossPos, sizes[i].width, sizes[i].height}
                                              : Rect{crossPos, pos, sizes[i].width, sizes[i].height};
            e.children[i]->place(r);
            // Children follow one another from the leading or top edge. Those that take more than
            // their share run past the end of the bounds rather than being squeezed.
            pos += along(sizes[i], axis) + spacing.value_or(8);
        }
    }
};

Axis SpacerNode::stackAxis(const StackNode* s) { return s->axis; }

namespace {
// Declared ahead because the spacer has to recognise a grid row, whose class is defined further
// down.
bool isGridRow(const Node* node);
}  // namespace

Size SpacerNode::sizeThatFits(Element& e, ProposedSize p) const {
    double minimum = minLength.value_or(8);
    // Inside a stack a spacer grows along the stack's axis only; in a grid row, across.
    auto* parent = e.parent;
    while (parent && parent->node->isTransparent()) parent = parent->parent;
    std::optional<Axis> axis;
    if (parent) {
        if (auto* stack = dynamic_cast<const StackNode*>(parent->node)) axis = stackAxis(stack);
        else if (isGridRow(parent->node)) axis = Axis::horizontal;
    }
    // Outside a stack or grid row the spacer fills both dimensions. An unspecified dimension falls
    // back to the minimum.
    if (!axis) return {std::max(minimum, p.width.value_or(minimum)), std::max(minimum, p.height.value_or(minimum))};
    // Probed with infinity, this returns infinity, so share() sees a spacer as fully flexible;
    // with no proposal it is just the minimum. The cross size of 0 keeps it from making its stack
    // any thicker.
    double main = std::max(minimum, p.along(*axis).value_or(minimum));
    return makeSize(*axis, main, 0);
}


namespace {

// Places `child` of size `s` in `bounds` by an alignment.
Rect aligned(const Element& child, Size s, const Rect& bounds, Alignment a) {
    // Lays the child's guide on the same guide of the bounds. For a guide at half the width,
    // bounds 100 wide and a child 40 wide give 50 - 20 = 30. A child wider than the bounds gets a
    // negative offset there and sticks out equally on both sides.
    double x = bounds.x + a.horizontal.defaultValue(bounds.size()) - child.alignmentValue(a.horizontal, s);
    double y = bounds.y + a.vertical.defaultValue(bounds.size()) - child.alignmentValue(a.vertical, s);
    return {x, y, s.width, s.height};
}

class ZStackNode : public Node {
public:
    std::vector<View> views;
    Alignment alignment;
    void build(BuildContext& cx) const override {
        for (size_t i = 0; i < views.size(); ++i)
            if (!views[i].isEmpty()) cx.child(views[i], i);
    }
    Size sizeThatFits(Element& e, ProposedSize p) const override {
        // The reach of the children to the left, right, top and bottom of their common guides.
        // Each child is offered the full proposal, and the stack covers the union of them all,
        // which can be larger than any single child when their guides differ.
        double l = 0, r = 0, t = 0, b = 0;
        for (auto& c : e.children) {
            Size s = c->sizeThatFits(p);
            double h = c->alignmentValue(alignment.horizontal, s), v = c->alignmentValue(alignment.vertical, s);
            l = std::max(l, h); r = std::max(r, s.width - h);
            t = std::max(t, v); b = std::max(b, s.height - v);
        }
        return {l + r, t + b};
    }
    void place(Element& e, const Rect& bounds) const override {
        e.frame = bounds;
        double l = 0, t = 0;
        std::vector<Size> sizes;
        for (auto& c : e.children) {
            sizes.push_back(c->sizeThatFits(bounds.size()));
            l = std::max(l, c->alignmentValue(alignment.horizontal, sizes.back()));
            t = std::max(t, c->alignmentValue(alignment.vertical, sizes.back()));
        }
        // The children's guides meet on one line, placed in the bounds as the stack's own guide.
        Size content = sizeThatFits(e, bounds.size());
        // Moves the whole group so that its alignment point meets that of the bounds. When the
        // bounds equal the measured size both terms cancel and the group starts at the edge.
        double x0 = bounds.x + alignment.horizontal.defaultValue(bounds.size()) - alignment.horizontal.defaultValue(content);
        double y0 = bounds.y + alignment.vertical.defaultValue(bounds.size()) - alignment.vertical.defaultValue(content);
        for (size_t i = 0; i < e.children.size(); ++i) {
            auto& c = e.children[i];
            c->place({x0 + l - c->alignmentValue(alignment.horizontal, sizes[i]), y0 + t - c->alignmentValue(alignment.vertical, sizes[i]),
                      sizes[i].width, sizes[i].height});
        }
    }
};

class FrameNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    std::optional<double> width, height;
    Alignment alignment;
    // The frame has a size of its own, so explicit guides inside it stop here and the defaults of
    // the frame's size apply outside. Priority and z-index would stop too, so the next two
    // overrides pass them on by hand.
    bool isTransparent() const override { return false; }
    double layoutPriority(const Element& e) const override { return e.child()->layoutPriority(); }
    double zIndex(const Element& e) const override { return e.child()->zIndex(); }
    ProposedSize childProposal(ProposedSize p) const { return {width ? width : p.width, height ? height : p.height}; }
    Size sizeThatFits(Element& e, ProposedSize p) const override {
        // With both dimensions fixed the answer does not depend on the child, and measuring it is
        // skipped.
        if (width && height) return {*width, *height};
        Size c = e.child()->sizeThatFits(childProposal(p));
        return {width.value_or(c.width), height.value_or(c.height)};
    }
    void place(Element& e, const Rect& bounds) const override {
        e.frame = bounds;
        // The fixed dimensions are proposed again and the free ones come from the bounds. The
        // child may still choose a size larger than the frame; it is then aligned and overflows,
        // since nothing here clips it.
        Size c = e.child()->sizeThatFits(childProposal(bounds.size()));
        e.child()->place(aligned(*e.child(), c, bounds, alignment));
    }
};

class FlexFrameNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    FlexFrame f;
    bool isTransparent() const override { return false; }
    double layoutPriority(const Element& e) const override { return e.child()->layoutPriority(); }
    double zIndex(const Element& e) const override { return e.child()->zIndex(); }
    static std::optional<double> propose(std::optional<double> p, std::optional<double> lo, std::optional<double> ideal,
                                         std::optional<double> hi) {
        // Without an offer the child is asked at the ideal size. If there is none either, the
        // dimension stays unspecified and the child decides.
        if (!p) return ideal;
        double v = *p;
        if (hi) v = std::min(v, *hi);
        if (lo) v = std::max(v, *lo);
        return v;
    }
    static double choose(double child, std::optional<double> p, std::optional<double> lo, std::optional<double> ideal,
                         std::optional<double> hi) {
        double r = child;
        // The ideal size replaces the child's size only when nothing was proposed. The limits
        // below still apply to it.
        if (!p && ideal) r = *ideal;
        // A minimum lets the frame shrink to a proposal smaller than its child, a maximum lets it
        // grow to a larger one: with both, it takes the proposal, whatever the child's size.
        if (lo) r = std::max(*lo, std::min(r, p.value_or(r)));
        // Two cases: with minimum 100, a child of 150 and a proposal of 120, the frame takes
        // max(100, min(150, 120)) = 120. With an infinite maximum and no minimum, a child of 50
        // and a proposal of 300 give 300, which is how a frame is made to fill its space. Without
        // a proposal the size is only clamped.
        if (hi) r = std::min(*hi, std::max(r, p.value_or(r)));
        return r;
    }
    ProposedSize childProposal(ProposedSize p) const {
        return {propose(p.width, f.minW, f.idealW, f.maxW), propose(p.height, f.minH, f.idealH, f.maxH)};
    }
    Size sizeThatFits(Element& e, ProposedSize p) const override {
        Size c = e.child()->sizeThatFits(childProposal(p));
        return {choose(c.width, p.width, f.minW, f.idealW, f.maxW), choose(c.height, p.height, f.minH, f.idealH, f.maxH)};
    }
    void place(Element& e, const Rect& bounds) const override {
        e.frame = bounds;
        Size c = e.child()->sizeThatFits(childProposal(bounds.size()));
        e.child()->place(aligned(*e.child(), c, bounds, f.align));
    }
};

class PaddingNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    EdgeInsets insets;
    bool isTransparent() const override { return false; }
    double layoutPriority(const Element& e) const override { return e.child()->layoutPriority(); }
    double zIndex(const Element& e) const override { return e.child()->zIndex(); }
    Size sizeThatFits(Element& e, ProposedSize p) const override {
        // An unspecified dimension stays unspecified, so the child can still answer with its ideal
        // size. The clamp covers insets larger than the offer. With 10 on either side an offer of
        // 300 reaches the child as 280, and a child that takes 50 makes the padded view 70.
        ProposedSize q{p.width ? std::optional(std::max(0.0, *p.width - insets.horizontal())) : std::nullopt,
                       p.height ? std::optional(std::max(0.0, *p.height - insets.vertical())) : std::nullopt};
        Size c = e.child()->sizeThatFits(q);
        return {std::max(0.0, c.width + insets.horizontal()), std::max(0.0, c.height + insets.vertical())};
    }
    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        e.child()->place({b.x + insets.leading, b.y + insets.top, std::max(0.0, b.width - insets.horizontal()),
                          std::max(0.0, b.height - insets.vertical())});
    }
    std::optional<double> explicitAlignment(const Element& e, int guide, Size size) const override {
        // Guide ids below 1000 are horizontal and the rest vertical, which decides the inset to
        // add. The size is first reduced to the child's, as the guide is computed in the child's
        // coordinates: a guide at 12 under a top inset of 10 is reported as 22.
        bool horizontal = guide < 1000;
        Size inner{size.width - insets.horizontal(), size.height - insets.vertical()};
        if (auto v = e.child()->explicitAlignment(guide, inner)) return *v + (horizontal ? insets.leading : insets.top);
        return std::nullopt;
    }
};

class FixedSizeNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    bool horizontal = true, vertical = true;
    // A fixed dimension is proposed as unspecified, so the child takes its ideal size there
    // however little room there is. The other dimension keeps the real offer.
    ProposedSize childProposal(ProposedSize p) const {
        return {horizontal ? std::nullopt : p.width, vertical ? std::nullopt : p.height};
    }
    Size sizeThatFits(Element& e, ProposedSize p) const override { return e.child()->sizeThatFits(childProposal(p)); }
    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        // The bounds may be smaller than the ideal size. The child is then centred on them and
        // sticks out, instead of being shrunk to fit.
        Size s = e.child()->sizeThatFits(childProposal(b.size()));
        e.child()->place(aligned(*e.child(), s, b, Alignment::center()));
    }
};

// Answers without asking the child, so of several nested priorities the outermost counts. The same
// holds for ZIndexNode.
class PriorityNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    double priority = 0;
    double layoutPriority(const Element&) const override { return priority; }
};

class ZIndexNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    double z = 0;
    double zIndex(const Element&) const override { return z; }
};

class OffsetNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    double dx = 0, dy = 0;
    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        // Only the child moves. The node's own frame and size stay where the parent put them, so
        // neighbours are laid out as if there were no offset.
        e.child()->place(b.offsetBy(dx, dy));
    }
};

class GuideNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    int guide = 0;
    std::function<double(ViewDimensions)> value;
    // The function computes the guide from the size it is asked about, and hides a value for the
    // same guide set further inside. Other guides are passed to the child.
    std::optional<double> explicitAlignment(const Element& e, int g, Size size) const override {
        if (g == guide) return value({size.width, size.height});
        return e.child()->explicitAlignment(g, size);
    }
};

// children: [main, secondary] for overlays, [secondary, main] for backgrounds.
class LayerNode : public Node {
public:
    View main, secondary;
    Alignment alignment;
    bool isBackground = false;
    // The build order decides which layer is drawn first, and with it the index of the main view.
    // mainOf and secondaryOf go through this so that the rest need not know the order.
    size_t mainIndex() const { return isBackground ? 1 : 0; }
    // The main view is passed with number 0 and the secondary one with 1 in either order. Empty
    // content is built as well, unlike in a stack, because place uses both children without a null
    // check.
    void build(BuildContext& cx) const override {
        if (isBackground) { cx.child(secondary, 1); cx.child(main, 0); }
        else { cx.child(main, 0); cx.child(secondary, 1); }
    }
    bool isTransparent() const override { return false; }
    Element* mainOf(const Element& e) const { return e.child(mainIndex()); }
    Element* wrappedChild(const Element& e) const override { return mainOf(e); }
    Element* secondaryOf(const Element& e) const { return e.child(1 - mainIndex()); }
    double layoutPriority(const Element& e) const override { return mainOf(e)->layoutPriority(); }
    double zIndex(const Element& e) const override { return mainOf(e)->zIndex(); }
    std::optional<double> explicitAlignment(const Element& e, int g, Size s) const override { return mainOf(e)->explicitAlignment(g, s); }
    // The secondary layer has no say in the size, so adding a background or an overlay never
    // changes the layout around the view.
    Size sizeThatFits(Element& e, ProposedSize p) const override { return mainOf(e)->sizeThatFits(p); }
    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        mainOf(e)->place(b);
        auto* s = secondaryOf(e);
        Size size = s->sizeThatFits(b.size());
        // Read after the main view was placed, because the host may have presented it in another
        // rectangle than `b`. The secondary layer follows the main view as shown. It was offered
        // the size of the bounds but may take more, and then extends past the main view.
        Rect base = mainOf(e)->frame;
        double x = base.x + mainOf(e)->alignmentValue(alignment.horizontal, base.size()) - s->alignmentValue(alignment.horizontal, size);
        double y = base.y + mainOf(e)->alignmentValue(alignment.vertical, base.size()) - s->alignmentValue(alignment.vertical, size);
        s->place({x, y, size.width, size.height});
    }
};

class EnvironmentNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    std::function<void(Environment&)> change;
    void build(BuildContext& cx) const override {
        // The change is made on a local copy that is handed to the child alone, so siblings keep
        // the environment they had.
        Environment env = cx.env();
        change(env);
        cx.child(child, 0, env);
    }
};

class TextRoleNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    int role = 0;
    void build(BuildContext& cx) const override {
        // Without a styling function in the environment the child is built as it is and the role
        // has no effect.
        const auto& styling = cx.environment<TextRoleStylingKey>();
        cx.child(styling ? styling(child, role, cx.env()) : child, 0);
    }
};

class EffectNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    double opacity = 1;
    bool animatesOpacity = false;  // set by `opacity`: changes follow the update's animation
    double blurRadius = 0;
    double brightness = 0;
    std::vector<Shadow> shadows;
    // How far blur and shadows can reach outside the content: three times the radius, plus the
    // larger shift for a shadow, plus 2 spare. A shadow of radius 4 moved down by 2 gives 12 + 2 +
    // 2 = 16. Only the widest effect counts, not their sum.
    double margin() const {
        double m = blurRadius * 3;
        for (const auto& s : shadows) m = std::max(m, s.radius * 3 + std::max(std::abs(s.x), std::abs(s.y)));
        return m + 2;
    }
    void build(BuildContext& cx) const override {
        // The host is told the target during the build, while drawing and isInvisible ask for the
        // value it presents. A view whose target is 0 is therefore still drawn as long as the host
        // presents something above 0.
        if (animatesOpacity) cx.host().setOpacityTarget(cx.identity(), opacity, cx.env());
        cx.child(child, 0);
    }
    Rect drawnBounds(const Element& e) const override { return e.frame.insetBy(-margin(), -margin()); }
    bool isInvisible(const Element& e) const override { return (animatesOpacity ? e.host->presentedOpacity(e.identity, opacity) : opacity) <= 0; }
    void draw(const Element& e, DrawContext& dc) const override {
        double shown = animatesOpacity ? e.host->presentedOpacity(e.identity, opacity) : opacity;
        // Skips the content as well as the layer, including removed views that Node::draw would
        // have added.
        if (shown <= 0) return;
        // Cover what the content draws outside its frame too (offsets, overlays).
        Rect bounds = e.frame;
        for (const auto& c : e.children)
            if (c->isActive) bounds = bounds.united(c->extent);
        dc.list.beginLayer({shown, blurRadius, shadows, bounds.insetBy(-margin(), -margin()), brightness});
        Node::draw(e, dc);
        dc.list.endLayer();
    }
};

// Rotation and scale about an anchor of the frame; layout does not see them.
class TransformEffectNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    AffineTransform base;
    UnitPoint anchor;
    // The anchor is resolved against the placed frame, so the matrix is meaningful only after
    // place has run.
    std::optional<AffineTransform> transform(const Element& e) const override { return base.about(anchor.in(e.frame)); }
    void draw(const Element& e, DrawContext& dc) const override {
        AffineTransform t = base.about(anchor.in(e.frame));
        dc.list.save();
        dc.list.transform(t);
        Rect outside = dc.visible;
        // The content is drawn in untransformed coordinates, so the visible area has to be taken
        // there too, or Node::draw would skip the wrong children. At scale 2 about the origin a
        // visible span of 0 to 100 becomes 0 to 50. A scale of 0 has no inverse; inverted() then
        // moves the area far away, and children at ordinary positions are skipped.
        dc.visible = t.inverted().mapBounds(outside);
        Node::draw(e, dc);
        // The context is shared with the siblings drawn next, so the visible area must go back to
        // the outer coordinates, just as the list's own state is restored.
        dc.visible = outside;
        dc.list.restore();
    }
};

class SingleChildNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
};

class ChangeNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    // The type is erased: `equal` and `action` receive plain pointers and must know the real type,
    // which therefore has to stay the same for one identity.
    std::shared_ptr<void> value;
    std::function<bool(const void*, const void*)> equal;
    std::function<void(const void*, const void*)> action;
    void build(BuildContext& cx) const override {
        auto& record = cx.host().record(cx.identity());
        // The first build finds no earlier value and only stores the present one, so the action
        // does not run when the view first appears.
        if (record.changeValue && !equal(record.changeValue.get(), value.get())) {
            // Old value, new value and action are copied into the callback, which runs later: by
            // then the record holds the new value and this node may have been replaced.
            auto old = record.changeValue;
            auto now = value;
            auto act = action;
            cx.host().afterUpdate([act, old, now] { act(old.get(), now.get()); });
        }
        record.changeValue = value;
        cx.child(child, 0);
    }
};

class TaskNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    std::function<asio::awaitable<void, asio::any_io_executor>()> work;
    std::uint64_t id = 0;
    void build(BuildContext& cx) const override;
};

class AnimationNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    std::optional<Animation> animation;
    std::uint64_t value = 0;
    void build(BuildContext& cx) const override;
};

class FrameChangeNode : public ModifierNode {
public:
    using ModifierNode::ModifierNode;
    std::function<void(Rect)> action;
    void place(Element& e, const Rect& b) const override;
};

template <class N>
std::shared_ptr<N> wrap(const View& v) {
    return std::make_shared<N>(v);
}

}  // namespace

// ---- View ----

View::View() : node_(emptyNode()) {}

bool View::isEmpty() const { return !node_ || node_->isEmptyView(); }

View View::padding(Edges edges, double amount) const {
    EdgeInsets i;
    if (edges & Edge::top) i.top = amount;
    if (edges & Edge::leading) i.leading = amount;
    if (edges & Edge::bottom) i.bottom = amount;
    if (edges & Edge::trailing) i.trailing = amount;
    return padding(i);
}

View View::padding(EdgeInsets insets) const {
    auto n = wrap<PaddingNode>(*this);
    n->insets = insets;
    return View(n);
}

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) const {
    auto n = wrap<FrameNode>(*this);
    n->width = width;
    n->height = height;
    n->alignment = alignment;
    return View(n);
}

View View::frame(FlexFrame bounds) const {
    auto n = wrap<FlexFrameNode>(*this);
    n->f = bounds;
    return View(n);
}

View View::fixedSize(bool horizontal, bool vertical) const {
    auto n = wrap<FixedSizeNode>(*this);
    n->horizontal = horizontal;
    n->vertical = vertical;
    return View(n);
}

View View::layoutPriority(double priority) const {
    auto n = wrap<PriorityNode>(*this);
    n->priority = priority;
    return View(n);
}

View View::overlay(View content, Alignment alignment) const {
    auto n = std::make_shared<LayerNode>();
    n->main = *this;
    n->secondary = std::move(content);
    n->alignment = alignment;
    return View(n);
}

View View::background(View content, Alignment alignment) const {
    auto n = std::make_shared<LayerNode>();
    n->main = *this;
    n->secondary = std::move(content);
    n->alignment = alignment;
    n->isBackground = true;
    return View(n);
}

View View::background(Color color) const { return background(ColorView(color)); }

View View::offset(double x, double y) const {
    auto n = wrap<OffsetNode>(*this);
    n->dx = x;
    n->dy = y;
    return View(n);
}

View View::zIndex(double z) const {
    auto n = wrap<ZIndexNode>(*this);
    n->z = z;
    return View(n);
}

View View::alignmentGuide(HorizontalAlignment guide, std::function<double(ViewDimensions)> value) const {
    auto n = wrap<GuideNode>(*this);
    n->guide = guide.id;
    n->value = std::move(value);
    return View(n);
}

View View::alignmentGuide(VerticalAlignment guide, std::function<double(ViewDimensions)> value) const {
    auto n = wrap<GuideNode>(*this);
    n->guide = guide.id;
    n->value = std::move(value);
    return View(n);
}

View View::hidden(bool isHidden) const {
    auto n = std::make_shared<HiddenNode>();
    n->child = *this;
    n->isHidden = isHidden;
    return View(n);
}

View View::id(std::uint64_t value) const {
    auto n = std::make_shared<IdNode>();
    n->child = *this;
    n->id = value;
    return View(n);
}

// Text ids share one number space with numeric ids: a view given a text has the same id as one
// given the hash of that text.
View View::id(const std::string& value) const { return id(hashValue(value)); }

View View::onFrameChange(std::function<void(Rect)> action) const {
    auto n = wrap<FrameChangeNode>(*this);
    n->action = std::move(action);
    return View(n);
}

View View::opacity(double value) const {
    auto n = wrap<EffectNode>(*this);
    n->opacity = value;
    // The other effects leave this off, so their layer uses its opacity directly and no target is
    // registered with the host.
    n->animatesOpacity = true;
    return View(n);
}

View View::rotationEffect(Angle angle, UnitPoint anchor) const {
    auto n = wrap<TransformEffectNode>(*this);
    // A quarter turn sends the point (1, 0) to (0, 1). Since y grows downwards in this layout,
    // positive angles turn clockwise on screen.
    n->base = AffineTransform::rotation(angle.radians);
    n->anchor = anchor;
    return View(n);
}

View View::scaleEffect(double x, double y, UnitPoint anchor) const {
    auto n = wrap<TransformEffectNode>(*this);
    n->base = AffineTransform::scale(x, y);
    n->anchor = anchor;
    return View(n);
}

View View::modal(bool isModal, std::function<void()> onPressOutside) const {
    auto n = std::make_shared<ModalNode>();
    n->child = *this;
    n->isModal = isModal;
    n->onPressOutside = std::move(onPressOutside);
    // Assistive technologies see only the modal element, as one container of what it holds. The
    // wrapper stays when the view stops being modal, so the state inside keeps its identity.
    Attributes a;
    if (isModal) {
        a.accessibilityTraits = Trait::modal;
        a.accessibilityChildren = AccessibilityChildren::contain;
    }
    return View(std::make_shared<AttributeNode>(View(n), std::move(a)));
}

// An EffectNode with all effects at their neutral values. It still opens a layer when drawn, so
// the content is composed as one picture before anything outside is applied to it.
View View::compositingGroup() const { return View(wrap<EffectNode>(*this)); }

View View::clipShape(Shape shape, bool antialias) const {
    auto n = std::make_shared<ClipNode>();
    n->child = *this;
    n->shape = std::move(shape);
    n->antialias = antialias;
    return View(n);
}

View View::clipped() const { return clipShape(Rectangle(), false); }

View View::shadow(Color color, double radius, double x, double y) const {
    auto n = wrap<EffectNode>(*this);
    n->shadows.push_back({color, radius, x, y});
    return View(n);
}

View View::brightness(double amount) const {
    auto n = wrap<EffectNode>(*this);
    n->brightness = amount;
    return View(n);
}

View View::blur(double radius) const {
    auto n = wrap<EffectNode>(*this);
    n->blurRadius = radius;
    return View(n);
}

View View::transformEnvironment(std::function<void(Environment&)> change) const {
    auto n = wrap<EnvironmentNode>(*this);
    n->change = std::move(change);
    return View(n);
}

View View::foreground(Paint paint) const {
    // The paint is captured by value, because the function is kept in the node and runs at each
    // build, long after this call returned.
    return transformEnvironment([paint](Environment& e) { e.set<ForegroundKey>(paint); });
}

#define KORVEL_TEXT_MODIFIER(expr) \
    return transformEnvironment([=](Environment& e) { e.update<TextStyleKey>([&](TextStyle& s) { expr; }); })

// Environment changes run from the outermost modifier inwards, so for one field the modifier
// nearest the text wins. This one replaces the whole font including its weight: with fontWeight
// applied to the text first and font around it, the font is set first and the weight then adjusts
// it.
View View::font(Font f) const { KORVEL_TEXT_MODIFIER(s.font = f); }
View View::fontWeight(FontWeight w) const { KORVEL_TEXT_MODIFIER(s.font.weight = w); }
View View::tracking(double amount) const { KORVEL_TEXT_MODIFIER(s.tracking = amount); }
View View::textCase(TextCase c) const { KORVEL_TEXT_MODIFIER(s.textCase = c); }
View View::lineLimit(std::optional<int> lines) const { KORVEL_TEXT_MODIFIER(s.lineLimit = lines); }
View View::lineSpacing(double spacing) const { KORVEL_TEXT_MODIFIER(s.lineSpacing = spacing); }
View View::monospacedDigit() const { KORVEL_TEXT_MODIFIER(s.tabularDigits = true); }
View View::minimumScaleFactor(double factor) const { KORVEL_TEXT_MODIFIER(s.minimumScaleFactor = factor); }
View View::truncationMode(TruncationMode mode) const { KORVEL_TEXT_MODIFIER(s.truncation = mode); }
View View::multilineTextAlignment(TextAlignment a) const { KORVEL_TEXT_MODIFIER(s.alignment = a); }
#undef KORVEL_TEXT_MODIFIER

View View::textRoleNumber(int role) const {
    auto n = wrap<TextRoleNode>(*this);
    n->role = role;
    return View(n);
}

View View::disabled(bool isDisabled) const {
    // Returning the view unchanged, instead of setting the key to true, means a part cannot enable
    // itself again inside a disabled container.
    if (!isDisabled) return *this;
    return transformEnvironment([](Environment& e) { e.set<IsEnabledKey>(false); });
}

View View::textSelection(bool enabled) const {
    return transformEnvironment([enabled](Environment& e) { e.set<TextSelectionKey>(enabled); });
}

View View::buttonStyle(ButtonStyle style) const {
    return transformEnvironment([style](Environment& e) { e.set<ButtonStyleKey>(style); });
}

View View::toggleStyle(ToggleStyle style) const {
    return transformEnvironment([style](Environment& e) { e.set<ToggleStyleKey>(style); });
}

View View::labelsHidden() const {
    return transformEnvironment([](Environment& e) { e.set<LabelsHiddenKey>(true); });
}

// The value and its comparison arrive with their type erased, so one node class serves all types.
// The holder is shared because it outlives this node in the host's record.
View View::changeValue(std::shared_ptr<void> holder, std::function<bool(const void*, const void*)> equal,
                       std::function<void(const void*, const void*)> action) const {
    auto n = wrap<ChangeNode>(*this);
    n->value = std::move(holder);
    n->equal = std::move(equal);
    n->action = std::move(action);
    return View(n);
}

View View::task(std::function<asio::awaitable<void, asio::any_io_executor>()> work, std::uint64_t id) const {
    auto n = wrap<TaskNode>(*this);
    n->work = std::move(work);
    n->id = id;
    return View(n);
}

View View::animation(std::optional<Animation> animation, std::uint64_t valueHash) const {
    auto n = wrap<AnimationNode>(*this);
    n->animation = animation;
    n->value = valueHash;
    return View(n);
}

// Attribute modifiers.
namespace {
// Each call adds a node with just one group of attributes set, so repeated modifiers nest and do
// not overwrite each other. `set` runs before this returns, which is why the callers below can
// capture their parameters by reference.
View attribute(const View& v, const std::function<void(Attributes&)>& set) {
    Attributes a;
    set(a);
    return View(std::make_shared<AttributeNode>(v, std::move(a)));
}
}  // namespace

View View::onTapGesture(int count, std::function<void()> action) const {
    return attribute(*this, [&](Attributes& a) { a.taps.emplace_back(count, action); });
}
View View::onHover(std::function<void(bool)> action) const { return attribute(*this, [&](Attributes& a) { a.hover = action; }); }
View View::contentShape(Shape shape) const { return attribute(*this, [&](Attributes& a) { a.contentShape = shape; }); }
View View::allowsHitTesting(bool enabled) const { return attribute(*this, [&](Attributes& a) { a.hitTesting = enabled; }); }
View View::contextMenu(std::vector<MenuItem> items) const {
    return attribute(*this, [&](Attributes& a) { a.contextMenu = items; });
}
View View::help(std::string tooltip) const { return attribute(*this, [&](Attributes& a) { a.help = tooltip; }); }
View View::keyboardShortcut(KeyCombo combo) const { return attribute(*this, [&](Attributes& a) { a.shortcut = combo; }); }
View View::focusable(bool isFocusable) const { return attribute(*this, [&](Attributes& a) { a.focusable = isFocusable; }); }
View View::focusMarkInside(double cornerRadius) const {
    return transformEnvironment([cornerRadius](Environment& e) {
        FocusMark mark = e.get<FocusMarkKey>();
        // A negative outset of the mark's own width draws it within the edge instead of around it.
        // The radius can only get smaller: an inherited 6 with a given 4 becomes 4, while an
        // inherited 2 stays 2.
        mark.outset = -mark.width;
        mark.cornerRadius = std::min(mark.cornerRadius, cornerRadius);
        e.set<FocusMarkKey>(mark);
    });
}
View View::focused(Binding<bool> isFocused) const {
    // Binding the focus also makes the view focusable, so focusable() need not be called as well.
    return attribute(*this, [&](Attributes& a) { a.focusable = true; a.focusBinding = isFocused; });
}
View View::onKeyPress(std::function<bool(KeyCombo)> action) const { return attribute(*this, [&](Attributes& a) { a.keyPress = action; }); }
View View::onSubmit(std::function<void()> action) const { return attribute(*this, [&](Attributes& a) { a.submit = action; }); }
View View::onExitCommand(std::function<void()> action) const { return attribute(*this, [&](Attributes& a) { a.exitCommand = action; }); }
View View::draggable(std::string payload) const { return draggable(DragPayload::text(std::move(payload))); }
View View::draggable(DragPayload payload, std::function<void()> onDragStart) const {
    return attribute(*this, [&](Attributes& a) { a.dragPayload = payload; a.dragStarted = onDragStart; });
}
View View::dropDestination(std::function<bool(const std::string&, Point)> onDrop, std::function<void(bool)> isTargeted) const {
    DropDelegate d;
    d.types = {std::string(DragPayload::plainText)};
    // Without a callback both handlers stay unset. Wrapping an empty std::function would throw
    // std::bad_function_call as soon as a drag entered the view.
    if (isTargeted) {
        d.entered = [isTargeted](const DragPayload&, Point) { isTargeted(true); };
        d.exited = [isTargeted] { isTargeted(false); };
    }
    // The data is dereferenced without a test. This relies on `types` above: a payload that
    // reaches this handler must carry plain text.
    d.performDrop = [onDrop](const DragPayload& p, Point at) { return onDrop(*p.data(DragPayload::plainText), at); };
    return dropDestination(std::move(d));
}
View View::dropDestination(DropDelegate delegate) const { return attribute(*this, [&](Attributes& a) { a.drop = delegate; }); }
View View::gesture(DragGesture drag) const { return attribute(*this, [&](Attributes& a) { a.dragGesture = drag; }); }
View View::pointerShape(PointerShape shape) const { return attribute(*this, [&](Attributes& a) { a.pointerShape = shape; }); }
View View::windowDragArea() const { return attribute(*this, [&](Attributes& a) { a.windowDrag = true; }); }
View View::accessibilityLabel(std::string label) const { return attribute(*this, [&](Attributes& a) { a.accessibilityLabel = label; }); }
View View::accessibilityValue(std::string value) const { return attribute(*this, [&](Attributes& a) { a.accessibilityValue = value; }); }
View View::accessibilityHidden(bool hidden) const { return attribute(*this, [&](Attributes& a) { a.accessibilityHidden = hidden; }); }
View View::accessibilityAddTraits(unsigned traits) const {
    return attribute(*this, [&](Attributes& a) { a.accessibilityTraits = traits; });
}
View View::accessibilityElement(AccessibilityChildren children) const {
    return attribute(*this, [&](Attributes& a) { a.accessibilityChildren = children; });
}
View View::onAppear(std::function<void()> action) const { return attribute(*this, [&](Attributes& a) { a.appear = action; }); }
View View::onDisappear(std::function<void()> action) const { return attribute(*this, [&](Attributes& a) { a.disappear = action; }); }

// The alignment is stored on one cell but applies to its whole column. GridNode::place finds it
// through columnAlignmentOf.
View gridColumnAlignment(View cell, HorizontalAlignment alignment) {
    return attribute(cell, [&](Attributes& a) { a.gridColumnAlignment = alignment; });
}

// ---- Stacks and containers ----

Spacer::Spacer(std::optional<double> minLength) {
    auto n = std::make_shared<SpacerNode>();
    n->minLength = minLength;
    // Assigns the View part of this object, which is what remains when the spacer is stored in a
    // list of views. The other container constructors below do the same.
    static_cast<View&>(*this) = View(n);
}

HStack::HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
    auto n = std::make_shared<StackNode>();
    n->axis = Axis::horizontal;
    n->alignmentId = alignment.id;
    // Taken from the same alignment as the id, so that children with an explicit guide and those
    // without one refer to the same line.
    n->alignmentDefault = alignment.defaultValue;
    n->spacing = spacing;
    n->views = std::move(children);
    static_cast<View&>(*this) = View(n);
}

VStack::VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<View> children) {
    auto n = std::make_shared<StackNode>();
    n->axis = Axis::vertical;
    n->alignmentId = alignment.id;
    n->alignmentDefault = alignment.defaultValue;
    n->spacing = spacing;
    n->views = std::move(children);
    static_cast<View&>(*this) = View(n);
}

ZStack::ZStack(std::vector<View> children, Alignment alignment) {
    auto n = std::make_shared<ZStackNode>();
    n->views = std::move(children);
    n->alignment = alignment;
    static_cast<View&>(*this) = View(n);
}

namespace {

// Where the grid put a row's cells, relative to the row.
struct GridRowPlacement {
    // One rectangle per cell, in column order. They are relative so that a modifier around the
    // row, such as an offset, moves the cells along with it.
    std::vector<Rect> cells;
};

class GridRowNode : public Node {
public:
    std::vector<View> cells;
    std::optional<VerticalAlignment> alignment;
    void build(BuildContext& cx) const override {
        // Empty cells are built too, unlike in a stack: each holds its column, and leaving one out
        // would shift the cells after it to the left.
        for (size_t i = 0; i < cells.size(); ++i) cx.child(cells[i], i);
    }
    void place(Element& e, const Rect& b) const override {
        // GridNode::place leaves the placement here just before it places the row. A row that no
        // grid has placed has none and falls back to giving each cell the full bounds.
        auto* placement = e.dataAs<GridRowPlacement>();
        if (!placement) return Node::place(e, b);
        e.frame = b;
        for (size_t c = 0; c < e.children.size() && c < placement->cells.size(); ++c) {
            Rect r = placement->cells[c];
            e.children[c]->place({b.x + r.x, b.y + r.y, r.width, r.height});
        }
    }
};

bool isGridRow(const Node* node) { return dynamic_cast<const GridRowNode*>(node) != nullptr; }

std::optional<HorizontalAlignment> columnAlignmentOf(const Element* e) {
    // Walks inwards from the cell, so the outermost setting wins. The search ends at the first
    // node with a layout of its own, so an alignment set inside a padding or a frame is not found.
    for (; e; e = e->child()) {
        if (auto* a = dynamic_cast<const AttributeNode*>(e->node); a && a->attributes.gridColumnAlignment)
            return a->attributes.gridColumnAlignment;
        if (!e->node->isTransparent()) break;
    }
    return std::nullopt;
}

// Columns as wide as their widest cell and rows as high as their highest, the offered size shared
// among them as a stack shares it among its children: flexible cells widen their column.
class GridNode : public Node {
public:
    std::vector<View> rows;
    Alignment alignment;
    std::optional<double> hSpacing, vSpacing;
    void build(BuildContext& cx) const override {
        for (size_t i = 0; i < rows.size(); ++i) cx.child(rows[i], i);
    }

    // The row behind a child of the grid, seen through modifiers that keep its layout; null for a
    // view that spans every column.
    static Element* gridRowOf(Element& child) {
        for (Element* e = &child; e; e = e->child()) {
            if (isGridRow(e->node)) return e;
            if (!e->node->isTransparent()) break;
        }
        return nullptr;
    }

    VerticalAlignment rowAlignment(const Element& gridRow) const {
        // The cast is unchecked; callers must pass an element that gridRowOf returned. A row
        // without an alignment of its own uses the vertical part of the grid's.
        return static_cast<const GridRowNode*>(gridRow.node)->alignment.value_or(alignment.vertical);
    }

    // A row's cells in their columns offered `height`, their guides on one line: how far the cells
    // reach above and below it. A cell that takes an infinite height makes the row's height infinite.
    struct RowFit {
        std::vector<Size> sizes;
        double above = 0, below = 0;
        double height() const { return above + below; }
    };
    RowFit fit(const Element& gridRow, const std::vector<double>& widths, std::optional<double> height) const {
        RowFit f;
        VerticalAlignment va = rowAlignment(gridRow);
        for (size_t c = 0; c < gridRow.children.size(); ++c) {
            auto* cell = gridRow.child(c);
            f.sizes.push_back(cell->sizeThatFits({widths[c], height}));
            Size s = f.sizes.back();
            // Such a cell fills any height. While the row is probed with infinity it makes the row
            // infinite, which tells share() that the row can grow. At a finite or unspecified
            // height it is left out, so that the other cells set the height.
            if (!std::isfinite(s.height)) {
                if (height && !std::isfinite(*height)) f.below = s.height;
                continue;
            }
            double guide = cell->alignmentValue(va, s);
            f.above = std::max(f.above, guide);
            f.below = std::max(f.below, s.height - guide);
        }
        return f;
    }

    struct Lines {
        std::vector<Element*> gridRows;  // per child of the grid
        std::vector<double> widths, heights;
        double columnsWidth = 0, width = 0, height = 0;
    };

    // Measures the whole grid for a proposal. Widths are settled first because the height of a
    // cell depends on the width it gets, then the rows are shared out, and last come the views
    // that span all columns, which need both. Measuring and placing both use this result.
    Lines lines(Element& e, ProposedSize p) const {
        Lines l;
        size_t columns = 0;
        for (auto& row : e.children) {
            l.gridRows.push_back(gridRowOf(*row));
            if (l.gridRows.back()) columns = std::max(columns, l.gridRows.back()->children.size());
        }
        double hs = hSpacing.value_or(8), vs = vSpacing.value_or(8);
        // The widest cell of a column for a proposal.
        auto column = [&](size_t c, ProposedSize q) {
            double w = 0;
            for (auto* g : l.gridRows)
                if (g && c < g->children.size()) {
                    double cw = g->child(c)->sizeThatFits(q).width;
                    // An infinite width counts only when infinity was offered, which marks the
                    // column as flexible. For a real offer such a cell is ignored, so the settled
                    // width stays finite.
                    if (std::isfinite(cw) || (q.width && !std::isfinite(*q.width))) w = std::max(w, cw);
                }
            return w;
        };
        l.widths.assign(columns, 0);
        if (!p.width) {
            for (size_t c = 0; c < columns; ++c) l.widths[c] = column(c, {});
        } else if (columns > 0) {
            // A column takes the highest layout priority of its cells.
            std::vector<double> mins(columns), maxs(columns), prio(columns, -infinity);
            for (size_t c = 0; c < columns; ++c) {
                mins[c] = column(c, {0.0, std::nullopt});
                maxs[c] = column(c, {infinity, std::nullopt});
                for (auto* g : l.gridRows)
                    if (g && c < g->children.size()) prio[c] = std::max(prio[c], g->child(c)->layoutPriority());
            }
            // The gaps come off first: two columns in a width of 200 with spacing 8 share 192. No
            // spacer list is passed, so a spacer cell competes like any other flexible cell. Row
            // heights are not known yet, hence the unspecified height in each question.
            l.widths = share(*p.width - hs * double(columns - 1), mins, maxs, prio,
                             [&](size_t c, double offer) { return column(c, {offer, std::nullopt}); });
        }
        l.columnsWidth = std::accumulate(l.widths.begin(), l.widths.end(), 0.0) + hs * std::max<double>(0, double(columns) - 1);
        // A spanning view is offered the width of all columns with their gaps. When the grid has
        // no rows of cells there are no columns to go by, and it gets the grid's own proposal.
        std::optional<double> spanWidth = columns ? std::optional<double>(l.columnsWidth) : p.width;
        // The height of a row offered `height`: its cells with their guides on one line.
        auto row = [&](size_t r, std::optional<double> height) {
            if (!l.gridRows[r]) return e.children[r]->sizeThatFits({spanWidth, height}).height;
            return fit(*l.gridRows[r], l.widths, height).height();
        };
        size_t n = e.children.size();
        l.heights.assign(n, 0);
        if (!p.height) {
            for (size_t r = 0; r < n; ++r) l.heights[r] = row(r, std::nullopt);
        } else if (n > 0) {
            std::vector<double> mins(n), maxs(n), prio(n);
            for (size_t r = 0; r < n; ++r) {
                mins[r] = row(r, 0.0);
                maxs[r] = row(r, infinity);
                prio[r] = e.children[r]->layoutPriority();
            }
            // Rows are shared out like columns, each probed at zero and at infinity above. All
            // questions use the settled widths, so wrapped text reports its height at the width it
            // will really have.
            l.heights = share(*p.height - vs * double(n - 1), mins, maxs, prio, [&](size_t r, double offer) { return row(r, offer); });
        }
        l.width = l.columnsWidth;
        for (size_t r = 0; r < n; ++r)
            if (!l.gridRows[r]) {
                // A spanning view can make the grid wider than its columns but does not widen the
                // columns themselves. An infinite width is ignored for the same reason as in a
                // column.
                double w = e.children[r]->sizeThatFits({spanWidth, l.heights[r]}).width;
                if (std::isfinite(w)) l.width = std::max(l.width, w);
            }
        l.height = std::accumulate(l.heights.begin(), l.heights.end(), 0.0) + vs * std::max<double>(0, double(n) - 1);
        return l;
    }

    Size sizeThatFits(Element& e, ProposedSize p) const override {
        auto l = lines(e, p);
        return {l.width, l.height};
    }

    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        auto l = lines(e, b.size());
        std::vector<HorizontalAlignment> columnAlign(l.widths.size(), alignment.horizontal);
        // Settles the alignment of each column before any cell is placed, so a setting in a lower
        // row also affects the cells above it. If several rows set one for the same column, the
        // last row wins.
        for (auto* g : l.gridRows)
            if (g)
                for (size_t c = 0; c < g->children.size(); ++c)
                    if (auto a = columnAlignmentOf(g->child(c))) columnAlign[c] = *a;
        double y = b.y;
        for (size_t r = 0; r < e.children.size(); ++r) {
            auto* row = e.children[r].get();
            double h = l.heights[r];
            if (auto* g = l.gridRows[r]) {
                // As in a stack: the cells' guides meet on one line, and that line is placed in the row.
                VerticalAlignment va = rowAlignment(*g);
                RowFit f = fit(*g, l.widths, h);
                // Shifts the shared guide line when the row is higher than its cells need. With
                // guides at half the height, a row of 50 and cells that need 30 give 25 - 15 = 10.
                double top = va.defaultValue({b.width, h}) - va.defaultValue({b.width, f.height()});
                auto placement = std::make_shared<GridRowPlacement>();
                double x = 0;
                for (size_t c = 0; c < g->children.size(); ++c) {
                    auto* child = g->child(c);
                    Rect cell = aligned(*child, f.sizes[c], {x, 0, l.widths[c], h}, {columnAlign[c], va});
                    // aligned() has placed the cell on its own, which is right horizontally.
                    // Vertically the cells of a row must share one line, so y is replaced by the
                    // line's position less this cell's guide.
                    cell.y = top + f.above - child->alignmentValue(va, f.sizes[c]);
                    placement->cells.push_back(cell);
                    x += l.widths[c] + hSpacing.value_or(8);
                }
                // Must be stored before the row is placed, since GridRowNode::place reads it
                // during that call. It goes on the row element itself, while the call below starts
                // at the outermost modifier around the row.
                g->data = std::move(placement);
                row->place({b.x, y, b.width, h});
            } else {
                // A spanning view gets at least the width of the columns, even when the bounds are
                // narrower and the columns run past them.
                row->place({b.x, y, std::max(l.columnsWidth, b.width), h});
            }
            y += h + vSpacing.value_or(8);
        }
    }
};

class FitsNode : public Node {
public:
    std::vector<View> views;
    // Bit 1 checks the width and bit 2 the height, so 3 checks both.
    unsigned axes = 3;
    void build(BuildContext& cx) const override {
        for (size_t i = 0; i < views.size(); ++i) cx.child(views[i], i);
    }
    // Returns the first child whose ideal size fits on the checked axes. The last one is taken
    // without measuring, as the fallback when nothing before it fits. A checked dimension with no
    // proposal counts as fitting, so with no limits at all the first child is chosen.
    size_t choose(Element& e, ProposedSize p) const {
        for (size_t i = 0; i + 1 < e.children.size(); ++i) {
            ProposedSize q{(axes & 1) ? std::nullopt : p.width, (axes & 2) ? std::nullopt : p.height};
            Size ideal = e.children[i]->sizeThatFits(q);
            bool fits = (!(axes & 1) || !p.width || ideal.width <= *p.width + 1e-9) &&
                        (!(axes & 2) || !p.height || ideal.height <= *p.height + 1e-9);
            if (fits) return i;
        }
        return e.children.empty() ? 0 : e.children.size() - 1;
    }
    Size sizeThatFits(Element& e, ProposedSize p) const override {
        if (e.children.empty()) return {0, 0};
        // The ideal size served only for the choice. The chosen child is then measured with the
        // real proposal and may come out larger or smaller than its ideal.
        return e.children[choose(e, p)]->sizeThatFits(p);
    }
    void place(Element& e, const Rect& b) const override {
        e.frame = b;
        if (e.children.empty()) return;
        size_t chosen = choose(e, b.size());
        // All alternatives stay in the tree, and this flag keeps the others from being drawn. It
        // is set anew at each placement, because another size can change the choice.
        for (size_t i = 0; i < e.children.size(); ++i) e.children[i]->isActive = i == chosen;
        e.children[chosen]->place(b);
    }
};

}  // namespace

GridRow::GridRow(std::vector<View> cells, std::optional<VerticalAlignment> alignment) {
    auto n = std::make_shared<GridRowNode>();
    n->cells = std::move(cells);
    n->alignment = alignment;
    static_cast<View&>(*this) = View(n);
}

Grid::Grid(std::vector<View> rows, Alignment alignment, std::optional<double> h, std::optional<double> v) {
    auto n = std::make_shared<GridNode>();
    n->rows = std::move(rows);
    n->alignment = alignment;
    n->hSpacing = h;
    n->vSpacing = v;
    static_cast<View&>(*this) = View(n);
}

ViewThatFits::ViewThatFits(std::vector<View> children, unsigned axes) {
    auto n = std::make_shared<FitsNode>();
    n->views = std::move(children);
    n->axes = axes;
    static_cast<View&>(*this) = View(n);
}

// ---- Nodes that need the host ----

namespace {
const Logger& hostLog() {
    static const Logger log{"ViewHost"};
    return log;
}

// A task's failure would otherwise vanish with its coroutine; cancellation is no failure.
void logTaskFailure(std::exception_ptr failure) {
    // Rethrowing is how the type behind an exception_ptr is found out. std::system_error must be
    // caught before its base std::exception, or the test for cancellation would never be reached.
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        if (e.code() == asio::error::operation_aborted) return;
        hostLog().error("A view task failed: {}", errorLogText(e));
    } catch (const std::exception& e) {
        hostLog().error("A view task failed: {}", errorLogText(e));
    } catch (...) {
        hostLog().error("A view task failed with an exception that is not a std::exception");
    }
}
}  // namespace

void TaskNode::build(BuildContext& cx) const {
    auto& host = cx.host();
    auto& record = host.record(cx.identity());
    // Starts the work on the first build and whenever the id changes. With the same id a rebuild
    // leaves the running task alone, even if `work` is a new function. The signal stays in the
    // record after the task ends, so finished work does not start again either.
    if (!record.taskId || *record.taskId != id || !record.taskCancel) {
        // Asks the previous task to stop before its signal is replaced. The request is only a
        // signal: the old coroutine may still run until it next reaches an operation that can be
        // cancelled.
        if (record.taskCancel) static_cast<asio::cancellation_signal*>(record.taskCancel.get())->emit(asio::cancellation_type::all);
        record.taskId = id;
        auto signal = std::make_shared<asio::cancellation_signal>();
        record.taskCancel = signal;
        auto w = work;
        auto executor = host.executor();
        // Spawning waits until the update is over, so the task does not begin while the tree is
        // still being built. The callback holds its own copies and does not need this node to live
        // that long.
        host.afterUpdate([signal, w, executor] {
            // The function itself goes into the coroutine, so a lambda coroutine's captures outlive it;
            // the completion handler keeps the signal its slot points into.
            asio::co_spawn(executor, w, asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr failure) {
                               if (failure) logTaskFailure(failure);
                           }));
        });
    }
    cx.child(child, 0);
}

void AnimationNode::build(BuildContext& cx) const {
    auto& record = cx.host().record(cx.identity());
    // A first build is not a change. For values 1, 1, 2 in successive builds only the third one
    // hands the animation down; the others leave the inherited one in place.
    bool changed = record.animationValue && *record.animationValue != value;
    record.animationValue = value;
    Environment env = cx.env();
    // An empty animation is set as well, so a change of the value can switch off an animation
    // inherited from outside for this part of the tree.
    if (changed) env.set<AnimationKey>(animation);
    cx.child(child, 0, env);
}

void FrameChangeNode::place(Element& e, const Rect& b) const {
    e.frame = b;
    e.child()->place(b);
    auto& record = e.host->record(e.identity);
    // Reports the first frame and after that only frames that differ from the last one reported.
    // The record is updated before the action is queued, so placing the view again in the same
    // rectangle does not queue it twice. `b` is the rectangle the host presents, which is not
    // always the one the parent chose.
    if (!record.reportedFrame || *record.reportedFrame != b) {
        record.reportedFrame = b;
        auto act = action;
        // Deferred because the action may change state, which must not happen while views are
        // still being placed.
        e.host->afterUpdate([act, b] { act(b); });
    }
}

}  // namespace korvel::ui
