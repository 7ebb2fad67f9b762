#include <App/Theme/ParentSize.h>

#include <QEvent>
#include <QWidget>

namespace app {
namespace {

// Watches the parent for the view; a child of the view, so it ends with it (and Qt
// drops the filter of an object that is gone).
class ParentSizeFollower final : public QObject {
public:
    explicit ParentSizeFollower(QWidget *view) : QObject(view), view_(view)
    {
        view->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->resize(view_->parentWidget()->size());
        return false;
    }

private:
    QWidget *view_;
};

}  // namespace

void followParentSize(QWidget *view)
{
    if (!view || !view->parentWidget())
        return;
    view->resize(view->parentWidget()->size());
    new ParentSizeFollower(view);
}

}  // namespace app
