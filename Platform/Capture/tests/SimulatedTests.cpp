/*
 * Renders frames from the simulated back wide camera at chosen settings and measures their pixels,
 * to check that exposure, focus, white balance, zoom and a moving object appear in the picture as
 * the device state says. The picture tests set the device under its configuration lock, render
 * straight from the backend and mostly compare with a reference frame. The timing tests move the
 * test clock with advance() and watch the device or a running session, whose frames arrive on a
 * serial queue. That queue has to be drained with an empty sync before the received frames are
 * read.
 */
#include "Fixture.h"

#include <Platform/Capture/Session.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

using namespace capture_test;
using platform::media::PixelBuffer;
namespace pf = platform::media::pixel_format;
namespace layout = simulated::scene_layout;

namespace {

// A 16:9 size, as rowFor() expects, and even in both directions, so that the half-size chroma
// plane covers the frame exactly.
constexpr int kWidth = 320, kHeight = 180;

// The inverse of the BT.709 transfer function (a reference of the test's own).
double linearFromEncoded(double e)
{
    // The two branches meet near e = 0.081, which stands for 0.081 / 4.5 = 0.018 of full light. A
    // sample slightly below black takes the straight part and comes out slightly negative.
    return e < 0.081 ? e / 4.5 : std::pow((e + 0.099) / 1.099, 1 / 0.45);
}

// Linear light of a luma sample of a video-range frame.
double linearLuma(const PixelBuffer &frame, int x, int y)
{
    // Black is 16 and white 235, so 219 codes span the range. Luma 126 is 110 / 219 = 0.502
    // encoded, about 0.26 in linear light. Ratios of light hold after this step, not between raw
    // samples.
    return linearFromEncoded((frame.row(0, y)[x] - 16.0) / 219.0);
}

// The frame row that shows scene height v at a magnification, for a 16:9 frame.
int rowFor(double v, double magnification)
{
    // Zoom scales about the centre, so v = 0.5 stays at row 90. Height 0.625 is row 112 at
    // magnification 1 and row 135 at 2. Height 0.75 at 2 gives 180, one past the last row, so a
    // caller has to pick a height that stays in view.
    return int(((v - 0.5) * magnification + 0.5) * kHeight);
}

// Mean linear luma over the middle of the grey-ramp step `step` at magnification 1.
double rampStepLight(const PixelBuffer &frame, int step)
{
    // Sampling from 0.3 to 0.7 of the step keeps its edges, where neighbouring greys may mix, out
    // of the mean.
    const double u0 = layout::kLeft + (layout::kRight - layout::kLeft) * (step + 0.3) / layout::kRampSteps;
    const double u1 = layout::kLeft + (layout::kRight - layout::kLeft) * (step + 0.7) / layout::kRampSteps;
    const int y = rowFor((layout::kRampTop + layout::kRampBottom) / 2, 1);
    double sum = 0;
    int n = 0;
    // The upper bound is inclusive, so n is at least 1 even when both ends fall on the same pixel.
    for (int x = int(u0 * kWidth); x <= int(u1 * kWidth); ++x, ++n)
        sum += linearLuma(frame, x, y);
    return sum / n;
}

// Standard deviation of luma along a row of the fine-detail band.
double detailContrast(const PixelBuffer &frame)
{
    const int y = rowFor((layout::kDetailTop + layout::kDetailBottom) / 2, 1);
    double sum = 0, sumSq = 0;
    int n = 0;
    // Columns 64 to 255, which leaves the margins at both sides out of the statistics.
    for (int x = int(0.2 * kWidth); x < int(0.8 * kWidth); ++x, ++n) {
        const double v = frame.row(0, y)[x];
        sum += v;
        sumSq += v * v;
    }
    const double mean = sum / n;
    // Rounding can push the variance of a flat row just below zero; the clamp keeps sqrt from
    // returning NaN. Stripes alternating between 100 and 140 give 14800 - 14400 = 400, so a result
    // of 20.
    return std::sqrt(std::max(0.0, sumSq / n - mean * mean));
}

// Mean chroma (Cb, Cr) over a grey-ramp step.
std::pair<double, double> rampChroma(const PixelBuffer &frame, int step)
{
    const double u = layout::kLeft + (layout::kRight - layout::kLeft) * (step + 0.5) / layout::kRampSteps;
    // Plane 1 has half the rows and half the columns of the luma plane, with Cb and Cr
    // interleaved. Luma column 201 belongs to chroma column 100, whose Cb is byte 200 and Cr byte
    // 201.
    const int y = rowFor((layout::kRampTop + layout::kRampBottom) / 2, 1) / 2;
    const int x = int(u * kWidth) / 2;
    return {frame.row(1, y)[2 * x], frame.row(1, y)[2 * x + 1]};
}

}  // namespace

// Holds the device under test and turns its current state into a frame. render() needs no session:
// it asks the backend directly, so whatever was set before the call is what the frame shows.
class SimulatedCamera : public SimulatedPhone {
protected:
    std::shared_ptr<PixelBuffer> render() { return backend_->renderFrame(*wide_, kWidth, kHeight, pf::yuv420BiPlanarVideoRange); }
    // The bias is written on each call, so leaving it out puts it back to 0 instead of keeping the
    // previous case's value. A failed ASSERT in the lambda leaves just the lambda; the test itself
    // goes on.
    void custom(Time duration, float iso, float bias = 0)
    {
        locked(*wide_, [&] {
            ASSERT_TRUE(wide_->setExposureModeCustom(duration, iso));
            ASSERT_TRUE(wide_->setExposureTargetBias(bias));
        });
    }
    std::shared_ptr<Device> wide_ = nullptr;
    void SetUp() override
    {
        SimulatedPhone::SetUp();
        wide_ = device("back-wide");
    }
};

// Linear light should grow with duration x ISO x 2^bias. Each case changes one factor of the base
// exposure, so a wrong ratio points to a single setting.
TEST_F(SimulatedCamera, BrightnessFollowsDurationIsoAndBias)
{
    struct Case {
        const char *name;
        Time duration;
        float iso;
        float bias;
        double expectedRatio;  // linear light relative to 1/120 s, ISO 100, 0 EV
    };
    const Case cases[] = {
        {"twice the duration", Time::make(1, 60), 100, 0, 2},
        {"four times the duration", Time::make(1, 30), 100, 0, 4},
        {"twice the ISO", Time::make(1, 120), 200, 0, 2},
        {"one stop of bias", Time::make(1, 120), 100, 1, 2},
        {"one stop less", Time::make(1, 240), 100, 0, 0.5},
    };
    custom(Time::make(1, 120), 100);
    const auto base = render();
    ASSERT_TRUE(base);
    const int step = 4;  // a mid-grey step, far from clipping
    const double baseLight = rampStepLight(*base, step);
    // The base divides each ratio, and near black one 8-bit code would be a large part of it. It
    // also has to stay below 0.25, or the fourfold case would go past white.
    ASSERT_GT(baseLight, 0.02);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        custom(c.duration, c.iso, c.bias);
        const auto frame = render();
        // 8-bit quantisation: 3 % tolerance on the ratio.
        EXPECT_NEAR(rampStepLight(*frame, step) / baseLight, c.expectedRatio, 0.03 * c.expectedRatio);
    }
}

TEST_F(SimulatedCamera, RampStepsFollowReflectance)
{
    custom(Time::make(1, 120), 100);
    const auto frame = render();
    // Dividing by one step of the same frame cancels the exposure and leaves a ratio of
    // reflectances.
    const double first = rampStepLight(*frame, 1);
    // The tolerance widens with the step, as the ratios grow: 0.10 at step 2, 0.35 at step 7.
    for (int step = 2; step < 8; ++step)
        EXPECT_NEAR(rampStepLight(*frame, step) / first,
                    layout::rampReflectance(step) / layout::rampReflectance(1), 0.05 * step)
            << step;
}

TEST_F(SimulatedCamera, SharpnessFollowsLensPosition)
{
    const float sharp = *backend_->focusLensPosition(*wide_);
    struct Case {
        float offset;
        // The upper bound comes first: {0.15f, 0.7, 0.4} allows 40 to 70 % of the focused
        // contrast.
        double maxRatio, minRatio;
    };
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setFocusModeLocked(sharp)); });
    const double focused = detailContrast(*render());
    ASSERT_GT(focused, 20) << "the stripes are visible when in focus";
    // The ranges do not overlap, so contrast has to fall as the lens moves away from the sharp
    // position. The negative offset tries the other side of it.
    const Case cases[] = {{0.05f, 1.0, 0.85}, {0.15f, 0.7, 0.4}, {-0.3f, 0.15, 0.0}};
    for (const auto &c : cases) {
        locked(*wide_, [&] { ASSERT_TRUE(wide_->setFocusModeLocked(sharp + c.offset)); });
        const double ratio = detailContrast(*render()) / focused;
        EXPECT_LE(ratio, c.maxRatio) << c.offset;
        EXPECT_GE(ratio, c.minRatio) << c.offset;
    }
}

TEST_F(SimulatedCamera, ColourFollowsWhiteBalanceGains)
{
    // Settled automatic white balance: the grey ramp is neutral.
    auto [cb, cr] = rampChroma(*render(), 6);
    // 128 is zero chroma. The limits 125 and 131 used below are 3 codes away, twice this
    // tolerance, so a neutral picture cannot pass for a tinted one.
    EXPECT_NEAR(cb, 128, 1.5);
    EXPECT_NEAR(cr, 128, 1.5);
    // Gains for warmer light than the scene's: the picture turns blue.
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setWhiteBalanceModeLocked(wide_->deviceWhiteBalanceGains({3000, 0}))); });
    std::tie(cb, cr) = rampChroma(*render(), 6);
    // Cb and Cr must move in opposite directions, which a mere change of brightness on a grey
    // would not cause.
    EXPECT_GT(cb, 131);
    EXPECT_LT(cr, 125);
    // Gains for cooler light: it turns orange.
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setWhiteBalanceModeLocked(wide_->deviceWhiteBalanceGains({9000, 0}))); });
    std::tie(cb, cr) = rampChroma(*render(), 6);
    EXPECT_LT(cb, 125);
    EXPECT_GT(cr, 131);
}

// Across the Kelvin slider (1800-9800 K, the daylit 5000 K scene): the gains the
// camera asks for fit the device's range, so that none is clamped apart from the
// others, and a grey turns blue below the scene's temperature and orange above it,
// more so the farther away; the lowest Kelvin once gave green-cyan.
TEST_F(SimulatedCamera, EveryKelvinOfTheSliderKeepsItsHue)
{
    // About half the light of 1/120 s, which leaves headroom for the channel that the gains raise
    // most.
    custom(Time::make(1, 250), 100);
    const int y = rowFor((layout::kRampTop + layout::kRampBottom) / 2, 1);
    const int x = int((layout::kLeft + (layout::kRight - layout::kLeft) * 6.5 / layout::kRampSteps) * kWidth);
    double previousBlueOverRed = 1e9;
    // Steps of 200 are exact in float, so the loop does reach 9800, after 41 values.
    for (float kelvin = 1800; kelvin <= 9800; kelvin += 200) {
        SCOPED_TRACE(kelvin);
        const auto gains = wide_->deviceWhiteBalanceGains({kelvin, 0});
        for (const float gain : {gains.redGain, gains.greenGain, gains.blueGain}) {
            EXPECT_GE(gain, 1.0f - 1e-5f);
            EXPECT_LE(gain, wide_->maxWhiteBalanceGain());
        }
        locked(*wide_, [&] { ASSERT_TRUE(wide_->setWhiteBalanceModeLocked(gains)); });
        const auto frame = backend_->renderFrame(*wide_, kWidth, kHeight, pf::bgra32);
        ASSERT_TRUE(frame);
        const auto *p = frame->row(0, y) + 4 * x;
        const int b = p[0], g = p[1], r = p[2];
        // A clipped channel hides its real size, and the channel order checked next would then say
        // nothing reliable about the hue.
        ASSERT_LT(std::max({r, g, b}), 250) << "clipped";
        // 4800, 5000 and 5200 K skip the order checks: so near the scene's own temperature,
        // rounding can make channels equal. The ratio check below still covers them.
        if (kelvin <= 4600) {
            EXPECT_GT(b, g);
            EXPECT_GT(g, r);
        } else if (kelvin >= 5400) {
            EXPECT_GT(r, g);
            EXPECT_GT(g, b);
        }
        const double blueOverRed = double(b) / std::max(r, 1);
        // Blue over red may stay level but not rise with Kelvin; the 0.02 allows for 8-bit
        // rounding.
        EXPECT_LE(blueOverRed, previousBlueOverRed + 0.02);
        previousBlueOverRed = blueOverRed;
    }
}

TEST_F(SimulatedCamera, FramingFollowsZoom)
{
    custom(Time::make(1, 120), 100);
    const double v = (layout::kRampTop + layout::kRampBottom) / 2;
    auto frame = render();
    // At zoom 1 column 0 lies to the left of the ramp, so this samples the plain background.
    const double background = linearLuma(*frame, 0, rowFor(v, 1));
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setVideoZoomFactor(2)); });
    frame = render();
    // The left edge now shows u = 0.25, the third ramp step.
    const double u = 0.5 + (0.5 / kWidth - 0.5) / 2;
    // Pixel 0 has its centre at 0.5 / 320; halving its distance from the middle gives u = 0.2508.
    const int step = int((u - layout::kLeft) / (layout::kRight - layout::kLeft) * layout::kRampSteps);
    // If the layout moves the ramp, the test stops here instead of comparing against the wrong
    // grey.
    ASSERT_EQ(step, 2);
    // Both samples are at scene height v, hence another row at zoom 2. The 0.2 is the background's
    // reflectance, and the exposure cancels out of the ratio.
    EXPECT_NEAR(linearLuma(*frame, 0, rowFor(v, 2)) / background, layout::rampReflectance(step) / 0.2, 0.08);
}

TEST_F(SimulatedCamera, BgraFramesMatchTheLuma)
{
    custom(Time::make(1, 120), 100);
    const auto yuv = render();
    const auto bgra = backend_->renderFrame(*wide_, kWidth, kHeight, pf::bgra32);
    ASSERT_TRUE(bgra);
    // An unsupported pixel format has to give a null buffer, not a frame in some other layout.
    EXPECT_FALSE(backend_->renderFrame(*wide_, kWidth, kHeight, platform::media::fourCC("x420")));
    const int y = rowFor(0.675, 1);
    for (int x : {10, 100, 200, 300}) {
        const auto *p = bgra->row(0, y) + 4 * x;
        // The weights apply to encoded values, bytes being in B, G, R order, because luma is
        // itself a sum of encoded channels. Linearising first would not match the other frame.
        const double luma = (0.2126 * p[2] + 0.7152 * p[1] + 0.0722 * p[0]) / 255.0;
        // Scales full range to video range: a grey of 128 becomes 128 / 255 * 219 + 16 = 125.9.
        // The tolerance covers rounding in both frames.
        EXPECT_NEAR(luma * 219 + 16, yuv->row(0, y)[x], 1.5) << x;
        EXPECT_EQ(p[3], 255);
    }
}

// The app's moving disc: absent unless the scene asks for it; where the scene
// clock puts it, white, round and between the chart and the ramp; elsewhere the
// frame is the static scene.
TEST_F(SimulatedCamera, MovingObjectCrossesBetweenTheChartAndTheRamp)
{
    custom(Time::make(1, 120), 100);
    // The exposure is fixed first, so a later frame can differ from this one through the disc
    // alone.
    const auto still = render();
    const int y = rowFor(layout::kMovingObjectCentre, 1);
    // Full reflectance: far above the background (0.2) at any exposure.
    const auto bright = [&](const PixelBuffer &frame, int x, int row) {
        return frame.row(0, row)[x] > still->row(0, row)[x] + 40;
    };
    // Columns are collected from left to right, so front() and back() are the disc's edges on this
    // row.
    const auto brightColumns = [&](const PixelBuffer &frame) {
        std::vector<int> columns;
        for (int x = 0; x < kWidth; ++x)
            if (bright(frame, x, y))
                columns.push_back(x);
        return columns;
    };
    EXPECT_TRUE(brightColumns(*still).empty());

    auto scene = backend_->scene();
    scene.movingObject = true;
    backend_->setScene(scene);
    // Read with no advance() before the render, so the expected position and the frame belong to
    // the same moment of the test clock.
    const double seconds = std::chrono::duration<double>(platform::dispatch::clock()->now().time_since_epoch()).count();
    const auto frame = render();
    const auto columns = brightColumns(*frame);
    ASSERT_FALSE(columns.empty());
    // The + 1 takes the span to the far side of its last pixel: columns 100 to 109 have their
    // middle at 105, not 104.5.
    const double centre = (columns.front() + columns.back() + 1) / 2.0 / kWidth;
    EXPECT_NEAR(centre, layout::movingObjectPosition(seconds), 2.0 / kWidth);
    // Round on the 16:9 view: as wide in pixels as it is high.
    int top = y, bottom = y;
    const int cx = (columns.front() + columns.back()) / 2;
    // Walks outwards from the centre row until the disc ends; the bounds keep the row inside the
    // frame.
    while (top > 0 && bright(*frame, cx, top - 1))
        --top;
    while (bottom + 1 < kHeight && bright(*frame, cx, bottom + 1))
        ++bottom;
    EXPECT_NEAR(double(columns.size()), double(bottom - top + 1), 2.0);
    // The chart and the ramp rows are untouched.
    for (const double v : {layout::kChartBottom - 0.01, layout::kRampTop + 0.01}) {
        const int row = rowFor(v, 1);
        // Compares the visible luma bytes exactly and leaves out any padding after the row.
        EXPECT_EQ(std::memcmp(frame->row(0, row), still->row(0, row), std::size_t(kWidth)), 0) << v;
    }
    // There and back: the same place at t and 2P - t, the ends at 0 and P.
    EXPECT_DOUBLE_EQ(layout::movingObjectPosition(0), layout::kLeft);
    EXPECT_DOUBLE_EQ(layout::movingObjectPosition(layout::kMovingObjectPeriod), layout::kRight);
    EXPECT_NEAR(layout::movingObjectPosition(1), layout::movingObjectPosition(2 * layout::kMovingObjectPeriod - 1), 1e-12);
}

TEST_F(SimulatedCamera, AutomaticExposureSettlesAfterTheAdjustmentTime)
{
    std::vector<bool> adjusting;
    std::mutex mutex;
    wide_->addObserver(
        DeviceProperty::adjustingExposure,
        [&](DeviceProperty, const PropertyValue &v) {
            std::lock_guard lock(mutex);
            adjusting.push_back(std::get<bool>(v));
        },
        false);
    // Starts at a manual exposure away from the automatic one (800 / 1000 against 100 / 60), so
    // that settling has something to change.
    custom(Time::make(1, 1000), 800);
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setExposureMode(ExposureMode::continuousAutoExposure)); });
    EXPECT_TRUE(wide_->isAdjustingExposure());
    // Half the time must not be enough, and the second half must end the adjustment exactly on
    // time.
    advance(simulated::kAdjustmentTime / 2);
    EXPECT_TRUE(wide_->isAdjustingExposure());
    advance(simulated::kAdjustmentTime / 2);
    EXPECT_FALSE(wide_->isAdjustingExposure());
    EXPECT_EQ(wide_->exposureDuration(), Time::make(1, 60));
    EXPECT_NEAR(wide_->iso(), 100, 0.01);
    std::lock_guard lock(mutex);
    // The exact sequence also shows that setting the custom exposure sent no notification.
    EXPECT_EQ(adjusting, (std::vector<bool>{true, false}));
}

TEST_F(SimulatedCamera, AutoFocusMovesTheLensThenLocks)
{
    const float sharp = *backend_->focusLensPosition(*wide_);
    // Parks the lens away from the sharp position, so that the focus run has to move it.
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setFocusModeLocked(0.1f)); });
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setFocusMode(FocusMode::autoFocus)); });
    EXPECT_TRUE(wide_->isAdjustingFocus());
    advance(simulated::kAdjustmentTime);
    EXPECT_FALSE(wide_->isAdjustingFocus());
    EXPECT_EQ(wide_->lensPosition(), sharp);
    // autoFocus is a single run: once it has focused, the mode falls back to locked.
    EXPECT_EQ(wide_->focusMode(), FocusMode::locked);
}

TEST_F(SimulatedCamera, ZoomRampsOnTheClockAndCanBeCancelled)
{
    locked(*wide_, [&] { ASSERT_TRUE(wide_->rampToVideoZoomFactor(4, 2)); });
    EXPECT_TRUE(wide_->isRampingVideoZoom());
    // The rate counts doublings per second. From 1 to 4 is two doublings, so rate 2 takes 1 s and
    // is at 2 after half of it.
    advance(std::chrono::milliseconds(500));
    EXPECT_NEAR(wide_->videoZoomFactor(), 2, 0.1);
    advance(std::chrono::milliseconds(600));
    EXPECT_EQ(wide_->videoZoomFactor(), 4);
    EXPECT_FALSE(wide_->isRampingVideoZoom());

    locked(*wide_, [&] { ASSERT_TRUE(wide_->rampToVideoZoomFactor(1, 1)); });
    // A quarter of a second at rate 1 brings 4 down to about 3.4, well inside the ramp when it is
    // cancelled.
    advance(std::chrono::milliseconds(250));
    locked(*wide_, [&] { ASSERT_TRUE(wide_->cancelVideoZoomRamp()); });
    const double stopped = wide_->videoZoomFactor();
    EXPECT_LT(stopped, 4);
    EXPECT_GT(stopped, 1);
    // Had the ramp gone on, the zoom would be near 1.7 by now, so the exact comparison shows that
    // it stopped.
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(wide_->videoZoomFactor(), stopped);
}

namespace {
class FrameSink : public SampleBufferDelegate {
public:
    void didOutput(const SampleBuffer &buffer, const Connection &) override
    {
        std::lock_guard lock(mutex);
        frames.push_back(buffer);
    }
    std::mutex mutex;
    std::vector<SampleBuffer> frames;
};
}  // namespace

TEST_F(SimulatedCamera, StreamsFramesOfTheActiveFormatOnTheClock)
{
    auto session = Session::make();
    // With this preset the session leaves the format to the device, so the one set next stays in
    // force.
    ASSERT_TRUE(session->setSessionPreset(SessionPreset::inputPriority()));
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setActiveFormat(wide_->formats().front())); });  // 720p, 420v
    auto input = DeviceInput::make(wide_);
    ASSERT_TRUE(input);
    ASSERT_TRUE(session->addInput(*input));
    auto output = VideoDataOutput::make();
    auto sink = std::make_shared<FrameSink>();
    auto queue = platform::dispatch::Queue::makeSerial("com.vantor.test.frames");
    output->setSampleBufferDelegate(sink, queue);
    ASSERT_TRUE(session->addOutput(output));
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    // Just over one frame period at 30 fps (33.3 ms), so exactly one frame is due.
    advance(std::chrono::milliseconds(34));
    // The queue is serial, so once this empty block has run, the deliveries queued before it have
    // finished.
    ASSERT_TRUE(queue->sync([] {}));
    {
        std::lock_guard lock(sink->mutex);
        ASSERT_EQ(sink->frames.size(), 1u);
        const auto &frame = sink->frames[0];
        EXPECT_EQ(frame.formatDescription.mediaSubType, pf::yuv420BiPlanarVideoRange);
        EXPECT_EQ(frame.formatDescription.dimensions, (VideoDimensions{1280, 720}));
        EXPECT_EQ(std::get<std::string>(frame.pixelBuffer->attachment("ColorPrimaries").value()), "ITU_R_709_2");
    }
    session->stopRunning();
    // Long enough for about three more frames if the stream were still running.
    advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(queue->sync([] {}));
    std::lock_guard lock(sink->mutex);
    EXPECT_EQ(sink->frames.size(), 1u) << "no frames after stopping";
}

namespace {
// Keeps the size of the last frame only, so that the stream can reuse its buffers.
class LastFrameSink : public SampleBufferDelegate {
public:
    void didOutput(const SampleBuffer &buffer, const Connection &) override
    {
        std::lock_guard lock(mutex);
        last = buffer.formatDescription.dimensions;
    }
    std::mutex mutex;
    std::optional<VideoDimensions> last;
};
}  // namespace

// A running stream follows the device's format and frame duration: the frame
// rate and size change with them, without restarting the session.
TEST_F(SimulatedCamera, StreamsFollowTheActiveFormatAndFrameDuration)
{
    // The highest rate is part of the key because the cases use 1080p formats with limits of both
    // 60 and 30. Without a match the result is null.
    auto format = [&](VideoDimensions size, double maxRate) {
        for (const auto &f : wide_->formats())
            if (f->dimensions == size && f->pixelFormat == pf::yuv420BiPlanarVideoRange &&
                f->videoSupportedFrameRateRanges.front().maxFrameRate == maxRate)
                return f;
        return FormatPtr{};
    };
    auto session = Session::make();
    ASSERT_TRUE(session->setSessionPreset(SessionPreset::inputPriority()));
    locked(*wide_, [&] { ASSERT_TRUE(wide_->setActiveFormat(format({1280, 720}, 60))); });
    ASSERT_TRUE(session->addInput(*DeviceInput::make(wide_)));
    auto output = VideoDataOutput::make();
    auto sink = std::make_shared<LastFrameSink>();
    auto queue = platform::dispatch::Queue::makeSerial("com.vantor.test.frames");
    output->setSampleBufferDelegate(sink, queue);
    ASSERT_TRUE(session->addOutput(output));
    session->startRunning();
    ASSERT_TRUE(session->isRunning());

    struct Case {
        const char *name;
        VideoDimensions size;
        double formatMaxRate;
        std::int32_t rate;
        std::uint64_t framesPerSecond;
    };
    const Case cases[] = {
        {"720p at 30 fps", {1280, 720}, 60, 30, 30},
        {"720p at 60 fps", {1280, 720}, 60, 60, 60},
        {"720p at 15 fps", {1280, 720}, 60, 15, 15},
        {"1080p at 60 fps", {1920, 1080}, 60, 60, 60},
        {"1080p at 24 fps", {1920, 1080}, 30, 24, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        locked(*wide_, [&] {
            ASSERT_TRUE(wide_->setActiveFormat(format(c.size, c.formatMaxRate)));
            // Equal minimum and maximum durations pin the rate to a single value.
            ASSERT_TRUE(wide_->setActiveVideoMinFrameDuration(Time::make(1, c.rate)));
            ASSERT_TRUE(wide_->setActiveVideoMaxFrameDuration(Time::make(1, c.rate)));
        });
        // Counting from here leaves out frames of the previous case and of the switch.
        const auto before = backend_->framesRendered();
        // 200 steps of 5 ms make one second. Each step is shorter than the shortest period, 16.7
        // ms at 60 fps, so no frame is lost to the one firing per advance.
        for (int step = 0; step < 200; ++step)  // a timer fires once per advance
            advance(std::chrono::milliseconds(5));
        EXPECT_EQ(backend_->framesRendered() - before, c.framesPerSecond);
        ASSERT_TRUE(queue->sync([] {}));
        std::lock_guard lock(sink->mutex);
        EXPECT_EQ(sink->last, c.size);
    }
    EXPECT_TRUE(session->isRunning());
    session->stopRunning();
}

TEST_F(SimulatedCamera, AuthorisationRequestsWaitForTheAnswer)
{
    backend_->setAuthorizationStatus(MediaType::video, AuthorizationStatus::notDetermined);
    // With no answer set, the request stays pending until the test answers it.
    backend_->setAccessAnswer(MediaType::video, std::nullopt);
    std::mutex mutex;
    std::optional<bool> answer;
    Authorization::requestAccess(MediaType::video, [&](bool granted) {
        std::lock_guard lock(mutex);
        answer = granted;
    });
    EXPECT_EQ(backend_->pendingRequestCount(MediaType::video), 1u);
    backend_->answerPendingRequests(MediaType::video, true);
    // The callback may run on another thread and writes to locals of this test, so it has to
    // finish before they are read or go out of scope.
    backend_->waitUntilIdle();
    std::lock_guard lock(mutex);
    EXPECT_EQ(answer, true);
    EXPECT_EQ(Authorization::status(MediaType::video), AuthorizationStatus::authorized);
}
