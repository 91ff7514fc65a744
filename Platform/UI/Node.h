#pragma once
// The node behind every view value, and the element it becomes in a host: the element keeps the
// identity, environment, children and frame of one update.
#include <memory>
#include <vector>

#include "Platform/UI/View.h"

namespace korvel::ui {

class ViewHost;
struct Element;

struct DrawContext {
    DisplayList& list;
    ViewHost& host;
    // What can still be seen, in the coordinates being drawn in: views wholly outside are skipped.
    Rect visible{-1e9, -1e9, 2e9, 2e9};
};

class Node {
public:
    virtual ~Node() = default;
    // Creates the element's children (through `cx.child`).
    virtual void build(BuildContext& cx) const;
    // Choose a size for a proposal. The default hands the proposal to a single child.
    virtual Size sizeThatFits(Element& e, ProposedSize proposal) const;
    // Place the element (and its children) in `bounds`, window coordinates.
    virtual void place(Element& e, const Rect& bounds) const;
    virtual void draw(const Element& e, DrawContext& dc) const;
    // An alignment guide the view sets itself (texts their baselines, `alignmentGuide`).
    virtual std::optional<double> explicitAlignment(const Element& e, int guide, Size size) const;
    virtual double layoutPriority(const Element& e) const;
    virtual double zIndex(const Element& e) const;
    virtual bool isSpacer() const { return false; }
    virtual bool isEmptyView() const { return false; }
    // A modifier that keeps its child's layout (the traits above pass through it).
    virtual bool isTransparent() const { return false; }
    // Whether a point inside the frame hits what this view draws.
    virtual bool hitsSelf(const Element& e, Point p) const { return false; }
    // Shown fully transparent now: the platform views inside are hidden too (the toolkit's
    // widgets do not fade with the layer drawn around them).
    virtual bool isInvisible(const Element& e) const { return false; }
    // The drawn text, for finding views by text.
    virtual const std::string* displayedText(const Element& e) const { return nullptr; }
    // A transform of the element's drawing and hit-testing (rotation and scale effects).
    virtual std::optional<AffineTransform> transform(const Element& e) const { return std::nullopt; }
    // What the view itself may paint or take hits in, beyond its frame (strokes, shadows).
    virtual Rect drawnBounds(const Element& e) const;
    // Lazy containers: where the child with explicit id `id` lies or would lie, built or not.
    virtual std::optional<Rect> frameOfChild(const Element& e, std::uint64_t id) const { return std::nullopt; }
    // The one view this view wraps (a modifier's child, the main view of an overlay or background);
    // none for a container of several.
    virtual Element* wrappedChild(const Element& e) const;
};

struct Element {
    const Node* node = nullptr;
    std::shared_ptr<const Node> holder;
    Element* parent = nullptr;
    std::vector<std::unique_ptr<Element>> children;
    Environment environment;
    Identity identity = 0;
    std::optional<std::uint64_t> explicitId;
    Rect frame;
    // Everything the element and its children draw, in its parent's coordinates; views outside
    // what can be seen are neither drawn nor hit-tested. Unbounded until laid out.
    Rect extent{-1e9, -1e9, 2e9, 2e9};
    bool isActive = true;  // false for the arrangements a container did not choose
    ViewHost* host = nullptr;
    std::shared_ptr<void> data;  // per-update data of the node (text layout, resolved style ...)
    std::vector<std::pair<ProposedSize, Size>> sizeCache;

    Size sizeThatFits(ProposedSize p);
    void place(const Rect& bounds);
    void draw(DrawContext& dc) const { node->draw(*this, dc); }
    Element* child(size_t i = 0) const { return i < children.size() ? children[i].get() : nullptr; }
    double layoutPriority() const { return node->layoutPriority(*this); }
    double zIndex() const { return node->zIndex(*this); }
    std::optional<double> explicitAlignment(int guide, Size size) const { return node->explicitAlignment(*this, guide, size); }
    // The value of a guide for this element at `size`: explicit or the guide's default.
    double alignmentValue(HorizontalAlignment a, Size size) const {
        return explicitAlignment(a.id, size).value_or(a.defaultValue(size));
    }
    double alignmentValue(VerticalAlignment a, Size size) const {
        return explicitAlignment(a.id, size).value_or(a.defaultValue(size));
    }
    template <class T>
    T* dataAs() const { return static_cast<T*>(data.get()); }
    // Children sorted for drawing (z-index, then order).
    std::vector<Element*> childrenInDrawingOrder() const;
};

inline Element* Node::wrappedChild(const Element& e) const { return e.children.size() == 1 ? e.child() : nullptr; }

}  // namespace korvel::ui
