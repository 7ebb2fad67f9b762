/*
 * Gives each audio test a phone, services and accessories of its own around the one shared audio
 * session. SetUp installs them and TearDown takes them out again, so that nothing is carried into
 * the next test through the session or the outside services. The model is not built by SetUp: a
 * test calls makeModel once the simulated phone is in the state it wants. What the model does can
 * then be read from the delegate's calls, the analytics events and the crash reporter's lines.
 */
#pragma once
// The audio model's tests: the shared audio session over a fresh simulated
// phone, an audio controller of the test's own that follows the session's route
// changes, recording outside services, and a delegate that records its calls.

#include <App/AudioModel/AudioModel.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <Camera/AudioController.h>
#include <Platform/Accessory/Accessory.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audiomodeltest {

// Both delegate roles write to one list, so a test can check the order of calls across them. Texts
// are compared whole, so their format matters: fmt gives "systemVolume 0.5", while std::to_string
// gives six decimals, as in "gain 0.500000".
struct RecordingAudioDelegate final : app::AudioModelDelegate, app::MotivMicrophoneManagerDelegate {
    std::vector<std::string> calls;
    void audioInputNameChanged(const std::string &name) override { calls.push_back("name " + name); }
    void audioMonitoringDidStart() override { calls.push_back("monitoringDidStart"); }
    void setSystemOutputVolume(float v) override { calls.push_back(fmt::format("systemVolume {}", v)); }
    void audioGainAvailabilityChanged(bool on) override { calls.push_back(std::string("gainAvailable ") + (on ? "1" : "0")); }
    void audioMonitorMixSupportChanged(bool on) override { calls.push_back(std::string("mixSupport ") + (on ? "1" : "0")); }
    void setVolumeButtonsEnabled(bool on) override { calls.push_back(std::string("volumeButtons ") + (on ? "1" : "0")); }
    void microphoneConnected() override { calls.push_back("micConnected"); }
    void microphoneConnectionFailed() override { calls.push_back("micFailed"); }
    void microphoneDisconnected() override { calls.push_back("micDisconnected"); }
    void microphoneDspModeChanged(std::uint32_t v) override { calls.push_back("dsp " + std::to_string(v)); }
    void microphoneStereoWidthChanged(std::uint32_t v) override { calls.push_back("width " + std::to_string(v)); }
    void microphonePolarPatternChanged(std::uint32_t v) override { calls.push_back("pattern " + std::to_string(v)); }
    void microphoneGainChanged(float v) override { calls.push_back("gain " + std::to_string(v)); }
    void microphoneMonitorMixChanged(float v) override { calls.push_back("mix " + std::to_string(v)); }
    // Counts exact matches, argument included: "name BT" does not count "name BOTTOM".
    std::size_t count(const std::string &call) const { return std::size_t(std::count(calls.begin(), calls.end(), call)); }
};

class AudioModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend_ = platform::audio::SimulatedAudioBackend::makePhone();
        session().setBackend(backend_);
        controller_ = std::make_shared<camera::AudioController>();
        // The shared session outlives the test, so its observer holds the controller weakly and
        // does not extend its life.
        std::weak_ptr<camera::AudioController> weak = controller_;
        routeObserver_ = session().addRouteChangeObserver([weak](platform::audio::RouteChangeReason reason) {
            if (auto c = weak.lock())
                c->audioSessionRouteChanged(reason);
        });
        analytics_ = std::make_shared<app::RecordingAnalyticsLogger>();
        crashReporter_ = std::make_shared<app::RecordingCrashReporter>();
        // Installed before a test can build the model, so events from its construction on are
        // recorded.
        app::OutsideServices::setAnalytics(analytics_);
        app::OutsideServices::setCrashReporter(crashReporter_);
        sdk_ = std::make_shared<app::motiv::SimulatedMotivSdk>();
        delegate_ = std::make_shared<RecordingAudioDelegate>();
        auto ports = std::make_unique<platform::accessory::StaticPortSource>();
        // The plain pointer is taken before the move below, which leaves ports empty.
        ports_ = ports.get();
        accessories_ = platform::accessory::AccessoryManager::make({kMicrophoneModel}, std::move(ports));
    }
    void TearDown() override
    {
        // The model goes first, and the queue is drained while the backend, the observer and the
        // services are still in place, so that blocks it left behind do not run against a
        // dismantled setup.
        model_.reset();
        platform::dispatch::MainQueue::drain();
        // Removed before the backend is cleared, so that change cannot reach the controller
        // through this observer.
        session().removeRouteChangeObserver(routeObserver_);
        session().setBackend(nullptr);
        app::OutsideServices::reset();
    }
    // Separate from SetUp so that a test can first change the phone, as the monitor volume test
    // does by connecting a headset. The delegates are set after construction, so calls made while
    // the model is being built are not in the list.
    void makeModel()
    {
        model_ = app::AudioModel::make({controller_, sdk_, nullptr, accessories_});
        model_->delegate.set(delegate_);
        model_->microphoneDelegate.set(delegate_);
    }
    static platform::audio::AudioSession &session() { return platform::audio::AudioSession::sharedInstance(); }
    // Each call builds an equal description, so a test can connect headset() and later disconnect
    // it by headset().uid.
    static platform::audio::PortDescription headset()
    {
        return {platform::audio::port_type::headsetMic, "Headset Microphone", "Wired Headset", std::nullopt,
                std::nullopt, 1};
    }
    // Names come in the order logged and repeats are kept, which lets a test check that an event
    // was sent twice.
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const auto &e : analytics_->events())
            names.push_back(e.name);
        return names;
    }

    std::shared_ptr<platform::audio::SimulatedAudioBackend> backend_;
    std::shared_ptr<camera::AudioController> controller_;
    // The token from addRouteChangeObserver, needed in TearDown to remove that observer.
    std::uint64_t routeObserver_ = 0;
    std::shared_ptr<app::RecordingAnalyticsLogger> analytics_;
    std::shared_ptr<app::RecordingCrashReporter> crashReporter_;
    std::shared_ptr<app::motiv::SimulatedMotivSdk> sdk_;
    std::shared_ptr<RecordingAudioDelegate> delegate_;
    // Null until the test calls makeModel.
    std::shared_ptr<app::AudioModel> model_;
    // The machine's accessories, one port kept by hand: a microphone's port there is an
    // accessory that attaches and leaves.
    static inline const platform::accessory::AccessoryModel kMicrophoneModel{
        0x14ED, 0x1012, "MV88+", "Shure", "MV88+", "1", {"com.shure.motiv"}};
    // Carries the same two identifying numbers as kMicrophoneModel, so the port and the model
    // describe the same accessory.
    static inline const platform::accessory::PortDescription kMicrophonePort{"/nonexistent/microphone", 0x14ED, 0x1012,
                                                                            {}};
    // Not owned: the source itself was moved into AccessoryManager::make.
    platform::accessory::StaticPortSource *ports_ = nullptr;
    std::shared_ptr<platform::accessory::AccessoryManager> accessories_;
};

}  // namespace audiomodeltest
