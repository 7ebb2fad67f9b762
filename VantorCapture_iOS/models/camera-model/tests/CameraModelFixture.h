/*
 * Gives each test a fresh model whose asynchronous work can be run to rest and then inspected.
 * SetUp installs the clock and the simulated backend before creating the model, and TearDown
 * undoes this in reverse once the queues are quiet. Tests act on the model, call settle or waitFor
 * to let the camera queue, the backend and the main queue catch up, then read the recorded
 * delegate texts, the collected answers or the log lines. The waits on the camera queue are
 * bounded, and a watchdog thread covers the whole test in real time.
 */
#pragma once
// A camera model over a simulated phone on a manual clock, with a recording
// delegate and session operations that can refuse a movie codec.

#include <App/CameraModel/CameraModel.h>

#include <Camera/CameraQueues.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app_test {

using namespace app;
using platform::dispatch::MainQueue;
using platform::dispatch::Queue;

// Records the delegate calls as short texts.
class RecordingModelDelegate : public CameraModelDelegate {
public:
    // Returns a copy taken under the lock, so a test can loop over it while other threads go on
    // recording.
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Counts exact matches in one snapshot: after two changes to 1920 by 1080, count("resolution
    // 1920x1080") gives 2, while count("resolution") gives 0.
    int count(const std::string &text) const
    {
        int n = 0;
        for (const auto &c : calls())
            n += c == text;
        return n;
    }
    // Empties the recorded texts only; frames and framesOnMain keep their values.
    void clear()
    {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Frames are counted here instead of being added to the texts, so a running stream does not
    // bury the other calls. Both fields are atomic because they are written without the mutex.
    std::atomic<int> frames{0};
    std::atomic<bool> framesOnMain{false};

    void videoFrameCaptured(const std::shared_ptr<platform::media::PixelBuffer> &buffer,
                            const platform::media::FormatDescription &, platform::media::Time, bool) override
    {
        if (buffer)
            ++frames;
        // The flag is sticky: one delivery on the main thread sets it for good, even if the buffer
        // was null and the frame was not counted.
        if (MainQueue::isMainThread())
            framesOnMain = true;
    }
    void cameraLoadingStarted() override { add("loadingStarted"); }
    void cameraLoadingFinished() override { add("loadingFinished"); }
    void captureDeviceChanged(DeviceType type, DevicePosition position) override
    {
        add(fmt::format("device {} {}", platform::capture::rawValue(type), platform::capture::text(position)));
    }
    void videoResolutionChanged(const camera::Resolution &r) override
    {
        add(fmt::format("resolution {}x{}", r.dimensions.width, r.dimensions.height));
    }
    void chromaSubsamplingChanged(camera::ChromaSubsamplingType c) override
    {
        add(fmt::format("chroma {}", camera::description(c)));
    }
    void updateViewfinderAspectRatio() override { add("aspect"); }
    void frameRateChanged(std::int32_t rate) override { add(fmt::format("frameRate {}", rate)); }
    void captureErrorOccurred(const CaptureError &error) override { add("captureError " + error.message()); }
    void flashModeChanged(platform::capture::FlashMode now, platform::capture::FlashMode before) override
    {
        // The new mode comes first and the previous one second, both as the enum's integer values.
        add(fmt::format("flash {} {}", int(now), int(before)));
    }
    void updateExposureButtonsManualState(bool s) override { add(fmt::format("exposureManual {}", s)); }
    void updateWhiteBalanceButtonManualState(bool s) override { add(fmt::format("whiteBalanceManual {}", s)); }
    void updateFocusButtonManualState(bool s) override { add(fmt::format("focusManual {}", s)); }
    void photoCodecChanged(camera::PhotoCodecType codec) override
    {
        add(fmt::format("photoCodec {}", camera::description(codec)));
    }
    void videoCodecChanged(const platform::capture::VideoCodecType &codec) override
    {
        add("videoCodec " + camera::description(codec));
    }

private:
    void add(std::string text)
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(text));
    }
    // Mutable so that the const reader calls() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The real operations, except that a refused movie codec is answered as the
// camera answers it: the format applied, the codec refused.
class RefusingOperations final : public CameraSessionOperations {
public:
    explicit RefusingOperations(const std::shared_ptr<camera::Camera> &camera)
        : real_(makeCameraSessionOperations(camera)), camera_(camera)
    {
    }
    // Atomic, so a test can switch it while requests are under way. It is read when a request is
    // made, and switching it later does not alter the answer of a request already sent.
    std::atomic<bool> refuseHEVC{false};
    // Counts the configuration requests, photo and video alike, including those that end in an
    // error. Asking captureDeviceExists does not count.
    std::atomic<int> calls{0};

    void start(DeviceType t, DevicePosition p, const camera::PhotoCodec &c, VideoStabilizationMode s,
               std::function<void()> a, Completion done) override
    {
        ++calls;
        real_->start(t, p, c, s, std::move(a), std::move(done));
    }
    void set(const camera::PhotoCodec &c, VideoStabilizationMode s, std::function<void()> a, Completion done) override
    {
        ++calls;
        real_->set(c, s, std::move(a), std::move(done));
    }
    void changeCaptureDevice(DeviceType t, DevicePosition p, const camera::PhotoCodec &c,
                             std::optional<VideoStabilizationMode> s, std::function<void()> a, Completion done) override
    {
        ++calls;
        real_->changeCaptureDevice(t, p, c, s, std::move(a), std::move(done));
    }
    void start(DeviceType t, DevicePosition p, const VideoShape &shape, std::function<void()> a,
               Completion done) override
    {
        ++calls;
        // The real operations get the shape without the refused codec, while the completion is
        // chosen from the original shape; after filtering, the refusal could no longer be
        // recognised.
        real_->start(t, p, filtered(shape), std::move(a), refusing(shape, std::move(done)));
    }
    void set(const VideoShape &shape, std::function<void()> a, Completion done) override
    {
        ++calls;
        real_->set(filtered(shape), std::move(a), refusing(shape, std::move(done)));
    }
    void changeCaptureDevice(DeviceType t, DevicePosition p, const VideoShape &shape, Completion done) override
    {
        ++calls;
        real_->changeCaptureDevice(t, p, filtered(shape), refusing(shape, std::move(done)));
    }
    bool captureDeviceExists(DeviceType t, DevicePosition p) const override { return real_->captureDeviceExists(t, p); }

private:
    bool refuses(const VideoShape &shape) const
    {
        // A shape without a codec compares unequal to HEVC, so it is never refused.
        return refuseHEVC && shape.videoCodec == platform::capture::VideoCodecType::hevc();
    }
    // Takes the shape by value and edits that copy, leaving the caller's shape and its codec as
    // they were.
    VideoShape filtered(VideoShape shape) const
    {
        if (refuses(shape))
            shape.videoCodec.reset();
        return shape;
    }
    // With refuseHEVC on and an HEVC shape, the real operations apply the format without touching
    // the codec; if they report no error, the caller gets unsupportedVideoCodec for HEVC. Any
    // other shape gets its completion back unwrapped.
    Completion refusing(const VideoShape &shape, Completion done) const
    {
        if (!refuses(shape))
            return done;
        return [done](std::optional<camera::Error> error) {
            // An error from the real operations is kept, so a failed configuration is not
            // disguised as a mere codec refusal.
            if (!error)
                error = camera::Error(
                    camera::CameraSettingsError::unsupportedVideoCodec(platform::capture::VideoCodecType::hevc()));
            done(std::move(error));
        };
    }
    std::shared_ptr<CameraSessionOperations> real_;
    std::weak_ptr<camera::Camera> camera_;
};

// Ends the process with the test's name when a test is still running after `bound`
// of real time (a wait on the camera, presenter or main queue that never ends), so a
// hang fails at once with a clear message instead of at the runner's time-out.
class HangWatchdog {
public:
    explicit HangWatchdog(std::chrono::seconds bound)
    {
#if defined(__SANITIZE_THREAD__)
        // Changed before the thread captures it, so both the wait and the message use the longer
        // bound: 60 s becomes 240 s.
        bound *= 4;  // the thread sanitizer runs this code several times slower
#endif
        // Read on the constructing thread and copied into a string, so the watchdog thread needs
        // nothing from the test framework later. Outside a running test the pointer is null and a
        // general name is used.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "a test";
        thread_ = std::thread([this, bound, name = std::move(name)] {
            std::unique_lock lock(mutex_);
            // Returns true as soon as finished_ is set, and false only when the bound has passed
            // with it still unset. The predicate also covers spurious wake-ups and a test that
            // ends before this thread starts waiting.
            if (changed_.wait_for(lock, bound, [this] { return finished_; }))
                return;
            std::fprintf(stderr,
                         "%s hung: still running after %lld s (a wait on the camera, presenter or main queue "
                         "never ended)\n",
                         name.c_str(), static_cast<long long>(bound.count()));
            std::fflush(stderr);
            // Ends the whole process, because a blocked test thread cannot be interrupted from
            // here; the remaining tests in this run do not execute.
            std::abort();
        });
    }
    ~HangWatchdog()
    {
        {
            // The flag is set under the mutex so that the change cannot slip in between the
            // watchdog's check and its wait, which would lose the notification and make join last
            // until the bound.
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
        // The thread uses this object's mutex and flag, so it must have ended before the members
        // are destroyed.
        thread_.join();
    }
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    // Started in the constructor's body, when the mutex, condition variable and flag it uses
    // already exist.
    std::thread thread_;
};

// Whether everything submitted to `queue` so far ran within `bound`; the caller never
// blocks longer (a plain sync would wait for ever on a queue that never frees up).
inline bool flushedWithin(const std::shared_ptr<Queue> &queue,
                          std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    // Shared with the queued block, which may run long after this function has timed out and
    // returned; a promise on the stack would be gone by then.
    auto ran = std::make_shared<std::promise<void>>();
    auto future = ran->get_future();
    // The barrier runs after everything submitted earlier, even on a concurrent queue, where a
    // plain block could overtake running work.
    queue->asyncBarrier([ran] { ran->set_value(); });
    return future.wait_for(bound) == std::future_status::ready;
}

class CameraModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created first and released last in TearDown, so hangs during set-up and tear-down are
        // caught too.
        watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(60));
        // The test's thread plays the main thread from here on: main-queue work runs when the test
        // pumps it, through settle or waitFor.
        MainQueue::bindToCurrentThread();
        clock_ = std::make_shared<platform::dispatch::ManualClock>(
            platform::dispatch::Clock::TimePoint(std::chrono::hours(1)));
        // The clock and the backend are process-wide settings, installed before the model so that
        // its construction already sees them.
        platform::dispatch::setClock(clock_);
        backend_ = makeBackend();
        platform::capture::setBackend(backend_);
        // Drops entries left by earlier tests in the same process, so cameraLogLines starts empty
        // for this one.
        platform::log::LogStore::currentProcess().clear();
        model_ = refusingModels()();
        delegate_ = std::make_shared<RecordingModelDelegate>();
        model_->setDelegate(delegate_);
        // Lets the work begun by creating the model finish before the test body starts. Delegate
        // calls made meanwhile are already recorded; call clear() to leave them out.
        settle();
    }
    void TearDown() override
    {
        // Stops the camera while the model still exists and lets that work finish, then releases
        // the model and settles again for whatever its destruction queued. The backend goes only
        // after this, because settle itself uses it.
        model_->camera()->stop();
        settle();
        model_.reset();
        settle();
        platform::capture::setBackend(nullptr);
        backend_.reset();
        platform::dispatch::setClock(nullptr);
        watchdog_.reset();
    }
    virtual std::string phoneModel() const { return "iPhone14,2"; }
    // The simulated phone (a fixture with a phone of its own data overrides it).
    virtual std::shared_ptr<platform::capture::simulated::SimulatedBackend> makeBackend() const
    {
        return platform::capture::simulated::SimulatedBackend::make(phoneModel());
    }

    // Makes camera models whose session operations are the latest in operations_
    // (what the fixture's model, or a presenter's, scripts and inspects).
    std::function<std::shared_ptr<CameraModel>()> refusingModels()
    {
        // Captures the fixture, so the returned factory must not be used after the test has ended.
        return [this] {
            return CameraModel::make([this](const std::shared_ptr<camera::Camera> &camera) {
                // Each new model replaces operations_. A refuseHEVC switch or calls count read
                // through it therefore belongs to the model made last, and a switch set earlier
                // does not carry over.
                operations_ = std::make_shared<RefusingOperations>(camera);
                return operations_;
            });
        };
    }

    void settle()
    {
        // Work hops between the queues: a camera block can start backend work, whose result is
        // posted to the main queue, which may queue camera work again. Three rounds follow such
        // chains; a longer chain needs another call.
        for (int i = 0; i < 3; ++i) {
            // A failed ASSERT leaves only settle, not the calling test, which goes on with the
            // failure recorded.
            ASSERT_TRUE(flushedWithin(camera::queues::camera())) << "the camera queue did not become idle";
            backend_->waitUntilIdle();
            MainQueue::drain();
        }
    }
    // Pumps until the flag is set (the configuration's end runs on a global queue).
    bool waitFor(const bool &flag)
    {
        return MainQueue::runUntil([&] {
            if (!flag) {
                backend_->waitUntilIdle();
                (void)flushedWithin(camera::queues::camera());
            }
            return flag;
        });
    }

    // Collects the outcome of one request. Pass done to waitFor, then read error, which stays
    // empty on success; a fresh Answer is needed for each request.
    struct Answer {
        bool done = false;
        std::optional<ConfigurationError> error;
    };
    ConfigurationContinuation answer(Answer &a)
    {
        // Holds a reference to the Answer, which must stay alive until the continuation has run.
        // The checks also fail the test if the answer comes twice or off the main thread.
        return [&a](std::optional<ConfigurationError> error) {
            EXPECT_FALSE(a.done) << "a continuation runs once";
            EXPECT_TRUE(MainQueue::isMainThread());
            a.done = true;
            a.error = std::move(error);
        };
    }
    // Fills in only the format, by default 1920x1080 at 30 fps in sRGB, and leaves the request's
    // other parts empty. A test that needs one of them sets it on the returned value.
    static VideoFormatRequest videoFormat(std::int32_t width = 1920, std::int32_t height = 1080,
                                          std::int32_t fps = 30)
    {
        return VideoFormatRequest{camera::VideoFormatDescription(camera::Resolution(width, height), fps,
                                                                 platform::capture::ColorSpace::sRGB, std::nullopt),
                                  {}, std::nullopt, std::nullopt, std::nullopt};
    }
    std::vector<std::string> cameraLogLines() const
    {
        std::vector<std::string> out;
        // The default time point is the clock's epoch, so no entry is left out for its age;
        // SetUp's clearing of the store is what limits the result to this test.
        const auto entries = platform::log::LogStore::currentProcess().entries(
            std::chrono::system_clock::time_point{},
            [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.camera"; });
        // If the store returns no value, the list is simply empty, so an empty result alone does
        // not prove that nothing was logged.
        for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
            out.push_back(e.message);
        return out;
    }

    std::unique_ptr<HangWatchdog> watchdog_;
    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    std::shared_ptr<platform::capture::simulated::SimulatedBackend> backend_;
    std::shared_ptr<CameraModel> model_;
    std::shared_ptr<RefusingOperations> operations_;
    std::shared_ptr<RecordingModelDelegate> delegate_;
};

}  // namespace app_test
