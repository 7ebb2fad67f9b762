// Movie files as player sources, checked against ffmpeg and ffprobe: the frames'
// count and start times, the decoded pictures at times asked in any order, the
// sound read in pieces and played on the simulated speaker.

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Player/MovieFile.h>
#include <Platform/Player/Player.h>

#include <gtest/gtest.h>

#include "../../Media/tests/support/MovieProbe.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::player {
namespace {

namespace fs = std::filesystem;
using movietest::run;
using movietest::shellQuote;

// These must agree with the size in makeMovie's command. The sides differ, so a picture with width
// and height swapped is noticed.
constexpr int kMovieWidth = 64, kMovieHeight = 48;
constexpr int kMovieSoundRate = 48000;

// A 2 s movie of ffmpeg's moving test picture (H.264 with B-frames, a key frame
// every 10) and a stereo 440/660 Hz tone as 16-bit PCM.
fs::path makeMovie(const fs::path &folder, const std::string &extra = "")
{
    const auto movie = folder / "clip.mov";
    // The two channels differ in pitch and level, so swapped channels would show. PCM keeps the
    // samples exact, which allows the tight limits on sound below. `extra` comes after the codec
    // options, so "-an" can still drop the sound.
    const auto command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 "
        "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=48000:d=2' "
        "-c:v libx264 -pix_fmt yuv420p -g 10 -bf 2 -c:a pcm_s16le " +
        extra + " " + shellQuote(movie.string()) + " 2>&1";
    // 2>&1 puts ffmpeg's complaints into `said`, which is printed if no movie came out.
    const auto said = run(command);
    EXPECT_TRUE(fs::exists(movie)) << said;
    return movie;
}

std::vector<double> ffprobeFrameTimes(const fs::path &movie)
{
    // Reordered B-frames can make a stream start later than zero; taking its start off gives times
    // that count from the first picture.
    const auto start = std::atof(run("ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of csv=p=0 " +
                                     shellQuote(movie.string()))
                                     .c_str());
    std::istringstream lines(run("ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time "
                                 "-of csv=p=0 " +
                                 shellQuote(movie.string())));
    std::vector<double> times;
    // An empty line would be read by atof as a frame at 0, so it is skipped.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::atof(line.c_str()) - start);
    return times;
}

class MovieFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is fixed and stays after the tests, so files from an earlier run may be
        // there; what a test writes has to replace them.
        folder = fs::temp_directory_path() / "movie-file";
        fs::create_directories(folder);
    }
    fs::path folder;
};

TEST_F(MovieFile, FramesAndTheirTimesAreTheOnesFfprobeReads)
{
    const auto movie = makeMovie(folder);
    auto source = MovieFileSource::open(movie);
    ASSERT_TRUE(source) << text(source.error());
    EXPECT_EQ((*source)->width(), kMovieWidth);
    EXPECT_EQ((*source)->height(), kMovieHeight);
    EXPECT_NEAR((*source)->duration().seconds(), 2.0, 1e-3);

    const auto expected = ffprobeFrameTimes(movie);
    // 2 s at 25 frames a second. Asserted, as are the equal sizes below, because the loop indexes
    // both lists.
    ASSERT_EQ(expected.size(), 50u);
    const auto times = (*source)->frameTimes();
    ASSERT_EQ(times.size(), expected.size());
    // ffprobe prints microseconds, hence the tolerance.
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i].seconds(), expected[i], 1e-6) << "frame " << i;
    EXPECT_NEAR(times.front().seconds(), 0.0, 1e-9) << "the first frame shows at 0";
}

TEST_F(MovieFile, PicturesAtTimesAskedInAnyOrderAreFfmpegsDecode)
{
    const auto movie = makeMovie(folder);
    const auto raw = run("ffmpeg -v error -i " + shellQuote(movie.string()) + " -f rawvideo -pix_fmt bgra -");
    const std::size_t frameBytes = std::size_t(kMovieWidth) * kMovieHeight * 4;
    // 50 frames of 64 * 48 * 4 = 12288 bytes. A failed or short decode stops here, before the
    // comparison reads past its end.
    ASSERT_EQ(raw.size(), 50 * frameBytes);
    auto source = MovieFileSource::open(movie);
    ASSERT_TRUE(source);
    // Forwards within a group, back across key frames, on a frame's start,
    // between two, and past the end (the last frame stays).
    const struct {
        double seconds;
        int frame;
    } asked[] = {{0, 0}, {0.05, 1}, {0.08, 2}, {0.5, 12}, {0.39, 9}, {0.04, 1},
                 {1.99, 49}, {1.0, 25}, {3.0, 49}, {1.0 - 1e-4, 24}, {0.0, 0}};
    // The expected frame is the time times 25, rounded down: 0.39 s gives 9.75, so frame 9, and
    // 1.0 - 1e-4 gives 24.9975, so still 24. Order matters, since one source serves the whole list
    // and each request starts from where the last left it.
    for (const auto &a : asked) {
        SCOPED_TRACE(::testing::Message() << "at " << a.seconds << " s");
        // A scale of a million holds these times exactly, 0.9999 s included; a coarse one could
        // round it up to frame 25.
        const auto image = (*source)->frameAt(Time::fromSeconds(a.seconds, 1000000));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->pixelFormat(), media::pixel_format::bgra32);
        ASSERT_EQ(image->width(), kMovieWidth);
        ASSERT_EQ(image->height(), kMovieHeight);
        int worst = 0;
        int worstFrame = -1;
        // The frame that matches best, to say which one came when it is wrong.
        for (int f = 0; f < 50; ++f) {
            // The largest difference of any single byte, so one bad pixel counts and is not
            // averaged away.
            int difference = 0;
            const auto *reference = reinterpret_cast<const std::uint8_t *>(raw.data()) + std::size_t(f) * frameBytes;
            for (int y = 0; y < kMovieHeight; ++y)
                for (int x = 0; x < kMovieWidth * 4; ++x)
                    difference = std::max(difference, std::abs(int(image->row(0, y)[x]) -
                                                               int(reference[std::size_t(y) * kMovieWidth * 4 + x])));
            if (f == a.frame)
                worst = difference;
            // Stays -1 when no frame is close, which tells a damaged picture from a wrong frame in
            // the failure message.
            if (worstFrame < 0 && difference <= 2)
                worstFrame = f;
        }
        // Two levels of 255 leave room for rounding in the conversion from YUV to BGRA.
        EXPECT_LE(worst, 2) << "the first close frame is " << worstFrame;
    }
}

// A movie held upright is coded on its side and turned by its track's matrix: its
// pictures come as ffmpeg shows them (turned by the matrix), with the shown sides.
TEST_F(MovieFile, PicturesComeTurnedAsTheTracksMatrixShowsThem)
{
    const auto movie = makeMovie(folder);
    for (int rotation : {90, 180, 270}) {
        SCOPED_TRACE(::testing::Message() << "turned " << rotation);
        const auto turned = folder / ("turned" + std::to_string(rotation) + ".mov");
        // Each turn works on a fresh copy, so rotations do not add up and the upright movie stays
        // as it was.
        fs::copy_file(movie, turned, fs::copy_options::overwrite_existing);
        // Only the metadata changes; the coded pictures remain 64x48.
        run("exiftool -q -overwrite_original -Rotation=" + std::to_string(rotation) + " " + shellQuote(turned.string()));
        // 90 and 270 degrees swap the sides to 48x64, 180 keeps them.
        const bool sideways = rotation != 180;
        const int w = sideways ? kMovieHeight : kMovieWidth, h = sideways ? kMovieWidth : kMovieHeight;
        const auto raw = run("ffmpeg -v error -i " + shellQuote(turned.string()) + " -f rawvideo -pix_fmt bgra -");
        const std::size_t frameBytes = std::size_t(w) * h * 4;
        // This size is the same for each rotation, so it says nothing about the turn; the sides
        // are checked on their own below.
        ASSERT_EQ(raw.size(), 50 * frameBytes);
        auto source = MovieFileSource::open(turned);
        ASSERT_TRUE(source);
        EXPECT_EQ((*source)->width(), w);
        EXPECT_EQ((*source)->height(), h);
        // A key frame, and one inside the second group of ten that needs earlier frames decoded.
        for (int frame : {0, 12}) {
            const auto image = (*source)->frameAt(Time::make(frame, 25));
            ASSERT_TRUE(image);
            ASSERT_EQ(int(image->width()), w);
            ASSERT_EQ(int(image->height()), h);
            int worst = 0;
            const auto *reference = reinterpret_cast<const std::uint8_t *>(raw.data()) + std::size_t(frame) * frameBytes;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w * 4; ++x)
                    worst = std::max(worst, std::abs(int(image->row(0, y)[x]) - int(reference[std::size_t(y) * w * 4 + x])));
            EXPECT_LE(worst, 2) << "frame " << frame;
        }
    }
}

TEST_F(MovieFile, SoundReadInPiecesIsFfmpegsDecode)
{
    const auto movie = makeMovie(folder);
    const auto raw = run("ffmpeg -v error -i " + shellQuote(movie.string()) + " -vn -f f32le -");
    // Copied into floats because the string's bytes need not be aligned for them.
    std::vector<float> reference(raw.size() / sizeof(float));
    std::memcpy(reference.data(), raw.data(), reference.size() * sizeof(float));
    // 2 s of 48000 frames with two interleaved channels: 192000 floats.
    ASSERT_EQ(reference.size(), std::size_t(2 * kMovieSoundRate * 2));
    auto source = MovieFileSource::open(movie);
    ASSERT_TRUE(source);
    auto sound = (*source)->sound();
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate(), kMovieSoundRate);
    EXPECT_EQ(sound->channels(), 2u);
    // In order, then back, then a jump ahead, and over both ends.
    const struct {
        std::int64_t first;
        std::size_t frames;
    } reads[] = {{-100, 400}, {300, 1024}, {1324, 1024}, {20000, 5000}, {48000, 960}, {95000, 2000}, {700, 10}};
    // The first read begins 100 frames before the sound, and the one at 95000 runs to 97000, 1000
    // frames past the last of 96000. The reads at 300 and 1324 each begin where the one before
    // ended.
    for (const auto &r : reads) {
        SCOPED_TRACE(::testing::Message() << "frames " << r.first << " + " << r.frames);
        // Filled with a value no sample has, so a frame that read() leaves unwritten fails, also
        // outside the sound, where zeros are expected.
        std::vector<float> samples(r.frames * 2, 99.0f);
        sound->read(r.first, r.frames, samples.data());
        double worst = 0;
        for (std::size_t i = 0; i < r.frames; ++i) {
            const std::int64_t frame = r.first + std::int64_t(i);
            for (std::size_t c = 0; c < 2; ++c) {
                const float want = frame >= 0 && frame < 2 * kMovieSoundRate
                                       ? reference[std::size_t(frame) * 2 + c]
                                       : 0.0f;
                worst = std::max(worst, double(std::fabs(samples[i * 2 + c] - want)));
            }
        }
        // 16-bit samples fit a float exactly, so hardly any difference is allowed.
        EXPECT_LT(worst, 1e-6);
    }
}

TEST_F(MovieFile, PlaysItsSoundOnTheSpeakerWithTheClock)
{
    const auto movie = makeMovie(folder);
    const auto raw = run("ffmpeg -v error -i " + shellQuote(movie.string()) + " -vn -f f32le -");
    std::vector<float> reference(raw.size() / sizeof(float));
    std::memcpy(reference.data(), raw.data(), reference.size() * sizeof(float));

    // The clock moves only when the test advances it, which keeps speaker and player in step on
    // any machine.
    auto clock = std::make_shared<dispatch::ManualClock>(dispatch::Clock::TimePoint(std::chrono::hours(1)));
    dispatch::setClock(clock);
    auto speaker = audio::SimulatedAudioBackend::makePhone();
    audio::AudioSession::sharedInstance().setBackend(speaker);
    {
        auto player = Player::make();
        auto source = MovieFileSource::open(movie);
        ASSERT_TRUE(source);
        auto item = PlayerItem::make(*source);
        item->setAudioTimePitchAlgorithm(TimePitchAlgorithm::varispeed);  // exact from the first sample
        player->replaceCurrentItem(item);
        player->play();
        ASSERT_EQ(speaker->outputStreamCount(), 1u);
        std::vector<float> heard;
        constexpr std::size_t kBlockFrames = 960;  // 20 ms
        // 25 blocks of 20 ms make 0.5 s. Each turn plays, then moves the clock by the block's
        // length, then drains the queue, so the next block is asked for at the time it should
        // start.
        for (int block = 0; block < 25; ++block) {
            auto played = speaker->play(kBlockFrames);
            // Gives each block its full 1920 samples, so a short one shows as silence and does not
            // shift the later ones against the reference.
            played.resize(kBlockFrames * 2, 0.0f);
            heard.insert(heard.end(), played.begin(), played.end());
            clock->advance(std::chrono::milliseconds(20));
            dispatch::MainQueue::drain();
        }
        double worst = 0;
        for (std::size_t i = 0; i < heard.size(); ++i)
            worst = std::max(worst, double(std::fabs(heard[i] - reference[i])));
        // At rate 1 from a whole frame varispeed has no fraction to interpolate, so the samples
        // come through as they are.
        EXPECT_LT(worst, 1e-5);
        // Leaves room for one block of 20 ms.
        EXPECT_NEAR(player->currentTime().seconds(), 0.5, 0.021);
        // The picture follows the time: frame 12 of ffmpeg's decode.
        const auto frame = player->currentFrame();
        ASSERT_TRUE(frame);
        // `n` counts from 0, and 0.5 s * 25 = 12.5 shows frame 12; a time one block short, 0.48 s,
        // shows the same one. The backslash keeps the filter parser from splitting at the comma.
        const auto pictures = run("ffmpeg -v error -i " + shellQuote(movie.string()) +
                                  " -vf 'select=eq(n\\,12)' -frames:v 1 -f rawvideo -pix_fmt bgra -");
        ASSERT_EQ(pictures.size(), std::size_t(kMovieWidth) * kMovieHeight * 4);
        int difference = 0;
        // The reference bytes go through uint8_t because char may be signed: 200 would otherwise
        // compare as -56.
        for (int y = 0; y < kMovieHeight; ++y)
            for (int x = 0; x < kMovieWidth * 4; ++x)
                difference = std::max(difference,
                                      std::abs(int(frame->row(0, y)[x]) -
                                               int(std::uint8_t(pictures[std::size_t(y) * kMovieWidth * 4 + x]))));
        EXPECT_LE(difference, 2);
        player->pause();
    }
    // Runs after the scope above has let go of the player and item, so work they left queued is
    // done while the speaker and clock are still set.
    dispatch::MainQueue::drain();
    audio::AudioSession::sharedInstance().setBackend(nullptr);
    dispatch::setClock(nullptr);
}

TEST_F(MovieFile, FilesThatAreNotPlayableMoviesSayWhy)
{
    // This name hides the function text(), which is why the check below calls player::text.
    const auto text = folder / "notes.mov";
    std::ofstream(text) << "not a movie at all";
    const auto soundOnly = folder / "tone.m4a";
    run("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac " + shellQuote(soundOnly.string()));
    ASSERT_TRUE(fs::exists(soundOnly));
    // Three ways to fail: no file, a file that is no movie, and a proper file with sound but no
    // picture.
    const struct {
        fs::path file;
        MovieFileError error;
    } cases[] = {{folder / "missing.mov", MovieFileError::unreadable},
                 {text, MovieFileError::unreadable},
                 {soundOnly, MovieFileError::noPictureTrack}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        auto source = MovieFileSource::open(c.file);
        // error() may only be asked of a result without a value, so the test stops here if the
        // file opened.
        ASSERT_FALSE(source);
        EXPECT_EQ(source.error(), c.error);
        EXPECT_STRNE(player::text(source.error()), "");
    }
    // A silent movie plays without sound.
    const auto silent = makeMovie(folder, "-an");
    auto source = MovieFileSource::open(silent);
    ASSERT_TRUE(source);
    // Missing sound is a null pointer and not an error, and frames are still given.
    EXPECT_FALSE((*source)->sound());
    EXPECT_TRUE((*source)->frameAt(Time::make(1, 1)));
}

}  // namespace
}  // namespace platform::player
