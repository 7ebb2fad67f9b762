/*
 * Drives the shared session fixture through its simulated backend: tests change the backend or the
 * session's preferences, then read the results back through the session. The last test needs no
 * fixture and builds a PulseAudio backend of its own, pointed at a socket path through the
 * environment.
 */
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include <gtest/gtest.h>

#include "SessionFixture.h"

#include <chrono>
#include <cstdlib>

using namespace platform::audio;


TEST_F(AudioSessionTest, PreferencesShapeTheRouteAndTheChannelCount)
{
    const auto inputs = session().availableInputs();
    ASSERT_TRUE(inputs && inputs->size() == 1);
    const auto mic = inputs->front();
    EXPECT_EQ(mic.portType, port_type::builtInMic);
    ASSERT_TRUE(mic.preferredDataSource);
    EXPECT_EQ(mic.preferredDataSource->dataSourceName, "Bottom");  // the first until one is chosen
    EXPECT_EQ(session().inputNumberOfChannels(), 1);

    const auto front = mic.dataSources->at(1);
    ASSERT_TRUE(session().setPreferredDataSource(mic, front));
    ASSERT_TRUE(session().setPreferredPolarPattern(mic, front, PolarPattern::stereo));
    // `mic` is a copy taken before the choices were made, so the route is read afresh to see them.
    // The stereo pattern is what takes the channel count from 1 to 2.
    const auto route = session().currentRoute();
    ASSERT_EQ(route.inputs.size(), 1u);
    EXPECT_EQ(route.inputs[0].preferredDataSource->dataSourceName, "Front");
    EXPECT_EQ(route.inputs[0].preferredDataSource->preferredPolarPattern, PolarPattern::stereo);
    EXPECT_EQ(session().inputNumberOfChannels(), 2);
    EXPECT_EQ(route.outputs.at(0).portType, port_type::builtInSpeaker);

    // The back microphone has no stereo pattern; unknown sources are refused.
    EXPECT_EQ(session().setPreferredPolarPattern(mic, mic.dataSources->at(2), PolarPattern::stereo).error(),
              SessionError::notSupported);
    // The port passed along is a real one, so `unknownPort` here comes from the data source alone.
    DataSourceDescription missing{99, "Side", Orientation::left, {}, {}};
    EXPECT_EQ(session().setPreferredDataSource(mic, missing).error(), SessionError::unknownPort);
}

TEST_F(AudioSessionTest, GainRangeRefusalsAndRouteChangeReasons)
{
    struct Case {
        float gain;
        bool accepted;
    };
    // Both ends of 0 to 1 are accepted. The refused values come after the accepted 1, so the gain
    // still reading 1 below shows that a refusal leaves it alone.
    for (const auto &c : {Case{0, true}, Case{1, true}, Case{1.01f, false}, Case{-0.01f, false}})
        EXPECT_EQ(session().setInputGain(c.gain).has_value(), c.accepted) << c.gain;
    EXPECT_FLOAT_EQ(session().inputGain(), 1);
    backend_->refuse("category");
    EXPECT_EQ(session().setCategory("AVAudioSessionCategoryPlayAndRecord", "AVAudioSessionModeVideoRecording", 13).error(),
              SessionError::refused);

    std::vector<RouteChangeReason> reasons;
    // The vector is read without a lock or a wait, so the observer must have run by the time
    // `connect` and `disconnect` return.
    const auto id = session().addRouteChangeObserver([&](RouteChangeReason r) { reasons.push_back(r); });
    backend_->connect({port_type::usbAudio, "USB Mic", "usb-1", {}, {}, 2});
    backend_->disconnect("usb-1");
    // Removed before the second connection, which must therefore add no third reason.
    session().removeRouteChangeObserver(id);
    backend_->connect({port_type::usbAudio, "USB Mic", "usb-2", {}, {}, 2});
    EXPECT_EQ(reasons, (std::vector<RouteChangeReason>{RouteChangeReason::newDeviceAvailable,
                                                        RouteChangeReason::oldDeviceUnavailable}));
}

TEST_F(AudioSessionTest, NoInputsIsAClearState)
{
    backend_->setInputs(std::nullopt);
    EXPECT_FALSE(session().availableInputs());
    EXPECT_TRUE(session().currentRoute().inputs.empty());
    EXPECT_EQ(session().inputNumberOfChannels(), 0);
    // The port is made up as well, but having no input at all decides the error.
    EXPECT_EQ(session().setPreferredInput({port_type::builtInMic, "x", "x", {}, {}, 1}).error(),
              SessionError::noAudioInput);
    EXPECT_FALSE(session().isInputGainSettable());
}

// Without a PulseAudio server (a socket path nobody listens on) the backend says
// there is no input, within its bounded wait.
TEST(PulseAudioBackendTest, AbsentServerMeansNoAudioInputWithoutHanging)
{
    const char *previous = std::getenv("PULSE_SERVER");
    // Copied because `setenv` may invalidate the pointer that `getenv` returned.
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-pulse-server", 1);
    auto backend = PulseAudioBackend::make(std::chrono::milliseconds(500));
    // `previous` is only tested for null here: a variable that was set but empty is put back
    // empty, and one that was unset is removed again.
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    EXPECT_FALSE(backend->serverAvailable());
    EXPECT_FALSE(backend->inputs());
    EXPECT_EQ(backend->recordPermission(), RecordPermission::denied);
}
