#pragma once
// Text sizes in the layout's points. A layout point is a pixel of the window (a
// 390 x 844 point phone is a 390 x 844 pixel window), while QFont's point sizes are
// typographic, 1/72 inch at the screen's logical DPI: 13 "points" given straight
// to QFont::setPointSizeF draw 17 pixels high on a 96-DPI screen, a third too big
// for the layout around them. These give the QFont size that is as many pixels
// high as the layout's points, keeping fractional sizes (QFont::setPixelSize
// takes whole pixels only).
//
// Thread rules: any thread with a QGuiApplication (the screen is read each call).

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

namespace platform::ui {

inline double fontPointSize(double layoutPoints)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return layoutPoints * 72.0 / (dpi > 0 ? dpi : 96.0);
}

inline void setLayoutPointSize(QFont &font, double layoutPoints)
{
    font.setPointSizeF(fontPointSize(layoutPoints));
}

// `font` at `layoutPoints`.
inline QFont layoutFont(QFont font, double layoutPoints)
{
    setLayoutPointSize(font, layoutPoints);
    return font;
}

}  // namespace platform::ui
