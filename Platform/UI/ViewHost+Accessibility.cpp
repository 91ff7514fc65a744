// Actions of assistive technologies beyond reading: press, adjust, announcements, modal elements.
#include "Platform/UI/NodeTypes.h"

namespace korvel::ui {

using namespace detail;

namespace {
void collectModal(const AccessibilityNode& n, std::vector<AccessibilityNode>& out) {
    // A modal found inside another one is not listed on its own: the walk stops at the outer one,
    // which still holds it among its children.
    if (n.traits & Trait::modal) {
        out.push_back(n);
        return;
    }
    for (const auto& c : n.children) collectModal(c, out);
}
}  // namespace

// Narrows the tree to the modal subtrees by replacing the root's children; the root's own frame
// and label stay. Without a modal the tree comes back unchanged.
AccessibilityNode modalOnly(AccessibilityNode root) {
    std::vector<AccessibilityNode> modal;
    for (const auto& c : root.children) collectModal(c, modal);
    if (!modal.empty()) root.children = std::move(modal);
    return root;
}

// Builds the accessibility tree again just to learn which elements contributed to `node`. Inner
// modifiers are applied before outer ones, so the innermost that offers an action wins. The
// returned element is valid only until the next rebuild.
std::pair<std::function<void()>, Element*> ViewHost::accessibilityActionOf(
    Identity node, const std::function<std::function<void()>(const Attributes&)>& pick) const {
    std::unordered_map<Identity, std::vector<Element*>> appliers;
    accessibilityTree(&appliers);
    auto it = appliers.find(node);
    if (it == appliers.end()) return {};
    for (Element* e : it->second)
        if (auto* a = attributesOf(e))
            if (auto action = pick(*a)) return {std::move(action), e};
    return {};
}

bool ViewHost::accessibilityPress(Identity node) {
    Element* e = findByIdentity(node);
    if (!e) return false;
    auto [action, owner] = accessibilityActionOf(node, [](const Attributes& a) { return a.accessibilityDefault; });
    if (!action) {
        tap(e);
        return true;
    }
    // Checked before the action runs, since the action may rebuild the tree and free `owner`. The
    // appliers also cover nodes behind a modal view, hence the second test.
    if (!owner->environment.get<IsEnabledKey>() || isBlockedByModal(owner)) return false;
    action();
    invalidate();
    update();
    return true;
}

bool ViewHost::accessibilityPerform(Identity node, std::string_view name) {
    auto [action, owner] = accessibilityActionOf(node, [name](const Attributes& a) -> std::function<void()> {
        for (const auto& [n, fn] : a.accessibilityActions)
            if (n == name) return fn;
        return {};
    });
    if (!action || !owner->environment.get<IsEnabledKey>() || isBlockedByModal(owner)) return false;
    action();
    invalidate();
    update();
    return true;
}

bool ViewHost::accessibilityAdjust(Identity node, AccessibilityAdjustment direction) {
    // The node is the element that carries the modifiers, or the view inside them.
    std::function<void(AccessibilityAdjustment)> action;
    Element* e = findByIdentity(node);
    // Looks inwards first. Each view is examined before its transparency is tested, so the first
    // view that is not transparent still gets its chance, and nothing below it does.
    for (Element* x = e; x && !action; x = x->child()) {
        if (auto* a = attributesOf(x); a && a->accessibilityAdjust) action = a->accessibilityAdjust;
        if (!x->node->isTransparent()) break;
    }
    // Then outwards through the modifiers directly around the element; the first ancestor without
    // attributes ends the climb, so the handler of a farther container is not taken.
    for (Element* x = e ? e->parent : nullptr; x && !action && attributesOf(x); x = x->parent)
        if (attributesOf(x)->accessibilityAdjust) action = attributesOf(x)->accessibilityAdjust;
    if (!action) return false;
    action(direction);
    invalidate();
    update();
    return true;
}

void ViewHost::announce(const std::string& message) {
    if (announcer_ && !message.empty()) announcer_(message);
}

View View::accessibilityAdjustableAction(std::function<void(AccessibilityAdjustment)> action) const {
    Attributes a;
    a.accessibilityAdjust = std::move(action);
    return View(std::make_shared<AttributeNode>(*this, std::move(a)));
}

View View::accessibilityAction(std::string name, std::function<void()> action) const {
    Attributes a;
    a.accessibilityActions.emplace_back(std::move(name), std::move(action));
    return View(std::make_shared<AttributeNode>(*this, std::move(a)));
}

View View::accessibilityDefaultAction(std::function<void()> action) const {
    Attributes a;
    a.accessibilityDefault = std::move(action);
    return View(std::make_shared<AttributeNode>(*this, std::move(a)));
}

}  // namespace korvel::ui
