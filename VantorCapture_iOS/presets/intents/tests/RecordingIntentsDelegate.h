/*
 * Stands in for the capture side in router tests: action requests append a line to calls, link
 * notices go to notices, and a test compares those vectors with what it expects. Nothing here
 * empties the vectors, so a test that handles several activities on one delegate clears them in
 * between.
 */
#pragma once
// A capture coordinator that records what the router asks of it, one text a call.

#include <App/Lifecycle/IntentRouting.h>
#include <App/PresetStore/Preset.h>

#include <string>
#include <vector>

namespace intents_test {

class RecordingIntentsDelegate final : public app::CaptureIntentsDelegate {
public:
    bool isCurrentModeCapturing() override { return false; }
    // Runs completion before returning and records nothing, so work that waits for the stop
    // continues within the same call. An empty function is skipped, as calling it would throw.
    void stopCurrentCapture(std::function<void()> completion) override
    {
        if (completion)
            completion();
    }
    void takePhoto() override { calls.push_back("takePhoto"); }
    void takeVideo() override { calls.push_back("takeVideo"); }
    void takeSlowShutter() override { calls.push_back("takeSlowShutter"); }
    void triggerShutter() override { calls.push_back("triggerShutter"); }
    void switchModeForURLIntent(app::CaptureModeType mode) override
    {
        // The enum is written as its number, so a mode whose value is 2 gives "switchMode 2".
        calls.push_back("switchMode " + std::to_string(static_cast<int>(mode)));
    }
    void selectSensorForURLIntent(app::CameraSensor sensor) override
    {
        calls.push_back("selectSensor " + std::to_string(static_cast<int>(sensor)));
    }
    void applyPreset(const app::Preset &preset) override { calls.push_back("applyPreset " + preset.name); }
    void applyLockScreenSettings(const app::UserActivity &activity) override
    {
        const std::string *n = activity.text("n");
        calls.push_back(n ? "applyLockScreenSettings " + *n : "applyLockScreenSettings");
    }
    void showMediaLocationSettings() override { calls.push_back("showMediaLocationSettings"); }
    void showLinkNotice(const std::string &text) override { notices.push_back(text); }

    std::vector<std::string> calls;
    std::vector<std::string> notices;
};

}  // namespace intents_test
