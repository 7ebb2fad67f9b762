// Movie recording throughput: 1080p30 and 4K30 H.264 and HEVC through our asset
// writer (NV12 camera frames appended as a recorder does, waiting only while the
// input is not ready), beside the ffmpeg command line encoding the same raw
// frames with the same encoder settings (x264 "veryfast" High, x265
// "ultrafast" Main, the same bit rate, one key frame a second, no B-frames).
// Both write a QuickTime movie to the temporary folder. Reported: frames per
// second ("fps") and, for the writer, the time of one append on the caller's
// thread ("enqueue_us", mean; "enqueue_max_us").

#include <Patinor/ColorProfile.h>
#include <Patinor/MetalEngine.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Media/AssetWriter.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <mutex>
#include <thread>
#include <sys/resource.h>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace media = platform::media;

namespace {

constexpr int kFrames = 90;       // 3 s of 30 fps
constexpr int kDistinctFrames = 8;
constexpr std::int64_t kBitRate1080 = 12000000, kBitRate4K = 40000000;

struct Shape {
    int width, height;
    std::int64_t bitRate;
};
// By frame height: 1080 or 2160.
Shape shapeOf(std::int64_t height)
{
    return height == 1080 ? Shape{1920, 1080, kBitRate1080} : Shape{3840, 2160, kBitRate4K};
}

// A moving pattern with some noise, so that the encoders have real work.
std::vector<std::shared_ptr<media::PixelBuffer>> makeFrames(int width, int height)
{
    std::vector<std::shared_ptr<media::PixelBuffer>> frames;
    std::uint32_t noise = 12345;
    for (int f = 0; f < kDistinctFrames; ++f) {
        auto b = media::PixelBuffer::make(width, height, media::pixel_format::yuv420BiPlanarVideoRange);
        for (int y = 0; y < height; ++y) {
            auto *row = b->row(0, y);
            for (int x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                row[x] = std::uint8_t(16 + ((x + 4 * f + y / 2) & 0x7f) + ((noise >> 28) & 7));
            }
        }
        for (int y = 0; y < b->planeHeight(1); ++y) {
            auto *row = b->row(1, y);
            for (int x = 0; x < b->planeWidth(1); ++x) {
                row[2 * x] = std::uint8_t(128 + ((x + f) & 0x1f));
                row[2 * x + 1] = std::uint8_t(128 - ((y + f) & 0x1f));
            }
        }
        frames.push_back(std::move(b));
    }
    return frames;
}

std::filesystem::path scratch(const std::string &name)
{
    return std::filesystem::temp_directory_path() / ("vantor-movie-bench-" + std::to_string(::getpid()) + "-" + name);
}

// Finishes the movie and waits for the writer's completion.
void finishAndWait(media::AssetWriter &writer)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    writer.finishWriting([&] {
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

media::OutputSettings settingsFor(bool hevc, const Shape &shape)
{
    using namespace media;
    return {{settings_key::videoCodec, hevc ? video_codec::hevc : video_codec::h264},
            {settings_key::videoWidth, shape.width},
            {settings_key::videoHeight, shape.height},
            {settings_key::compressionProperties,
             {{compression_key::averageBitRate, shape.bitRate},
              {compression_key::expectedSourceFrameRate, 30},
              {compression_key::maxKeyFrameIntervalDuration, 1},
              {compression_key::allowFrameReordering, false},
              {compression_key::profileLevel,
               hevc ? profile_level::hevcMainAutoLevel : profile_level::h264HighAutoLevel}}}};
}

void BM_Writer(benchmark::State &state, bool hevc)
{
    const Shape shape = shapeOf(state.range(0));
    const auto frames = makeFrames(shape.width, shape.height);
    const auto path = scratch(std::string(hevc ? "hevc" : "h264") + ".mov");
    double enqueueTotal = 0, enqueueMax = 0;
    std::int64_t appends = 0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        const auto started = std::chrono::steady_clock::now();
        auto writer = media::AssetWriter::make(path);
        if (!writer) {
            state.SkipWithError(writer.error().description().c_str());
            return;
        }
        auto input = media::AssetWriterInput::make(
            media::media_type::video, settingsFor(hevc, shape),
            media::FormatDescription{media::pixel_format::yuv420BiPlanarVideoRange, {shape.width, shape.height}, {}});
        input->setExpectsMediaDataInRealTime(true);
        input->setMediaTimeScale(30);
        (*writer)->setMovieTimeScale(30);
        (*writer)->setMovieFragmentInterval(media::Time::make(5, 1));
        (*writer)->setInitialMovieFragmentInterval(media::Time::make(1, 1));
        (*writer)->add(input);
        auto adaptor = media::PixelBufferAdaptor::make(input);
        if (!(*writer)->startWriting()) {
            state.SkipWithError((*writer)->description().c_str());
            return;
        }
        (*writer)->startSession(media::Time::make(0, 30));
        for (int i = 0; i < kFrames; ++i) {
            while (!input->isReadyForMoreMediaData())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto before = std::chrono::steady_clock::now();
            adaptor->append(frames[std::size_t(i % kDistinctFrames)], media::Time::make(i, 30));
            const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count();
            enqueueTotal += us;
            enqueueMax = std::max(enqueueMax, us);
            ++appends;
        }
        input->markAsFinished();
        finishAndWait(**writer);
        if ((*writer)->status() != media::WriterStatus::completed) {
            state.SkipWithError((*writer)->description().c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    std::filesystem::remove(path);
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
    state.counters["enqueue_us"] = appends ? enqueueTotal / double(appends) : 0;
    state.counters["enqueue_max_us"] = enqueueMax;
}

void BM_Ffmpeg(benchmark::State &state, bool hevc)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed (Debian: ffmpeg)");
        return;
    }
    const Shape shape = shapeOf(state.range(0));
    // The same frames as raw NV12, one after the other, looped to kFrames.
    const auto raw = scratch(std::to_string(shape.width) + ".nv12");
    {
        const auto frames = makeFrames(shape.width, shape.height);
        std::ofstream out(raw, std::ios::binary);
        for (const auto &b : frames)
            for (std::size_t plane = 0; plane < 2; ++plane)
                for (int y = 0; y < b->planeHeight(plane); ++y)
                    out.write(reinterpret_cast<const char *>(b->row(plane, y)),
                              std::streamsize(plane == 0 ? shape.width : 2 * b->planeWidth(1)));
    }
    const auto path = scratch(std::string(hevc ? "ffmpeg-hevc" : "ffmpeg-h264") + ".mov");
    const std::string encoder =
        hevc ? "-c:v libx265 -preset ultrafast -profile:v main -x265-params log-level=error:bframes=0"
             : "-c:v libx264 -preset veryfast -profile:v high -bf 0";
    const std::string command = "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt nv12 -s " +
                                std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                " -r 30 -stream_loop -1 -i " + raw.string() + " -frames:v " +
                                std::to_string(kFrames) + " " + encoder + " -b:v " + std::to_string(shape.bitRate) +
                                " -g 30 -an " + path.string();
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    std::filesystem::remove(raw);
    std::filesystem::remove(path);
    state.counters["fps"] = benchmark::Counter(double(kFrames) * double(state.iterations()),
                                               benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgName("height")->Arg(1080)->Arg(2160)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
}

// ---------------------------------------------------------------------------
// Real time: a recording of the simulated phone's frames (rendered before the
// clock runs) at 30 fps for 60 s (VANTOR_MOVIE_BENCH_SECONDS shortens it), with
// 48 kHz sound, through the writer as the recorder feeds it: a frame that finds the
// input busy is dropped. "Writer" appends the frames directly; "Pipeline" takes
// them from a camera buffer pool through the frame engine as recorded frames (no
// colour profile, or the log profile written back) into the writer. Beside them
// the ffmpeg command line reads the same frames at their rate (-re) with a 48 kHz
// tone and encodes them with the same settings. Reported: "drops" (frames) and
// "sound_drops" (buffers), the writer's video queue sampled at each frame
// ("queue_mean", "queue_max"; its bound is 4), and for all the CPU seconds of the
// whole recording ("cpu_s": our process, ffmpeg's child) and the wall time over
// the recording's length ("wall_ratio").

int realTimeSeconds()
{
    const char *text = std::getenv("VANTOR_MOVIE_BENCH_SECONDS");
    const int seconds = text ? std::atoi(text) : 60;
    return seconds > 0 ? seconds : 60;
}

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<std::shared_ptr<media::PixelBuffer>> cameraFrames(int width, int height)
{
    namespace simulated = platform::capture::simulated;
    const auto backend = simulated::SimulatedBackend::make("iPhone14,2");
    const auto device = backend->device("iPhone14,2:back-wide");
    std::vector<std::shared_ptr<media::PixelBuffer>> frames;
    for (int f = 0; f < kDistinctFrames; ++f)
        frames.push_back(backend->renderFrame(*device, width, height, media::pixel_format::yuv420BiPlanarVideoRange));
    return frames;
}

std::shared_ptr<media::SampleBuffer> toneBuffer(std::int64_t first, int frames)
{
    std::vector<std::uint8_t> data(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(first + i) / 48000));
        std::memcpy(&data[std::size_t(i) * 2], &v, 2);
    }
    return media::SampleBuffer::makeAudio(media::AudioStreamBasicDescription::pcm(48000, 1, 16), std::move(data),
                                          media::Time::make(first, 48000));
}

// The writer inputs of a recording as the recorder sets them up: video at 30 fps
// and 48 kHz AAC sound, both in real time; 5 s movie fragments.
std::pair<std::shared_ptr<media::AssetWriterInput>, std::shared_ptr<media::AssetWriterInput>>
addRealTimeInputs(media::AssetWriter &writer, bool hevc, const Shape &shape)
{
    auto video = media::AssetWriterInput::make(
        media::media_type::video, settingsFor(hevc, shape),
        media::FormatDescription{media::pixel_format::yuv420BiPlanarVideoRange, {shape.width, shape.height}, {}});
    video->setExpectsMediaDataInRealTime(true);
    video->setMediaTimeScale(30);
    auto sound = media::AssetWriterInput::make(media::media_type::audio,
                                               media::OutputSettings{{media::settings_key::audioFormatID, "aac "},
                                                                     {media::settings_key::numberOfChannels, 1},
                                                                     {media::settings_key::sampleRate, 48000},
                                                                     {media::settings_key::encoderBitRate, 64000}});
    sound->setExpectsMediaDataInRealTime(true);
    writer.setMovieTimeScale(30);
    writer.setMovieFragmentInterval(media::Time::make(5, 1));
    writer.setInitialMovieFragmentInterval(media::Time::make(1, 1));
    writer.add(video);
    writer.add(sound);
    return {video, sound};
}

// How a camera frame reaches the writer's video input during a real-time recording.
class FrameRoad {
public:
    virtual ~FrameRoad() = default;
    // Hands frame `index` on (or counts it in `drops`), without waiting for the encoder.
    virtual void deliver(int index, media::AssetWriterInput &video, media::PixelBufferAdaptor &adaptor,
                         std::atomic<std::int64_t> &drops) = 0;
    // Waits until every delivered frame has reached the writer.
    virtual void drain() {}
};

// The recorder appending the camera's frames itself: a frame that finds the input
// busy is dropped.
class DirectRoad final : public FrameRoad {
public:
    explicit DirectRoad(std::vector<std::shared_ptr<media::PixelBuffer>> frames) : frames_(std::move(frames)) {}
    void deliver(int index, media::AssetWriterInput &video, media::PixelBufferAdaptor &adaptor,
                 std::atomic<std::int64_t> &drops) override
    {
        if (video.isReadyForMoreMediaData())
            adaptor.append(frames_[std::size_t(index % kDistinctFrames)], media::Time::make(index, 30));
        else
            ++drops;
    }

private:
    std::vector<std::shared_ptr<media::PixelBuffer>> frames_;
};

// The app's road: the camera fills a buffer of its pool (a buffer still held by
// the engine or the writer is not free: with none free the frame is dropped), the
// frame engine processes it as a recorded frame (with a colour profile baked in,
// written back into the buffer on the GPU stand-in) and hands it on, and the
// recorder appends it when the input is ready, else drops it.
class EngineRoad final : public FrameRoad {
public:
    static constexpr std::size_t kPoolSize = 12;

    EngineRoad(std::vector<std::shared_ptr<media::PixelBuffer>> frames, patinor::ColorProfile profile)
        : frames_(std::move(frames)), description_(media::FormatDescription::forPixelBuffer(*frames_[0]))
    {
        engine_.enableColorProfile(profile);
        for (std::size_t i = 0; i < kPoolSize; ++i)
            pool_.push_back(media::PixelBuffer::make(frames_[0]->width(), frames_[0]->height(), frames_[0]->pixelFormat()));
    }

    void deliver(int index, media::AssetWriterInput &video, media::PixelBufferAdaptor &adaptor,
                 std::atomic<std::int64_t> &drops) override
    {
        std::shared_ptr<media::PixelBuffer> buffer;
        for (std::size_t k = 0; k < kPoolSize && !buffer; ++k) {
            auto &candidate = pool_[(next_ + k) % kPoolSize];
            if (candidate.use_count() == 1) {
                buffer = candidate;
                next_ = (next_ + k + 1) % kPoolSize;
            }
        }
        if (!buffer) {
            ++drops;
            return;
        }
        const auto &source = *frames_[std::size_t(index % kDistinctFrames)];
        for (std::size_t plane = 0; plane < 2; ++plane)
            for (int y = 0; y < source.planeHeight(plane); ++y)
                std::memcpy(buffer->row(plane, y), source.row(plane, y), std::min(source.bytesPerRow(plane), buffer->bytesPerRow(plane)));
        const auto time = media::Time::make(index, 30);
        engine_.receivedVideoFrame(buffer, description_, time, true,
                                   [&video, &adaptor, &drops, time](const std::shared_ptr<media::PixelBuffer> &done) {
                                       if (video.isReadyForMoreMediaData())
                                           adaptor.append(done, time);
                                       else
                                           ++drops;
                                   });
    }
    void drain() override { engine_.waitForFrame(); }

private:
    std::vector<std::shared_ptr<media::PixelBuffer>> frames_;
    media::FormatDescription description_;
    patinor::MetalEngine engine_;
    std::vector<std::shared_ptr<media::PixelBuffer>> pool_;
    std::size_t next_ = 0;
};

void recordRealTime(benchmark::State &state, bool hevc, const std::string &name, FrameRoad &road)
{
    const Shape shape = shapeOf(state.range(0));
    const int seconds = realTimeSeconds(), total = seconds * 30;
    const auto path = scratch("realtime-" + name + (hevc ? "-hevc" : "-h264") + ".mov");
    std::atomic<std::int64_t> drops{0};
    std::int64_t soundDrops = 0;
    std::size_t queueSum = 0, queueMax = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        std::filesystem::remove(path);
        auto writer = media::AssetWriter::make(path);
        if (!writer) {
            state.SkipWithError(writer.error().description().c_str());
            return;
        }
        auto [video, sound] = addRealTimeInputs(**writer, hevc, shape);
        auto adaptor = media::PixelBufferAdaptor::make(video);
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto started = std::chrono::steady_clock::now();
        if (!(*writer)->startWriting()) {
            state.SkipWithError((*writer)->description().c_str());
            return;
        }
        (*writer)->startSession(media::Time::make(0, 30));
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(started + std::chrono::microseconds(std::int64_t(i) * 1000000 / 30));
            const auto queued = video->queuedCount();
            queueSum += queued;
            queueMax = std::max(queueMax, queued);
            road.deliver(i, *video, *adaptor, drops);
            if (sound->isReadyForMoreMediaData())
                sound->append(toneBuffer(std::int64_t(i) * 1600, 1600));
            else
                ++soundDrops;
        }
        road.drain();
        video->markAsFinished();
        sound->markAsFinished();
        finishAndWait(**writer);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        wall += elapsed;
        cpu += cpuSeconds(RUSAGE_SELF) - cpuBefore;
        if ((*writer)->status() != media::WriterStatus::completed) {
            state.SkipWithError((*writer)->description().c_str());
            return;
        }
        state.SetIterationTime(elapsed);
    }
    std::filesystem::remove(path);
    const double runs = double(state.iterations());
    state.counters["drops"] = double(drops) / runs;
    state.counters["sound_drops"] = double(soundDrops) / runs;
    state.counters["queue_mean"] = double(queueSum) / runs / total;
    state.counters["queue_max"] = double(queueMax);
    state.counters["cpu_s"] = cpu / runs;
    state.counters["wall_ratio"] = wall / runs / seconds;
}

void BM_RealTimeWriter(benchmark::State &state, bool hevc)
{
    const Shape shape = shapeOf(state.range(0));
    DirectRoad road(cameraFrames(shape.width, shape.height));
    recordRealTime(state, hevc, "writer", road);
}

// The simulated camera's frames through the frame engine into the writer; the
// second argument is the colour profile (0 none, 2 the log profile, written back).
void BM_RealTimePipeline(benchmark::State &state, bool hevc)
{
    const Shape shape = shapeOf(state.range(0));
    EngineRoad road(cameraFrames(shape.width, shape.height), patinor::ColorProfile(state.range(1)));
    recordRealTime(state, hevc, "pipeline", road);
}

void BM_RealTimeFfmpeg(benchmark::State &state, bool hevc)
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed (Debian: ffmpeg)");
        return;
    }
    const Shape shape = shapeOf(state.range(0));
    const int seconds = realTimeSeconds();
    const auto raw = scratch(std::to_string(shape.width) + "-camera.nv12");
    {
        std::ofstream out(raw, std::ios::binary);
        for (const auto &b : cameraFrames(shape.width, shape.height))
            for (std::size_t plane = 0; plane < 2; ++plane)
                for (int y = 0; y < b->planeHeight(plane); ++y)
                    out.write(reinterpret_cast<const char *>(b->row(plane, y)),
                              std::streamsize(plane == 0 ? shape.width : 2 * b->planeWidth(1)));
    }
    const auto path = scratch(std::string("realtime-ffmpeg-") + (hevc ? "hevc" : "h264") + ".mov");
    const std::string encoder =
        hevc ? "-c:v libx265 -preset ultrafast -profile:v main -x265-params log-level=error:bframes=0"
             : "-c:v libx264 -preset veryfast -profile:v high -bf 0";
    const std::string command =
        "ffmpeg -v error -nostdin -y -re -f rawvideo -pix_fmt nv12 -s " + std::to_string(shape.width) + "x" +
        std::to_string(shape.height) + " -r 30 -stream_loop -1 -i " + raw.string() +
        " -re -f lavfi -i sine=frequency=440:sample_rate=48000 -map 0:v -map 1:a -frames:v " +
        std::to_string(seconds * 30) + " -t " + std::to_string(seconds) + " " + encoder + " -b:v " +
        std::to_string(shape.bitRate) + " -g 30 -c:a aac -b:a 64k -movflags +frag_keyframe+empty_moov " + path.string();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const auto started = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        wall += elapsed;
        cpu += cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
        state.SetIterationTime(elapsed);
    }
    std::filesystem::remove(raw);
    std::filesystem::remove(path);
    const double runs = double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["cpu_s"] = cpu / runs;
    state.counters["wall_ratio"] = wall / runs / seconds;
}

void realTime(benchmark::internal::Benchmark *b)
{
    b->ArgName("height")->Arg(1080)->Arg(2160)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
}

void pipelines(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"height", "profile"})
        ->Args({1080, 0})
        ->Args({2160, 0})
        ->Args({1080, 2})
        ->Args({2160, 2})
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Writer, H264, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Ffmpeg, H264, false)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Writer, HEVC, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Ffmpeg, HEVC, true)->Apply(sizes);
BENCHMARK_CAPTURE(BM_RealTimeWriter, H264, false)->Apply(realTime);
BENCHMARK_CAPTURE(BM_RealTimeFfmpeg, H264, false)->Apply(realTime);
BENCHMARK_CAPTURE(BM_RealTimeWriter, HEVC, true)->Apply(realTime);
BENCHMARK_CAPTURE(BM_RealTimeFfmpeg, HEVC, true)->Apply(realTime);
BENCHMARK_CAPTURE(BM_RealTimePipeline, H264, false)->Apply(pipelines);
BENCHMARK_CAPTURE(BM_RealTimePipeline, HEVC, true)->Apply(pipelines);

BENCHMARK_MAIN();
