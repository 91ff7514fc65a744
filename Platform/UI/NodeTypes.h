#pragma once
// Node kinds that the host looks for when it routes input, finds views and builds the
// accessibility tree. Internal to Platform/UI.
#include "Platform/UI/ViewHost.h"

namespace korvel::ui::detail {

// Modifiers that attach behaviour without changing layout.
struct Attributes {
    std::vector<std::pair<int, std::function<void()>>> taps;
    std::function<void(bool)> hover;
    std::optional<Shape> contentShape;
    std::optional<bool> hitTesting;
    std::optional<std::vector<MenuItem>> contextMenu;
    std::optional<std::string> help;
    std::optional<KeyCombo> shortcut;
    bool focusable = false;
    std::optional<Binding<bool>> focusBinding;
    std::function<bool(KeyCombo)> keyPress;
    std::function<void()> submit, exitCommand;
    std::optional<DragPayload> dragPayload;
    std::function<void()> dragStarted;
    std::optional<DropDelegate> drop;
    std::optional<DragGesture> dragGesture;
    std::optional<PointerShape> pointerShape;
    bool windowDrag = false;
    std::optional<std::string> accessibilityLabel, accessibilityValue;
    std::optional<bool> accessibilityHidden;
    unsigned accessibilityTraits = 0;
    std::optional<AccessibilityChildren> accessibilityChildren;
    std::function<void(AccessibilityAdjustment)> accessibilityAdjust;
    std::vector<std::pair<std::string, std::function<void()>>> accessibilityActions;
    std::function<void()> accessibilityDefault;
    std::function<void()> appear, disappear;
    std::function<void(Rect)> frameChange;
    std::optional<HorizontalAlignment> gridColumnAlignment;
};

class AttributeNode : public Node {
public:
    AttributeNode(View child, Attributes a) : child(std::move(child)), attributes(std::move(a)) {}
    void build(BuildContext& cx) const override;
    void draw(const Element& e, DrawContext& dc) const override;
    bool isTransparent() const override { return true; }
    View child;
    Attributes attributes;
};

// The attributes of an element that is an attribute modifier, else null.
inline const Attributes* attributesOf(const Element* e) {
    auto* a = e ? dynamic_cast<const AttributeNode*>(e->node) : nullptr;
    return a ? &a->attributes : nullptr;
}

class ButtonNode : public Node {
public:
    View label;
    std::function<void()> action;
    ButtonRole role = ButtonRole::none;
    void build(BuildContext& cx) const override;
};

class ToggleNode : public Node {
public:
    View label;
    Binding<bool> isOn;
    void build(BuildContext& cx) const override;
};

class MenuButtonNode : public Node {
public:
    View label;
    std::vector<MenuItem> items;
    std::function<void()> primaryAction;
    void build(BuildContext& cx) const override;
};

class TextNode : public Node {
public:
    std::string text;
    std::vector<AttributedRun> runs;  // empty for plain text
    void build(BuildContext& cx) const override;
    Size sizeThatFits(Element& e, ProposedSize p) const override;
    void place(Element& e, const Rect& bounds) const override;
    void draw(const Element& e, DrawContext& dc) const override;
    std::optional<double> explicitAlignment(const Element& e, int guide, Size size) const override;
    bool hitsSelf(const Element& e, Point p) const override { return true; }
    const std::string* displayedText(const Element& e) const override { return &text; }
    Rect drawnBounds(const Element& e) const override;  // a line kept in too low a frame overflows it

    // Selecting the text (views under `textSelection`): offsets are bytes of the shown text (after
    // case mapping), points are in the element's coordinates.
    static bool isSelectable(const Element& e);
    static const std::string& shownText(const Element& e);
    static size_t offsetAt(const Element& e, Point p);
    static std::pair<size_t, size_t> wordAround(const Element& e, size_t offset);
    static std::vector<Rect> selectionRects(const Element& e, size_t from, size_t to);
};

class TextFieldNode : public Node {
public:
    std::string label;
    Binding<std::string> text;
    bool updatesFromBinding = true;
    void build(BuildContext& cx) const override;
    Size sizeThatFits(Element& e, ProposedSize p) const override;
    void place(Element& e, const Rect& bounds) const override { e.frame = bounds; }
    void draw(const Element& e, DrawContext& dc) const override { dc.list.platformView(e.identity, e.frame); }
    bool hitsSelf(const Element& e, Point p) const override { return true; }
    const std::string* displayedText(const Element& e) const override { return &label; }
};

class PlatformViewNode : public Node {
public:
    std::shared_ptr<PlatformViewHandle> handle;
    Size sizeThatFits(Element& e, ProposedSize p) const override { return p.replacingUnspecified(handle->idealSize()); }
    void place(Element& e, const Rect& bounds) const override { e.frame = bounds; }
    void draw(const Element& e, DrawContext& dc) const override { dc.list.platformView(e.identity, e.frame); }
    bool hitsSelf(const Element& e, Point p) const override { return true; }
};

class HiddenNode : public Node {
public:
    View child;
    bool isHidden = true;
    void build(BuildContext& cx) const override { cx.child(child, 0); }
    bool isTransparent() const override { return true; }
    void draw(const Element& e, DrawContext& dc) const override {
        if (!isHidden) Node::draw(e, dc);
    }
};

class ClipNode : public Node {
public:
    View child;
    Shape shape;
    bool antialias = true;
    void build(BuildContext& cx) const override { cx.child(child, 0); }
    bool isTransparent() const override { return true; }
    void draw(const Element& e, DrawContext& dc) const override;
};

class ScrollNode : public Node {
public:
    View content;
    unsigned axes = 2;
    bool showsIndicators = true;
    void build(BuildContext& cx) const override { cx.child(content, 0); }
    Size sizeThatFits(Element& e, ProposedSize p) const override;
    void place(Element& e, const Rect& bounds) const override;
    void draw(const Element& e, DrawContext& dc) const override;
    void drawIndicators(const Element& e, DrawContext& dc) const;
};

// A dialog, sheet or panel that takes the keyboard and the pointer while it is shown.
class ModalNode : public Node {
public:
    View child;
    bool isModal = true;
    std::function<void()> onPressOutside;
    void build(BuildContext& cx) const override {
        if (isModal) cx.host().noteModal();
        cx.child(child, 0);
    }
    bool isTransparent() const override { return true; }
};

// Ids change identity; the host reads them while building.
class IdNode : public Node {
public:
    View child;
    std::uint64_t id = 0;
    void build(BuildContext& cx) const override { cx.child(child, 0); }
    bool isTransparent() const override { return true; }
};

}  // namespace korvel::ui::detail

namespace korvel::ui {
// The tree with only its modal elements, when it has any (ViewHost+Accessibility.cpp).
AccessibilityNode modalOnly(AccessibilityNode root);

// Per-identity storage of the host.
struct ViewHost::Record {
    std::vector<std::shared_ptr<detail::StateBoxBase>> slots;
    std::map<const void*, Observable::Token> observed;
    bool appeared = false;
    std::function<void()> onDisappear;
    std::shared_ptr<void> changeValue;
    std::optional<std::uint64_t> taskId;
    std::shared_ptr<void> taskCancel;
    std::optional<std::uint64_t> animationValue;
    Point scrollOffset;
    Size contentSize;
    Rect viewport;
    struct ScrollAnimation {
        Point from, to;
        double start;
        Animation animation;
    };
    std::optional<ScrollAnimation> scrollAnimation;
    std::shared_ptr<TextFieldHandle> field;
    std::optional<Rect> reportedFrame;
    std::optional<Binding<bool>> focusBinding;
    // Scroll indicators show while scrolling and fade out after it.
    std::optional<Point> shownOffset;
    double lastScrolled = -1e9;
    bool indicatorsShown = false;  // at the last draw
    struct ValueAnimation {
        double from, to, start;
        Animation animation;
    };
    std::optional<double> opacity;
    std::optional<ValueAnimation> opacityAnimation;
    // Lazy stacks: row heights measured so far, the rows last in view.
    std::shared_ptr<void> lazyRows;
};
}  // namespace korvel::ui
