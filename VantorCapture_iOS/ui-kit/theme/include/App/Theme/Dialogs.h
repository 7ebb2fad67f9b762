#pragma once
// Dialogs on a phone-sized window: a dialog (a folder or file picker, whose own size
// is that of a desktop window) is kept inside the window it belongs to, so that none
// of its buttons lies past the window's or the screen's edge.
//
// Thread rules: the main thread.

class QDialog;
class QWidget;

namespace app {

// Bounds `dialog` by the window of `anchor` (and by the screen's available area),
// sizes it to its size hint within those bounds and centres it on that window.
// Call before showing the dialog; a null anchor leaves the dialog as it is.
void fitDialogToWindow(QDialog &dialog, const QWidget *anchor);

}  // namespace app
