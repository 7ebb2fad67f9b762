#pragma once
// Hit testing of a widget that owns only part of its rectangle: a press on the
// widget itself (not on one of its child widgets) whose point `pointInside` turns
// down goes to the widget that lies under that point, behind the owner, together
// with the moves, the release and a double click of the same press. A press the
// test accepts stays with the owner as usual.
//
// Thread rules: the main thread.

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QWidget;

namespace app {

class MousePassThrough final : public QObject {
public:
    using PointInside = std::function<bool(QPointF local)>;
    // Watches `owner`'s own mouse events; lives as long as the owner.
    MousePassThrough(QWidget *owner, PointInside pointInside);

    // The widget behind the owner at `local` (in the owner's coordinates): the
    // window's deepest child there when the owner and its children are left out,
    // else the window itself.
    QWidget *widgetBehind(QPointF local) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *owner_;
    PointInside pointInside_;
    QPointer<QWidget> target_;  // the receiver of the press being handed on
};

}  // namespace app
