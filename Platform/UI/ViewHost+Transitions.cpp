// Opacity transitions: a view fades in when it is added under an animation, and a removed one
// is drawn from what it last drew, fading out, by the parent it had.
#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

namespace {

class TransitionNode : public Node {
public:
    View child;
    Transition transition = Transition::identity;
    void build(BuildContext& cx) const override {
        if (transition == Transition::opacity) {
            auto& record = cx.host().record(cx.identity());
            // New under an animation: it starts from clear.
            if (!record.opacity) record.opacity = cx.environment<AnimationKey>() ? 0.0 : 1.0;
            cx.host().setOpacityTarget(cx.identity(), 1, cx.env());
        }
        cx.child(child, 0);
    }
    bool isTransparent() const override { return true; }
    void draw(const Element& e, DrawContext& dc) const override {
        if (transition != Transition::opacity) return Node::draw(e, dc);
        double shown = e.host->presentedOpacity(e.identity, 1);
        size_t begin = dc.list.size();
        if (shown < 1) dc.list.beginLayer({shown, 0, {}, e.extent, 0});
        Node::draw(e, dc);
        if (shown < 1) dc.list.endLayer();
        e.host->noteTransitionDrawn(e.identity, begin, dc.list.size());
    }
};

}  // namespace

View View::transition(Transition transition) const {
    auto n = std::make_shared<TransitionNode>();
    n->child = *this;
    n->transition = transition;
    return View(n);
}

void ViewHost::keepRemovedView(Identity id) {
    auto old = previousElements_.find(id);
    auto drawn = transitionItems_.find(id);
    if (old == previousElements_.end() || !old->second->parent || drawn == transitionItems_.end()) return;
    const Element& gone = *old->second;
    // It fades when the update that removes it animates where it was: at its parent.
    Element* parent = findByIdentity(gone.parent->identity);
    if (!parent) return;
    std::optional<Animation> animation = parent->environment.get<AnimationKey>();
    if (!animation || parent->environment.get<ReduceMotionKey>()) return;
    RemovedView r;
    r.parent = parent->identity;
    auto [begin, end] = drawn->second;
    const auto& items = displayList_.items();
    for (size_t i = begin; i < std::min(end, items.size()); ++i) r.items.push_back(items[i]);
    r.bounds = gone.extent;
    r.from = presentedOpacity(id, 1);
    r.start = now();
    r.animation = *animation;
    removed_.push_back(std::move(r));
}

void ViewHost::drawRemovedViews(Identity parent, DrawContext& dc) {
    double t = now();
    for (const auto& r : removed_) {
        if (r.parent != parent) continue;
        double opacity = r.from * (1 - r.animation.progress(t - r.start));
        if (opacity <= 0) continue;
        dc.list.beginLayer({opacity, 0, {}, r.bounds, 0});
        for (const auto& item : r.items) dc.list.append(item);
        dc.list.endLayer();
    }
}

}  // namespace korvel::ui
