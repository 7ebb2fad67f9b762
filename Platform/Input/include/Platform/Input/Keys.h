#pragma once
// Hardware keys that work as a shutter: the volume keys and the camera keys, as
// events with their phase and the time they were seen (the dispatch clock, so that
// tests drive them with a ManualClock).
//
// A source reports `began` when a key goes down, `repeated` for every auto-repeat
// while it is held (the platform's key repeat), `ended` when it comes up and
// `cancelled` when the window lost the keyboard with the key still down (its
// release will never be seen). A source never changes the system's volume: the
// keys are read, not acted on.
//
// Thread rules: a source calls its handler on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <Platform/Dispatch/Clock.h>

namespace platform::input {

enum class HardwareKey : std::uint8_t { volumeUp, volumeDown, camera, cameraFocus };
enum class KeyPhase : std::uint8_t { began, repeated, ended, cancelled };

std::string_view text(HardwareKey key);  // "volume up", "volume down", "camera", "camera focus"
std::string_view text(KeyPhase phase);   // "began", "repeated", "ended", "cancelled"

struct KeyEvent {
    HardwareKey key = HardwareKey::volumeUp;
    KeyPhase phase = KeyPhase::began;
    dispatch::Clock::TimePoint timestamp{};
    bool operator==(const KeyEvent &) const = default;
};

using KeyHandler = std::function<void(const KeyEvent &)>;

class KeySource {
public:
    virtual ~KeySource() = default;
    // One handler; a new one replaces the old, an empty one stops delivery.
    virtual void setHandler(KeyHandler handler) = 0;
    // Whether the source sees releases (`ended`), not only presses: a shutter that
    // acts on release needs it.
    virtual bool reportsReleases() const = 0;
};

// Scripted key events for tests and tools: each call delivers one event stamped
// with the dispatch clock's time (or the given time).
class SimulatedKeySource final : public KeySource {
public:
    explicit SimulatedKeySource(bool reportsReleases = true) : reportsReleases_(reportsReleases) {}
    void setHandler(KeyHandler handler) override { handler_ = std::move(handler); }
    bool reportsReleases() const override { return reportsReleases_; }
    void send(HardwareKey key, KeyPhase phase, std::optional<dispatch::Clock::TimePoint> at = std::nullopt);

private:
    KeyHandler handler_;
    bool reportsReleases_;
};

// The key a platform key code names, if it is one of ours. Qt's codes:
// Qt::Key_VolumeUp, Key_VolumeDown, Key_Camera, Key_CameraFocus.
std::optional<HardwareKey> hardwareKeyForQtKey(int qtKey);

}  // namespace platform::input
