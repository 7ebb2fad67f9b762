#pragma once
// The dark translucent backdrop behind a card or a heading: from back to front the
// dark ultra-thin material and the near-black #09090B at half opacity, then the
// content. Its look does not depend on the system's light or dark appearance.
//
// The material is its tint here (Qt blurs nothing behind a widget): #1C1C1E at 40 %.
//
// Thread rules: the main thread (painting).

#include <QColor>

class QPainter;
class QPainterPath;

namespace app {

QColor darkUltraThinMaterialTint();
// #09090B with alpha 0.5.
QColor darkTranslucentOverlay();
// Fills `shape` with the material, then the overlay.
void paintDarkTranslucentBackground(QPainter &painter, const QPainterPath &shape);

}  // namespace app
