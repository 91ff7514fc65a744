// Drags under the pointer: drag gestures with their translation, and payloads dragged from a view to
// drop destinations in this host (or handed to the backend to leave the window).
#include <cmath>

#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

using namespace detail;

namespace {
DragValue dragValue(Point start, Point at) { return {start, at, {at.x - start.x, at.y - start.y}}; }
}  // namespace

// Prepares a possible drag at the press and clears what an earlier press left. `chain` runs from
// the hit view outwards, and the first enabled view with a gesture or payload ends the search, so
// at most one of `gesture_` and `dragPayload_` is set. On one view a gesture goes before a
// payload.
void ViewHost::beginPointerDrag(const std::vector<Element*>& chain, Point p) {
    dragging_ = false;
    dragPayload_.reset();
    dragSource_ = 0;
    gesture_.reset();
    // The innermost view with a drag gesture or a payload takes the drag.
    for (Element* e : chain) {
        auto* a = attributesOf(e);
        if (!a || !e->environment.get<IsEnabledKey>()) continue;
        if (a->dragGesture) {
            // The shape is taken at the press and kept, because pointerShapeAt() returns it while
            // the gesture is active, wherever the pointer goes.
            gesture_ = GestureState{e->identity, p, false, pointerShapeAt(p)};
            if (a->dragGesture->minimumDistance <= 0) {
                // With a minimum distance of zero the gesture is active from the press, with a
                // translation of (0, 0), and its release ends a drag instead of tapping.
                gesture_->active = true;
                if (auto changed = a->dragGesture->onChanged) changed(dragValue(p, p));
                invalidate();
            }
            return;
        }
        if (a->dragPayload) {
            dragPayload_ = a->dragPayload;
            dragSource_ = e->identity;
            return;
        }
    }
}

// Returns true when the drag uses the move, and pointerMove() then leaves hovering alone. This
// holds for a gesture that is still short of its minimum distance too.
bool ViewHost::continuePointerDrag(Point p) {
    if (gesture_) {
        auto* a = attributesOf(findByIdentity(gesture_->target));
        if (!a || !a->dragGesture) {
            gesture_.reset();
            return false;
        }
        double distance = std::hypot(p.x - gesture_->start.x, p.y - gesture_->start.y);
        // With a minimum of 10, a press at (0, 0) and a move to (6, 8) gives a distance of exactly
        // 10 and starts the gesture.
        if (!gesture_->active && distance >= a->dragGesture->minimumDistance) {
            gesture_->active = true;
            pressed_ = 0;  // a drag is no click
        }
        if (gesture_->active) {
            if (auto changed = a->dragGesture->onChanged) changed(dragValue(gesture_->start, p));
            invalidate();
            update();
        }
        return true;
    }
    // A payload needs more than 3 units of travel: an offset of (3, 0) is still a click, (3, 1) is
    // about 3.16 and starts the drag.
    if (dragPayload_ && !dragging_ && std::hypot(p.x - pressPoint_.x, p.y - pressPoint_.y) > 3) {
        DragPayload payload = *dragPayload_;
        dragPayload_.reset();
        pressed_ = 0;
        invalidate();
        if (auto* a = attributesOf(findByIdentity(dragSource_)); a && a->dragStarted) {
            // The callback is copied, as calling it may rebuild the tree and free the attributes
            // that hold it.
            auto started = a->dragStarted;
            started();
        }
        update();
        if (dragPresenter_) {
            // The toolkit runs the drag from here; its drops come back through dragMoved / performDrop.
            dragPresenter_->startDrag(payload);
            invalidate();
            update();
            return true;
        }
        dragging_ = true;
        movingPayload_ = payload;
    }
    if (dragging_ && movingPayload_) {
        dragMoved(*movingPayload_, p);
        update();
        return true;
    }
    return false;
}

// Returns false when no drag had begun, so that pointerUp() goes on to treat the release as a
// click.
bool ViewHost::endPointerDrag(Point p) {
    dragPayload_.reset();
    if (gesture_) {
        GestureState g = *gesture_;
        // Cleared before onEnded runs, so code called from there finds no gesture under way.
        gesture_.reset();
        if (!g.active) return false;
        if (auto* a = attributesOf(findByIdentity(g.target)); a && a->dragGesture && a->dragGesture->onEnded) {
            auto ended = a->dragGesture->onEnded;
            ended(dragValue(g.start, p));
        }
        return true;
    }
    if (!dragging_) return false;
    dragging_ = false;
    performDrop(p);
    return true;
}

Element* ViewHost::dropTargetAt(const DragPayload& payload, Point p) const {
    for (Element* e : chain(hitTest(p)))
        if (auto* a = attributesOf(e); a && a->drop && a->drop->accepts(payload) && e->environment.get<IsEnabledKey>()) return e;
    return nullptr;
}

// Tells destinations of a change only: `exited` goes to the old one, then `entered` to the new
// one. Further moves over the same destination call neither.
bool ViewHost::dragMoved(const DragPayload& payload, Point p) {
    movingPayload_ = payload;
    Element* target = dropTargetAt(payload, p);
    Identity id = target ? target->identity : 0;
    if (id == dropTarget_) return target != nullptr;
    if (auto* old = attributesOf(findByIdentity(dropTarget_)); old && old->drop && old->drop->exited) {
        auto exited = old->drop->exited;
        exited();
    }
    dropTarget_ = id;
    if (target) {
        if (auto entered = attributesOf(target)->drop->entered) entered(payload, p);
    }
    invalidate();
    update();
    return id != 0;
}

void ViewHost::dragExited() {
    if (auto* old = attributesOf(findByIdentity(dropTarget_)); old && old->drop && old->drop->exited) {
        auto exited = old->drop->exited;
        exited();
    }
    dropTarget_ = 0;
    movingPayload_.reset();
    invalidate();
    update();
}

bool ViewHost::performDrop(Point p) {
    bool taken = false;
    if (movingPayload_) {
        DragPayload payload = *movingPayload_;
        // A drop may arrive with no current destination; one move to the same point looks for it
        // first.
        if (!findByIdentity(dropTarget_)) dragMoved(payload, p);
        if (auto* a = attributesOf(findByIdentity(dropTarget_)); a && a->drop) {
            // A copy, because `exited` runs first and may free the node that holds the delegate.
            DropDelegate delegate = *a->drop;
            if (delegate.exited) delegate.exited();
            taken = delegate.performDrop && delegate.performDrop(payload, p);
        }
    }
    dropTarget_ = 0;
    movingPayload_.reset();
    invalidate();
    update();
    return taken;
}

PointerShape ViewHost::pointerShapeAt(Point p) const {
    if (gesture_ && gesture_->active) return gesture_->shape;
    Element* hit = hitTest(p);
    for (Element* e : chain(hit))
        if (auto* a = attributesOf(e); a && a->pointerShape) return *a->pointerShape;
    if (hit && dynamic_cast<const TextNode*>(hit->node) && TextNode::isSelectable(*hit)) return PointerShape::iBeam;
    return PointerShape::arrow;
}

// Performs a whole drag at once, from the innermost payload around `from` to the centre of `to`,
// without the distance test of a pointer drag.
void ViewHost::drag(Element* from, Element* to) {
    if (!from || !to) return;
    std::optional<DragPayload> payload;
    for (Element* x : chain(from)) {
        auto* a = attributesOf(x);
        if (!a || !a->dragPayload) continue;
        payload = a->dragPayload;
        if (auto started = a->dragStarted) started();
        break;
    }
    if (!payload) return;
    update();
    Point at{to->frame.midX(), to->frame.midY()};
    dragMoved(*payload, at);
    performDrop(at);
}

}  // namespace korvel::ui
