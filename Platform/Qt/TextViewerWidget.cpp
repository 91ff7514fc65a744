/*
 * Shows the text held by a shared handle in a scroll area and lays out just the lines the viewport
 * covers. sync() compares the handle's revision with the one last shown; if it differs, or a
 * reveal is pending, relayout() recomputes metrics and scroll ranges, and the reveal then scrolls
 * its range into view. Painting and hit testing read those stored metrics, so relayout() has to
 * run before them. Selection and scroll position live in the handle: mouse, key and scroll
 * handlers write them there and ask for a repaint.
 */
#include "Platform/Qt/TextViewerWidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <cmath>

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"

namespace korvel::qt {

TextViewerWidget::TextViewerWidget(std::shared_ptr<ui::TextViewerHandle> handle, QWidget* parent)
    : QAbstractScrollArea(parent), handle_(std::move(handle)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    restyle();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // shownRevision_ starts at the largest 64-bit value, so this first call lays the text out for
    // an ordinary revision. It must come before the scroll values below, because a scroll bar
    // clamps its value to the range it has at that time.
    sync();
    // Copied before either bar moves. Setting the horizontal value can run scrollContentsBy(),
    // which writes both bars' values to the handle and would replace the saved y with the vertical
    // bar's current one.
    ui::Point start = handle_->scrollPosition;
    horizontalScrollBar()->setValue(int(start.x));
    verticalScrollBar()->setValue(int(start.y));
}

void TextViewerWidget::sync() {
    // A reveal can be asked for without a change of text or style, so either condition is enough
    // to go on.
    if (handle_->revision() == shownRevision_ && !handle_->pendingReveal) return;
    shownRevision_ = handle_->revision();
    relayout();
    if (auto r = handle_->pendingReveal) {
        // Cleared so that the request is served once and a later sync() does not pull the view
        // back; the local copy still holds it.
        handle_->pendingReveal.reset();
        reveal(*r);
    }
    viewport()->update();
}

// Derives what depends on font, line count and viewport size. It runs after a new revision, on
// each resize, and from reveal() when a line proves wider than assumed.
void TextViewerWidget::relayout() {
    const auto& style = handle_->style();
    font_ = toQFont(style.font);
    // Programming fonts must not join character pairs.
    font_.setStyleStrategy(QFont::PreferNoShaping);
    QFontMetricsF fm(font_);
    ascent_ = fm.ascent();
    descent_ = fm.descent();
    charWidth_ = fm.horizontalAdvance(QLatin1Char('M'));
    // Half of a line's spare height already lies above its glyphs, so the inset makes up the rest
    // of a 10 pixel margin. With a line height of 20 and glyphs 16 high, the inset is 10 - 2 = 8
    // and the first glyphs start at 10. Lines with 20 or more to spare get no inset.
    topInset_ = std::max(0.0, 10 - (style.lineHeight - (ascent_ + descent_)) / 2);
    // The 16 is the gap between number and text, which paintEvent() subtracts again to right-align
    // the numbers; the 8 is room on the left. A widest number of 30.4 gives 31 + 24 = 55, while
    // one of 20 gives 44 and is raised to 52.
    rulerWidth_ = std::max(std::ceil(fm.horizontalAdvance(QString::fromStdString(handle_->widestLineNumber()))) + 16 + 8, 52.0);
    double contentHeight = topInset_ * 2 + double(handle_->lineCount()) * style.lineHeight;
    // Monospaced text: the longest line by its length, refined by the widest line drawn so far.
    double contentWidth = rulerWidth_ + std::max(double(handle_->longestLine()) * charWidth_, widestSeen_) + 8;
    // The range is the part that does not fit, rounded up so that the last fraction of a line can
    // be reached: content 1000.2 high in a viewport of 400 gives a maximum of 601. Content that
    // fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentHeight - viewport()->height()))));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(int(style.lineHeight));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(contentWidth - viewport()->width()))));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(int(charWidth_ * 4));
}

void TextViewerWidget::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void TextViewerWidget::scrollContentsBy(int, int) {
    // The deltas are not needed, since painting reads the bars' absolute values. The position
    // stored here is what the constructor restores for a new widget on the same handle.
    handle_->scrollPosition = {double(horizontalScrollBar()->value()), double(verticalScrollBar()->value())};
    viewport()->update();
}

// Measures the text before the column, so the result counts from the start of the line, without
// ruler or scrolling. Columns outside the line are clamped: in a line of 12 units, column 15 gives
// the full width and -1 gives 0.
double TextViewerWidget::xOf(const QString& line, std::int64_t column) const {
    return QFontMetricsF(font_).horizontalAdvance(line.left(int(std::clamp<std::int64_t>(column, 0, line.size()))));
}

// Scrolls no further than needed: a target before the visible area is brought to its near edge,
// one beyond it to the far edge, and a visible one stays where it is.
void TextViewerWidget::reveal(const ui::TextViewerHandle::Reveal& r) {
    if (handle_->lineCount() == 0) return;
    size_t line = handle_->lineOf(r.offset);
    double lh = handle_->style().lineHeight;
    double top = topInset_ + double(line) * lh, bottom = top + lh;
    auto* v = verticalScrollBar();
    double h = viewport()->height();
    if (top < v->value()) v->setValue(int(std::floor(top)));
    else if (bottom > v->value() + h) v->setValue(int(std::ceil(bottom - h)));
    QString text = QString::fromUtf8(handle_->lineText(line));
    ++linesLaidOut_;
    std::int64_t column = r.offset - handle_->lineStart(line);
    double left = xOf(text, column), right = xOf(text, column + r.length);
    auto* hs = horizontalScrollBar();
    double visible = viewport()->width() - rulerWidth_;
    // The horizontal range rests on an estimate of the longest line. If the target ends beyond
    // what it can reach, the measured width is recorded and the ranges are rebuilt first;
    // otherwise setValue() would be clamped short of the target.
    if (right > hs->maximum() + visible) {
        widestSeen_ = std::max(widestSeen_, right);
        relayout();
    }
    if (left < hs->value()) hs->setValue(int(std::floor(left)));
    else if (right > hs->value() + visible) hs->setValue(int(std::ceil(right - visible)));
}

// Works line by line: match bands, selection band, text, then the line number. The index into the
// matches moves forward along with the lines, so the list is walked once.
void TextViewerWidget::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    matchesPainted_ = 0;
    const auto& h = *handle_;
    const auto& style = h.style();
    size_t count = h.lineCount();
    // Empty text must leave here, because count - 1 below would wrap round to a huge line index.
    if (count == 0) return;
    double lh = style.lineHeight, scrollY = verticalScrollBar()->value(), scrollX = horizontalScrollBar()->value();
    double height = viewport()->height(), width = viewport()->width();
    // Scrolled to 95 with an inset of 8 and a line height of 20, the first line is floor(87 / 20)
    // = 4. A viewport 400 high ends in line floor(487 / 20) = 24, which is painted although it is
    // partly cut off.
    size_t first = size_t(std::max(0.0, std::floor((scrollY - topInset_) / lh)));
    size_t last = std::min(count - 1, size_t(std::max(0.0, std::floor((scrollY + height - topInset_) / lh))));
    if (first >= count) return;
    std::int64_t from = h.lineStart(first), to = last + 1 < count ? h.lineStart(last + 1) : h.length();
    auto [m0, m1] = h.matchesToPaint(from, to);
    size_t m = m0;
    p.setFont(font_);
    QFontMetricsF fm(font_);
    QRectF textArea(rulerWidth_, 0, std::max(0.0, width - rulerWidth_), height);
    auto selection = h.selection;
    for (size_t line = first; line <= last; ++line) {
        QString text = QString::fromUtf8(h.lineText(line));
        ++linesLaidOut_;
        double top = topInset_ + double(line) * lh - scrollY;
        double baseline = top + (lh - (ascent_ + descent_)) / 2 + ascent_;
        double x0 = rulerWidth_ - scrollX;
        std::int64_t ls = h.lineStart(line), le = line + 1 < count ? h.lineStart(line + 1) : h.length();
        p.save();
        p.setClipRect(textArea);
        // Fills the background for the text offsets a to b of this line. An end past the line's
        // text, as when the line break is covered, adds half a character: for a line at 100 with 5
        // units, b = 105 stops at the text and b = 106 goes beyond it. That also makes a covered
        // empty line visible.
        auto band = [&](std::int64_t a, std::int64_t b, const ui::Color& c) {
            double xa = x0 + xOf(text, a - ls), xb = x0 + (b > ls + text.size() ? xOf(text, text.size()) + charWidth_ / 2 : xOf(text, b - ls));
            p.fillRect(QRectF(xa, top, std::max(1.0, xb - xa), lh), toQColor(c));
        };
        // Matches reaching into this line, then the selection, then the text.
        while (m < m1 && h.matchStarts()[m] < le) {
            std::int64_t s = h.matchStarts()[m];
            if (s + h.matchLength() > ls) {
                band(std::max(s, ls), std::min(s + h.matchLength(), le), s == h.selectedMatch() ? style.selectedMatch : style.match);
                ++matchesPainted_;
            }
            // The index stays on this match so that the next line paints the rest of it. Leaving
            // the loop is essential, as its condition would still hold for the same match.
            if (s + h.matchLength() > le) break;  // continues on the next line
            ++m;
        }
        if (!selection.isEmpty() && selection.start() < le && selection.end() > ls) band(std::max(selection.start(), ls), std::min(selection.end(), le), style.selection);
        p.setPen(toQColor(style.text));
        p.drawText(QPointF(x0, baseline), text);
        // Just recorded here; the horizontal range takes it up at the next relayout().
        widestSeen_ = std::max(widestSeen_, fm.horizontalAdvance(text));
        // Lifts the clip to the text area, which would cut off the number drawn in the ruler.
        p.restore();
        QString number = QString::number(line + 1);
        p.setPen(toQColor(style.lineNumbers));
        p.drawText(QPointF(rulerWidth_ - 16 - fm.horizontalAdvance(number), baseline), number);
    }
}

// Points above the first line give 0 and points below the last give the length of the text. Left
// or right of a line's text, the result is that line's first or last column.
std::int64_t TextViewerWidget::offsetAt(QPointF pt) {
    const auto& h = *handle_;
    if (h.lineCount() == 0) return 0;
    double lh = h.style().lineHeight;
    double y = pt.y() + verticalScrollBar()->value() - topInset_;
    if (y < 0) return 0;
    size_t line = size_t(y / lh);
    if (line >= h.lineCount()) return h.length();
    QString text = QString::fromUtf8(h.lineText(line));
    ++linesLaidOut_;
    double x = pt.x() + horizontalScrollBar()->value() - rulerWidth_;
    // The column whose left half holds x.
    int low = 0, high = int(text.size());
    // Binary search over the midpoints of the characters. For three characters 10 wide the
    // midpoints are 5, 15 and 25, so x = 16 gives column 2: mid 2 passes with 15, then mid 3 fails
    // with 25.
    while (low < high) {
        // Rounded up, because low = mid would otherwise repeat forever once high is low + 1.
        int mid = (low + high + 1) / 2;
        double mx = (xOf(text, mid - 1) + xOf(text, mid)) / 2;
        if (mx <= x) low = mid;
        else high = mid - 1;
    }
    return h.lineStart(line) + low;
}

void TextViewerWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    std::int64_t o = offsetAt(e->position());
    // Shift moves the head alone and so extends the selection from its other end; a plain click
    // collapses both ends to the same offset.
    if (e->modifiers() & Qt::ShiftModifier) handle_->selection.head = o;
    else handle_->selection = {o, o};
    viewport()->update();
}

void TextViewerWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    // A drag may leave the viewport while the button is held; offsetAt() still gives an offset
    // within the text.
    handle_->selection.head = offsetAt(e->position());
    viewport()->update();
}

void TextViewerWidget::copy() {
    std::string text = handle_->selectedText();
    // An empty selection leaves the clipboard as it was.
    if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

namespace {
bool isCopy(QKeyEvent* k) {
    return k->matches(QKeySequence::Copy) || k->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C);
}
bool isSelectAll(QKeyEvent* k) {
    return k->matches(QKeySequence::SelectAll) || k->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A);
}
}  // namespace

bool TextViewerWidget::event(QEvent* e) {
    // Copy and select all belong to the focused viewer, not to a shortcut elsewhere.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (isCopy(k) || isSelectAll(k)) {
            // Accepting the override makes Qt send the key on as an ordinary key press, which
            // keyPressEvent() handles, instead of triggering a matching shortcut.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void TextViewerWidget::keyPressEvent(QKeyEvent* e) {
    if (isCopy(e)) {
        copy();
        return;
    }
    if (isSelectAll(e)) {
        handle_->selectAll();
        viewport()->update();
        return;
    }
    // Home and End reach the start and the end of the file, with or without Ctrl, as in a reader.
    if ((e->key() == Qt::Key_Home || e->key() == Qt::Key_End) && !(e->modifiers() & ~(Qt::ControlModifier | Qt::KeypadModifier))) {
        verticalScrollBar()->triggerAction(e->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum : QAbstractSlider::SliderToMaximum);
        return;
    }
    QAbstractScrollArea::keyPressEvent(e);
}

void TextViewerWidget::restyle() {
    // Thin scroll bars in the window's colours: the toolkit's own would be light in every look. The
    // colours are the window's own (its palette is the look's): a widget with a style sheet does
    // not take its parent's palette.
    const QWidget* top = window();
    const QString thumb = top->palette().color(QPalette::Mid).name(QColor::HexArgb);
    // Runs on each show and on palette changes of the window, so an unchanged colour ends here and
    // spares applying the style sheet again.
    if (thumb == styledThumb_) return;
    styledThumb_ = thumb;
    setStyleSheet(QStringLiteral(
        "QAbstractScrollArea { background: transparent; }"
        "QScrollBar { background: transparent; margin: 0; }"
        "QScrollBar:vertical { width: 10px; }"
        "QScrollBar:horizontal { height: 10px; }"
        "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }"
        "QScrollBar::handle:vertical { min-height: 24px; }"
        "QScrollBar::handle:horizontal { min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }").arg(thumb));
}

bool TextViewerWidget::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watchedWindow_ && e->type() == QEvent::PaletteChange) restyle();
    return QAbstractScrollArea::eventFilter(watched, e);
}

void TextViewerWidget::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    // The window whose look the scroll bars follow, once the viewer is in it.
    if (watchedWindow_ != window()) {
        // A viewer moved to another window lets go of the old one first. The QPointer is null if
        // that window has been destroyed.
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    // The constructor may have run before the viewer had a parent, when window() is the viewer
    // itself, so the colour is read again here.
    restyle();
}

}  // namespace korvel::qt
