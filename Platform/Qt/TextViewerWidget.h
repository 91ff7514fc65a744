#pragma once
// The toolkit's side of a text viewer: a scroll area that lays out and paints only the lines on
// screen, with a ruler of line numbers, match highlights, a selection and copying.
#include <QAbstractScrollArea>
#include <QPointer>
#include <memory>

#include "Platform/UI/TextViewer.h"

namespace korvel::qt {

class TextViewerWidget : public QAbstractScrollArea {
public:
    explicit TextViewerWidget(std::shared_ptr<ui::TextViewerHandle> handle, QWidget* parent = nullptr);
    const std::shared_ptr<ui::TextViewerHandle>& handle() const { return handle_; }
    // Takes the handle's new text, style and matches (after an update of the views).
    void sync();
    void copy();
    // Lines converted and laid out for painting since the widget was made (laziness is measured by it).
    size_t linesLaidOut() const { return linesLaidOut_; }
    // Matches painted by the last paint.
    size_t matchesPainted() const { return matchesPainted_; }
    double rulerWidth() const { return rulerWidth_; }
    double lineHeight() const { return handle_->style().lineHeight; }
    // The text offset under a point of the viewport.
    std::int64_t offsetAt(QPointF viewportPoint);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent*) override;

private:
    void restyle();
    QString styledThumb_;
    QPointer<QWidget> watchedWindow_;
    void relayout();
    void reveal(const ui::TextViewerHandle::Reveal& r);
    double textTop() const { return topInset_; }
    double xOf(const QString& line, std::int64_t column) const;

    std::shared_ptr<ui::TextViewerHandle> handle_;
    std::uint64_t shownRevision_ = ~std::uint64_t(0);
    QFont font_;
    double ascent_ = 0, descent_ = 0, charWidth_ = 8, topInset_ = 0, rulerWidth_ = 52, widestSeen_ = 0;
    size_t linesLaidOut_ = 0, matchesPainted_ = 0;
};

}  // namespace korvel::qt
