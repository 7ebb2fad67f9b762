// The modal presentation over a screen, step by step: what is drawn and what takes a
// click at each step (the widgets' visibility and the container's child at a point).

#include <App/Theme/ModalPresentation.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <Testing/ApplicationMain.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using app::ModalPresentationController;

// Two sibling views in one container, each covered by a button, so that the button found at a
// point tells which view is on top there.
struct Screens {
    QWidget container;
    QWidget *presenting = new QWidget(&container);
    QPushButton *underButton = new QPushButton("grid", presenting);
    // Made after the presenting view and so stacked above it. The QPointer turns null when the
    // view is deleted, which the tests check after a dismissal.
    QPointer<QWidget> presented = new QWidget(&container);
    QPushButton *modalButton = new QPushButton("back", presented);
    // Declared last, so it is built when both views exist and destroyed before the container and
    // its children.
    ModalPresentationController controller{presented, presenting};
    Screens()
    {
        container.resize(390, 844);
        presenting->setGeometry(container.rect());
        underButton->setGeometry(0, 0, 390, 844);
        modalButton->setGeometry(0, 0, 390, 844);
        // Hidden explicitly, since showing the container would otherwise show this child with it.
        presented->hide();
        container.show();
    }
    // What a click in the middle of the container reaches.
    std::string clicked()
    {
        // The middle of 390 by 844. childAt passes over hidden widgets, so the answer follows from
        // both visibility and stacking.
        QWidget *at = container.childAt(195, 422);
        return at == modalButton ? "modal" : at == underButton ? "grid" : "nothing";
    }
};

TEST(ModalPresentationController, RemovesThePresentingViewOnceShownAndBringsItBackForADismissal)
{
    // One sequence of controller calls and the state expected after its last step.
    struct Row {
        const char *steps;
        std::function<void(ModalPresentationController &)> run;
        bool presentingShown, presentedThere;
        const char *clicked;
    };
    // The presenting view is expected to go only once the presentation has ended with true; one
    // that ends with false leaves it shown and drops the modal.
    const std::vector<Row> rows = {
        {"presenting", [](auto &c) { c.presentationTransitionWillBegin(); }, true, true, "modal"},
        {"presented", [](auto &c) { c.presentationTransitionWillBegin(); c.presentationTransitionDidEnd(true); }, false, true, "modal"},
        {"presentation cut short",
         [](auto &c) { c.presentationTransitionWillBegin(); c.presentationTransitionDidEnd(false); }, true, false, "grid"},
        {"a swipe-down begins",
         [](auto &c) {
             // The start of a dismissal already brings the presenting view back, but the modal
             // still lies above it and takes the click.
             c.presentationTransitionWillBegin();
             c.presentationTransitionDidEnd(true);
             c.dismissalTransitionWillBegin();
         },
         true, true, "modal"},
        {"the swipe snaps back",
         [](auto &c) {
             // A dismissal that ends with false returns to the presented state, so the presenting
             // view is hidden again.
             c.presentationTransitionWillBegin();
             c.presentationTransitionDidEnd(true);
             c.dismissalTransitionWillBegin();
             c.dismissalTransitionDidEnd(false);
         },
         false, true, "modal"},
        {"dismissed",
         [](auto &c) {
             c.presentationTransitionWillBegin();
             c.presentationTransitionDidEnd(true);
             c.dismissalTransitionWillBegin();
             c.dismissalTransitionDidEnd(true);
         },
         true, false, "grid"},
        {"closed without a swipe",
         [](auto &c) {
             c.presentationTransitionWillBegin();
             c.presentationTransitionDidEnd(true);
             // There is no dismissalTransitionWillBegin here, so the end of the dismissal must
             // itself bring the presenting view back.
             c.dismissalTransitionDidEnd(true);
         },
         true, false, "grid"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.steps);
        // Fresh screens for each row, so no row depends on what an earlier one left behind.
        Screens s;
        row.run(s.controller);
        EXPECT_EQ(s.presenting->isVisible(), row.presentingShown);
        EXPECT_EQ(s.presented && s.presented->isVisible(), row.presentedThere);
        EXPECT_EQ(s.controller.isPresented(), row.presentedThere);
        EXPECT_EQ(s.clicked(), row.clicked);
        // Deferred deletions wait for an event loop, which this test does not run, so they are
        // delivered by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(s.presented.isNull(), !row.presentedThere) << "a modal that went is deleted";
    }
}

TEST(ModalPresentationController, ThePresentedViewFillsTheContainerAndFollowsItsSize)
{
    Screens s;
    // A deliberately wrong frame, so the next check passes only if the controller sets the
    // geometry itself.
    s.presented->setGeometry(10, 10, 50, 50);
    s.controller.presentationTransitionWillBegin();
    EXPECT_EQ(s.presented->geometry(), QRect(0, 0, 390, 844));
    s.controller.presentationTransitionDidEnd(true);
    // Resized after the transition has ended, to show that the view goes on following the
    // container.
    s.container.resize(1024, 768);
    EXPECT_EQ(s.presented->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(s.controller.containerView(), &s.container);

    // A presented view made elsewhere is moved into the container.
    QWidget elsewhere;
    auto *modal = new QWidget(&elsewhere);
    ModalPresentationController moved(modal, s.presenting);
    // The constructor alone has to move the view, as no transition is started here. From then on
    // the container owns it, not the widget it was made in.
    EXPECT_EQ(modal->parentWidget(), &s.container);
}

}  // namespace

int main(int argc, char **argv)
{
    // Widgets need a full QApplication; a core or GUI application object is not enough.
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
