// The video event log: its texts, the coalescing of dropped buffers and their
// reports, the lock under contention and the bound.

#include <App/PresenterModels/VideoEventLog.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using app::ThermalState;
using app::VideoEventLog;
using camera::DroppedBufferReason;
using camera::DroppedBufferType;
using Event = VideoEventLog::Event;
using namespace std::chrono_literals;

// A fixed time, 50 years of 365 days after the clock's epoch. Each test adds its own offsets, so
// no result depends on when it runs.
const VideoEventLog::Date t0 = VideoEventLog::Date(std::chrono::hours(24 * 365 * 50));

TEST(VideoEventLogTest, Texts)
{
    // The battery level is rounded to whole percent with halves going up: 0.125 is 12.5 and prints
    // 13. A level of -1 gets no special text and prints as -100%. The word "buffers" stays plural
    // for a count of 1.
    const std::pair<Event, std::string> cases[] = {
        {Event::thermalStateChanged(ThermalState::serious), "Thermal State: serious"},
        {Event::droppedBuffer(DroppedBufferType::video, DroppedBufferReason::frameWasLate, 3),
         "Dropped 3 video buffers: frameWasLate"},
        {Event::droppedBuffer(DroppedBufferType::audio, DroppedBufferReason::writerNotReady, 1),
         "Dropped 1 audio buffers: writerNotReady"},
        {Event::lowPowerMode(true), "Low Power Mode: enabled"},
        {Event::lowPowerMode(false), "Low Power Mode: disabled"},
        {Event::batteryLevel(0.456f), "Battery Level: 46%"},
        {Event::batteryLevel(0.125f), "Battery Level: 13%"},
        {Event::batteryLevel(-1), "Battery Level: -100%"},
        {Event::recordingStateChanged(true), "Recording started"},
        {Event::recordingStateChanged(false), "Recording ended"},
    };
    for (const auto &[event, text] : cases)
        EXPECT_EQ(event.description(), text);
}

// Two late video frames 0.5 s apart while recording are one entry of 2, reported
// once as "frames_dropped" when a drop 1.2 s after the first starts a new entry.
TEST(VideoEventLogTest, DropsCoalesceAndAreReportedWhenTheRunEnds)
{
    VideoEventLog log;
    std::vector<Event> reported;
    log.setDropReporter([&](const Event &run) { reported.push_back(run); });
    const auto late = Event::droppedBuffer(DroppedBufferType::video, DroppedBufferReason::frameWasLate, 1);
    log.log(Event::recordingStateChanged(true), t0);
    log.log(late, t0 + 1s);
    log.log(late, t0 + 1500ms);
    EXPECT_TRUE(reported.empty());
    // This drop is 0.7 s after the previous one but 1.2 s after the first. It still opens a new
    // entry, so the length of a run is measured from its start and not from its latest drop.
    log.log(late, t0 + 2200ms);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].count, 2);
    EXPECT_EQ(reported[0].reason, DroppedBufferReason::frameWasLate);
    const auto events = log.events();
    // The start of the recording, the run of two and the new run of one.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].timestamp, t0 + 1s) << "a run keeps its first entry's time";
    EXPECT_EQ(events[1].event.count, 2);
    EXPECT_EQ(events[2].event.count, 1);
    // The run still open when the recording ends is not reported.
    log.log(Event::recordingStateChanged(false), t0 + 3s);
    EXPECT_EQ(reported.size(), 1u);
}

TEST(VideoEventLogTest, RunsOfAnotherKindTypeOrReasonStayApart)
{
    VideoEventLog log;
    std::vector<Event> reported;
    log.setDropReporter([&](const Event &run) { reported.push_back(run); });
    // Drops before a recording: stored, the last run reported when it starts.
    log.log(Event::droppedBuffer(DroppedBufferType::video, DroppedBufferReason::outOfBuffers, 1), t0);
    log.log(Event::droppedBuffer(DroppedBufferType::audio, DroppedBufferReason::outOfBuffers, 1), t0 + 100ms);
    EXPECT_TRUE(reported.empty());
    // Starting to record closes the audio run that is still open, and that one is reported.
    log.log(Event::recordingStateChanged(true), t0 + 200ms);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].bufferType, DroppedBufferType::audio);
    log.log(Event::droppedBuffer(DroppedBufferType::video, DroppedBufferReason::writerNotReady, 1), t0 + 300ms);
    // Same type, other reason: the writerNotReady run ends here although only 0.1 s has passed.
    // The thermal event after it ends the frameWasLate run in the same way, so an event of another
    // kind also closes a run.
    log.log(Event::droppedBuffer(DroppedBufferType::video, DroppedBufferReason::frameWasLate, 1), t0 + 400ms);
    log.log(Event::thermalStateChanged(ThermalState::fair), t0 + 500ms);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[1].reason, DroppedBufferReason::writerNotReady);
    EXPECT_EQ(reported[2].reason, DroppedBufferReason::frameWasLate);
    // Four drops that did not merge, the recording start and the thermal change.
    EXPECT_EQ(log.events().size(), 6u);
}

// Writers on several threads at once: every event is there (none dropped because
// another thread held the lock), the counts of one run add up.
TEST(VideoEventLogTest, NoEventIsLostUnderContention)
{
    VideoEventLog log;
    log.setDropReporter([](const Event &) {});
    // Odd threads log drops and even ones battery levels, 4 x 200 = 800 of each. Up to 1600
    // entries can result, and they have to fit within kCapacity, or the oldest would be discarded
    // and the sums fall short.
    constexpr int kThreads = 8, kEach = 200;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds the threads back until all have been created, so that they really compete for
            // the lock.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                if (t % 2)
                    log.log(Event::droppedBuffer(DroppedBufferType::video, DroppedBufferReason::frameWasLate, 1), t0);
                else
                    log.log(Event::batteryLevel(0.5f), t0);
            }
        });
    go = true;
    for (auto &thread : threads)
        thread.join();
    int drops = 0, batteries = 0;
    // How many entries the drops fill depends on how often a battery event cuts a run, so the
    // counts are added up instead of the entries.
    for (const auto &e : log.events()) {
        if (e.event.kind == Event::Kind::droppedBuffer)
            drops += e.event.count;
        else
            ++batteries;
    }
    EXPECT_EQ(drops, kThreads / 2 * kEach);
    EXPECT_EQ(batteries, kThreads / 2 * kEach);
}

TEST(VideoEventLogTest, KeepsTheNewestEntries)
{
    VideoEventLog log;
    // Notes with the same timestamp do not merge, so each takes an entry. The ten beyond the bound
    // push out "0" to "9", which leaves "10" in front.
    for (std::size_t i = 0; i < VideoEventLog::kCapacity + 10; ++i)
        log.log(Event::note(std::to_string(i)), t0);
    const auto events = log.events();
    ASSERT_EQ(events.size(), VideoEventLog::kCapacity);
    EXPECT_EQ(events.front().event.text, "10");
    EXPECT_EQ(events.back().event.text, std::to_string(VideoEventLog::kCapacity + 9));
}

}  // namespace
