#pragma once
// The free-space rules of capturing: when the storage readout shows the bytes left,
// when a recording or time-lapse may not start or must stop, and the monitor that
// checks every 5 s while one runs.

#include <App/CaptureModeValues/CaptureModeValues.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::dispatch {
class Timer;
}

namespace app {

// Bytes. The photo readout shows at most this many; the other modes' readout
// shows below kStorageReadoutBytes; at most kOutOfStorageBytes a recording or
// time-lapse is refused, or stopped.
inline constexpr std::int64_t kPhotoStorageReadoutBytes = 104857599;
inline constexpr std::int64_t kStorageReadoutBytes = 2147483648;
inline constexpr std::int64_t kOutOfStorageBytes = 536870912;

// Whether the storage readout shows `available` for a mode of `type`. Unknown
// capacity shows nothing.
bool showsStorageReadout(CaptureModeType type, std::optional<std::int64_t> available);
// Whether `available` is too little to record: known and at most 512 MiB. An
// unknown capacity (logged where it was read) counts as enough.
bool isOutOfStorage(std::optional<std::int64_t> available);

// The presenter's storage monitoring of a recording or time-lapse. Main thread.
class StorageMonitor {
public:
    static constexpr auto kInterval = std::chrono::seconds(5);

    struct Hooks {
        // The current mode's available capacity (MediaStorageProvider::availableCapacities().first).
        std::function<std::optional<std::int64_t>()> availableCapacity;
        std::function<void(std::int64_t)> updateStorageReadout;
        // hideWideHeader(ofType: storageLow).
        std::function<void()> hideStorageReadout;
        // When the current mode captures: its shutterPressed(), which ends the recording.
        std::function<void()> endCapture;
        std::function<void()> showOutOfStorageAlert;
    };

    explicit StorageMonitor(Hooks hooks);
    ~StorageMonitor();
    StorageMonitor(const StorageMonitor &) = delete;
    StorageMonitor &operator=(const StorageMonitor &) = delete;

    // Shows the readout when it applies, then checks every 5 s on the dispatch
    // clock; a check at or below 512 MiB ends the capture, stops the monitoring
    // and shows the out-of-storage alert. Replaces a running monitoring.
    void start(CaptureModeType type);
    // Hides the readout and ends the timer.
    void stop();
    bool isRunning() const;
    // The check of a burst (every 10th photo): reads the capacity on the utility
    // queue and shows the readout on the main queue when it applies; never stops.
    void checkStorageSpace(CaptureModeType type);

private:
    void tick(CaptureModeType type);
    void showReadoutIfNeeded(CaptureModeType type, std::optional<std::int64_t> available);

    Hooks hooks_;
    std::shared_ptr<platform::dispatch::Timer> timer_;
    std::shared_ptr<StorageMonitor *> self_;  // the timer's and the burst check's way back; reset on destruction
};

}  // namespace app
