/*
 * Gives each test a camera wired to a simulated phone, a manual clock and a simulated microphone,
 * all torn down again afterwards. The backend, clock, log store and audio session are shared by
 * the process, so SetUp installs or clears them before making the camera, and TearDown removes the
 * backends and clock once the camera is gone. A test acts through start() or run(), settle()
 * carries the resulting work through the camera queue and the backend to the main queue, and the
 * recorder keeps the delegate calls as text to compare.
 */
#pragma once
// A camera over a simulated phone on a manual clock, with recording delegates.

#include <Camera/Camera.h>
#include <Camera/CameraQueues.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace camera_test {

using namespace camera;
using namespace platform::capture;
using platform::dispatch::MainQueue;
using platform::media::Time;

// Records every call with whether it came on the main thread.
class Recorder : public QCameraDelegate, public QCameraDeviceDelegate {
public:
    struct Call {
        std::string text;
        bool onMain;
    };
    // Returns a copy taken under the lock. texts() and contains() loop over that copy without
    // locking themselves; taking the mutex there as well would deadlock, since it is not
    // recursive.
    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto &c : calls())
            out.push_back(c.text);
        return out;
    }
    // Compares the whole text, so "focusMode 1" does not match a recorded "focusMode 10".
    bool contains(const std::string &text) const
    {
        for (const auto &c : calls())
            if (c.text == text)
                return true;
        return false;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    void cameraSessionWasInterrupted() override { add("interrupted"); }
    void cameraSessionInterruptionEnded() override { add("interruptionEnded"); }
    void cameraSessionStarted() override { add("started"); }
    void cameraSessionEnded() override { add("ended"); }

    void photoCodecChanged(PhotoCodecType c) override { add(fmt::format("photoCodec {}", description(c))); }
    void videoOrientationChanged(VideoOrientation o) override { add(fmt::format("orientation {}", int(o))); }
    void activeFormatChanged(const Format &f) override { add("activeFormat " + f->description()); }
    void frameRateChanged(std::int32_t r) override { add(fmt::format("frameRate {}", r)); }
    void colorSpaceChanged(ColorSpace c) override { add(fmt::format("colorSpace {}", int(c))); }
    void devicePositionWillChange(DevicePosition) override { add("positionWillChange"); }
    void devicePositionChanged(DevicePosition) override { add("positionChanged"); }
    void deviceTypeWillChange(DeviceType) override { add("typeWillChange"); }
    void deviceTypeChanged(DeviceType) override { add("typeChanged"); }
    void exposureAdjustmentStarted() override { add("exposureAdjustmentStarted"); }
    void exposureAdjustmentEnded() override { add("exposureAdjustmentEnded"); }
    void exposurePointChanged(Point p) override { add(fmt::format("exposurePoint {},{}", p.x, p.y)); }
    void exposureModeChanged(ExposureMode m) override { add(fmt::format("exposureMode {}", int(m))); }
    void exposureBiasChanged(float b) override { add(fmt::format("exposureBias {}", b)); }
    void isoChanged(float i) override { add(fmt::format("iso {}", i)); }
    void isoLimitsChanged(float a, float b) override { add(fmt::format("isoLimits {} {}", a, b)); }
    void shutterSpeedChanged(Time t) override { add(fmt::format("shutterSpeed {}/{}", t.value, t.timescale)); }
    // Prints just the timescales after a fixed "1/": limits of 1/24 and 1/8000 read
    // "shutterSpeedLimits 1/24 1/8000".
    void shutterSpeedLimitsChanged(const ShutterSpeedLimit &l) override
    {
        add(fmt::format("shutterSpeedLimits 1/{} 1/{}", l.min.timescale, l.max.timescale));
    }
    void focusAdjustmentStarted() override { add("focusAdjustmentStarted"); }
    void focusAdjustmentEnded() override { add("focusAdjustmentEnded"); }
    void lensPositionChanged(float p) override { add(fmt::format("lensPosition {}", p)); }
    void focusModeChanged(FocusMode m) override { add(fmt::format("focusMode {}", int(m))); }
    void focusPointChanged(Point p) override { add(fmt::format("focusPoint {},{}", p.x, p.y)); }
    void whiteBalanceAdjustmentStarted() override { add("whiteBalanceAdjustmentStarted"); }
    void whiteBalanceAdjustmentEnded() override { add("whiteBalanceAdjustmentEnded"); }
    // Rounds to whole kelvins and leaves the tint out, so 5499.7 is recorded as "temperature 5500"
    // whatever the tint.
    void temperatureAndTintChanged(const WhiteBalanceTemperatureAndTintValues &v) override
    {
        add(fmt::format("temperature {:.0f}", v.temperature));
    }
    void torchModeChanged(TorchMode m) override { add(fmt::format("torch {}", int(m))); }
    void zoomFactorChanged(double z) override { add(fmt::format("zoom {}", z)); }

private:
    // Runs on the thread that made the delegate call, so the thread check describes that caller.
    // The lock lets calls arrive from several threads while a test reads.
    void add(std::string text)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(text), MainQueue::isMainThread()});
    }
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the test's own thread the main thread, so that MainQueue::drain() in settle() runs
        // main queue blocks here.
        MainQueue::bindToCurrentThread();
        clock_ = std::make_shared<platform::dispatch::ManualClock>(clockStart());
        platform::dispatch::setClock(clock_);
        // SetUp runs after construction, so a derived fixture's model() and clockStart() overrides
        // take effect; calls from the constructor would miss them.
        install(model());
        // The phone's microphone records only what a test plays (the app's default
        // one is live, stamped on the monotonic clock, not the test's clock).
        platform::audio::AudioSession::sharedInstance().setBackend(platform::audio::SimulatedAudioBackend::makePhone());
        // The log store outlives a single test. Without this, countLog() would also count lines
        // from earlier tests.
        platform::log::LogStore::currentProcess().clear();
        camera_ = Camera::make();
        recorder_ = std::make_shared<Recorder>();
        camera_->setCameraDelegate(recorder_);
        camera_->setQcameraDeviceDelegate(recorder_);
        // Finishes work queued while the camera was made. The recorder is not cleared here, so a
        // test that needs an empty one clears it itself.
        settle();
    }
    void TearDown() override
    {
        // A test may have released or moved the camera already. Otherwise it is stopped and
        // settled while the backend and the clock it works with are still installed.
        if (camera_) {
            camera_->stop();
            settle();
        }
        camera_.reset();
        settle();
        setBackend(nullptr);
        backend_.reset();
        platform::audio::AudioSession::sharedInstance().setBackend(nullptr);
        platform::dispatch::setClock(nullptr);
    }
    virtual std::string model() const { return "iPhone14,2"; }
    // Where the manual clock starts (frames are stamped with its time).
    virtual platform::dispatch::Clock::TimePoint clockStart() const
    {
        return platform::dispatch::Clock::TimePoint(std::chrono::hours(1));
    }
    void install(const std::string &model)
    {
        backend_ = simulated::SimulatedBackend::make(model);
        setBackend(backend_);
    }

    // Waits for the camera queue, then runs what reached the main queue.
    void settle()
    {
        // A serial queue runs blocks in order, so an empty synced block returns once those queued
        // earlier are done. A failed ASSERT leaves settle() alone, not the test that called it.
        ASSERT_TRUE(queues::camera()->sync([] {}));
        if (backend_)
            backend_->waitUntilIdle();
        // Backend work may have put new blocks on the camera queue, hence a second wait. The drain
        // comes last to pick up what both sent to the main queue; work those main blocks start in
        // turn needs another settle().
        ASSERT_TRUE(queues::camera()->sync([] {}));
        MainQueue::drain();
    }

    // Starts a photo session on a camera and waits for it.
    std::optional<Error> start(DeviceType type = DeviceType::builtInWideAngleCamera,
                               DevicePosition position = DevicePosition::back)
    {
        // The completion writes to this local by reference, so it has to run within settle(),
        // before the return. An empty result means that no error was delivered.
        std::optional<Error> result;
        camera_->start(type, position, PhotoCodec::jpeg(), VideoStabilizationMode::off, {},
                       [&](std::optional<Error> error) { result = std::move(error); });
        settle();
        return result;
    }

    // Moves the clock on a millisecond at a time until `done` holds (work that the
    // clock fires may schedule more work on it from another thread).
    bool advanceUntil(const std::function<bool()> &done)
    {
        // Tests the condition before touching the clock, so one that already holds costs no time.
        // It is tested again after each millisecond, which keeps the overshoot small.
        return MainQueue::runUntil([&] {
            if (done())
                return true;
            clock_->advance(std::chrono::milliseconds(1));
            return done();
        });
    }

    // Runs a setter with a completion and waits for the completion.
    template<typename F>
    std::optional<Error> run(F call)
    {
        std::optional<Error> result;
        // Tells a completion that reported no error from one that never ran; both leave the result
        // empty.
        bool done = false;
        call([&](std::optional<Error> error) {
            result = std::move(error);
            done = true;
        });
        settle();
        // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function
        // returning void.
        EXPECT_TRUE(done) << "the completion ran";
        return result;
    }

    std::vector<std::string> logLines() const
    {
        std::vector<std::string> out;
        // Starts at the system clock's epoch so that no entry is too old, and keeps those of the
        // camera's subsystem. If the entries cannot be read, the list is empty and countLog()
        // gives 0.
        const auto entries = platform::log::LogStore::currentProcess().entries(
            std::chrono::system_clock::time_point{}, [](const platform::log::Entry &e) {
                return e.subsystem == std::string(kAppIdentifierPrefix) + ".qcamera";
            });
        for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
            out.push_back(e.message);
        return out;
    }
    std::size_t countLog(const std::string &line) const
    {
        const auto lines = logLines();
        return std::size_t(std::count(lines.begin(), lines.end(), line));
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    // Stays the simulated phone even when a test passes another backend to setBackend(); settle()
    // keeps waiting on this one.
    std::shared_ptr<simulated::SimulatedBackend> backend_;
    std::shared_ptr<Camera> camera_;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace camera_test
