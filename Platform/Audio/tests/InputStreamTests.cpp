#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Audio/InputStream.h>

#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "support/PulseFixture.h"

#include <Testing/ShortFolder.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

using namespace platform::audio;
using platform::media::SampleBuffer;
using platform::media::Time;

namespace {

constexpr std::int64_t kSecond = 1000000000;

struct Collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<SampleBuffer>> buffers;

    std::function<void(std::shared_ptr<SampleBuffer>)> handler()
    {
        return [this](std::shared_ptr<SampleBuffer> buffer) {
            std::lock_guard lock(mutex);
            buffers.push_back(std::move(buffer));
            changed.notify_all();
        };
    }
    // Waits (bounded) for `wanted` buffers of a live stream, stops it and gives
    // what came, after checking that the first `contiguous` follow each other in
    // `format`, stamped near the monotonic clock's now (within `seconds`).
    std::vector<std::shared_ptr<SampleBuffer>> liveBuffers(InputStream &stream, std::size_t wanted,
                                                           std::size_t contiguous, const InputStreamFormat &format,
                                                           double seconds);
    std::size_t count()
    {
        std::lock_guard lock(mutex);
        return buffers.size();
    }
};

std::vector<std::int16_t> samplesOf(const SampleBuffer &buffer)
{
    std::vector<std::int16_t> samples(buffer.audioData().size() / 2);
    std::memcpy(samples.data(), buffer.audioData().data(), samples.size() * 2);
    return samples;
}

// Every buffer: 16-bit PCM of the format, `frames` frames, starting where the
// previous one ended.
void expectContiguous(const std::vector<std::shared_ptr<SampleBuffer>> &buffers, const InputStreamFormat &format)
{
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        ASSERT_TRUE(buffers[i]);
        EXPECT_EQ(buffers[i]->mediaType(), platform::media::media_type::audio);
        EXPECT_EQ(buffers[i]->audioFormat(), format.description());
        EXPECT_EQ(buffers[i]->numSamples(), std::int64_t(format.framesPerBuffer));
        if (i > 0) {
            const Time expected = Time::make(buffers[i - 1]->presentationTime().value + format.framesPerBuffer,
                                             buffers[i - 1]->presentationTime().timescale);
            EXPECT_EQ(buffers[i]->presentationTime(), expected) << "buffer " << i;
        }
    }
}

std::vector<std::shared_ptr<SampleBuffer>> Collected::liveBuffers(InputStream &stream, std::size_t wanted,
                                                                  std::size_t contiguous, const InputStreamFormat &format,
                                                                  double seconds)
{
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return buffers.size() >= wanted; });
    }
    stream.stop();
    std::vector<std::shared_ptr<SampleBuffer>> taken;
    {
        std::lock_guard lock(mutex);
        taken = buffers;
    }
    EXPECT_GE(taken.size(), wanted);
    if (taken.size() < contiguous)
        return taken;
    expectContiguous({taken.begin(), taken.begin() + long(contiguous)}, format);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const double nowSeconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    EXPECT_NEAR(taken.front()->presentationTime().seconds(), nowSeconds, seconds);
    // Times come from when the sound reached us, the quickest of the reads before the
    // first buffer: they are late by that read's delay, which a loaded machine makes
    // tens of milliseconds (the later reads can be quicker). Never more than that.
    EXPECT_LE(taken.back()->presentationTime().seconds(), nowSeconds + 0.5);
    return taken;
}

}  // namespace

// Sound arrives in pieces of any size (odd byte counts included): it leaves in
// buffers of the asked size, stamped with the clock time of their first frame
// (the earliest estimate before the first buffer), contiguous; a hole becomes
// silence; sound that arrives sooner than before never moves the times back; a
// clock that runs ahead (sound lost) moves them forward.
TEST(InputBufferCutterTest, CutsStampsFillsHolesAndFollowsTheClock)
{
    const InputStreamFormat format{1000, 2, 100};  // 1000 frames/s, stereo: 4 bytes a frame
    InputBufferCutter cutter(format);
    Collected collected;
    auto handler = collected.handler();

    std::vector<std::int16_t> ramp(2 * 250);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::int16_t(i);
    // 250 frames read at 1 s: frame 750 (1000 frames/s) is the first.
    cutter.append(ramp.data(), 333, kSecond, handler);  // 83 frames and one byte
    cutter.append(reinterpret_cast<const std::uint8_t *>(ramp.data()) + 333, ramp.size() * 2 - 333, kSecond, handler);
    ASSERT_EQ(collected.count(), 2u);  // 50 frames wait
    EXPECT_EQ(collected.buffers[0]->presentationTime(), Time::make(750, 1000));
    EXPECT_EQ(samplesOf(*collected.buffers[1]).front(), 200);  // the ramp goes on across the pieces

    // A hole of 50 frames, 10 ms late: within the drift, so the times go on.
    cutter.append(nullptr, 50 * 4, kSecond + 60 * kSecond / 1000, handler);
    ASSERT_EQ(collected.count(), 3u);
    const auto third = samplesOf(*collected.buffers[2]);
    EXPECT_EQ(third[0], 400);
    EXPECT_EQ(third[99], 499);
    EXPECT_TRUE(std::all_of(third.begin() + 100, third.end(), [](auto s) { return s == 0; }));
    expectContiguous(collected.buffers, format);

    // 100 frames read 20 ms later: the clock puts them 70 ms before where the
    // stream is (they came through sooner than the first ones): the times go on.
    std::vector<std::int16_t> more(2 * 100, 7);
    cutter.append(more.data(), more.size() * 2, kSecond + 80 * kSecond / 1000, handler);
    ASSERT_EQ(collected.count(), 4u);
    expectContiguous(collected.buffers, format);

    // The clock jumps 2 s ahead (the server dropped sound): the next buffer starts from it.
    cutter.append(more.data(), more.size() * 2, 4 * kSecond, handler);
    ASSERT_EQ(collected.count(), 5u);
    EXPECT_EQ(collected.buffers[4]->presentationTime(), Time::make(3900, 1000));
}

// After the first buffer, a read that comes late (its thread was held up: the clock
// runs ahead once, then the reads come on time again) leaves the times going on;
// a clock ahead at every read for a second (sound lost) moves them forward by the
// least of its leads, once.
TEST(InputBufferCutterTest, LateReadsKeepTheTimesLostSoundMovesThem)
{
    const InputStreamFormat format{1000, 1, 100};  // 1000 frames/s, mono: 2 bytes a frame
    InputBufferCutter cutter(format);
    Collected collected;
    auto handler = collected.handler();
    const std::vector<std::int16_t> piece(100, 3);  // 100 ms of sound a read
    auto read = [&](std::int64_t at) { cutter.append(piece.data(), piece.size() * 2, at, handler); };
    const std::int64_t ms = kSecond / 1000;

    // Piece k is recorded from (k - 1) * 100 ms to k * 100 ms. On time: read at its end.
    for (int k = 1; k <= 5; ++k)
        read(k * 100 * ms);
    ASSERT_EQ(collected.count(), 5u);
    EXPECT_EQ(collected.buffers[0]->presentationTime(), Time::make(0, 1000));
    // The thread held up for 300 ms: pieces 6-9 are read at once at 900 ms (the first
    // of them seems 300 ms late), then on time again.
    for (int k = 6; k <= 9; ++k)
        read(900 * ms);
    for (int k = 10; k <= 25; ++k)
        read(k * 100 * ms);
    ASSERT_EQ(collected.count(), 25u);
    expectContiguous(collected.buffers, format);

    // From here 200 ms of sound never come: every read is 200-260 ms ahead of the
    // stream. The times go on until the clock has been ahead for a second; then they
    // move 200 ms forward, once.
    const std::size_t before = collected.count();
    for (int k = 26; k <= 55; ++k)
        read((200 + k * 100 + (k % 3) * 30) * ms);
    ASSERT_EQ(collected.count(), before + 30);
    std::vector<std::int64_t> gaps;
    for (std::size_t i = before; i < collected.count(); ++i)
        gaps.push_back(collected.buffers[i]->presentationTime().value - collected.buffers[i - 1]->presentationTime().value - 100);
    EXPECT_EQ(std::count(gaps.begin(), gaps.end(), 200), 1) << ::testing::PrintToString(gaps);
    EXPECT_EQ(std::count(gaps.begin(), gaps.end(), 0), 29) << ::testing::PrintToString(gaps);
}

using InputStreamTest = AudioSessionTest;

// The simulated microphone records its tone into every open stream until the
// stream stops.
TEST_F(InputStreamTest, SimulatedMicrophoneRecordsItsToneUntilStopped)
{
    Collected collected;
    const InputStreamFormat format{48000, 1, 1024};
    auto stream = session().openInputStream(format, collected.handler());
    ASSERT_TRUE(stream) << text(stream.error());
    backend_->record(0.1, 5 * kSecond);  // 4800 frames: four buffers, 704 frames wait
    ASSERT_EQ(collected.count(), 4u);
    expectContiguous(collected.buffers, format);
    EXPECT_EQ(collected.buffers[0]->presentationTime(), Time::make(5 * 48000 - 4800, 48000));
    // A 1 kHz sine at a quarter of full scale: RMS 8192 / sqrt(2).
    double sum = 0;
    const auto samples = samplesOf(*collected.buffers[1]);
    for (auto s : samples)
        sum += double(s) * s;
    EXPECT_NEAR(std::sqrt(sum / double(samples.size())), 8192 / std::sqrt(2.0), 60);

    (*stream)->stop();
    backend_->record(0.1, 6 * kSecond);
    EXPECT_EQ(collected.count(), 4u);
    (*stream)->stop();  // again: nothing happens
}

// The session's input gain scales what the streams record, also the ones already
// open: the simulated tone (a quarter of full scale) at 0.5 as it is, half as loud
// at 0.25, twice at 1, silent at 0; loud samples saturate instead of wrapping.
TEST_F(InputStreamTest, TheInputGainScalesWhatIsRecorded)
{
    Collected collected;
    const InputStreamFormat format{48000, 1, 1024};
    auto stream = session().openInputStream(format, collected.handler());
    ASSERT_TRUE(stream) << text(stream.error());
    struct Case {
        float gain;
        double rms;
    };
    const double tone = 8192 / std::sqrt(2.0);
    std::int64_t at = 5 * kSecond;
    for (const auto &c : {Case{0.5f, tone}, Case{0.25f, tone / 2}, Case{1.0f, tone * 2}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.gain);
        ASSERT_TRUE(session().setInputGain(c.gain));
        const std::size_t before = collected.count();
        backend_->record(0.1, at += kSecond);
        ASSERT_GT(collected.count(), before);
        double sum = 0;
        const auto samples = samplesOf(*collected.buffers.back());
        for (auto v : samples)
            sum += double(v) * v;
        EXPECT_NEAR(std::sqrt(sum / double(samples.size())), c.rms, 60);
    }
    (*stream)->stop();

    std::vector<std::uint8_t> loud(8);
    const std::int16_t in[4] = {30000, -30000, 100, -1};
    std::memcpy(loud.data(), in, sizeof in);
    const auto buffer = SampleBuffer::makeAudio(format.description(), loud, Time::make(0, 48000));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(samplesOf(*applyInputGain(buffer, 1.0f)), (std::vector<std::int16_t>{32767, -32768, 200, -2}));
    EXPECT_EQ(applyInputGain(buffer, 0.5f), buffer) << "unity hands the buffer itself back";
    ASSERT_TRUE(session().setInputGain(0.5f));
}

// The app's default microphone is live: while a stream is open it hears its tone
// in real time, stamped on the monotonic clock, and nothing after the stop.
TEST(LiveSimulatedMicrophone, RecordsItsToneAsItHappens)
{
    auto backend = SimulatedAudioBackend::makePhone();
    backend->setLive(true);
    Collected collected;
    const InputStreamFormat format{44100, 2, 441};
    auto stream = backend->openInputStream({std::nullopt, format, collected.handler()});
    ASSERT_TRUE(stream) << text(stream.error());
    // A quarter second of sound.
    const auto buffers = collected.liveBuffers(**stream, 25, 25, format, 30.0);
    ASSERT_GE(buffers.size(), 25u);
    double sum = 0;
    const auto samples = samplesOf(*buffers[10]);
    for (auto v : samples)
        sum += double(v) * v;
    EXPECT_NEAR(std::sqrt(sum / double(samples.size())), 8192 / std::sqrt(2.0), 100);
    EXPECT_EQ(collected.count(), buffers.size()) << "nothing after the stop";
}

TEST_F(InputStreamTest, OpeningIsRefusedWithTheReason)
{
    Collected collected;
    struct Case {
        const char *name;
        std::function<void(SimulatedAudioBackend &)> setUp;
        InputStreamFormat format;
        SessionError error;
    };
    const Case cases[] = {
        {"no permission", [](auto &b) { b.setRecordPermission(RecordPermission::denied); }, {}, SessionError::refused},
        {"no input", [](auto &b) { b.setInputs(std::nullopt); }, {}, SessionError::noAudioInput},
        {"refused", [](auto &b) { b.refuse("stream"); }, {}, SessionError::refused},
        {"bad rate", [](auto &) {}, {100, 1, 1024}, SessionError::valueOutOfRange},
        {"no channels", [](auto &) {}, {48000, 0, 1024}, SessionError::valueOutOfRange},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.setUp(*backend_);
        const auto stream = session().openInputStream(c.format, collected.handler());
        ASSERT_FALSE(stream);
        EXPECT_EQ(stream.error(), c.error);
    }
}

// The preferred input is recorded; one that was taken out leaves the default.
TEST_F(InputStreamTest, PreferredInputThatIsGoneLeavesTheDefault)
{
    PortDescription usb{port_type::usbAudio, "USB Mic", "usb-1", {}, {}, 1};
    backend_->connect(usb);
    ASSERT_TRUE(session().setPreferredInput(usb));
    Collected collected;
    EXPECT_TRUE(session().openInputStream({}, collected.handler()));
    backend_->disconnect("usb-1");
    EXPECT_TRUE(session().openInputStream({}, collected.handler()));
}

// A PulseAudio server of the test's own (never the user's), in a folder of the test.
class PulseTest : public audiotest::PulseFixture {
protected:
    void SetUp() override
    {
        startServer("pa", true);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The server is known to answer: a bound generous enough for a loaded machine.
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

// Records from the default source (the server's microphone, which hears a
// tone) and checks the buffers' format and times.
TEST_F(PulseTest, RecordsFromTheDefaultSource)
{
    Collected collected;
    const InputStreamFormat format{48000, 1, 480};
    auto stream = backend_->openInputStream({std::nullopt, format, collected.handler()});
    ASSERT_TRUE(stream) << text(stream.error());
    // Live sound: a quarter second of it.
    const auto count = collected.liveBuffers(**stream, 25, 20, format, 6.0).size();
    EXPECT_EQ(collected.count(), count);  // nothing after stop

    // An unknown source is refused.
    auto unknown = backend_->openInputStream({std::string("vantor.no.such.source"), format, collected.handler()});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), SessionError::unknownPort);
}

// A reader held up (a loaded machine keeps the stream's thread waiting) finds the
// sound recorded meanwhile waiting for it: that sound keeps its times, following on
// from the buffers before, rather than being taken as recorded at the late read
// (which left a hole of silence and moved the rest of the sound later).
TEST_F(PulseTest, SoundReadLateKeepsItsTimes)
{
    Collected collected;
    const InputStreamFormat format{44100, 1, 1024};
    auto collect = collected.handler();
    int handed = 0;
    // The stream's thread, held up for 400 ms at the 20th buffer and at the 40th.
    auto stream = backend_->openInputStream({std::nullopt, format, [&](std::shared_ptr<SampleBuffer> buffer) {
                                                 collect(std::move(buffer));
                                                 if (++handed == 20 || handed == 40)
                                                     std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                             }});
    ASSERT_TRUE(stream) << text(stream.error());
    // From the 10th buffer on (the first ones settle the stream's start).
    auto taken = collected.liveBuffers(**stream, 80, 0, format, 30.0);
    ASSERT_GE(taken.size(), 80u);
    expectContiguous({taken.begin() + 10, taken.end()}, format);
}

// A microphone plugged in while the session runs (a source added to the server)
// raises a new-device route change, one taken out an old-device one; the inputs
// follow.
TEST_F(PulseTest, AMicrophonePluggedInOrTakenOutRaisesARouteChange)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RouteChangeReason> reasons;
    backend_->setRouteChangeHandler([&](RouteChangeReason reason) {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
        changed.notify_all();
    });
    auto waitFor = [&](RouteChangeReason reason) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(15), [&] {
            return std::find(reasons.begin(), reasons.end(), reason) != reasons.end();
        });
    };
    auto hasInput = [&](const std::string &uid) {
        const auto inputs = backend_->inputs().value_or(std::vector<PortDescription>{});
        return std::any_of(inputs.begin(), inputs.end(), [&](const auto &p) { return p.uid == uid; });
    };
    EXPECT_FALSE(hasInput("usb_microphone"));
    std::string module = server_->pactl("load-module module-null-source source_name=usb_microphone");
    module.erase(module.find_last_not_of(" \n") + 1);
    ASSERT_FALSE(module.empty());
    ASSERT_TRUE(waitFor(RouteChangeReason::newDeviceAvailable));
    EXPECT_TRUE(hasInput("usb_microphone"));
    server_->pactl("unload-module " + module);
    ASSERT_TRUE(waitFor(RouteChangeReason::oldDeviceUnavailable));
    EXPECT_FALSE(hasInput("usb_microphone"));
    backend_->setRouteChangeHandler({});
}

// Without a server the stream is refused within its bounded wait.
TEST(PulseInputStreamTest, AbsentServerIsNoAudioInput)
{
    const char *previous = std::getenv("PULSE_SERVER");
    const std::string saved = previous ? previous : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-pulse-server", 1);
    auto backend = PulseAudioBackend::make(std::chrono::milliseconds(300));
    auto stream = backend->openInputStream({std::nullopt, {}, [](auto) {}});
    if (previous)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), SessionError::noAudioInput);
}
