/*
 * Checks the control tables, the slider and picker descriptions, the event limiter and the
 * settings model. The limiter test replaces the global dispatch clock with a manual one, so its
 * delays pass only when the test advances time. The settings test works on an in-memory store and
 * reads the result back through the provider.
 */
#include <App/HardwareControls/HardwareControls.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace app;
using namespace std::chrono_literals;
namespace dispatch = platform::dispatch;

TEST(HardwareControls, EachModeOffersItsOwnControlsBeforeTheCameraOnes)
{
    // Spelled out here instead of being derived from the code, so a change in the order of the
    // shared types fails the test.
    const std::vector<CaptureControlType> camera{CaptureControlType::shutterSpeed, CaptureControlType::iso,
                                                 CaptureControlType::ev,           CaptureControlType::temperature,
                                                 CaptureControlType::focus,        CaptureControlType::zoom};
    struct Case {
        CaptureModeType mode;
        std::vector<CaptureControlType> own;
    } cases[] = {{CaptureModeType::photo, {}},
                 {CaptureModeType::video, {}},
                 {CaptureModeType::slowShutter, {CaptureControlType::slowShutterDuration}},
                 {CaptureModeType::timelapse, {CaptureControlType::interval, CaptureControlType::frameCount}}};
    std::vector<std::size_t> counts;
    for (const auto &c : cases) {
        auto expected = c.own;
        expected.insert(expected.end(), camera.begin(), camera.end());
        EXPECT_EQ(supportedCaptureControlTypes(c.mode), expected);
        counts.push_back(supportedCaptureControlTypes(c.mode).size());
    }
    // Guards the totals too: 6 shared types, plus 1 for slow shutter and 2 for time-lapse.
    EXPECT_EQ(counts, (std::vector<std::size_t>{6, 6, 7, 8}));

    struct Names {
        CaptureControlType type;
        const char *id, *symbol;
    } names[] = {{CaptureControlType::shutterSpeed, "shutterSpeed", "figure.run"},
                 {CaptureControlType::ev, "ev", "plusminus"},
                 {CaptureControlType::lutIntensity, "lutIntensity", "slider.horizontal.below.rectangle"},
                 {CaptureControlType::slowShutterDuration, "slowShutterDuration", "camera.badge.clock"},
                 {CaptureControlType::frameCount, "frameCount", "rectangle.stack"}};
    for (const auto &n : names) {
        EXPECT_STREQ(identifier(n.type), n.id);
        EXPECT_STREQ(symbolName(n.type), n.symbol);
    }
}

TEST(HardwareControls, TheModesControlsCarryTheirValues)
{
    const auto frames = timelapseFrameCountControl(120);
    EXPECT_EQ(frames.title, "Frames");
    ASSERT_EQ(frames.values.size(), 101u);
    EXPECT_EQ(frames.values.front(), 0.0f);
    EXPECT_EQ(frames.values.back(), 3000.0f);
    // Exact comparison works because whole numbers of this size have exact float values.
    for (std::size_t i = 1; i < frames.values.size(); ++i)
        EXPECT_EQ(frames.values[i] - frames.values[i - 1], 30.0f);
    EXPECT_EQ(frames.value, 120.0f);

    const auto interval = timelapseIntervalControl(0.5);
    EXPECT_EQ(interval.title, "Interval");
    EXPECT_EQ(interval.symbolName, "clock");
    ASSERT_EQ(interval.values.size(), 66u);
    // 0.4 has no exact binary value, so this comparison allows for rounding.
    EXPECT_FLOAT_EQ(interval.values.front(), 0.4f);
    EXPECT_FLOAT_EQ(interval.values.back(), 61.0f);

    const auto picker = slowShutterDurationControl(SlowShutterExposureLength::bulb);
    EXPECT_EQ(picker.title, "Exposure Duration");
    EXPECT_EQ(picker.indexTitles,
              (std::vector<std::string>{"0.5s", "1.0s", "2.0s", "4.0s", "8.0s", "15.0s", "30.0s", "BULB"}));
    EXPECT_EQ(picker.selectedIndex, 7);
    // A twentieth of a second is not offered, so the picker falls back to index 0, which is also
    // the row for 0.5s.
    EXPECT_EQ(slowShutterDurationControl(SlowShutterExposureLength::twentiethSecond).selectedIndex, 0);
    EXPECT_EQ(slowShutterDurationControl(SlowShutterExposureLength::fourSeconds).selectedIndex, 3);
    EXPECT_EQ(slowShutterDurationAt(3), SlowShutterExposureLength::fourSeconds);
    // Eight lengths make 0 to 7 the valid indexes, so 8 and -1 are the nearest ones outside.
    EXPECT_FALSE(slowShutterDurationAt(8));
    EXPECT_FALSE(slowShutterDurationAt(-1));
}

TEST(HardwareControls, TheLimiterRunsTheFirstAtOnceAndOnlyTheLastOfABurst)
{
    auto clock = std::make_shared<dispatch::ManualClock>();
    // Must be set before the first fire, which reads the time from the global clock.
    dispatch::setClock(clock);
    {
        auto queue = dispatch::Queue::makeSerial("com.vantor.capture.test.limiter");
        std::mutex mutex;
        std::vector<int> ran;
        auto limiter = CaptureControlEventLimiter<int>::make(
            queue,
            [&](int v) {
                std::lock_guard lock(mutex);
                ran.push_back(v);
            },
            0.1, 0.1);
        auto seen = [&] {
            (void)queue->sync([] {});
            std::lock_guard lock(mutex);
            return ran;
        };
        // There is no earlier event, so the action runs inside fire itself.
        limiter->fire(1);
        EXPECT_EQ(seen(), std::vector<int>{1});
        clock->advance(50ms);
        // At 50 ms the gap is 0.05 s, not more than 0.1, so this event is deferred to 150 ms.
        limiter->fire(2);
        clock->advance(50ms);
        // At 100 ms this becomes the latest event and is due at 200 ms. The gap is measured from
        // event 2, although that one has not run.
        limiter->fire(3);
        EXPECT_EQ(seen(), std::vector<int>{1});
        // Now at 199 ms. Event 2 came due at 150 ms but found a later time stored and did nothing;
        // event 3 still has 1 ms to go.
        clock->advance(99ms);
        EXPECT_EQ(seen(), std::vector<int>{1});
        clock->advance(1ms);
        EXPECT_EQ(seen(), (std::vector<int>{1, 3}));
        // Moves to 1200 ms, 1.1 s after event 3 was fired, so the next event counts as spaced.
        clock->advance(1s);
        // Well spaced again: at once.
        limiter->fire(4);
        EXPECT_EQ(seen(), (std::vector<int>{1, 3, 4}));
    }
    // The clock is global, so it is reset for later tests, after the block above has released its
    // limiter and queue references.
    dispatch::setClock(nullptr);
}

TEST(HardwareControls, TheSettingsListEditsOneModesControls)
{
    auto settings = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
    // Each mode gets a different list, so reading or writing the wrong mode would show up below.
    settings->video().setCaptureControlTypes({CaptureControlType::iso, CaptureControlType::zoom});
    settings->timelapse().setCaptureControlTypes({CaptureControlType::frameCount, CaptureControlType::iso});
    CaptureControlSettingsViewModel model(settings, CaptureModeType::video, 6);
    EXPECT_EQ(model.title(), "Active Controls (Video)");
    EXPECT_EQ(model.activeItems(), (std::vector<CaptureControlType>{CaptureControlType::iso, CaptureControlType::zoom}));
    // The 6 types video offers, less the 2 active ones, in the offered order.
    EXPECT_EQ(model.availableItems(),
              (std::vector<CaptureControlType>{CaptureControlType::shutterSpeed, CaptureControlType::ev,
                                               CaptureControlType::temperature, CaptureControlType::focus}));
    EXPECT_EQ(model.maximumReachedText(), "The camera button cannot have more than 6 controls");
    EXPECT_EQ(model.minimumReachedText(), "Each mode must have at least 1 control.");

    model.setCaptureMode(CaptureModeType::timelapse);
    EXPECT_EQ(model.title(), "Active Controls (Timelapse)");
    // Time-lapse offers 8 types and 2 are active, which leaves 6. Frame count is active, so
    // interval leads the rest.
    EXPECT_EQ(model.availableItems().front(), CaptureControlType::interval);
    EXPECT_EQ(model.availableItems().size(), 6u);
    // Edits only the active list through the mutable accessor; nothing recomputes the available
    // items until the mode is set again.
    model.activeItems().push_back(CaptureControlType::interval);
    model.save();
    EXPECT_EQ(settings->timelapse().captureControlTypes(),
              (std::vector<CaptureControlType>{CaptureControlType::frameCount, CaptureControlType::iso,
                                               CaptureControlType::interval}));
    // Saving time-lapse must leave the video list as it was stored at the start.
    EXPECT_EQ(settings->video().captureControlTypes(),
              (std::vector<CaptureControlType>{CaptureControlType::iso, CaptureControlType::zoom}));
    EXPECT_EQ(CaptureControlSettingsViewModel::modesOffered().size(), 4u);
}

}  // namespace
