#include "Platform/Qt/ViewHostWidget.h"

#include "Platform/Qt/Clipboard.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <set>

#include "Platform/Qt/DesktopAppearance.h"
#include "Platform/Qt/FramelessWindow.h"
#include "Platform/Qt/QtGlow.h"
#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"
#include "Platform/Qt/ViewAccessibility.h"
#include "Platform/Qt/ViewMenu.h"
#include "Platform/Runtime/Executors.h"

namespace korvel::qt {

using namespace korvel::ui;

ui::Size QtWidgetHandle::idealSize() const {
    if (!widget) return {0, 0};
    QSize s = widget->sizeHint();
    return {double(std::max(0, s.width())), double(std::max(0, s.height()))};
}

QKeySequence toQKeySequence(const KeyCombo& combo) {
    int key = 0;
    switch (Key(combo.key)) {
    case Key::returnKey: key = Qt::Key_Return; break;
    case Key::escape: key = Qt::Key_Escape; break;
    case Key::tab: key = Qt::Key_Tab; break;
    case Key::backspace: key = Qt::Key_Backspace; break;
    case Key::deleteKey: key = Qt::Key_Delete; break;
    case Key::up: key = Qt::Key_Up; break;
    case Key::down: key = Qt::Key_Down; break;
    case Key::left: key = Qt::Key_Left; break;
    case Key::right: key = Qt::Key_Right; break;
    case Key::home: key = Qt::Key_Home; break;
    case Key::end: key = Qt::Key_End; break;
    case Key::pageUp: key = Qt::Key_PageUp; break;
    case Key::pageDown: key = Qt::Key_PageDown; break;
    default: {
        char32_t c = combo.key;
        QString s = QString::fromUcs4(&c, 1).toUpper();
        key = s.isEmpty() ? 0 : s.at(0).unicode();
        break;
    }
    }
    int mods = 0;
    if (combo.modifiers & Modifier::shift) mods |= Qt::SHIFT;
    if (combo.modifiers & Modifier::control) mods |= Qt::CTRL;
    if (combo.modifiers & Modifier::alt) mods |= Qt::ALT;
    if (combo.modifiers & Modifier::meta) mods |= Qt::META;
    return QKeySequence(key | mods);
}

std::optional<KeyCombo> keyComboOf(int qtKey, Qt::KeyboardModifiers m, const QString& text) {
    unsigned mods = 0;
    if (m & Qt::ShiftModifier) mods |= Modifier::shift;
    if (m & Qt::ControlModifier) mods |= Modifier::control;
    if (m & Qt::AltModifier) mods |= Modifier::alt;
    if (m & Qt::MetaModifier) mods |= Modifier::meta;
    switch (qtKey) {
    case Qt::Key_Return: case Qt::Key_Enter: return KeyCombo::of(Key::returnKey, mods);
    case Qt::Key_Escape: return KeyCombo::of(Key::escape, mods);
    case Qt::Key_Tab: return KeyCombo::of(Key::tab, mods);
    case Qt::Key_Backtab: return KeyCombo::of(Key::tab, mods | Modifier::shift);
    case Qt::Key_Backspace: return KeyCombo::of(Key::backspace, mods);
    case Qt::Key_Delete: return KeyCombo::of(Key::deleteKey, mods);
    case Qt::Key_Up: return KeyCombo::of(Key::up, mods);
    case Qt::Key_Down: return KeyCombo::of(Key::down, mods);
    case Qt::Key_Left: return KeyCombo::of(Key::left, mods);
    case Qt::Key_Right: return KeyCombo::of(Key::right, mods);
    case Qt::Key_Home: return KeyCombo::of(Key::home, mods);
    case Qt::Key_End: return KeyCombo::of(Key::end, mods);
    case Qt::Key_PageUp: return KeyCombo::of(Key::pageUp, mods);
    case Qt::Key_PageDown: return KeyCombo::of(Key::pageDown, mods);
    default: break;
    }
    // Letters are named lower case; Shift is a modifier.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return KeyCombo{std::uint32_t('a' + (qtKey - Qt::Key_A)), mods};
    if (qtKey >= 0x20 && qtKey < 0x7f) return KeyCombo{std::uint32_t(qtKey), mods};
    if (!text.isEmpty()) return KeyCombo{text.toUcs4().value(0), mods};
    return std::nullopt;
}

QMenu* buildMenu(const std::vector<MenuItem>& items, QWidget* parent, std::function<void()> afterAction) {
    auto* menu = new ViewMenu(parent);
    fillMenu(menu, items, std::move(afterAction));
    return menu;
}

QString menuText(const std::string& title, const std::string& subtitle) {
    // Titles are plain text (names of Macs, profiles, files): no mnemonics, no column breaks.
    auto plain = [](const std::string& s) { return QString::fromStdString(s).replace('&', "&&").replace('\t', ' '); };
    QString text = plain(title);
    if (!subtitle.empty()) text += '\t' + plain(subtitle);
    return text;
}

void fillMenu(QMenu* menu, const std::vector<MenuItem>& items, std::function<void()> afterAction) {
    for (const auto& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
        } else if (!item.submenu.empty()) {
            QMenu* sub = buildMenu(item.submenu, menu, afterAction);
            sub->setTitle(menuText(item.title, item.subtitle));
            menu->addMenu(sub);
        } else {
            QAction* a = menu->addAction(menuText(item.title, item.subtitle));
            a->setEnabled(item.isEnabled && item.action);
            if (item.isChecked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            if (item.shortcut) a->setShortcut(toQKeySequence(*item.shortcut));
            if (item.role == ButtonRole::destructive) a->setProperty(ViewMenu::roleProperty, QStringLiteral("destructive"));
            auto action = item.action;
            QObject::connect(a, &QAction::triggered, menu, [action, afterAction] {
                if (action) action();
                if (afterAction) afterAction();
            });
        }
    }
}

namespace {

// Paints one segment of the host's display list: what lies above one platform view.
class LayerWidget final : public QWidget {
public:
    LayerWidget(ViewHost& host, QWidget* parent) : QWidget(parent), host_(host) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }
    // `repaint`: the host's drawing changed since it was last on screen.
    void show(size_t begin, size_t end, bool repaint) {
        if (begin != begin_ || end != end_) repaint = true;
        begin_ = begin;
        end_ = end;
        setGeometry(parentWidget()->rect());
        setVisible(true);
        if (repaint) update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QtPainter p(painter);
        host_.displayList().replay(p, begin_, end_);
    }

private:
    ViewHost& host_;
    size_t begin_ = 0, end_ = 0;
};

// Takes the pointer where a layer above a platform view draws (or everywhere outside a modal
// view's own platform views) and hands it to the host widget.
class InputWidget final : public QWidget {
public:
    explicit InputWidget(QWidget* host) : QWidget(host) {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::Leave:
        case QEvent::ToolTip:
            // The input widget covers the host at its origin, so positions carry over as they are.
            return QCoreApplication::sendEvent(parentWidget(), e);
        default:
            return QWidget::event(e);
        }
    }
    void paintEvent(QPaintEvent*) override {}
};

bool sameText(const TextRun& a, const TextRun& b) {
    return a.text == b.text && a.font == b.font && a.baseline == b.baseline && a.width == b.width && a.tracking == b.tracking &&
           a.tabularDigits == b.tabularDigits && a.paint == b.paint && a.underline == b.underline;
}

bool sameLayer(const LayerStyle& a, const LayerStyle& b) {
    return a.opacity == b.opacity && a.blurRadius == b.blurRadius && a.shadows == b.shadows && a.bounds == b.bounds &&
           a.brightness == b.brightness;
}

// Whether two display lists draw the same: item for item, every field.
bool sameDrawing(const DisplayList& a, const DisplayList& b) {
    return std::equal(a.items().begin(), a.items().end(), b.items().begin(), b.items().end(), [](const auto& x, const auto& y) {
        return x.kind == y.kind && x.platformView == y.platformView && x.rect == y.rect && x.path == y.path && x.paint == y.paint &&
               x.rule == y.rule && x.antialias == y.antialias && x.stroke == y.stroke && sameText(x.text, y.text) &&
               sameLayer(x.layer, y.layer) && x.source == y.source && x.transform == y.transform && x.passesHits == y.passesHits &&
               x.takesHits == y.takesHits;
    });
}

QRect outward(const Rect& r) {
    int x0 = int(std::floor(r.x)), y0 = int(std::floor(r.y));
    return QRect(x0, y0, int(std::ceil(r.maxX())) - x0, int(std::ceil(r.maxY())) - y0);
}

}  // namespace

ViewHostWidget::ViewHostWidget(std::function<View(BuildContext&)> root, QWidget* parent)
    : QWidget(parent), host_(mainExecutor(), std::move(root), qtTextMeasurer()), ticker_(new QTimer(this)), wake_(new QTimer(this)) {
    installViewAccessibility();
    setMouseTracking(true);
    // Tab reaches the views; a click gives them the keyboard only where they use it (the press).
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    host_.setMenuPresenter(this);
    host_.setDragPresenter(this);
    host_.setAnnouncer([this](const std::string& message) { announce(this, message); });
    host_.setClipboardWriter(
        [](const std::string& text, ViewHost::Clipboard which) { setClipboardText(text, which == ViewHost::Clipboard::primarySelection); });
    setAcceptDrops(true);
    host_.setNeedsUpdateHandler([this] { scheduleRefresh(); });
    host_.setEnvironmentValue<ColorSchemeKey>(DesktopAppearance::shared().colorScheme());
    host_.setEnvironmentValue<ReduceMotionKey>(DesktopAppearance::shared().reducesMotion());
    DesktopAppearance::shared().onChange(this, [this] {
        host_.setEnvironmentValue<ColorSchemeKey>(DesktopAppearance::shared().colorScheme());
        host_.setEnvironmentValue<ReduceMotionKey>(DesktopAppearance::shared().reducesMotion());
    });
    wake_->setSingleShot(true);
    connect(wake_, &QTimer::timeout, this, [this] {
        host_.tick();
        refresh();
    });
    ticker_->setInterval(16);
    connect(ticker_, &QTimer::timeout, this, [this] {
        host_.tick();
        syncPlatformViews();
        update();
        if (!host_.isAnimating() && !(QApplication::mouseButtons() & Qt::LeftButton)) ticker_->stop();
    });
}

ViewHostWidget::~ViewHostWidget() {
    host_.setNeedsUpdateHandler({});
    // Embedded views die with this widget's children, after the map that names them.
    for (const auto& [object, id] : platformViewIds_) {
        disconnect(object, &QObject::destroyed, this, nullptr);
        object->removeEventFilter(this);
    }
}

QSize ViewHostWidget::sizeHint() const {
    Size s = const_cast<ViewHost&>(host_).fittingSize();
    return {int(std::ceil(s.width)), int(std::ceil(s.height))};
}

bool ViewHostWidget::isTicking() const { return ticker_->isActive(); }

void ViewHostWidget::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void ViewHostWidget::refresh() {
    refreshQueued_ = false;
    host_.setSize({double(width()), double(height())});
    host_.update();
    syncPlatformViews();
    if (host_.isAnimating() && !ticker_->isActive()) ticker_->start();
    if (auto at = host_.nextWakeUp()) wake_->start(int(std::clamp((*at - host_.now()) * 1000, 0.0, 3.6e6)) + 1);
    // A change of the models that draws the same (a tab's state that no view shows) repaints
    // nothing: a repaint of the window composes the terminals' frames again too.
    if (!showsCurrentDrawing()) update();
}

bool ViewHostWidget::showsCurrentDrawing() const {
    return shownDrawing_ && shownSize_ == size() && !host_.needsUpdate() && sameDrawing(*shownDrawing_, host_.displayList());
}

void ViewHostWidget::paintEvent(QPaintEvent* event) {
    if (host_.needsUpdate() || host_.size() != Size{double(width()), double(height())}) {
        host_.setSize({double(width()), double(height())});
        host_.update();
        syncPlatformViews();
    }
    QPainter painter(this);
    QtPainter p(painter);
    // Only what lies below the first platform view; the layers above paint the rest.
    const auto& list = host_.displayList();
    size_t end = list.size();
    for (size_t i = 0; i < list.size(); ++i)
        if (list.items()[i].kind == DisplayList::Kind::platformView && platformWidget(list.items()[i].platformView)) {
            end = i;
            break;
        }
    list.replay(p, 0, end);
    // A paint of part of the widget leaves the rest as it was: then nothing is known to be shown.
    if (QRegion(rect()).subtracted(event->region()).isEmpty()) {
        shownDrawing_ = list;
        shownSize_ = size();
    } else {
        shownDrawing_.reset();
    }
}

bool ViewHostWidget::focusNextPrevChild(bool next) {
    // Under a modal view Tab stays inside it: the host moves the focus among its views.
    if (host_.modalElement()) return false;
    return QWidget::focusNextPrevChild(next);
}

QWidget* ViewHostWidget::platformWidget(Identity identity) const {
    if (auto it = platformWidgets_.find(identity); it != platformWidgets_.end() && it->second && !it->second->isHidden())
        return it->second.data();
    return nullptr;
}

void ViewHostWidget::arrangeLayers() {
    if (platformWidgets_.empty()) {  // the host widget paints and takes everything itself
        for (QWidget* layer : layers_) layer->hide();
        if (input_) input_->hide();
        return;
    }
    auto segments = host_.displayList().segments();
    const bool repaint = !showsCurrentDrawing();
    // The platform views and the layers above them, bottom to top, stacked above every other child.
    std::vector<QWidget*> order;
    size_t used = 0;
    // A modal view keeps the pointer from everything outside it, platform views included.
    const bool modal = host_.modalElement() != nullptr;
    QRegion input = modal ? QRegion(rect()) : QRegion();
    std::set<Identity> blocked;
    for (const auto& placement : host_.platformViews())
        if (placement.isBlocked) blocked.insert(placement.identity);
    for (size_t k = 1; k < segments.size(); ++k) {
        QWidget* below = platformWidget(segments[k].platformView);
        if (!below) continue;  // nothing native there: the layer below paints it
        if (auto* backing = qobject_cast<QWidget*>(below->property(backingProperty).value<QObject*>());
            backing && backing->parentWidget() == this && !backing->isHidden())
            order.push_back(backing);
        order.push_back(below);
        if (!blocked.count(segments[k].platformView)) input -= below->geometry();
        // What takes the pointer above the view, also where it draws nothing (a clear backdrop).
        for (size_t j = k; j < segments.size() && (j == k || !platformWidget(segments[j].platformView)); ++j)
            for (const auto& area : segments[j].hitAreas) input += outward(area);
        if (!segments[k].paints) continue;
        // A segment runs to the next platform view that has a widget of its own.
        size_t end = segments[k].end;
        for (size_t j = k + 1; j < segments.size() && !platformWidget(segments[j].platformView); ++j) end = segments[j].end;
        if (used == layers_.size()) layers_.push_back(new LayerWidget(host_, this));
        auto* layer = static_cast<LayerWidget*>(layers_[used++]);
        layer->show(segments[k].begin, end, repaint);
        order.push_back(layer);
    }
    for (size_t i = used; i < layers_.size(); ++i) layers_[i]->hide();
    input &= rect();
    if (input.isEmpty()) {
        if (input_) input_->hide();
    } else {
        if (!input_) {
            input_ = new InputWidget(this);
            syncInputCursor();
        }
        input_->setGeometry(rect());
        if (input_->mask() != input) input_->setMask(input);
        input_->show();
        order.push_back(input_);
    }
    // Raising a view that already lies there still makes the window repaint what it covers (a GL
    // view's frame is composed again): only a changed order is stacked again.
    std::vector<QWidget*> stacked;
    for (QObject* child : children())
        if (auto* widget = qobject_cast<QWidget*>(child)) stacked.push_back(widget);
    if (stacked.size() < order.size() || !std::equal(order.begin(), order.end(), stacked.end() - ptrdiff_t(order.size())))
        for (QWidget* widget : order) widget->raise();
    // Keys typed into a platform view behind a modal view go to the host instead.
    if (modal) {
        for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget()) {
            bool isBlockedView = false;
            for (Identity id : blocked)
                if (platformWidget(id) == f) isBlockedView = true;
            if (isBlockedView) {
                setFocus(Qt::OtherFocusReason);
                break;
            }
            if (f == this) break;
        }
    }
}

void ViewHostWidget::resizeEvent(QResizeEvent*) { refresh(); }

void ViewHostWidget::press(QMouseEvent* e, int clickCount) {
    Point p{e->position().x(), e->position().y()};
    if (e->button() == Qt::RightButton) {
        host_.pointerDown(p, PointerButton::secondary);
    } else if (e->button() == Qt::LeftButton) {
        if (Qt::Edges edges = frameEdges(e->position().toPoint())) {
            // The press belongs to the window's frame; its release is no click.
            if (windowHandle()) windowHandle()->startSystemResize(edges);
            pressOnFrame_ = true;
            return;
        }
        pressOnFrame_ = false;
        // The window moves once the pointer does: a move begun on the press itself would take the
        // pointer to the window manager, and a second click would never come as a double click.
        if (clickCount == 1 && host_.isWindowDragArea(p) && window()->windowHandle()) {
            movePressAt_ = e->position();
            return;
        }
        movePressAt_.reset();
        // A double click on the title area zooms the window, or gives back its size.
        if (clickCount == 2 && host_.isWindowDragArea(p) && window() != this) {
            window()->isMaximized() ? window()->showNormal() : window()->showMaximized();
            return;
        }
        host_.pointerDown(p, PointerButton::primary, clickCount);
        updatePointerShape(p);
        ticker_->start();  // press-and-hold menus
    }
    syncPlatformViews();
    update();
}

void ViewHostWidget::mousePressEvent(QMouseEvent* e) {
    // A host that takes no focus (a toolbar over a terminal) leaves the keyboard where it is, and
    // so does a press on a button or on empty space: only views that use the keyboard (a field, a
    // focusable view, a text to copy) take it, before the press moves the views' focus.
    if ((focusPolicy() & Qt::TabFocus) && host_.takesKeyboardAt({e->position().x(), e->position().y()})) setFocus(Qt::MouseFocusReason);
    bool third = e->button() == Qt::LeftButton && lastDoubleClick_.isValid() && lastDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                 (e->position() - lastDoubleClickAt_).manhattanLength() < QApplication::startDragDistance();
    lastDoubleClick_.invalidate();
    press(e, third ? 3 : 1);
}

Qt::Edges ViewHostWidget::frameEdges(QPoint p) const {
    // Only a frameless window of its own resizes from its edges (not when maximised or full screen).
    if (!isWindow() || !(windowFlags() & Qt::FramelessWindowHint) || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return {};
    return resizeEdgesAt(p, size());
}

void ViewHostWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    lastDoubleClick_.start();
    lastDoubleClickAt_ = e->position();
    press(e, 2);
}

void ViewHostWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (std::exchange(pressOnFrame_, false) || std::exchange(movePressAt_, std::nullopt)) {
        updatePointerShape({e->position().x(), e->position().y()});
        return;
    }
    host_.pointerUp({e->position().x(), e->position().y()});
    updatePointerShape({e->position().x(), e->position().y()});
    syncPlatformViews();
    update();
}

void ViewHostWidget::mouseMoveEvent(QMouseEvent* e) {
    if (movePressAt_) {
        if (!(e->buttons() & Qt::LeftButton)) {
            movePressAt_.reset();
        } else if ((e->position() - *movePressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            movePressAt_.reset();
            if (window()->windowHandle()) window()->windowHandle()->startSystemMove();
            return;
        } else {
            return;
        }
    }
    host_.pointerMove({e->position().x(), e->position().y()}, e->buttons() & Qt::LeftButton);
    updatePointerShape({e->position().x(), e->position().y()});
    update();
}

void ViewHostWidget::leaveEvent(QEvent*) {
    host_.pointerExit();
    update();
}

void ViewHostWidget::wheelEvent(QWheelEvent* e) {
    QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 8.0 * 2 : QPointF(e->pixelDelta());
    double dx = -d.x(), dy = -d.y();
    // A vertical wheel scrolls a horizontal-only scroll view sideways.
    if (dx == 0 && !host_.scroll({e->position().x(), e->position().y()}, 0, dy)) host_.scroll({e->position().x(), e->position().y()}, dy, 0);
    else if (dx != 0) host_.scroll({e->position().x(), e->position().y()}, dx, dy);
    syncPlatformViews();
    update();
}

void ViewHostWidget::keyPressEvent(QKeyEvent* e) {
    auto combo = keyComboOf(e->key(), e->modifiers(), e->text());
    if (combo && std::exchange(keyTakenEarly_, std::nullopt) == combo) return;
    if (combo && host_.keyPress(*combo)) {
        syncPlatformViews();
        update();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ViewHostWidget::moveFocusByTab(QKeyEvent* k) {
    if (k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab) return false;
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
    if (!host_.modalElement() && !tabMovesAmongViews_) {
        // Outside a dialog Tab goes from field to field and stays in a field that is alone (the
        // find bar's, the history search's): the toolkit's own chain would hand the keyboard to a
        // widget where no view takes it.
        if (!host_.tabAmongFields(back)) return false;
        syncPlatformViews();
        update();
        return true;
    }
    if (!host_.keyPress(KeyCombo::of(Key::tab, back ? Modifier::shift : 0))) return false;
    syncPlatformViews();
    // A field takes the keyboard in its line edit as the views are synced; a control or a choice
    // takes it in this widget, which draws them.
    const Element* focused = host_.focusedElement();
    const bool native = focused && platformWidgets_.count(focused->identity);
    if (!native && !hasFocus()) setFocus(Qt::TabFocusReason);
    update();
    return true;
}

bool ViewHostWidget::event(QEvent* e) {
    // Before the toolkit moves the keyboard to its next widget.
    if (e->type() == QEvent::KeyPress && moveFocusByTab(static_cast<QKeyEvent*>(e))) return true;
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        std::string tip = host_.tooltipAt({double(help->pos().x()), double(help->pos().y())});
        if (tip.empty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), QString::fromStdString(tip), this);
        return true;
    }
    if (e->type() == QEvent::ShortcutOverride) {
        // Shortcuts of the views win over the toolkit's own (the menu bar's); a key no view takes
        // is left to them.
        auto* k = static_cast<QKeyEvent*>(e);
        keyTakenEarly_.reset();
        // Only for keys this host receives itself or through its fields: an embedded view (the
        // terminal) gets its keys as before and claims its own shortcuts.
        QWidget* focus = QApplication::focusWidget();
        const bool ours = focus == this || (focus && lineEditIds_.count(focus));
        if (ours && (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (auto combo = keyComboOf(k->key(), k->modifiers(), k->text()); combo && host_.keyPress(*combo)) {
                keyTakenEarly_ = combo;
                syncPlatformViews();
                update();
                e->accept();
            }
        }
    }
    return QWidget::event(e);
}

void ViewHostWidget::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange) host_.setEnvironmentValue<AppearsActiveKey>(isActiveWindow());
    QWidget::changeEvent(e);
}

void ViewHostWidget::present(const std::vector<MenuItem>& items, Point at) {
    QMenu* menu = buildMenu(items, this, [this] { refresh(); });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(int(at.x), int(at.y))));
}

QLineEdit* ViewHostWidget::lineEditFor(const Element* field) const {
    if (!field) return nullptr;
    auto it = lineEdits_.find(field->identity);
    return it == lineEdits_.end() ? nullptr : it->second.data();
}

namespace {
// A field's editor. Qt draws the caret by inverting what lies under it; under a graphics effect (a
// look's glow) the field is drawn first on a clear surface, where inverting leaves nothing to see.
// There the caret is drawn here, in the text's colour. It does not blink: a timer of its own would
// redraw the glowing field twice as often as the toolkit's blinking already does.
class FieldEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* e) override {
        QLineEdit::paintEvent(e);
        if (!graphicsEffect() || !graphicsEffect()->isEnabled() || !hasFocus() || isReadOnly()) return;
        const QRect around = cursorRect();
        const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
        QPainter painter(this);
        painter.fillRect(QRect(around.left() + around.width() / 2, around.top(), width, around.height()), palette().color(QPalette::Text));
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        update();
    }
};

// Keys a text field offers to the views around it first: Return with any modifiers, Escape, the
// vertical arrows and pages, and shortcuts. Typing and the field's own editing keys stay with it.
bool offeredToViews(const QKeyEvent& k) {
    switch (k.key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Escape: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp:
    case Qt::Key_PageDown: return true;
    default: break;
    }
    auto m = k.modifiers();
    return (m & (Qt::AltModifier | Qt::MetaModifier)) || ((m & Qt::ControlModifier) && (m & Qt::ShiftModifier));
}
}  // namespace

bool ViewHostWidget::eventFilter(QObject* watched, QEvent* event) {
    if (auto platform = platformViewIds_.find(watched); platform != platformViewIds_.end()) {
        // The embedded view's own focus moves the views' focus (and so its binding).
        if (event->type() == QEvent::FocusIn) {
            host_.focus(host_.findByIdentity(platform->second));
            scheduleRefresh();
        } else if (event->type() == QEvent::FocusOut) {
            auto reason = static_cast<QFocusEvent*>(event)->reason();
            QWidget* next = QApplication::focusWidget();
            bool leftTheViews = !next || (next != this && !isAncestorOf(next));
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && leftTheViews) {
                for (const auto& p : host_.platformViews())
                    if (p.identity == platform->second && p.isFocused) host_.clearFocus();
                scheduleRefresh();
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    auto id = lineEditIds_.find(watched);
    if (id != lineEditIds_.end()) {
        auto handle = fieldHandles_[id->second].lock();
        if (handle) {
            if (event->type() == QEvent::KeyPress && keyTakenEarly_) {
                auto* k = static_cast<QKeyEvent*>(event);
                if (std::exchange(keyTakenEarly_, std::nullopt) == keyComboOf(k->key(), k->modifiers(), k->text())) return true;
            }
            if (event->type() == QEvent::KeyPress && moveFocusByTab(static_cast<QKeyEvent*>(event))) return true;
            if (event->type() == QEvent::KeyPress && offeredToViews(*static_cast<QKeyEvent*>(event))) {
                auto* k = static_cast<QKeyEvent*>(event);
                auto combo = keyComboOf(k->key(), k->modifiers(), k->text());
                bool taken = combo && host_.keyPressIn(host_.findByIdentity(id->second), *combo);
                if (!taken && k->key() == Qt::Key_Escape) {
                    if (handle->cancelled) handle->cancelled();
                    taken = true;
                }
                if (taken) {
                    syncPlatformViews();
                    update();
                    return true;
                }
            }
            if (event->type() == QEvent::FocusIn && handle->focusChanged) handle->focusChanged(true);
            if (event->type() == QEvent::FocusOut && handle->focusChanged) {
                // Moving to another of these fields (Tab, a click) is one move of the views' focus,
                // made when that field takes it: the focus is not cleared in between. A press on the
                // host's own views takes the keyboard for it first; the press then moves the views'
                // focus itself (into the field whose box it hit, or out of every field).
                QWidget* next = QApplication::focusWidget();
                bool toAnotherField = next && next != watched && lineEditIds_.count(next);
                bool toAPress = next == this && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
                if (!toAnotherField && !toAPress) handle->focusChanged(false);
                scheduleRefresh();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ViewHostWidget::syncPlatformViews() {
    std::set<Identity> seen;
    // A field with the keyboard that the views now place under another identity (a change of look
    // builds the views around it another way) is made anew: the new one takes over the keyboard
    // and the caret, and does not select its text as a field newly asking for the keyboard does,
    // or the next key typed would replace it.
    struct Handover {
        QString label;
        int cursor = 0;
        bool taken = false;
        QPointer<QLineEdit> heir;
    };
    std::optional<Handover> handover;
    const auto placements = host_.platformViews();
    for (const auto& [identity, edit] : lineEdits_) {
        if (!edit || !edit->hasFocus()) continue;
        const bool placed = std::any_of(placements.begin(), placements.end(), [&](const auto& p) { return p.identity == identity; });
        if (!placed) handover = Handover{edit->placeholderText(), edit->cursorPosition()};
    }
    for (const auto& placement : placements) {
        QRect geometry(int(std::lround(placement.frame.x)), int(std::lround(placement.frame.y)), int(std::lround(placement.frame.width)),
                       int(std::lround(placement.frame.height)));
        bool visible = !placement.isHidden && !placement.visibleRect.isEmpty();
        if (auto* w = dynamic_cast<QtWidgetHandle*>(placement.handle.get())) {
            if (!w->widget) continue;
            seen.insert(placement.identity);
            platformWidgets_[placement.identity] = w->widget;
            if (w->widget->parentWidget() != this) w->widget->setParent(this);
            w->widget->setGeometry(geometry);
            w->widget->setVisible(visible);
            applyGlowEffect(w->widget, w->glow);
            if (!platformViewIds_.count(w->widget.data())) {
                w->widget->installEventFilter(this);
                QObject* key = w->widget.data();
                connect(w->widget.data(), &QObject::destroyed, this, [this, key] { platformViewIds_.erase(key); });
            }
            platformViewIds_[w->widget.data()] = placement.identity;
            if (placement.isFocused && !placement.isBlocked && visible && isVisible() && !w->widget->hasFocus()) w->widget->setFocus(Qt::OtherFocusReason);
            continue;
        }
        if (syncTextViewer(placement, geometry, visible)) {
            seen.insert(placement.identity);
            continue;
        }
        auto field = std::dynamic_pointer_cast<TextFieldHandle>(placement.handle);
        if (!field) continue;
        seen.insert(placement.identity);
        QPointer<QLineEdit>& edit = lineEdits_[placement.identity];
        if (!edit) {
            edit = new FieldEdit(this);
            edit->setFrame(false);
            edit->setAttribute(Qt::WA_MacShowFocusRect, false);
            edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
            edit->setText(QString::fromStdString(field->text));
            edit->installEventFilter(this);
            lineEditIds_[edit.data()] = placement.identity;
            std::weak_ptr<TextFieldHandle> weak = field;
            connect(edit.data(), &QLineEdit::textEdited, this, [this, weak](const QString& text) {
                if (auto h = weak.lock(); h && h->edited) h->edited(text.toStdString());
                scheduleRefresh();
            });
            connect(edit.data(), &QLineEdit::returnPressed, this, [this, weak] {
                if (auto h = weak.lock(); h && h->submitted) h->submitted();
                scheduleRefresh();
            });
            if (handover && !handover->taken && handover->label == QString::fromStdString(field->label)) {
                handover->taken = true;
                fieldsAskedToFocus_.insert(placement.identity);
                edit->setCursorPosition(handover->cursor);
                if (field->isEnabled && !placement.isBlocked) handover->heir = edit;
            }
        }
        fieldHandles_[placement.identity] = field;
        platformWidgets_[placement.identity] = edit.data();
        edit->setPlaceholderText(QString::fromStdString(field->label));
        edit->setFont(toQFont(field->style.font));
        // The field's own colours, else the look's, else the toolkit's; the caret is drawn in the
        // text's colour.
        QPalette palette = edit->palette();
        const auto& look = field->lookColors;
        if (auto* c = field->color.color()) palette.setColor(QPalette::Text, toQColor(*c));
        else palette.setColor(QPalette::Text, look ? toQColor(look->text) : QApplication::palette().color(QPalette::Text));
        palette.setColor(QPalette::PlaceholderText, field->placeholderColor ? toQColor(*field->placeholderColor)
                                                    : look                  ? toQColor(look->placeholder)
                                                                            : QApplication::palette().color(QPalette::PlaceholderText));
        palette.setColor(QPalette::Highlight, look ? toQColor(look->selection) : QApplication::palette().color(QPalette::Highlight));
        palette.setColor(QPalette::HighlightedText, look ? toQColor(look->selectedText) : QApplication::palette().color(QPalette::HighlightedText));
        edit->setPalette(palette);
        edit->setAlignment(field->style.alignment == TextAlignment::center ? Qt::AlignCenter
                           : field->style.alignment == TextAlignment::trailing ? Qt::AlignRight | Qt::AlignVCenter
                                                                               : Qt::AlignLeft | Qt::AlignVCenter);
        // A field that goes while it has the keyboard hands it to the views around it: Qt would
        // move it to the next widget, outside them (a dialog's Escape would then go elsewhere).
        if (edit->hasFocus() && (!field->isEnabled || !visible)) setFocus(Qt::OtherFocusReason);
        edit->setEnabled(field->isEnabled);
        if (field->updatesFromBinding && edit->text().toStdString() != field->text) edit->setText(QString::fromStdString(field->text));
        edit->setGeometry(geometry);
        edit->setVisible(visible);
        applyGlowEffect(edit, field->glow);
        if (!field->wantsFocus) fieldsAskedToFocus_.erase(placement.identity);
        if (field->wantsFocus && !placement.isBlocked && !edit->hasFocus() && isVisible()) {
            edit->setFocus(Qt::OtherFocusReason);
            if (fieldsAskedToFocus_.insert(placement.identity).second) edit->selectAll();
        }
    }
    dropTextViewersNotIn(seen);
    std::set<QWidget*> placed;
    for (const auto& [identity, widget] : platformWidgets_)
        if (seen.count(identity)) placed.insert(widget.data());
    for (auto it = platformWidgets_.begin(); it != platformWidgets_.end();) {
        if (seen.count(it->first)) { ++it; continue; }
        // A view the layout no longer places (another tab's terminal) must not stay on screen.
        if (QWidget* gone = it->second.data(); gone && gone->parentWidget() == this && !placed.count(gone)) gone->hide();
        it = platformWidgets_.erase(it);
    }
    for (auto it = lineEdits_.begin(); it != lineEdits_.end();) {
        if (seen.count(it->first)) { ++it; continue; }
        if (it->second) {
            lineEditIds_.erase(it->second.data());
            it->second->removeEventFilter(this);
            it->second->deleteLater();
            it->second->hide();
        }
        fieldHandles_.erase(it->first);
        fieldsAskedToFocus_.erase(it->first);
        it = lineEdits_.erase(it);
    }
    // Once the old field is gone and the new one shown.
    if (handover && handover->heir && handover->heir->isVisible()) handover->heir->setFocus(Qt::OtherFocusReason);
    arrangeLayers();
}

ViewHostWidget* makeWindow(std::function<View(BuildContext&)> root, const WindowOptions& options) {
    auto* w = new ViewHostWidget(std::move(root));
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QString::fromStdString(options.title));
    if (options.frameless) w->setWindowFlag(Qt::FramelessWindowHint, true);
    if (options.size) w->resize(int(std::ceil(options.size->width)), int(std::ceil(options.size->height)));
    else w->resize(w->sizeHint());
    return w;
}

}  // namespace korvel::qt
