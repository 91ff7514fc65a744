// Draws the application icon images into the bundle resources at build time, from the colours
// of each look: korvel_app_icons <folder>. Writes AppIcon-<look>.png for every themed icon and
// AppIcon.png, the application's own icon (the minimal look, dark).
#include "Vexo/Configuration/DockIcon.h"
#include "Vexo/Configuration/Theme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <filesystem>

using namespace korvel;

namespace {

// Width and height of an icon in pixels. The measures in draw() are fractions of it, so 0.06 is
// 30.72 pixels and a change here scales the whole picture.
constexpr int side = 512;

QColor color(const ThemeColor& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.opacity));
}

// No icon means the application's own image. The switch has no default, so a value outside the
// listed cases ends at the same theme, minimal in dark.
Theme themeOf(std::optional<DockIcon> icon)
{
    using A = Theme::Appearance;
    using P = Configuration::Phosphor;
    if (!icon)
        return Theme::minimal(A::dark);
    switch (*icon) {
    case DockIcon::classicDark: return Theme::classic(A::dark);
    case DockIcon::classicLight: return Theme::classic(A::light);
    case DockIcon::crtAmberDark: return Theme::crt(A::dark, P::amber);
    case DockIcon::crtAmberLight: return Theme::crt(A::light, P::amber);
    case DockIcon::crtGreenDark: return Theme::crt(A::dark, P::green);
    case DockIcon::crtGreenLight: return Theme::crt(A::light, P::green);
    case DockIcon::minimalLight: return Theme::minimal(A::light);
    case DockIcon::win95Dark: return Theme::win95Theme(A::dark);
    case DockIcon::win95Light: return Theme::win95Theme(A::light);
    case DockIcon::zeroDark: return Theme::minimalZero(A::dark);
    case DockIcon::zeroLight: return Theme::minimalZero(A::light);
    }
    return Theme::minimal(A::dark);
}

// The prompt: a chevron and a cursor bar.
void drawPrompt(QPainter& painter, const QRectF& screen, const QColor& ink, const QColor& cursor, double glow)
{
    QPainterPath chevron;
    // The lengths below are tenths of the screen's width; the height is never consulted, so a low
    // screen must still leave room for about seven units. For a body 450.56 pixels wide a unit is
    // 45.056.
    double unit = screen.width() / 10;
    QPointF origin = screen.topLeft() + QPointF(unit * 1.6, unit * 2.6);
    chevron.moveTo(origin);
    chevron.lineTo(origin + QPointF(unit * 2.2, unit * 1.8));
    chevron.lineTo(origin + QPointF(0, unit * 3.6));
    QRectF bar(origin + QPointF(unit * 3.2, unit * 3.1), QSizeF(unit * 3.0, unit * 0.75));
    // Qt fills even an open path when a brush is set, and draw() leaves one set after the rounded
    // body; without this the chevron would become a solid triangle.
    painter.setBrush(Qt::NoBrush);
    if (glow > 0) {
        QColor halo = ink;
        // Widest and faintest ring first, so the strokes build up towards the ink. With a glow of
        // 0.18, ring 4 is 2.0 units wide at 0.045 opacity and ring 1 is 0.95 units at 0.18.
        for (int ring = 4; ring >= 1; --ring) {
            halo.setAlphaF(float(glow / ring));
            painter.setPen(QPen(halo, unit * (0.6 + ring * 0.35), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPath(chevron);
        }
    }
    painter.setPen(QPen(ink, unit * 0.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.drawPath(chevron);
    painter.fillRect(bar, cursor);
}

QImage draw(std::optional<DockIcon> icon)
{
    Theme theme = themeOf(icon);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the margin around the body is left unpainted,
    // so it has to be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF body(side * 0.06, side * 0.06, side * 0.88, side * 0.88);

    if (theme.win95) {
        // A square window with a bevel and a title bar.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(body, color(theme.surface));
        double edge = side * 0.018;
        painter.fillRect(QRectF(body.topLeft(), QSizeF(body.width(), edge)), color(theme.win95->lightEdge));
        painter.fillRect(QRectF(body.topLeft(), QSizeF(edge, body.height())), color(theme.win95->lightEdge));
        // Drawn after the light edges, so the dark ones win the two corners they share, top right
        // and bottom left.
        painter.fillRect(QRectF(body.left(), body.bottom() - edge, body.width(), edge), color(theme.win95->darkEdge));
        painter.fillRect(QRectF(body.right() - edge, body.top(), edge, body.height()), color(theme.win95->darkEdge));
        QRectF title(body.left() + edge * 2, body.top() + edge * 2, body.width() - edge * 4, side * 0.1);
        QLinearGradient gradient(title.topLeft(), title.topRight());
        gradient.setColorAt(0, color(theme.win95->titleStart));
        gradient.setColorAt(1, color(theme.win95->titleEnd));
        painter.fillRect(title, gradient);
        // The height takes off five edges: two for the gap under the title and three left below
        // the screen, one of them the bevel.
        QRectF screen(title.left(), title.bottom() + edge * 2, title.width(), body.bottom() - title.bottom() - edge * 5);
        painter.fillRect(screen, color(theme.terminalBackground));
        painter.setRenderHint(QPainter::Antialiasing);
        drawPrompt(painter, screen, color(theme.terminalText), color(theme.terminalCursor), 0);
        return image;
    }

    double radius = theme.name == Theme::Name::classic ? side * 0.16 : side * 0.2;
    painter.setPen(QPen(color(theme.borderStrong), side * 0.012));
    painter.setBrush(color(theme.terminalBackground));
    painter.drawRoundedRect(body, radius, radius);
    if (theme.name == Theme::Name::classic && !theme.isCRT) {
        // The classic look's window bar.
        QPainterPath clip;
        clip.addRoundedRect(body, radius, radius);
        painter.setClipPath(clip);
        painter.fillRect(QRectF(body.left(), body.top(), body.width(), side * 0.14), color(theme.surfaceRaised));
        painter.setClipping(false);
    }
    double glow = theme.isCRT && theme.effects ? 0.18 : 0;
    drawPrompt(painter, body, color(theme.terminalText), color(theme.terminalCursor), glow);
    // Scanlines go over the prompt as well, and the clip keeps them inside the rounded body.
    if (theme.isCRT && theme.effects && theme.effects->scanlineOpacity > 0) {
        QPainterPath clip;
        clip.addRoundedRect(body, radius, radius);
        painter.setClipPath(clip);
        QColor line(0, 0, 0);
        line.setAlphaF(float(theme.effects->scanlineOpacity));
        // A 2-pixel line every 4 pixels, 113 of them from 30.72 down to 478.72, so about half the
        // body is darkened.
        for (double y = body.top(); y < body.bottom(); y += side / 128.0)
            painter.fillRect(QRectF(body.left(), y, body.width(), side / 256.0), line);
    }
    return image;
}

bool save(const QImage& image, const std::filesystem::path& path)
{
    if (image.save(QString::fromStdString(path.string()), "PNG"))
        return true;
    std::fprintf(stderr, "korvel_app_icons: could not write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvel_app_icons <folder>\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    // An error is not reported here: without the folder, each save fails and prints its own path.
    std::filesystem::create_directories(folder, error);
    bool saved = save(draw(std::nullopt), folder / "AppIcon.png");
    // Counts through the enumeration's values, so an icon placed outside classicDark to zeroLight
    // gets no image.
    for (int value = int(DockIcon::classicDark); value <= int(DockIcon::zeroLight); ++value) {
        auto icon = DockIcon(value);
        // The right side of &= still runs after a failure, so one unwritable image does not stop
        // the rest, yet the exit status becomes 1.
        saved &= save(draw(icon), folder / (std::string(rawValue(icon)) + ".png"));
    }
    return saved ? 0 : 1;
}
