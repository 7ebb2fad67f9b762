// The tutorial's views: the sample-photo viewfinder's positions and scene starts, the
// animated filters against a blur and an exposure computed here, the simulated
// finger, the slideshow's motions and the outlined button.
#include "TutorialTestSupport.h"

#include <Platform/GPU/BoxBlur.h>

#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QApplication>
#include <QTest>

#include <cmath>

namespace {

using namespace tutorial_test;
using app::TutorialImageView;
using app::TutorialPhoto;
using app::TutorialViewfinderView;

struct RecordingViewfinderDelegate final : app::TutorialViewfinderDelegate {
    void invalidateHintTimer() override { ++invalidations; }
    void showCurrentScene() override { ++shows; }
    void playCurrentScene(const TutorialPhoto &image, TutorialImageView *imageView) override
    {
        played.push_back({image, imageView});
    }
    int invalidations = 0, shows = 0;
    std::vector<std::pair<TutorialPhoto, TutorialImageView *>> played;
};

class VisualsTest : public TutorialFixture {};

TEST_F(VisualsTest, TheShippedSamplePhotosRead)
{
    for (const char *name : app::kTutorialPhotoNames) {
        SCOPED_TRACE(name);
        const TutorialPhoto photo = app::loadTutorialPhoto(name);
        ASSERT_NE(photo, nullptr);
        EXPECT_EQ(photo->width(), 720);
        EXPECT_EQ(photo->height(), 1280);
    }
    EXPECT_EQ(app::loadTutorialPhoto("no-such-photo"), nullptr);
}

TEST_F(VisualsTest, ViewfinderPositionsShowThePhotosAndTheirParallax)
{
    struct Row {
        double position;
        std::vector<double> alphas;
        double offsetInWidths;
    };
    const Row rows[] = {
        {0, {1, 0, 0, 0}, 0},
        {1.5, {1, 1, 0.5, 0}, 0.75},  // photo 1 fully, photo 2 at half over it
        {2, {1, 1, 1, 0}, 1.0},       // page 2 at rest (photo 2 was shown at 0.5 before)
        {3.2, {1, 1, 1, 1}, 1.6},     // a bounce past the last page keeps it
    };
    TutorialViewfinderView view(makePhotos());
    view.resize(200, 400);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.position);
        view.scroll(row.position, false);
        for (std::size_t i = 0; i < row.alphas.size(); ++i)
            EXPECT_NEAR(view.imageViews()[i]->alpha(), row.alphas[i], 1e-9) << "photo " << i;
        EXPECT_NEAR(view.contentOffset(), 200 * row.offsetInWidths, 1e-9);
        EXPECT_EQ(view.scrollContent()->x(), -int(std::lround(200 * row.offsetInWidths)));
    }
    // Image views sit at half a width apart, 10 points above the top, 10 taller.
    EXPECT_EQ(view.imageViews()[3]->geometry(), QRect(300, -10, 200, 410));
}

TEST_F(VisualsTest, ASceneStartsOnlyAfterThePagesRestOnAPageForOneAndAHalfSeconds)
{
    TutorialViewfinderView view(makePhotos());
    view.resize(200, 400);
    RecordingViewfinderDelegate delegate;
    view.setDelegate(&delegate);

    view.scroll(1, true);
    EXPECT_EQ(delegate.invalidations, 1);
    run(1.4);
    view.scroll(1.01, true);  // moving again: the start is cancelled
    EXPECT_EQ(delegate.invalidations, 2);
    run(2);
    EXPECT_TRUE(delegate.played.empty());

    view.scroll(2, true);
    run(1.45);
    EXPECT_TRUE(delegate.played.empty());
    run(0.1);
    ASSERT_EQ(delegate.played.size(), 1u);
    EXPECT_EQ(delegate.played[0].first, view.photos()[2]);
    EXPECT_EQ(delegate.played[0].second, view.imageViews()[2]);

    // Stopped: no start, no delegate, the image views forgotten but still on screen.
    view.scroll(3, true);
    view.stop();
    run(2);
    EXPECT_EQ(delegate.played.size(), 1u);
    EXPECT_EQ(view.delegate(), nullptr);
    EXPECT_TRUE(view.imageViews().empty());
    EXPECT_EQ(view.scrollContent()->findChildren<TutorialImageView *>().size(), 4u);
    view.scroll(1, true);  // nothing left to move
    EXPECT_NEAR(view.contentOffset(), 300, 1e-9);
}

// The box blur computed apart: every output pixel the plain mean of its square,
// with coordinates outside the image clamped to its edge, in linear light.
std::vector<float> referenceBoxBlur(const platform::image::Image &picture, int r)
{
    const auto linear = picture.convertedTo(platform::image::ColorSpace::linearSRGB);
    const auto &in = linear.rgba();
    const int w = linear.width(), h = linear.height();
    std::vector<float> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
                        sum += in[(std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4 + std::size_t(c)];
                    }
                out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)] =
                    float(sum / double((2 * r + 1) * (2 * r + 1)));
            }
    return platform::image::Image(w, h, std::move(out), platform::image::ColorSpace::linearSRGB)
        .convertedTo(picture.colorSpace())
        .rgba();
}

TEST_F(VisualsTest, BoxBlurMatchesThePlainMeanOfEachSquare)
{
    app::AnimatedCIFilter registers("CIBoxBlur", "inputRadius", "blur", 1.0 / 30);
    // Odd sizes, radii past the image's size, and a fractional radius (rounded).
    const struct {
        int w, h;
        double radius;
        int expected;
    } rows[] = {{7, 5, 1, 1}, {13, 9, 3, 3}, {5, 17, 8, 8}, {9, 6, 2.6, 3}, {6, 6, 0.4, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.w << "x" << row.h << " r " << row.radius);
        const TutorialPhoto photo = makePhoto(row.w, row.h, 0.8f);
        auto filter = platform::image::Filter::make("CIBoxBlur");
        ASSERT_NE(filter, nullptr);
        filter->setValue("inputImage", *photo);
        filter->setValue("inputRadius", row.radius);
        const auto out = filter->outputImage();
        ASSERT_TRUE(out.has_value());
        ASSERT_EQ(out->width(), row.w);
        ASSERT_EQ(out->height(), row.h);
        const auto expected = referenceBoxBlur(*photo, row.expected);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(out->rgba()[i], expected[i], 2e-4) << "value " << i;
    }
}

// A picture in linear light is shown through the sRGB curve (computed here, in
// double), within one level, across the range and beyond it (clamped; NaN black).
TEST_F(VisualsTest, TheViewShowsLinearLightThroughTheSrgbCurve)
{
    auto toSRGB = [](double v) {
        if (!(v > 0))
            return 0.0;
        v = std::min(v, 1.0);
        return (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255;
    };
    std::vector<float> values = {0.0f, 1e-5f, 0.0031308f, 0.0031309f, 0.01f, 0.18f, 0.5f, 0.999f, 1.0f, 1.5f, -0.2f,
                                 std::nanf("")};
    for (int i = 0; i <= 4096; ++i)
        values.push_back(float(i) / 4096.0f);
    const int w = int(values.size());
    std::vector<float> rgba;
    for (float v : values)
        rgba.insert(rgba.end(), {v, v * 0.5f, v * 0.25f, 1.0f});
    const QImage shown = app::tutorialQImage(platform::image::Image(w, 1, rgba, platform::image::ColorSpace::linearSRGB));
    for (int x = 0; x < w; ++x) {
        SCOPED_TRACE(::testing::Message() << "linear " << values[std::size_t(x)]);
        const QRgb px = shown.pixel(x, 0);
        ASSERT_NEAR(qRed(px), toSRGB(values[std::size_t(x)]), 1.0);
        ASSERT_NEAR(qGreen(px), toSRGB(values[std::size_t(x)] * 0.5), 1.0);
        ASSERT_NEAR(qBlue(px), toSRGB(values[std::size_t(x)] * 0.25), 1.0);
        ASSERT_EQ(qAlpha(px), 255);
    }
}

// The tutorial holds its photos in linear light: exposure and box blur on such a
// photo show what they show on the same photo in sRGB, where the image layer
// converts around each filter.
TEST_F(VisualsTest, ALinearPhotoFiltersAsTheSrgbOne)
{
    app::AnimatedCIFilter registers("CIBoxBlur", "inputRadius", "blur", 1.0 / 30);
    const TutorialPhoto srgb = makePhoto(17, 11, 0.9f);
    const auto converted = srgb->convertedTo(platform::image::ColorSpace::linearSRGB);
    const platform::image::Image linear(converted.width(), converted.height(), converted.rgba(),
                                        platform::image::ColorSpace::linearSRGB);
    const struct {
        const char *filter;
        const char *key;
        double value;
    } rows[] = {{"CIExposureAdjust", "inputEV", 1.25}, {"CIExposureAdjust", "inputEV", -2}, {"CIBoxBlur", "inputRadius", 3}};
    for (const auto &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.filter << " " << row.value);
        QImage shown[2];
        for (int i = 0; i < 2; ++i) {
            auto filter = platform::image::Filter::make(row.filter);
            ASSERT_NE(filter, nullptr);
            filter->setValue("inputImage", i == 0 ? *srgb : linear);
            filter->setValue(row.key, row.value);
            const auto out = filter->outputImage();
            ASSERT_TRUE(out.has_value());
            EXPECT_EQ(out->colorSpace(), i == 0 ? platform::image::ColorSpace::sRGB : platform::image::ColorSpace::linearSRGB);
            shown[i] = app::tutorialQImage(*out);
        }
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 17; ++x) {
                const QRgb a = shown[0].pixel(x, y), b = shown[1].pixel(x, y);
                ASSERT_NEAR(qRed(a), qRed(b), 1) << x << "," << y;
                ASSERT_NEAR(qGreen(a), qGreen(b), 1) << x << "," << y;
                ASSERT_NEAR(qBlue(a), qBlue(b), 1) << x << "," << y;
            }
    }
}

// A frame of the tutorial's exposure or blur on a photo in linear light is made in one
// pass into the view's bytes: the bytes of the image layer's filter output shown, for
// values up, down and none, radii inside and beyond the photo, and a photo in sRGB
// (which goes through the filter). An unknown filter shows nothing.
TEST_F(VisualsTest, AFramesBytesAreThoseOfTheFiltersOutputShown)
{
    app::AnimatedCIFilter registers("CIBoxBlur", "inputRadius", "blur", 1.0 / 30);
    const TutorialPhoto srgb = makePhoto(53, 37, 1.0f);
    const auto converted = srgb->convertedTo(platform::image::ColorSpace::linearSRGB);
    std::vector<float> bright = converted.rgba();
    bright[4 * 100] = 1.6f;  // a value above white, as a brighter photo has after exposure
    const platform::image::Image linear(converted.width(), converted.height(), bright,
                                        platform::image::ColorSpace::linearSRGB);
    const struct {
        const char *filter;
        const char *key;
        double value;
    } rows[] = {{"CIExposureAdjust", "inputEV", 1.25}, {"CIExposureAdjust", "inputEV", -2},
                {"CIExposureAdjust", "inputEV", 0},    {"CIBoxBlur", "inputRadius", 3},
                {"CIBoxBlur", "inputRadius", 20.4},    {"CIBoxBlur", "inputRadius", 0},
                {"CIBoxBlur", "inputRadius", 500}};
    for (const auto &row : rows)
        for (const platform::image::Image *picture : {&linear, srgb.get()}) {
            SCOPED_TRACE(::testing::Message() << row.filter << " " << row.value
                                              << (picture == &linear ? " linear" : " sRGB"));
            auto filter = platform::image::Filter::make(row.filter);
            ASSERT_NE(filter, nullptr);
            filter->setValue("inputImage", *picture);
            filter->setValue(row.key, row.value);
            const auto out = filter->outputImage();
            ASSERT_TRUE(out.has_value());
            const QImage expected = app::tutorialQImage(*out);
            const QImage frame = app::tutorialFilteredQImage(row.filter, row.key, row.value, *picture);
            ASSERT_EQ(frame.size(), expected.size());
            ASSERT_EQ(frame.format(), expected.format());
            EXPECT_EQ(frame, expected);
            // What an animated filter's view shows.
            TutorialImageView view(std::make_shared<const platform::image::Image>(*picture));
            app::AnimatedCIFilter animated(row.filter, row.key, "frame", 1.0 / 30);
            animated.apply(view.photo(), &view, row.value);
            EXPECT_EQ(view.shownImage(), expected);
        }
    EXPECT_TRUE(app::tutorialFilteredQImage("NoSuchFilter", "inputEV", 1, linear).isNull());
}

// A tutorial photo in linear light whose values lie in 0…1 (an 8-bit photo's) is
// blurred from its 16-bit copy: what the animated filter shows stays within one level
// of the plain mean of each square through the exact curve, for radii inside, at and
// past the photo's size, and with the copy kept from frame to frame; an opaque photo
// (its colours alone blurred, alpha 255) and one with see-through pixels give the
// bytes of the GPU layer's 16-bit reference of all four channels; a photo with a
// value above white is blurred from its floats (the filter's output shown, exactly).
TEST_F(VisualsTest, AnEightBitPhotosBlurFramesStayWithinALevelOfThePlainMean)
{
    auto exactByte = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return (v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255;
    };
    const TutorialPhoto srgb = makePhoto(61, 43, 1.0f);
    const auto converted = srgb->convertedTo(platform::image::ColorSpace::linearSRGB);
    std::vector<float> seeThrough = converted.rgba();
    for (std::size_t i = 3; i < seeThrough.size(); i += 4 * 7)
        seeThrough[i] = float(i % 5) / 4.0f;
    const struct {
        const char *name;
        std::vector<float> rgba;
    } photos[] = {{"opaque", converted.rgba()}, {"see-through", seeThrough}};
    for (const auto &kind : photos)
        for (const double radius : {3.0, 20.0, 20.0, 0.0, 30.0, 200.0}) {
            SCOPED_TRACE(::testing::Message() << kind.name << " radius " << radius);
            const TutorialPhoto linear = std::make_shared<const platform::image::Image>(
                converted.width(), converted.height(), kind.rgba, platform::image::ColorSpace::linearSRGB);
            TutorialImageView view(linear);
            app::AnimatedCIFilter blur("CIBoxBlur", "inputRadius", "blur", 1.0 / 30);
            blur.apply(linear, &view, radius);
            const QImage &shown = view.shownImage();
            const auto expected = referenceBoxBlur(*linear, std::min(int(std::lround(radius)), 61));
            int worst = 0;
            for (int y = 0; y < 43; ++y)
                for (int x = 0; x < 61; ++x) {
                    const QRgb px = shown.pixel(x, y);
                    const float *want = expected.data() + (std::size_t(y) * 61 + std::size_t(x)) * 4;
                    worst = std::max({worst, std::abs(qRed(px) - int(std::lround(exactByte(want[0])))),
                                      std::abs(qGreen(px) - int(std::lround(exactByte(want[1])))),
                                      std::abs(qBlue(px) - int(std::lround(exactByte(want[2])))),
                                      std::abs(qAlpha(px) - int(std::lround(want[3] * 255)))});
                    if (&kind == &photos[0]) {
                        ASSERT_EQ(qAlpha(px), 255);
                    }
                }
            EXPECT_LE(worst, 1);
            // The bytes of the GPU layer's 16-bit blur of all four channels of the photo.
            std::vector<std::uint16_t> unorm16(linear->rgba().size());
            ASSERT_TRUE(platform::gpu::linearToUnorm16(linear->rgba().data(), unorm16.data(), unorm16.size()));
            QImage direct(61, 43, QImage::Format_RGBA8888);
            ASSERT_TRUE(platform::gpu::boxBlur16ToSrgbBytesScalar(unorm16.data(), direct.bits(), 61, 43,
                                                                  std::min(int(std::lround(radius)), 61)));
            EXPECT_EQ(shown, direct);
        }
    std::vector<float> bright = converted.rgba();
    bright[4 * 100] = 1.6f;
    const TutorialPhoto brighter = std::make_shared<const platform::image::Image>(
        converted.width(), converted.height(), bright, platform::image::ColorSpace::linearSRGB);
    auto filter = platform::image::Filter::make("CIBoxBlur");
    filter->setValue("inputImage", *brighter);
    filter->setValue("inputRadius", 20.0);
    EXPECT_EQ(app::tutorialFilteredQImage("CIBoxBlur", "inputRadius", 20, brighter),
              app::tutorialQImage(*filter->outputImage()));
}

TEST_F(VisualsTest, AnimatedBlurShowsAtOnceAndEndsOnRadiusZero)
{
    const TutorialPhoto photo = makePhoto(12, 16, 0.8f);
    TutorialImageView view(photo);
    app::AnimatedCIFilter blur("CIBoxBlur", "inputRadius", "blur", 1.0 / 30);
    const QImage unfiltered = view.shownImage();

    blur.apply(photo, &view, 20);
    EXPECT_FALSE(view.showsPhoto());
    EXPECT_NE(view.shownImage(), unfiltered);
    // A radius past the image: every pixel the mean of the whole (clamped) image's colour.
    EXPECT_EQ(blur.lastValue(), 20);

    bool done = false;
    blur.animate(photo, &view, 0.8, 0.3, 20, 0, [&](bool finished) { done = finished; });
    run(0.2);
    EXPECT_EQ(blur.lastValue(), 20);  // still the applied value: the delay has not passed
    run(0.5);
    ASSERT_TRUE(blur.lastValue().has_value());
    EXPECT_GT(*blur.lastValue(), 0);
    EXPECT_LT(*blur.lastValue(), 20);
    run(0.45);  // 0.3 s of delay and 0.8 s of run since the start
    EXPECT_TRUE(done);
    EXPECT_EQ(blur.lastValue(), 0);
    // The filter's radius-0 result, not the photo object itself; its pixels are the photo's.
    EXPECT_FALSE(view.showsPhoto());
    EXPECT_EQ(view.shownImage(), unfiltered);

    blur.reset();
    EXPECT_TRUE(view.showsPhoto());
    EXPECT_FALSE(blur.lastValue().has_value());
}

TEST_F(VisualsTest, AnimatedExposureFollowsTheSmoothstepAndScalesLinearLight)
{
    const TutorialPhoto photo = makePhoto(8, 8, 0.5f);
    TutorialImageView view(photo);
    app::AnimatedCIFilter exposure("CIExposureAdjust", "inputEV", "focus1", 1.0 / 60);
    exposure.animate(photo, &view, 1.0, 0, 0, 2);
    run(0.25);
    ASSERT_TRUE(exposure.lastValue().has_value());
    const double p = 0.25;
    EXPECT_NEAR(*exposure.lastValue(), 2 * p * p * (3 - 2 * p), 0.06);
    run(0.8);
    EXPECT_EQ(exposure.lastValue(), 2);
    // +2 EV: four times the linear light of the photo (sRGB curve computed here).
    auto toLinear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    auto toSRGB = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    const QImage shown = view.shownImage();
    const float source = photo->rgba()[(3 * 8 + 5) * 4];  // red of (5, 3)
    const double expected = std::clamp(toSRGB(std::min(1.0, 4 * toLinear(source))), 0.0, 1.0) * 255;
    EXPECT_NEAR(qRed(shown.pixel(5, 3)), expected, 1.01);
}

TEST_F(VisualsTest, SimulatedTouchTapsAndPresses)
{
    QWidget parent;
    app::SimulatedTouchView touch(&parent);
    touch.setPosition({100, 50});
    EXPECT_EQ(QRectF(touch.geometry()).center(), QPointF(100, 50));

    touch.show();
    run(0.2);
    EXPECT_NEAR(touch.alpha(), 0.8, 1e-9);

    // A tap without actions still gives the impact at touch-down.
    std::vector<std::string> order;
    touch.tap([&] { order.push_back("touch"); }, [&](bool finished) { order.push_back(finished ? "done" : "cut"); });
    EXPECT_EQ(touch.ringScale(), 1.25);
    run(0.2);
    EXPECT_EQ(order, (std::vector<std::string>{"touch"}));
    EXPECT_EQ(touch.hapticImpacts(), 1);
    EXPECT_EQ(touch.borderColor(), QColor(Qt::white));
    run(0.2);
    EXPECT_EQ(order, (std::vector<std::string>{"touch", "done"}));
    EXPECT_NEAR(touch.alpha(), 0.8, 1e-9);
    EXPECT_NEAR(touch.ringScale(), 1.25, 1e-9);
    EXPECT_EQ(touch.borderColor(), app::qColor(app::AppThemeManager::shared().colorTheme().accentColor));

    // A press: the impact after 0.18 s, the ring back to its size by the spring.
    bool pressed = false;
    touch.press([&](bool finished) { pressed = finished; });
    run(0.15);
    EXPECT_EQ(touch.hapticImpacts(), 1);
    run(0.05);
    EXPECT_EQ(touch.hapticImpacts(), 2);
    EXPECT_EQ(touch.alpha(), 1);
    run(0.6);
    EXPECT_TRUE(pressed);
    EXPECT_NEAR(touch.ringScale(), 1.0, 1e-9);

    bool hidden = false;
    touch.hide([&](bool finished) { hidden = finished; });
    run(0.25);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(touch.alpha(), 0);
    EXPECT_NEAR(touch.ringScale(), 1.3, 1e-9);
}

TEST_F(VisualsTest, KenBurnsAlternatesItsMotionsAndWrapsAround)
{
    // A 400 × 300 image in a 100 × 100 view: scale 1/3, 16.7 points of slack across, none down.
    app::KenBurnsView view({QImage(400, 300, QImage::Format_RGB32), QImage(300, 400, QImage::Format_RGB32)});
    view.resize(100, 100);
    view.show();  // the first layout shows the next image: the second
    EXPECT_EQ(view.currentImageIndex(), 1);
    const auto second = view.nextMotion(QSize(400, 300), QSize(100, 100));
    // The flags flipped after the first image: zoom out, pan right.
    EXPECT_EQ(second.startScale, 1.1);
    EXPECT_EQ(second.endScale, 1.0);
    EXPECT_NEAR(second.translation.x(), 100.0 / 6, 1e-9);
    EXPECT_NEAR(view.nextMotion(QSize(1000, 100), QSize(100, 100)).translation.x(), 30, 1e-9) << "capped at 30";
    EXPECT_NEAR(second.translation.y(), 0, 1e-9);
    run(3.05);
    EXPECT_EQ(view.currentImageIndex(), 0);
    const auto third = view.nextMotion(QSize(300, 400), QSize(100, 100));
    EXPECT_EQ(third.startScale, 1.0);
    EXPECT_NEAR(third.translation.x(), 0, 1e-9);
    EXPECT_NEAR(third.translation.y(), 100.0 * 4 / 3 / 2 - 50, 1e-9);
    run(3.0);
    EXPECT_EQ(view.currentImageIndex(), 1);
}

TEST_F(VisualsTest, WalkthroughButtonKeepsItsBorderWhenChecked)
{
    const QColor accent = app::qColor(app::AppThemeManager::shared().colorTheme().accentColor);
    app::WalkthroughButton button(QStringLiteral("GO"));
    button.setHighlighted(true);
    EXPECT_EQ(button.borderColor(), accent);
    button.setHighlighted(false);
    EXPECT_EQ(button.borderColor(), QColor(Qt::white));
    button.setWalkthroughChecked(true);
    button.setHighlighted(true);
    button.setHighlighted(false);
    EXPECT_EQ(button.borderColor(), accent);
    button.setButtonEnabled(false);
    EXPECT_EQ(button.borderColor(), QColor(Qt::darkGray));
    EXPECT_FALSE(button.isEnabled());
}

}  // namespace
