#pragma once
// Paints a display list with QPainter. Groups (opacity, blur, shadows) are drawn into an
// off-screen image and composited once.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <memory>
#include <vector>

#include "Platform/UI/DisplayList.h"
#include "Platform/UI/ViewHost.h"

namespace korvel::qt {

QPainterPath toQPainterPath(const ui::Path& path, ui::FillRule rule = ui::FillRule::nonZero);
QColor toQColor(const ui::Color& c);

class QtPainter final : public ui::Painting {
public:
    explicit QtPainter(QPainter& painter);
    ~QtPainter() override;
    void save() override;
    void restore() override;
    void clip(const ui::Path& path, bool antialias) override;
    void fill(const ui::Path& path, const ui::Paint& paint, ui::FillRule rule, bool antialias) override;
    void stroke(const ui::Path& path, const ui::Paint& paint, const ui::StrokeStyle& style) override;
    void drawText(const ui::TextRun& run) override;
    void drawImage(const ui::Rect& rect, const std::string& source) override;
    void beginLayer(const ui::LayerStyle& style) override;
    void endLayer() override;
    void transform(const ui::AffineTransform& t) override;

private:
    struct Layer {
        ui::LayerStyle style;
        // The painter paints on this image, so it must keep its address while layers move.
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> painter;
    };
    QPainter& current();
    double reach(const ui::LayerStyle& style) const;
    ui::Rect visiblePart(const ui::LayerStyle& style);
    QBrush brush(const ui::Paint& paint) const;
    QPainter& root_;
    double scale_;
    std::vector<Layer> layers_;
};

// Blurs an image in place (three box passes, close to a Gaussian of about `radius` / 2).
void blurImage(QImage& image, double radius);
// Adds amount (0...1) of full light to every colour channel of a premultiplied image.
void brighten(QImage& image, double amount);

// Lays out and draws a host's view tree into an image of `size` points at `scale` pixels per point.
QImage renderToImage(ui::ViewHost& host, ui::Size size, double scale = 1, QColor background = Qt::transparent);
bool renderToPng(ui::ViewHost& host, ui::Size size, const QString& path, double scale = 1, QColor background = Qt::transparent);

}  // namespace korvel::qt
