// The camera screen over a simulated phone on a manual clock, on the offscreen
// platform: the load task and the delegate slots, input before the first mode, the
// live viewfinder where the layout puts it (the colour chart sampled patch by
// patch), the moving scene, the shutter's look, a shutter click that ends as a
// photo in the library and on the gallery button, the photo-format title, the
// switch to video from the carousel, the format's shape from the presenter and the turn of the controls.

#include "CameraScreenFixture.h"

#include <App/Theme/ActivityViews.h>

#include <App/Orientation/OrientationManager.h>

#include <App/LutBrowser/LUTBrowser.h>
#include <App/Services/RecordingServices.h>
#include <App/SensorSelector/SensorSelector.h>
#include <App/ViewfinderAids/HeaderViews.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <Testing/ImageDifference.h>

#include <QImage>
#include <QTransform>

#include <atomic>
#include <Testing/ApplicationMain.h>

namespace app_test {
namespace {

// The screen's colour at a scene point (u across the camera frame, v down it, in
// scene units: u spans the frame's width, v that span times 16/9 over the frame's
// aspect). A landscape drawable is shown a quarter turn clockwise (the frame's top
// edge on the viewfinder's right); a drawable of the view's own shape fills it.
QPointF scenePoint(const QRectF &viewfinder, double frameAspect, bool turned, double u, double v)
{
    const double spanV = (1.0 / frameAspect) * (16.0 / 9.0);
    const double fx = u;
    const double fy = (v - 0.5) / spanV + 0.5;
    return turned ? QPointF(viewfinder.left() + (1 - fy) * viewfinder.width(), viewfinder.top() + fx * viewfinder.height())
                  : QPointF(viewfinder.left() + fx * viewfinder.width(), viewfinder.top() + fy * viewfinder.height());
}
QColor sceneColour(const QImage &shot, const QRectF &viewfinder, double frameAspect, bool turned, double u, double v)
{
    const QPointF p = scenePoint(viewfinder, frameAspect, turned, u, v);
    const double dpr = shot.devicePixelRatio();
    return shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
}

// Whether the LUT button's label, once drawn, stands taller than it is wide: the box
// of its bright ink right of the icon.
bool lutLabelStandsUp(LUTButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 20; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 150)
                ink |= QRect(x, y, 1, 1);
    EXPECT_FALSE(ink.isEmpty());
    return ink.height() > ink.width();
}

double patchU(int column) { return layout::kLeft + (column + 0.5) / 6 * (layout::kRight - layout::kLeft); }
double patchV(int row) { return layout::kChartTop + (row + 0.5) / 4 * (layout::kChartBottom - layout::kChartTop); }

TEST_F(CameraScreenTest, InputBeforeTheFirstModeChangesNothing)
{
    // Before the event loop has run the load task.
    auto *bar = screen_->bottomCaptureBarView();
    screen_->captureButtonTapped();
    screen_->captureButtonLongPressed(GestureRecognizerState::began);
    QTest::keyClick(screen_.get(), Qt::Key_Space);
    screen_->viewfinderTapped(QPointF(100, 100));
    screen_->viewfinderPinched(1, 2.0);
    screen_->showHideToolbarButtonTapped();
    EXPECT_FALSE(screen_->captureModeSelected(CaptureModeType::video));
    screen_->flipCamera();
    EXPECT_EQ(presentersMade_, 0);
    EXPECT_FALSE(screen_->combinedCrosshairView()->isVisible());

    EXPECT_DOUBLE_EQ(bar->captureButton()->flashOpacity(), 1.0);
    EXPECT_TRUE(screen_->bottomToolbarView()->isVisibleTo(screen_.get()));

    screen_->runLoadTask();
    screen_->runLoadTask();  // once only
    EXPECT_EQ(presentersMade_, 1);
}

TEST_F(CameraScreenTest, LoadTaskFillsEverySlotAndTheViewfinderShowsTheChartWhereTheLayoutPutsIt)
{
    ASSERT_TRUE(loadAndWaitForMode());
    const auto &presenter = *screen_->cameraPresenter();
    EXPECT_TRUE(presenter.captureDelegate() && presenter.galleryDelegate() && presenter.topToolbarDelegate() &&
                presenter.bottomToolbarDelegate() && presenter.adjustmentDelegate() &&
                presenter.crosshairsDelegate() && presenter.batteryCaseDelegate() && presenter.voltshellDelegate() &&
                presenter.zentrixDelegate() && presenter.vantorCaseDelegate() && presenter.osmoDelegate() &&
                presenter.hardwareControlsDelegate() && presenter.settingsDelegate() &&
                presenter.headerMessagingDelegate() && presenter.videoToolsDelegate() &&
                presenter.timelapseViewDelegate() && presenter.permissionsViewDelegate() &&
                presenter.onboardingDelegate());
    EXPECT_EQ(screen_->captureMode()->captureModeType(), CaptureModeType::photo);
    EXPECT_EQ(screen_->topToolbarView()->toolbarButtonTypes(), topToolbarButtonTypes(CaptureModeType::photo));

    // The photo layout of a 375 × 812 phone.
    EXPECT_EQ(screen_->viewfinderAspectRatio(), ViewfinderAspectRatio::photo);
    EXPECT_EQ(screen_->metalViewfinder()->geometry(), QRect(0, 88, 375, 500));
    EXPECT_EQ(screen_->viewfinderView()->geometry(), QRect(0, 88, 375, 500));
    EXPECT_EQ(screen_->bottomCaptureBarView()->geometry().height(), 138);  // 137.25 aligned out

    ASSERT_TRUE(waitForPaint(5));  // past the first frames at the view's size
    settleViewfinder();
    const auto drawable = screen_->metalViewfinder()->view()->layer()->lastPresented();
    ASSERT_TRUE(drawable);
    // The landscape picture of the camera, shown turned in the portrait view.
    const bool turned = drawable->texture()->width() > drawable->texture()->height();
    EXPECT_TRUE(turned) << drawable->texture()->width() << "x" << drawable->texture()->height();
    EXPECT_NEAR(double(drawable->texture()->width()) / double(drawable->texture()->height()), 4.0 / 3.0, 0.01);
    // The photo mode's preview frames are 4:3.
    const auto format = screen_->cameraPresenter()->cameraModel()->camera()->device()->activeFormat();
    ASSERT_TRUE(format);
    const double aspect = double(format->dimensions.width) / double(format->dimensions.height);
    EXPECT_NEAR(aspect, 4.0 / 3.0, 0.01);

    const QImage shot = screen_->grab().toImage();
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    shot.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/camera-screen.png");
    const QRectF vf(0, 88, 375, 500);
    // Row 2 of the chart: blue, green, red, yellow; row 3: white to black.
    const QColor blue = sceneColour(shot, vf, aspect, turned, patchU(0), patchV(2));
    const QColor green = sceneColour(shot, vf, aspect, turned, patchU(1), patchV(2));
    const QColor red = sceneColour(shot, vf, aspect, turned, patchU(2), patchV(2));
    const QColor yellow = sceneColour(shot, vf, aspect, turned, patchU(3), patchV(2));
    const QColor white = sceneColour(shot, vf, aspect, turned, patchU(0), patchV(3));
    const QColor black = sceneColour(shot, vf, aspect, turned, patchU(5), patchV(3));
    EXPECT_GT(blue.blue(), blue.red() + 40) << blue.name().toStdString();
    EXPECT_GT(blue.blue(), blue.green() + 20) << blue.name().toStdString();
    EXPECT_GT(green.green(), green.red() + 40) << green.name().toStdString();
    EXPECT_GT(green.green(), green.blue() + 40) << green.name().toStdString();
    EXPECT_GT(red.red(), red.green() + 80) << red.name().toStdString();
    EXPECT_GT(red.red(), red.blue() + 80) << red.name().toStdString();
    EXPECT_GT(yellow.red(), yellow.blue() + 80) << yellow.name().toStdString();
    EXPECT_GT(yellow.green(), yellow.blue() + 80) << yellow.name().toStdString();
    EXPECT_GT(white.lightness(), 190) << white.name().toStdString();
    EXPECT_LT(std::abs(white.red() - white.blue()), 25) << white.name().toStdString();
    EXPECT_LT(black.lightness(), 60) << black.name().toStdString();
    // The capture bar below the viewfinder is the translucent theme over the dark shim.
    const QColor bar = shot.pixelColor(int(5 * shot.devicePixelRatio()), int(700 * shot.devicePixelRatio()));
    EXPECT_LT(bar.lightness(), 40);
}

// The live shutter speed and ISO are the bottom toolbar's readouts
// (ReadoutsShowTheCamerasExposure); the preview's one-line strip has no place on the
// camera screen, in photo or in video.
// A stored orientation lock locks the orientation manager at that orientation when
// the load task ends; without one the manager stays unlocked.
TEST_F(CameraScreenTest, AStoredOrientationLockHoldsFromTheStart)
{
    auto &orientation = OrientationManager::shared();
    struct Unlock {
        ~Unlock()
        {
            OrientationManager::shared().setOrientationLock(false);
            OrientationManager::shared().deviceOrientation = 1;
        }
    } unlock;
    ASSERT_FALSE(orientation.orientationLock());
    ASSERT_TRUE(loadAndWaitForMode());
    EXPECT_FALSE(orientation.orientationLock()) << "nothing stored: unlocked";
    closeScreen();

    settings_->viewfinder().setOrientationLock(DeviceOrientation::landscapeLeft);
    makeScreen();
    ASSERT_TRUE(loadAndWaitForMode());
    EXPECT_TRUE(orientation.orientationLock());
    EXPECT_EQ(orientation.deviceOrientation.load(), int(DeviceOrientation::landscapeLeft));
}

TEST_F(CameraScreenTest, NoOneLineStripOnTheCameraScreen)
{
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(runCamera([&] { return screen_->bottomToolbarView()->buttonTitle(AdjustmentControlType::Kind::iso).has_value(); }));
    EXPECT_TRUE(screen_->findChildren<QWidget *>("MetaOneLineView").isEmpty());
    switchToVideoMode();
    EXPECT_TRUE(screen_->findChildren<QWidget *>("MetaOneLineView").isEmpty());
}

TEST_F(CameraScreenTest, TheSceneMovesInsideTheViewfinderOnly)
{
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(waitForPaint(5));
    settleViewfinder();
    const QImage before = screen_->grab().toImage();
    // Half a second of camera time later.
    const auto painted = screen_->metalViewfinder()->paintedFrames();
    runCamera([] { return false; }, 0.5);
    ASSERT_TRUE(waitForPaint(painted));
    settleViewfinder();
    const QImage after = screen_->grab().toImage();
    ASSERT_EQ(before.size(), after.size());
    const QRect vf = QRectF(QPointF(0, 88) * before.devicePixelRatio(), QSizeF(375, 500) * before.devicePixelRatio())
                         .toAlignedRect();
    // The live histogram follows the scene wherever the layout puts it (above the
    // top toolbar on a notched phone).
    const QWidget *histogram = screen_->histogramView();
    const QRect bars = QRect(histogram->mapTo(screen_.get(), QPoint(0, 0)) * before.devicePixelRatio(),
                             histogram->size() * before.devicePixelRatio());
    int inside = 0, outside = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y) && !bars.contains(x, y))
                ++(vf.contains(x, y) ? inside : outside);
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

// The photo files in the library's folder (its index lives in ".library").
std::vector<fs::path> libraryFiles(const fs::path &folder)
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    return files;
}

TEST_F(CameraScreenTest, ShutterClickFlashesAndPutsTheDefaultFormatsPhotoInTheLibrary)
{
    ASSERT_TRUE(loadAndWaitForMode());
    // The stored default codec is HEIF; the camera takes it when it has the encoder.
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    const auto codec = camera->photoCodec().type();
    ASSERT_TRUE(codec == camera::PhotoCodecType::heif || codec == camera::PhotoCodecType::jpeg);
    auto *toolbar = screen_->topToolbarView();
    EXPECT_EQ(toolbar->buttonTitle(TopToolbarButtonType::photoFormat),
              codec == camera::PhotoCodecType::heif ? "HEIF" : "JPG");

    auto *button = screen_->bottomCaptureBarView()->captureButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(39, 39));
    frames_->advance(0.1);
    EXPECT_LT(button->flashOpacity(), 0.1);  // the flash look
    frames_->runFor(0.3);
    EXPECT_DOUBLE_EQ(button->flashOpacity(), 1.0);

    // The photo is written off the main thread; its save answers on the main queue.
    // The HEVC encoder's workers lower their own priority: on a busy machine (and in
    // the sanitizer build) they wait for the other work, so the bound is generous.
    // (How long a click takes to become a photo is ScreenBench's to measure.)
    watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(240));
    const fs::path folder = library_->folder();
    std::size_t assets = 0;
    std::vector<fs::path> files;
    QElapsedTimer bound;
    bound.start();
    while (bound.elapsed() < 200'000) {
        MainQueue::drain();
        QCoreApplication::processEvents();
        const auto fetched = library_->fetchAssets();
        assets = fetched ? fetched->count() : 0;
        files = libraryFiles(folder);
        if (assets == 1 && files.size() == 1)
            break;
        QTest::qWait(5);
    }
    ASSERT_EQ(assets, 1u);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), codec == camera::PhotoCodecType::heif ? ".HEIC" : ".JPG");
    EXPECT_GT(fs::file_size(files[0]), 10'000u);

    // The gallery button shows the saved photo's thumbnail, pixel for pixel the one
    // the library keeps for it, upright as the photo is shown: the phone is held in
    // portrait, so it is taller than wide.
    const auto *gallery = screen_->bottomCaptureBarView()->galleryThumbContainerView();
    QElapsedTimer saved;
    saved.start();
    while (gallery->thumbnailImage().isNull() && saved.elapsed() < 30'000) {
        MainQueue::drain();
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    const auto newest = library_->fetchAssets();
    ASSERT_TRUE(newest && newest->firstObject());
    const auto kept = library_->thumbnail(*newest->firstObject(), kThumbnailPixelSize);
    ASSERT_TRUE(kept);
    const QImage shown = gallery->thumbnailImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(shown.width(), kept->width);
    ASSERT_EQ(shown.height(), kept->height);
    EXPECT_EQ(std::min(shown.width(), shown.height()), kThumbnailPixelSize);
    EXPECT_GT(shown.height(), shown.width());
    for (int y = 0; y < shown.height(); ++y)
        ASSERT_EQ(std::memcmp(shown.constScanLine(y), kept->rgb.data() + std::size_t(y) * kept->width * 3,
                              std::size_t(kept->width) * 3),
                  0)
            << "row " << y;

    // Another codec: the photo-format button follows the camera.
    auto mode = std::dynamic_pointer_cast<PhotoCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    bool done = false;
    mode->setPhotoCodec(camera::PhotoCodecType::tiff, [&](camera::PhotoCodecType) { done = true; });
    ASSERT_TRUE(waitFor(done));
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(camera->photoCodec().type(), camera::PhotoCodecType::tiff);
    EXPECT_EQ(toolbar->buttonTitle(TopToolbarButtonType::photoFormat), "TIFF");
    EXPECT_EQ(toolbar->buttonImage(TopToolbarButtonType::photoFormat), "ico_format_tiff");
}

// A photo being taken blinks the viewfinder: black over a tenth of a second under
// the crosshairs, then clear again over the next; and the current settings are
// donated as the two shortcuts, once a photo.
TEST_F(CameraScreenTest, APhotoBlinksTheViewfinderAndDonatesTheShortcuts)
{
    auto donor = std::make_shared<RecordingInteractionDonor>();
    OutsideServices::setInteractionDonor(donor);
    struct Unset {
        ~Unset() { OutsideServices::setInteractionDonor(nullptr); }
    } unset;
    ASSERT_TRUE(loadAndWaitForMode());
    smallPhotos();
    auto *view = screen_->viewfinderView();
    EXPECT_EQ(view->blackness(), 0);
    QTest::mouseClick(screen_->bottomCaptureBarView()->captureButton(), Qt::LeftButton, {}, QPoint(39, 39));
    QElapsedTimer bound;
    bound.start();
    while (donor->donations().size() < 2 && bound.elapsed() < 60'000) {
        MainQueue::drain();
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
    QCoreApplication::processEvents();
    const auto donations = donor->donations();
    ASSERT_EQ(donations.size(), 2u);
    EXPECT_EQ(donations[0].intentType, "OpenAppIntent");
    EXPECT_EQ(donations[1].intentType, "TriggerShutterIntent");

    // The blink on the frame clock, a frame at a time.
    double darkest = 0, at100ms = 0;
    for (int frame = 1; frame <= 15; ++frame) {
        frames_->advance(1.0 / 60);
        QCoreApplication::processEvents();
        darkest = std::max(darkest, view->blackness());
        if (frame == 6) {
            at100ms = view->blackness();
            // What the screen shows then: black where the chart was.
            screen_->metalViewfinder()->repaint();
            const QImage shot = screen_->grab().toImage();
            const QPoint p = view->mapTo(screen_.get(), QPoint(view->width() / 4, view->height() / 4));
            const double dpr = shot.devicePixelRatio();
            EXPECT_LT(shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr)).lightness(), 16);
        }
    }
    EXPECT_GT(at100ms, 0.95);
    EXPECT_DOUBLE_EQ(darkest, 1.0);
    EXPECT_EQ(view->blackness(), 0);
    ASSERT_TRUE(waitForLibraryAssets(1));
    EXPECT_EQ(donor->donations().size(), 2u);
}

// While the camera roll saves a capture the gallery button shows the turning spinner
// over its thumbnail: it fades in and turns; when the save has ended it fades out and
// stops turning once it is out of sight.
TEST_F(CameraScreenTest, TheGalleryButtonTurnsItsSpinnerWhileACaptureIsSaved)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto presenter = screen_->cameraPresenter();
    auto *gallery = screen_->bottomCaptureBarView()->galleryThumbContainerView();
    auto *spinner = gallery->spinner();
    ASSERT_TRUE(spinner);
    const auto deliver = [&] {
        settle();
        QCoreApplication::processEvents();
    };
    EXPECT_FALSE(spinner->isVisibleTo(gallery));
    EXPECT_FALSE(spinner->isRotating());

    presenter->cameraRollWillSave();
    deliver();
    EXPECT_TRUE(gallery->spinnerVisible());
    ASSERT_TRUE(spinner->isVisibleTo(gallery));
    EXPECT_EQ(spinner->parentWidget(), gallery);
    EXPECT_EQ(spinner->size(), BottomCaptureBarView::kThumbnailSize);
    const QPointF offset = QRectF(spinner->geometry()).center() - QRectF(gallery->rect()).center();
    EXPECT_LE(std::abs(offset.x()) + std::abs(offset.y()), 1.0) << "over the thumbnail";
    EXPECT_TRUE(spinner->isRotating());
    const double before = spinner->rotation();
    frames_->runFor(0.3);
    EXPECT_NE(spinner->rotation(), before) << "it turns";

    presenter->cameraRollDidEndSaving();
    deliver();
    EXPECT_FALSE(gallery->spinnerVisible());
    frames_->runFor(1);
    EXPECT_FALSE(spinner->isVisibleTo(gallery));
    EXPECT_FALSE(spinner->isRotating());
}

// A burst as the photo mode reports it: the gallery button shows its counter from 0
// and the count of photos so far while the top toolbar cannot be pressed; a second
// after the burst the counter goes and the toolbar takes presses again. The
// self-timer's setting shows on its button.
TEST_F(CameraScreenTest, ABurstCountsOnTheGalleryButtonAndTheTimerShowsItsSetting)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto presenter = screen_->cameraPresenter();
    const auto *gallery = screen_->bottomCaptureBarView()->galleryThumbContainerView();
    const auto *toolbar = screen_->topToolbarView();
    const auto deliver = [&] {
        settle();
        QCoreApplication::processEvents();
    };
    ASSERT_FALSE(gallery->burstCounterVisible());

    presenter->photoCaptureStarted();
    deliver();
    EXPECT_TRUE(gallery->burstCounterVisible());
    EXPECT_EQ(gallery->burstCount(), 0);
    EXPECT_FALSE(toolbar->buttonsEnabled()) << "the toolbar is locked during a burst";
    for (int count = 1; count <= 12; ++count)
        presenter->updateBurstCounter(count);
    deliver();
    EXPECT_EQ(gallery->burstCount(), 12);

    presenter->photoCaptureFinished();
    deliver();
    EXPECT_TRUE(toolbar->buttonsEnabled());
    frames_->runFor(0.5);
    EXPECT_TRUE(gallery->burstCounterVisible()) << "the counter stays a second after the burst";
    frames_->runFor(0.7);
    EXPECT_FALSE(gallery->burstCounterVisible());

    struct Timer {
        TimedShotState state;
        const char *image;
    };
    for (const auto &[state, image] : {Timer{TimedShotState::on(3), "ico_timer_3s"},
                                       Timer{TimedShotState::on(10), "ico_timer_10s"},
                                       Timer{TimedShotState::on(5), "ico_timer_off"},
                                       Timer{TimedShotState::off(), "ico_timer_off"}}) {
        auto timed = std::dynamic_pointer_cast<TimedShotCapturable>(screen_->captureMode());
        ASSERT_TRUE(timed);
        timed->setShotTimerState(state);
        deliver();
        EXPECT_EQ(toolbar->buttonImage(TopToolbarButtonType::timer), image) << state.title();
    }
}

TEST_F(CameraScreenTest, VideoFromTheCarouselSwitchesTheViewfinderAndTheSession)
{
    ASSERT_TRUE(loadAndWaitForMode());
    // The live luminance histogram belongs to the photo mode (the video mode has its
    // tools panel's histogram instead).
    EXPECT_TRUE(screen_->histogramView()->isVisibleTo(screen_.get()));
    auto *selector = screen_->bottomCaptureBarView()->captureModeSelector();
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->row());
    EXPECT_FALSE(screen_->viewfinderView()->isEnabled());  // the carousel has the screen
    auto *row = selector->row();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->cellRect(2).center().toPoint());  // "VIDEO"
    EXPECT_TRUE(screen_->viewfinderView()->isEnabled());
    ASSERT_TRUE(runCamera([&] {
        return screen_->captureMode() && screen_->captureMode()->captureModeType() == CaptureModeType::video &&
               screen_->viewfinderAspectRatio() == ViewfinderAspectRatio::video;
    }));
    // 637 high from y 40, about 358.3 wide (the Metal view the whole width).
    const QRect container = screen_->cameraMetalContainerView()->geometry();
    EXPECT_EQ(container.top(), 40);
    EXPECT_EQ(container.height(), 637);
    EXPECT_NEAR(container.width(), 358.3, 1.0);
    EXPECT_EQ(screen_->metalViewfinder()->geometry(), QRect(0, 40, 375, 637));
    EXPECT_EQ(screen_->bottomCaptureBarView()->height(), 95);
    EXPECT_EQ(screen_->topToolbarView()->toolbarButtonTypes(), topToolbarButtonTypes(CaptureModeType::video));
    // The session streams a 16:9 format.
    auto device = screen_->cameraPresenter()->cameraModel()->camera()->device();
    ASSERT_TRUE(device);
    const auto format = device->activeFormat();
    ASSERT_TRUE(format);
    EXPECT_NEAR(double(format->dimensions.width) / format->dimensions.height, 16.0 / 9.0, 0.01);
    EXPECT_FALSE(screen_->histogramView()->isVisibleTo(screen_.get()));
    // Choosing the mode that is already current offers nothing new.
    EXPECT_FALSE(screen_->captureModeSelected(CaptureModeType::video));
}

TEST_F(CameraScreenTest, TheFormatsShapeComesThroughThePresenterAndTheControlsTurnWithTheDevice)
{
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_EQ(screen_->viewfinderAspectRatio(), ViewfinderAspectRatio::photo);
    // A 16:9 format in photo mode: the presenter hands the screen the new shape.
    auto device = screen_->cameraPresenter()->cameraModel()->camera()->device();
    ASSERT_TRUE(device);
    const auto original = device->activeFormat();
    ASSERT_TRUE(original);
    platform::capture::FormatPtr wide;
    for (const auto &format : device->formats())
        if (std::abs(double(format->dimensions.width) / format->dimensions.height - 16.0 / 9.0) < 0.01)
            wide = format;
    ASSERT_TRUE(wide);
    const auto setFormat = [&](const platform::capture::FormatPtr &format) {
        ASSERT_TRUE(device->lockForConfiguration());
        ASSERT_TRUE(device->setActiveFormat(format));
        device->unlockForConfiguration();
    };
    setFormat(wide);
    EXPECT_TRUE(runCamera([&] { return screen_->viewfinderAspectRatio() == ViewfinderAspectRatio::video; }, 2));
    EXPECT_EQ(screen_->metalViewfinder()->geometry(), QRect(0, 40, 375, 637));
    setFormat(original);
    EXPECT_TRUE(runCamera([&] { return screen_->viewfinderAspectRatio() == ViewfinderAspectRatio::photo; }, 2));
    EXPECT_EQ(screen_->metalViewfinder()->geometry(), QRect(0, 88, 375, 500));

    // Landscape right: the side controls turn over 0.3 s and the hardware controls
    // move to the left edge; the shutter and the layout stay.
    auto *bar = screen_->bottomCaptureBarView();
    const QRect barFrame = bar->geometry();
    const QRect hardwareRight = screen_->hardwareControlsStackView()->geometry();
    auto *sensors = screen_->sensorSelector();
    ASSERT_NE(sensors, nullptr);
    const QRect sensorsRight = sensors->geometry();
    const QRect histogramUpright = screen_->histogramView()->geometry();
    EXPECT_EQ(sensorsRight.right() + 1 + 10, hardwareRight.left()) << "left of the column";
    OrientationManager::shared().deviceOrientation = 4;
    screen_->rotateInterface(-M_PI / 2);
    QCoreApplication::processEvents();
    frames_->runFor(0.15);
    EXPECT_LT(bar->rotationAngle(), 0);
    EXPECT_GT(bar->rotationAngle(), -M_PI / 2);
    frames_->runFor(0.3);
    EXPECT_DOUBLE_EQ(bar->rotationAngle(), -M_PI / 2);
    EXPECT_DOUBLE_EQ(bar->settingsButton()->contentRotation(), -M_PI / 2);
    EXPECT_DOUBLE_EQ(screen_->hardwareControlsStackView()->selfieButton()->contentRotation(), -M_PI / 2);
    EXPECT_EQ(screen_->captureOrientation(), 4);
    EXPECT_EQ(screen_->hardwareControlsStackView()->geometry().left(), 16);
    EXPECT_EQ(screen_->hardwareControlsStackView()->geometry().top(), hardwareRight.top());
    EXPECT_EQ(bar->geometry(), barFrame);
    // The sensor selector comes along on the screen's side of the column, its titles turned.
    const QRect hardwareLeft = screen_->hardwareControlsStackView()->geometry();
    EXPECT_EQ(sensors->geometry().left(), hardwareLeft.right() + 1 + 10);
    EXPECT_EQ(sensors->geometry().size(), sensorsRight.size());
    EXPECT_TRUE(screen_->rect().contains(sensors->geometry()));
    for (auto *item : sensors->items())
        EXPECT_DOUBLE_EQ(item->contentRotation(), -M_PI / 2);
    // The audio meter's labels and the dial's end icons turn; over the top toolbar of
    // a notched phone the histogram stays as it is.
    EXPECT_DOUBLE_EQ(screen_->audioMeterView()->labelRotation(), -M_PI / 2);
    EXPECT_DOUBLE_EQ(screen_->captureAdjustmentView()->iconTurn(), -M_PI / 2);
    EXPECT_DOUBLE_EQ(screen_->histogramView()->turn(), 0);
    EXPECT_EQ(screen_->histogramView()->geometry(), histogramUpright);
    OrientationManager::shared().deviceOrientation = 1;
    screen_->rotateInterface(0);
    QCoreApplication::processEvents();
    frames_->runFor(0.5);
    EXPECT_DOUBLE_EQ(bar->rotationAngle(), 0);
    EXPECT_EQ(screen_->hardwareControlsStackView()->geometry(), hardwareRight);
    EXPECT_EQ(sensors->geometry(), sensorsRight);
    for (auto *item : sensors->items())
        EXPECT_DOUBLE_EQ(item->contentRotation(), 0);
    EXPECT_DOUBLE_EQ(screen_->audioMeterView()->labelRotation(), 0);
    EXPECT_DOUBLE_EQ(screen_->captureAdjustmentView()->iconTurn(), 0);
}

// On a phone without a notch the histogram lies in the strip over the bottom toolbar
// and turns with the controls about its centre: the bars run up the screen, drawn as
// the upright picture turned by Qt, the whole of its turned box inside the screen's
// area; back in portrait it is as before.
TEST_F(CameraScreenTest, WithoutANotchTheHistogramTurnsWithTheControls)
{
    screen_->resize(375, 667);
    ASSERT_FALSE(screen_->metrics().notched);
    ASSERT_TRUE(loadAndWaitForMode());
    auto *histogram = screen_->histogramView();
    ASSERT_TRUE(histogram->isVisibleTo(screen_.get()));
    // 80 × 32 in the layout, on whole points (its top lies between two).
    const QRect upright = histogram->geometry();
    EXPECT_EQ(upright, screen_->currentLayout().histogram.toAlignedRect());
    EXPECT_EQ(upright.width(), 80);
    // Values of the test's own, drawn again before each look (the engine's may come
    // meanwhile).
    const std::vector<float> values{0.0f, 0.02f, 0.05f, 0.1f, 0.03f, 0.01f, 0.0f, 0.08f,
                                    0.0f, 0.02f, 0.05f, 0.1f, 0.03f, 0.01f, 0.0f, 0.08f};
    const auto drawn = [&] {
        histogram->drawValues(values);
        QImage image(histogram->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        histogram->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage uprightPicture = drawn();
    for (const auto &c : kTurns) {
        SCOPED_TRACE(c.orientation);
        turnDevice(c.orientation, c.angle);
        EXPECT_DOUBLE_EQ(histogram->turn(), c.angle);
        // The turned box about the same centre, to the half point.
        const QRect frame = histogram->geometry();
        EXPECT_NEAR(QRectF(frame).center().x(), QRectF(upright).center().x(), 0.5);
        EXPECT_NEAR(QRectF(frame).center().y(), QRectF(upright).center().y(), 0.5);
        if (c.angle == 0) {
            EXPECT_EQ(frame, upright);
            EXPECT_TRUE(drawn() == uprightPicture);
            continue;
        }
        EXPECT_EQ(frame.size(), upright.size().transposed());
        EXPECT_TRUE(histogram->parentWidget()->rect().contains(frame)) << "the turned histogram is cut off";
        const int worst = testing_support::largestChannelDifference(
            drawn(), uprightPicture.transformed(QTransform().rotate(c.angle * 180 / M_PI)));
        EXPECT_GE(worst, 0) << "not the turned size";
        EXPECT_LE(worst, 8);
    }
}

// Turned to landscape in video mode, the LUT button's label turns in its place and
// the video tools panel becomes an upright strip
// along the side (400 long, 44 wide, its centre 38 in from the left edge in landscape
// left, from the right edge in landscape right), and the headers stand beside the
// hardware controls (at the other side), read along the viewfinder: the quick
// header's container 24 wide and 16 shorter than the screen's width, centred on the
// viewfinder; the storage banner 48 wide and 32 shorter than the viewfinder's width
// (the video viewfinder's, narrower than the screen), its centre 92 above the
// viewfinder's (the bottom toolbar's 48 and 44). Back in portrait all is as before.
TEST_F(CameraScreenTest, VideoToolsAndHeadersTurnBesideTheControls)
{
    startVideoMode();
    const QRectF screen = screen_->screenFrame();
    auto *tools = screen_->videoToolsView();
    ASSERT_TRUE(tools->isVisible());
    const QRect portraitTools = tools->geometry();
    EXPECT_EQ(portraitTools.size(), QSize(160, 44));
    EXPECT_EQ(portraitTools.left(), int(screen.left()) + 16);
    EXPECT_EQ(portraitTools.bottom() + 1, int(std::lround(screen_->bottomCaptureBarView()->geometry().top() - 64)));
    screen_->showQuickHeader("ISO 100");
    QCoreApplication::processEvents();
    auto *headers = screen_->headerMessages();
    const QRect portraitQuick = headers->quickHeaderContainer()->geometry();
    frames_->runFor(3);

    for (const auto &c : kTurns) {
        SCOPED_TRACE(c.orientation);
        turnDevice(c.orientation, c.angle);
        EXPECT_DOUBLE_EQ(tools->turn(), c.angle);
        // The LUT button keeps its place; its icon and label turn.
        EXPECT_DOUBLE_EQ(screen_->lutButton()->turn(), c.angle);
        EXPECT_EQ(lutLabelStandsUp(*screen_->lutButton()), c.angle != 0);
        const QRectF viewfinder = screen_->currentLayout().viewfinderContainer;
        const QRect hardware = screen_->hardwareControlsStackView()->geometry();
        // Distance of a frame's near side from the screen's edge beside the controls.
        const auto fromEdge = [&](const QRect &frame) {
            return c.orientation == 4 ? frame.left() - screen.left() : screen.right() - (frame.right() + 1);
        };
        screen_->showQuickHeader("ISO 200");
        QCoreApplication::processEvents();
        const QRect quick = headers->quickHeaderContainer()->geometry();
        EXPECT_DOUBLE_EQ(headers->quickHeaderView()->turn(), c.angle);
        if (c.angle == 0) {
            EXPECT_EQ(tools->geometry(), portraitTools);
            EXPECT_EQ(quick, portraitQuick);
            frames_->runFor(3);
            continue;
        }
        EXPECT_EQ(tools->geometry().size(), QSize(44, 400));
        // The panel on the far side from the controls.
        const double toolsCentre = QRectF(tools->geometry()).center().x();
        EXPECT_NEAR(c.orientation == 3 ? toolsCentre - screen.left() : screen.right() - toolsCentre, 38, 0.5);
        EXPECT_TRUE(tools->isLandscapeShape());
        EXPECT_EQ(quick.size(), QSize(24, int(screen.width()) - 16));
        EXPECT_NEAR(quick.center().y(), viewfinder.center().y(), 1);
        EXPECT_NEAR(fromEdge(quick), 16 + hardware.width(), 1);
        frames_->runFor(3);
        screen_->showHeaderMessage("1.2 GB LEFT");
        frames_->runFor(0.3);
        auto *banner = headers->wideHeaderView();
        ASSERT_NE(banner, nullptr);
        EXPECT_EQ(banner->geometry().size(), QSize(48, int(viewfinder.width()) - 32));
        EXPECT_NEAR(banner->geometry().center().y(), viewfinder.center().y() - 92, 1);
        EXPECT_NEAR(fromEdge(banner->geometry()), 16 + hardware.width(), 1);
        screen_->showQuickHeader("ISO 400");
        QCoreApplication::processEvents();
        frames_->runFor(0.3);
        screen_->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) +
                             QStringLiteral("/camera-screen-landscape-%1.png").arg(c.orientation));
        frames_->runFor(3);
        screen_->removeWideHeader();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(headers->wideHeaderView(), nullptr);
    }
    OrientationManager::shared().deviceOrientation = 1;
}

TEST_F(CameraScreenTest, ResizingLaysTheScreenOutAgain)
{
    ASSERT_TRUE(loadAndWaitForMode());
    screen_->resize(375, 667);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen_->currentLayout().separatorLines);
    EXPECT_EQ(screen_->metalViewfinder()->geometry(), QRect(0, 0, 375, 500));
    EXPECT_EQ(screen_->topToolbarView()->geometry().top(), 0);
    EXPECT_EQ(screen_->bottomCaptureBarView()->geometry().bottom() + 1, 667);
}

// What a widget and its children draw, alone: on a transparent image, without the
// window background that grab() puts under a widget that is not opaque.
QImage drawnAlone(QWidget *widget)
{
    const double dpr = widget->devicePixelRatioF();
    QImage image((QSizeF(widget->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Every titled view's titles in the screen's coordinates.
std::vector<QRectF> screenTitles(CameraViewController &screen)
{
    std::vector<QRectF> titles;
    for (const QRectF &r : screen.topToolbarView()->titleRects())
        titles.push_back(r.translated(screen.topToolbarView()->mapTo(&screen, QPoint(0, 0))));
    for (const QRectF &r : screen.bottomToolbarView()->titleRects())
        titles.push_back(r.translated(screen.bottomToolbarView()->mapTo(&screen, QPoint(0, 0))));
    return titles;
}

// A desktop window of any size: the whole viewfinder shows the scene, the shutter is
// inside the window and a press there reaches it, and no title runs into another.
TEST_F(CameraScreenTest, EveryWindowSizeShowsTheWholeViewfinderAndAReachableShutter)
{
    ASSERT_TRUE(loadAndWaitForMode());
    EXPECT_GE(screen_->minimumWidth(), 320);
    EXPECT_GE(screen_->minimumHeight(), 480);
    const QSize sizes[] = {{390, 844}, {1280, 1000}, {1000, 800}, {900, 500}, {600, 900}, {320, 568}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        screen_->resize(size);
        QCoreApplication::processEvents();
        ASSERT_EQ(screen_->size(), size);
        ASSERT_TRUE(waitForPaint(screen_->metalViewfinder()->paintedFrames() + 3));
        settleViewfinder();
        const QImage shot = screen_->grab().toImage();
        const double dpr = shot.devicePixelRatio();
        const QRect window = screen_->rect();

        // The shutter: inside the window, on top where it is drawn, its white disc shown.
        auto *button = screen_->bottomCaptureBarView()->captureButton();
        const QRect shutter(button->mapTo(screen_.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window.contains(shutter)) << shutter.x() << "," << shutter.y();
        EXPECT_EQ(screen_->childAt(shutter.center()), button);
        EXPECT_GT(shot.pixelColor(int(shutter.center().x() * dpr), int(shutter.center().y() * dpr)).lightness(), 200);

        // The viewfinder: whole inside the window, clear of the bottom bars, the scene
        // in it (the chart's white and black patches where the scene puts them).
        const QRect vf = screen_->metalViewfinder()->geometry();
        EXPECT_TRUE(window.contains(vf)) << vf.x() << "," << vf.y() << " " << vf.width() << "x" << vf.height();
        // (the bar's formula takes 1.33 for 4/3: the bottom toolbar may cover 0.3 %).
        EXPECT_LE(vf.bottom(), screen_->bottomToolbarView()->geometry().top() + 1 + (4.0 / 3.0 - 1.33) * vf.width());
        EXPECT_NEAR(double(vf.height()) / vf.width(), 4.0 / 3.0, 0.01);
        const auto format = screen_->cameraPresenter()->cameraModel()->camera()->device()->activeFormat();
        ASSERT_TRUE(format);
        const double aspect = double(format->dimensions.width) / double(format->dimensions.height);
        const QColor white = sceneColour(shot, vf, aspect, true, patchU(0), patchV(3));
        const QColor black = sceneColour(shot, vf, aspect, true, patchU(5), patchV(3));
        // Where the white patch lies under the top toolbar (windows without a notch
        // lay the toolbar over the viewfinder), it shows through the toolbar's
        // RGB 34, 34, 34 at 50 %.
        const bool underToolbar = screen_->topToolbarView()->geometry().contains(
            scenePoint(vf, aspect, true, patchU(0), patchV(3)).toPoint());
        EXPECT_GT(white.lightness(), underToolbar ? 130 : 170) << white.name().toStdString();
        EXPECT_LT(black.lightness(), 70) << black.name().toStdString();

        // The titles: inside the window, none over another (the photo mode's top
        // buttons; the bottom toolbar scrolls, so on a narrow screen its outer buttons
        // lie beyond its edges: of its five, at least one per whole slot of its strip
        // shows, whatever the face's widths).
        const auto titles = screenTitles(*screen_);
        const double slot = AdjustmentToolbarButton::kWidth + 8;  // a button and its gap
        const std::size_t bottomShown =
            std::min<std::size_t>(5, std::size_t(screen_->bottomToolbarView()->toolbarView()->width() / slot));
        EXPECT_GE(screen_->topToolbarView()->titleRects().size(), 3u);
        EXPECT_GE(screen_->bottomToolbarView()->titleRects().size(), bottomShown);
        EXPECT_GE(bottomShown, 3u);
        EXPECT_GE(titles.size(), screen_->topToolbarView()->titleRects().size() + bottomShown);
        for (std::size_t i = 0; i < titles.size(); ++i) {
            EXPECT_TRUE(QRectF(window).contains(titles[i])) << i;
            for (std::size_t j = i + 1; j < titles.size(); ++j)
                EXPECT_FALSE(titles[i].intersects(titles[j])) << i << " and " << j;
        }
        QDir().mkpath(VANTOR_ARTIFACTS_DIR);
        shot.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) +
                  QStringLiteral("/camera-screen-%1x%2.png").arg(size.width()).arg(size.height()));
    }
}


// The readouts are the camera's: the simulated phone's exposure set to ISO 400 and
// 1/250 s shows as such, and they follow the next change and a change of mode.
TEST_F(CameraScreenTest, ReadoutsShowTheCamerasExposure)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    auto device = camera->device();
    ASSERT_TRUE(device);
    auto *toolbar = screen_->bottomToolbarView();
    using K = AdjustmentControlType::Kind;
    const auto title = [&](K kind) { return toolbar->buttonTitle(kind).value_or(""); };
    // What the device runs at, as its readout reads it.
    const auto deviceISO = [&] { return "ISO " + std::to_string(std::lround(device->iso())); };
    const auto deviceShutter = [&] {
        const auto d = device->exposureDuration();
        return "S 1/" + std::to_string(std::lround(double(d.timescale) / double(d.value)));
    };
    EXPECT_TRUE(runCamera([&] { return title(K::iso) == deviceISO() && title(K::shutterSpeed) == deviceShutter(); }, 2))
        << title(K::iso) << " " << title(K::shutterSpeed) << " against " << deviceISO() << " " << deviceShutter();

    const struct {
        float iso;
        int denominator;
        const char *isoTitle, *shutterTitle;
    } steps[] = {{400, 250, "ISO 400", "S 1/250"}, {800, 1000, "ISO 800", "S 1/1000"}};
    for (const auto &step : steps) {
        std::atomic<bool> done = false;  // the device setters complete on the camera queue
        camera->setISOAndShutterSpeed(step.iso, platform::media::Time::make(1, step.denominator),
                                      [&](std::optional<camera::Error>) { done = true; });
        ASSERT_TRUE(runCamera([&] { return done.load(); }, 2));
        // The device took them…
        EXPECT_FLOAT_EQ(device->iso(), step.iso);
        EXPECT_EQ(deviceShutter(), step.shutterTitle);
        // … and the readouts show them.
        EXPECT_TRUE(runCamera([&] { return title(K::iso) == step.isoTitle; }, 2)) << title(K::iso);
        EXPECT_TRUE(runCamera([&] { return title(K::shutterSpeed) == step.shutterTitle; }, 2))
            << title(K::shutterSpeed);
    }
    // Another mode makes new buttons: they read the device's values, not the placeholders.
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::video));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::video; }));
    settle();
    EXPECT_TRUE(runCamera([&] { return title(K::iso) == deviceISO() && title(K::shutterSpeed) == deviceShutter(); }, 2))
        << title(K::iso) << " " << title(K::shutterSpeed) << " against " << deviceISO() << " " << deviceShutter();
}

// Only a press that started a capture flashes; a refused one says why and flashes
// not: the photo mode refuses while it applies a new format. Every mode captures: in
// the slow-shutter mode a press begins an exposure and the next ends it with a photo.
TEST_F(CameraScreenTest, TheFlashFollowsTheCaptureAndARefusedPressSaysWhy)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto *button = screen_->bottomCaptureBarView()->captureButton();
    const auto pressAndSeeTheFlash = [&] {
        screen_->captureButtonTapped();
        frames_->advance(0.1);
        const bool flashed = button->flashOpacity() < 0.1;
        frames_->runFor(0.3);
        return flashed;
    };
    const auto assets = [&] {
        const auto fetched = library_->fetchAssets();
        return fetched ? fetched->count() : 0u;
    };
    ASSERT_EQ(screen_->captureMode()->captureModeType(), CaptureModeType::photo);
    settle();
    MainQueue::drain();
    EXPECT_TRUE(button->isAvailable());
    const QImage shown = drawnAlone(button);
    EXPECT_GT(shown.pixelColor(shown.width() / 2, shown.height() / 2).alphaF(), 0.95);
    // While the mode applies a new format it refuses, and says so.
    auto mode = std::dynamic_pointer_cast<PhotoCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    bool applied = false;
    mode->setPhotoCodec(camera::PhotoCodecType::jpeg, [&](camera::PhotoCodecType) { applied = true; });
    ASSERT_TRUE(mode->isLoadingSettings());
    EXPECT_FALSE(pressAndSeeTheFlash());
    EXPECT_EQ(screen_->quickHeaderView()->text(), "CAMERA BUSY, TRY AGAIN");
    ASSERT_TRUE(waitFor(applied));
    smallPhotos();
    settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(assets(), 0u);  // nothing was taken
    // Ready again: the press flashes, and the photo comes.
    EXPECT_TRUE(pressAndSeeTheFlash());
    EXPECT_TRUE(waitForLibraryAssets(1));
    EXPECT_EQ(assets(), 1u);

    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::slowShutter));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::slowShutter; }));
    settle();
    EXPECT_TRUE(button->isAvailable());
    screen_->captureButtonTapped();
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->isCapturing(); }));
    (void)runCamera([] { return false; }, 0.5);
    screen_->captureButtonTapped();
    // The folded frame is grabbed from the engine's next frame: the camera clock moves
    // a frame only once the viewfinder has painted the last one, so the mode's grab
    // bound (on that clock) is not spent while the engine works.
    for (int i = 0; i < 300 && screen_->captureMode()->isCapturing(); ++i)
        (void)waitForPaint(screen_->metalViewfinder()->paintedFrames());
    ASSERT_FALSE(screen_->captureMode()->isCapturing());
    EXPECT_TRUE(waitForLibraryAssets(2));
}

// Space and Enter take a photo from anywhere in the window, but not while a text
// field has the keys; Escape closes the open carousel and keeps the mode.
TEST_F(CameraScreenTest, KeysTakePhotosFromAnywhereAndEscapeClosesTheCarousel)
{
    settings_->photo().setPhotoCodec(camera::PhotoCodecType::jpeg);  // quick to save
    ASSERT_TRUE(loadAndWaitForMode());
    smallPhotos();
    screen_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_.get()));
    auto *button = screen_->bottomCaptureBarView()->captureButton();
    auto *field = new QLineEdit(screen_.get());
    field->setGeometry(10, 100, 100, 24);
    field->show();
    auto *selfie = screen_->hardwareControlsStackView()->selfieButton();
    selfie->setFocusPolicy(Qt::StrongFocus);
    const auto assets = [&] {
        const auto fetched = library_->fetchAssets();
        return fetched ? fetched->count() : 0u;
    };
    const auto waitForAssets = [&](std::size_t n) {
        QElapsedTimer bound;
        bound.start();
        while (assets() < n && bound.elapsed() < 200'000) {
            MainQueue::drain();
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
        // Let the shutter be free again (the mode is idle once the save answered).
        settle();
        return assets() == n;
    };
    watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(280));

    const struct {
        QWidget *focus;
        Qt::Key key;
        bool takesPhoto;
        const char *name;
    } cases[] = {
        {selfie, Qt::Key_Space, true, "space on a button"},
        {screen_.get(), Qt::Key_Return, true, "return on the screen"},
        {selfie, Qt::Key_Enter, true, "enter on a button"},
        {field, Qt::Key_Space, false, "space in a text field"},
        {field, Qt::Key_Return, false, "return in a text field"},
    };
    std::size_t expected = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), c.focus);
        QTest::keyClick(c.focus, c.key);
        frames_->advance(0.1);
        EXPECT_EQ(button->flashOpacity() < 0.1, c.takesPhoto);
        frames_->runFor(0.3);
        if (c.takesPhoto)
            ++expected;
        ASSERT_TRUE(waitForAssets(expected)) << assets();
    }

    // Escape closes the open carousel; the mode stays, and the shutter keys wait
    // while it is open.
    auto *selector = screen_->bottomCaptureBarView()->captureModeSelector();
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->isExpanded());
    selfie->setFocus();
    QTest::keyClick(selfie, Qt::Key_Space);
    frames_->advance(0.1);
    EXPECT_DOUBLE_EQ(button->flashOpacity(), 1.0);
    QTest::keyClick(selfie, Qt::Key_Escape);
    EXPECT_FALSE(selector->isExpanded());
    frames_->runFor(1);
    EXPECT_EQ(screen_->captureMode()->captureModeType(), CaptureModeType::photo);
    EXPECT_EQ(selector->row(), nullptr);
    EXPECT_TRUE(screen_->viewfinderView()->isEnabled());
    EXPECT_EQ(assets(), expected);
}

// The open carousel lies on a dark blur and what it covers is gone: the thumbnail,
// the settings and preset buttons and the shutter; every mode's name shows whole.
TEST_F(CameraScreenTest, TheOpenCarouselHidesWhatItCoversAndShowsEveryNameWhole)
{
    ASSERT_TRUE(loadAndWaitForMode());
    for (const QSize size : {QSize(390, 844), QSize(320, 568), QSize(1280, 1000)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        screen_->resize(size);
        QCoreApplication::processEvents();
        auto *bar = screen_->bottomCaptureBarView();
        auto *selector = bar->captureModeSelector();
        const QWidget *covered[] = {bar->galleryThumbContainerView(), bar->settingsButton(), bar->captureButton(),
                                    bar->presetButton()};
        // The shutter's white disc, as the screen shows it.
        const auto shutterCentre = [&] {
            const QImage shot = screen_->grab().toImage();
            const double dpr = shot.devicePixelRatio();
            const QPoint c = bar->captureButton()->mapTo(screen_.get(), bar->captureButton()->rect().center());
            return shot.pixelColor(int(c.x() * dpr), int(c.y() * dpr)).lightness();
        };
        EXPECT_GT(shutterCentre(), 200);

        QTest::mouseClick(selector->button(), Qt::LeftButton);
        frames_->runFor(0.5);
        ASSERT_TRUE(selector->row());
        for (const QWidget *w : covered)
            EXPECT_LT(viewOpacity(w), 0.01) << w->objectName().toStdString();
        EXPECT_LT(shutterCentre(), 60);
        QDir().mkpath(VANTOR_ARTIFACTS_DIR);
        screen_->grab().save(
            QString::fromUtf8(VANTOR_ARTIFACTS_DIR) +
            QStringLiteral("/carousel-open-%1x%2.png").arg(size.width()).arg(size.height()));

        // Every name whole: its ink lies inside its title rectangle with room to spare
        // on both sides (a cut word runs into the rectangle's edges).
        auto *row = selector->row();
        const QImage cells = drawnAlone(row);
        const double rdpr = cells.devicePixelRatio();
        for (int i = 0; i < row->cellCount(); ++i) {
            SCOPED_TRACE(std::string(selectorTitle(selector->options()[std::size_t(i)])));
            const QRectF title = row->titleRect(i);
            ASSERT_TRUE(QRectF(row->rect()).contains(row->cellRect(i).adjusted(0.5, 0, -0.5, 0)));
            ASSERT_TRUE(row->cellRect(i).contains(title));
            // The ink: pixels of the cell's text colour well above the backdrop.
            int left = INT_MAX, right = INT_MIN;
            const QRect area = QRectF(title.topLeft() * rdpr, title.size() * rdpr).toAlignedRect().intersected(cells.rect());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (cells.pixelColor(x, y).lightness() > 70) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            ASSERT_LE(left, right) << "no title drawn";
            EXPECT_GT(left, area.left() + 1);
            EXPECT_LT(right, area.right() - 1);
        }
        QTest::keyClick(screen_.get(), Qt::Key_Escape);
        frames_->runFor(1);
        // Closed again, the controls are back.
        EXPECT_GT(shutterCentre(), 200);
        for (const QWidget *w : covered)
            EXPECT_GE(viewOpacity(w), 0.99) << w->objectName().toStdString();
    }
}


// In the video mode the open carousel takes the video tools away with the controls
// it covers; closed, they fade back in.
TEST_F(CameraScreenTest, TheOpenCarouselHidesTheVideoTools)
{
    startVideoMode();
    auto *tools = screen_->videoToolsView();
    auto *selector = screen_->bottomCaptureBarView()->captureModeSelector();
    ASSERT_TRUE(tools->isVisible());
    EXPECT_GE(viewOpacity(tools), 0.99);
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    frames_->runFor(0.5);
    ASSERT_TRUE(selector->row());
    EXPECT_TRUE(!tools->isVisible() || viewOpacity(tools) < 0.01);
    QTest::keyClick(screen_.get(), Qt::Key_Escape);
    frames_->runFor(1);
    EXPECT_TRUE(tools->isVisible());
    EXPECT_GE(viewOpacity(tools), 0.99);
}

}  // namespace
}  // namespace app_test

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
