#pragma once
// A white label sized to its text at a reference view's width, for the rows of the
// accessory drawers.
//
// Thread rules: the main thread.

#include <QLabel>
#include <QString>

namespace app {

// A new label with the alignment, white text and the text; its frame is (0, 0, W, H):
// W the width of `reference`, H the height the text takes in the label's current font
// at that width (wrapping, unlimited height), 0 without text. Setting a font later
// does not resize it.
QLabel *makeFittedLabel(const QString &text, const QWidget &reference, Qt::Alignment alignment,
                        QWidget *parent = nullptr);

}  // namespace app
