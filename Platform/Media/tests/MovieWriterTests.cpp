#include <Platform/Dispatch/Idle.h>
#include <Platform/Media/AssetWriter.h>

#include "support/MovieProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <thread>
#include <unistd.h>

using namespace platform::media;
using namespace movietest;

namespace {

class MovieWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A parameterised case is named "<name>/<index>": one folder, not a
        // folder left behind with the case's folder inside.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = std::filesystem::temp_directory_path() / ("vantor-movie-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

OutputSettings videoSettings(const char *codec, int width, int height, int frameRate,
                             const char *profile = nullptr)
{
    OutputSettings compression = {{compression_key::expectedSourceFrameRate, frameRate},
                                  {compression_key::allowFrameReordering, false}};
    if (profile)
        compression[compression_key::profileLevel] = profile;
    return {{settings_key::videoCodec, codec},
            {settings_key::videoWidth, width},
            {settings_key::videoHeight, height},
            {settings_key::compressionProperties, compression}};
}

OutputSettings aacSettings(int channels = 1)
{
    return {{settings_key::audioFormatID, "aac "},
            {settings_key::numberOfChannels, channels},
            {settings_key::sampleRate, 48000},
            {settings_key::encoderBitRate, 64000}};
}

void waitUntilReady(const AssetWriterInput &input)
{
    while (!input.isReadyForMoreMediaData())
        std::this_thread::yield();
}

struct Recording {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> video;
    std::shared_ptr<PixelBufferAdaptor> adaptor;
    std::shared_ptr<AssetWriterInput> audio;
};

// The colour attachments of the camera's HD frames.
std::map<std::string, AttachmentValue> cameraColour(const char *matrix = ycbcr_matrix::itu_r_709_2)
{
    return {{attachment_key::colorPrimaries, std::string(color_primaries::itu_r_709_2)},
            {attachment_key::transferFunction, std::string(transfer_function::itu_r_709_2)},
            {attachment_key::yCbCrMatrix, std::string(matrix)}};
}

Recording makeRecording(const std::filesystem::path &path, const OutputSettings &video, FourCharCode pixelFormat,
                        int width, int height, int timescale, bool withAudio)
{
    Recording r;
    r.writer = *AssetWriter::make(path);
    r.video = AssetWriterInput::make(media_type::video, video,
                                     FormatDescription{pixelFormat, {width, height}, cameraColour()});
    r.video->setExpectsMediaDataInRealTime(true);
    r.video->setMediaTimeScale(timescale);
    r.writer->setMovieTimeScale(timescale);
    r.writer->setMovieFragmentInterval(Time::make(5, 1));
    r.writer->setInitialMovieFragmentInterval(Time::make(1, 1));
    r.writer->add(r.video);
    r.adaptor = PixelBufferAdaptor::make(r.video);
    if (withAudio) {
        r.audio = AssetWriterInput::make(media_type::audio, aacSettings());
        r.writer->add(r.audio);
    }
    return r;
}

// Frames at 30 fps from source time 10 s, with 1600 audio frames (1/30 s at 48 kHz)
// after each video frame.
void feed(Recording &r, FourCharCode pixelFormat, int width, int height, int frames)
{
    const Time start = Time::make(10 * 30, 30);
    r.writer->startSession(start);
    for (int i = 0; i < frames; ++i) {
        waitUntilReady(*r.video);
        ASSERT_TRUE(r.adaptor->append(frame(width, height, pixelFormat, i), Time::make(10 * 30 + i, 30)));
        if (r.audio) {
            waitUntilReady(*r.audio);
            ASSERT_TRUE(r.audio->append(tone(48000, 1, 480000 + std::int64_t(i) * 1600, 1600)));
        }
    }
}

void finish(AssetWriter &writer)
{
    std::latch done(1);
    writer.finishWriting([&] { done.count_down(); });
    done.wait();
}

}  // namespace

struct CodecCase {
    const char *name;
    const char *codec;
    const char *profile;
    FourCharCode pixelFormat;
    const char *ffprobeCodec;
    const char *ffprobePixelFormat;
    const char *sampleEntry;
};
// Listed test names show the case's name, not its bytes (which hold addresses).
void PrintTo(const CodecCase &c, std::ostream *out) { *out << c.name; }

class MovieWriterCodecs : public MovieWriter, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(MovieWriterCodecs, FileReadsBackWithCodecSizeRateTimeScaleAndSound)
{
    const auto &c = GetParam();
    const auto path = dir_ / "movie.mov";
    auto r = makeRecording(path, videoSettings(c.codec, 320, 240, 30, c.profile), c.pixelFormat, 320, 240, 30, true);
    ASSERT_TRUE(r.writer->startWriting()) << r.writer->error()->description();
    feed(r, c.pixelFormat, 320, 240, 45);
    for (auto &input : r.writer->inputs())
        input->markAsFinished();
    finish(*r.writer);
    ASSERT_EQ(r.writer->status(), WriterStatus::completed) << r.writer->error()->description();

    const auto probed = probe(path);
    const auto *video = stream(probed, "video");
    const auto *audio = stream(probed, "audio");
    ASSERT_TRUE(video && audio) << probed.dump();
    EXPECT_EQ((*video)["codec_name"], c.ffprobeCodec);
    EXPECT_EQ((*video)["pix_fmt"], c.ffprobePixelFormat);
    EXPECT_EQ((*video)["codec_tag_string"], c.sampleEntry);
    EXPECT_EQ((*video)["width"], 320);
    EXPECT_EQ((*video)["height"], 240);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_EQ((*video)["time_base"], "1/30");
    EXPECT_EQ(frameCount(*video), 45);
    // The frames' colour description, as readers find it in the file (ProRes: in
    // each frame's header).
    EXPECT_EQ((*video)["color_primaries"], "bt709");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ((*video)["color_space"], "bt709");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    // 1.5 s of sound (the encoder's priming aside).
    EXPECT_NEAR(std::stod((*audio)["duration"].get<std::string>()), 1.5, 0.05);
    // Finished: one index before the samples, nothing for exiftool to warn about.
    EXPECT_EQ(topLevelBoxes(path), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(run("exiftool -validate -warning -a " + shellQuote(path.string()) + " | grep -v 'Validate  *: OK'"), "");
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shellQuote(path.string()) + " -f null - 2>&1"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, MovieWriterCodecs,
    ::testing::Values(CodecCase{"H264FromNV12", video_codec::h264, profile_level::h264HighAutoLevel,
                                pixel_format::yuv420BiPlanarVideoRange, "h264", "yuv420p", "avc1"},
                      CodecCase{"HEVCMain10FromP010", video_codec::hevc, profile_level::hevcMain10AutoLevel,
                                pixel_format::yuv420BiPlanar10VideoRange, "hevc", "yuv420p10le", "hvc1"},
                      CodecCase{"HEVCMain42210", video_codec::hevc, profile_level::hevcMain42210AutoLevel,
                                pixel_format::yuv422BiPlanar10VideoRange, "hevc", "yuv422p10le", "hvc1"},
                      CodecCase{"ProRes422FromNV12", video_codec::proRes422, nullptr,
                                pixel_format::yuv420BiPlanarVideoRange, "prores", "yuv422p10le", "apcn"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MovieWriter, TrackMatrixAndMetadataItemsAreWritten)
{
    struct Case {
        AffineTransform transform;
        int rotation;
    };
    const Case cases[] = {
        {AffineTransform::identity(), 0},
        {AffineTransform::identity().rotated(M_PI / 2), -90},
        {AffineTransform::identity().rotated(-M_PI / 2), 90},
    };
    for (const auto &c : cases) {
        const auto path = dir_ / ("rotated" + std::to_string(c.rotation) + ".mov");
        auto r = makeRecording(path, videoSettings(video_codec::h264, 160, 96, 30), pixel_format::yuv420BiPlanarVideoRange,
                               160, 96, 30, false);
        r.video->setTransform(c.transform);
        r.writer->setMetadata({
            {metadata_key_space::common, metadata_common_key::creationDate, std::string("2024-01-31T14:25:01+02:00"), {}},
            {metadata_key_space::common, metadata_common_key::title, std::string("VNTR_20240131_142501123"), {}},
            {metadata_key_space::common, metadata_common_key::location, std::string("+47.6062-122.3321/"), {}},
            {metadata_key_space::quickTimeMetadata, "com.apple.quicktime.content.identifier",
             std::string("5B1D6F0E-8A3C-4E0B-9B0D-2C1E3F4A5B6C"), metadata_data_type::utf8},
        });
        ASSERT_TRUE(r.writer->startWriting());
        feed(r, pixel_format::yuv420BiPlanarVideoRange, 160, 96, 10);
        finish(*r.writer);
        ASSERT_EQ(r.writer->status(), WriterStatus::completed);
        const auto probed = probe(path);
        const auto *video = stream(probed, "video");
        ASSERT_TRUE(video);
        EXPECT_EQ(rotation(*video), c.rotation);
        EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.title"), "VNTR_20240131_142501123");
        EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.location.ISO6709"), "+47.6062-122.3321/");
        EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.content.identifier"),
                  "5B1D6F0E-8A3C-4E0B-9B0D-2C1E3F4A5B6C");
        // The capture time where readers look: the lower-case QuickTime key and the
        // movie's and tracks' headers (in UTC).
        EXPECT_EQ(tag(probed["format"], "com.apple.quicktime.creationdate"), "2024-01-31T14:25:01+02:00");
        EXPECT_EQ(tag(probed["format"], "creation_time"), "2024-01-31T12:25:01.000000Z");
        EXPECT_EQ(tag(*video, "creation_time"), "2024-01-31T12:25:01.000000Z");
        EXPECT_EQ(run("exiftool -s3 -a -QuickTime:CreateDate -Track1:TrackCreateDate -Track1:MediaCreateDate "
                      "-Keys:CreationDate " +
                      shellQuote(path.string())),
                  "2024:01:31 12:25:01\n2024:01:31 12:25:01\n2024:01:31 12:25:01\n2024:01:31 14:25:01+02:00\n");
    }
}

TEST_F(MovieWriter, TimedMetadataTrackIsAddedAndTheMovieStillPlays)
{
    const auto path = dir_ / "live.mov";
    auto r = makeRecording(path, videoSettings(video_codec::h264, 160, 96, 30), pixel_format::yuv420BiPlanarVideoRange,
                           160, 96, 30, true);
    auto metadata = AssetWriterInput::makeMetadata(
        {{"mdta/com.apple.quicktime.still-image-time", metadata_data_type::int8}});
    r.writer->add(metadata);
    r.writer->setMetadata(
        {{metadata_key_space::common, metadata_common_key::creationDate, std::string("2024-01-31T14:25:01Z"), {}}});
    auto adaptor = MetadataAdaptor::make(metadata);
    ASSERT_TRUE(r.writer->startWriting());
    feed(r, pixel_format::yuv420BiPlanarVideoRange, 160, 96, 40);
    ASSERT_TRUE(adaptor->append(
        {{Time::make(1, 30), Time::make(40, 30)},
         {{metadata_key_space::quickTimeMetadata, "com.apple.quicktime.still-image-time", std::int64_t(0),
           metadata_data_type::int8}}}));
    finish(*r.writer);
    ASSERT_EQ(r.writer->status(), WriterStatus::completed) << r.writer->error()->description();

    const auto probed = probe(path);
    const auto *data = stream(probed, "data");
    ASSERT_TRUE(data) << probed.dump();
    EXPECT_EQ((*data)["codec_tag_string"], "mebx");
    EXPECT_EQ(tag(*data, "handler_name"), "Core Media Metadata");
    EXPECT_EQ(frameCount(*stream(probed, "video")), 40);
    EXPECT_EQ(stream(probed, "audio")->value("codec_name", ""), "aac");
    // The sample: one 9-byte item box of local key 1 holding the int8 0.
    const auto packets = run("ffprobe -v error -select_streams d:0 -show_packets -show_data " + shellQuote(path.string()));
    EXPECT_NE(packets.find("0000 0009 0000 0001 00"), std::string::npos) << packets;
    // One regular movie: no fragments and no track-extends boxes are left.
    EXPECT_EQ(topLevelBoxes(path), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_TRUE(trackExtendsIDs(path).empty());
    // The added track is dated as the movie.
    EXPECT_EQ(run("exiftool -s3 -a -TrackCreateDate -MediaCreateDate " + shellQuote(path.string()) + " | sort -u"),
              "2024:01:31 14:25:01\n");
    EXPECT_EQ(run("exiftool -validate -warning -a " + shellQuote(path.string()) + " | grep -v 'Validate  *: OK'"), "");
    EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shellQuote(path.string()) + " -f null - 2>&1"), "");
    // Every track has its own identifier.
    auto headers = trackHeaderIDs(path);
    std::sort(headers.begin(), headers.end());
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_EQ(std::adjacent_find(headers.begin(), headers.end()), headers.end()) << ::testing::PrintToString(headers);
}

// RGB pictures (the time-lapse movies' frames) become Y'CbCr with the matrix the
// movie names: pure red read back undecoded from the file has the luma and blue
// difference of that matrix (video range: BT.709 Y' 63, Cb 102; BT.601 Y' 82, Cb 90;
// Cr 240 in both), and ffprobe reads the same matrix from the file.
TEST_F(MovieWriter, RGBFramesAreConvertedWithTheMatrixTheMovieNames)
{
    struct Case {
        const char *name;
        const char *matrix;
        const char *ffprobeMatrix;
        int y, cb, cr;
    };
    const Case cases[] = {
        {"bt709", ycbcr_matrix::itu_r_709_2, "bt709", 63, 102, 240},
        {"bt601", ycbcr_matrix::itu_r_601_4, "smpte170m", 82, 90, 240},
    };
    constexpr int kWidth = 64, kHeight = 48;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / (std::string(c.name) + ".mov");
        auto writer = *AssetWriter::make(path);
        auto input = AssetWriterInput::make(media_type::video, videoSettings(video_codec::h264, kWidth, kHeight, 30),
                                            FormatDescription{pixel_format::bgra32, {kWidth, kHeight}, cameraColour(c.matrix)});
        input->setMediaTimeScale(30);
        writer->add(input);
        auto adaptor = PixelBufferAdaptor::make(input);
        ASSERT_TRUE(writer->startWriting());
        writer->startSession(Time::make(0, 30));
        for (int i = 0; i < 3; ++i) {
            auto red = PixelBuffer::make(kWidth, kHeight, pixel_format::bgra32);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    std::uint8_t *p = red->row(0, y) + 4 * x;
                    p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;  // B, G, R, A
                }
            waitUntilReady(*input);
            ASSERT_TRUE(adaptor->append(red, Time::make(i, 30)));
        }
        finish(*writer);
        ASSERT_EQ(writer->status(), WriterStatus::completed);
        EXPECT_EQ(stream(probe(path), "video")->value("color_space", ""), c.ffprobeMatrix);
        const auto planes = run("ffmpeg -v error -i " + shellQuote(path.string()) +
                                " -frames:v 1 -f rawvideo -pix_fmt yuv420p - 2>/dev/null");
        ASSERT_EQ(planes.size(), std::size_t(kWidth * kHeight * 3 / 2));
        const auto at = [&](std::size_t offset) { return int(std::uint8_t(planes[offset])); };
        const std::size_t luma = std::size_t(kWidth * kHeight);
        const std::size_t centre = std::size_t((kHeight / 4) * (kWidth / 2) + kWidth / 4);
        EXPECT_NEAR(at(std::size_t(kHeight / 2 * kWidth + kWidth / 2)), c.y, 2);
        EXPECT_NEAR(at(luma + centre), c.cb, 2);
        EXPECT_NEAR(at(luma + luma / 4 + centre), c.cr, 2);
    }
}

// A Live Photo movie's still-image time names its frame: with frame reordering the
// picture (and the sound with it) starts later on the movie's timeline, and the
// still-image-time sample moves with it, so it starts where the second frame is
// shown and never before the first picture.
TEST_F(MovieWriter, TheStillImageTimeMovesWithThePicture)
{
    struct Case {
        const char *name;
        bool reordering;
    };
    const Case cases[] = {{"reordered", true}, {"in order", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / (std::string(c.name) + ".mov");
        const OutputSettings settings = {
            {settings_key::videoCodec, video_codec::h264},
            {settings_key::videoWidth, 160},
            {settings_key::videoHeight, 96},
            {settings_key::compressionProperties,
             {{compression_key::profileLevel, profile_level::h264HighAutoLevel},
              {compression_key::expectedSourceFrameRate, 30},
              {compression_key::allowFrameReordering, c.reordering}}}};
        auto r = makeRecording(path, settings, pixel_format::yuv420BiPlanarVideoRange, 160, 96, 30, true);
        auto metadata = AssetWriterInput::makeMetadata({{"mdta/com.apple.quicktime.still-image-time", metadata_data_type::int8}});
        r.writer->add(metadata);
        auto adaptor = MetadataAdaptor::make(metadata);
        ASSERT_TRUE(r.writer->startWriting());
        r.writer->startSession(Time::make(0, 30));
        constexpr int kFrames = 40;
        for (int i = 0; i < kFrames; ++i) {
            waitUntilReady(*r.video);
            ASSERT_TRUE(r.adaptor->append(frame(160, 96, pixel_format::yuv420BiPlanarVideoRange, i), Time::make(i, 30)));
            waitUntilReady(*r.audio);
            ASSERT_TRUE(r.audio->append(tone(48000, 1, std::int64_t(i) * 1600, 1600)));
        }
        ASSERT_TRUE(adaptor->append({{Time::make(1, 30), Time::make(kFrames, 30)},
                                     {{metadata_key_space::quickTimeMetadata, "com.apple.quicktime.still-image-time",
                                       std::int64_t(0), metadata_data_type::int8}}}));
        finish(*r.writer);
        ASSERT_EQ(r.writer->status(), WriterStatus::completed);

        const auto seconds = [&](const char *which) {
            const auto json = nlohmann::json::parse(
                run(std::string("ffprobe -v error -select_streams ") + which +
                    " -show_entries packet=pts_time -of json " + shellQuote(path.string())),
                nullptr, false);
            std::vector<double> times;
            for (const auto &packet : json.value("packets", nlohmann::json::array()))
                times.push_back(std::stod(packet.value("pts_time", "-1")));
            std::sort(times.begin(), times.end());
            return times;
        };
        const auto picture = seconds("v:0");
        const auto still = seconds("d:0");
        ASSERT_EQ(picture.size(), std::size_t(kFrames));
        ASSERT_EQ(still.size(), 1u);
        EXPECT_NEAR(still[0], picture[1], 1e-3) << "the first picture at " << picture[0];
    }
}

// Sound buffers lost on the way (or a microphone that starts late or stops early) leave silence
// where they were missing; the sound after a hole plays at its own time. Sound that comes
// sooner than its frames (a loaded machine's picture lags the microphone) still ends where
// the picture ends.
TEST_F(MovieWriter, SoundIsPlacedByItsTimeAndHolesStaySilent)
{
    struct Case {
        const char *name;
        double holeFrom, holeTo;  // seconds of the movie without sound buffers
        int framesAhead = 0;      // the sound handed over this many frames before its picture
    };
    const Case cases[] = {
        {"one second lost", 1.0, 2.0},
        {"three buffers lost", 1.2, 1.3},
        {"sound starts late", 0.0, 0.5},
        {"sound ends early", 2.5, 3.0},
        {"sound comes 0.3 s ahead of its frames", 9, 9, 9},
        {"sound comes 0.9 s ahead of its frames", 9, 9, 27},
    };
    constexpr int kFrames = 90, kRate = 48000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / (std::string(c.name) + ".mov");
        auto r = makeRecording(path, videoSettings(video_codec::h264, 160, 96, 30), pixel_format::yuv420BiPlanarVideoRange,
                               160, 96, 30, true);
        ASSERT_TRUE(r.writer->startWriting());
        r.writer->startSession(Time::make(10 * 30, 30));
        const auto appendSound = [&](int i) {
            const double at = i / 30.0;
            if (at + 1 / 30.0 <= c.holeFrom + 1e-9 || at >= c.holeTo - 1e-9) {
                waitUntilReady(*r.audio);
                ASSERT_TRUE(r.audio->append(tone(kRate, 1, 480000 + std::int64_t(i) * 1600, 1600)));
            }
        };
        for (int i = 0; i < c.framesAhead; ++i)
            appendSound(i);
        for (int i = 0; i < kFrames; ++i) {
            appendSound(i + c.framesAhead);
            waitUntilReady(*r.video);
            ASSERT_TRUE(r.adaptor->append(frame(160, 96, pixel_format::yuv420BiPlanarVideoRange, i), Time::make(10 * 30 + i, 30)));
        }
        finish(*r.writer);
        ASSERT_EQ(r.writer->status(), WriterStatus::completed);

        // As long as the picture: what is missing at the end is silence too.
        const auto sound = decodedSound(path, kRate);
        EXPECT_NEAR(double(sound.size()) / kRate, 3.0, 0.05);
        // 20 ms windows, kept 30 ms away from the edges of the hole (the
        // encoder's priming and the codec's transitions).
        for (double t = 0.03; t + 0.05 <= 2.97; t += 0.02) {
            const double level = rms(sound, std::size_t(t * kRate), std::size_t((t + 0.02) * kRate));
            if (t + 0.02 <= c.holeFrom - 0.03 || t >= c.holeTo + 0.03) {
                EXPECT_GT(level, 0.1) << "tone expected at " << t << " s";
            } else if (t >= c.holeFrom + 0.03 && t + 0.02 <= c.holeTo - 0.03) {
                EXPECT_LT(level, 0.01) << "silence expected at " << t << " s";
            }
        }
    }
}

// Frames and sound packets as ffprobe lists them: (pts, dts) in the stream's time base.
std::vector<std::pair<std::int64_t, std::int64_t>> packetTimes(const std::filesystem::path &movie, const char *stream)
{
    const auto json = nlohmann::json::parse(run(std::string("ffprobe -v error -select_streams ") + stream +
                                                " -show_entries packet=pts,dts -of json " + shellQuote(movie.string())),
                                            nullptr, false);
    std::vector<std::pair<std::int64_t, std::int64_t>> times;
    if (json.is_discarded() || !json.contains("packets"))
        return times;
    for (const auto &packet : json["packets"])
        times.emplace_back(packet.value("pts", std::int64_t(-1)), packet.value("dts", std::int64_t(-1)));
    return times;
}

// The picture's packets as ffprobe reads them: as many as frames, decode times
// increasing, each frame decoded no later than shown, the frames one tick apart.
// Gives the presentation times in order.
std::vector<std::int64_t> expectFramesInDecodeOrder(const std::filesystem::path &movie, int frames)
{
    const auto video = packetTimes(movie, "v:0");
    EXPECT_EQ(video.size(), std::size_t(frames));
    std::vector<std::int64_t> pts;
    for (std::size_t i = 0; i < video.size(); ++i) {
        pts.push_back(video[i].first);
        if (i) {
            EXPECT_GT(video[i].second, video[i - 1].second) << "decode times increase, packet " << i;
        }
        EXPECT_LE(video[i].second, video[i].first) << "decoded before shown, packet " << i;
    }
    std::sort(pts.begin(), pts.end());
    for (std::size_t i = 1; i < pts.size(); ++i)
        EXPECT_EQ(pts[i] - pts[i - 1], 1) << "one tick per frame at " << i;
    return pts;
}

// H.264 that reorders frames (the Live Photo settings leave reordering on) and
// H.264 that does not: every frame keeps its own time, decode times increase in
// both tracks, the file decodes cleanly and a sound that starts with a frame
// plays with it (the encoders' delays, reordering and priming, move every track
// alike).
TEST_F(MovieWriter, H264DecodesCleanlyWithThePictureOnTheSound)
{
    struct Case {
        const char *name;
        OutputSettings compression;
    };
    const Case cases[] = {
        {"reordered", {{compression_key::profileLevel, profile_level::h264HighAutoLevel},
                       {compression_key::expectedSourceFrameRate, 30}}},
        {"in order", {{compression_key::profileLevel, profile_level::h264HighAutoLevel},
                      {compression_key::expectedSourceFrameRate, 30},
                      {compression_key::allowFrameReordering, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir_ / (std::string(c.name) + ".mov");
        const OutputSettings settings = {{settings_key::videoCodec, video_codec::h264},
                                         {settings_key::videoWidth, 320},
                                         {settings_key::videoHeight, 240},
                                         {settings_key::compressionProperties, c.compression}};
        auto r = makeRecording(path, settings, pixel_format::yuv420BiPlanarVideoRange, 320, 240, 30, true);
        ASSERT_TRUE(r.writer->startWriting());
        r.writer->startSession(Time::make(0, 30));
        constexpr int kFrames = 60, kOnset = 15;
        for (int i = 0; i < kFrames; ++i) {
            waitUntilReady(*r.video);
            ASSERT_TRUE(r.adaptor->append(frame(320, 240, pixel_format::yuv420BiPlanarVideoRange, i), Time::make(i, 30)));
            waitUntilReady(*r.audio);
            auto sound = tone(48000, 1, std::int64_t(i) * 1600, 1600);
            if (i < kOnset)  // silence before the onset frame
                sound = SampleBuffer::makeAudio(sound->audioFormat(), std::vector<std::uint8_t>(1600 * 2, 0),
                                                sound->presentationTime());
            ASSERT_TRUE(r.audio->append(sound));
        }
        finish(*r.writer);
        ASSERT_EQ(r.writer->status(), WriterStatus::completed);

        EXPECT_EQ(run("ffmpeg -v error -i " + shellQuote(path.string()) + " -f null - 2>&1"), "");
        const auto pts = expectFramesInDecodeOrder(path, kFrames);
        const auto sound = packetTimes(path, "a:0");
        for (std::size_t i = 1; i < sound.size(); ++i)
            EXPECT_GT(sound[i].second, sound[i - 1].second) << "sound decode times increase, packet " << i;

        // The sound's onset, found in ffmpeg's decoding laid out on the movie's
        // timeline (gaps between packets filled), at the onset frame's time.
        const auto bytes = run("ffmpeg -v error -copyts -i " + shellQuote(path.string()) +
                               " -map 0:a:0 -af aresample=async=1:min_hard_comp=0.001:first_pts=0 -ac 1 -ar 48000 -f s16le - "
                               "2>/dev/null");
        std::vector<std::int16_t> decoded(bytes.size() / 2);
        std::memcpy(decoded.data(), bytes.data(), decoded.size() * 2);
        const auto onset = std::find_if(decoded.begin(), decoded.end(), [](std::int16_t v) { return std::abs(v) > 2000; });
        ASSERT_NE(onset, decoded.end());
        const double onsetTime = double(onset - decoded.begin()) / 48000;
        EXPECT_NEAR(onsetTime, double(pts[kOnset]) / 30, 0.005);
    }
}

// HEVC that reorders frames, in runs from one picture up. x265 gives a run shorter
// than its B-frame delay decode times from memory it never set, so the runs are
// written with a dirty heap: the movie is finished, its frames keep their times in
// decode order, the track starts at decode time zero with its first picture no
// later than the encoder's delay (two frames), and ffprobe and ffmpeg read it
// without a warning.
TEST_F(MovieWriter, ShortReorderedHEVCRunsKeepTheirFramesTimes)
{
    for (const int frames : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        const auto path = dir_ / (std::to_string(frames) + ".mov");
        OutputSettings settings = videoSettings(video_codec::hevc, 160, 96, 30);
        settings[settings_key::compressionProperties][compression_key::allowFrameReordering] = true;
        {
            const DirtyHeap dirty;
            auto r = makeRecording(path, settings, pixel_format::yuv420BiPlanarVideoRange, 160, 96, 30, false);
            ASSERT_TRUE(r.writer->startWriting());
            r.writer->startSession(Time::make(0, 30));
            for (int i = 0; i < frames; ++i) {
                waitUntilReady(*r.video);
                ASSERT_TRUE(r.adaptor->append(frame(160, 96, pixel_format::yuv420BiPlanarVideoRange, i), Time::make(i, 30)));
            }
            finish(*r.writer);
            ASSERT_EQ(r.writer->status(), WriterStatus::completed)
                << (r.writer->error() ? r.writer->error()->description() : std::string());
        }
        const auto pts = expectFramesInDecodeOrder(path, frames);
        const auto packets = packetTimes(path, "v:0");
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets.front().second, 0);
        ASSERT_FALSE(pts.empty());
        EXPECT_LE(pts.front(), 2);
        EXPECT_EQ(run("ffprobe -v warning -show_packets " + shellQuote(path.string()) + " 2>&1 >/dev/null"), "");
        EXPECT_EQ(run("ffmpeg -v warning -i " + shellQuote(path.string()) + " -f null - 2>&1"), "");
    }
}

// Stamps that do not fall on the track's ticks: a frame more than half a frame
// late takes its own tick, and the frames after it keep theirs.
TEST_F(MovieWriter, ALateFrameDoesNotMoveTheFramesAfterIt)
{
    const auto path = dir_ / "late.mov";
    auto r = makeRecording(path, videoSettings(video_codec::h264, 160, 96, 30), pixel_format::yuv420BiPlanarVideoRange,
                           160, 96, 30, false);
    ASSERT_TRUE(r.writer->startWriting());
    r.writer->startSession(Time::make(0, 3000));
    constexpr int kFrames = 40;
    for (int i = 0; i < kFrames; ++i) {
        waitUntilReady(*r.video);
        const std::int64_t stamp = i == 10 ? 1060 : i == 20 ? 1940 : i * 100;  // 0.6 late, 0.6 early
        ASSERT_TRUE(r.adaptor->append(frame(160, 96, pixel_format::yuv420BiPlanarVideoRange, i), Time::make(stamp, 3000)));
    }
    finish(*r.writer);
    ASSERT_EQ(r.writer->status(), WriterStatus::completed);
    std::vector<std::int64_t> pts;
    for (const auto &[p, d] : packetTimes(path, "v:0"))
        pts.push_back(p);
    std::sort(pts.begin(), pts.end());
    ASSERT_EQ(pts.size(), std::size_t(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(pts[std::size_t(i)] - pts[0], i) << "frame " << i;
}

// A writer never overwrites a file, and one whose start fails (or that never
// starts) leaves no file of its own behind.
TEST_F(MovieWriter, ExistingMoviesStayAndFailedStartsLeaveNothing)
{
    const auto existing = dir_ / "existing.mov";
    {
        std::ofstream out(existing, std::ios::binary);
        out << "an earlier movie";
    }
    auto refused = AssetWriter::make(existing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, WriterError::cannotCreateFile);
    EXPECT_EQ(std::filesystem::file_size(existing), 16u);

    const auto empty = dir_ / "no-tracks.mov";
    auto writer = *AssetWriter::make(empty);
    EXPECT_TRUE(std::filesystem::exists(empty));
    EXPECT_FALSE(writer->startWriting());  // a movie without tracks
    EXPECT_FALSE(std::filesystem::exists(empty));

    const auto unused = dir_ / "unused.mov";
    writer = *AssetWriter::make(unused);
    writer.reset();
    EXPECT_FALSE(std::filesystem::exists(unused));
}

// A quitting app waits (dispatch::waitUntilIdle) for a finish in progress until its
// completion has run and the worker has let go of the writer: also when the writer's
// owner let go of it first, which leaves the worker the last holder, ending detached.
TEST_F(MovieWriter, AQuittingAppWaitsForAFinishInProgress)
{
    using platform::dispatch::waitUntilIdle;
    using namespace std::chrono_literals;
    const auto path = dir_ / "finishing.mov";
    auto r = makeRecording(path, videoSettings(video_codec::h264, 160, 96, 30), pixel_format::yuv420BiPlanarVideoRange,
                           160, 96, 30, false);
    ASSERT_TRUE(r.writer->startWriting());
    feed(r, pixel_format::yuv420BiPlanarVideoRange, 160, 96, 3);
    EXPECT_TRUE(waitUntilIdle(10s)) << "writing alone keeps nobody waiting";
    std::latch finished(1), leave(1);
    r.writer->finishWriting([&] {
        finished.count_down();
        leave.wait();
    });
    finished.wait();
    EXPECT_FALSE(waitUntilIdle(20ms)) << "the completion runs";
    r = {};
    EXPECT_FALSE(waitUntilIdle(20ms)) << "the completion holds the writer";
    leave.count_down();
    EXPECT_TRUE(waitUntilIdle(10s));
    const auto probed = probe(path);
    EXPECT_TRUE(stream(probed, "video")) << probed.dump();
}

TEST_F(MovieWriter, ReadinessFollowsStateAndBadSettingsAreRefused)
{
    const auto path = dir_ / "state.mov";
    auto r = makeRecording(path, videoSettings(video_codec::h264, 160, 96, 30), pixel_format::yuv420BiPlanarVideoRange,
                           160, 96, 30, false);
    EXPECT_FALSE(r.video->isReadyForMoreMediaData());  // not writing yet
    ASSERT_TRUE(r.writer->startWriting());
    EXPECT_TRUE(r.video->isReadyForMoreMediaData());
    // Without a session nothing is taken.
    EXPECT_FALSE(r.adaptor->append(frame(160, 96, pixel_format::yuv420BiPlanarVideoRange, 0), Time::make(0, 30)));
    r.writer->startSession(Time::make(0, 30));
    EXPECT_TRUE(r.video->isReadyForMoreMediaData());
    EXPECT_FALSE(r.writer->startWriting());  // once only
    r.video->markAsFinished();
    EXPECT_FALSE(r.video->isReadyForMoreMediaData());
    finish(*r.writer);

    struct Case {
        const char *name;
        OutputSettings settings;
        FourCharCode mediaType;
    };
    const Case refused[] = {
        {"unknown codec", videoSettings("xxxx", 160, 96, 30), media_type::video},
        {"no size", {{settings_key::videoCodec, video_codec::h264}}, media_type::video},
        {"odd size", videoSettings(video_codec::h264, 161, 96, 30), media_type::video},
        {"three channels", {{settings_key::audioFormatID, "aac "}, {settings_key::numberOfChannels, 3}}, media_type::audio},
        {"unknown audio format", {{settings_key::audioFormatID, "mp3 "}}, media_type::audio},
        {"32-bit PCM", {{settings_key::audioFormatID, "lpcm"}, {settings_key::linearPCMBitDepth, 32}}, media_type::audio},
    };
    auto writer = *AssetWriter::make(dir_ / "refused.mov");
    for (const auto &c : refused)
        EXPECT_FALSE(writer->canApply(c.settings, c.mediaType)) << c.name;
    EXPECT_TRUE(writer->canApply(aacSettings(2), media_type::audio));
    EXPECT_TRUE(writer->canApply({{settings_key::audioFormatID, "lpcm"}, {settings_key::linearPCMBitDepth, 24}},
                                 media_type::audio));

    auto missing = AssetWriter::make(dir_ / "no" / "such" / "dir.mov");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, WriterError::cannotCreateFile);
    EXPECT_FALSE(AssetWriter::make(dir_ / "x.mp4", "mp4"));
}

// Records 150 noise-like frames in fragments of a second, in a child process whose
// files may grow to `limit` bytes (none when 0); the child's exit code is 0 when
// the writer ended as it should: completed without a limit, with "disk full" with one.
int recordInAChild(const std::filesystem::path &path, rlim_t limit)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        if (limit > 0) {
            rlimit small{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        auto r = makeRecording(path, videoSettings(video_codec::h264, 320, 240, 30), pixel_format::yuv420BiPlanarVideoRange,
                               320, 240, 30, false);
        r.writer->setMovieFragmentInterval(Time::make(1, 1));
        if (!r.writer->startWriting())
            ::_exit(2);
        r.writer->startSession(Time::make(0, 30));
        for (int i = 0; i < 150 && r.writer->status() == WriterStatus::writing; ++i) {
            while (!r.video->isReadyForMoreMediaData() && r.writer->status() == WriterStatus::writing)
                std::this_thread::yield();
            auto pixels = frame(320, 240, pixel_format::yuv420BiPlanarVideoRange, i);
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    pixels->row(0, y)[x] = std::uint8_t((unsigned(x) * 7919u + unsigned(y) * 104729u + unsigned(i) * 15485863u) >> 3);
            r.adaptor->append(pixels, Time::make(i, 30));
        }
        finish(*r.writer);
        const auto error = r.writer->error();
        if (error)
            std::fprintf(stderr, "writer: %s\n", error->description().c_str());
        const bool expected = limit == 0 ? r.writer->status() == WriterStatus::completed
                                         : r.writer->status() == WriterStatus::failed && error &&
                                               error->code == WriterError::diskFull;
        // The writer joins its encoder thread: a thread sanitizer would count one
        // left behind at _exit as a leak and fail the child.
        r = Recording{};
        ::_exit(expected ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The disk fills up in the middle of a recording (a file-size limit in a child
// process), wherever in the file that happens: the writer reports the full disk,
// and the movie ends with its last whole fragment, which every reader takes. A
// fragment's box cut short makes ffmpeg refuse the whole file ("error reading
// header"), so the cut points are placed in and around the fragments of a
// recording whose disk fills up late.
TEST_F(MovieWriter, FullDiskIsReportedAndEarlierFragmentsPlay)
{
    // A finished movie is regular: the fragments' places come from a recording
    // whose disk fills up in its last second.
    const auto whole = dir_ / "whole.mov";
    ASSERT_EQ(recordInAChild(whole, 0), 0);
    const auto reference = dir_ / "reference.mov";
    ASSERT_EQ(recordInAChild(reference, rlim_t(std::filesystem::file_size(whole) * 95 / 100)), 0);
    std::vector<std::uint64_t> moofs;
    for (const auto &box : topLevelBoxLayout(reference).boxes)
        if (box.type == "moof")
            moofs.push_back(box.offset);
    ASSERT_GE(moofs.size(), 4u) << "fragments of a second in a five-second movie";

    struct Case {
        const char *where;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"in the second fragment's size field", moofs[1] + 2},
        {"in the second fragment's track run", moofs[1] + 120},
        {"in the third fragment's data", moofs[2] + 5000},
        {"at the fourth fragment's start", moofs[3]},
        {"200 KB", 200 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        const auto path = dir_ / ("full-" + std::to_string(c.limit) + ".mov");
        EXPECT_EQ(recordInAChild(path, rlim_t(c.limit)), 0);
        const auto kept = topLevelBoxLayout(path);
        EXPECT_TRUE(kept.tiled) << "a box runs past the end of the file";
        ASSERT_FALSE(kept.boxes.empty());
        EXPECT_EQ(kept.boxes.back().type, "mdat") << "the movie ends with a fragment's data";
        EXPECT_EQ(run("ffmpeg -nostdin -v error -i " + shellQuote(path.string()) + " -f null - 2>&1"), "");
        const auto probed = probe(path);
        const auto *video = stream(probed, "video");
        ASSERT_TRUE(video) << probed.dump();
        EXPECT_GE(frameCount(*video), 30);
    }
}

TEST(AffineTransformTest, RotationsAndMirrorScales)
{
    struct Case {
        double angle, sx, sy;
        AffineTransform expected;
    };
    const Case cases[] = {
        {M_PI / 2, 1, 1, {0, 1, -1, 0, 0, 0}},
        {M_PI / 2, 1, -1, {0, 1, 1, 0, 0, 0}},
        {-M_PI / 2, -1, 1, {0, 1, 1, 0, 0, 0}},
        {-M_PI, -1, 1, {1, 0, 0, -1, 0, 0}},
        {0, -1, 1, {-1, 0, 0, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        const auto t = AffineTransform::identity().rotated(c.angle).scaled(c.sx, c.sy);
        EXPECT_NEAR(t.a, c.expected.a, 1e-12);
        EXPECT_NEAR(t.b, c.expected.b, 1e-12);
        EXPECT_NEAR(t.c, c.expected.c, 1e-12);
        EXPECT_NEAR(t.d, c.expected.d, 1e-12);
    }
}
