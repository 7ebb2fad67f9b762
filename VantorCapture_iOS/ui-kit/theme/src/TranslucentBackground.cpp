/*
 * Paints a dark translucent backdrop in two layers whose order matters: a grey tint at 40 % (alpha
 * 102 of 255), then the palette's darkBackground at half alpha.
 */
#include <App/Theme/TranslucentBackground.h>

#include <App/Theme/Palette.h>

#include <QPainter>
#include <QPainterPath>

namespace app {

QColor darkUltraThinMaterialTint() { return QColor(0x1C, 0x1C, 0x1E, 102); }

QColor darkTranslucentOverlay()
{
    QColor c = qColor(ColorHex::darkBackground);
    c.setAlphaF(0.5f);
    return c;
}

void paintDarkTranslucentBackground(QPainter &painter, const QPainterPath &shape)
{
    painter.fillPath(shape, darkUltraThinMaterialTint());
    painter.fillPath(shape, darkTranslucentOverlay());
}

}  // namespace app
