// The manual controls on the camera screen over the simulated phone, as a person uses
// them: a tap on a control's button opens its dial, a mouse drag on the dial turns it
// and the device takes each tick the dial passes; the button reads the new value and
// the viewfinder shows it (brighter for a higher ISO, a longer exposure or a higher
// bias; redder against blue for a higher white-balance temperature; softer away
// from the focus distance); a double click on the button hands the control back to
// the camera.

#include "CameraScreenFixture.h"

#include <App/AdjustmentControls/TickValues.h>
#include <App/ManualControls/BracketingControl.h>
#include <App/ViewfinderAids/GuidesView.h>

#include <numbers>

namespace app_test {
namespace {

using K = AdjustmentControlType::Kind;

class ManualControlsScreenTest : public CameraScreenTest {
protected:
    // The button of a control, clicked (or double-clicked) where it shows in the strip.
    void clickButton(K kind, bool twice = false)
    {
        auto *strip = screen_->bottomToolbarView()->toolbarView();
        auto *button = screen_->bottomToolbarView()->button(adjustmentControl(kind));
        ASSERT_TRUE(screen_->bottomToolbarView()->hasButton(adjustmentControl(kind)));
        const QPoint at(std::clamp(button->geometry().center().x(), 6, strip->width() - 6), strip->height() / 2);
        if (twice)
            QTest::mouseDClick(strip, Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(strip, Qt::LeftButton, {}, at);
        settle();
        frames_->runFor(0.5);
        clock_->advance(std::chrono::milliseconds(250));  // the presenter's guard between dials
        settle();
    }
    // Drags the dial by `ticks` (positive: toward higher ticks, the finger moving left).
    void dragDial(int ticks)
    {
        auto *dial = screen_->captureAdjustmentView();
        ASSERT_TRUE(dial->isVisibleTo(screen_.get()));
        ASSERT_TRUE(dial->dial());
        const double pitch = dial->width() * std::numbers::pi / 123.0;
        const int dx = -int(std::lround(ticks * pitch));
        const QPoint from(dial->width() / 2 - dx / 2, dial->height() / 2);
        QTest::mousePress(dial, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(dial, from + QPoint(dx * i / 10, 0), 16);
        // The finger rests before it lifts: no fling.
        QTest::mouseRelease(dial, Qt::LeftButton, {}, from + QPoint(dx, 0), 150);
        settle();
        frames_->runFor(0.3);
    }
    // The viewfinder after the device's change has reached the picture.
    QImage viewfinderShot()
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(waitForPaint(screen_->metalViewfinder()->paintedFrames()));
        settleViewfinder();
        // The picture between the notices at the top and the dial's panel at the bottom.
        QRect vf = screen_->metalViewfinder()->geometry().intersected(screen_->viewfinderView()->geometry());
        vf.setTop(std::max(vf.top(), screen_->quickHeaderView()->geometry().bottom() + 2));
        vf.setBottom(std::min(vf.bottom(), screen_->captureAdjustmentView()->mapTo(screen_.get(), QPoint(0, 0)).y() - 2));
        return screen_->grab(vf).toImage().convertToFormat(QImage::Format_RGB32);
    }
    struct Stats {
        double luminance = 0, redOverBlue = 0;
    };
    static Stats stats(const QImage &image)
    {
        Stats s;
        double r = 0, b = 0;
        long n = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QColor c = image.pixelColor(x, y);
                s.luminance += 0.2126 * c.red() + 0.7152 * c.green() + 0.0722 * c.blue();
                r += c.red();
                b += c.blue();
                ++n;
            }
        s.luminance /= double(n);
        s.redOverBlue = r / std::max(1.0, b);
        return s;
    }
    // The contrast of the scene's fine grating (lightness spread along it), which
    // defocus washes out.
    double detailContrast()
    {
        (void)viewfinderShot();
        const QImage shot = screen_->grab().toImage();
        const auto format = device()->activeFormat();
        const double aspect = double(format->dimensions.width) / double(format->dimensions.height);
        const QRectF vf = screen_->metalViewfinder()->geometry();
        // The landscape frame shows a quarter turn clockwise: scene u runs down the
        // view, v from its right edge to its left.
        const double v = (layout::kDetailTop + layout::kDetailBottom) / 2;
        const double fy = (v - 0.5) / ((1.0 / aspect) * (16.0 / 9.0)) + 0.5;
        const double dpr = shot.devicePixelRatio();
        double sum = 0, sum2 = 0;
        int n = 0;
        for (double u = 0.3; u < 0.7; u += 0.0005, ++n) {
            const QPointF at(vf.left() + (1 - fy) * vf.width(), vf.top() + u * vf.height());
            const double l = shot.pixelColor(int(at.x() * dpr), int(at.y() * dpr)).lightness();
            sum += l;
            sum2 += l * l;
        }
        return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
    }
    std::string title(K kind) const { return screen_->bottomToolbarView()->buttonTitle(kind).value_or(""); }
    std::shared_ptr<platform::capture::Device> device() const
    {
        return screen_->cameraPresenter()->cameraModel()->camera()->device();
    }
    // The value the dial shows now.
    float tickValue(K kind) const
    {
        const auto &presenter = *screen_->cameraPresenter();
        const auto ticks = presenter.tickValueFactory()->tickValues(adjustmentControl(kind),
                                                                    presenter.cameraModel()->camera().get());
        return ticks.at(std::size_t(screen_->captureAdjustmentView()->dial()->curTick()));
    }
};

TEST_F(ManualControlsScreenTest, DraggingTheDialSetsTheDeviceTheReadoutAndThePicture)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto dev = device();
    ASSERT_TRUE(dev);
    const auto waitForTitle = [&](K kind, const std::string &want) {
        return runCamera([&] { return title(kind) == want; }, 2);
    };

    // ISO: higher ticks, a brighter picture.
    const Stats before = stats(viewfinderShot());
    clickButton(K::iso);
    EXPECT_EQ(screen_->cameraPresenter()->showingAdjustmentControl(), adjustmentControl(K::iso));
    dragDial(4);
    const float iso = tickValue(K::iso);
    EXPECT_FLOAT_EQ(dev->iso(), iso);
    EXPECT_TRUE(waitForTitle(K::iso, "ISO " + std::to_string(std::lround(iso)))) << title(K::iso);
    const Stats brighter = stats(viewfinderShot());
    EXPECT_GT(brighter.luminance, before.luminance * 1.15) << before.luminance << " → " << brighter.luminance;
    EXPECT_TRUE(screen_->bottomToolbarView()->button(adjustmentControl(K::iso))->isManual());
    // A double click hands ISO back to the camera.
    clickButton(K::iso, true);
    EXPECT_EQ(dev->exposureMode(), platform::capture::ExposureMode::continuousAutoExposure);
    EXPECT_FALSE(screen_->cameraPresenter()->isISOManual());
    EXPECT_FALSE(screen_->captureAdjustmentView()->isVisibleTo(screen_.get()) &&
                 screen_->adjustmentControlsShowing());

    // Shutter: toward lower ticks, longer exposures and a brighter picture.
    runCamera([] { return false; }, 0.5);  // automatic exposure settles
    const Stats autoShot = stats(viewfinderShot());
    clickButton(K::shutterSpeed);
    dragDial(-3);
    const float denominator = tickValue(K::shutterSpeed);
    EXPECT_EQ(dev->exposureDuration(), platform::media::Time::make(1, std::int32_t(denominator)));
    EXPECT_TRUE(waitForTitle(K::shutterSpeed, "S 1/" + std::to_string(std::lround(denominator))))
        << title(K::shutterSpeed);
    EXPECT_GT(stats(viewfinderShot()).luminance, autoShot.luminance * 1.15);
    clickButton(K::shutterSpeed, true);
    EXPECT_EQ(dev->exposureMode(), platform::capture::ExposureMode::continuousAutoExposure);

    // Exposure bias: up two thirds of a stop and more.
    runCamera([] { return false; }, 0.5);
    const Stats atZero = stats(viewfinderShot());
    clickButton(K::exposure);
    // A bias the camera reports while the dial is open, its button still automatic:
    // the quick header says it.
    ASSERT_FALSE(screen_->bottomToolbarView()->button(adjustmentControl(K::exposure))->isManual());
    screen_->cameraPresenter()->exposureBiasChanged(-0.33f);
    EXPECT_TRUE(runCamera([&] {
        return screen_->quickHeaderView() && screen_->quickHeaderView()->text() == "EXPOSURE: -0.3";
    }, 2)) << (screen_->quickHeaderView() ? screen_->quickHeaderView()->text().toStdString() : "no header");
    dragDial(5);
    const float bias = tickValue(K::exposure);
    EXPECT_NEAR(dev->exposureTargetBias(), bias, 1e-5);
    EXPECT_GT(bias, 0.5f);
    EXPECT_TRUE(waitForTitle(K::exposure, exposureReadoutTitle(bias))) << title(K::exposure);
    // While its dial is open the quick header repeats the bias.
    EXPECT_TRUE(runCamera([&] {
        return screen_->quickHeaderView() &&
               screen_->quickHeaderView()->text().toStdString() == "EXPOSURE: " + exposureReadoutTitle(bias).substr(3);
    }, 2)) << (screen_->quickHeaderView() ? screen_->quickHeaderView()->text().toStdString() : "no header");
    EXPECT_GT(stats(viewfinderShot()).luminance, atZero.luminance * 1.15);
    clickButton(K::exposure, true);
    EXPECT_NEAR(dev->exposureTargetBias(), 0, 1e-6);
}

// Opening the mode carousel hides the open dial's panel but leaves the dial open; the
// carousel closed, the panel stays hidden until the next dial shows it again.
TEST_F(ManualControlsScreenTest, TheCarouselHidesTheDialsPanelUntilTheNextDial)
{
    ASSERT_TRUE(loadAndWaitForMode());
    clickButton(K::iso);
    QWidget *panel = screen_->captureAdjustmentView()->parentWidget();
    const auto shown = [&] { return panel->isVisibleTo(screen_.get()) && app::viewOpacity(panel) > 0.99; };
    ASSERT_TRUE(shown());
    auto *selector = screen_->bottomCaptureBarView()->captureModeSelector();
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->row());
    settle();
    frames_->runFor(0.5);
    EXPECT_FALSE(shown()) << "the carousel has the bottom of the screen";
    EXPECT_TRUE(screen_->adjustmentControlsShowing());
    EXPECT_EQ(screen_->cameraPresenter()->showingAdjustmentControl(), adjustmentControl(K::iso));
    screen_->escapeKeyPressed();  // closes the carousel, keeping the mode
    settle();
    frames_->runFor(0.5);
    EXPECT_FALSE(shown());
    clickButton(K::shutterSpeed);
    EXPECT_TRUE(shown()) << "the next dial brings the panel back";
    EXPECT_EQ(screen_->cameraPresenter()->showingAdjustmentControl(), adjustmentControl(K::shutterSpeed));
}

TEST_F(ManualControlsScreenTest, TheDistortionDialShowsTheTenByTenGridWhileDraggedThenTheStoredGuides)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto *guides = screen_->guidesView();
    auto *dial = screen_->captureAdjustmentView()->delegate();
    ASSERT_TRUE(dial);
    const auto linesOf = [&](CameraFeedGuides style) { return GuidesView::guideLines(style, guides->size()); };
    for (const CameraFeedGuides stored : {CameraFeedGuides::thirds, CameraFeedGuides::none}) {
        screen_->cameraPresenter()->setGridState(stored);
        dial->adjustmentInteraction(adjustmentControl(K::distortion), true);
        EXPECT_EQ(guides->currentStyle, CameraFeedGuides::tenByTen);
        EXPECT_EQ(guides->lines(), linesOf(CameraFeedGuides::tenByTen));
        EXPECT_EQ(guides->lines().size(), 22u);  // eleven lines each way
        EXPECT_FALSE(guides->levelView());
        // Another dial's drag leaves the grid alone.
        dial->adjustmentInteraction(adjustmentControl(K::iso), false);
        EXPECT_EQ(guides->currentStyle, CameraFeedGuides::tenByTen);
        dial->adjustmentInteraction(adjustmentControl(K::distortion), false);
        EXPECT_EQ(guides->currentStyle, stored);
        EXPECT_EQ(screen_->cameraPresenter()->settingsProvider()->viewfinder().guidesMode(), stored);
        if (stored != CameraFeedGuides::none) {
            EXPECT_EQ(guides->lines(), linesOf(stored));
        }
    }
}

TEST_F(ManualControlsScreenTest, WhiteBalanceAndFocusDialsChangeTheColourAndTheSharpness)
{
    ASSERT_TRUE(loadAndWaitForMode());
    auto dev = device();
    ASSERT_TRUE(dev);

    // White balance: a warmer setting than the light makes the picture bluer, a cooler
    // one redder.
    clickButton(K::temperature);
    ASSERT_TRUE(screen_->captureAdjustmentView()->dial());
    EXPECT_EQ(title(K::temperature), "AWB");
    dragDial(-40);  // to 1800 K
    const float low = tickValue(K::temperature);
    EXPECT_EQ(low, 1800);
    EXPECT_EQ(dev->whiteBalanceMode(), platform::capture::WhiteBalanceMode::locked);
    EXPECT_TRUE(runCamera([&] { return title(K::temperature).rfind("WB ", 0) == 0; }, 2)) << title(K::temperature);
    const Stats warmSetting = stats(viewfinderShot());
    dragDial(30);
    const Stats coolSetting = stats(viewfinderShot());
    EXPECT_GT(coolSetting.redOverBlue, warmSetting.redOverBlue * 1.2)
        << warmSetting.redOverBlue << " → " << coolSetting.redOverBlue;
    clickButton(K::temperature, true);
    EXPECT_EQ(dev->whiteBalanceMode(), platform::capture::WhiteBalanceMode::continuousAutoWhiteBalance);
    EXPECT_TRUE(runCamera([&] { return title(K::temperature) == "AWB"; }, 2)) << title(K::temperature);

    // Focus: from the automatic (sharp) distance to the far end, a softer picture.
    runCamera([] { return false; }, 0.5);
    const double sharp = detailContrast();
    clickButton(K::focus);
    dragDial(40);
    EXPECT_NEAR(dev->lensPosition(), 1.0, 1e-6);
    EXPECT_TRUE(runCamera([&] { return title(K::focus) == "FOCUS: 1.00"; }, 2)) << title(K::focus);
    const double soft = detailContrast();
    EXPECT_LT(soft, sharp * 0.5) << sharp << " → " << soft;
    clickButton(K::focus, true);
    EXPECT_EQ(dev->focusMode(), platform::capture::FocusMode::continuousAutoFocus);
    EXPECT_TRUE(runCamera([&] { return title(K::focus) == "AUTO F"; }, 2)) << title(K::focus);
}

}  // namespace
}  // namespace app_test

namespace app_test {
namespace {

// The overlays as the viewfinder draws them: the landscape picture the view shows.
// BKT opens the bracketing control and it stays while BKT is selected (no dial takes
// its place once the presenter's guard between dials has run out); dragging a marker
// sets the range the photo mode's next shot brackets.
TEST_F(ManualControlsScreenTest, BracketingControlStaysUpAndItsDragSetsTheShotsRange)
{
    ASSERT_TRUE(loadAndWaitForMode());
    screen_->cameraPresenter()->setBracketingEnabled(true);
    settle();
    clickButton(K::bracketing);
    auto *panel = screen_->captureAdjustmentView();
    const auto shown = [&] {
        auto *control = panel->bracketingControl();
        return control && control->isVisibleTo(screen_.get()) && panel->isVisibleTo(screen_.get()) &&
               screen_->adjustmentControlsShowing();
    };
    ASSERT_TRUE(shown()) << "BKT shows no bracketing control";
    for (int i = 0; i < 4; ++i) {
        clock_->advance(std::chrono::milliseconds(250));
        frames_->runFor(0.2);
        settle();
    }
    ASSERT_TRUE(shown()) << "the bracketing control went";
    EXPECT_EQ(panel->dial(), nullptr) << "a dial replaced the bracketing control";
    EXPECT_EQ(screen_->cameraPresenter()->showingAdjustmentControl(), adjustmentControl(K::bracketing));

    auto *control = panel->bracketingControl();
    EXPECT_EQ(control->maxStops(), 4);
    // The scale and its markers are drawn.
    const QImage drawn = control->grab().toImage();
    std::size_t accent = 0;
    const QColor want = control->accentColor();
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            accent += std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                          std::abs(c.blue() - want.blue()) < 40;
        }
    EXPECT_GT(accent, 20u) << "no marker nor lit tick drawn";

    const auto drag = [&](bool left, float to) {
        const QRectF scale = control->scaleRect();
        const QPoint from(int(std::lround(scale.left() + control->markerPosition(left))), int(scale.center().y()));
        const QPoint at(int(std::lround(scale.left() + control->position(to))), from.y());
        QTest::mousePress(control, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(control, from + (at - from) * i / 8, 10);
        QTest::mouseRelease(control, Qt::LeftButton, {}, at, 20);
        settle();
    };
    drag(false, 2.5f);
    drag(true, -0.75f);
    ASSERT_TRUE(shown());
    auto *photo = dynamic_cast<PhotoCapturable *>(screen_->cameraPresenter()->currentCaptureMode().get());
    ASSERT_TRUE(photo);
    const auto range = photo->bracketedExposureSettings().evBracket;
    EXPECT_FLOAT_EQ(range.min, -0.75f);
    EXPECT_FLOAT_EQ(range.max, 2.5f);
}

class ViewfinderOverlaysScreenTest : public ManualControlsScreenTest {
protected:
    void SetUp() override
    {
        ManualControlsScreenTest::SetUp();
        auto scene = backend_->scene();
        scene.movingObject = false;
        backend_->setScene(scene);
    }
    QImage shownFrame()
    {
        (void)viewfinderShot();
        return screen_->metalViewfinder()->shownImage().convertToFormat(QImage::Format_RGB32);
    }
    // Pixels of the peaking colour (the stored default, green).
    static std::size_t peakingPixels(const QImage &image)
    {
        std::size_t n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                n += qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
            }
        return n;
    }
    // Black stripes of the highlight zebras: nothing in the scene is that dark.
    static std::size_t zebraPixels(const QImage &image)
    {
        std::size_t n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                n += qRed(c) < 12 && qGreen(c) < 12 && qBlue(c) < 12;
            }
        return n;
    }
};

// Focus peaking is on by default and shows while focus is manual: near the sharp
// distance the chart's edges and the fine grating take the peaking colour, every mark
// on an edge of the picture; far out of focus the grating loses its marks; none is
// left once focus is automatic again.
TEST_F(ViewfinderOverlaysScreenTest, FocusPeakingMarksWhatIsInFocusWhileFocusIsManual)
{
    ASSERT_TRUE(settings_->viewfinder().focusPeakingEnabled());
    ASSERT_TRUE(loadAndWaitForMode());
    const QImage automatic = shownFrame();
    EXPECT_EQ(peakingPixels(automatic), 0u);
    // The grating's rows in the landscape picture.
    const auto format = device()->activeFormat();
    const double aspect = double(format->dimensions.width) / double(format->dimensions.height);
    const auto rowOf = [&](double v) { return int(((v - 0.5) / ((1.0 / aspect) * (16.0 / 9.0)) + 0.5) * automatic.height()); };
    const int gratingTop = rowOf(layout::kDetailTop) + 2, gratingBottom = rowOf(layout::kDetailBottom) - 2;
    ASSERT_LT(gratingTop, gratingBottom);
    const auto gratingMarks = [&](const QImage &image) {
        return peakingPixels(image.copy(0, gratingTop, image.width(), gratingBottom - gratingTop));
    };

    clickButton(K::focus);
    dragDial(1);
    ASSERT_TRUE(screen_->cameraPresenter()->isFocusManual());
    const QImage sharp = shownFrame();
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    sharp.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-peaking.png");
    const std::size_t marks = peakingPixels(sharp), sharpGrating = gratingMarks(sharp);
    EXPECT_GT(marks, std::size_t(sharp.width() + sharp.height())) << "peaking pixels";
    EXPECT_GT(sharpGrating, std::size_t(sharp.width())) << "marks on the grating";
    std::size_t offEdge = 0;
    for (int y = 2; y + 2 < sharp.height(); ++y)
        for (int x = 2; x + 2 < sharp.width(); ++x) {
            const QRgb c = sharp.pixel(x, y);
            if (!(qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60))
                continue;
            int lo = 255, hi = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int l = qGray(automatic.pixel(x + dx, y + dy));
                    lo = std::min(lo, l);
                    hi = std::max(hi, l);
                }
            offEdge += hi - lo < 24;
        }
    EXPECT_LT(offEdge, marks / 20) << "marks away from any edge";

    dragDial(40);  // the far end: the grating washes out
    EXPECT_NEAR(device()->lensPosition(), 1.0, 1e-6);
    EXPECT_LT(gratingMarks(shownFrame()), sharpGrating / 10) << "marks on the soft grating";

    clickButton(K::focus, true);
    EXPECT_FALSE(screen_->cameraPresenter()->isFocusManual());
    EXPECT_EQ(peakingPixels(shownFrame()), 0u);
}

// With highlight clipping on, blown whites carry the zebra's dark stripes in photo
// and in video; without it, no pixel is that dark.
TEST_F(ViewfinderOverlaysScreenTest, HighlightClippingStripesTheBlownWhites)
{
    auto scene = backend_->scene();
    scene.brightness = 4;
    backend_->setScene(scene);
    ASSERT_TRUE(loadAndWaitForMode());
    const std::size_t plain = zebraPixels(shownFrame());
    closeScreen();

    settings_->viewfinder().setHighlightClippingEnabled(true);
    settings_->viewfinder().setShadowClippingEnabled(true);
    makeScreen();
    ASSERT_TRUE(loadAndWaitForMode());
    const QImage photo = shownFrame();
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    photo.save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/viewfinder-zebras.png");
    EXPECT_EQ(plain, 0u);
    EXPECT_GT(zebraPixels(photo), std::size_t(photo.width() * 4)) << "photo mode";
    switchToVideoMode();
    const QImage video = shownFrame();
    EXPECT_GT(zebraPixels(video), std::size_t(video.width() * 4)) << "video mode";
}

}  // namespace
}  // namespace app_test
