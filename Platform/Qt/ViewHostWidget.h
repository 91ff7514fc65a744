#pragma once
// A widget that hosts a view tree: paints its display list, feeds it input, places the embedded
// platform views (line edits for text fields, the caller's own widgets) at their laid-out frames.
#include <QPointer>
#include <QElapsedTimer>
#include <QWidget>
#include <map>
#include <optional>
#include <set>

#include "Platform/UI/ViewHost.h"

class QLineEdit;
class QMenu;
class QMimeData;
class QTimer;

namespace korvel::qt {

// A platform view backed by a widget of the caller's.
class QtWidgetHandle : public ui::PlatformViewHandle {
public:
    explicit QtWidgetHandle(QWidget* widget) : widget(widget) {}
    ui::Size idealSize() const override;
    QPointer<QWidget> widget;
};

QMenu* buildMenu(const std::vector<ui::MenuItem>& items, QWidget* parent, std::function<void()> afterAction = {});
// An item's text for a menu: the title as plain text, the subtitle in the column beside it.
QString menuText(const std::string& title, const std::string& subtitle = {});
// Adds the items to `menu`.
void fillMenu(QMenu* menu, const std::vector<ui::MenuItem>& items, std::function<void()> afterAction = {});
QKeySequence toQKeySequence(const ui::KeyCombo& combo);
Qt::CursorShape toQtCursorShape(ui::PointerShape shape);
ui::DragPayload payloadOf(const QMimeData& data);
QMimeData* mimeDataOf(const ui::DragPayload& payload);
// The key combination of a key event, or nullopt for keys the layer does not name.
std::optional<ui::KeyCombo> keyComboOf(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

class TextViewerWidget;

// The property by which a platform view's widget names a widget of the host that draws its content
// under it (a GL surface several views share, as a QObject*): the host keeps that one right under
// the view's widget, whatever it stacks above them.
inline constexpr char backingProperty[] = "korvelBacking";

class ViewHostWidget : public QWidget, private ui::MenuPresenting, private ui::DragPresenting {
public:
    explicit ViewHostWidget(std::function<ui::View(ui::BuildContext&)> root, QWidget* parent = nullptr);
    ~ViewHostWidget() override;
    ui::ViewHost& host() { return host_; }
    QSize sizeHint() const override;
    // Lays out and repaints now (normally queued after a change).
    void refresh();
    // Whether the animation ticker runs (it stops once nothing animates and no button is held).
    bool isTicking() const;
    // The line edit of a text field, by the field's element (tests, focus).
    QLineEdit* lineEditFor(const ui::Element* field) const;
    // Tab and Shift+Tab move the keyboard among the views' fields and controls (a window of
    // settings), not only under a modal view; elsewhere the toolkit moves it between widgets.
    void setTabMovesAmongViews(bool moves) { tabMovesAmongViews_ = moves; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Drags and the pointer's shape (ViewHostWidget+Dragging.cpp).
    void dragEnterEvent(QDragEnterEvent*) override;
    void dragMoveEvent(QDragMoveEvent*) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent*) override;
    bool focusNextPrevChild(bool next) override;

private:
    void present(const std::vector<ui::MenuItem>& items, ui::Point at) override;
    void startDrag(const ui::DragPayload& payload) override;
    void updatePointerShape(ui::Point at);
    void syncInputCursor();
    // The edges a press at `p` resizes (frameless windows only).
    Qt::Edges frameEdges(QPoint p) const;
    // Text viewers (ViewHostWidget+TextViewer.cpp): true when the placement was one.
    bool syncTextViewer(const ui::PlatformViewPlacement& placement, const QRect& geometry, bool visible);
    void dropTextViewersNotIn(const std::set<ui::Identity>& seen);
    void scheduleRefresh();
    void syncPlatformViews();
    // Whether the screen shows the host's current display list, painted whole at this size.
    bool showsCurrentDrawing() const;
    // Stacks the platform views and the layers drawn above them in drawing order.
    void arrangeLayers();
    QWidget* platformWidget(ui::Identity identity) const;
    void press(QMouseEvent* e, int clickCount);
    // A Tab or Shift+Tab press the views take: true when they moved their focus.
    bool moveFocusByTab(QKeyEvent* key);
    bool tabMovesAmongViews_ = false;

    ui::ViewHost host_;
    QTimer* ticker_;
    QTimer* wake_;
    bool refreshQueued_ = false;
    bool pressOnFrame_ = false;
    // Where a press on a window drag area went down, until the pointer moves far enough to move the window.
    std::optional<QPointF> movePressAt_;
    // A press soon after a double click, where it was, is a triple click (texts select all).
    QElapsedTimer lastDoubleClick_;
    QPointF lastDoubleClickAt_;
    // A key a view took while shortcuts were being matched; its key press is not handled again.
    std::optional<ui::KeyCombo> keyTakenEarly_;
    std::map<ui::Identity, QPointer<QLineEdit>> lineEdits_;
    // Fields the views asked to focus and have not let go since: only a new request selects the
    // field's text (as a field made first responder does), so typing replaces it.
    std::set<ui::Identity> fieldsAskedToFocus_;
    std::map<QObject*, ui::Identity> lineEditIds_;
    std::map<ui::Identity, std::weak_ptr<ui::TextFieldHandle>> fieldHandles_;
    std::map<QObject*, ui::Identity> platformViewIds_;
    std::map<ui::Identity, QPointer<TextViewerWidget>> textViewers_;
    std::map<ui::Identity, QPointer<QWidget>> platformWidgets_;
    // What is drawn above each platform view is painted by a transparent child raised above it;
    // one more child, masked to what those draw, takes the pointer there for the host.
    std::vector<QWidget*> layers_;
    QWidget* input_ = nullptr;
    // What the last whole paint drew, and at what size.
    std::optional<ui::DisplayList> shownDrawing_;
    QSize shownSize_;
};

struct WindowOptions {
    std::string title;
    bool frameless = false;  // for looks that draw their own chrome
    std::optional<ui::Size> size;  // the content's fitting size when absent
};

// A top-level window whose content is a view tree.
ViewHostWidget* makeWindow(std::function<ui::View(ui::BuildContext&)> root, const WindowOptions& options);

}  // namespace korvel::qt
