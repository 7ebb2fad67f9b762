// The tutorial controller as a person meets it: the pages built a second after it
// begins, Next, Back and swipes, the centre button's titles, the next-page hint, its
// analytics, and leaving it at any point.
#include "TutorialTestSupport.h"

#include <App/Tutorial/TutorialViewController.h>

#include <QTest>

namespace {

using namespace tutorial_test;
using app::TutorialViewController;

// Stands in for a 390x844 screen whose bottom bar runs from barTop to the lower edge. barTop can
// be changed, so a test can alter the bar's height after the controller exists.
struct Metrics final : app::TutorialControlsMetrics {
    QRectF topToolbarFrame() const override { return {0, 40, 390, 60}; }
    QRectF bottomCaptureBarFrame() const override { return {0, barTop, 390, 844 - barTop}; }
    double containerWidth() const override { return 390; }
    double barTop = 700;
};

// Gives each test a controller over a viewfinder in one container, with counters for the two end
// callbacks: ended_ for the one passed to begin, didEnd_ for the one passed to the constructor.
// Time moves on through run, so the tests state the delays they expect in seconds.
class ControllerTest : public TutorialFixture {
protected:
    void SetUp() override
    {
        TutorialFixture::SetUp();
        container_.resize(390, 844);
        viewfinder_ = new app::TutorialViewfinderView(makePhotos(), &container_);
        viewfinder_->setGeometry(container_.rect());
        controller_ = new TutorialViewController(
            metrics_, [this] { ++didEnd_; }, viewfinder_, container_.rect(), &container_);
        container_.show();
    }
    void TearDown() override
    {
        // The controller goes before the base fixture is torn down. Deleting it also takes it out
        // of its parent, so container_, which is destroyed later with the fixture, doesn't delete
        // it a second time.
        delete controller_;
        TutorialFixture::TearDown();
    }
    // Begins and waits until page 0's tips are in (1.0 s, then a 0.3 s fade).
    void beginAndBuild(bool fromSettings = false)
    {
        controller_->begin(fromSettings, [this] { ++ended_; });
        // 1.0 s until the build plus 0.3 s of fade, with 0.05 s to spare. Later times in the tests
        // count from this point.
        run(1.35);
        // A failed ASSERT leaves just this helper, not the test that called it, so the test would
        // carry on without its pages.
        ASSERT_EQ(controller_->numPages(), 4);
    }
    // Clicks Next and waits until the move to the following page has ended.
    void next()
    {
        QTest::mouseClick(controller_->controlsView()->nextButton(), Qt::LeftButton);
        run(0.35);
    }
    QString centreTitle() const { return controller_->controlsView()->skipButton()->text(); }
    // Collects the logged page indices in the order of the events, so a test can check the
    // sequence as well as the number. The index is read as a double; another type in the event
    // would throw.
    std::vector<double> indices() const
    {
        std::vector<double> out;
        for (const auto &e : analytics_->events())
            if (e.name == "tutorial_next_viewed")
                out.push_back(std::get<double>(e.parameters.at("index")));
        return out;
    }

    QWidget container_;
    std::shared_ptr<Metrics> metrics_ = std::make_shared<Metrics>();
    app::TutorialViewfinderView *viewfinder_ = nullptr;
    TutorialViewController *controller_ = nullptr;
    int didEnd_ = 0, ended_ = 0;
};

TEST_F(ControllerTest, PagesAreBuiltASecondAfterTheBeginOverTheViewfinderArea)
{
    // Counted before begin is called, so constructing the controller is enough to log the view.
    EXPECT_EQ(count("tutorial_viewed"), 1);
    EXPECT_EQ(controller_->controlsView()->geometry(), QRect(0, 700, 390, 144));
    EXPECT_EQ(controller_->controlsCoverView()->geometry(), QRect(0, 700, 390, 144));
    controller_->begin(false, {});
    // The two waits, 0.95 s and then 0.1 s, lie on either side of the one second mark and so pin
    // the delay down from both directions.
    run(0.95);
    EXPECT_EQ(controller_->numPages(), 0);
    EXPECT_TRUE(controller_->scenes().empty());
    run(0.1);
    ASSERT_EQ(controller_->numPages(), 4);
    // The viewfinder area runs from the top of the toolbar at 40 to the top of the bar at 700,
    // hence a height of 660.
    EXPECT_EQ(viewfinder_->maskRect(), QRect(0, 40, 390, 660));
    ASSERT_EQ(controller_->tipViews().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const auto *tip = controller_->tipViews()[std::size_t(i)];
        EXPECT_EQ(tip->title().toStdString(), app::kTutorialPages[std::size_t(i)].title);
        // Tips are laid out in one wide strip, a page width apart, with a margin of 16 on both
        // sides: page 1's tip starts at 406.
        EXPECT_EQ(tip->x(), 390 * i + 16);
        EXPECT_EQ(tip->width(), 390 - 32);
        // The card is as tall as its body needs: body top 32, 30 below the text.
        EXPECT_GT(tip->height(), 32 + 30);
        EXPECT_LT(tip->height(), 108 + 60);
    }
    // The clock is at 1.05 s, so the 0.3 s fade has run for about 0.05 s.
    EXPECT_LT(controller_->tipsAlpha(), 0.1) << "the tips fade in from 0";
    ASSERT_EQ(controller_->scenes().size(), 4u);
    EXPECT_EQ(controller_->scenes()[2]->viewfinderFrame(), QRectF(0, 40, 390, 660));
    EXPECT_EQ(controller_->scrollViewAnimations()->contentWidth(), 4 * 390);
    run(0.3);
    EXPECT_EQ(controller_->tipsAlpha(), 1);
    // Page 0's scene 1.5 s after the tips are in.
    run(1.4);
    EXPECT_FALSE(controller_->scenes()[0]->hasStarted());
    run(0.15);
    EXPECT_TRUE(controller_->scenes()[0]->hasStarted());
}

TEST_F(ControllerTest, TheCentreButtonReadsSkipNextOrDoneByPageAndOrigin)
{
    for (bool fromSettings : {false, true}) {
        SCOPED_TRACE(fromSettings);
        // Each pass needs its own controller and event log, since the counts of one at the end
        // would otherwise add up. The framework's own calls at either end of the test still pair
        // up with these.
        TearDown();
        SetUp();
        beginAndBuild(fromSettings);
        const std::vector<QString> expected = fromSettings
                                                  ? std::vector<QString>{"DONE", "DONE", "DONE", "DONE"}
                                                  : std::vector<QString>{"SKIP", "SKIP", "SKIP", "NEXT"};
        for (int page = 0; page < 4; ++page) {
            SCOPED_TRACE(page);
            EXPECT_EQ(controller_->pageIndex(), page);
            EXPECT_EQ(centreTitle(), expected[std::size_t(page)]);
            EXPECT_EQ(controller_->controlsView()->backButton()->isHidden(), page == 0);
            EXPECT_EQ(controller_->controlsView()->nextButton()->isHidden(), page == 3);
            EXPECT_EQ(controller_->controlsView()->currentPage(), page);
            if (page < 3)
                next();
        }
        // Page 0 logs no event of its own: the first index comes from the first move to another
        // page.
        EXPECT_EQ(indices(), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(count("tutorial_finished"), 1);
    }
}

TEST_F(ControllerTest, SettlingOnTheLastPageTwiceLogsItTwice)
{
    beginAndBuild();
    for (int i = 0; i < 3; ++i)
        next();
    // Scrolls to the page already shown, at offset 1170. Nothing moves, but the settling is still
    // expected to be logged again.
    controller_->scrollViewAnimations()->scrollTo(3 * 390);
    run(0.35);
    EXPECT_EQ(indices(), (std::vector<double>{1, 2, 3, 3}));
    EXPECT_EQ(count("tutorial_finished"), 2);
}

TEST_F(ControllerTest, HiddenBackOnTheFirstPageAndNextOnTheLastChangeNothing)
{
    beginAndBuild();
    auto *controls = controller_->controlsView();
    // The hit test returns the hidden button, whose press is then refused.
    const QPoint back = controls->backButton()->geometry().center();
    ASSERT_EQ(controls->hitTest(back), controls->backButton());
    // The click goes to the controls view and not to the button, because the path under test is
    // the view's own hit testing, which has to cope with a hidden button.
    QTest::mouseClick(controls, Qt::LeftButton, {}, back);
    run(0.4);
    EXPECT_EQ(controller_->pageIndex(), 0);
    EXPECT_EQ(controller_->scrollViewAnimations()->contentOffset(), 0);
    EXPECT_TRUE(indices().empty());
    // A point with no button under it gives null, which tells a miss apart from the hidden button
    // found above.
    EXPECT_EQ(controls->hitTest(QPointF(2, 2)), nullptr);

    for (int i = 0; i < 3; ++i)
        next();
    const QPoint nextAt = controls->nextButton()->geometry().center();
    ASSERT_TRUE(controls->nextButton()->isHidden());
    QTest::mouseClick(controls, Qt::LeftButton, {}, nextAt);
    run(0.4);
    EXPECT_EQ(controller_->pageIndex(), 3);
    EXPECT_EQ(indices().size(), 3u);
    // Back from the last page goes one page back.
    QTest::mouseClick(controls->backButton(), Qt::LeftButton);
    run(0.35);
    EXPECT_EQ(controller_->pageIndex(), 2);
}

TEST_F(ControllerTest, TheControlsKeepTheirSizesOverAnyBarHeight)
{
    for (double height : {50.0, 90.0, 120.0, 144.0, 220.0}) {
        SCOPED_TRACE(height);
        metrics_->barTop = 844 - height;
        // Qt sends no resize event for an unchanged size, so the height goes to 843 and back to
        // make the controller read the new barTop.
        controller_->resize(390, 843);
        controller_->resize(390, 844);
        auto *controls = controller_->controlsView();
        ASSERT_EQ(controls->height(), int(height));
        EXPECT_EQ(controls->backButton()->size(), QSize(44, 44));
        EXPECT_EQ(controls->nextButton()->size(), QSize(44, 44));
        const int side = controls->skipButton()->width();
        EXPECT_GE(side, 44);
        EXPECT_LE(side, 68);
        EXPECT_EQ(controls->skipButton()->height(), side);
        // QRect rounds its centre down. A side of 68 centred on 195 covers 161 to 228 and reports
        // 194, while a side of 45 covers 173 to 217 and reports 195.
        EXPECT_EQ(controls->skipButton()->geometry().center().x(), 195 - (side % 2 == 0 ? 1 : 0));
        EXPECT_EQ(controls->backButton()->geometry().center().y(), controls->skipButton()->geometry().center().y());
    }
}

TEST_F(ControllerTest, TheHintNudgesTheTipsOnceThePageZeroSceneHasFinished)
{
    beginAndBuild();
    // Page 0's scene: 1.5 s to start, about 5 s to its end; the hint 3 s after.
    run(1.5 + 5.1);
    EXPECT_TRUE(controller_->hasHintTimer());
    EXPECT_EQ(controller_->scrollViewTips()->contentOffset(), 0);
    // The hint timer was found armed just after the scene's end, so three more seconds take it
    // past its delay and into the nudge.
    run(3.0);
    EXPECT_TRUE(controller_->isHintingNextPage());
    run(0.3);
    // The nudge carries the tips 40 to the left; 1.05 s later they must be back at 0 with the
    // timer armed for another round.
    EXPECT_NEAR(controller_->scrollViewTips()->contentOffset(), 40, 1e-9);
    EXPECT_EQ(controller_->scrollViewAnimations()->contentOffset(), 0) << "only the tips move";
    run(1.05);
    EXPECT_NEAR(controller_->scrollViewTips()->contentOffset(), 0, 1e-9);
    EXPECT_FALSE(controller_->isHintingNextPage());
    EXPECT_TRUE(controller_->hasHintTimer()) << "armed again";
    EXPECT_EQ(controller_->pageIndex(), 0);
}

// Next or a swipe while the tips are being nudged: the nudge stops and the tips go
// with the pages. Left running, it pulled the tips back to page 0's after the pages
// had moved on (page 1's scene under page 0's tip, as seen on the desktop).
TEST_F(ControllerTest, LeavingThePageDuringTheHintTakesTheTipsAlong)
{
    for (const bool swipe : {false, true}) {
        SCOPED_TRACE(swipe ? "swipe" : "next");
        TearDown();
        SetUp();
        beginAndBuild();
        // The last 0.15 s stops partway through the outward nudge, so the page is left while the
        // tips are really moving; the two ASSERTs below confirm that before the test goes on.
        run(1.5 + 5.1 + 3.0 + 0.15);
        ASSERT_TRUE(controller_->isHintingNextPage());
        ASSERT_GT(controller_->scrollViewTips()->contentOffset(), 0);
        auto *pages = controller_->scrollViewAnimations();
        if (swipe) {
            QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(300, 400));
            // Drags from 300 to 120, which is 180 of the 390 wide page. That is less than half,
            // yet the release is expected to settle on page 1.
            for (int x = 290; x >= 120; x -= 10) {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, 400), pages->mapToGlobal(QPointF(x, 400)), Qt::NoButton,
                                 Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(pages, &move);
            }
            QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(120, 400));
        } else {
            next();
        }
        run(2.0);  // past the end of the nudge's way back
        EXPECT_EQ(controller_->pageIndex(), 1);
        EXPECT_EQ(pages->contentOffset(), 390);
        EXPECT_EQ(controller_->scrollViewTips()->contentOffset(), 390);
        EXPECT_FALSE(controller_->isHintingNextPage());
        EXPECT_FALSE(controller_->hasHintTimer());
        // Checks the place on screen and not just the offset: the tip stands at 406 in its strip,
        // and a scroll of 390 leaves it at 16.
        EXPECT_EQ(controller_->tipViews()[1]->mapTo(&container_, QPoint(0, 0)).x(), 16) << "page 1's tip is shown";
    }
}

TEST_F(ControllerTest, APageChangeBeforeTheFirstSceneEndsMeansNoHint)
{
    beginAndBuild();
    // At this point page 0's scene has begun but is well short of its end, about 5 s after its
    // start.
    run(2.0);
    next();
    EXPECT_FALSE(controller_->needsHint());
    controller_->controlsView()->backButton()->click();
    run(0.35);
    // Much longer than the start delay, the scene and the hint delay together, about 9.5 s, so a
    // hint that was still going to come would have shown by now.
    run(20);
    EXPECT_FALSE(controller_->hasHintTimer());
    EXPECT_FALSE(controller_->isHintingNextPage());
    EXPECT_EQ(controller_->scrollViewTips()->contentOffset(), 0);
}

TEST_F(ControllerTest, ASwipeMovesOnePageAndTheTipsFollow)
{
    beginAndBuild();
    auto *pages = controller_->scrollViewAnimations();
    QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(300, 400));
    for (int x = 290; x >= 120; x -= 10) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 400), pages->mapToGlobal(QPointF(x, 400)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pages, &move);
    }
    EXPECT_TRUE(pages->isDragging());
    // Dragging by itself ends the need for a hint, before the page has changed.
    EXPECT_FALSE(controller_->needsHint());
    // Compared in the middle of the drag, so the tips must follow each movement and not just catch
    // up when the page settles.
    EXPECT_EQ(controller_->scrollViewTips()->contentOffset(), pages->contentOffset());
    QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(120, 400));
    run(0.3);
    EXPECT_EQ(pages->contentOffset(), 390);
    EXPECT_EQ(controller_->pageIndex(), 1);
    EXPECT_EQ(controller_->scrollViewTips()->contentOffset(), 390);
    EXPECT_EQ(indices(), (std::vector<double>{1}));
    run(1.55);
    EXPECT_TRUE(controller_->scenes()[1]->hasStarted());
}

// A window resized after the pages are built (a desktop window made wider): the pages
// and their tips stand side by side at the new width, on the same page.
TEST_F(ControllerTest, AResizedScreenKeepsThePagesSideBySideAtItsWidth)
{
    beginAndBuild();
    next();
    ASSERT_EQ(controller_->pageIndex(), 1);
    controller_->resize(500, 844);
    auto *pages = controller_->scrollViewAnimations();
    EXPECT_EQ(pages->contentWidth(), 4 * 500);
    // The offset is in pixels, so staying on page 1 means moving it from 390 to 500. Left at 390,
    // the view would stand between two pages.
    EXPECT_EQ(pages->contentOffset(), 500);
    EXPECT_EQ(controller_->scrollViewTips()->contentOffset(), 500);
    EXPECT_EQ(controller_->pageIndex(), 1);
    for (int i = 0; i < 4; ++i) {
        const auto *tip = controller_->tipViews()[std::size_t(i)];
        EXPECT_EQ(tip->x(), 500 * i + 16) << i;
        EXPECT_EQ(tip->width(), 500 - 32) << i;
        const auto *scene = controller_->scenes()[std::size_t(i)];
        EXPECT_EQ(scene->parentWidget()->geometry(), QRect(500 * i, 0, 500, 844)) << i;
        EXPECT_EQ(scene->size(), QSize(500, 844)) << i;
    }
    // One more step after the resize shows that paging uses the new width too: page 2 lies at
    // 1000, not at 780.
    next();
    EXPECT_EQ(pages->contentOffset(), 1000);
    EXPECT_EQ(controller_->pageIndex(), 2);
}

TEST_F(ControllerTest, EachPagePlaysItsSceneAndLeavingAPageStopsIt)
{
    registerExternalViews();
    beginAndBuild();
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        // Just past the 1.5 s that a page must rest before its scene starts.
        run(1.55);
        EXPECT_TRUE(controller_->scenes()[std::size_t(page)]->hasStarted());
        if (page < 3) {
            run(0.5);
            next();
            // Leaving a page has to clear the started state as well as set the cancelled one, so
            // both are checked on the page just left.
            EXPECT_FALSE(controller_->scenes()[std::size_t(page)]->hasStarted());
            EXPECT_TRUE(controller_->scenes()[std::size_t(page)]->isCancelled());
        }
    }
}

TEST_F(ControllerTest, LeavingOnTheShutterPageStopsItsSceneAndTouchesNothingAfter)
{
    registerExternalViews();
    beginAndBuild();
    next();
    next();
    run(1.55 + 2.0);  // the shutter scene in its scroller demo
    ASSERT_TRUE(controller_->scenes()[2]->hasStarted());
    QTest::mouseClick(controller_->controlsView()->skipButton(), Qt::LeftButton);
    EXPECT_EQ(ended_, 1);
    EXPECT_EQ(didEnd_, 1);
    EXPECT_EQ(count("tutorial_skipped"), 1);
    EXPECT_TRUE(controller_->isCancelled());
    EXPECT_TRUE(controller_->scenes().empty());
    run(0.1);
    // The snapshot is taken 0.1 s after the skip, so the calls that the stopping itself makes are
    // in it. Anything the scene did in the following two seconds would show up as a difference.
    const auto callsAtSkip = calls_->list;
    const double ticks = scroller_->ticks;
    // Guards the back() on the next line, which needs an entry, and shows that the scene had
    // reached the controls at all.
    ASSERT_FALSE(callsAtSkip.empty());
    EXPECT_EQ(callsAtSkip.back(), "reset shutterSpeed");
    run(2.0);
    EXPECT_EQ(calls_->list, callsAtSkip) << "nothing reaches the camera's controls after the skip";
    EXPECT_EQ(scroller_->ticks, ticks);
    EXPECT_EQ(viewfinder_->delegate(), nullptr);
}

TEST_F(ControllerTest, LeavingInTheFirstSecondLeavesThePagesUnbuilt)
{
    controller_->begin(false, [this] { ++ended_; });
    run(0.5);
    EXPECT_EQ(centreTitle(), "SKIP");
    controller_->controlsView()->skipButton()->click();
    EXPECT_EQ(ended_, 1);
    EXPECT_EQ(didEnd_, 1);
    EXPECT_EQ(count("tutorial_skipped"), 1);
    // Runs well past the one second mark at which the pages would have been built, to show that
    // leaving also cancelled the build.
    run(2);
    EXPECT_EQ(controller_->numPages(), 0);
    EXPECT_TRUE(controller_->tipViews().empty());
    // A second tap after the end must not call the completion again.
    controller_->controlsView()->skipButton()->click();
    EXPECT_EQ(ended_, 1) << "the end completion runs once";
}

TEST_F(ControllerTest, WithoutTheScreensMetricsNoPagesAreBuilt)
{
    // Drops the fixture's pointer before begin. The test expects no pages, so it also requires
    // that the controller doesn't keep the metrics alive itself.
    metrics_.reset();
    controller_->begin(false, [this] { ++ended_; });
    run(3);
    EXPECT_EQ(controller_->numPages(), 0);
    // Leaving must still work and run the completion when there was nothing to build from.
    controller_->skipTapped();
    EXPECT_EQ(ended_, 1);
}

}  // namespace

