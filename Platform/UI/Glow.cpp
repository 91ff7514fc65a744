/*
 * Turns a look's effects into shadow settings and, while the tree is built, writes them to the
 * platform view or text field that the modifier wraps.
 */
#include "Platform/UI/Glow.h"

#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

void applyGlow(PlatformGlow& glow, const std::optional<GlowEffects>& effects, GlowLevel level) {
    if (!effects) {
        glow.opacity = 0;
        return;
    }
    const auto& radii = effects->glowRadii;
    // The second level needs two radii, the others one: an empty list turns the glow off before
    // back() could read it, and a single radius gives the second level no glow.
    size_t needed = level == GlowLevel::second ? 2 : 1;
    if (radii.size() < needed) {
        glow.opacity = 0;
        return;
    }
    double radius = level == GlowLevel::first ? radii[0] : level == GlowLevel::second ? radii[1] : radii.back();
    glow.radius = radius * 0.5;
    glow.color = effects->glow;
    glow.color.opacity = 1;
    glow.opacity = effects->glow.opacity;
}

namespace {

// Applies the glow to the platform view (or text field) that the modified view is.
class PlatformGlowNode : public Node {
public:
    View child;
    std::optional<GlowEffects> effects;
    GlowLevel level = GlowLevel::last;
    bool isTransparent() const override { return true; }
    void build(BuildContext& cx) const override {
        Element* e = cx.child(child, 0);
        for (; e; e = e->child()) {
            if (auto* p = dynamic_cast<const detail::PlatformViewNode*>(e->node)) {
                applyGlow(p->handle->glow, effects, level);
                break;
            }
            // The node type is tested first because dataAs casts the element's data unchecked.
            if (dynamic_cast<const detail::TextFieldNode*>(e->node)) {
                if (auto* f = e->dataAs<TextFieldHandle>()) applyGlow(f->glow, effects, level);
                break;
            }
            // Only transparent wrappers are walked through; any other node ends the search, so
            // views inside it keep their glow settings.
            if (!e->node->isTransparent()) break;
        }
    }
};

}  // namespace

View View::platformGlow(std::optional<GlowEffects> effects, GlowLevel level) const {
    auto n = std::make_shared<PlatformGlowNode>();
    n->child = *this;
    n->effects = std::move(effects);
    n->level = level;
    return View(n);
}

}  // namespace korvel::ui
