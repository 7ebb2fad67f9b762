// The camera screen's layout by its formulas: the aspect-ratio classes, the capture
// bar and viewfinder sizes of the two phone families, and the frames around them.

#include <App/CameraScreen/ScreenLayout.h>
#include <App/CameraScreen/PhoneScreen.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

using app::ViewfinderAspectRatio;

TEST(ScreenLayout, AspectRatioClasses)
{
    const struct {
        double ratio;
        ViewfinderAspectRatio want;
    } cases[] = {
        {0, ViewfinderAspectRatio::photo},        {4.0 / 3.0, ViewfinderAspectRatio::photo},
        {1.4999, ViewfinderAspectRatio::photo},   {1.5, ViewfinderAspectRatio::video},
        {16.0 / 9.0, ViewfinderAspectRatio::video}, {1.9999, ViewfinderAspectRatio::video},
        {2, ViewfinderAspectRatio::anamorphic},   {-1, ViewfinderAspectRatio::anamorphic},
        {std::numeric_limits<double>::quiet_NaN(), ViewfinderAspectRatio::anamorphic},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::viewfinderAspectRatio(c.ratio), c.want) << c.ratio;
    // No ratio keeps the current class.
    EXPECT_EQ(app::viewfinderAspectRatio(std::nullopt, ViewfinderAspectRatio::video), ViewfinderAspectRatio::video);
}

TEST(ScreenLayout, NotchFamilyByTheLongSideOverTheShort)
{
    EXPECT_TRUE(app::ScreenMetrics::of(375, 812, false).notched);
    EXPECT_TRUE(app::ScreenMetrics::of(812, 375, false).notched);  // either orientation
    EXPECT_FALSE(app::ScreenMetrics::of(375, 667, false).notched);
    EXPECT_FALSE(app::ScreenMetrics::of(375, 812, true).notched);  // never a tablet
    EXPECT_FALSE(app::ScreenMetrics::of(0, 0, false).notched);
}

// 375 × 812: the bar 812 − 176 − 498.75 = 137.25 in photo; the photo viewfinder
// 375 × 500 at y 88; the video one 637 high and about 358.3 wide at y 40, bar 95.
TEST(ScreenLayout, NotchedPhone375x812)
{
    const auto m = app::ScreenMetrics::of(375, 812, false);
    EXPECT_DOUBLE_EQ(app::bottomCaptureBarHeightPhoto(m), 137.25);

    app::LayoutInput in;
    in.metrics = m;
    const auto photo = app::layoutScreen(in);
    EXPECT_DOUBLE_EQ(photo.captureBarHeight, 137.25);
    EXPECT_EQ(photo.viewfinderContainer, QRectF(0, 88, 375, 500));
    EXPECT_EQ(photo.metalViewfinder, QRectF(0, 88, 375, 500));
    EXPECT_EQ(photo.topToolbar, QRectF(0, 40, 375, 48));
    // Strip, top toolbar, viewfinder, bottom toolbar, bar, strip add up to the long side.
    EXPECT_DOUBLE_EQ(photo.captureBar.bottom(), 812 - 40);
    EXPECT_DOUBLE_EQ(photo.bottomToolbar.bottom(), photo.captureBar.top() + 1);
    EXPECT_EQ(photo.bottomShim, QRectF(0, 772, 375, 40));
    EXPECT_EQ(photo.theme, app::BarTheme::translucent);
    EXPECT_TRUE(photo.separatorLines);
    EXPECT_EQ(photo.histogram.size(), QSizeF(80, 32));
    EXPECT_DOUBLE_EQ(photo.histogram.bottom(), 36);  // 4 above the top toolbar, in the top strip

    in.ratio = ViewfinderAspectRatio::video;
    const auto video = app::layoutScreen(in);
    EXPECT_DOUBLE_EQ(video.captureBarHeight, 95);
    EXPECT_DOUBLE_EQ(video.viewfinderContainer.top(), 40);
    EXPECT_DOUBLE_EQ(video.viewfinderContainer.height(), 637);
    EXPECT_NEAR(video.viewfinderContainer.width(), 358.3, 0.05);
    EXPECT_DOUBLE_EQ(video.viewfinderContainer.center().x(), 187.5);
    // The Metal view is the short side wide, the container's height high.
    EXPECT_DOUBLE_EQ(video.metalViewfinder.width(), 375);
    EXPECT_DOUBLE_EQ(video.metalViewfinder.height(), 637);
    // The video viewfinder runs to the capture bar's top.
    EXPECT_DOUBLE_EQ(video.viewfinderContainer.bottom(), video.captureBar.top());
}

// 375 × 667: the bar 667 − 498.75 − 48 = 120.25 and kept; the photo bar opaque; the
// video viewfinder fills the long side (667 high, 375.2 wide).
TEST(ScreenLayout, PhoneWithoutNotch375x667)
{
    const auto m = app::ScreenMetrics::of(375, 667, false);
    EXPECT_DOUBLE_EQ(app::captureBarHeight(m, ViewfinderAspectRatio::photo), 120.25);
    EXPECT_DOUBLE_EQ(app::captureBarHeight(m, ViewfinderAspectRatio::video), 120.25);

    app::LayoutInput in;
    in.metrics = m;
    const auto photo = app::layoutScreen(in);
    EXPECT_DOUBLE_EQ(photo.captureBarHeight, 120.25);
    EXPECT_EQ(photo.viewfinderContainer, QRectF(0, 0, 375, 500));
    EXPECT_EQ(photo.topToolbar, QRectF(0, 0, 375, 48));
    EXPECT_DOUBLE_EQ(photo.captureBar.bottom(), 667);
    EXPECT_DOUBLE_EQ(photo.bottomToolbar.bottom(), photo.captureBar.top());
    EXPECT_EQ(photo.theme, app::BarTheme::opaque);
    EXPECT_FALSE(photo.separatorLines);
    // The histogram sits in the strip over the bottom toolbar, 16 from its left and bottom.
    EXPECT_EQ(photo.histogram, QRectF(16, photo.viewfinderElements.bottom() - 16 - 32, 80, 32));

    in.ratio = ViewfinderAspectRatio::video;
    in.keptCaptureBarHeight = 120.25;
    const auto video = app::layoutScreen(in);
    EXPECT_DOUBLE_EQ(video.captureBarHeight, 120.25);
    EXPECT_DOUBLE_EQ(video.viewfinderContainer.top(), 0);
    EXPECT_DOUBLE_EQ(video.viewfinderContainer.height(), 667);
    EXPECT_NEAR(video.viewfinderContainer.width(), 375.2, 0.05);
    EXPECT_EQ(video.theme, app::BarTheme::translucent);
}

TEST(ScreenLayout, TabletBarIsFixed)
{
    const auto m = app::ScreenMetrics::of(1024, 1366, true);
    EXPECT_DOUBLE_EQ(app::captureBarHeight(m, ViewfinderAspectRatio::photo), 200);
    app::LayoutInput in;
    in.metrics = m;
    EXPECT_EQ(app::layoutScreen(in).histogram.size(), QSizeF(160, 60));  // taller than 1000
    EXPECT_EQ(app::layoutScreen(in).theme, app::BarTheme::translucent);
}

// An anamorphic ratio with a lens ratio r: container (long − 80) / r wide and
// long − 80 high; without one the video layout, never a zero-size viewfinder.
TEST(ScreenLayout, AnamorphicWithAndWithoutLens)
{
    const auto m = app::ScreenMetrics::of(375, 812, false);
    const double r = 1.33 * 16.0 / 9.0;
    const auto lens = app::viewfinderGeometry(m, ViewfinderAspectRatio::anamorphic, r);
    EXPECT_DOUBLE_EQ(lens.containerWidth, 732 / r);
    EXPECT_DOUBLE_EQ(lens.containerHeight, 732);
    EXPECT_DOUBLE_EQ(lens.metalWidth, 375);
    EXPECT_DOUBLE_EQ(lens.top, 40);

    for (const std::optional<double> none : {std::optional<double>{}, std::optional<double>{0.0}}) {
        const auto fallback = app::viewfinderGeometry(m, ViewfinderAspectRatio::anamorphic, none);
        const auto video = app::viewfinderGeometry(m, ViewfinderAspectRatio::video, std::nullopt);
        EXPECT_GT(fallback.containerWidth, 0);
        EXPECT_GT(fallback.containerHeight, 0);
        EXPECT_DOUBLE_EQ(fallback.containerWidth, video.containerWidth);
        EXPECT_DOUBLE_EQ(fallback.containerHeight, video.containerHeight);
    }
}

TEST(ScreenLayout, HardwareControlsSitAboveWhatIsShown)
{
    app::LayoutInput in;
    in.metrics = app::ScreenMetrics::of(375, 812, false);
    const double toolbarTop = app::layoutScreen(in).bottomToolbar.top();
    EXPECT_DOUBLE_EQ(app::layoutScreen(in).hardwareControls.bottom(), toolbarTop - 16);
    in.gimbalDrawerHeight = 120;
    EXPECT_DOUBLE_EQ(app::layoutScreen(in).hardwareControls.bottom(), toolbarTop - 16 - 120);
    in.adjustmentDialShowing = true;  // the dial wins over the drawer
    EXPECT_DOUBLE_EQ(app::layoutScreen(in).hardwareControls.bottom(), toolbarTop - 16 - 48);
    EXPECT_DOUBLE_EQ(app::layoutScreen(in).hardwareControls.right(), 375 - 16);
}

// The video tools panel by orientation and state, on a 375 × 812 notched phone in
// photo (the capture bar's top at 812 − 40 − 137.25 = 634.75; the viewfinder's
// centre at 338). In landscape the 400 × 44 panel is turned about its centre: the
// strip is 44 wide and 400 long, its centre 38 in from the left edge (landscape
// left) or the right edge (landscape right).
TEST(ScreenLayout, TheVideoToolsPanelByOrientation)
{
    constexpr double barTop = 634.75;
    const struct {
        int orientation;
        bool recording, toolbar, dial;
        std::optional<double> drawer;
        QPointF centre;  // of the frame (and of the turned strip)
        QSizeF size;     // unturned
    } cases[] = {
        // Portrait: 16 in from the left, 64 above the bar; 112 with the dial; 64 +
        // the drawer with the drawer.
        {1, false, true, false, {}, {16 + 80, barTop - 64 - 22}, {160, 44}},
        {1, false, true, true, {}, {16 + 80, barTop - 112 - 22}, {160, 44}},
        {1, false, true, false, 120, {16 + 80, barTop - 184 - 22}, {160, 44}},
        {2, false, true, false, {}, {16 + 80, barTop - 64 - 22}, {160, 44}},
        // Recording: 210 wide, centred; 16 above the bar without the toolbar, 64 with
        // it, 112 with the toolbar and the dial, 16 + the drawer with the drawer.
        {1, true, false, false, {}, {187.5, barTop - 16 - 22}, {210, 44}},
        {1, true, true, false, {}, {187.5, barTop - 64 - 22}, {210, 44}},
        {1, true, true, true, {}, {187.5, barTop - 112 - 22}, {210, 44}},
        {1, true, false, false, 100, {187.5, barTop - 116 - 22}, {210, 44}},
        // Landscape: 248 above the bar (496 with the dial, 248 + the drawer), or
        // centred on the viewfinder while recording.
        {3, false, true, false, {}, {38, barTop - 248 - 22}, {400, 44}},
        {4, false, true, false, {}, {375 - 38, barTop - 248 - 22}, {400, 44}},
        {3, false, true, true, {}, {38, barTop - 496 - 22}, {400, 44}},
        {4, false, true, false, 50, {375 - 38, barTop - 298 - 22}, {400, 44}},
        {3, true, false, false, {}, {38, 338}, {400, 44}},
        {4, true, false, false, {}, {375 - 38, 338}, {400, 44}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.orientation) + (c.recording ? " recording" : "") + (c.dial ? " dial" : "") +
                     (c.drawer ? " drawer" : ""));
        app::LayoutInput in;
        in.metrics = app::ScreenMetrics::of(375, 812, false);
        in.captureOrientation = c.orientation;
        in.adjustmentDialShowing = c.dial;
        in.gimbalDrawerHeight = c.drawer;
        const auto layout = app::layoutScreen(in);
        ASSERT_DOUBLE_EQ(layout.captureBar.top(), barTop);
        const QRectF frame = app::videoToolsFrame(in, layout, c.recording, c.toolbar);
        EXPECT_DOUBLE_EQ(frame.center().x(), c.centre.x());
        EXPECT_DOUBLE_EQ(frame.center().y(), c.centre.y());
        EXPECT_EQ(frame.size(), c.size);
    }
    // The same in a window wider than the phone: the screen's column moves it.
    app::LayoutInput in;
    in.metrics = app::ScreenMetrics::of(375, 812, false);
    in.origin = QPointF(100, 0);
    in.captureOrientation = 4;
    const auto layout = app::layoutScreen(in);
    EXPECT_DOUBLE_EQ(app::videoToolsFrame(in, layout, false, true).center().x(), 100 + 375 - 38);
}

TEST(ScreenLayout, CrosshairStartsInTheMiddleOfTheLaunchViewfinder)
{
    const auto notched = app::ScreenMetrics::of(375, 812, false);
    EXPECT_EQ(app::initialCrosshairCentre(notched, ViewfinderAspectRatio::photo), QPointF(187.5, 250));
    EXPECT_EQ(app::initialCrosshairCentre(notched, ViewfinderAspectRatio::video), QPointF(187.5, 318.5));
    const auto plain = app::ScreenMetrics::of(375, 667, false);
    EXPECT_NEAR(app::initialCrosshairCentre(plain, ViewfinderAspectRatio::video).y(), 375 * 16.0 / 9.0 / 2, 1e-9);
}

// Windows of any shape: the phone's screen in a column of the window. Whatever the
// window, the photo viewfinder is whole inside it and clear of the bars, and the
// capture bar is inside it and high enough for the 78-point shutter.
TEST(ScreenLayout, EveryWindowShowsTheWholeViewfinderAboveAReachableShutter)
{
    const struct {
        double width, height;
        bool notched;
        double columnWidth;  // the phone's screen across the window
    } cases[] = {
        {390, 844, true, 390},    {1280, 1000, false, 645.1}, {1000, 800, false, 494.7},
        {900, 500, false, 320},   {600, 900, false, 569.9},   {320, 568, false, 320},
        {375, 667, false, 375},   {375, 812, true, 375},      {390, 1400, true, 390},
        {2560, 1440, false, 975.9}, {320, 480, false, 320},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Within half a point (a 16:9 viewfinder of a 667-point phone is 375.2 wide).
        const QRectF window = QRectF(0, 0, c.width, c.height).adjusted(-0.5, -0.5, 0.5, 0.5);
        const auto fit = app::fitScreen(c.width, c.height, false);
        EXPECT_EQ(fit.metrics.notched, c.notched);
        EXPECT_NEAR(fit.metrics.shortSide, c.columnWidth, 0.1);
        for (const auto ratio : {ViewfinderAspectRatio::photo, ViewfinderAspectRatio::video}) {
            app::LayoutInput in;
            in.metrics = fit.metrics;
            in.origin = fit.origin;
            in.ratio = ratio;
            const auto l = app::layoutScreen(in);
            // The column is centred in the window.
            EXPECT_NEAR(l.captureBar.center().x(), c.width / 2, 1e-9);
            EXPECT_TRUE(window.contains(l.captureBar)) << l.captureBar.top() << " " << l.captureBar.bottom();
            EXPECT_GE(l.captureBar.height(), 78 + 12);
            EXPECT_TRUE(window.contains(l.bottomToolbar));
            EXPECT_TRUE(window.contains(l.topToolbar));
            EXPECT_TRUE(window.contains(l.metalViewfinder)) << l.metalViewfinder.bottom();
            EXPECT_TRUE(window.contains(l.viewfinderContainer));
            if (ratio == ViewfinderAspectRatio::photo) {
                // 3:4, and the bars begin where it ends: the bar's formula takes 1.33 for
                // 4/3, so the bottom toolbar may cover 0.3 % of its height.
                const double w = l.metalViewfinder.width();
                EXPECT_NEAR(l.metalViewfinder.height() / w, 4.0 / 3.0, 1e-9);
                EXPECT_LE(l.metalViewfinder.bottom(), l.bottomToolbar.top() + (4.0 / 3.0 - 1.33) * w + 1e-6);
                EXPECT_GE(l.metalViewfinder.width(), 250);
            }
        }
    }
    // A window taller than any phone: the tallest phone's shape, centred.
    const auto tall = app::fitScreen(390, 1400, false);
    EXPECT_DOUBLE_EQ(tall.metrics.longSide, 390 * app::kTallestPhoneRatio);
    EXPECT_DOUBLE_EQ(tall.origin.y(), (1400 - 390 * app::kTallestPhoneRatio) / 2);
    // A phone's own screen is laid out exactly as the phone's.
    for (const auto &[w, h] : {std::pair{390.0, 844.0}, {375.0, 812.0}, {375.0, 667.0}, {320.0, 568.0}}) {
        const auto fit = app::fitScreen(w, h, false);
        const auto phone = app::ScreenMetrics::of(w, h, false);
        EXPECT_EQ(fit.origin, QPointF(0, 0));
        EXPECT_DOUBLE_EQ(fit.metrics.shortSide, phone.shortSide);
        EXPECT_DOUBLE_EQ(fit.metrics.longSide, phone.longSide);
        EXPECT_DOUBLE_EQ(fit.metrics.photoViewfinderWidth(), w);
        EXPECT_EQ(fit.metrics.notched, phone.notched);
    }
}

TEST(PhoneScreen, KnownPhonesAndTheSimulatedOne)
{
    EXPECT_EQ(app::PhoneScreen::forModel("iPhone10,3").height, 812);
    EXPECT_EQ(app::PhoneScreen::forModel("iPhone10,1").height, 667);
    const auto pc = app::PhoneScreen::forModel("x86_64");
    EXPECT_EQ(pc.width, 390);
    EXPECT_EQ(pc.height, 844);
    EXPECT_EQ(pc.scale, 3);
}

}  // namespace
