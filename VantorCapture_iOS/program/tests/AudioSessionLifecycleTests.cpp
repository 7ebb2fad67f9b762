// The audio session through the program's lifecycle: the app leaves for the
// background (the session goes inactive) and comes back (it is set up again with
// the configuration last applied), and a route change while the app is inactive
// chooses the microphone without telling the listeners.

#include "../src/AudioSessionLifecycle.h"

#include <Camera/AudioController.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Dispatch/Dispatch.h>

#include "../../foundation/lifecycle/tests/RecordingDelegate.h"

#include <gtest/gtest.h>

using namespace platform::audio;
using platform::dispatch::MainQueue;
using S = app::ApplicationState;

namespace {

class Listener final : public camera::AudioControllerDelegate {
public:
    int changes = 0;
    void audioControllerConfigurationChanged() override { ++changes; }
};

class AudioSessionLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::bindToCurrentThread();
        backend = SimulatedAudioBackend::makePhone();
        AudioSession::sharedInstance().setBackend(backend);
        controller = std::make_shared<camera::AudioController>();
        listener = std::make_shared<Listener>();
        controller->addObserver(listener);
        lifecycle.emplace(inner, controller);
        driver.emplace(*lifecycle);
        driver->launch(std::nullopt);
        driver->setState(S::active);
        // The camera sets the session up when it attaches the microphone.
        ASSERT_TRUE(controller->setUpAudioController(mono));
        MainQueue::drain();
    }
    void TearDown() override
    {
        driver.reset();
        lifecycle.reset();
        controller.reset();
        MainQueue::drain();
        AudioSession::sharedInstance().setBackend(nullptr);
    }
    const camera::AudioConfiguration mono{camera::BitDepth::b16, camera::SampleRate::k44_1, false, false,
                                          camera::MicrophoneLocation::bottom};
    std::shared_ptr<SimulatedAudioBackend> backend;
    std::shared_ptr<camera::AudioController> controller;
    std::shared_ptr<Listener> listener;
    lifecycle_test::RecordingDelegate inner;
    std::optional<app::AudioSessionLifecycle> lifecycle;
    std::optional<app::LifecycleDriver> driver;
};

}  // namespace

TEST_F(AudioSessionLifecycleTest, TheSessionFollowsTheAppToTheBackgroundAndBack)
{
    auto &session = AudioSession::sharedInstance();
    ASSERT_TRUE(session.isActive());
    driver->setState(S::background);
    EXPECT_FALSE(session.isActive()) << "the background deactivates the session";
    EXPECT_EQ(inner.calls.back(), "background") << "the app's delegate hears of it first";

    // Someone else's session left a different category behind; coming back sets it up again.
    ASSERT_TRUE(session.setCategory("AVAudioSessionCategoryAmbient", "AVAudioSessionModeDefault", 0));
    driver->setState(S::active);
    MainQueue::drain();
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.category(), "AVAudioSessionCategoryPlayAndRecord");
    EXPECT_DOUBLE_EQ(session.sampleRate(), 44100) << "with the configuration last applied";
    ASSERT_TRUE(controller->audioConfiguration());
    EXPECT_EQ(controller->audioConfiguration()->preferMicLocation, camera::MicrophoneLocation::bottom);
}

TEST_F(AudioSessionLifecycleTest, WhileInactiveARouteChangeTellsNobody)
{
    const int before = listener->changes;
    driver->setState(S::inactive);
    const auto usb = [](const char *uid) {
        return PortDescription{port_type::usbAudio, uid, uid,
                               std::vector<DataSourceDescription>{{7, "Capsule", std::nullopt, std::nullopt, {}}}, {}, 1};
    };
    backend->connect(usb("usb"));
    MainQueue::drain();
    EXPECT_EQ(controller->inputType(), port_type::usbAudio) << "the new microphone is still chosen";
    EXPECT_EQ(listener->changes, before) << "but nobody is told while the app is inactive";

    // Active again: the next route change is told.
    driver->setState(S::active);
    backend->connect(usb("usb2"));
    MainQueue::drain();
    EXPECT_GT(listener->changes, before);
}
