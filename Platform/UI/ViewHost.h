#pragma once
// Hosts a view tree: rebuilds it when state or models change, lays it out, draws it into a
// display list and routes input to it. It needs no display, so views are tested through it;
// the Qt backend wraps one in a widget.
#include <asio/any_io_executor.hpp>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "Platform/UI/Views.h"

namespace korvel::ui {

class ViewHost;
namespace detail {
struct Attributes;
}

class BuildContext {
public:
    template <class T>
    State<T> state(T initial) {
        auto& slot = nextSlot();
        if (!slot) {
            slot = std::make_shared<detail::StateBox<T>>(std::move(initial));
            slot->changed = invalidator();
        }
        return State<T>(std::static_pointer_cast<detail::StateBox<T>>(slot));
    }
    template <EnvironmentKey K>
    const typename K::Value& environment() const { return element_.environment.template get<K>(); }
    const Environment& env() const { return element_.environment; }
    // Rebuild when `model` notifies, for as long as this view exists.
    void observe(Observable& model);
    ViewHost& host() const { return host_; }
    Identity identity() const { return element_.identity; }
    Element& element() const { return element_; }
    // Used by nodes: build a child element for `view`, keyed by its position `key`.
    Element* child(const View& view, std::uint64_t key, const Environment& environment);
    Element* child(const View& view, std::uint64_t key) { return child(view, key, element_.environment); }

private:
    friend class ViewHost;
    BuildContext(ViewHost& host, Element& element) : host_(host), element_(element) {}
    std::shared_ptr<detail::StateBoxBase>& nextSlot();
    std::function<void()> invalidator() const;
    ViewHost& host_;
    Element& element_;
    size_t slot_ = 0;
};

// The backend's drag of a payload out of the host (to other windows and applications); drops come
// back through `dragMoved` and `performDrop` of the host under the pointer.
class DragPresenting {
public:
    virtual ~DragPresenting() = default;
    virtual void startDrag(const DragPayload& payload) = 0;
};

class MenuPresenting {
public:
    virtual ~MenuPresenting() = default;
    virtual void present(const std::vector<MenuItem>& items, Point at) = 0;
};

struct PlatformViewPlacement {
    std::shared_ptr<PlatformViewHandle> handle;
    Identity identity = 0;
    Rect frame;
    Rect visibleRect;  // after clipping by scroll views
    bool isHidden = false;
    bool isFocused = false;  // it, or the focusable view around it, has the focus
    bool isBlocked = false;  // outside the modal view that has the keyboard and the pointer
};

struct AccessibilityNode {
    std::string label, value;
    unsigned traits = 0;
    Rect frame;
    Identity identity = 0;
    std::vector<AccessibilityNode> children;
    // Named actions, in order (run through `ViewHost::accessibilityPerform`).
    std::vector<std::string> actions;
    // A press runs the element's default action rather than tapping it.
    bool hasDefaultAction = false;
};

enum class PointerButton { primary, secondary };

// Scroll indicators stay this long after scrolling stops, then fade out over the second time.
inline constexpr double scrollIndicatorShown = 1.0;
inline constexpr double scrollIndicatorFade = 0.3;

class ViewHost {
public:
    // Views' tasks run on `executor`, which a host cannot be without: the application's hosts take
    // the main executor, tests the loop they drive.
    ViewHost(asio::any_io_executor executor, std::function<View(BuildContext&)> root,
             const TextMeasuring& measurer = fixedTextMeasurer());
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    const TextMeasuring& measurer() const { return measurer_; }
    template <EnvironmentKey K>
    void setEnvironmentValue(typename K::Value value) {
        environment_.set<K>(std::move(value));
        invalidate();
    }
    const Environment& environment() const { return environment_; }

    void setSize(Size size);
    Size size() const { return size_; }
    // The size the content chooses for a proposal (a window's fitting size).
    Size fittingSize(ProposedSize proposal = {});

    void invalidate();
    bool needsUpdate() const { return dirty_; }
    void setNeedsUpdateHandler(std::function<void()> handler) { needsUpdate_ = std::move(handler); }
    // Rebuilds when needed, lays out, runs lifecycle callbacks and draws.
    void update();
    const DisplayList& displayList() const { return displayList_; }
    Element* root() const { return root_.get(); }

    const asio::any_io_executor& executor() const { return executor_; }
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }
    double now() const;
    // Layout changes caused by `change` animate.
    void withAnimation(Animation animation, const std::function<void()>& change);
    // Timelines ask to be rebuilt at a time of the host's clock; the backend wakes the host then.
    void wakeUpAt(double time) { wakeUp_ = wakeUp_ ? std::min(*wakeUp_, time) : time; }
    std::optional<double> nextWakeUp() const { return wakeUp_; }
    // Animations end by their time, whether or not their views are still laid out or drawn: a view
    // that a container stopped placing (a scroll view once its content fits) keeps no animation
    // running, and the backend's ticker stops.
    bool isAnimating() const { return isAnimatingFrames() || isAnimatingScroll() || isAnimatingValues(); }
    bool isAnimatingFrames() const;
    // Opacity changes and fading scroll indicators.
    bool isAnimatingValues() const;
    bool isAnimatingScroll() const;

    // Input
    bool pointerDown(Point p, PointerButton button = PointerButton::primary, int clickCount = 1);
    bool pointerUp(Point p);
    void pointerMove(Point p, bool buttonDown = false);
    void pointerExit();
    bool scroll(Point p, double dx, double dy);
    bool keyPress(KeyCombo combo);
    // Called regularly by the backend while input is held (press-and-hold menus).
    void tick();
    bool isWindowDragArea(Point p) const;
    // Whether a press at `p` is for views that use the keyboard: a field or its box, a focusable
    // view, a text to select (and copy). A press on a button or on empty space is not: the
    // keyboard stays where it was, as with the desktop's buttons.
    bool takesKeyboardAt(Point p) const;
    // The pointer's shape at `p`; while a drag gesture runs, the shape of the view being dragged.
    PointerShape pointerShapeAt(Point p) const;
    // A payload dragged over the host, from its own views or from elsewhere: the destination under
    // `p` that accepts it is told (entered / exited). True when one accepts it there.
    bool dragMoved(const DragPayload& payload, Point p);
    void dragExited();
    // Drops the payload last moved over the host; true when the destination took it.
    bool performDrop(Point p);
    void setDragPresenter(DragPresenting* presenter) { dragPresenter_ = presenter; }
    std::string tooltipAt(Point p) const;

    // Finding and driving views (tests, accessibility)
    Element* find(std::string_view text) const;
    Element* findByLabel(std::string_view label) const;
    std::vector<Element*> findAll(std::string_view textOrLabel) const;
    Element* findById(std::uint64_t id) const;
    Element* findByIdentity(Identity identity) const;
    Element* findById(const std::string& id) const { return findById(hashValue(id)); }
    void tap(Element* e, int count = 1);
    void doubleTap(Element* e);
    void longPress(Element* e);
    std::vector<MenuItem> contextMenu(Element* e);
    // Runs the item titled `title` (searching submenus); false when there is none or it is disabled.
    bool pick(const std::vector<MenuItem>& items, std::string_view title);
    void hover(Element* e, bool inside);
    void drag(Element* from, Element* to);
    void focus(Element* e);
    void clearFocus();
    // Tab outside a dialog: moves from the focused field to the next field of the window (the
    // previous one with `back`), staying put in a field that is alone. False when no field has the
    // keyboard.
    bool tabAmongFields(bool back);
    Element* focusedElement() const;
    // Text fields: what the toolkit's line edit reports.
    void typeText(Element* field, const std::string& text);
    void submit(Element* field);
    void cancel(Element* field);
    // The text field at or inside `e`.
    Element* textField(Element* e) const;
    // A key pressed while the toolkit's own view of the field or platform view `e` has the keyboard:
    // the views around it may take it (true), else it stays with the toolkit's view.
    bool keyPressIn(Element* e, KeyCombo combo);

    std::vector<PlatformViewPlacement> platformViews() const;
    // The shown modal view that takes the keyboard and the pointer, if any.
    Element* modalElement() const;
    bool isBlockedByModal(const Element* e) const;
    // A point in an element's coordinates, in the window (through rotation and scale effects).
    Point toWindow(const Element* e, Point p) const;
    // The elements for assistive technologies; while a modal element is shown, only it.
    AccessibilityNode accessibilityTree() const;
    // Actions of assistive technologies on the element of an accessibility node; false when it has none.
    bool accessibilityPress(Identity node);
    bool accessibilityAdjust(Identity node, AccessibilityAdjustment direction);
    // Runs the node's action named `name`; false when it has none of that name or it is disabled.
    bool accessibilityPerform(Identity node, std::string_view name);
    // Has assistive technologies speak `message` (through the backend's announcer).
    void announce(const std::string& message);
    void setAnnouncer(std::function<void(const std::string&)> announcer) { announcer_ = std::move(announcer); }
    void setMenuPresenter(MenuPresenting* presenter) { menuPresenter_ = presenter; }

    // Selected text (views under `textSelection`). The writer puts text on the clipboard, or on the
    // primary selection that a middle click pastes elsewhere.
    enum class Clipboard { standard, primarySelection };
    void setClipboardWriter(std::function<void(const std::string&, Clipboard)> writer) { clipboardWriter_ = std::move(writer); }
    // The selected bytes of the text element `id`, when it holds a selection.
    std::optional<std::pair<size_t, size_t>> textSelectionIn(Identity id) const;
    std::string selectedText() const;
    // Puts the selected text on the clipboard; false when nothing is selected.
    bool copySelectedText();
    void selectAllText(Element* text);
    void clearTextSelection();

    // Internal, for nodes.
    struct Record;
    Record& record(Identity id);
    Record* existingRecord(Identity id) const;
    bool isPressed(Identity id) const { return pressed_ == id; }
    bool isHovered(Identity id) const { return hovered_.count(id) > 0; }
    bool isFocused(Identity id) const { return focused_ == id; }
    // The button that holds the keyboard and so takes Return, as the last update left it; 0 when
    // Return goes elsewhere (a dialog's default button, a field).
    Identity returnButton() const { return returnButton_; }
    // The focused view shows its focus mark: Tab moved the keyboard to it, and no click came since.
    bool showsFocus(Identity id) const { return focusShown_ && focused_ == id; }
    void scrollTo(std::uint64_t explicitId, std::optional<UnitPoint> anchor, std::optional<Animation> animation);
    Rect presentedFrame(Element& e, const Rect& target);
    void afterUpdate(std::function<void()> fn) { pending_.push_back(std::move(fn)); }
    void registerFocusBinding(Identity id, Binding<bool> binding);
    // Opacity that animates when it changes under an animation.
    void setOpacityTarget(Identity id, double target, const Environment& environment);
    double presentedOpacity(Identity id, double target);
    // Lazy containers: build a child while laying out, drop one that left the view.
    Element* buildChild(Element& parent, const View& view, std::uint64_t key);
    void discardChild(Element& parent, size_t index);
    // Views with an opacity transition: what they drew, so that they can fade out once removed.
    void noteTransitionDrawn(Identity id, size_t begin, size_t end) { transitionItems_[id] = {begin, end}; }
    bool hasRemovedViews() const { return !removed_.empty(); }
    void drawRemovedViews(Identity parent, DrawContext& dc);
    // A modal view was built: which one is shown on top is decided after layout.
    void noteModal() { modalsBuilt_ = true; }
    // Lay out once more before drawing (a lazy container measured rows it had only estimated).
    void setNeedsLayout() { needsLayout_ = true; }

private:
    friend class BuildContext;
    Element* build(Element* parent, const View& view, Identity identity, const Environment& env);
    void rebuild();
    void layout();
    void draw();
    void finishUpdate();
    Element* hitTest(Point p) const { return hitTest(p, false); }
    // scrollView: the innermost scroll view at p in the topmost view that has one there, whether or
    // not anything is drawn at p.
    Element* hitTest(Point p, bool scrollView) const;
    void findModal();
    // Forgets a view that is gone: cancels its task, queues its disappearance.
    std::unordered_map<Identity, std::unique_ptr<Record>>::iterator dropRecord(std::unordered_map<Identity, std::unique_ptr<Record>>::iterator it);
    Rect computeExtent(Element* e);
    std::vector<Element*> chain(Element* e) const;
    void setFocus(Identity id);
    // What Tab moves the keyboard among inside `scope`, in order: fields, enabled controls and
    // focusable views (a choice of several options is one stop, its arrows choose).
    std::vector<Element*> tabStops(Element* scope) const;
    // The focused field when it lies inside `modal`: a press on the dialog's frame keeps it.
    Element* fieldInside(const Element* modal) const;
    // Scrolls the scroll views around `target` as little as shows `frame` (or puts it at `anchor`).
    void reveal(Element* target, Rect frame, std::optional<UnitPoint> anchor, std::optional<Animation> animation);
    // Pointer drags: drag gestures and dragging payloads (ViewHost+Dragging.cpp).
    void beginPointerDrag(const std::vector<Element*>& chain, Point p);
    bool continuePointerDrag(Point p);
    bool endPointerDrag(Point p);
    Element* dropTargetAt(const DragPayload& payload, Point p) const;
    void openMenu(Element* e, Point at);
    void dispatchTap(const std::vector<Element*>& chain, int count, bool allowControls);
    void activate(Element* control);
    void syncFocusBindings();
    // The enabled button (not a toggle) that holds the keyboard outside any modal view in front.
    Identity focusedReturnButton() const;
    Element* focusOwner(Element* e) const;
    // The tree, and for each node the elements whose accessibility modifiers shaped it.
    AccessibilityNode accessibilityTree(std::unordered_map<Identity, std::vector<Element*>>* appliers) const;
    // The action of the modifiers on `node` that `pick` chooses, and the element carrying it.
    std::pair<std::function<void()>, Element*> accessibilityActionOf(Identity node,
                                                                     const std::function<std::function<void()>(const detail::Attributes&)>& pick) const;
    // A press on a selectable text starts a selection there; true when it did.
    bool beginTextSelection(Element* hit, Point p, int clickCount);
    // A selectable text outside controls, tappable and draggable views: a press there selects.
    bool isSelectableText(Element* hit) const;
    Point fromWindow(const Element* e, Point p) const;
    struct TextSelection {
        Identity element = 0;
        size_t anchor = 0, head = 0;
        // Double and triple clicks select whole words or the whole text; a drag extends by those.
        std::pair<size_t, size_t> unit{0, 0};
        int granularity = 1;
    };
    std::optional<TextSelection> textSelection_;
    bool selectingText_ = false;
    std::function<void(const std::string&, Clipboard)> clipboardWriter_;
    // What a tap on `e` reaches: the view hit at its centre when that lies inside it.
    Element* target(Element* e) const;

    std::function<View(BuildContext&)> rootBody_;
    const TextMeasuring& measurer_;
    asio::any_io_executor executor_;
    Environment environment_;
    Size size_{};
    bool dirty_ = true;
    bool updating_ = false;
    std::function<void()> needsUpdate_;
    std::unique_ptr<Element> root_;
    DisplayList displayList_;
    std::unordered_map<Identity, std::unique_ptr<Record>> records_;
    std::unordered_map<Identity, Element*> elements_;
    std::map<Identity, Binding<bool>> focusBindings_;
    std::vector<std::function<void()>> pending_;
    std::function<double()> clock_;
    std::optional<Animation> transaction_;
    std::optional<double> wakeUp_;
    bool animationsAllowed_ = false;
    int pressCount_ = 1;
    Identity pressHit_ = 0;
    bool dragging_ = false;
    struct FrameAnimation {
        Rect from, to;
        double start;
        Animation animation;
    };
    std::unordered_map<Identity, FrameAnimation> animations_;
    // The tree of the previous update, kept while the new one is laid out: where animations start.
    std::unique_ptr<Element> previousRoot_;
    std::unordered_map<Identity, Element*> previousElements_;
    Identity pressed_ = 0;
    double pressStart_ = 0;
    Point pressPoint_{};
    bool pressMenuOpened_ = false;
    std::set<Identity> hovered_;
    Identity focused_ = 0;
    bool focusShown_ = false;
    Identity returnButton_ = 0;
    std::optional<DragPayload> dragPayload_;  // of the view pressed, until a drag starts or the press ends
    Identity dragSource_ = 0;
    std::optional<DragPayload> movingPayload_;  // over the host now
    Identity modal_ = 0;
    // Each modal view shown, with what had the keyboard when it came: the keyboard goes back
    // there when it goes (an alert over a dialog gives it back to the dialog's field).
    std::vector<std::pair<Identity, Identity>> modalFocus_;
    bool modalsBuilt_ = false;
    // Removed views fading out, drawn by their old parent.
    struct RemovedView {
        Identity parent = 0;
        std::vector<DisplayList::Item> items;
        Rect bounds;
        double from = 1, start = 0;
        Animation animation;
    };
    void keepRemovedView(Identity id);
    // Drops the animations whose time is over; true when one was dropped (its end is then drawn).
    bool endFinishedAnimations();
    std::vector<RemovedView> removed_;
    std::unordered_map<Identity, std::pair<size_t, size_t>> transitionItems_;
    bool needsLayout_ = false;
    Identity dropTarget_ = 0;
    struct GestureState {
        Identity target = 0;
        Point start;
        bool active = false;
        PointerShape shape = PointerShape::arrow;
    };
    std::optional<GestureState> gesture_;
    DragPresenting* dragPresenter_ = nullptr;
    MenuPresenting* menuPresenter_ = nullptr;
    std::function<void(const std::string&)> announcer_;
};

}  // namespace korvel::ui
