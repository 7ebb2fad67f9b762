// The V4L2 backend against recorded fake device nodes: which camera each node
// stands in for, sizes of stepwise ranges, the control writes, and streaming with
// stop, restart and changes of format and frame rate; a quitting app waits for
// the backend's threads.

#include "FakeV4L2.h"
#include "ColorScience.h"
#include "Fixture.h"

#include <Platform/Capture/Session.h>
#include <Platform/Capture/internal/V4L2.h>
#include <Platform/Dispatch/Idle.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <latch>

using namespace capture_test;
using namespace platform::capture::v4l2;

namespace {

// External cameras are left out on purpose of the search: discovered() finds just nodes that have
// taken the place of a built-in camera.
const std::vector<DeviceType> kDiscoveryTypes = {DeviceType::builtInWideAngleCamera, DeviceType::builtInTelephotoCamera,
                                                 DeviceType::builtInUltraWideCamera, DeviceType::builtInTrueDepthCamera};

std::shared_ptr<Device> discovered(DevicePosition position)
{
    DiscoverySession discovery(kDiscoveryTypes, MediaType::video, position);
    // Null when no camera has that position, which the tests use to tell that there is no front
    // camera.
    return discovery.devices().empty() ? nullptr : discovery.devices().front();
}

FakeNode named(std::string card)
{
    FakeNode node;
    node.card = std::move(card);
    return node;
}

// Puts a backend over fake nodes into the process-wide slot and takes it out again after the test.
// install() may be called repeatedly in one test; each call replaces both the fake and the
// backend.
class BackendInstalled : public ::testing::Test {
protected:
    void install(std::vector<FakeNode> nodes)
    {
        io_ = std::make_shared<FakeV4L2>(std::move(nodes));
        backend_ = V4L2Backend::make("/fake", io_);
        setBackend(backend_);
    }
    void TearDown() override
    {
        // Empties the global slot before the fixture drops its own reference, so that the next
        // test does not find this backend.
        setBackend(nullptr);
        backend_.reset();
    }
    std::shared_ptr<FakeV4L2> io_;
    std::shared_ptr<V4L2Backend> backend_;
};

// Counts frames on the delivery queue and lets the test thread wait for them. The count runs on
// over the whole test, so waitFor() takes a running total, not a number of further frames.
class FrameCounter : public SampleBufferDelegate {
public:
    void didOutput(const SampleBuffer &buffer, const Connection &) override
    {
        std::lock_guard lock(mutex);
        ++count;
        last = buffer.formatDescription.dimensions;
        arrived.notify_all();
    }
    // Waits (bounded, so that a fault fails instead of hanging) for `n` frames.
    bool waitFor(int n)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so frames that came before the call count too.
        // The result is false after a timeout.
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return count >= n; });
    }
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    std::optional<VideoDimensions> last;
};

}  // namespace

using V4L2Discovery = BackendInstalled;

// The first node becomes the back camera and the second the front one; further nodes are external
// with no position.
TEST_F(V4L2Discovery, NodesStandInForTheBackAndFrontCameras)
{
    struct Case {
        std::vector<std::string> cards;
        const char *back;
        // Null means that no front camera is expected.
        const char *front;
        std::size_t external;
    };
    const Case cases[] = {
        {{"Webcam A"}, "Webcam A", nullptr, 0},
        {{"Webcam A", "Webcam B"}, "Webcam A", "Webcam B", 0},
        {{"Webcam A", "Webcam B", "Webcam C"}, "Webcam A", "Webcam B", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cards.size());
        std::vector<FakeNode> nodes;
        for (const auto &card : c.cards)
            nodes.push_back(named(card));
        install(nodes);
        ASSERT_EQ(backend_->devices().size(), c.cards.size());
        const auto back = discovered(DevicePosition::back);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->localizedName(), c.back);
        EXPECT_EQ(back->deviceType(), DeviceType::builtInWideAngleCamera);
        // Compares pointers: the default device has to be the very object that discovery returns.
        EXPECT_EQ(defaultDevice(MediaType::video), back);
        const auto front = discovered(DevicePosition::front);
        EXPECT_EQ(front ? front->localizedName() : std::string(), c.front ? c.front : "");
        const auto devices = backend_->devices();
        EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                                [](const auto &d) {
                                    return d->deviceType() == DeviceType::external &&
                                           d->position() == DevicePosition::unspecified;
                                }),
                  std::ptrdiff_t(c.external));
    }
}

TEST_F(V4L2Discovery, NodesThatCannotCaptureAreSkipped)
{
    FakeNode output = named("Output");
    output.capture = false;
    // The skipped node comes first, so this also shows that it does not use up the place of the
    // back camera.
    install({output, named("Webcam")});
    ASSERT_EQ(backend_->devices().size(), 1u);
    EXPECT_EQ(backend_->devices().front()->position(), DevicePosition::back);
}

TEST(V4L2Formats, StepwiseAndContinuousRangesListTheCommonSizesTheyContain)
{
    struct Case {
        const char *name;
        // In the order of the V4L2 struct: minimum, maximum and step of the width, then the same
        // for the height.
        v4l2_frmsize_stepwise range;
        bool continuous;
        std::vector<VideoDimensions> sizes;
    };
    // A size fits when both sides lie a whole number of steps above the minimum. By 16 and 8,
    // 960x540 is missing because (540 - 240) / 8 = 37.5. In the last case the widths are 100, 400,
    // 700, 1000 and so on, which no common size has.
    const Case cases[] = {
        {"stepwise by 16", {320, 1920, 16, 240, 1080, 8}, false,
         {{320, 240}, {640, 360}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 960}, {1920, 1080}}},
        {"continuous up to 720p", {16, 1280, 1, 16, 720, 1}, true,
         {{320, 240}, {640, 360}, {640, 480}, {800, 600}, {960, 540}, {1280, 720}}},
        {"steps that meet no common size", {100, 1900, 300, 100, 1100, 250}, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode node;
        node.formats = {{V4L2_PIX_FMT_YUYV, {}, c.range, c.continuous}};
        auto io = std::make_shared<FakeV4L2>(std::vector<FakeNode>{node});
        // Used directly and not installed, as listing formats needs no global backend.
        const auto backend = V4L2Backend::make("/fake", io);
        std::vector<VideoDimensions> listed;
        for (const auto &device : backend->devices())
            for (const auto &format : device->formats())
                listed.push_back(format->dimensions);
        // The order counts as well, and a size listed twice would fail.
        EXPECT_EQ(listed, c.sizes);
    }
}

// controlPlan() compares two device states and returns the writes that lead from one to the other,
// so no device is needed. The order matters: a driver may refuse or ignore a manual value while
// its automatic mode is on.
TEST(V4L2Controls, WritesSwitchAutomaticModesOffBeforeManualValues)
{
    Controls controls;
    // Minimum, maximum, step and default. The default of 3 is V4L2_EXPOSURE_APERTURE_PRIORITY, the
    // automatic mode that the last part of the test expects to be restored.
    controls.exposureAuto = ControlRange{0, 3, 1, 3};
    controls.exposureAbsolute = ControlRange{3, 2047, 1, 250};
    controls.gain = ControlRange{0, 255, 1, 32};
    controls.whiteBalanceAuto = ControlRange{0, 1, 1, 1};
    controls.temperature = ControlRange{2800, 6500, 10, 4600};
    controls.focusAuto = ControlRange{0, 1, 1, 1};
    controls.focusAbsolute = ControlRange{0, 250, 5, 0};
    controls.zoom = ControlRange{100, 500, 1, 100};
    // The default state serves as the starting point of each case. It already has continuous
    // automatic exposure, which is why the last case expects no writes.
    const DeviceState automatic;
    struct Case {
        const char *name;
        std::function<void(DeviceState &)> change;
        std::vector<ControlWrite> writes;
    };
    // Exposure time is in units of 100 microseconds, so 1/100 s is written as 100. The zoom case
    // expects 300 for a factor of 2.5, not 2.5 x 100 = 250, so the factor is not simply multiplied
    // by the control's minimum.
    const Case cases[] = {
        {"custom exposure",
         [](DeviceState &s) {
             s.exposureMode = ExposureMode::custom;
             s.exposureDuration = Time::make(1, 100);
             s.iso = 200;
         },
         {{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}, {V4L2_CID_EXPOSURE_ABSOLUTE, 100}, {V4L2_CID_GAIN, 17}}},
        {"white balance locked with gains",
         [](DeviceState &s) {
             s.whiteBalanceMode = WhiteBalanceMode::locked;
             // The state holds gains, not Kelvin, so the plan has to work back from them to the
             // 4000 K they were made from.
             s.whiteBalanceGains = platform::capture::detail::gainsFor({4000, 0});
         },
         {{V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4000}}},
        {"focus locked at a lens position",
         [](DeviceState &s) {
             s.focusMode = FocusMode::locked;
             // The control runs against the lens position: 0.2 on a range of 0 to 250 becomes 250
             // x (1 - 0.2) = 200.
             s.lensPosition = 0.2f;
         },
         {{V4L2_CID_FOCUS_AUTO, 0}, {V4L2_CID_FOCUS_ABSOLUTE, 200}}},
        {"zoom only", [](DeviceState &s) { s.videoZoomFactor = 2.5; }, {{V4L2_CID_ZOOM_ABSOLUTE, 300}}},
        {"back to automatic exposure", [](DeviceState &s) { s.exposureMode = ExposureMode::continuousAutoExposure; },
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceState after = automatic;
        c.change(after);
        EXPECT_EQ(controlPlan(controls, automatic, after), c.writes);
    }
    // Back from custom: only the mode, and no write for a control the device lacks.
    DeviceState custom = automatic;
    custom.exposureMode = ExposureMode::custom;
    EXPECT_EQ(controlPlan(controls, custom, automatic),
              (std::vector<ControlWrite>{{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}}));
    // With no controls at all, the same change of state has to give an empty plan.
    EXPECT_TRUE(controlPlan(Controls{}, custom, automatic).empty());
}

using V4L2Streaming = BackendInstalled;

// Open, format, buffers and stream; a stop that has returned has closed the
// device, so a quick restart finds it free; the stream follows a new format and
// frame duration.
TEST_F(V4L2Streaming, StopRestartAndChangesOfTheRunningStream)
{
    install({named("Webcam")});
    auto device = backend_->devices().front();
    auto session = Session::make();
    ASSERT_TRUE(session->setSessionPreset(SessionPreset::inputPriority()));
    ASSERT_TRUE(session->addInput(*DeviceInput::make(device)));
    auto output = VideoDataOutput::make();
    auto counter = std::make_shared<FrameCounter>();
    output->setSampleBufferDelegate(counter, platform::dispatch::Queue::makeSerial("com.vantor.test.v4l2"));
    ASSERT_TRUE(session->addOutput(output));

    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    // The format must be set before buffers are requested, and those must exist before streaming
    // starts. The four buffers are the reason for the four munmap entries at each stop.
    EXPECT_EQ(io_->log(), (std::vector<std::string>{"S_FMT 640x480", "S_PARM 1/30", "REQBUFS 4", "STREAMON"}));
    io_->produce(1);
    ASSERT_TRUE(counter->waitFor(1));
    EXPECT_EQ(counter->last, (VideoDimensions{640, 480}));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Drops the entries of the last start, so that the comparison sees the stop alone.
        io_->clearLog();
        session->stopRunning();
        // Read right after stopRunning() with no wait, so a stop that finished in the background
        // would fail here.
        EXPECT_EQ(io_->log(), (std::vector<std::string>{"STREAMOFF", "munmap", "munmap", "munmap", "munmap",
                                                        "close /fake/video0"}))
            << "the stream has ended when the stop returns";
        EXPECT_EQ(io_->openDescriptors(), 0);
        session->startRunning();
        ASSERT_TRUE(session->isRunning()) << "no EBUSY on a quick restart";
    }
    io_->produce(1);
    // A total of 2: the rounds above produced no frames.
    ASSERT_TRUE(counter->waitFor(2));

    // A new format, then a new frame duration, on the running session.
    io_->clearLog();
    ASSERT_TRUE(device->lockForConfiguration());
    // The last listed format is 1280x720, as the expected log shows.
    ASSERT_TRUE(device->setActiveFormat(device->formats().back()));
    ASSERT_TRUE(device->setActiveVideoMinFrameDuration(Time::make(1, 15)));
    device->unlockForConfiguration();
    // Each setter restarts the running stream at once, even though both share one configuration
    // lock. The log therefore holds two full stop and start sequences: the first with the new size
    // at 1/30, the second at 1/15.
    const std::vector<std::string> restart = {"STREAMOFF", "munmap", "munmap", "munmap", "munmap", "close /fake/video0"};
    auto expected = restart;
    for (const auto &line : {"S_FMT 1280x720", "S_PARM 1/30", "REQBUFS 4", "STREAMON"})
        expected.push_back(line);
    expected.insert(expected.end(), restart.begin(), restart.end());
    for (const auto &line : {"S_FMT 1280x720", "S_PARM 1/15", "REQBUFS 4", "STREAMON"})
        expected.push_back(line);
    EXPECT_EQ(io_->log(), expected);
    EXPECT_TRUE(session->isRunning());
    io_->produce(1);
    ASSERT_TRUE(counter->waitFor(3));
    {
        std::lock_guard lock(counter->mutex);
        EXPECT_EQ(counter->last, (VideoDimensions{1280, 720}));
    }
    session->stopRunning();
    EXPECT_EQ(io_->openDescriptors(), 0);
}

TEST_F(V4L2Streaming, ControlWritesReachTheDeviceInPlanOrder)
{
    FakeNode node = named("Webcam");
    // Exposure and gain controls alone, which is enough for the custom mode to be supported.
    node.controls = {{V4L2_CID_EXPOSURE_AUTO, {0, 3, 1, 3}}, {V4L2_CID_EXPOSURE_ABSOLUTE, {3, 2047, 1, 250}},
                     {V4L2_CID_GAIN, {0, 255, 1, 32}}};
    install({node});
    auto device = backend_->devices().front();
    ASSERT_TRUE(device->isExposureModeSupported(ExposureMode::custom));
    ASSERT_TRUE(device->lockForConfiguration());
    ASSERT_TRUE(device->setExposureModeCustom(Time::make(1, 100), 200));
    device->unlockForConfiguration();
    // The log holds the writes and nothing else, so no format was set and no stream started for
    // them. They are there as soon as the device is unlocked; the 1 is V4L2_EXPOSURE_MANUAL.
    EXPECT_EQ(io_->log(), (std::vector<std::string>{fmt::format("S_CTRL {:#x}={}", V4L2_CID_EXPOSURE_AUTO, 1),
                                                    fmt::format("S_CTRL {:#x}={}", V4L2_CID_EXPOSURE_ABSOLUTE, 100),
                                                    fmt::format("S_CTRL {:#x}={}", V4L2_CID_GAIN, 17)}));
}

// A quitting app waits (dispatch::waitUntilIdle) for a stream's thread until it has
// handed over its last frame and closed the device: also when a frame handler
// stopped its own stream, which leaves the thread to end detached.
TEST_F(V4L2Streaming, AQuittingAppWaitsUntilTheStreamThreadHasClosedTheDevice)
{
    using platform::dispatch::waitUntilIdle;
    using namespace std::chrono_literals;
    for (const bool handlerStops : {false, true}) {
        SCOPED_TRACE(handlerStops ? "the frame handler stops its own stream" : "stopped from another thread");
        install({named("Webcam")});
        auto device = backend_->devices().front();
        auto &driver = device->driver();
        // Two pairs of latches hold the stream thread at known points: the first of each pair
        // reports that it has arrived, the second lets it go on. This lets the test check for
        // idleness in each phase without relying on timing.
        std::latch inHandler(1), leaveHandler(1), closing(1), leaveClose(1);
        io_->setClosingHook([&] {
            closing.count_down();
            leaveClose.wait();
        });
        int frames = 0;  // on the stream thread
        ASSERT_TRUE(driver.startStreaming(
            *device, platform::media::pixel_format::yuv420BiPlanarVideoRange,
            [&](std::shared_ptr<platform::media::PixelBuffer>, Time) {
                // Later frames must leave the latches alone, since counting one down below zero is
                // undefined.
                if (++frames > 1)
                    return;
                if (handlerStops)
                    driver.stopStreaming(*device);
                inHandler.count_down();
                leaveHandler.wait();
            },
            nullptr));
        // The short limit is expected to run out: false means that something is still at work.
        EXPECT_FALSE(waitUntilIdle(20ms)) << "streaming";
        io_->produce(1);
        inHandler.wait();
        EXPECT_FALSE(waitUntilIdle(20ms)) << "in the frame handler";
        std::future<void> stopped;
        // stopStreaming() returns after the device is closed, and the closing hook holds that up
        // until the test releases it. Called on this thread, it would block for good, so it runs
        // on one of its own.
        if (!handlerStops)
            stopped = std::async(std::launch::async, [&] { driver.stopStreaming(*device); });
        leaveHandler.count_down();
        closing.wait();
        EXPECT_FALSE(waitUntilIdle(20ms)) << "closing the device";
        leaveClose.count_down();
        // The future is empty when the handler did the stopping. Otherwise get() waits for that
        // call to return.
        if (stopped.valid())
            stopped.get();
        EXPECT_TRUE(waitUntilIdle(10s));
        EXPECT_EQ(io_->openDescriptors(), 0) << "idle only once the device is closed";
        EXPECT_EQ(frames, 1);
        // The hook refers to latches of this round, so it has to go before they do.
        io_->setClosingHook(nullptr);
    }
}

// The access answer comes on a thread of its own, which a quitting app waits for.
TEST(V4L2Access, AQuittingAppWaitsForTheAnswer)
{
    using platform::dispatch::waitUntilIdle;
    using namespace std::chrono_literals;
    // No nodes and not installed: the answer does not depend on a camera being present.
    const auto backend = V4L2Backend::make("/fake", std::make_shared<FakeV4L2>(std::vector<FakeNode>{}));
    std::latch answering(1), leave(1);
    bool granted = false;
    // The callback stays blocked until the test releases it, which keeps the answering thread
    // alive during the first idle check.
    backend->requestAccess(MediaType::video, [&](bool answer) {
        granted = answer;
        answering.count_down();
        leave.wait();
    });
    // Once this returns, granted has been written, as the callback sets it before counting down.
    answering.wait();
    EXPECT_FALSE(waitUntilIdle(20ms));
    leave.count_down();
    EXPECT_TRUE(waitUntilIdle(10s));
    EXPECT_TRUE(granted);
}
