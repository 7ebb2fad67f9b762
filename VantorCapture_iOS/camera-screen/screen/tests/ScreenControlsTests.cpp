// The camera screen's controls over the simulated phone: the top toolbar's menus as
// a person opens and closes them, and the self-timer's countdown on the shutter.

#include "CameraScreenFixture.h"

#include <App/CaptureBar/TimedShotTimer.h>
#include <App/ViewfinderAids/HeaderViews.h>
#include <App/ViewfinderAids/SmallViews.h>

#include <QLabel>
#include <QWheelEvent>

#include <numbers>

namespace app_test {
namespace {

class ScreenControlsTest : public CameraScreenTest {};

// The top toolbar as a person uses it: a button opens its menu under the toolbar
// (built from the mode's settings), a press of the same button, Escape or a press
// anywhere else closes it, and a choice closes it and applies.
TEST_F(ScreenControlsTest, ToolbarButtonsOpenTheirMenusAndEveryMenuCloses)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto *toolbar = screen_->topToolbarView();
    auto &presenter = *screen_->cameraPresenter();
    const auto menuOpen = [&] { return screen_->topToolbarMenu() && screen_->topToolbarMenu()->isVisible(); };
    const auto click = [&](QWidget *w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
        QCoreApplication::processEvents();
    };
    const auto open = [&](TopToolbarButtonType type) {
        auto *button = toolbar->button(type);
        ASSERT_TRUE(button && button->isVisible());
        click(button);
        ASSERT_TRUE(menuOpen());
        EXPECT_EQ(screen_->topToolbarMenu()->type(), type);
        EXPECT_EQ(presenter.selectedTopToolButton(), type);
        EXPECT_TRUE(button->buttonSelected());
        EXPECT_EQ(screen_->topToolbarMenu()->geometry().top(), toolbar->geometry().bottom() + 1);
    };
    const auto closed = [&](TopToolbarButtonType type) {
        EXPECT_FALSE(menuOpen());
        EXPECT_EQ(presenter.selectedTopToolButton(), TopToolbarButtonType::none);
        EXPECT_FALSE(toolbar->button(type)->buttonSelected());
    };
    for (const CaptureModeType mode : {CaptureModeType::photo, CaptureModeType::video}) {
        if (mode != CaptureModeType::photo) {
            ASSERT_TRUE(screen_->captureModeSelected(mode));
            ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == mode; }));
            settle();
        }
        for (const auto type : toolbar->visibleButtonTypes()) {
            SCOPED_TRACE(int(type));
            open(type);
            click(toolbar->button(type));  // the same button again
            closed(type);
            open(type);
            QTest::keyClick(screen_.get(), Qt::Key_Escape);
            closed(type);
            open(type);
            click(screen_->bottomToolbarView());  // a press outside
            closed(type);
        }
    }
    // A choice closes the menu and applies: the flash off.
    open(TopToolbarButtonType::flash);
    auto *menu = dynamic_cast<SingleRowMenu *>(screen_->topToolbarMenu());
    ASSERT_TRUE(menu);
    click(menu->row()->buttons().back());
    closed(TopToolbarButtonType::flash);
    EXPECT_EQ(screen_->captureMode()->sharedSettings().flashMode(), platform::capture::FlashMode::off);
    EXPECT_EQ(toolbar->buttonImage(TopToolbarButtonType::flash), "ico_flash_off");
}


// The colour menu offers the video mode's colour profiles after its colour spaces:
// flat and log with HEVC; none with H.264, whose formats here offer the log colour
// space (the camera's log takes the profiles' place).
TEST_F(ScreenControlsTest, TheColourMenuOffersTheVideoModesProfiles)
{
    startVideoMode();
    auto *toolbar = screen_->topToolbarView();
    auto presenter = screen_->cameraPresenter();
    auto camera = presenter->cameraModel()->camera();
    const auto click = [&](QWidget *w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    };
    struct Row {
        const char *name;
        StandardVideoFormat codec;
        std::vector<patinor::ColorProfile> profiles;
        bool logSpace;
    };
    const Row rows[] = {
        {"HEVC", StandardVideoFormat::hevc, {patinor::ColorProfile::flat, patinor::ColorProfile::vantorLog}, false},
        {"H.264", StandardVideoFormat::h264, {}, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (camera->videoCodec() != codecType(row.codec)) {
            settings_->video().setStandardVideoFormat(row.codec);
            presenter->applyVideoCodecSetting(false, row.codec);
            ASSERT_TRUE(runCamera([&] { return camera->videoCodec() == codecType(row.codec); }, 2));
        }
        click(toolbar->button(TopToolbarButtonType::color));
        auto *menu = dynamic_cast<SingleRowMenu *>(screen_->topToolbarMenu());
        ASSERT_TRUE(menu && menu->isVisible());
        std::vector<patinor::ColorProfile> profiles;
        bool logSpace = false;
        for (const auto *button : menu->row()->buttons()) {
            if (const auto *profile = std::get_if<patinor::ColorProfile>(&button->option()))
                profiles.push_back(*profile);
            if (const auto *space = std::get_if<ColorSpace>(&button->option()))
                logSpace = logSpace || *space == ColorSpace::appleLog;
        }
        EXPECT_EQ(profiles, row.profiles);
        EXPECT_EQ(logSpace, row.logSpace);
        click(toolbar->button(TopToolbarButtonType::color));
    }
}

// The frames-per-second button shows the session's rate in video mode, from the
// start and after each choice of the menu (the toolbar's own default is 24).
TEST_F(ScreenControlsTest, FrameRateButtonShowsTheSessionsRate)
{
    startVideoMode();
    auto *toolbar = screen_->topToolbarView();
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    const auto shownRate = [&] { return toolbar->buttonImage(TopToolbarButtonType::fps); };
    const auto sessionRate = [&] { return "ico_fps_" + std::to_string(camera->frameRate().value_or(0)); };
    ASSERT_TRUE(camera->frameRate());
    EXPECT_TRUE(runCamera([&] { return shownRate() == sessionRate(); }, 1)) << shownRate() << " " << sessionRate();
    EXPECT_EQ(sessionRate(), "ico_fps_30");

    const auto click = [&](QWidget *w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        QCoreApplication::processEvents();
    };
    std::size_t choices = 0;
    for (std::size_t i = 0;; ++i) {
        click(toolbar->button(TopToolbarButtonType::fps));
        auto *menu = dynamic_cast<SingleRowMenu *>(screen_->topToolbarMenu());
        ASSERT_TRUE(menu && menu->isVisible());
        const auto &buttons = menu->row()->buttons();
        ASSERT_GE(buttons.size(), 2u);
        if (i == buttons.size()) {
            click(toolbar->button(TopToolbarButtonType::fps));
            break;
        }
        const auto *rate = std::get_if<VideoFrameRate>(&buttons[buttons.size() - 1 - i]->option());
        ASSERT_TRUE(rate);
        SCOPED_TRACE(rate->fps);
        click(buttons[buttons.size() - 1 - i]);
        ASSERT_TRUE(runCamera([&] { return camera->frameRate() == rate->fps; }, 2)) << camera->frameRate().value_or(0);
        EXPECT_TRUE(runCamera([&] { return shownRate() == sessionRate(); }, 1)) << shownRate() << " " << sessionRate();
        ++choices;
    }
    EXPECT_GE(choices, 2u);
}

// The mouse wheel on the viewfinder stands in for a pinch: with HEIF it zooms and the
// readout shows the presenter's label ("2.0x" after a zoom to 2x, hidden again at
// 1x); with RAW it refuses with the quick header and the zoom stays at 1.
TEST_F(ScreenControlsTest, PinchZoomShowsTheReadoutAndRawRefusesIt)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    auto *zoom = screen_->zoomView();
    ASSERT_TRUE(zoom);
    EXPECT_FALSE(zoom->isVisibleTo(screen_.get()));
    // Wheel notches that multiply the zoom by 2: 1.1 a notch of 120.
    const auto wheel = [&](double factor) {
        auto *view = screen_->viewfinderView();
        const QPoint at = view->rect().center();
        const int delta = int(std::lround(std::log(factor) / std::log(1.1) * 120));
        QWheelEvent event(QPointF(at), QPointF(view->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        settle();
        frames_->runFor(0.5);
        QCoreApplication::processEvents();
    };
    wheel(2.0);
    EXPECT_NEAR(camera->zoomFactor(), 2.0, 0.01);
    EXPECT_TRUE(runCamera([&] { return zoom->zoomLabel()->text() == "2.0x"; }, 1)) << zoom->zoomLabel()->text().toStdString();
    frames_->runFor(0.5);
    EXPECT_TRUE(zoom->isVisibleTo(screen_.get()));
    wheel(0.5);
    EXPECT_NEAR(camera->zoomFactor(), 1.0, 0.01);
    EXPECT_TRUE(runCamera([&] { return zoom->zoomLabel()->text() == "1.0x"; }, 1));
    frames_->runFor(0.5);
    EXPECT_FALSE(zoom->isVisibleTo(screen_.get()));

    auto mode = std::dynamic_pointer_cast<PhotoCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    bool done = false;
    mode->setPhotoCodec(camera::PhotoCodecType::raw, [&](camera::PhotoCodecType) { done = true; });
    ASSERT_TRUE(runCamera([&] { return done; }, 2));
    ASSERT_TRUE(camera->photoCodec().isRaw());
    wheel(2.0);
    EXPECT_NEAR(camera->zoomFactor(), 1.0, 1e-6);
    EXPECT_EQ(screen_->quickHeaderView()->text(), "ZOOM NOT SUPPORTED WITH RAW CAPTURE");
    EXPECT_FALSE(zoom->isVisibleTo(screen_.get()));
}

// A 3 s self-timer: the shutter starts the ring, the photo comes after 3 s of the
// clocks (not before), and a second press during the countdown cancels both.
TEST_F(ScreenControlsTest, SelfTimerRingCountsDownAndASecondPressCancels)
{
    settings_->photo().setPhotoCodec(camera::PhotoCodecType::jpeg);  // quick to save
    settings_->shared().setShotTimerState(TimedShotState::on(3));
    ASSERT_TRUE(loadAndWaitForMode());
    smallPhotos();
    auto *bar = screen_->bottomCaptureBarView();
    auto *button = bar->captureButton();
    auto photo = std::dynamic_pointer_cast<PhotoCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(photo);
    const auto assets = [&] { return libraryAssets(); };
    // Cancelled: the second press takes the ring away and no photo comes.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return bar->timedShotTimer() != nullptr; }, 1));
    EXPECT_TRUE(photo->timedShotExecuting());
    runCamera([] { return false; }, 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return bar->timedShotTimer() == nullptr; }, 1));
    EXPECT_FALSE(photo->timedShotExecuting());
    runCamera([] { return false; }, 4);
    settle();
    EXPECT_EQ(assets(), 0u);

    // Run out: the ring empties, and the photo is taken when 3 s have passed.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    ASSERT_TRUE(runCamera([&] { return bar->timedShotTimer() != nullptr; }, 1));
    runCamera([] { return false; }, 1.5);
    auto *ring = bar->timedShotTimer();
    ASSERT_TRUE(ring);
    EXPECT_GT(ring->remainingSweep(), 0.3 * 2 * std::numbers::pi);
    EXPECT_LT(ring->remainingSweep(), 0.7 * 2 * std::numbers::pi);
    EXPECT_TRUE(photo->timedShotExecuting()) << "no photo before 3 s";
    ASSERT_TRUE(runCamera([&] { return !photo->timedShotExecuting(); }, 2));
    EXPECT_TRUE(runCamera([&] { return bar->timedShotTimer() == nullptr; }, 0.5));
    EXPECT_TRUE(waitForLibraryAssets(1));
    EXPECT_EQ(assets(), 1u);
}


// The mean difference of two pictures' grey levels (0…255).
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
    if (ga.size() != gb.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < ga.height(); ++y)
        for (int x = 0; x < ga.width(); ++x)
            sum += std::abs(int(ga.constScanLine(y)[x]) - int(gb.constScanLine(y)[x]));
    return sum / (double(ga.width()) * ga.height());
}

// How wide the chart shows across the middle row: from its first to its last pixel
// that is not the scene's grey background.
int chartExtent(const QImage &image)
{
    const int y = image.height() / 2;
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - c.green()) + std::abs(c.green() - c.blue()) > 12 || std::abs(c.lightness() - 128) > 24) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return first < 0 ? 0 : last - first;
}

// On the three-lens phone the selector offers the three back cameras; choosing the
// ultra-wide one shows its button as "0.5  ×" and widens the viewfinder's view of
// the (still) scene.
TEST_F(ScreenControlsTest, SensorSelectorSwitchesTheLensAndTheFraming)
{
    auto scene = backend_->scene();
    scene.movingObject = false;  // only the lens changes the picture
    backend_->setScene(scene);
    ASSERT_TRUE(loadAndWaitForMode());
    auto *selector = screen_->sensorSelector();
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->items().size(), 3u);
    ASSERT_EQ(selector->visibleItems().size(), 1u);
    EXPECT_EQ(selector->selectedSensor(), CameraSensor::wide);
    const QString suffix = QString::fromUtf8("\u2009\u2009\u00D7");
    EXPECT_EQ(selector->visibleItems().front()->text(), "1" + suffix);

    const auto viewfinder = [&] {
        const auto painted = screen_->metalViewfinder()->paintedFrames();
        runCamera([] { return false; }, 0.3);
        EXPECT_TRUE(waitForPaint(painted));
        settleViewfinder();
        return screen_->metalViewfinder()->grab().toImage();
    };
    const QImage wide = viewfinder();
    const QImage wideAgain = viewfinder();
    const double same = meanDifference(wide, wideAgain);

    QTest::mouseClick(selector->visibleItems().front(), Qt::LeftButton);
    ASSERT_TRUE(selector->isExpanded());
    ASSERT_EQ(selector->visibleItems().size(), 3u);
    auto *ultraWide = selector->visibleItems().front();
    EXPECT_EQ(ultraWide->sensor(), CameraSensor::ultraWide);
    QTest::mouseClick(ultraWide, Qt::LeftButton);
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    ASSERT_TRUE(runCamera([&] {
        const auto device = camera->device();
        return device && device->deviceType() == platform::capture::DeviceType::builtInUltraWideCamera;
    }));
    settle();
    EXPECT_TRUE(runCamera([&] { return selector->visibleItems().size() == 1; }, 1));
    EXPECT_EQ(selector->visibleItems().front()->text(), "0.5" + suffix);
    const QImage ultra = viewfinder();
    const double changed = meanDifference(wide, ultra);
    EXPECT_LT(same, 2.0);
    EXPECT_GT(changed, 5.0 + 4 * same) << "same lens " << same << ", other lens " << changed;
    // A wider view: the same chart takes less of the picture.
    EXPECT_GT(chartExtent(wide), 0);
    EXPECT_LT(chartExtent(ultra), 0.7 * chartExtent(wide)) << chartExtent(ultra) << " against " << chartExtent(wide);
    ultra.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + QStringLiteral("/sensor-ultrawide.png"));
    wide.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + QStringLiteral("/sensor-wide.png"));
}

}  // namespace
}  // namespace app_test
