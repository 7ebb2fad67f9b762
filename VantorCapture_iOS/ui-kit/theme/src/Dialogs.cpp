#include <App/Theme/Dialogs.h>

#include <QDialog>
#include <QPoint>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace app {

void fitDialogToWindow(QDialog &dialog, const QWidget *anchor)
{
    if (!anchor)
        return;
    const QWidget *window = anchor->window();
    QRect area = window->geometry();
    if (const QScreen *screen = window->screen())
        area = area.intersected(screen->availableGeometry());
    if (area.isEmpty())
        return;
    // A dialog that cannot shrink that far keeps its own minimum: cut off buttons
    // are worse than a dialog wider than the window.
    const QSize bound = area.size().expandedTo(dialog.minimumSizeHint());
    dialog.setMaximumSize(bound);
    const QSize size = dialog.sizeHint().expandedTo(dialog.minimumSizeHint()).boundedTo(bound);
    QPoint topLeft = area.center() - QPoint(size.width() / 2, size.height() / 2);
    topLeft.setX(std::max(topLeft.x(), area.left()));
    topLeft.setY(std::max(topLeft.y(), area.top()));
    dialog.setGeometry(QRect(topLeft, size));
}

}  // namespace app
