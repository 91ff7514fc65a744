#include "Platform/Qt/QtGlow.h"

#include <QGraphicsDropShadowEffect>
#include <QOpenGLWidget>

#include "Platform/Qt/QtPainter.h"

namespace korvel::qt {

void applyGlowEffect(QWidget* widget, const ui::PlatformGlow& glow) {
    if (!widget || qobject_cast<QOpenGLWidget*>(widget)) return;
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget->graphicsEffect());
    if (!effect) {
        if (glow.opacity <= 0) return;
        effect = new QGraphicsDropShadowEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOffset(0, 0);
    // The radius is a blur radius in points; Qt's is the full width of its blur.
    effect->setBlurRadius(glow.radius * 2);
    effect->setColor(toQColor(glow.color.withOpacity(glow.opacity)));
    effect->setEnabled(glow.opacity > 0);
}

}  // namespace korvel::qt
