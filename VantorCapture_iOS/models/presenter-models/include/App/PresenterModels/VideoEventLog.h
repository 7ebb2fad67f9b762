#pragma once
// The video event log: the time-stamped conditions that explain a bad recording
// (thermal state, dropped video and sound buffers, low-power mode, battery level,
// the start and end of each recording, and the camera's own notes such as a codec
// fallback). The presenter owns one for its whole life and feeds it from its system
// observers and camera-model reactions; the diagnostics read it.
//
// Dropped buffers of one type and reason that come within `coalesceThreshold`
// seconds of the run's first entry are one entry with their count. While a
// recording runs, each finished run is reported once to analytics as
// "frames_dropped" (buffer_type, buffer_count, drop_reason), when the next entry
// that is not merged into it arrives; the run open before a recording starts is
// reported at the start, the one still open at its end is not.
//
// Every writer takes the lock (a short one: the entry is merged or stored, nothing
// else happens under it), so no event is lost to contention. The log keeps the
// newest `kCapacity` entries; older ones go first.
//
// Threads: any thread may log and read. The analytics report is sent after the
// lock is released, on a background queue (tests install their own reporter).

#include <App/CrashReporting/ErrorRecords.h>
#include <Camera/CameraDelegates.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class VideoEventLog {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Event {
        enum class Kind : std::uint8_t {
            thermalStateChanged,
            droppedBuffer,
            lowPowerMode,
            batteryLevel,
            recordingStateChanged,
            note,  // a line of the camera's (a codec fallback)
        };
        Kind kind = Kind::note;
        ThermalState thermalState = ThermalState::nominal;
        camera::DroppedBufferType bufferType = camera::DroppedBufferType::video;
        camera::DroppedBufferReason reason = camera::DroppedBufferReason::unknown;
        int count = 0;
        bool enabled = false;   // lowPowerMode; recordingStateChanged: recording
        float percent = 0;      // batteryLevel, 0...1 (−1: unknown)
        std::string text;       // note

        static Event thermalStateChanged(ThermalState state);
        static Event droppedBuffer(camera::DroppedBufferType type, camera::DroppedBufferReason reason, int count);
        static Event lowPowerMode(bool enabled);
        static Event batteryLevel(float percent);
        static Event recordingStateChanged(bool isRecording);
        static Event note(std::string text);

        // "Thermal State: serious", "Dropped 3 video buffers: frameWasLate",
        // "Low Power Mode: enabled", "Battery Level: 46%", "Recording started".
        std::string description() const;
        bool operator==(const Event &) const = default;
    };
    struct TimestampedEvent {
        Date timestamp;
        Event event;
        bool operator==(const TimestampedEvent &) const = default;
    };
    // A finished run of dropped buffers while recording.
    using DropReporter = std::function<void(const Event &run)>;

    static constexpr std::size_t kCapacity = 2000;

    VideoEventLog();

    void log(Event event, Date timestamp = std::chrono::system_clock::now());
    // A note of the camera's (kept under the same rules).
    void log(std::string text) { log(Event::note(std::move(text))); }

    // A copy of the entries, oldest first.
    std::vector<TimestampedEvent> events() const;
    bool isRecording() const;
    double coalesceThreshold() const { return coalesceThreshold_; }
    void setCoalesceThreshold(double seconds) { coalesceThreshold_ = seconds; }
    // Replaces the analytics report (null: the default one).
    void setDropReporter(DropReporter reporter);

    // The analytics event of a run: "frames_dropped" with its three parameters.
    static void reportToAnalytics(const Event &run);

private:
    mutable std::mutex lock_;
    std::deque<TimestampedEvent> events_;  // guarded by lock_
    bool isRecording_ = false;              // guarded by lock_
    DropReporter reporter_;                 // guarded by lock_
    double coalesceThreshold_ = 1.0;
};

}  // namespace app
