/*
 * Runs the steps of showing one widget over another inside the presenting widget's parent, the
 * container. Each transition is a pair of calls, WillBegin and then DidEnd with its outcome, and
 * presentedShown_ records whether the presented widget is up. An event filter keeps the presented
 * widget as large as the container.
 */
#include <App/Theme/ModalPresentation.h>

#include <QEvent>

namespace app {

ModalPresentationController::ModalPresentationController(QWidget *presented, QWidget *presenting, QObject *owner)
    : QObject(owner), presented_(presented), presenting_(presenting),
      container_(presenting ? presenting->parentWidget() : nullptr)
{
    // setParent hides the widget, so it stays out of sight until presentationTransitionWillBegin
    // shows it.
    if (presented_ && container_ && presented_->parentWidget() != container_)
        presented_->setParent(container_);
    if (container_)
        container_->installEventFilter(this);
}

ModalPresentationController::~ModalPresentationController()
{
    if (container_)
        container_->removeEventFilter(this);
}

void ModalPresentationController::presentationTransitionWillBegin()
{
    if (!presented_)
        return;
    // Sized before it is shown, so it does not appear at its old geometry first.
    containerViewWillLayoutSubviews();
    presented_->show();
    presented_->raise();
    presentedShown_ = true;
}

void ModalPresentationController::presentationTransitionDidEnd(bool completed)
{
    // A cancelled presentation drops the presented widget; the presenter was not hidden yet, so it
    // needs no restoring.
    if (!completed) {
        removePresented();
        return;
    }
    if (shouldRemovePresentersView && presenting_ && presentedShown_)
        presenting_->hide();
}

void ModalPresentationController::dismissalTransitionWillBegin()
{
    // The presenter has to be visible beneath while the other view leaves; raising the presented
    // widget keeps it on top.
    if (presenting_)
        presenting_->show();
    if (presented_)
        presented_->raise();
}

void ModalPresentationController::dismissalTransitionDidEnd(bool completed)
{
    if (completed) {
        if (presenting_)
            presenting_->show();
        removePresented();
    } else if (shouldRemovePresentersView && presenting_ && presentedShown_) {
        // The dismissal was cancelled, so the presenter that was shown for it is hidden again.
        presenting_->hide();
    }
}

void ModalPresentationController::containerViewWillLayoutSubviews()
{
    if (presented_ && container_)
        presented_->setGeometry(container_->rect());
}

bool ModalPresentationController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == container_ && event->type() == QEvent::Resize)
        containerViewWillLayoutSubviews();
    return QObject::eventFilter(watched, event);
}

void ModalPresentationController::removePresented()
{
    presentedShown_ = false;
    if (!presented_)
        return;
    presented_->hide();
    // Deletion waits for the event loop, so calls still running on the widget can finish. Clearing
    // the pointer turns a second call into a no-op.
    presented_->deleteLater();
    presented_ = nullptr;
}

}  // namespace app
