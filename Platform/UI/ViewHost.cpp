/*
 * Keeps a tree of elements built from views, lays it out, draws it into a display list and turns
 * pointer, keyboard and scripted input into calls on the views. A change calls invalidate(), and
 * update() then repeats rebuild, layout, focus syncing and queued callbacks until nothing is
 * dirty, and draws. Elements are replaced on a rebuild, while records, focus, press, hover and
 * animations are keyed by an identity derived from the place in the tree. An Element pointer is
 * therefore good only until the next rebuild, and code that calls out must find it again by
 * identity. Hit testing, scrolling and drawing read the frames and extents of the last layout.
 */
#include "Platform/UI/ViewHost.h"

#include <unordered_set>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <typeinfo>

#include <asio/cancellation_signal.hpp>

#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

using namespace detail;

namespace {
// Gives null for a null element as well as for another node type, so the result of
// findByIdentity() can be passed in without a test.
template <class N>
const N* as(const Element* e) {
    return e ? dynamic_cast<const N*>(e->node) : nullptr;
}

bool isControl(const Element* e) { return as<ButtonNode>(e) || as<ToggleNode>(e) || as<MenuButtonNode>(e); }

// Visits parents before children and skips inactive subtrees. When `f` returns false only the
// children of that element are skipped; its siblings are still visited. Searches therefore test at
// their start whether they have already found something.
template <class F>
void walk(Element* e, F&& f) {
    if (!e || !e->isActive) return;
    if (!f(e)) return;
    for (auto& c : e->children) walk(c.get(), f);
}

void drawFocusMark(const ViewHost& host, DisplayList& list);

// Linear in each component, e.g. x from 10 to 30 at t = 0.25 gives 15. `t` is not clamped, so a
// progress beyond 1 overshoots the target.
Rect lerp(const Rect& a, const Rect& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t, a.height + (b.height - a.height) * t};
}
}  // namespace

// ---- BuildContext ----

std::shared_ptr<detail::StateBoxBase>& BuildContext::nextSlot() {
    // State is matched by the order of the calls within a build: the slot counter moves on by one
    // with each call. A node must therefore ask for its slots in the same order every time, or it
    // is handed the box of another request. A new slot holds an empty pointer for the caller to
    // fill.
    auto& r = host_.record(element_.identity);
    if (r.slots.size() <= slot_) r.slots.resize(slot_ + 1);
    return r.slots[slot_++];
}

std::function<void()> BuildContext::invalidator() const {
    ViewHost* h = &host_;
    return [h] { h->invalidate(); };
}

void BuildContext::observe(Observable& model) {
    auto& r = host_.record(element_.identity);
    // The record outlives the elements, so a view built again finds its subscription here and does
    // not subscribe twice. It ends when the record is dropped.
    if (r.observed.count(&model)) return;
    ViewHost* h = &host_;
    r.observed[&model] = model.observe([h] { h->invalidate(); });
}

// The identity decides which state a view finds again. It mixes the parent's identity, the key and
// the node's type, so another kind of view at the same place starts with a fresh record.
Element* BuildContext::child(const View& view, std::uint64_t key, const Environment& environment) {
    const Node* node = view.node().get();
    Identity id;
    if (auto* idNode = dynamic_cast<const IdNode*>(node)) {
        // The key is left out: a view with an explicit id keeps its state when it moves among its
        // siblings. Ids must differ under one parent, since two equal ones would share an identity
        // and so a record.
        id = hashCombine(element_.identity ^ 0x1d1d1d1dull, idNode->id);
    } else {
        id = hashCombine(hashCombine(element_.identity, key), typeid(*node).hash_code());
    }
    Element* e = host_.build(&element_, view, id, environment);
    if (auto* idNode = dynamic_cast<const IdNode*>(node)) e->explicitId = idNode->id;
    return e;
}

// ---- ViewHost ----

ViewHost::ViewHost(asio::any_io_executor executor, std::function<View(BuildContext&)> root, const TextMeasuring& measurer)
    : rootBody_(std::move(root)), measurer_(measurer), executor_(std::move(executor)) {
    // Tests the member, because the parameter has been moved from by now.
    if (!executor_) throw std::invalid_argument("a view host needs an executor for its views' tasks");
}

// Running tasks are told to stop, but the onDisappear callbacks are not called here.
ViewHost::~ViewHost() {
    for (auto& [id, r] : records_)
        if (r->taskCancel) static_cast<asio::cancellation_signal*>(r->taskCancel.get())->emit(asio::cancellation_type::all);
}

double ViewHost::now() const {
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ViewHost::Record& ViewHost::record(Identity id) {
    auto& r = records_[id];
    if (!r) r = std::make_unique<Record>();
    return *r;
}

ViewHost::Record* ViewHost::existingRecord(Identity id) const {
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : it->second.get();
}

// Asks for an update without marking the tree dirty: a new size needs another layout, not another
// build. During an update nobody is asked.
void ViewHost::setSize(Size size) {
    if (size == size_) return;
    size_ = size;
    if (needsUpdate_ && !updating_) needsUpdate_();
}

// Never updates by itself. During an update it only sets the flag, which the loop in update() sees
// at the end of its pass; otherwise it also tells the backend that an update is due.
void ViewHost::invalidate() {
    dirty_ = true;
    if (!updating_ && needsUpdate_) needsUpdate_();
}

// The animation is kept until the next rebuild and holds for all that changes by then. When two
// calls come before it, the later animation counts for both changes.
void ViewHost::withAnimation(Animation animation, const std::function<void()>& change) {
    transaction_ = animation;
    change();
}

Element* ViewHost::build(Element* parent, const View& view, Identity identity, const Environment& env) {
    auto owned = std::make_unique<Element>();
    Element* e = owned.get();
    e->node = view.node().get();
    // `node` is a raw pointer; the shared holder keeps the node alive as long as the element, or
    // longer for those who copy it.
    e->holder = view.node();
    e->parent = parent;
    e->environment = env;
    e->identity = identity;
    e->host = this;
    // Registered before the node builds its children, so lookups by identity work during the
    // build. When two elements share an identity, the later one takes the entry.
    elements_[identity] = e;
    if (parent) parent->children.push_back(std::move(owned));
    else root_ = std::move(owned);
    BuildContext cx(*this, *e);
    e->node->build(cx);
    return e;
}

// Replaces the whole element tree and then settles what depends on it: the focus, the records of
// views that are gone and their animations. The new elements have no frames until layout() runs.
void ViewHost::rebuild() {
    wakeUp_.reset();
    focusBindings_.clear();
    Environment env = environment_;
    // Set on a copy of the environment and then cleared, so the animation reaches the views of
    // this one build and no later one.
    if (transaction_) env.set<AnimationKey>(transaction_);
    transaction_.reset();
    // The id on the view that has the keyboard, or on the views that only wrap it.
    std::optional<std::uint64_t> focusedId;
    // Climbs only while the parent merely wraps the view, so the id of a container with other
    // content is not mistaken for the id of the focused view.
    for (const Element* x = focusedElement(); x && !focusedId; x = x->parent) {
        focusedId = x->explicitId;
        if (!x->parent || x->parent->node->wrappedChild(*x->parent) != x) break;
    }
    // The old tree is kept through the following layout: frames animate from where the old
    // elements were, and removed views look up their old parent. update() lets go of it
    // afterwards.
    previousRoot_ = std::move(root_);
    previousElements_ = std::move(elements_);
    modalsBuilt_ = false;
    elements_.clear();
    build(nullptr, Dynamic(rootBody_), 1, env);
    // Views around it built differently (another look) give it another place in the tree: found
    // again by its id, it keeps the keyboard and its mark.
    if (focusedId && !elements_.count(focused_))
        for (Element* x = findById(*focusedId); x; x = x->node->wrappedChild(*x)) {
            auto* a = as<AttributeNode>(x);
            if (as<TextFieldNode>(x) || as<PlatformViewNode>(x) || isControl(x) || (a && a->attributes.focusable)) {
                // Assigned directly, since setFocus() would hide the focus mark and write the
                // bindings, although for the user the keyboard has not moved.
                focused_ = focusOwner(x)->identity;
                break;
            }
        }
    // Views that are gone: their state goes, their tasks are cancelled.
    for (auto it = records_.begin(); it != records_.end();) {
        if (elements_.count(it->first)) { ++it; continue; }
        // Must come before dropRecord(): the fade starts from the opacity stored in the record
        // that is about to go.
        if (transitionItems_.count(it->first)) keepRemovedView(it->first);
        it = dropRecord(it);
    }
    for (auto it = animations_.begin(); it != animations_.end();)
        it = elements_.count(it->first) ? std::next(it) : animations_.erase(it);
}

// Forgets what is kept for one identity and returns the next iterator, so that rebuild() can erase
// while it loops. onDisappear is queued instead of called, because the tree may be half replaced
// at this point; update() runs it after the layout. A view that never appeared gets no such call.
std::unordered_map<Identity, std::unique_ptr<ViewHost::Record>>::iterator ViewHost::dropRecord(
    std::unordered_map<Identity, std::unique_ptr<Record>>::iterator it) {
    auto& r = *it->second;
    if (r.taskCancel) static_cast<asio::cancellation_signal*>(r.taskCancel.get())->emit(asio::cancellation_type::all);
    if (r.appeared && r.onDisappear) pending_.push_back(r.onDisappear);
    if (focused_ == it->first) focused_ = 0;
    if (pressed_ == it->first) pressed_ = 0;
    hovered_.erase(it->first);
    return records_.erase(it);
}

// Adds a child to an element outside the element's own build. The identity is derived as in a
// normal build, so the same key and type find the same record again.
Element* ViewHost::buildChild(Element& parent, const View& view, std::uint64_t key) {
    BuildContext cx(*this, parent);
    return cx.child(view, key);
}

// Removes one child with its whole subtree, including records and animations, without a rebuild.
// An index past the end does nothing.
void ViewHost::discardChild(Element& parent, size_t index) {
    if (index >= parent.children.size()) return;
    std::function<void(Element*)> drop = [&](Element* e) {
        for (auto& c : e->children) drop(c.get());
        // The entry is erased only if it still points at this element; another element built since
        // under the same identity keeps it.
        if (auto it = elements_.find(e->identity); it != elements_.end() && it->second == e) elements_.erase(it);
        if (auto it = records_.find(e->identity); it != records_.end()) dropRecord(it);
        animations_.erase(e->identity);
    };
    drop(parent.children[index].get());
    parent.children.erase(parent.children.begin() + std::ptrdiff_t(index));
}

// The first target set for a view is taken at once, since there is no earlier value to start from.
// Later changes animate only if the environment holds an animation and motion is not reduced.
void ViewHost::setOpacityTarget(Identity id, double target, const Environment& environment) {
    auto& r = record(id);
    if (r.opacity && *r.opacity != target) {
        std::optional<Animation> animation = environment.get<AnimationKey>();
        if (environment.get<ReduceMotionKey>()) animation.reset();
        // Starts from what is on screen: a fade from 1 to 0 that shows 0.6 when the target returns
        // to 1 goes on from 0.6 instead of jumping.
        double from = presentedOpacity(id, *r.opacity);
        if (animation) r.opacityAnimation = Record::ValueAnimation{from, target, now(), *animation};
        else r.opacityAnimation.reset();
    }
    r.opacity = target;
}

// Without a running animation it returns the `target` passed in, not the stored opacity. Halfway
// in progress from 0.8 to 0.2 it gives 0.8 + (0.2 - 0.8) * 0.5 = 0.5. It is more than a getter, as
// it drops an animation that has run out.
double ViewHost::presentedOpacity(Identity id, double target) {
    auto* r = existingRecord(id);
    if (!r || !r->opacityAnimation) return target;
    const auto a = *r->opacityAnimation;
    double t = now() - a.start;
    if (t >= a.animation.duration) {
        r->opacityAnimation.reset();  // drawn at its end: done
        return a.to;
    }
    return a.from + (a.to - a.from) * a.animation.progress(t);
}

bool ViewHost::isAnimatingValues() const {
    double t = now();
    for (const auto& [id, r] : records_) {
        if (r->opacityAnimation && t - r->opacityAnimation->start < r->opacityAnimation->animation.duration) return true;
        // Indicators wait for a wake-up, then fade frame by frame until a frame without them.
        const double since = t - r->lastScrolled;
        // True only during the fade itself. While the indicators stand still no frames are needed,
        // and after the fade endFinishedAnimations() clears the flag.
        if (r->indicatorsShown && since >= scrollIndicatorShown && since < scrollIndicatorShown + scrollIndicatorFade) return true;
    }
    return false;
}

bool ViewHost::isAnimatingFrames() const {
    double t = now();
    for (const auto& [id, a] : animations_)
        if (t - a.start < a.animation.duration) return true;
    for (const auto& r : removed_)
        if (t - r.start < r.animation.duration) return true;
    return false;
}

// Returns true if something ended, which makes tick() draw one last frame at the final values. The
// comparison here is the exact opposite of the one in the isAnimating functions, so an animation
// counts either as running or as finished, with no gap between.
bool ViewHost::endFinishedAnimations() {
    const double t = now();
    bool ended = false;
    // `|=` and not `||`, so that the later clean-ups run even when this one has removed something.
    ended |= std::erase_if(animations_, [t](const auto& entry) { return t - entry.second.start >= entry.second.animation.duration; }) > 0;
    ended |= std::erase_if(removed_, [t](const RemovedView& r) { return t - r.start >= r.animation.duration; }) > 0;
    for (auto& [id, r] : records_) {
        if (r->scrollAnimation && t - r->scrollAnimation->start >= r->scrollAnimation->animation.duration) {
            // The offset already holds where the animation was going.
            r->scrollAnimation.reset();
            ended = true;
        }
        if (r->opacityAnimation && t - r->opacityAnimation->start >= r->opacityAnimation->animation.duration) {
            r->opacityAnimation.reset();
            ended = true;
        }
        if (r->indicatorsShown && t - r->lastScrolled >= scrollIndicatorShown + scrollIndicatorFade) {
            r->indicatorsShown = false;
            ended = true;
        }
    }
    return ended;
}

Rect ViewHost::presentedFrame(Element& e, const Rect& target) {
    // Outside the layouts that follow a rebuild, with nothing running, there is nothing to start
    // or to continue.
    if (animations_.empty() && !animationsAllowed_) return target;
    Point base = e.parent ? e.parent->frame.origin() : Point{};
    // With a parent at (100, 50), a target at (120, 60) becomes (20, 10). A child that keeps its
    // place within a moving parent thus has no change of its own to animate.
    Rect rel = target.offsetBy(-base.x, -base.y);
    double t = now();
    if (animationsAllowed_) {
        std::optional<Animation> animation = e.environment.get<AnimationKey>();
        if (e.environment.get<ReduceMotionKey>()) animation.reset();
        auto old = previousElements_.find(e.identity);
        if (animation && old != previousElements_.end()) {
            // Frames are animated relative to the parent, so children move with an animated parent.
            const Element* o = old->second;
            Point oldBase = o->parent ? o->parent->frame.origin() : Point{};
            Rect from = o->frame.offsetBy(-oldBase.x, -oldBase.y);
            auto running = animations_.find(e.identity);
            // An interrupted animation is taken over where it stands: on the way from x = 0 to 100
            // at progress 0.4, a new target of 200 starts from 40. One that already heads for
            // `rel` is left running with its own start time.
            if (running != animations_.end() && running->second.to != rel) {
                double p = running->second.animation.progress(t - running->second.start);
                from = {running->second.from.x + (running->second.to.x - running->second.from.x) * p,
                        running->second.from.y + (running->second.to.y - running->second.from.y) * p,
                        running->second.from.width + (running->second.to.width - running->second.from.width) * p,
                        running->second.from.height + (running->second.to.height - running->second.from.height) * p};
            }
            if (from != rel && (running == animations_.end() || running->second.to != rel)) animations_[e.identity] = {from, rel, t, *animation};
        }
    }
    auto anim = animations_.find(e.identity);
    if (anim == animations_.end()) return target;
    Rect shown = rel;
    // A target that changed in a layout that may not start animations, such as one after a resize,
    // still differs from `to` here and is shown at once.
    if (anim->second.to != rel || t - anim->second.start >= anim->second.animation.duration) {
        animations_.erase(anim);  // finished, or changed again without animation: jump
    } else {
        shown = lerp(anim->second.from, anim->second.to, anim->second.animation.progress(t - anim->second.start));
    }
    return shown.offsetBy(base.x, base.y);
}

// Measures and places the tree for the current size, then derives from the frames what input
// needs. The order matters: extents come from placed frames, and findModal() must see which
// children the containers show.
void ViewHost::layout() {
    if (!root_) return;
    walk(root_.get(), [](Element* e) { e->sizeCache.clear(); e->isActive = true; return true; });
    // isActive is reset above; containers that choose among children set it again while placing.
    Size s = root_->sizeThatFits(size_);
    // The root is centred: a root 600 wide in a window 800 wide starts at x = 100. One larger than
    // the window gets a negative origin and sticks out evenly on both sides.
    root_->place({(size_.width - s.width) / 2, (size_.height - s.height) / 2, s.width, s.height});
    computeExtent(root_.get());
    findModal();
}

// Measures only. Nothing is placed, so frames must not be read on the strength of this call. The
// caches are cleared first because they may hold sizes from earlier content.
Size ViewHost::fittingSize(ProposedSize proposal) {
    if (dirty_ || !root_) {
        dirty_ = false;
        rebuild();
    }
    walk(root_.get(), [](Element* e) { e->sizeCache.clear(); return true; });
    return root_->sizeThatFits(proposal);
}

void ViewHost::draw() {
    displayList_.clear();
    // The stored ranges are positions in the display list, so they lose their meaning with the
    // items just cleared and are noted again while drawing.
    transitionItems_.clear();
    double t = now();
    std::erase_if(removed_, [t](const RemovedView& r) { return t - r.start >= r.animation.duration; });
    if (!root_) return;
    DrawContext dc{displayList_, *this, {0, 0, size_.width, size_.height}};
    root_->draw(dc);
    drawFocusMark(*this, displayList_);
}

namespace {
// The mark of the view Tab moved the keyboard to, drawn over everything (no later sibling covers
// it) and kept inside the scroll views and clips around the view.
void drawFocusMark(const ViewHost& host, DisplayList& list) {
    Element* e = host.focusedElement();
    // Fields and embedded views show the keyboard their own way (a caret).
    if (!e || !host.showsFocus(e->identity) || as<TextFieldNode>(e) || as<PlatformViewNode>(e) || host.isBlockedByModal(e)) return;
    auto inWindow = [&](const Element* x) {
        // Maps two opposite corners and orders them with min and abs, so a transform that mirrors
        // the view still gives a rectangle of positive size.
        Point a = host.toWindow(x, x->frame.origin()), b = host.toWindow(x, {x->frame.maxX(), x->frame.maxY()});
        return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
    };
    Rect clip{0, 0, host.size().width, host.size().height};
    for (const Element* x = e; x; x = x->parent) {
        if (!x->isActive || x->node->isInvisible(*x)) return;
        if (auto* h = as<HiddenNode>(x); h && h->isHidden) return;
        // Only the ancestors cut the mark. The view's own clip is left out, as the mark lies
        // around its frame and would otherwise be cut away.
        if (x != e && (as<ScrollNode>(x) || as<ClipNode>(x))) clip = clip.intersection(inWindow(x));
    }
    const Rect frame = inWindow(e);
    if (frame.intersection(clip).isEmpty()) return;  // scrolled out of sight
    const FocusMark& mark = e->environment.get<FocusMarkKey>();
    // The line's inner edge lies `outset` from the frame; where a clip would cut it, it comes in to
    // the clip's edge.
    const double out = mark.outset + mark.width / 2, half = mark.width / 2;
    Rect ring = frame.insetBy(-out, -out);
    // Half a line further in than the clip, so a side moved in to the clip's edge still shows its
    // full width.
    const Rect inside = clip.insetBy(half, half);
    const double left = std::max(ring.x, inside.x), top = std::max(ring.y, inside.y);
    const double right = std::min(ring.maxX(), inside.maxX()), bottom = std::min(ring.maxY(), inside.maxY());
    if (right <= left || bottom <= top) return;
    ring = {left, top, right - left, bottom - top};
    list.setPassesHits(true);  // the mark takes no clicks
    list.stroke(Path::roundedRect(ring, std::max(0.0, mark.cornerRadius)), mark.paint, StrokeStyle(mark.width, LineCap::butt, LineJoin::miter, 10, mark.dash));
    list.setPassesHits(false);
}
}  // namespace

void ViewHost::update() {
    // Callbacks run from within an update often call update() themselves. They return here, and
    // the changes they marked are handled by another pass of the running loop.
    if (updating_) return;
    updating_ = true;
    // The limit keeps a view that invalidates in every pass from hanging the program. What is
    // still dirty after eight passes waits for the next update, which tick() also starts when it
    // finds the flag set.
    for (int pass = 0; pass < 8; ++pass) {
        if (dirty_ || !root_) {
            // Cleared before the build and not after it, so that an invalidate() made while
            // building leads to another pass.
            dirty_ = false;
            rebuild();
            animationsAllowed_ = true;
        }
        layout();
        // Lazy containers that met rows taller or shorter than estimated place them again.
        for (int again = 0; again < 3 && needsLayout_; ++again) {
            needsLayout_ = false;
            layout();
        }
        needsLayout_ = false;
        // Animations may start only in the layouts directly after a rebuild. The previous tree has
        // served its purpose by now, and its map must go along with it because it points into that
        // tree.
        animationsAllowed_ = false;
        previousRoot_.reset();
        previousElements_.clear();
        syncFocusBindings();
        // Buttons are built again when the one Return presses changes, so that they can show it.
        if (Identity takesReturn = focusedReturnButton(); takesReturn != returnButton_) {
            returnButton_ = takesReturn;
            dirty_ = true;
        }
        // Moved out first, since a callback may queue further ones while the loop runs. Those are
        // found in `pending_` below and get a pass of their own.
        auto pending = std::move(pending_);
        pending_.clear();
        for (auto& f : pending) f();
        if (!dirty_ && pending_.empty()) break;
    }
    // Drawn once, after the passes have settled. `updating_` is still set, so an invalidate() made
    // while drawing only leaves the tree dirty and does not ask the backend for an update.
    draw();
    updating_ = false;
}

void ViewHost::finishUpdate() { update(); }

bool ViewHost::isAnimatingScroll() const {
    double t = now();
    for (const auto& [id, r] : records_)
        if (r->scrollAnimation && t - r->scrollAnimation->start < r->scrollAnimation->animation.duration) return true;
    return false;
}

// ---- Focus ----

void ViewHost::registerFocusBinding(Identity id, Binding<bool> binding) { focusBindings_[id] = std::move(binding); }

Element* ViewHost::focusOwner(Element* e) const {
    // The text field inside a focus modifier owns the focus, also under the padding, frames and
    // backgrounds of a field style; otherwise the modifier's view.
    for (Element* x = e; x; x = x->node->wrappedChild(*x))
        if (as<TextFieldNode>(x) || as<PlatformViewNode>(x)) return x;
    return e;
}

// Brings focus and bindings together after a layout. A binding turned true requests the focus for
// its view, one turned false gives it up, and bindings whose views are not in the tree are passed
// over.
void ViewHost::syncFocusBindings() {
    // Views that ask for the focus at once (a dialog and the field inside it, both when they
    // appear): the innermost is given it, the others' requests are let go.
    auto depth = [](const Element* e) {
        int d = 0;
        for (; e; e = e->parent) ++d;
        return d;
    };
    std::vector<std::pair<Identity, Element*>> asking;
    for (auto& [id, binding] : focusBindings_) {
        Element* e = findByIdentity(id);
        if (!e) continue;
        Element* owner = focusOwner(e);
        bool wanted = binding.get();
        if (wanted && focused_ != owner->identity) asking.emplace_back(id, owner);
        else if (!wanted && focused_ == owner->identity) setFocus(0);
    }
    if (asking.empty()) return;
    // Depth is the number of ancestors, so of a dialog and the field within it the field wins.
    // With equal depths the first one met is chosen.
    auto chosen = std::max_element(asking.begin(), asking.end(), [&](const auto& a, const auto& b) { return depth(a.second) < depth(b.second); });
    for (const auto& [id, owner] : asking)
        if (owner != chosen->second) focusBindings_[id].set(false);
    setFocus(chosen->second->identity);
}

// Moves the keyboard and writes the bindings on both sides, but only marks the tree dirty: the
// caller still has to run update(). An identity of 0 means no focus. Setting the current focus
// again changes nothing and also keeps the focus mark shown.
void ViewHost::setFocus(Identity id) {
    if (focused_ == id) return;
    Identity old = focused_;
    focused_ = id;
    focusShown_ = false;  // only Tab shows where the keyboard went
    auto bindingFor = [&](Identity owner) -> std::optional<Binding<bool>> {
        for (Element* x = findByIdentity(owner); x; x = x->parent) {
            if (auto it = focusBindings_.find(x->identity); it != focusBindings_.end()) return it->second;
            // Stops where the parent no longer just wraps the view, so the binding of a container
            // is not switched by a view somewhere within it.
            if (x->parent && x->parent->node->wrappedChild(*x->parent) != x) break;
        }
        return std::nullopt;
    };
    // The new view takes the focus before the old one lets go: bindings shared by several views
    // (the fields of a form) go from one to the other without passing through "none".
    if (id) if (auto b = bindingFor(id); b && !b->get()) b->set(true);
    if (old) if (auto b = bindingFor(old); b && b->get()) b->set(false);
    invalidate();
}

// Climbs from `e` to the nearest field or focusable view. Without one the focus stays where it is,
// and the update runs all the same.
void ViewHost::focus(Element* e) {
    for (Element* x = e; x; x = x->parent) {
        if (as<TextFieldNode>(x)) { setFocus(x->identity); break; }
        if (auto* a = as<AttributeNode>(x); a && a->attributes.focusable) { setFocus(focusOwner(x)->identity); break; }
    }
    update();
}

bool ViewHost::keyPressIn(Element* e, KeyCombo combo) {
    if (!e) return false;
    if (!isFocused(e->identity)) {
        // Copied beforehand, as focus() runs an update that may free `e` or remove its view
        // altogether. In the latter case the key is not sent.
        Identity id = e->identity;
        focus(e);
        if (!findByIdentity(id)) return false;
    }
    return keyPress(combo);
}

void ViewHost::clearFocus() {
    setFocus(0);
    update();
}

Element* ViewHost::focusedElement() const { return focused_ ? findByIdentity(focused_) : nullptr; }

Identity ViewHost::focusedReturnButton() const {
    // The rule keyPress follows for Return.
    Element* e = focusedElement();
    // Has to agree with the conditions in keyPress(): a disabled button, one behind a modal view
    // and a toggle all give 0, and Return is left to others.
    if (!e || isBlockedByModal(e) || !e->environment.get<IsEnabledKey>()) return 0;
    return as<ButtonNode>(e) || as<MenuButtonNode>(e) ? e->identity : 0;
}

// ---- Hit testing and input ----

Element* ViewHost::hitTest(Point p, bool scrollView) const {
    // Under a modal view only its own subtree takes hits; its ancestors are passed through.
    Element* modal = modalElement();
    std::vector<const Element*> toModal;
    for (Element* x = modal; x; x = x->parent) toModal.push_back(x);
    std::function<Element*(Element*, Point, bool)> hit = [&](Element* e, Point p, bool inside) -> Element* {
        if (!e->isActive) return nullptr;
        // `inside` turns true at the modal view and stays so below it; without a modal it starts
        // out true. Before that, only the ancestors of the modal are entered, and none of them can
        // be the hit.
        inside = inside || e == modal;
        if (!inside && std::find(toModal.begin(), toModal.end(), e) == toModal.end()) return nullptr;
        // Extents include the transform of the element, so this test comes before the point is
        // mapped. An empty extent does not rule an element out.
        if (!e->extent.contains(p) && !e->extent.isEmpty()) return nullptr;
        if (auto* h = as<HiddenNode>(e); h && h->isHidden) return nullptr;
        if (auto* a = as<AttributeNode>(e); a && a->attributes.hitTesting == false) return nullptr;
        // From here on the point is in the element's own coordinates. Under a shift by (10, 0) the
        // point (15, 5) is tested as (5, 5) against the frame, the clip and the children.
        if (auto t = e->node->transform(*e)) p = t->inverted().map(p);
        if (auto* c = as<ClipNode>(e); c && !c->shape(e->frame).contains(p)) return nullptr;
        if (as<ScrollNode>(e) && !e->frame.contains(p)) return nullptr;
        auto order = e->childrenInDrawingOrder();
        // Backwards through the drawing order, since what is drawn last lies on top.
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            if (auto* r = hit(*it, p, inside)) return r;
        if (!inside) return nullptr;
        if (scrollView) return as<ScrollNode>(e) && e->frame.contains(p) ? e : nullptr;
        if (e->frame.contains(p) && e->node->hitsSelf(*e, p)) return e;
        if (auto* a = as<AttributeNode>(e); a && a->attributes.contentShape && a->attributes.contentShape->path(e->frame).contains(p)) return e;
        return nullptr;
    };
    return root_ ? hit(root_.get(), p, !modal) : nullptr;
}

Element* ViewHost::modalElement() const { return modal_ ? findByIdentity(modal_) : nullptr; }

// Without a modal view nothing is blocked. While one is shown, a null element counts as blocked,
// just like a view outside it.
bool ViewHost::isBlockedByModal(const Element* e) const {
    Element* modal = modalElement();
    if (!modal) return false;
    for (; e; e = e->parent)
        if (e == modal) return false;
    return true;
}

// Determines the modal view in charge after each layout and keeps a stack of the modals shown,
// each with the focus held when it came up, so that the keyboard can go back.
void ViewHost::findModal() {
    // The topmost modal view in drawing order that is shown.
    modal_ = 0;
    if (!modalsBuilt_) {
        modalFocus_.clear();
        return;
    }
    std::unordered_set<Identity> shown;
    std::function<void(Element*)> visit = [&](Element* e) {
        if (!e->isActive) return;
        if (auto* h = as<HiddenNode>(e); h && h->isHidden) return;
        if (auto* m = as<ModalNode>(e); m && m->isModal) {
            // Later visits overwrite earlier ones, so the last modal in drawing order wins, and
            // one nested in another wins over the outer.
            modal_ = e->identity;
            shown.insert(e->identity);
        }
        for (Element* c : e->childrenInDrawingOrder()) visit(c);
    };
    if (root_) visit(root_.get());
    Identity returning = 0;
    // Closed modals are popped from the top. If A opened while F had the focus and B opened over
    // it while G had it, closing both at once ends with F.
    while (!modalFocus_.empty() && !shown.count(modalFocus_.back().first)) {
        returning = modalFocus_.back().second;
        modalFocus_.pop_back();
    }
    if (modal_ && (modalFocus_.empty() || modalFocus_.back().first != modal_)) modalFocus_.emplace_back(modal_, focused_);
    // Only where the keyboard went with the modal: a view that asked for it since keeps it.
    if (returning && !focused_ && findByIdentity(returning)) setFocus(returning);
}

// The area a subtree draws on, in the coordinates of its parent, as the transform is applied last.
// hitTest() uses it to skip whole subtrees, so it must cover children that reach beyond their
// parent's frame.
Rect ViewHost::computeExtent(Element* e) {
    Rect r = e->node->drawnBounds(*e);
    for (auto& c : e->children)
        if (c->isActive) r = r.united(computeExtent(c.get()));
    if (auto t = e->node->transform(*e)) r = t->mapBounds(r);
    e->extent = r;
    return r;
}

Point ViewHost::toWindow(const Element* e, Point p) const {
    // Through the transforms of the element itself and its ancestors.
    for (; e; e = e->parent)
        if (auto t = e->node->transform(*e)) p = t->map(p);
    return p;
}

std::vector<Element*> ViewHost::chain(Element* e) const {
    std::vector<Element*> out;
    for (; e; e = e->parent) out.push_back(e);
    return out;
}

void ViewHost::activate(Element* control) {
    if (!control->environment.get<IsEnabledKey>()) return;
    // The action may rebuild the tree and free this element with its node: the node lives on
    // until its action returns.
    auto node = control->holder;
    if (auto* b = as<ButtonNode>(control)) {
        if (b->action) b->action();
    } else if (auto* t = as<ToggleNode>(control)) {
        t->isOn.set(!t->isOn.get());
    } else if (auto* m = as<MenuButtonNode>(control)) {
        // Without a primary action the press opens the menu, below the button at its left edge.
        if (m->primaryAction) m->primaryAction();
        else openMenu(control, {control->frame.x, control->frame.maxY()});
    }
}

// Offers a tap to the views from the innermost outwards. The first matching gesture ends it; if a
// control was activated before, gestures for two or more taps around it still run. `allowControls`
// is false when the release left the pressed control.
void ViewHost::dispatchTap(const std::vector<Element*>& chain, int count, bool allowControls) {
    // An action may rebuild the tree at once (a new tab resizes the window, whose hosts update
    // then), freeing the elements of `chain`: each is found again by its identity after the
    // actions before it, and one that is gone is passed over.
    std::vector<Identity> ids;
    ids.reserve(chain.size());
    for (Element* e : chain) ids.push_back(e->identity);
    bool controlDone = false;
    for (Identity id : ids) {
        Element* e = findByIdentity(id);
        if (!e) continue;
        if (auto* a = as<AttributeNode>(e)) {
            auto node = e->holder;  // its gestures outlive a rebuild that their own call causes
            for (const auto& [n, fn] : a->attributes.taps) {
                // Repeated clicks count on: a gesture for 2 taps runs at counts 2 and 4 but not at
                // 3, one for a single tap at each count.
                if (count % n != 0) continue;
                if (controlDone && n < 2) continue;  // a control consumes single taps
                fn();
                if (!controlDone) return;  // the innermost tap gesture wins
            }
        } else if (allowControls && !controlDone && isControl(e)) {
            // A disabled control swallows the tap, so it does not fall through to a gesture behind
            // it.
            if (!e->environment.get<IsEnabledKey>()) return;
            activate(e);
            controlDone = true;
        }
    }
}

namespace {
// Whether `e` lies inside `modal`, below its frame: the modal view and the views it wraps around
// its content (a dialog's focusable box).
bool isInside(const Element* e, const Element* modal) {
    for (const Element* x = modal; x; x = x->node->wrappedChild(*x))
        if (x == e) return false;
    for (const Element* x = e; x; x = x->parent)
        if (x == modal) return true;
    return false;
}
}  // namespace

// The field that has the keyboard within the modal view, or null. pointerDown() and
// takesKeyboardAt() both use it to decide whether a press may take the keyboard away.
Element* ViewHost::fieldInside(const Element* modal) const {
    Element* focused = modal ? focusedElement() : nullptr;
    return focused && as<TextFieldNode>(focused) && isInside(focused, modal) ? focused : nullptr;
}

// Handles a press in a fixed order: modal view, context menu, text selection, then drag, focus and
// pressed control. The earlier ones return and leave the rest untouched. The result says whether
// the press reached a view.
bool ViewHost::pointerDown(Point p, PointerButton button, int clickCount) {
    // The pointer is in use: the focus mark goes until Tab is pressed again.
    if (focusShown_) {
        focusShown_ = false;
        invalidate();
    }
    // A press outside a modal view reaches nothing behind it; the modal view may be told of it.
    if (Element* modal = modalElement(); modal && !modal->frame.contains(p)) {
        if (auto* m = as<ModalNode>(modal); m && m->onPressOutside) {
            m->onPressOutside();
            invalidate();
            update();
        }
        return false;
    }
    Element* hit = hitTest(p);
    auto ch = chain(hit);
    if (button == PointerButton::secondary) {
        for (Element* e : ch) {
            auto* a = as<AttributeNode>(e);
            // A menu button without items is passed over, so a context menu further out can still
            // open.
            if ((a && a->attributes.contextMenu) || (as<MenuButtonNode>(e) && !as<MenuButtonNode>(e)->items.empty())) {
                openMenu(e, p);
                return true;
            }
        }
        if (hit && as<TextNode>(hit) && TextNode::isSelectable(*hit) && menuPresenter_) {
            // A selectable text's own menu; a press outside its selection selects nothing there.
            if (!textSelectionIn(hit->identity)) clearTextSelection();
            Identity id = hit->identity;
            std::vector<MenuItem> items{MenuItem("Copy", [this] { copySelectedText(); }, textSelectionIn(id).has_value()),
                                        MenuItem("Select All", [this, id] {
                                            if (Element* e = findByIdentity(id)) selectAllText(e);
                                        })};
            menuPresenter_->present(items, p);
            return true;
        }
        return false;
    }
    if (beginTextSelection(hit, p, clickCount)) {
        // Selecting text takes the keyboard away from a field, and no press is recorded, so the
        // release ends the selection and does not tap.
        if (focused_) setFocus(0);
        update();
        return true;
    }
    if (textSelection_) clearTextSelection();
    pressPoint_ = p;
    pressStart_ = now();
    pressCount_ = clickCount;
    pressHit_ = hit ? hit->identity : 0;
    pressMenuOpened_ = false;
    // Comes before the focus and the pressed control are settled. A drag that starts later clears
    // `pressed_` again.
    beginPointerDrag(ch, p);
    bool focusedSomething = false;
    Element* modal = modalElement();
    const bool keepsField = fieldInside(modal) != nullptr;
    for (Element* e : ch) {
        // A dialog's own frame (the modal view and what wraps it) takes no keyboard from its field.
        if (keepsField && !isInside(e, modal)) break;
        // A press on a field's own box (the padding, background and outline a style draws around
        // it) is a press in the field.
        if (as<TextFieldNode>(focusOwner(e)) || (as<AttributeNode>(e) && as<AttributeNode>(e)->attributes.focusable)) {
            // The chain runs outwards, so the innermost view that takes the keyboard gets it and
            // the ones around it are ignored.
            if (!focusedSomething) setFocus(focusOwner(e)->identity);
            focusedSomething = true;
        }
    }
    // Inside a dialog a press on its text, a button or empty space leaves the keyboard in the
    // dialog's field.
    if (!focusedSomething && focused_ && !keepsField) setFocus(0);
    for (Element* e : ch) {
        if (isControl(e)) {
            if (e->environment.get<IsEnabledKey>()) {
                pressed_ = e->identity;
                invalidate();
            }
            // Ends at the innermost control even if it is disabled; an enabled one around it is
            // not pressed in its place.
            break;
        }
    }
    update();
    return hit != nullptr;
}

// The counterpart to pointerDown(), asking in turn whether the release ends a text selection, a
// drag or a held menu. Only if none of these applies is it a tap.
bool ViewHost::pointerUp(Point p) {
    if (selectingText_) {
        selectingText_ = false;
        if (auto text = selectedText(); !text.empty() && clipboardWriter_) clipboardWriter_(text, Clipboard::primarySelection);
        return true;
    }
    if (endPointerDrag(p)) {
        pressed_ = 0;
        invalidate();
        update();
        return true;
    }
    Identity pressed = pressed_;
    // Cleared before the tap is dispatched, so an action that rebuilds the tree already draws the
    // control released.
    pressed_ = 0;
    if (pressed) invalidate();
    if (pressMenuOpened_) {
        update();
        return true;
    }
    Element* hit = hitTest(p);
    auto ch = chain(hit);
    bool inPressed = !pressed;
    // After a press on a control the release must lie within the same one. Sliding off first means
    // the control is not activated, while tap gestures under the pointer still run.
    for (Element* e : ch) inPressed = inPressed || e->identity == pressed;
    if (hit) dispatchTap(ch, pressCount_, inPressed);
    invalidate();
    update();
    return hit != nullptr;
}

void ViewHost::pointerMove(Point p, bool buttonDown) {
    if (buttonDown && selectingText_ && textSelection_) {
        Element* e = findByIdentity(textSelection_->element);
        if (!e) return;
        auto& s = *textSelection_;
        size_t at = TextNode::offsetAt(*e, fromWindow(e, p));
        auto [a, b] = s.granularity == 2 ? TextNode::wordAround(*e, at) : std::pair{at, at};
        // From three clicks on, the unit is the whole text, so moving the pointer changes nothing.
        if (s.granularity >= 3) a = 0, b = TextNode::shownText(*e).size();
        // Extend from the unit first selected towards the point, whichever side it lies on.
        if (a < s.unit.first) s.anchor = s.unit.second, s.head = a;
        else s.anchor = s.unit.first, s.head = std::max(b, s.unit.second);
        invalidate();
        update();
        return;
    }
    if (buttonDown && continuePointerDrag(p)) return;
    std::set<Identity> now;
    for (Element* e : chain(hitTest(p))) {
        auto* a = as<AttributeNode>(e);
        // Controls are tracked even without a hover callback, so that entering or leaving one
        // causes a redraw.
        if ((a && a->attributes.hover) || isControl(e)) now.insert(e->identity);
    }
    if (now == hovered_) return;
    for (Identity id : hovered_)
        if (!now.count(id))
            if (auto* a = as<AttributeNode>(findByIdentity(id)); a && a->attributes.hover) a->attributes.hover(false);
    for (Identity id : now)
        if (!hovered_.count(id))
            if (auto* a = as<AttributeNode>(findByIdentity(id)); a && a->attributes.hover) a->attributes.hover(true);
    hovered_ = std::move(now);
    invalidate();
    update();
}

void ViewHost::pointerExit() {
    // Far away from everything, so that the views hovered so far receive their exit.
    pointerMove({-1e9, -1e9});
}

bool ViewHost::scroll(Point p, double dx, double dy) {
    // The wheel scrolls what lies under the pointer, and where that is no scroll view's (nothing of
    // one is drawn there, only the window's background), the scroll view the pointer is over.
    Element* under = hitTest(p);
    const auto inScrollView = [&](Element* at) {
        for (Element* e : chain(at))
            if (as<ScrollNode>(e)) return true;
        return false;
    };
    if (!inScrollView(under)) under = hitTest(p, true);
    for (Element* e : chain(under)) {
        auto* s = as<ScrollNode>(e);
        if (!s) continue;
        auto& r = record(e->identity);
        Point before = r.scrollOffset;
        // A wheel step ends an animated scroll. The offset already holds the destination, so the
        // step counts from there.
        r.scrollAnimation.reset();
        // Bit 1 of the axes is horizontal, bit 2 vertical. Content 1000 wide in a viewport of 400
        // scrolls from 0 to 600; content smaller than the viewport cannot scroll.
        if (s->axes & 1) r.scrollOffset.x = clampTo(r.scrollOffset.x + dx, 0, std::max(0.0, r.contentSize.width - r.viewport.width));
        if (s->axes & 2) r.scrollOffset.y = clampTo(r.scrollOffset.y + dy, 0, std::max(0.0, r.contentSize.height - r.viewport.height));
        // A scroll view already at its end passes the wheel on to the next one around it.
        if (r.scrollOffset == before) continue;
        update();
        return true;
    }
    return false;
}

void ViewHost::scrollTo(std::uint64_t explicitId, std::optional<UnitPoint> anchor, std::optional<Animation> animation) {
    Element* target = findById(explicitId);
    std::optional<Rect> frame;
    if (target) frame = target->frame;
    // A row a lazy container has not built: where it would be.
    if (!target)
        walk(root_.get(), [&](Element* e) {
            if (frame) return false;
            // Here `target` becomes the container and `frame` the place of the missing row, so
            // reveal() searches for the scroll view from the container outwards.
            if ((frame = e->node->frameOfChild(*e, explicitId))) target = e;
            return !frame;
        });
    if (!target) return;
    reveal(target, *frame, anchor, animation);
}

// Scrolls the nearest scroll view around `target` so that `frame` shows. Without an anchor it
// moves as little as possible; a frame already in view causes no scrolling. The caller runs the
// update.
void ViewHost::reveal(Element* target, Rect frame, std::optional<UnitPoint> anchor, std::optional<Animation> animation) {
    Element* scroller = target->parent;
    while (scroller && !as<ScrollNode>(scroller)) scroller = scroller->parent;
    if (!scroller) return;
    auto& r = record(scroller->identity);
    unsigned axes = as<ScrollNode>(scroller)->axes;
    Rect view = scroller->frame;
    Rect t = frame;
    Point offset = r.scrollOffset;
    auto adjust = [&](double& off, double tMin, double tLen, double vMin, double vLen, std::optional<double> unit) {
        if (unit) {
            // Lines up the same fraction of both. A target at 500 with length 40 in a view at 0
            // with length 200 and an anchor of 0.5 adds 520 - 100 = 420.
            off += (tMin + *unit * tLen) - (vMin + *unit * vLen);
        } else if (tMin < vMin) {
            off -= vMin - tMin;
        } else if (tMin + tLen > vMin + vLen) {
            // The smaller of two distances: a target at 50 with length 300 in a view 0..200
            // overhangs by 150, but moves by just 50, so its start is not pushed out of sight.
            off += std::min(tMin + tLen - (vMin + vLen), tMin - vMin);
        }
    };
    if (axes & 1) adjust(offset.x, t.x, t.width, view.x, view.width, anchor ? std::optional(anchor->x) : std::nullopt);
    if (axes & 2) adjust(offset.y, t.y, t.height, view.y, view.height, anchor ? std::optional(anchor->y) : std::nullopt);
    offset.x = clampTo(offset.x, 0, std::max(0.0, r.contentSize.width - r.viewport.width));
    offset.y = clampTo(offset.y, 0, std::max(0.0, r.contentSize.height - r.viewport.height));
    if (offset == r.scrollOffset) return;
    bool reduce = scroller->environment.get<ReduceMotionKey>();
    if (animation && !reduce) r.scrollAnimation = Record::ScrollAnimation{r.scrollOffset, offset, now(), *animation};
    // The offset jumps to its end at once, and the animation only describes the way there.
    // Clamping and further scrolling thus work with the final value.
    r.scrollOffset = offset;
    invalidate();
}

// Offers a key in a fixed order: copying selected text, the focused control, handlers around the
// focus, shortcuts, then Tab. The first taker ends it, and false means nobody used the key.
bool ViewHost::keyPress(KeyCombo combo) {
    if ((combo == KeyCombo::of(U'c', Modifier::control) || combo == KeyCombo::of(U'c', Modifier::control | Modifier::shift)) && textSelection_ &&
        copySelectedText())
        return true;
    // A modal view takes the keyboard: the focus counts only inside it, shortcuts only its own.
    Element* focusedView = focusedElement();
    if (isBlockedByModal(focusedView)) focusedView = nullptr;
    // The control that Tab moved the keyboard to: Space presses it, Return too when it is a button
    // (a toggle leaves Return to the dialog's default button).
    if (Element* control = focusedView; control && isControl(control) && control->environment.get<IsEnabledKey>() && combo.modifiers == 0 &&
                                        (combo.key == std::uint32_t(Key::space) || (combo.key == std::uint32_t(Key::returnKey) && !as<ToggleNode>(control)))) {
        activate(control);
        invalidate();
        update();
        return true;
    }
    // The focused view and the views around it first. A handler may rebuild the tree (closing a
    // dialog updates the window at once): the views are found again by identity after each, and a
    // node lives on until its own handler returns.
    std::vector<Identity> around;
    for (Element* e : chain(focusedView)) around.push_back(e->identity);
    for (Identity id : around) {
        Element* e = findByIdentity(id);
        auto* a = as<AttributeNode>(e);
        if (!a) continue;
        auto node = e->holder;
        // A handler that returns false lets the key go on to the exit and submit actions of the
        // same view and then to the views around it.
        if (a->attributes.keyPress && a->attributes.keyPress(combo)) { invalidate(); update(); return true; }
        if (combo == KeyCombo::of(Key::escape) && a->attributes.exitCommand) { a->attributes.exitCommand(); invalidate(); update(); return true; }
        if (combo == KeyCombo::of(Key::returnKey) && a->attributes.submit) { a->attributes.submit(); invalidate(); update(); return true; }
    }
    // Keyboard shortcuts of controls anywhere in the window (or the modal view).
    Element* scope = modalElement() ? modalElement() : root_.get();
    Element* found = nullptr;
    walk(scope, [&](Element* e) {
        if (found) return false;
        if (auto* h = as<HiddenNode>(e); h && h->isHidden) return false;
        auto* a = as<AttributeNode>(e);
        // The shortcut sits on a modifier around the control, so the search follows the first
        // children down to it.
        if (a && a->attributes.shortcut == combo) {
            for (Element* x = e; x && !found; x = x->child())
                if (isControl(x)) found = x;
        }
        return true;
    });
    if (found) {
        activate(found);
        invalidate();
        update();
        return true;
    }
    if (combo.key == std::uint32_t(Key::tab)) {
        auto stops = tabStops(scope);
        if (stops.empty()) return false;
        size_t i = 0;
        for (; i < stops.size(); ++i)
            if (stops[i]->identity == focused_) break;
        bool back = combo.modifiers & Modifier::shift;
        // Wraps at both ends. With 4 stops, going back from 0 gives (0 + 4 - 1) % 4 = 3. If the
        // focus is on none of them, Tab starts at the first and Shift+Tab at the last.
        size_t next = i == stops.size() ? (back ? stops.size() - 1 : 0) : (back ? (i + stops.size() - 1) : (i + 1)) % stops.size();
        Element* to = stops[next];
        setFocus(to->identity);
        // Must follow setFocus(), which clears the flag.
        focusShown_ = true;
        reveal(to, to->frame, std::nullopt, std::nullopt);
        invalidate();
        update();
        return true;
    }
    return false;
}

// Moves among text fields only, wrapping at the ends. It returns false if no field has the focus,
// and true with a single field, which then simply keeps it.
bool ViewHost::tabAmongFields(bool back) {
    std::vector<Element*> fields;
    for (Element* e : tabStops(root_.get()))
        if (as<TextFieldNode>(e)) fields.push_back(e);
    auto at = std::find_if(fields.begin(), fields.end(), [&](const Element* e) { return e->identity == focused_; });
    if (at == fields.end()) return false;
    const size_t i = size_t(at - fields.begin());
    Element* to = fields[back ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size()];
    if (to->identity != focused_) {
        setFocus(to->identity);
        reveal(to, to->frame, std::nullopt, std::nullopt);
        invalidate();
        update();
    }
    return true;
}

// Lists the stops in tree order, parents before children. Hidden and invisible subtrees and those
// closed to hit testing are left out.
std::vector<Element*> ViewHost::tabStops(Element* scope) const {
    // A modal view and the focusable views that wrap it are its frame, not a stop of its own.
    std::set<const Element*> frame;
    if (scope && scope != root_.get())
        for (Element* x = scope; x; x = x->node->wrappedChild(*x)) frame.insert(x);
    std::vector<Element*> stops;
    walk(scope, [&](Element* e) {
        if (auto* h = as<HiddenNode>(e); h && h->isHidden) return false;
        if (e->node->isInvisible(*e)) return false;
        auto* a = as<AttributeNode>(e);
        if (a && a->attributes.hitTesting == false) return false;
        if (as<TextFieldNode>(e)) {
            stops.push_back(e);
            return false;
        }
        if (isControl(e)) {
            // The contents of a control are no stops of their own, and a disabled control is left
            // out along with them.
            if (e->environment.get<IsEnabledKey>()) stops.push_back(e);
            return false;
        }
        if (a && a->attributes.focusable && !frame.count(e)) {
            if (!e->environment.get<IsEnabledKey>()) return false;
            Element* owner = focusOwner(e);
            if (as<TextFieldNode>(owner)) return true;  // the field is a stop when the walk meets it
            stops.push_back(owner);
            return false;
        }
        return true;
    });
    return stops;
}

// Meant to be called repeatedly over time: it opens held menus, honours wake-ups and moves
// animations on. It updates only when there is a reason to.
void ViewHost::tick() {
    // Press-and-hold opens a menu button's menu.
    if (pressed_ && !pressMenuOpened_ && now() - pressStart_ > 0.5) {
        Element* e = findByIdentity(pressed_);
        // Only a button with a primary action needs holding; one without it opens its menu on
        // release. After more than 0.5 seconds `pressMenuOpened_` makes pointerUp() skip the tap.
        if (auto* m = as<MenuButtonNode>(e); m && m->primaryAction && !m->items.empty()) {
            pressMenuOpened_ = true;
            pressed_ = 0;
            openMenu(e, {e->frame.x, e->frame.maxY()});
            invalidate();
        }
    }
    if (wakeUp_ && now() >= *wakeUp_) invalidate();
    // An animation that ran out is drawn once more, at its end.
    const bool ended = endFinishedAnimations();
    if (ended || isAnimating() || dirty_) update();
}

// Decides from the innermost view outwards: a control, a field, or a view with its own taps or
// drags keeps the press, even within an area that moves the window.
bool ViewHost::isWindowDragArea(Point p) const {
    for (Element* e : chain(hitTest(p))) {
        if (isControl(e) || as<TextFieldNode>(e)) return false;
        if (auto* a = as<AttributeNode>(e); a && (a->attributes.windowDrag)) return true;
        if (auto* a = as<AttributeNode>(e); a && (!a->attributes.taps.empty() || a->attributes.dragPayload || a->attributes.dragGesture)) return false;
    }
    return false;
}

std::string ViewHost::tooltipAt(Point p) const {
    for (Element* e : chain(hitTest(p)))
        if (auto* a = as<AttributeNode>(e); a && a->attributes.help) return *a->attributes.help;
    return {};
}

// ---- Selecting text ----

Point ViewHost::fromWindow(const Element* e, Point p) const {
    std::vector<const Element*> path;
    for (; e; e = e->parent) path.push_back(e);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (auto t = (*it)->node->transform(**it)) p = t->inverted().map(p);
    return p;
}

bool ViewHost::isSelectableText(Element* hit) const {
    if (!hit || !as<TextNode>(hit) || !TextNode::isSelectable(*hit)) return false;
    // Texts inside controls, tappable or draggable views keep to those.
    for (Element* e : chain(hit)) {
        if (isControl(e)) return false;
        if (auto* a = as<AttributeNode>(e); a && (!a->attributes.taps.empty() || a->attributes.dragPayload || a->attributes.dragGesture)) return false;
    }
    return true;
}

// Foretells whether a press would move the keyboard, without changing anything. It repeats the
// rules of pointerDown(), so the two must be changed together.
bool ViewHost::takesKeyboardAt(Point p) const {
    if (Element* modal = modalElement(); modal && !modal->frame.contains(p)) return false;
    Element* hit = hitTest(p);
    if (isSelectableText(hit)) return true;
    Element* modal = modalElement();
    const bool keepsField = fieldInside(modal) != nullptr;
    for (Element* e : chain(hit)) {
        if (keepsField && !isInside(e, modal)) break;  // a dialog's frame, as in pointerDown
        if (as<TextFieldNode>(focusOwner(e)) || (as<AttributeNode>(e) && as<AttributeNode>(e)->attributes.focusable)) return true;
    }
    return false;
}

bool ViewHost::beginTextSelection(Element* hit, Point p, int clickCount) {
    if (!isSelectableText(hit)) return false;
    size_t at = TextNode::offsetAt(*hit, fromWindow(hit, p));
    TextSelection s;
    s.element = hit->identity;
    // The click count becomes the unit: 1 a position, 2 a word, 3 and more the whole text. A
    // single click selects an empty range, which shows nothing until the pointer moves.
    s.granularity = std::clamp(clickCount, 1, 3);
    if (s.granularity == 1) s.unit = {at, at};
    else if (s.granularity == 2) s.unit = TextNode::wordAround(*hit, at);
    else s.unit = {0, TextNode::shownText(*hit).size()};
    s.anchor = s.unit.first;
    s.head = s.unit.second;
    textSelection_ = s;
    selectingText_ = true;
    invalidate();
    return true;
}

std::optional<std::pair<size_t, size_t>> ViewHost::textSelectionIn(Identity id) const {
    if (!textSelection_ || textSelection_->element != id) return std::nullopt;
    Element* e = findByIdentity(id);
    if (!e || !as<TextNode>(e)) return std::nullopt;
    size_t size = TextNode::shownText(*e).size();
    // Orders the ends and limits them to the text shown now, which may have become shorter. Anchor
    // 12 and head 4 in a text of size 10 give 4..10. An empty range counts as no selection.
    size_t a = std::min({textSelection_->anchor, textSelection_->head, size}), b = std::min(std::max(textSelection_->anchor, textSelection_->head), size);
    if (a == b) return std::nullopt;
    return std::pair{a, b};
}

std::string ViewHost::selectedText() const {
    if (!textSelection_) return {};
    auto range = textSelectionIn(textSelection_->element);
    if (!range) return {};
    return TextNode::shownText(*findByIdentity(textSelection_->element)).substr(range->first, range->second - range->first);
}

bool ViewHost::copySelectedText() {
    auto text = selectedText();
    // False tells keyPress() that nothing was copied, so the key combination goes on to the other
    // handlers.
    if (text.empty()) return false;
    if (clipboardWriter_) clipboardWriter_(text, Clipboard::standard);
    return true;
}

void ViewHost::selectAllText(Element* text) {
    if (!text || !as<TextNode>(text) || !TextNode::isSelectable(*text)) return;
    size_t size = TextNode::shownText(*text).size();
    // The unit is the whole text with granularity 3, as after a triple click.
    textSelection_ = TextSelection{text->identity, 0, size, {0, size}, 3};
    if (clipboardWriter_ && size) clipboardWriter_(selectedText(), Clipboard::primarySelection);
    invalidate();
    update();
}

void ViewHost::clearTextSelection() {
    if (!textSelection_) return;
    textSelection_.reset();
    selectingText_ = false;
    invalidate();
}

// The context menu of the element itself goes before the items of a menu button. Without a
// presenter or items nothing opens.
void ViewHost::openMenu(Element* e, Point at) {
    std::vector<MenuItem> items;
    if (auto* a = as<AttributeNode>(e); a && a->attributes.contextMenu) items = *a->attributes.contextMenu;
    else if (auto* m = as<MenuButtonNode>(e)) items = m->items;
    if (menuPresenter_ && !items.empty()) menuPresenter_->present(items, at);
}

// ---- Finding and driving views ----

Element* ViewHost::findByIdentity(Identity identity) const {
    auto it = elements_.find(identity);
    return it == elements_.end() ? nullptr : it->second;
}

std::vector<Element*> ViewHost::findAll(std::string_view text) const {
    std::vector<Element*> out;
    walk(root_.get(), [&](Element* e) {
        if (auto* s = e->node->displayedText(*e); s && *s == text) out.push_back(e);
        if (auto* a = as<AttributeNode>(e); a && a->attributes.accessibilityLabel == text) out.push_back(e);
        return true;
    });
    return out;
}

Element* ViewHost::find(std::string_view text) const {
    Element* found = nullptr;
    walk(root_.get(), [&](Element* e) {
        if (found) return false;
        if (auto* s = e->node->displayedText(*e); s && *s == text) found = e;
        return true;
    });
    return found;
}

// Searches the labels of the whole tree first and turns to displayed text only when no label
// matches.
Element* ViewHost::findByLabel(std::string_view label) const {
    Element* found = nullptr;
    walk(root_.get(), [&](Element* e) {
        if (found) return false;
        if (auto* a = as<AttributeNode>(e); a && a->attributes.accessibilityLabel == label) found = e;
        return true;
    });
    return found ? found : find(label);
}

Element* ViewHost::findById(std::uint64_t id) const {
    Element* found = nullptr;
    walk(root_.get(), [&](Element* e) {
        if (found) return false;
        if (e->explicitId == id) found = e;
        return true;
    });
    return found;
}

// Picks the view a click on the centre of `e` would reach, provided it lies within `e`. If
// something else is hit there, it falls back to the first leaf below `e`. Views behind a modal
// give null.
Element* ViewHost::target(Element* e) const {
    if (!e || isBlockedByModal(e)) return nullptr;
    Element* hit = hitTest(toWindow(e, {e->frame.midX(), e->frame.midY()}));
    for (Element* x = hit; x; x = x->parent)
        if (x == e) return hit;
    while (!e->children.empty()) e = e->child();
    return e;
}

void ViewHost::tap(Element* e, int count) {
    e = target(e);
    if (!e) return;
    Identity id = e->identity;
    Identity control = 0;
    // Computed before the update below, which may free `e`.
    Point at = toWindow(e, {e->frame.midX(), e->frame.midY()});
    // Show the pressed state for one update, as a click does.
    for (Element* x : chain(e))
        if (isControl(x)) { if (x->environment.get<IsEnabledKey>()) pressed_ = control = x->identity; break; }
    if (pressed_) { invalidate(); update(); }
    pressed_ = 0;
    e = findByIdentity(id);
    // A style that draws its pressed look with other views (a bevel only while raised) rebuilds the
    // label, so the view tapped may be gone: what lies at the same point inside the control takes
    // the tap, as a click's release would, else the control itself.
    if (!e && control) {
        e = findByIdentity(control);
        Element* hit = hitTest(at);
        for (Element* x = hit; x && e; x = x->parent)
            if (x == e) { e = hit; break; }
    }
    if (e) dispatchTap(chain(e), count, true);
    invalidate();
    update();
}

// Sends counts 1 and 2 like two quick clicks, so a gesture for single taps on the way is offered
// both.
void ViewHost::doubleTap(Element* e) {
    e = target(e);
    if (!e) return;
    Identity id = e->identity;
    tap(e, 1);
    tap(findByIdentity(id), 2);
}

void ViewHost::longPress(Element* e) {
    for (Element* x : chain(target(e))) {
        if (as<MenuButtonNode>(x)) { openMenu(x, x->frame.origin()); break; }
        if (auto* a = as<AttributeNode>(x); a && a->attributes.contextMenu) { openMenu(x, x->frame.origin()); break; }
    }
    invalidate();
    update();
}

std::vector<MenuItem> ViewHost::contextMenu(Element* e) {
    for (Element* x : chain(target(e))) {
        if (auto* a = as<AttributeNode>(x); a && a->attributes.contextMenu) return *a->attributes.contextMenu;
        if (auto* m = as<MenuButtonNode>(x); m && !m->items.empty()) return m->items;
    }
    return {};
}

// Searches depth first, an item before its submenu. A matching title that is disabled or has no
// action ends the search of its list with false, even if a later item has the same title.
bool ViewHost::pick(const std::vector<MenuItem>& items, std::string_view title) {
    for (const auto& item : items) {
        if (item.title == title && !item.isSeparator) {
            if (!item.isEnabled || !item.action) return false;
            item.action();
            invalidate();
            update();
            return true;
        }
        if (!item.submenu.empty() && pick(item.submenu, title)) return true;
    }
    return false;
}

void ViewHost::hover(Element* e, bool inside) {
    if (!e) return;
    if (inside) pointerMove({e->frame.midX(), e->frame.midY()});
    else pointerExit();
}

Element* ViewHost::textField(Element* e) const {
    Element* found = nullptr;
    walk(e, [&](Element* x) {
        if (found) return false;
        if (as<TextFieldNode>(x)) found = x;
        return true;
    });
    return found;
}

void ViewHost::typeText(Element* field, const std::string& text) {
    field = textField(field);
    if (!field) return;
    if (!isFocused(field->identity)) setFocus(field->identity);
    auto* h = field->dataAs<TextFieldHandle>();
    if (h->edited) h->edited(text);
    invalidate();
    update();
}

// Starts at the field within `field` if there is one, otherwise at the view itself. Only the
// nearest submit action runs.
void ViewHost::submit(Element* field) {
    if (auto* f = textField(field)) field = f;
    for (Element* e : chain(field))
        if (auto* a = as<AttributeNode>(e); a && a->attributes.submit) { a->attributes.submit(); break; }
    invalidate();
    update();
}

void ViewHost::cancel(Element* field) {
    if (auto* f = textField(field)) field = f;
    for (Element* e : chain(field))
        if (auto* a = as<AttributeNode>(e); a && a->attributes.exitCommand) { a->attributes.exitCommand(); break; }
    invalidate();
    update();
}

// Lists the embedded views and text fields with their visible part. Hidden ones are included with
// their flag set; only inactive subtrees are missing. Clip, hidden and focused are handed down, so
// a view inherits them from those around it.
std::vector<PlatformViewPlacement> ViewHost::platformViews() const {
    std::vector<PlatformViewPlacement> out;
    std::function<void(Element*, Rect, bool, bool)> visit = [&](Element* e, Rect clip, bool hidden, bool focused) {
        if (!e->isActive) return;
        focused = focused || (focused_ && e->identity == focused_);
        if (auto* h = as<HiddenNode>(e); h && h->isHidden) hidden = true;
        if (e->node->isInvisible(*e)) hidden = true;
        if (as<ScrollNode>(e) || as<ClipNode>(e)) clip = clip.intersection(e->frame);
        if (auto* p = as<PlatformViewNode>(e))
            out.push_back({p->handle, e->identity, e->frame, e->frame.intersection(clip), hidden, focused, isBlockedByModal(e)});
        // Relies on the field having a record by now, as the pointer is not tested.
        if (as<TextFieldNode>(e))
            out.push_back({std::static_pointer_cast<PlatformViewHandle>(existingRecord(e->identity)->field), e->identity, e->frame,
                           e->frame.intersection(clip), hidden, focused, isBlockedByModal(e)});
        for (auto& c : e->children) visit(c.get(), clip, hidden, focused);
    };
    if (root_) visit(root_.get(), {-1e7, -1e7, 2e7, 2e7}, false, false);
    return out;
}

AccessibilityNode ViewHost::accessibilityTree() const { return accessibilityTree(nullptr); }

// Builds the tree bottom-up. Each element returns a list of nodes, and plain containers just pass
// on those of their children, so layout does not show up as levels. If `appliers` is given, it
// records for each node which modifiers shaped it.
AccessibilityNode ViewHost::accessibilityTree(std::unordered_map<Identity, std::vector<Element*>>* appliers) const {
    std::function<std::vector<AccessibilityNode>(Element*)> collect = [&](Element* e) -> std::vector<AccessibilityNode> {
        std::vector<AccessibilityNode> out;
        if (!e->isActive) return out;
        if (auto* h = as<HiddenNode>(e); h && h->isHidden) return out;
        auto children = [&] {
            std::vector<AccessibilityNode> all;
            for (auto& c : e->children)
                for (auto& n : collect(c.get())) all.push_back(std::move(n));
            return all;
        };
        auto joined = [](const std::vector<AccessibilityNode>& nodes) {
            std::string s;
            for (const auto& n : nodes) {
                if (n.label.empty()) continue;
                if (!s.empty()) s += ", ";
                s += n.label;
            }
            return s;
        };
        if (auto* t = as<TextNode>(e)) {
            out.push_back({t->text, "", Trait::staticText, e->frame, e->identity, {}});
            return out;
        }
        if (auto* f = as<TextFieldNode>(e)) {
            out.push_back({f->label, f->text.get(), 0, e->frame, e->identity, {}});
            return out;
        }
        if (isControl(e)) {
            auto inner = children();
            // A control is one node named after its contents: texts "Save" and "Now" give "Save,
            // Now". The nodes inside are not listed separately.
            AccessibilityNode n{joined(inner), "", as<ToggleNode>(e) ? unsigned(Trait::toggle) : unsigned(Trait::button), e->frame, e->identity, {}};
            if (auto* t = as<ToggleNode>(e)) n.value.assign(1, t->isOn.get() ? '1' : '0');
            out.push_back(std::move(n));
            return out;
        }
        auto* a = as<AttributeNode>(e);
        if (!a) return children();
        const auto& at = a->attributes;
        if (at.accessibilityHidden.value_or(false)) return out;
        auto inner = children();
        bool hasOwn = at.accessibilityLabel || at.accessibilityValue || at.accessibilityTraits || at.accessibilityChildren || at.accessibilityAdjust ||
                      !at.accessibilityActions.empty() || at.accessibilityDefault;
        if (!hasOwn) return inner;
        // Runs for inner modifiers first, so an outer label or value replaces an inner one, while
        // traits and actions add up.
        auto apply = [&](AccessibilityNode& n) {
            if (appliers) (*appliers)[n.identity].push_back(e);
            if (at.accessibilityLabel) n.label = *at.accessibilityLabel;
            if (at.accessibilityValue) n.value = *at.accessibilityValue;
            n.traits |= at.accessibilityTraits;
            if (at.accessibilityAdjust) n.traits |= Trait::adjustable;
            for (const auto& action : at.accessibilityActions) n.actions.push_back(action.first);
            if (at.accessibilityDefault) n.hasDefaultAction = true;
        };
        auto mode = at.accessibilityChildren;
        if (mode == AccessibilityChildren::contain) {
            AccessibilityNode n{"", "", 0, e->frame, e->identity, std::move(inner)};
            apply(n);
            out.push_back(std::move(n));
        } else if (inner.size() == 1 && !mode) {
            // The modifiers go onto the single child node, which keeps its own identity. Actions
            // are therefore found under the identity of the child and not under that of the
            // modifier.
            apply(inner[0]);
            out = std::move(inner);
        } else if (mode == AccessibilityChildren::combine || mode == AccessibilityChildren::ignore || !inner.empty() || at.accessibilityLabel) {
            AccessibilityNode n{mode == AccessibilityChildren::ignore ? "" : joined(inner), "", 0, e->frame, e->identity, {}};
            // The merged children disappear, but a button or toggle among them leaves its trait on
            // the combined node.
            for (const auto& c : inner) n.traits |= c.traits & (Trait::button | Trait::toggle);
            apply(n);
            out.push_back(std::move(n));
        }
        return out;
    };
    AccessibilityNode root{"", "", 0, {0, 0, size_.width, size_.height}, 0, {}};
    if (root_) root.children = collect(root_.get());
    return modalOnly(std::move(root));
}

}  // namespace korvel::ui
