/*
 * Builds, merges and stores time-stamped events, and hands finished runs of dropped buffers to a
 * reporter. `log` does the whole work under one lock: it first tries to merge the new event into
 * the newest entry, then decides whether that entry is a finished run to report, then appends and
 * trims. The reporter is called only after the lock is released. Events come from the static
 * factories, which fill the fields of their kind and leave the others at their defaults, so that
 * equality compares whole events.
 */
#include <App/PresenterModels/VideoEventLog.h>

#include <App/Services/OutsideServices.h>
#include <Camera/VideoCapture.h>
#include <Platform/Dispatch/Dispatch.h>

#include <cmath>
#include <optional>

namespace app {

using Kind = VideoEventLog::Event::Kind;

namespace {

// The enumeration's case name.
const char *caseName(camera::DroppedBufferReason reason)
{
    switch (reason) {
    case camera::DroppedBufferReason::outOfBuffers: return "outOfBuffers";
    case camera::DroppedBufferReason::discontinuity: return "discontinuity";
    case camera::DroppedBufferReason::frameWasLate: return "frameWasLate";
    case camera::DroppedBufferReason::writerNotReady: return "writerNotReady";
    case camera::DroppedBufferReason::writerFailed: return "writerFailed";
    case camera::DroppedBufferReason::unknown: return "unknown";
    }
    return "unknown";
}

// The counts are left out, since they are what a merge adds up.
bool sameRun(const VideoEventLog::Event &a, const VideoEventLog::Event &b)
{
    return a.kind == Kind::droppedBuffer && b.kind == Kind::droppedBuffer && a.bufferType == b.bufferType &&
           a.reason == b.reason;
}

}  // namespace

VideoEventLog::Event VideoEventLog::Event::thermalStateChanged(ThermalState state)
{
    Event e;
    e.kind = Kind::thermalStateChanged;
    e.thermalState = state;
    return e;
}

VideoEventLog::Event VideoEventLog::Event::droppedBuffer(camera::DroppedBufferType type,
                                                         camera::DroppedBufferReason reason, int count)
{
    Event e;
    e.kind = Kind::droppedBuffer;
    e.bufferType = type;
    e.reason = reason;
    e.count = count;
    return e;
}

VideoEventLog::Event VideoEventLog::Event::lowPowerMode(bool enabled)
{
    Event e;
    e.kind = Kind::lowPowerMode;
    e.enabled = enabled;
    return e;
}

VideoEventLog::Event VideoEventLog::Event::batteryLevel(float percent)
{
    Event e;
    e.kind = Kind::batteryLevel;
    e.percent = percent;
    return e;
}

VideoEventLog::Event VideoEventLog::Event::recordingStateChanged(bool isRecording)
{
    Event e;
    e.kind = Kind::recordingStateChanged;
    e.enabled = isRecording;
    return e;
}

VideoEventLog::Event VideoEventLog::Event::note(std::string text)
{
    Event e;
    e.kind = Kind::note;
    e.text = std::move(text);
    return e;
}

std::string VideoEventLog::Event::description() const
{
    switch (kind) {
    case Kind::thermalStateChanged: return "Thermal State: " + std::string(app::text(thermalState));
    case Kind::droppedBuffer:
        return "Dropped " + std::to_string(count) + " " + camera::rawValue(bufferType) + " buffers: " +
               caseName(reason);
    case Kind::lowPowerMode: return std::string("Low Power Mode: ") + (enabled ? "enabled" : "disabled");
    case Kind::batteryLevel:
        // Rounded to the nearest whole percent: 0.456 gives 45.6 and so "46%".
        return "Battery Level: " + std::to_string(std::lround(double(percent) * 100.0)) + "%";
    case Kind::recordingStateChanged: return std::string("Recording ") + (enabled ? "started" : "ended");
    case Kind::note: return text;
    }
    return text;
}

VideoEventLog::VideoEventLog() = default;

void VideoEventLog::setDropReporter(DropReporter reporter)
{
    std::lock_guard lock(lock_);
    reporter_ = std::move(reporter);
}

void VideoEventLog::reportToAnalytics(const Event &run)
{
    // Built before the queue is entered, because `run` is a reference that may be gone when the
    // block runs.
    const auto parameters = AnalyticsParameters{{"buffer_type", std::string(camera::rawValue(run.bufferType))},
                                                {"buffer_count", double(run.count)},
                                                {"drop_reason", std::string(camera::rawValue(run.reason))}};
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::background)->async([parameters] {
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent("frames_dropped", parameters);
    });
}

void VideoEventLog::log(Event event, Date timestamp)
{
    std::optional<Event> finishedRun;
    DropReporter reporter;
    {
        std::lock_guard lock(lock_);
        if (!events_.empty()) {
            auto &last = events_.back();
            const double apart = std::chrono::duration<double>(timestamp - last.timestamp).count();
            // Only the newest entry is a candidate, so video, audio, video drops in quick
            // succession make three entries. The distance is measured from the run's first drop:
            // with a threshold of 1 s, drops at 0, 0.6 and 1.1 s give one entry for the first two
            // and a new one for the third.
            if (sameRun(last.event, event) && apart <= coalesceThreshold_) {
                last.event.count += event.count;  // the run keeps its first entry's time
                return;
            }
        }
        // For most events the recording state decides. A change of that state decides by its new
        // value instead: a start reports the run left open before it, an end reports nothing.
        bool report = isRecording_;
        if (event.kind == Kind::recordingStateChanged) {
            isRecording_ = event.enabled;
            report = event.enabled;
        }
        if (report && !events_.empty() && events_.back().event.kind == Kind::droppedBuffer) {
            // Copied out before the append, while the run is still the newest entry; the trimming
            // below could otherwise remove it.
            finishedRun = events_.back().event;
            reporter = reporter_;
        }
        events_.push_back({timestamp, std::move(event)});
        // One entry is added per call, so removing one is enough to keep the limit.
        if (events_.size() > kCapacity)
            events_.pop_front();
    }
    // Outside the lock, a reporter may itself call `log` or `events` without a deadlock. An empty
    // reporter falls back to the analytics.
    if (finishedRun)
        (reporter ? reporter : DropReporter(reportToAnalytics))(*finishedRun);
}

std::vector<VideoEventLog::TimestampedEvent> VideoEventLog::events() const
{
    std::lock_guard lock(lock_);
    return {events_.begin(), events_.end()};
}

bool VideoEventLog::isRecording() const
{
    std::lock_guard lock(lock_);
    return isRecording_;
}

}  // namespace app
