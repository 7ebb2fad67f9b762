// The onboarding on the camera screen, offscreen, over the simulated permission
// service: a fresh profile goes permissions → tutorial → newsletter → release-notes
// card in that order; each kind of update shows what it should and no more.
#include "CameraScreenFixture.h"

#include <App/CameraScreen/PermissionsPanel.h>
#include <App/NewFeatures/NewFeatureOnboardingViewController.h>
#include <App/OnboardingContent/ContentResources.h>
#include <App/OnboardingContent/OnboardingContent.h>
#include <App/ReleaseNotes/WhatsNewView.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/Tutorial/TutorialExternalViews.h>
#include <App/Tutorial/TutorialViewController.h>

#include <Platform/Capture/Simulated.h>

#include <QDir>
#include <QPushButton>

#include <functional>

namespace app_test {
namespace {

namespace capture = platform::capture;

class OnboardingScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        // The shipped lists and notes, and notes for the versions the cases run.
        content_ = fs::temp_directory_path() / "onboarding-content";
        fs::remove_all(content_);
        fs::create_directories(content_);
        const fs::path shipped = fs::path(VANTOR_SOURCE_DIR) / "VantorCapture_iOS/content/onboarding/resources";
        for (const char *list : {"NewFeature_iOS14Audio", "NewFeature_Timelapse"})
            fs::copy_file(shipped / (std::string(list) + ".plist"), content_ / (std::string(list) + ".plist"));
        for (const char *name : {"4_2_0", "4_2_1", "5_0_0"})
            fs::copy_file(shipped / "0_1_0.plist", content_ / (std::string(name) + ".plist"));
        fs::copy(shipped / "images", content_ / "images");  // the tutorial's photos
        app::setContentResourcesDirectory(content_);
    }
    // Resizes the window to each of a phone's sizes while `overlay` shows: it covers the
    // screen at each, and `more` checks the rest at that size.
    void expectCoversTheScreenThroughResizes(QWidget *overlay, const std::function<void(QSize)> &more)
    {
        EXPECT_EQ(overlay->mapTo(screen_.get(), QPoint(0, 0)), QPoint(0, 0));
        EXPECT_EQ(overlay->size(), screen_->size());
        for (const QSize size : {QSize(430, 932), QSize(375, 812), QSize(390, 844)}) {
            SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
            screen_->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->size() == size; }, 2000));
            EXPECT_EQ(overlay->mapTo(screen_.get(), QPoint(0, 0)), QPoint(0, 0));
            EXPECT_EQ(overlay->size(), size);
            more(size);
        }
    }
    void TearDown() override
    {
        for (auto type : {capture::MediaType::video, capture::MediaType::audio})
            if (backend_->pendingRequestCount(type) > 0)
                backend_->answerPendingRequests(type, false);
        backend_->waitUntilIdle();
        MainQueue::drain();
        app::setContentResourcesDirectory(std::nullopt);
        CameraScreenTest::TearDown();
    }
    bool pumpUntil(const std::function<bool()> &done, double seconds)
    {
        for (int i = 0; i < int(seconds * 30); ++i) {
            if (done())
                return true;
            clock_->advance(std::chrono::microseconds(33'333));
            frames_->advance(1.0 / 30);
            backend_->waitUntilIdle();
            for (int k = 0; k < 3; ++k) {
                MainQueue::drain();
                QCoreApplication::processEvents();
                QTest::qWait(1);
            }
        }
        return done();
    }
    void startAs(std::optional<std::string> stored)
    {
        if (stored)
            settings_->general().setLastAppVersion(FotaroVersion(*stored));
        else
            settings_->general().setLastAppVersion(std::nullopt);
        show();
        screen_->runLoadTask();
    }
    OnboardingCoordinator::State state() const { return screen_->cameraPresenter()->onboardingCoordinator()->state; }
    QWidget *presented(const char *className) const
    {
        QWidget *w = screen_->presentedViewController();
        return w && w->isVisible() && (std::string(w->metaObject()->className()) == className ||
                                       w->objectName() == QLatin1String(className))
                   ? w
                   : nullptr;
    }
    bool cardShown() const { return screen_->whatsNewCard() && screen_->whatsNewCard()->isVisible(); }
    // A patch update's launch (`settings` runs before it): only the release-notes card
    // follows, once shown.
    bool showReleaseNotesCard(const std::function<void()> &settings = {})
    {
        TearDown();
        presenterVersion_ = "4.2.1";
        SetUp();
        settings_->general().setIsSignedUpForNewsletter(false);
        if (settings)
            settings();
        startAs("4.2.0");
        return pumpUntil([&] { return cardShown(); }, 5);
    }
    void shoot(const char *name)
    {
        QDir().mkpath(VANTOR_ARTIFACTS_DIR);
        screen_->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/onboarding-" + name + ".png");
    }
    fs::path content_;
};

TEST_F(OnboardingScreenTest, AFreshProfileGoesThroughPermissionsTutorialNewsletterAndTheReleaseNotesCard)
{
    backend_->setAuthorizationStatus(capture::MediaType::video, capture::AuthorizationStatus::notDetermined);
    backend_->setAuthorizationStatus(capture::MediaType::audio, capture::AuthorizationStatus::authorized);
    // The system's question waits for the user (answered below, as the row is tapped).
    backend_->setAccessAnswer(capture::MediaType::video, std::nullopt);
    library_.library()->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
    startAs(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return screen_->permissionsPanel() && screen_->permissionsPanel()->isVisible(); }, 2))
        << "state " << app::text(state()) << ", panel " << (screen_->permissionsPanel() != nullptr);
    EXPECT_EQ(state(), OnboardingCoordinator::State::permissions);
    EXPECT_FALSE(presented("PopUpNewsletterViewController")) << "nothing else while the panel is up";
    shoot("1-permissions");
    QTest::mouseClick(screen_->permissionsPanel()->cameraPermissionButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return backend_->pendingRequestCount(capture::MediaType::video) > 0; }, 2));
    backend_->answerPendingRequests(capture::MediaType::video, true);
    // Granted, the panel slides away and the tutorial plays over the paused camera:
    // four pages through Next, each page's scene running over its photo.
    ASSERT_TRUE(pumpUntil([&] { return screen_->tutorialView() && screen_->tutorialView()->numPages() == 4; }, 5))
        << "state " << app::text(state()) << ", panel " << screen_->permissionsPanel()->isVisible();
    EXPECT_EQ(state(), OnboardingCoordinator::State::tutorial);
    EXPECT_FALSE(screen_->permissionsPanel()->isVisible());
    auto *tutorial = screen_->tutorialView();
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(pumpUntil([&] { return tutorial->pageIndex() == page && tutorial->scenes()[std::size_t(page)]->hasStarted(); }, 3));
        pumpUntil([] { return false; }, 1.2);  // into the scene
        shoot(("2-tutorial-page-" + std::to_string(page)).c_str());
        if (page < 3)
            QTest::mouseClick(tutorial->controlsView()->nextButton(), Qt::LeftButton);
    }
    EXPECT_EQ(tutorial->controlsView()->skipButton()->text(), "NEXT");
    QTest::mouseClick(tutorial->controlsView()->skipButton(), Qt::LeftButton);
    // The tutorial fades away, the mode reloads and the newsletter offer follows.
    ASSERT_TRUE(pumpUntil([&] { return presented("PopUpNewsletterViewController") != nullptr; }, 5))
        << "state " << app::text(state());
    ASSERT_TRUE(pumpUntil([&] { return !screen_->tutorialView() && !screen_->tutorialViewfinderView(); }, 1));
    EXPECT_FALSE(screen_->permissionsPanel()->isVisible());
    EXPECT_EQ(state(), OnboardingCoordinator::State::newsletter);
    EXPECT_FALSE(cardShown());
    shoot("3-newsletter");
    auto *cancel = presented("PopUpNewsletterViewController")->findChild<QPushButton *>("newsletterSkip");
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(state(), OnboardingCoordinator::State::finishedOnboarding);
    EXPECT_EQ(settings_->general().isSignedUpForNewsletter(), false) << "\"CANCEL\" is an answer";
    // The card comes a second after the flow has ended, from above its place.
    ASSERT_TRUE(pumpUntil([&] { return cardShown(); }, 1.5));
    ASSERT_TRUE(pumpUntil([&] { return !platform::ui::AnimationRunner::shared().isRunning("com.vantor.capture.whatsNewSlide"); }, 1));
    const auto &layout = screen_->currentLayout();
    EXPECT_EQ(screen_->whatsNewCard()->y(), int(layout.topToolbar.bottom() + 10));
    EXPECT_EQ(screen_->whatsNewCard()->height(), 100);
    shoot("4-release-notes-card");
    // A click opens the what's-new screen; the card fades away.
    QTest::mouseClick(screen_->whatsNewCard()->rootView(), Qt::LeftButton, {}, QPoint(150, 80));
    ASSERT_TRUE(pumpUntil([&] { return presented("WhatsNewView") && !screen_->whatsNewCard(); }, 2));
    EXPECT_EQ(static_cast<app::WhatsNewView *>(presented("WhatsNewView"))->signUpButton(), nullptr)
        << "the newsletter question was answered";
}

// A window whose column lies between pixels (1600 wide: the column starts at 477.3):
// the tutorial and its viewfinder cover every pixel the camera screen's views take,
// or the viewfinder shows through at the column's edge.
TEST_F(OnboardingScreenTest, TheTutorialCoversTheColumnsEveryPixelInAnyWindow)
{
    library_.library()->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
    startAs(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return screen_->tutorialView() && screen_->tutorialView()->numPages() == 4; }, 5))
        << "state " << app::text(state());
    for (const QSize size : {QSize(1600, 1000), QSize(1001, 700), QSize(390, 844)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        screen_->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->size() == size; }, 2000));
        const auto &layout = screen_->currentLayout();
        QRect column;
        for (const QRectF &frame : {layout.topToolbar, layout.viewfinderContainer, layout.bottomToolbar, layout.captureBar})
            column |= frame.toAlignedRect();
        const std::pair<const char *, QWidget *> covers[] = {{"the tutorial", screen_->tutorialView()},
                                                             {"its viewfinder", screen_->tutorialViewfinderView()}};
        for (const auto &[name, cover] : covers) {
            ASSERT_NE(cover, nullptr) << name;
            const QRect covered(cover->mapTo(screen_.get(), QPoint(0, 0)), cover->size());
            EXPECT_TRUE(covered.contains(column)) << name << " covers "
                                                  << covered.left() << ".." << covered.right() << ", the column "
                                                  << column.left() << ".." << column.right();
        }
        // The tutorial's viewfinder shows its photos through a mask over the viewfinder's rows.
        const QWidget *viewfinder = screen_->tutorialViewfinderView();
        const QRect shown = viewfinder->mask().isEmpty() ? viewfinder->rect() : viewfinder->mask().boundingRect();
        const QRect photos(viewfinder->mapTo(screen_.get(), shown.topLeft()), shown.size());
        EXPECT_LE(photos.left(), column.left());
        EXPECT_GE(photos.right(), column.right()) << "the camera shows through at the column's right edge";
    }
}

// The tutorial's demonstrations on the screen's bottom toolbar: a control the toolbar
// has runs and reports its end; "none" and "unknown" run nothing and never report.
TEST_F(OnboardingScreenTest, TheTutorialAnimatesOnlyTheToolbarsControls)
{
    library_.library()->setAuthorizationStatus(photos::AuthorizationStatus::authorized);
    startAs(std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return screen_->tutorialView() != nullptr; }, 5)) << "state " << app::text(state());
    auto toolbar = app::TutorialExternalViews::shared().bottomToolbar.lock();
    ASSERT_TRUE(toolbar);
    using Kind = app::AdjustmentControlType::Kind;
    for (const Kind kind : {Kind::none, Kind::unknown, Kind::iso}) {
        SCOPED_TRACE(int(kind));
        std::optional<bool> ended;
        toolbar->animateControl(app::adjustmentControl(kind), 1, [&](bool finished) { ended = finished; });
        pumpUntil([&] { return ended.has_value(); }, 2);
        if (kind == Kind::iso)
            EXPECT_EQ(ended, true);
        else
            EXPECT_FALSE(ended.has_value());
    }
}

TEST_F(OnboardingScreenTest, EachKindOfUpdateShowsOnlyItsSteps)
{
    const struct {
        const char *name;
        const char *stored;
        const char *running;
        bool pages, card;
    } rows[] = {
        {"minor update into 4.2", "4.1.3", "4.2.0", true, true},
        {"patch update", "4.2.0", "4.2.1", false, true},
        {"downgrade", "5.0.0", "4.2.0", false, true},
        {"same version", "5.0.0", "5.0.0", false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        presenterVersion_ = row.running;
        SetUp();
        settings_->general().setIsSignedUpForNewsletter(false);
        startAs(row.stored);
        if (row.pages) {
            ASSERT_TRUE(pumpUntil([&] { return presented("app::NewFeatureOnboardingViewController") != nullptr; }, 5));
            EXPECT_EQ(state(), OnboardingCoordinator::State::newFeatureOnboarding);
            auto *pages = static_cast<app::NewFeatureOnboardingViewController *>(
                presented("app::NewFeatureOnboardingViewController"));
            EXPECT_EQ(pages->newFeatureContents().front().campaignName, "Audio Controls");
            QTest::mouseClick(pages->skipButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(pumpUntil([&] { return state() == OnboardingCoordinator::State::finishedOnboarding; }, 5));
        EXPECT_FALSE(presented("PopUpNewsletterViewController")) << "answered before: no offer";
        EXPECT_EQ(pumpUntil([&] { return cardShown(); }, 1.5), row.card);
    }
}

// The new-feature pages an update shows cover the window, and keep covering it when the
// window is resized while they show.
TEST_F(OnboardingScreenTest, TheNewFeaturePagesFollowTheWindowsResizes)
{
    TearDown();
    presenterVersion_ = "4.2.0";
    SetUp();
    settings_->general().setIsSignedUpForNewsletter(false);
    startAs("4.1.3");
    ASSERT_TRUE(pumpUntil([&] { return presented("app::NewFeatureOnboardingViewController") != nullptr; }, 5));
    auto *pages =
        static_cast<app::NewFeatureOnboardingViewController *>(presented("app::NewFeatureOnboardingViewController"));
    const auto skipFoot = [&] { return pages->skipButton()->geometry().bottom() + 1; };
    const int inset = pages->height() - skipFoot();
    expectCoversTheScreenThroughResizes(pages, [&](QSize size) {
        EXPECT_EQ(skipFoot(), size.height() - inset) << "the skip button off the foot";
    });
    QTest::mouseClick(pages->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return state() == OnboardingCoordinator::State::finishedOnboarding; }, 5));
}

// The what's-new screen a click on the card opens covers the camera screen: the
// histogram hides while it shows (it would show through the translucent backdrop) and
// comes back by its setting when the screen closes.
TEST_F(OnboardingScreenTest, TheHistogramHidesWhileTheWhatsNewScreenShows)
{
    ASSERT_TRUE(showReleaseNotesCard([&] { settings_->viewfinder().setHistogramEnabled(true); }));
    auto *histogram = screen_->histogramView();
    ASSERT_TRUE(pumpUntil([&] { return histogram->isVisibleTo(screen_.get()); }, 2));
    QTest::mouseClick(screen_->whatsNewCard()->rootView(), Qt::LeftButton, {}, QPoint(150, 80));
    ASSERT_TRUE(pumpUntil([&] { return presented("WhatsNewView") && !screen_->whatsNewCard(); }, 2));
    pumpUntil([] { return false; }, 0.5);
    EXPECT_FALSE(histogram->isVisibleTo(screen_.get())) << "the histogram over the what's-new screen";
    shoot("5-whats-new");
    QTest::mouseClick(static_cast<app::WhatsNewView *>(presented("WhatsNewView"))->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !presented("WhatsNewView"); }, 2));
    EXPECT_TRUE(pumpUntil([&] { return histogram->isVisibleTo(screen_.get()); }, 2)) << "the histogram did not come back";
}

// The what's-new screen the card opens covers the window, and keeps covering it when
// the window is resized while it shows.
TEST_F(OnboardingScreenTest, TheWhatsNewScreenFollowsTheWindowsResizes)
{
    ASSERT_TRUE(showReleaseNotesCard());
    QTest::mouseClick(screen_->whatsNewCard()->rootView(), Qt::LeftButton, {}, QPoint(150, 80));
    ASSERT_TRUE(pumpUntil([&] { return presented("WhatsNewView") && !screen_->whatsNewCard(); }, 2));
    auto *view = static_cast<app::WhatsNewView *>(presented("WhatsNewView"));
    expectCoversTheScreenThroughResizes(view, [&](QSize size) {
        const QRect close(view->closeButton()->mapTo(screen_.get(), QPoint(0, 0)), view->closeButton()->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(close)) << "the close button off the screen";
    });
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !presented("WhatsNewView"); }, 2));
}

// The release-notes card lies across the column below the top toolbar at any window
// size, also when the window changes while it shows (or slides in).
TEST_F(OnboardingScreenTest, TheReleaseNotesCardStaysInTheColumnThroughResizes)
{
    ASSERT_TRUE(showReleaseNotesCard());
    for (const QSize size : {QSize(1600, 1000), QSize(1366, 768), QSize(390, 844)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        screen_->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->size() == size; }, 2000));
        ASSERT_TRUE(pumpUntil([&] { return !platform::ui::AnimationRunner::shared().isRunning("com.vantor.capture.whatsNewSlide"); }, 1));
        const auto &layout = screen_->currentLayout();
        const QRect column = layout.viewfinderContainer.toAlignedRect();
        const QRect card(screen_->whatsNewCard()->mapTo(screen_.get(), QPoint(0, 0)), screen_->whatsNewCard()->size());
        EXPECT_EQ(card.top(), int(std::lround(layout.topToolbar.bottom() + 10)));
        EXPECT_NEAR(card.left(), column.left() + 10, 1);
        EXPECT_NEAR(card.right(), column.right() - 10, 1);
    }
}

// The audio meter, shown when the video mode comes, stays under the release-notes card
// where they meet: the card is what is seen and clicked there.
TEST_F(OnboardingScreenTest, TheAudioMeterStaysUnderTheReleaseNotesCard)
{
    ASSERT_TRUE(showReleaseNotesCard());
    ASSERT_TRUE(pumpUntil([&] { return !platform::ui::AnimationRunner::shared().isRunning("com.vantor.capture.whatsNewSlide"); }, 1));
    switchToVideoMode();
    auto *meter = screen_->audioMeterView();
    ASSERT_TRUE(pumpUntil([&] { return meter->isVisible(); }, 5));
    const QRect card(screen_->whatsNewCard()->mapTo(screen_.get(), QPoint(0, 0)), screen_->whatsNewCard()->size());
    const QRect meterAt(meter->mapTo(screen_.get(), QPoint(0, 0)), meter->size());
    const QRect both = card.intersected(meterAt);
    ASSERT_FALSE(both.isEmpty()) << "the card and the meter do not meet here";
    QWidget *hit = screen_->childAt(both.center());
    EXPECT_TRUE(hit == screen_->whatsNewCard() || screen_->whatsNewCard()->isAncestorOf(hit))
        << "the meter lies over the card: " << (hit ? hit->metaObject()->className() : "nothing");
}

// The first change into time-lapse mode the user makes shows its pages, once.
TEST_F(OnboardingScreenTest, TheFirstSwitchIntoTimeLapseShowsItsPagesOnce)
{
    settings_->general().setIsSignedUpForNewsletter(false);
    settings_->general().setTimelapseOnboardingSeen(false);
    startAs(std::string("5.0.0"));
    ASSERT_TRUE(pumpUntil([&] { return state() == OnboardingCoordinator::State::finishedOnboarding && screen_->cameraLoaded(); }, 5));
    pumpUntil([] { return false; }, 0.6);  // the loading cover fades out
    const auto mode = [&] { return screen_->cameraPresenter()->currentCaptureMode()->captureModeType(); };
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::timelapse));
    ASSERT_TRUE(pumpUntil([&] { return presented("app::NewFeatureOnboardingViewController") != nullptr; }, 5))
        << "mode " << int(mode());
    EXPECT_TRUE(settings_->general().timelapseOnboardingSeen());
    auto *pages =
        static_cast<app::NewFeatureOnboardingViewController *>(presented("app::NewFeatureOnboardingViewController"));
    EXPECT_EQ(pages->newFeatureContents(), *app::OnboardingContent::load("NewFeature_Timelapse"));
    QTest::mouseClick(pages->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !presented("app::NewFeatureOnboardingViewController"); }, 2));

    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::photo));
    ASSERT_TRUE(pumpUntil([&] { return mode() == CaptureModeType::photo && screen_->cameraLoaded(); }, 5));
    pumpUntil([] { return false; }, 0.6);
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::timelapse));
    ASSERT_TRUE(pumpUntil([&] { return mode() == CaptureModeType::timelapse; }, 5));
    EXPECT_FALSE(pumpUntil([&] { return presented("app::NewFeatureOnboardingViewController") != nullptr; }, 1));
}

}  // namespace
}  // namespace app_test
