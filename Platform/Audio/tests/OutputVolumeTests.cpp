// The machine's output volume: kept by the simulated phone (tests), and the
// default sink's volume on PulseAudio (a server of the test's own, read back with
// pactl); without a server a clear error within the bounded wait.

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>

#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "support/PulseFixture.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <regex>

using namespace platform::audio;

namespace {

using OutputVolumeTest = AudioSessionTest;

// Values inside 0…1 are set and heard by the observers; others change nothing.
TEST_F(OutputVolumeTest, TheSessionSetsVolumesInsideTheRangeOnly)
{
    ASSERT_TRUE(session().outputVolume());
    EXPECT_EQ(*session().outputVolume(), SimulatedAudioBackend::kInitialOutputVolume);
    std::vector<float> heard;
    const auto observer = session().addOutputVolumeObserver([&](float v) { heard.push_back(v); });
    struct Case {
        float value;
        bool accepted;
    };
    const Case cases[] = {{0.3f, true},  {0.0f, true},   {1.0f, true},
                          {-0.01f, false}, {1.2f, false}, {std::numeric_limits<float>::quiet_NaN(), false},
                          {std::numeric_limits<float>::infinity(), false}};
    float expected = SimulatedAudioBackend::kInitialOutputVolume;
    std::vector<float> expectedHeard;
    for (const auto &c : cases) {
        const auto set = session().setOutputVolume(c.value);
        EXPECT_EQ(bool(set), c.accepted) << c.value;
        if (!set)
            EXPECT_EQ(set.error(), SessionError::valueOutOfRange) << c.value;
        if (c.accepted) {
            expected = c.value;
            expectedHeard.push_back(c.value);
        }
        ASSERT_TRUE(session().outputVolume());
        EXPECT_EQ(*session().outputVolume(), expected) << c.value;
    }
    EXPECT_EQ(heard, expectedHeard);
    EXPECT_EQ(backend_->outputVolumesSet(), expectedHeard);

    // A refusal of the backend is the caller's to see; the volume and the observers
    // stay as they were.
    backend_->refuse("outputVolume");
    const auto refused = session().setOutputVolume(0.7f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SessionError::refused);
    EXPECT_EQ(*session().outputVolume(), expected);
    EXPECT_EQ(heard, expectedHeard);
    session().removeOutputVolumeObserver(observer);
    backend_->refuse("outputVolume", false);
    ASSERT_TRUE(session().setOutputVolume(0.4f));
    EXPECT_EQ(heard, expectedHeard) << "removed observers hear nothing";
}

class PulseVolumeTest : public audiotest::PulseFixture {
protected:
    void SetUp() override
    {
        startServer("pv", false);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(server_->addSink("nul", 48000, 2, true)) << server_->pactl("list short sinks");
        backend_ = PulseAudioBackend::make(std::chrono::seconds(15));
        ASSERT_TRUE(backend_->serverAvailable());
    }
    void TearDown() override
    {
        backend_.reset();
        PulseFixture::TearDown();
    }
    // The default sink's channel volumes in percent, as pactl prints them.
    std::vector<int> pactlPercents() const
    {
        const std::string text = server_->pactl("get-sink-volume @DEFAULT_SINK@");
        std::vector<int> percents;
        const std::regex percent(R"((\d+)%)");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), percent); it != std::sregex_iterator(); ++it)
            percents.push_back(std::stoi((*it)[1]));
        return percents;
    }
    std::shared_ptr<PulseAudioBackend> backend_;
};

// A set volume is on every channel of the default sink; a volume set outside
// (pactl) reads back, unequal channels as their average.
TEST_F(PulseVolumeTest, TheDefaultSinksVolumeIsSetOnEveryChannelAndReadBack)
{
    for (float value : {0.3f, 1.0f, 0.0f}) {
        const auto set = backend_->setOutputVolume(value);
        ASSERT_TRUE(set) << text(set.error());
        const int percent = int(std::lround(value * 100));
        EXPECT_EQ(pactlPercents(), (std::vector<int>{percent, percent})) << server_->pactl("get-sink-volume @DEFAULT_SINK@");
        const auto read = backend_->outputVolume();
        ASSERT_TRUE(read) << text(read.error());
        EXPECT_NEAR(*read, value, 0.001f);
    }
    ASSERT_EQ(server_->pactl("set-sink-volume nul 20% 40%"), "");
    const auto read = backend_->outputVolume();
    ASSERT_TRUE(read) << text(read.error());
    EXPECT_NEAR(*read, 0.3f, 0.005f);
    // The session over this backend: the same volume.
    AudioSession::sharedInstance().setBackend(backend_);
    EXPECT_TRUE(AudioSession::sharedInstance().setOutputVolume(0.3f));
    AudioSession::sharedInstance().setBackend(nullptr);
    EXPECT_EQ(pactlPercents(), (std::vector<int>{30, 30}));
}

// Without a server both are noAudioInput (after the bounded wait, no hang).
TEST(PulseVolumeAbsentServerTest, NoServerIsNoAudioInputWithoutHanging)
{
    const char *previous = std::getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-pulse-server", 1);
    auto backend = PulseAudioBackend::make(std::chrono::milliseconds(300));
    const auto read = backend->outputVolume();
    const auto set = backend->setOutputVolume(0.3f);
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), SessionError::noAudioInput);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), SessionError::noAudioInput);
}

}  // namespace
