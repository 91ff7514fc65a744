#include "Platform/Qt/QtPainter.h"

#include <QHash>
#include <QImageReader>
#include <QLinearGradient>
#include <cmath>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Platform/Qt/QtTextMeasurer.h"

namespace korvel::qt {

QColor toQColor(const ui::Color& c) {
    return QColor::fromRgbF(float(std::clamp(c.red, 0.0, 1.0)), float(std::clamp(c.green, 0.0, 1.0)),
                            float(std::clamp(c.blue, 0.0, 1.0)), float(std::clamp(c.opacity, 0.0, 1.0)));
}

namespace {
QPainterPath plain(const ui::Path& path) {
    QPainterPath q;
    for (const auto& e : path.elements()) {
        switch (e.verb) {
        case ui::Path::Verb::move: q.moveTo(e.points[0].x, e.points[0].y); break;
        case ui::Path::Verb::line: q.lineTo(e.points[0].x, e.points[0].y); break;
        case ui::Path::Verb::cubic:
            q.cubicTo(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case ui::Path::Verb::close: q.closeSubpath(); break;
        }
    }
    return q;
}

// An axis-aligned rectangle path (the most common fill) takes Qt's fast rectangle fill.
std::optional<QRectF> plainRect(const ui::Path& path) {
    const auto& e = path.elements();
    if (!path.subtracted().empty() || e.size() != 5 || e[0].verb != ui::Path::Verb::move || e[4].verb != ui::Path::Verb::close) return std::nullopt;
    for (int i = 1; i < 4; ++i)
        if (e[size_t(i)].verb != ui::Path::Verb::line) return std::nullopt;
    ui::Point a = e[0].points[0], b = e[1].points[0], c = e[2].points[0], d = e[3].points[0];
    bool clockwise = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
    if (!clockwise) return std::nullopt;
    return QRectF(QPointF(std::min(a.x, c.x), std::min(a.y, c.y)), QPointF(std::max(a.x, c.x), std::max(a.y, c.y)));
}

void setDpi(QImage& image) {
    int dpm = int(std::lround(fontDpi() / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
}

// Each of the blur's box passes reaches this many pixels either way.
int blurBoxRadius(double radius) { return std::max(1, int(std::lround(radius / 2))); }

}  // namespace

QPainterPath toQPainterPath(const ui::Path& path, ui::FillRule rule) {
    QPainterPath q = plain(path);
    q.setFillRule(rule == ui::FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    if (!path.subtracted().empty()) {
        q.setFillRule(Qt::WindingFill);
        for (const auto& s : path.subtracted()) q = q.subtracted(toQPainterPath(s));
    }
    return q;
}

QtPainter::QtPainter(QPainter& painter) : root_(painter), scale_(painter.device() ? painter.device()->devicePixelRatioF() : 1) {}

QtPainter::~QtPainter() {
    while (!layers_.empty()) endLayer();
}

QPainter& QtPainter::current() { return layers_.empty() ? root_ : *layers_.back().painter; }

QBrush QtPainter::brush(const ui::Paint& paint) const {
    if (auto* c = paint.color()) return QBrush(toQColor(*c));
    const auto& g = *paint.gradient();
    ui::Point a = g.startPoint.in(paint.bounds), b = g.endPoint.in(paint.bounds);
    QLinearGradient q(a.x, a.y, b.x, b.y);
    for (const auto& s : g.stops) q.setColorAt(std::clamp(s.location, 0.0, 1.0), toQColor(s.color));
    return QBrush(q);
}

void QtPainter::save() { current().save(); }
void QtPainter::restore() { current().restore(); }

void QtPainter::clip(const ui::Path& path, bool antialias) {
    auto& p = current();
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setClipPath(toQPainterPath(path), Qt::IntersectClip);
}

void QtPainter::fill(const ui::Path& path, const ui::Paint& paint, ui::FillRule rule, bool antialias) {
    auto& p = current();
    if (auto r = plainRect(path)) {
        p.fillRect(*r, brush(paint));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.fillPath(toQPainterPath(path, rule), brush(paint));
}

void QtPainter::stroke(const ui::Path& path, const ui::Paint& paint, const ui::StrokeStyle& style) {
    auto& p = current();
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(brush(paint), style.lineWidth);
    pen.setCapStyle(style.lineCap == ui::LineCap::round ? Qt::RoundCap : style.lineCap == ui::LineCap::square ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(style.lineJoin == ui::LineJoin::round ? Qt::RoundJoin : style.lineJoin == ui::LineJoin::bevel ? Qt::BevelJoin : Qt::MiterJoin);
    pen.setMiterLimit(style.miterLimit);
    if (!style.dash.empty() && style.lineWidth > 0) {
        // Qt measures dashes in pen widths.
        QList<qreal> pattern;
        for (double d : style.dash) pattern << std::max(1e-3, d / style.lineWidth);
        if (pattern.size() % 2) pattern << pattern;
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashPhase / style.lineWidth);
    }
    p.strokePath(plain(path), pen);
}

void QtPainter::drawText(const ui::TextRun& run) {
    auto& p = current();
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QFont f = toQFont(run.font);
    if (run.tracking != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, run.tracking);
    f.setUnderline(run.underline);
    p.setFont(f);
    ui::Paint paint = run.paint;
    if (paint.gradient() && paint.bounds.isEmpty()) paint.bounds = {run.baseline.x, run.baseline.y - run.font.size, run.width, run.font.size};
    p.setPen(QPen(brush(paint), 0));
    QString text = QString::fromStdString(run.text);
    if (!run.tabularDigits) {
        p.drawText(QPointF(run.baseline.x, run.baseline.y), text);
        return;
    }
    // Digits in cells of the widest digit, as the measurer counts them.
    const auto& m = qtTextMeasurer();
    double digit = m.digitWidth(run.font);
    QFontMetricsF fm(f);
    double x = run.baseline.x;
    QString pending;
    auto flush = [&] {
        if (pending.isEmpty()) return;
        p.drawText(QPointF(x, run.baseline.y), pending);
        x += fm.horizontalAdvance(pending);
        pending.clear();
    };
    for (QChar c : text) {
        if (c.isDigit()) {
            flush();
            double w = fm.horizontalAdvance(c);
            p.drawText(QPointF(x + (digit - w) / 2, run.baseline.y), QString(c));
            x += digit + run.tracking;
        } else {
            pending += c;
        }
    }
    flush();
}

void QtPainter::drawImage(const ui::Rect& rect, const std::string& source) {
    static QHash<QString, QImage> cache;
    QString key = QString::fromStdString(source);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.insert(key, QImageReader(key).read());
    if (it->isNull()) return;
    current().setRenderHint(QPainter::SmoothPixmapTransform, true);
    current().drawImage(QRectF(rect.x, rect.y, rect.width, rect.height), *it);
}

// How far, in pixels, a layer's effects carry its content: three box passes of the blur each way,
// and each shadow's own blur and offset. A pixel of the layer further than this from every pixel
// that can be seen changes nothing on screen.
double QtPainter::reach(const ui::LayerStyle& style) const {
    auto blurReach = [&](double radius) { return radius > 0 ? 3.0 * blurBoxRadius(radius * scale_) + 1 : 0.0; };
    double shadows = 0;
    for (const auto& s : style.shadows) shadows = std::max(shadows, blurReach(s.radius) + std::max(std::abs(s.x), std::abs(s.y)) * scale_ + 1);
    return blurReach(style.blurRadius) + shadows;
}

// The part of the layer's bounds, in the painter's coordinates, that can change what the painter's
// device shows: a glow's layer may be far larger than the window (the whole content and its
// margins), and blurring all of it on every paint is most of a repaint's time. The part starts a
// whole number of pixels into the bounds, so what is kept is drawn exactly as before.
ui::Rect QtPainter::visiblePart(const ui::LayerStyle& style) {
    const ui::Rect& bounds = style.bounds;
    QPainter& p = current();
    bool invertible = false;
    const QTransform toUser = p.worldTransform().inverted(&invertible);
    // A window or viewport of the painter's own would map the device otherwise: kept whole then.
    if (!p.device() || p.viewTransformEnabled() || !invertible) return bounds;
    // Images count pixels; widgets count points already.
    const QPaintDevice& device = *p.device();
    QSizeF size(device.width(), device.height());
    if (device.devType() == QInternal::Image || device.devType() == QInternal::Pixmap) size /= device.devicePixelRatio();
    QRectF seen = toUser.mapRect(QRectF(QPointF(0, 0), size));
    if (p.hasClipping()) seen &= p.clipBoundingRect();
    const double margin = reach(style) / scale_;
    seen.adjust(-margin, -margin, margin, margin);
    auto span = [&](double start, double length, double from, double to) {
        const double total = std::ceil(length * scale_);
        const double skipped = std::clamp(std::floor((from - start) * scale_), 0.0, total);
        const double end = std::clamp(std::ceil((to - start) * scale_), skipped, total);
        return std::pair{start + skipped / scale_, (end - skipped) / scale_};
    };
    auto [x, width] = span(bounds.x, bounds.width, seen.left(), seen.right());
    auto [y, height] = span(bounds.y, bounds.height, seen.top(), seen.bottom());
    return {x, y, width, height};
}

void QtPainter::beginLayer(const ui::LayerStyle& style) {
    Layer layer;
    layer.style = style;
    layer.style.bounds = visiblePart(style);
    const ui::Rect& bounds = layer.style.bounds;
    // Whole pixels already (see visiblePart).
    QSize px(std::max(1, int(std::lround(bounds.width * scale_))), std::max(1, int(std::lround(bounds.height * scale_))));
    layer.image = std::make_unique<QImage>(px, QImage::Format_ARGB32_Premultiplied);
    layer.image->setDevicePixelRatio(scale_);
    setDpi(*layer.image);
    layer.image->fill(Qt::transparent);
    layer.painter = std::make_unique<QPainter>(layer.image.get());
    layer.painter->translate(-bounds.x, -bounds.y);
    layers_.push_back(std::move(layer));
}

void QtPainter::endLayer() {
    if (layers_.empty()) return;
    Layer layer = std::move(layers_.back());
    layers_.pop_back();
    layer.painter->end();
    QImage& image = *layer.image;
    if (layer.style.blurRadius > 0) blurImage(image, layer.style.blurRadius * scale_);
    if (layer.style.brightness != 0) brighten(image, layer.style.brightness);
    auto& p = current();
    QPointF origin(layer.style.bounds.x, layer.style.bounds.y);
    p.save();
    p.setOpacity(p.opacity() * layer.style.opacity);
    for (const auto& s : layer.style.shadows) {
        QImage shadow(image.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(scale_);
        shadow.fill(Qt::transparent);
        {
            QPainter sp(&shadow);
            sp.drawImage(QPointF(0, 0), image);
            sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            sp.fillRect(QRectF(0, 0, shadow.width(), shadow.height()), toQColor(s.color));
        }
        if (s.radius > 0) blurImage(shadow, s.radius * scale_);
        p.drawImage(origin + QPointF(s.x, s.y), shadow);
    }
    p.drawImage(origin, image);
    p.restore();
}

void QtPainter::transform(const ui::AffineTransform& t) {
    current().setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty), true);
}

void brighten(QImage& image, double amount) {
    // Premultiplied pixels: the added light is scaled by each pixel's coverage.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = line[x];
            int a = qAlpha(p);
            if (a == 0) continue;
            int add = int(std::lround(amount * a));
            auto channel = [&](int c) { return std::clamp(c + add, 0, a); };
            line[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), a);
        }
    }
}

namespace {
#if defined(__SSE2__)
// Code that leaves the upper halves of the AVX registers in use makes every later SSE instruction
// wait on them until something clears them: the blur below ran six times slower after the
// benchmark's set-up had left them so. Clearing them first makes its speed its own.
[[gnu::target("avx")]] void zeroUpperHalves() { _mm256_zeroupper(); }
void enterSseCode() {
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx) zeroUpperHalves();
}
#else
void enterSseCode() {}
#endif
}  // namespace

void blurImage(QImage& image, double radius) {
    if (radius <= 0) return;
    const int r = blurBoxRadius(radius);
    if (image.format() != QImage::Format_ARGB32_Premultiplied) image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    if (w == 0 || h == 0) return;
    // Three box passes each way (close to a Gaussian). Pixels outside count as transparent. The
    // glow of the CRT look blurs whole layers on every paint, so this works on the raw rows, keeps
    // running sums of the four channels in one vector, and runs the vertical pass row by row for
    // the cache.
    uchar* bits = image.bits();
    enterSseCode();
    const qsizetype stride = image.bytesPerLine();
    auto row = [&](int y) { return reinterpret_cast<uint32_t*>(bits + y * stride); };
    const uint64_t window = uint64_t(2 * r + 1);
#if defined(__SSE2__)
    using Sums = __m128i;
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](uint32_t px) { return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(px)), zero), zero); };
    auto add = [&](Sums& sums, uint32_t px) { sums = _mm_add_epi32(sums, widen(px)); };
    auto subtract = [&](Sums& sums, uint32_t px) { sums = _mm_sub_epi32(sums, widen(px)); };
    // floor(sum / window) as (sum + 1/2) / window in floats: the quotients are whole steps of
    // 1 / window apart, and half a step is far above a float's error for these sums.
    const __m128 inverse = _mm_set1_ps(float(1.0 / double(window)));
    const __m128 half = _mm_set1_ps(0.5f);
    auto pack = [&](const Sums& sums) {
        const __m128i channels = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sums), half), inverse));
        const __m128i words = _mm_packs_epi32(channels, channels);
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    };
    const Sums empty = zero;
#else
    // sum / window as a multiplication: the quotient itself for windows under 256 pixels.
    const uint64_t reciprocal = ((uint64_t(1) << 24) + window - 1) / window;
    struct Sums {
        uint32_t channel[4];
    };
    auto add = [](Sums& sums, uint32_t px) {
        for (int c = 0; c < 4; ++c) sums.channel[c] += (px >> (8 * c)) & 0xff;
    };
    auto subtract = [](Sums& sums, uint32_t px) {
        for (int c = 0; c < 4; ++c) sums.channel[c] -= (px >> (8 * c)) & 0xff;
    };
    auto pack = [&](const Sums& sums) {
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c) px |= uint32_t((sums.channel[c] * reciprocal) >> 24) << (8 * c);
        return px;
    };
    const Sums empty{};
#endif
    // The vertical pass overwrites a row while the rows above it still leave the window: the
    // original rows the window spans wait in a ring of 2r + 2, which stays in the cache.
    const int ringRows = 2 * r + 2;
    // Kept between calls, grown without being cleared: the glow blurs a window-sized layer on
    // every paint.
    thread_local std::unique_ptr<uint32_t[]> lineStore, ringStore;
    thread_local std::unique_ptr<Sums[]> columnStore;
    thread_local size_t lineCapacity = 0, ringCapacity = 0;
    if (lineCapacity < size_t(w)) {
        lineCapacity = size_t(w);
        lineStore = std::make_unique_for_overwrite<uint32_t[]>(lineCapacity);
        columnStore = std::make_unique_for_overwrite<Sums[]>(lineCapacity);
    }
    if (ringCapacity < size_t(w) * size_t(ringRows)) {
        ringCapacity = size_t(w) * size_t(ringRows);
        ringStore = std::make_unique_for_overwrite<uint32_t[]>(ringCapacity);
    }
    // Plain pointers: stores through the rows must not make the compiler reload the buffers.
    uint32_t* const line = lineStore.get();
    Sums* const columnSums = columnStore.get();
    auto ringRow = [ring = ringStore.get(), w, ringRows](int y) { return ring + std::ptrdiff_t(y % ringRows) * w; };
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uint32_t* out = row(y);
            std::copy(out, out + w, line);
            Sums sums = empty;
            for (int i = 0; i <= r && i < w; ++i) add(sums, line[i]);
            for (int x = 0; x < w; ++x) {
                out[x] = pack(sums);
                if (x + r + 1 < w) add(sums, line[x + r + 1]);
                if (x - r >= 0) subtract(sums, line[x - r]);
            }
        }
        std::fill(columnSums, columnSums + w, empty);
        for (int y = 0; y <= r && y < h; ++y) {
            const uint32_t* in = row(y);
            std::copy(in, in + w, ringRow(y));
            for (int x = 0; x < w; ++x) add(columnSums[x], in[x]);
        }
        for (int y = 0; y < h; ++y) {
            uint32_t* out = row(y);
            // Row y + r + 1 is still the original; it takes the ring slot row y - r - 1 left.
            uint32_t* entering = nullptr;
            if (y + r + 1 < h) {
                entering = ringRow(y + r + 1);
                std::copy(row(y + r + 1), row(y + r + 1) + w, entering);
            }
            const uint32_t* leaving = y - r >= 0 ? ringRow(y - r) : nullptr;
            for (int x = 0; x < w; ++x) {
                Sums sums = columnSums[x];
                out[x] = pack(sums);
                if (entering) add(sums, entering[x]);
                if (leaving) subtract(sums, leaving[x]);
                columnSums[x] = sums;
            }
        }
    }
}

QImage renderToImage(ui::ViewHost& host, ui::Size size, double scale, QColor background) {
    host.setSize(size);
    host.update();
    QImage image(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    setDpi(image);
    image.fill(background);
    QPainter painter(&image);
    QtPainter p(painter);
    host.displayList().replay(p);
    return image;
}

bool renderToPng(ui::ViewHost& host, ui::Size size, const QString& path, double scale, QColor background) {
    return renderToImage(host, size, scale, background).save(path, "PNG");
}

}  // namespace korvel::qt
