#pragma once
// The presentation of a full-screen modal (the gallery's preview pager) over the
// screen it opens from, inside the view that holds both (the container).
//
// The presented view fills the container and follows its size. Once the presenting
// transition has finished, the presenting view is removed (hidden: nothing under the
// modal is drawn or takes input). When a dismissal begins (a swipe-down that drags
// the modal, or a close) the presenting view comes back beneath it, seen through the
// modal's faded backdrop; a dismissal that completes removes the modal and leaves the
// presenting view, one that is cancelled removes the presenting view again.
//
// Thread rules: the main thread.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace app {

class ModalPresentationController final : public QObject {
    Q_OBJECT
public:
    // `presented` and `presenting` share a parent, the container (the presented view
    // is moved into the presenting view's parent when it has another).
    ModalPresentationController(QWidget *presented, QWidget *presenting, QObject *owner = nullptr);
    ~ModalPresentationController() override;

    // The presenting view is removed once the presentation has finished.
    static constexpr bool shouldRemovePresentersView = true;

    QWidget *presentedView() const { return presented_; }
    QWidget *presentingView() const { return presenting_; }
    QWidget *containerView() const { return container_; }

    // The presented view shows over the presenting one, filling the container.
    void presentationTransitionWillBegin();
    // The presenting transition ended: completed, the presenting view is removed;
    // else the presented view goes (hidden and deleted later).
    void presentationTransitionDidEnd(bool completed);
    // A dismissal begins: the presenting view is back beneath the presented one.
    void dismissalTransitionWillBegin();
    // The dismissal ended: completed, the presented view goes (hidden and deleted
    // later) and the presenting view stays; cancelled, the presenting view is removed
    // again.
    void dismissalTransitionDidEnd(bool completed);
    // The presented view takes the container's whole rectangle (the frame the
    // presentation gives it); also at each resize of the container.
    void containerViewWillLayoutSubviews();

    // Between a completed presentation and the end of a dismissal.
    bool isPresented() const { return presented_ && presentedShown_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removePresented();

    QPointer<QWidget> presented_, presenting_, container_;
    bool presentedShown_ = false;
};

}  // namespace app
