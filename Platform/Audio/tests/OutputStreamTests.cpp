// Output streams: the simulated speaker (sound rendered only when a test plays
// it) and PulseAudio (a server of the test's own, its null sink's monitor
// recorded and measured).

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Audio/OutputStream.h>

#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "support/PulseFixture.h"
#include "support/SoundAnalysis.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

using namespace platform::audio;

namespace {

// A sine of `hz` at `amplitude` on every channel, its phase running on from
// call to call; it counts the frames asked for.
struct Tone {
    double hz = 1000, amplitude = 0.5, rate = 48000;
    std::uint32_t channels = 2;
    std::atomic<std::int64_t> frames{0};
    std::atomic<std::int64_t> lastLatency{-1};

    RenderFunction render()
    {
        return [this](float *samples, std::size_t count, std::int64_t latency) {
            const std::int64_t first = frames.fetch_add(std::int64_t(count));
            lastLatency = latency;
            for (std::size_t i = 0; i < count; ++i) {
                const double t = double(first + std::int64_t(i)) / rate;
                const auto value = float(amplitude * std::sin(2 * std::numbers::pi * hz * t));
                for (std::uint32_t c = 0; c < channels; ++c)
                    samples[i * channels + c] = value;
            }
        };
    }
};

using OutputStreamTest = AudioSessionTest;

// The speaker plays what a stream renders, in its format, only when asked; a
// stopped stream renders no more.
TEST_F(OutputStreamTest, SimulatedSpeakerPlaysWhatTheStreamRenders)
{
    Tone tone;
    tone.rate = 16000;
    auto stream = session().openOutputStream({16000, 2, 256}, tone.render());
    ASSERT_TRUE(stream) << text(stream.error());
    EXPECT_EQ(backend_->outputStreamCount(), 1u);
    EXPECT_EQ(tone.frames, 0);  // nothing without the speaker asking

    const auto played = backend_->play(1600);
    ASSERT_EQ(played.size(), 3200u);
    EXPECT_EQ(tone.frames, 1600);
    EXPECT_EQ(tone.lastLatency, 0);
    const auto left = audiotest::channelOf(played, 2, 0), right = audiotest::channelOf(played, 2, 1);
    EXPECT_EQ(left, right);
    EXPECT_NEAR(audiotest::frequency(left, 16000, 0, left.size()), 1000.0, 1.0);
    EXPECT_NEAR(audiotest::rms(left, 0, left.size()), 0.5 / std::sqrt(2.0), 0.005);

    (*stream)->stop();
    EXPECT_EQ(backend_->outputStreamCount(), 0u);
    EXPECT_TRUE(backend_->play(100).empty());
    EXPECT_EQ(tone.frames, 1600);
}

// Streams that cannot open say why, and open nothing.
TEST_F(OutputStreamTest, OpeningIsRefusedWithTheReason)
{
    Tone tone;
    struct Case {
        const char *name;
        OutputStreamFormat format;
        bool render;
        std::optional<std::string> uid;
        bool refuse;
        SessionError error;
    };
    const Case cases[] = {
        {"rate too low", {4000, 2, 256}, true, {}, false, SessionError::valueOutOfRange},
        {"no channels", {48000, 0, 256}, true, {}, false, SessionError::valueOutOfRange},
        {"tiny buffers", {48000, 2, 8}, true, {}, false, SessionError::valueOutOfRange},
        {"no render function", {48000, 2, 256}, false, {}, false, SessionError::valueOutOfRange},
        {"unknown output", {48000, 2, 256}, true, std::string("HDMI"), false, SessionError::unknownPort},
        {"refused", {48000, 2, 256}, true, {}, true, SessionError::refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend_->refuse("output", c.refuse);
        auto stream = backend_->openOutputStream({c.uid, c.format, c.render ? tone.render() : RenderFunction{}});
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), c.error);
        EXPECT_EQ(backend_->outputStreamCount(), 0u);
    }
    backend_->refuse("output", false);
    // The speaker by its uid.
    EXPECT_TRUE(backend_->openOutputStream({std::string("Speaker"), {48000, 2, 256}, tone.render()}));
}

class PulseOutputTest : public audiotest::PulseFixture {
protected:
    void SetUp() override
    {
        startServer("po", false);
        if (IsSkipped() || HasFatalFailure())
            return;
        // A sink of the test's own, the default.
        ASSERT_TRUE(server_->addSink("out", 48000, 2, true)) << server_->pactl("list short sinks");
        backend_ = PulseAudioBackend::make(std::chrono::seconds(15));
        ASSERT_TRUE(backend_->serverAvailable());
    }
    void TearDown() override
    {
        backend_.reset();
        PulseFixture::TearDown();
    }
    std::shared_ptr<PulseAudioBackend> backend_;
};

// A tone rendered into the default sink comes out of its monitor at its
// frequency and level, without holes; the stream shows as the sink's input
// while open and goes at stop.
TEST_F(PulseOutputTest, ToneReachesTheSinkAtItsFrequencyAndLevel)
{
    const auto file = folder_ / "out.raw";
    auto recording = server_->recordSink("out", file, 48000, 2);
    ASSERT_TRUE(recording.running());
    Tone tone;
    tone.hz = 1000;
    tone.amplitude = 0.5;
    // 0.2 s buffers (0.4 s ahead): a loaded machine does not run the output dry.
    auto stream = backend_->openOutputStream({std::nullopt, {48000, 2, 9600}, tone.render()});
    ASSERT_TRUE(stream) << text(stream.error());
    EXPECT_NE(server_->list("sink-inputs").find("float32le 2ch 48000Hz"), std::string::npos)
        << server_->list("sink-inputs");

    // Two seconds of recording hold over a second of the tone.
    ASSERT_TRUE(audiotest::PulseServer::Recording::waitForSeconds(file, 2.0, 48000, 2));
    (*stream)->stop();
    recording.stop();
    const auto samples = audiotest::readFloats(file);
    const auto left = audiotest::channelOf(samples, 2, 0), right = audiotest::channelOf(samples, 2, 1);
    const auto span = audiotest::loudSpan(left, 480, 0.1);
    ASSERT_TRUE(span);
    ASSERT_GE(span->last - span->first, 48000u);
    // Well inside the loud stretch: a tenth of a second in from its start.
    const std::size_t first = span->first + 4800, last = span->last - 4800;
    EXPECT_NEAR(audiotest::frequency(left, 48000, first, last), 1000.0, 2.0);
    EXPECT_NEAR(audiotest::frequency(right, 48000, first, last), 1000.0, 2.0);
    EXPECT_NEAR(audiotest::rms(left, first, last), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_EQ(audiotest::longestQuiet(left, first, last, 480, 0.1), 0u);
    EXPECT_GE(tone.lastLatency, 0);
    EXPECT_LT(tone.lastLatency, std::int64_t(2000000000));

    // The server drops the stream when it sees the disconnect.
    bool gone = false;
    for (int tries = 0; tries < 300 && !gone; ++tries) {
        gone = server_->list("sink-inputs").find("float32le 2ch 48000Hz") == std::string::npos;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << server_->list("sink-inputs");
    (*stream)->stop();  // again: nothing
}

// Without a server the stream is refused within its bounded wait.
TEST(PulseOutputStreamTest, AbsentServerIsNoAudioInput)
{
    const char *previous = std::getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-pulse-server", 1);
    auto backend = PulseAudioBackend::make(std::chrono::milliseconds(300));
    Tone tone;
    auto stream = backend->openOutputStream({std::nullopt, {}, tone.render()});
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), SessionError::noAudioInput);
    EXPECT_EQ(tone.frames, 0);
}

}  // namespace
