/*
 * Presents a hosted view tree to Qt's accessibility through interfaces that keep a node's
 * identity, not the node. HostAccessible stands for the widget and finds or creates a
 * NodeAccessible for an identity. A NodeAccessible looks its node up again when queried, so it
 * reports current data and becomes invalid once the node has left the tree. Actions travel back to
 * the view host under the same identity.
 */
#include "Platform/Qt/ViewAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include "Platform/Qt/ViewHostWidget.h"

namespace korvel::qt {

using ui::AccessibilityNode;

namespace {

// Finds a node by identity in the host's current tree; `path` receives its ancestors.
const AccessibilityNode* findNode(const AccessibilityNode& root, ui::Identity id, std::vector<const AccessibilityNode*>* path = nullptr) {
    // The root itself is not compared; the search begins with its children and goes depth first.
    for (const auto& c : root.children) {
        if (c.identity == id) return &c;
        if (auto* found = findNode(c, id, path)) {
            // Added in front while the recursion unwinds, so the path runs from the outermost
            // ancestor to the direct parent. Looking for C in A > B > C gives A, B; a top-level
            // node leaves the path empty.
            if (path) path->insert(path->begin(), &c);
            return found;
        }
    }
    return nullptr;
}

class NodeAccessible;

class HostAccessible : public QAccessibleWidget {
public:
    explicit HostAccessible(ViewHostWidget* w) : QAccessibleWidget(w, QAccessible::Pane) {}
    ViewHostWidget* host() const { return static_cast<ViewHostWidget*>(widget()); }
    // Builds the tree anew and overwrites cache_ at each call, so a reference or node pointer
    // taken from it holds only until the next call.
    const AccessibilityNode& tree() const {
        cache_ = host()->host().accessibilityTree();
        return cache_;
    }
    QAccessibleInterface* interfaceFor(const AccessibilityNode& node) const;
    int childCount() const override { return int(tree().children.size()) + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        const auto& t = tree();
        if (index < 0) return nullptr;
        if (index < int(t.children.size())) return interfaceFor(t.children[size_t(index)]);
        // Child widgets are numbered after the tree's nodes: with 3 top-level nodes, index 4 asks
        // the base class for its child 1.
        return QAccessibleWidget::child(index - int(t.children.size()));
    }
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    mutable AccessibilityNode cache_;
    // Remembers the id under which Qt registered each node's interface, so that a node keeps one
    // interface object across rebuilt trees. The index lookups compare pointers and depend on
    // that.
    mutable std::map<ui::Identity, QAccessible::Id> ids_;
};

// One node of the tree, for as long as the widget lives and the identity can be found. Queries on
// a vanished node give empty or neutral answers.
class NodeAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    NodeAccessible(ViewHostWidget* widget, ui::Identity id) : widget_(widget), id_(id) {}
    bool isValid() const override { return widget_ && node(); }
    // Nodes have no QObject behind them, which is why interfaceFor() registers their interfaces by
    // id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        std::vector<const AccessibilityNode*> path;
        auto* host = hostInterface();
        if (!host || !findNode(host->tree(), id_, &path)) return nullptr;
        // The last ancestor in the path is the direct parent; an empty path means the node hangs
        // directly under the host.
        return path.empty() ? static_cast<QAccessibleInterface*>(host) : host->interfaceFor(*path.back());
    }
    QAccessibleInterface* child(int index) const override {
        auto* n = node();
        if (!n || index < 0 || index >= int(n->children.size())) return nullptr;
        return hostInterface()->interfaceFor(n->children[size_t(index)]);
    }
    int childCount() const override { return node() ? int(node()->children.size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* n = node();
        if (!n) return -1;
        for (int i = 0; i < int(n->children.size()); ++i)
            if (this->child(i) == child) return i;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QString text(QAccessible::Text t) const override {
        auto* n = node();
        if (!n) return {};
        if (t == QAccessible::Name) return QString::fromStdString(n->label);
        if (t == QAccessible::Value) return QString::fromStdString(n->value);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        auto* n = node();
        if (!n || !widget_) return {};
        // The frame is in the widget's coordinates, while Qt expects screen coordinates. Fractions
        // are cut off.
        QPoint origin = widget_->mapToGlobal(QPoint(int(n->frame.x), int(n->frame.y)));
        return {origin, QSize(int(n->frame.width), int(n->frame.height))};
    }
    QAccessible::Role role() const override {
        auto* n = node();
        if (!n) return QAccessible::NoRole;
        // A node can carry several traits and the first match wins, so the order matters: one that
        // is both toggle and button is reported as a check box. Children count only when none of
        // these traits is set.
        if (n->traits & ui::Trait::adjustable) return QAccessible::Slider;
        if (n->traits & ui::Trait::modal) return QAccessible::Dialog;
        if (n->traits & ui::Trait::toggle) return QAccessible::CheckBox;
        if (n->traits & ui::Trait::button) return QAccessible::Button;
        if (n->traits & ui::Trait::header) return QAccessible::Heading;
        if (n->traits & ui::Trait::image) return QAccessible::Graphic;
        if (!n->children.empty()) return QAccessible::Grouping;
        return QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        auto* n = node();
        if (n && (n->traits & ui::Trait::selected)) s.selected = true;
        if (n && (n->traits & ui::Trait::modal)) s.modal = true;
        if (n && (n->traits & ui::Trait::toggle)) {
            s.checkable = true;
            // A toggle carries its state in its value: "1" is on, anything else is off.
            s.checked = n->value == "1";
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        // The action interface is offered only while the node has at least one action, so plain
        // text is not presented as something to operate.
        if (t == QAccessible::ActionInterface && !actionNames().isEmpty()) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override {
        QStringList names;
        auto* n = node();
        if (!n) return names;
        if ((n->traits & (ui::Trait::button | ui::Trait::toggle)) || n->hasDefaultAction) names << pressAction();
        if (n->traits & ui::Trait::adjustable) names << increaseAction() << decreaseAction();
        for (const auto& action : n->actions) names << QString::fromStdString(action);
        return names;
    }
    void doAction(const QString& name) override {
        // Checked against the node's present actions, so a request for one that has since
        // disappeared does nothing.
        if (!widget_ || !actionNames().contains(name)) return;
        auto& host = widget_->host();
        // The standard names first: a named action cannot stand in for press or adjust.
        if (name == pressAction()) host.accessibilityPress(id_);
        else if (name == increaseAction()) host.accessibilityAdjust(id_, ui::AccessibilityAdjustment::increment);
        else if (name == decreaseAction()) host.accessibilityAdjust(id_, ui::AccessibilityAdjustment::decrement);
        else host.accessibilityPerform(id_, name.toStdString());
        widget_->refresh();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    HostAccessible* hostInterface() const {
        // The cast relies on factory() below, which makes a HostAccessible for a ViewHostWidget.
        return widget_ ? static_cast<HostAccessible*>(QAccessible::queryAccessibleInterface(widget_.data())) : nullptr;
    }
    const AccessibilityNode* node() const {
        auto* host = hostInterface();
        return host ? findNode(host->tree(), id_) : nullptr;
    }
    QPointer<ViewHostWidget> widget_;
    ui::Identity id_;
};

// Reuses the registered interface while Qt still knows its id. Otherwise, as after Qt has dropped
// it, a new one is registered and replaces the stored id.
QAccessibleInterface* HostAccessible::interfaceFor(const AccessibilityNode& node) const {
    auto it = ids_.find(node.identity);
    if (it != ids_.end())
        if (auto* existing = QAccessible::accessibleInterface(it->second)) return existing;
    auto* iface = new NodeAccessible(host(), node.identity);
    ids_[node.identity] = QAccessible::registerAccessibleInterface(iface);
    return iface;
}

int HostAccessible::indexOfChild(const QAccessibleInterface* child) const {
    for (int i = 0; i < childCount(); ++i)
        if (this->child(i) == child) return i;
    return -1;
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    // Null for other objects tells Qt to look for an interface elsewhere.
    if (auto* w = dynamic_cast<ViewHostWidget*>(object)) return new HostAccessible(w);
    return nullptr;
}

}  // namespace

void announce(ViewHostWidget* widget, const std::string& message) {
    // Without a widget there is nothing to attach the alert to, so the message is dropped.
    if (!widget) return;
    // The host's description carries the message while the alert is read.
    widget->setAccessibleDescription(QString::fromStdString(message));
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void installViewAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

}  // namespace korvel::qt
