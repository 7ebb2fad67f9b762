// Projects exported to movies, read back with ffprobe and ffmpeg.

#include <VantorAppKit/VideoExporter.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <Platform/Dispatch/Dispatch.h>

#include "support/Clips.h"
#include "support/MovieProbe.h"
#include "support/Numbers.h"
#include "support/Scratch.h"
#include "support/Times.h"

namespace appkit {
namespace {

using platform::dispatch::MainQueue;
using testing::sec;
using testing::number;
using testing::span;
using testing::trimmed;

// How long an export may take; the thread sanitizer runs the kit's decoding, drawing
// and sound several times slower (a 130 s project took longer than 120 s beside other jobs).
#if defined(__SANITIZE_THREAD__)
constexpr auto kExportWait = std::chrono::seconds(480);
#else
constexpr auto kExportWait = std::chrono::seconds(120);
#endif

// The loudest sample between two times in dB, from ffmpeg's astats (-1000 for silence).
double peakLevel(const std::filesystem::path &movie, double from, double to)
{
    const std::string output = movietest::run(
        "ffmpeg -nostdin -hide_banner -ss " + std::to_string(from) + " -t " + std::to_string(to - from) + " -i " +
        movietest::shellQuote(movie.string()) + " -vn -af astats -f null - 2>&1");
    std::smatch match;
    std::string rest = output;
    std::string last;
    while (std::regex_search(rest, match, std::regex("Peak level dB: (-?[0-9.]+|-inf)"))) {
        last = match[1];
        rest = match.suffix();
    }
    if (last.empty()) {
        ADD_FAILURE() << output;
        return 0;
    }
    return last == "-inf" ? -1000 : std::stod(last);
}

// Sign changes per second of the mono sound over [from, to) (twice the frequency of a sine).
double crossingsPerSecond(const std::vector<std::int16_t> &samples, int rate, double from, double to)
{
    const auto first = std::size_t(from * rate), last = std::min(samples.size(), std::size_t(to * rate));
    int crossings = 0;
    for (std::size_t i = first + 1; i < last; ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return last > first ? crossings / (double(last - first) / rate) : 0;
}

struct RGB {
    int r, g, b;
};

// One decoded frame (the one shown at `seconds`) as RGB rows.
std::vector<std::uint8_t> pictureAt(const std::filesystem::path &movie, double seconds, int width, int height)
{
    const std::string bytes =
        movietest::run("ffmpeg -nostdin -v error -ss " + std::to_string(seconds) + " -i " +
                       movietest::shellQuote(movie.string()) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    EXPECT_EQ(bytes.size(), std::size_t(width) * std::size_t(height) * 3);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

RGB pixel(const std::vector<std::uint8_t> &rgb, int width, int x, int y)
{
    const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    if (at + 2 >= rgb.size())
        return {-1, -1, -1};
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

void expectColour(const RGB &got, const RGB &want, int tolerance, const std::string &where)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

// What `ffmpeg -v error` says about decoding the whole movie (nothing for a sound file).
std::string decodeErrors(const std::filesystem::path &movie)
{
    return movietest::run("ffmpeg -nostdin -v error -i " + movietest::shellQuote(movie.string()) + " -f null - 2>&1");
}

struct Outcome {
    std::optional<ExportResult> result;
    int completions = 0;
    int ticksAfterCompletion = 0;
    std::vector<float> progress;
};

// Why an export that should have succeeded did not (no completion at all included).
std::string failureText(const Outcome &outcome)
{
    if (!outcome.result)
        return "the export did not complete";
    return outcome.result->has_value() ? std::string() : outcome.result->error().description();
}

class Exporting : public ::testing::Test {
protected:
    // Runs the export to its completion, pumping the main queue.
    Outcome run(const std::shared_ptr<VideoExporter> &exporter, const char *base = "Trip",
                FileType type = FileType::mpeg4, const std::function<void()> &whileRunning = {})
    {
        auto outcome = std::make_shared<Outcome>();
        exporter->setProgressUpdate([outcome](float p) {
            outcome->progress.push_back(p);
            if (outcome->completions > 0)
                ++outcome->ticksAfterCompletion;
        });
        exporter->exportMovie(base, type, [outcome](ExportResult result) {
            outcome->result = std::move(result);
            ++outcome->completions;
        });
        if (whileRunning)
            whileRunning();
        EXPECT_TRUE(MainQueue::runUntil([&] { return outcome->completions > 0; }, kExportWait));
        // Ticks that were due would have come by now: the timer runs every 0.1 s.
        MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(350));
        return *outcome;
    }

    std::vector<std::filesystem::path> temporaryFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(temporary.path()))
            if (!entry.is_directory())
                files.push_back(entry.path().filename());
        return files;
    }

    const testing::ScratchFolder temporary{"appkit-exporter-tmp"};
    const testing::EnvironmentOverride tmpdir{"TMPDIR", temporary.path().string()};
};

// Two clips: a 30 fps clip trimmed to 0.5-2 s and muted, then a 120 fps clip
// whose 0.5-1 s play four times slower. Edited length 1.5 + 3.5 = 5 s.
std::shared_ptr<EditedVideo> twoClipProject()
{
    const auto plain = URLAsset::make(testing::clip(testing::kClip320Sine));
    const auto fast = URLAsset::make(testing::clip(testing::kClip120Sine));
    const AssetEdits edits = {{plain, trimmed(plain, 0.5, 2.0, std::nullopt, true)},
                              {fast, trimmed(fast, 0, 2, span(0.5, 1.0))}};
    return EditedVideo::make({plain, fast}, edits, {}, nullptr, {}, "p", true).value();
}

TEST_F(Exporting, TwoClipProjectBecomesAFastStartMovieWithItsEditsAndWatermark)
{
    const auto video = twoClipProject();
    const double edited = video->editedDuration().seconds();
    ASSERT_NEAR(edited, 5.0, 1e-9);
    auto exporter = VideoExporter::make(video, nullptr);
    // A dark green 10 x 10 point square 8 points inside the top-right corner: at
    // scale 3 (fewer pixels than 1080p) pixels 266-296 across ((320 / 3 - 8 - 10) x 3) and 24-54 down.
    const QColor green(0, 100, 0);
    exporter->setWatermarks({WatermarkElement::filledRect(Size{10, 10}, green, WatermarkElement::Horizontal::right(8),
                                                          WatermarkElement::Vertical::top(8))});
    const Outcome outcome = run(exporter);
    ASSERT_EQ(outcome.completions, 1);
    ASSERT_TRUE(outcome.result && outcome.result->has_value()) << failureText(outcome);
    const ExportedMovie movie = **outcome.result;
    EXPECT_FALSE(movie.isOriginal);
    EXPECT_EQ(exporter->lastRoad(), VideoExporter::Road::plain);
    EXPECT_EQ(movie.url.parent_path(), temporary.path());
    EXPECT_TRUE(std::regex_match(movie.url.filename().string(), std::regex(R"(Trip\d\d-\d\d-\d\d\.mp4)")))
        << movie.url;

    const auto probed = movietest::probe(movie.url);
    const auto *picture = movietest::stream(probed, "video");
    const auto *sound = movietest::stream(probed, "audio");
    ASSERT_TRUE(picture && sound) << probed.dump();
    EXPECT_EQ((*picture)["codec_name"], "h264");
    EXPECT_EQ((*sound)["codec_name"], "aac");
    EXPECT_EQ((*picture)["width"], 320);
    EXPECT_EQ((*picture)["height"], 180);
    EXPECT_NE(probed["format"]["format_name"].get<std::string>().find("mp4"), std::string::npos);
    const double frame = 1.0 / 120;
    EXPECT_NEAR(number(probed["format"], "duration"), edited, frame);
    EXPECT_NEAR(number(*picture, "duration"), edited, frame);
    EXPECT_NEAR(number(*sound, "duration"), edited, frame);
    EXPECT_EQ(decodeErrors(movie.url), "");
    // Network use: the index comes before the media data.
    const auto boxes = movietest::topLevelBoxes(movie.url);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_TRUE(moov != boxes.end() && mdat != boxes.end());
    EXPECT_LT(moov, mdat);

    // The muted clip is silent; the slowed span keeps its pitch (440 Hz: 880 sign changes a second).
    EXPECT_LT(peakLevel(movie.url, 0.05, 1.4), -90);
    EXPECT_GT(peakLevel(movie.url, 1.6, 4.9), -30);
    const auto samples = movietest::decodedSound(movie.url, 44100);
    EXPECT_NEAR(crossingsPerSecond(samples, 44100, 2.1, 3.9), 880, 40);
    EXPECT_NEAR(crossingsPerSecond(samples, 44100, 4.1, 4.9), 880, 40);

    // The watermark, on both clips (at 0.5 s clip one's 1 s, at 3 s clip two's 0.75 s); around it the
    // clips' own picture shows.
    for (const auto &[at, clip, sourceTime] : {std::tuple{0.5, testing::kClip320Sine, 1.0},
                                               std::tuple{3.0, testing::kClip120Sine, 0.75}}) {
        SCOPED_TRACE(at);
        const auto rgb = pictureAt(movie.url, at, 320, 180);
        const auto source = pictureAt(testing::clip(clip), sourceTime, 320, 180);
        for (const auto &[x, y] : {std::pair{281, 39}, std::pair{268, 26}, std::pair{294, 52}}) {
            const std::string where = fmt::format("watermark ({}, {})", x, y);
            expectColour(pixel(rgb, 320, x, y), {0, 100, 0}, 40, where);
            const RGB under = pixel(source, 320, x, y);
            EXPECT_GT(std::abs(under.r - 0) + std::abs(under.g - 100) + std::abs(under.b - 0), 120) << where;
        }
        for (const auto &[x, y] : {std::pair{262, 39}, std::pair{281, 58}, std::pair{300, 39}, std::pair{100, 100}})
            expectColour(pixel(rgb, 320, x, y), pixel(source, 320, x, y), 40, fmt::format("picture ({}, {})", x, y));
    }
    // Progress rose to the end and stopped with the completion.
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_EQ(outcome.ticksAfterCompletion, 0);
}

// Float stereo 44.1 kHz samples that ffmpeg reads from `inputs` through `filter` (none: the first sound track).
std::vector<float> ffmpegSound(const std::string &inputs, const std::string &filter = {})
{
    const std::string bytes = movietest::run(
        "ffmpeg -nostdin -v error " + inputs + (filter.empty() ? " -map 0:a:0" : " -filter_complex " + movietest::shellQuote(filter)) +
        " -ac 2 -ar 44100 -f f32le - 2>/dev/null");
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The worst per-second, per-channel difference between `ours` from `at` seconds on and `piece`
// (both float stereo at 44.1 kHz), as a fraction of the piece's level; the first and last 0.05 s
// of the piece are left out (the joins).
double worstDifference(const std::vector<float> &ours, double at, const std::vector<float> &piece)
{
    const std::size_t edge = 2205, frames = piece.size() / 2, offset = std::size_t(std::llround(at * 44100));
    double worst = 0;
    for (std::size_t from = edge; from + edge < frames; from += 44100) {
        const std::size_t to = std::min(from + 44100, frames - edge);
        for (std::size_t channel = 0; channel < 2; ++channel) {
            double error = 0, level = 0;
            for (std::size_t i = from; i < to; ++i) {
                const std::size_t mine = (offset + i) * 2 + channel;
                const double want = piece[i * 2 + channel], got = mine < ours.size() ? ours[mine] : 0.0;
                error += (got - want) * (got - want);
                level += want * want;
            }
            worst = std::max(worst, level > 0 ? std::sqrt(error / level) : 1.0);
        }
    }
    return worst;
}

// Per second of the left channel from `at` on, for `seconds`: (sign changes, root mean square).
std::vector<std::pair<int, double>> secondsOf(const std::vector<float> &samples, double at, int seconds)
{
    std::vector<std::pair<int, double>> out;
    const auto offset = std::size_t(std::llround(at * 44100));
    for (int s = 0; s < seconds; ++s) {
        int crossings = 0;
        double sum = 0;
        for (std::size_t i = offset + std::size_t(s) * 44100; i < offset + std::size_t(s + 1) * 44100 && i * 2 < samples.size(); ++i) {
            sum += double(samples[i * 2]) * samples[i * 2];
            if (i > offset && (samples[i * 2] < 0) != (samples[(i - 1) * 2] < 0))
                ++crossings;
        }
        out.emplace_back(crossings, std::sqrt(sum / 44100));
    }
    return out;
}

// A project of two minutes and more: 90 s of a 100 s clip, then 30 s of a 60 fps clip whose 10-20 s
// play twice slower (40 s). Its sound, decoded, is each clip span's sound as ffmpeg cuts it, at
// its place to the sample (within what the AAC coding changes); the slowed span has the level and
// the pitch of ffmpeg's atempo of the same span, second by second.
TEST_F(Exporting, LongProjectKeepsItsSoundThroughout)
{
    const auto sweep = URLAsset::make(testing::clip(testing::kClipLongSweep));
    const auto fast = URLAsset::make(testing::clip(testing::kClipLong60));
    const auto video = EditedVideo::make({sweep, fast},
                                         {{sweep, trimmed(sweep, 5, 95)}, {fast, trimmed(fast, 0, 30, span(10, 20))}},
                                         {}, nullptr, {}, "p", false).value();
    ASSERT_NEAR(video->editedDuration().seconds(), 130, 1e-9);
    const Outcome outcome = run(VideoExporter::make(video, nullptr));
    ASSERT_TRUE(outcome.result && outcome.result->has_value()) << failureText(outcome);
    const auto movie = (*outcome.result)->url;
    EXPECT_NEAR(number(*movietest::stream(movietest::probe(movie), "audio"), "duration"), 130, 1.0 / 60);

    const auto ours = ffmpegSound("-i " + movietest::shellQuote(movie.string()));
    ASSERT_GE(ours.size(), std::size_t(130 * 44100 * 2) - 2048);
    auto piece = [](const std::shared_ptr<URLAsset> &clip, int from, int to, const char *more = "") {
        return ffmpegSound("-i " + movietest::shellQuote(clip->url().string()),
                           fmt::format("[0:a]atrim={}:{},asetpts=PTS-STARTPTS,aresample=44100{}", from, to, more));
    };
    struct Span {
        double at;
        std::vector<float> piece;
    };
    for (const Span &s : {Span{0, piece(sweep, 5, 95)}, Span{90, piece(fast, 0, 10)}, Span{120, piece(fast, 20, 30)}}) {
        SCOPED_TRACE(s.at);
        ASSERT_GT(s.piece.size(), std::size_t(44100 * 2 * 9));
        EXPECT_LT(worstDifference(ours, s.at, s.piece), 0.05);  // under -26 dB
    }
    const auto slowed = secondsOf(piece(fast, 10, 20, ",atempo=0.5"), 0, 20);
    const auto mine = secondsOf(ours, 100, 20);
    for (std::size_t second = 0; second < 19; ++second) {  // the last second holds the join
        SCOPED_TRACE(100 + second);
        EXPECT_NEAR(mine[second].first, slowed[second].first, slowed[second].first * 0.01 + 4);
        EXPECT_NEAR(mine[second].second, slowed[second].second, slowed[second].second * 0.05);
    }
}

TEST_F(Exporting, TheFileTypeNamesTheMovieWhichIsMpeg4Either)
{
    struct Case {
        FileType type;
        const char *pattern;
    };
    for (const Case &c : {Case{FileType::mpeg4, R"(Trip\d\d-\d\d-\d\d\.mp4)"},
                          Case{FileType::quickTimeMovie, R"(Trip\d\d-\d\d-\d\d\.mov)"}}) {
        SCOPED_TRACE(c.pattern);
        const auto clip = URLAsset::make(testing::clip(testing::kClip320Sine));
        auto exporter = VideoExporter::make(EditedVideo::make({clip}, {}, {}, nullptr, {}, "p", false).value(), nullptr);
        exporter->setCropSize(Size{318, 180});
        const Outcome outcome = run(exporter, "Trip", c.type);
        ASSERT_EQ(outcome.completions, 1);
        ASSERT_TRUE(outcome.result && outcome.result->has_value()) << failureText(outcome);
        const auto url = (*outcome.result)->url;
        EXPECT_EQ(url.parent_path(), temporary.path());
        EXPECT_TRUE(std::regex_match(url.filename().string(), std::regex(c.pattern))) << url;
        // The MPEG-4 muxer's brand, not QuickTime's ("qt  ").
        const auto probed = movietest::probe(url);
        EXPECT_EQ(probed["format"]["tags"]["major_brand"], "isom") << probed.dump();
        std::filesystem::remove(url);
    }
}

TEST_F(Exporting, UntouchedProjectHandsBackItsOwnClipMarkedOriginal)
{
    const auto clip = URLAsset::make(testing::clip(testing::kClip320Sine));
    auto exporter = VideoExporter::make(EditedVideo::make({clip}, {}, {}, nullptr, {}, "p", false).value(), nullptr);
    exporter->setCropSize(Size{320, 180});  // the project's own size: still nothing to do
    ASSERT_FALSE(exporter->exportingRequired());
    const Outcome outcome = run(exporter, "Trip", FileType::quickTimeMovie);
    ASSERT_EQ(outcome.completions, 1);
    ASSERT_TRUE(outcome.result->has_value());
    EXPECT_EQ((*outcome.result)->url, clip->url());
    EXPECT_TRUE((*outcome.result)->isOriginal);
    EXPECT_TRUE(outcome.progress.empty());
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_EQ(exporter->lastRoad(), VideoExporter::Road::original);

    exporter->setCropSize(Size{318, 180});
    EXPECT_TRUE(exporter->exportingRequired());
    auto empty = VideoExporter::make(EditedVideo::make({}, {}, {}, nullptr, {}, "p", false).value(), nullptr);
    const Outcome none = run(empty);
    ASSERT_EQ(none.completions, 1);
    ASSERT_FALSE(none.result->has_value());
    EXPECT_EQ(none.result->error().code, ExportError::nothingToExport);
}

TEST_F(Exporting, NamesAreSanitisedDatedAndNeverReused)
{
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 7;
    day.tm_hour = 12;
    const auto date = std::chrono::system_clock::from_time_t(std::mktime(&day));
    struct Case {
        const char *base;
        const char *name;
    };
    for (const Case &c : {Case{"Trip", "Trip07-01-26"}, Case{"a/b\\c", "a_b_c07-01-26"},
                          Case{"../up", "_._up07-01-26"}, Case{"line\nbreak", "line_break07-01-26"},
                          Case{"", "07-01-26"}}) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(VideoExporter::outputBaseName(c.base, date), c.name);
    }
    const std::string longName(300, 'x');
    EXPECT_LE(VideoExporter::outputBaseName(longName, date).size(), 210u);

    // Taken names are skipped; the names are claimed at once.
    std::ofstream(temporary.path() / "Trip07-01-26.mp4") << "someone else's";
    const auto first = VideoExporter::reserveOutputFile(temporary.path(), "Trip07-01-26", ".mp4");
    const auto second = VideoExporter::reserveOutputFile(temporary.path(), "Trip07-01-26", ".mp4");
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)->url().filename(), "Trip07-01-26-2.mp4");
    EXPECT_EQ((*second)->url().filename(), "Trip07-01-26-3.mp4");
    EXPECT_EQ(movietest::run("cat " + movietest::shellQuote((temporary.path() / "Trip07-01-26.mp4").string())),
              "someone else's");
    const auto nowhere = VideoExporter::reserveOutputFile(temporary.path() / "missing", "Trip", ".mp4");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code, ExportError::cannotCreateFile);
}

TEST_F(Exporting, CancelledExportCompletesOnceAndLeavesNoFile)
{
    // Long enough that the cancel lands while frames are written.
    const auto clip = URLAsset::make(testing::clip(testing::kClip120Sine));
    const AssetEdits edits = {{clip, trimmed(clip, 0, 2, span(0, 2))}};  // 8 s at 120 fps
    auto exporter = VideoExporter::make(EditedVideo::make({clip}, edits, {}, nullptr, {}, "p", false).value(), nullptr);
    const Outcome outcome = run(exporter, "Cancelled", FileType::mpeg4, [&] {
        // A second export while the first runs is refused at once.
        std::optional<ExportResult> second;
        exporter->exportMovie("Second", FileType::mpeg4, [&](ExportResult r) { second = std::move(r); });
        ASSERT_TRUE(MainQueue::runUntil([&] { return second.has_value(); }, kExportWait));
        ASSERT_FALSE(second->has_value());
        EXPECT_EQ(second->error().code, ExportError::busy);
        exporter->cancel();
    });
    ASSERT_EQ(outcome.completions, 1);
    ASSERT_FALSE(outcome.result->has_value());
    EXPECT_EQ(outcome.result->error().code, ExportError::cancelled);
    EXPECT_EQ(outcome.ticksAfterCompletion, 0);
    EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
    exporter->cancel();  // nothing runs: nothing happens
}

TEST_F(Exporting, UnreadableClipFailsWithATypedErrorAndNoFile)
{
    const testing::ScratchFolder clips{"appkit-exporter-clips"};
    const auto good = URLAsset::make(testing::clip(testing::kClip320Sine));
    // Half a movie (its index is at the end, so none is left) and plain noise.
    const auto half = clips.path() / "half.mov";
    const auto size = std::filesystem::file_size(good->url());
    std::filesystem::copy_file(good->url(), half);
    std::filesystem::resize_file(half, size / 2);
    const auto noise = clips.path() / "noise.mov";
    std::ofstream(noise) << std::string(4096, 'z');
    for (const auto &broken : {half, noise}) {
        SCOPED_TRACE(broken.filename().string());
        const auto bad = URLAsset::make(broken);
        auto exporter =
            VideoExporter::make(EditedVideo::make({good, bad}, {}, {}, nullptr, {}, "p", false).value(), nullptr);
        const Outcome outcome = run(exporter);
        ASSERT_EQ(outcome.completions, 1);
        ASSERT_FALSE(outcome.result->has_value());
        EXPECT_EQ(outcome.result->error().code, ExportError::cannotDecode);
        EXPECT_TRUE(temporaryFiles().empty());
    }
}

TEST_F(Exporting, DamagedPicturesAndAFullDiskEndInTypedErrors)
{
    const testing::ScratchFolder clips{"appkit-exporter-damaged"};
    const auto good = URLAsset::make(testing::clip(testing::kClip320Sine));
    // The same clip with its middle overwritten: the index reads, the pictures do not decode cleanly.
    const auto damaged = clips.path() / "damaged.mov";
    std::filesystem::copy_file(good->url(), damaged);
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = std::filesystem::file_size(damaged);
        file.seekp(std::streamoff(size / 3));
        file << std::string(size / 3, '\x5a');
    }
    const auto clip = URLAsset::make(damaged);
    auto exporter = VideoExporter::make(
        EditedVideo::make({clip}, {{clip, trimmed(clip, 0.2, 1.8)}}, {}, nullptr, {}, "p", false).value(), nullptr);
    const Outcome outcome = run(exporter);
    ASSERT_EQ(outcome.completions, 1);
    if (!outcome.result->has_value()) {
        EXPECT_EQ(outcome.result->error().code, ExportError::cannotDecode) << outcome.result->error().description();
        EXPECT_TRUE(temporaryFiles().empty());
    } else {
        // What could be decoded became a whole movie.
        EXPECT_EQ(decodeErrors((*outcome.result)->url), "");
        std::filesystem::remove((*outcome.result)->url);
    }

    // A disk that fills: writes beyond 64 KiB fail (the process's file size limit). The
    // project's clips are made first: ffmpeg, making one the first time, would inherit the limit.
    auto full = VideoExporter::make(twoClipProject(), nullptr);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Outcome filled = run(full);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(filled.completions, 1);
    ASSERT_FALSE(filled.result->has_value());
    EXPECT_EQ(filled.result->error().code, ExportError::writeFailed) << filled.result->error().description();
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(Exporting, SessionNeverOverwritesAFile)
{
    const auto clip = URLAsset::make(testing::clip(testing::kClip320Sine));
    const auto taken = temporary.path() / "taken.mp4";
    std::ofstream(taken) << "keep";
    auto session = ExportSession::make(clip, ExportPreset::mediumQuality);
    session->setOutputURL(taken);
    std::atomic<bool> done{false};
    session->exportAsynchronously([&] { done = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done.load(); }, kExportWait));
    EXPECT_EQ(session->status(), ExportStatus::failed);
    ASSERT_TRUE(session->error());
    EXPECT_EQ(session->error()->code, ExportError::cannotCreateFile);
    EXPECT_EQ(movietest::run("cat " + movietest::shellQuote(taken.string())), "keep");
}

TEST_F(Exporting, FullClipTransformIsDrawnIntoThePicture)
{
    // Half size: the picture fills the top-left quarter; the rest is black.
    const auto clip = URLAsset::make(testing::clip(testing::kClip320Sine));
    EditFields whole;
    whole.start = sec(0);
    whole.end = sec(100);  // clamped to the clip
    whole.transform = AffineTransform{0.5, 0, 0, 0.5, 0, 0};
    const auto video = EditedVideo::make({clip}, {}, {}, Edit::make(nullptr, whole), {}, "p", false).value();
    auto exporter = VideoExporter::make(video, nullptr);
    const Outcome outcome = run(exporter);
    ASSERT_TRUE(outcome.result && outcome.result->has_value()) << failureText(outcome);
    const auto url = (*outcome.result)->url;
    const auto source = pictureAt(clip->url(), 1.0, 320, 180);
    const auto rgb = pictureAt(url, 1.0, 320, 180);
    for (const auto &[x, y] : {std::pair{20, 20}, std::pair{100, 60}, std::pair{140, 30}}) {
        const RGB want = pixel(source, 320, x * 2, y * 2);
        expectColour(pixel(rgb, 320, x, y), want, 48, fmt::format("({}, {})", x, y));
    }
    for (const auto &[x, y] : {std::pair{200, 40}, std::pair{40, 120}, std::pair{300, 170}})
        expectColour(pixel(rgb, 320, x, y), {0, 0, 0}, 12, fmt::format("({}, {})", x, y));
}

// A look that paints every frame it is given the colour of its first pixel's
// complement and remembers what it was asked.
class InvertingLook final : public Filter {
public:
    UUID identifier() const override { return id; }
    std::string name() const override { return "Invert"; }
    double intensity() const override { return 1; }
    void setIntensity(double) override {}
    std::optional<VideoComposition> videoComposition(const std::shared_ptr<Asset> &, std::optional<AffineTransform> t,
                                                     const Image &overlay, const EditedVideo &,
                                                     std::optional<MediaTime>) override
    {
        transform = t;
        overlayGiven = overlay != nullptr;
        VideoComposition composition;
        composition.overlayImage = overlay;
        composition.renderFrame = [this](const Image &frame, const MediaTime &) {
            frameSize = Size{double(frame->width()), double(frame->height())};
            auto out = platform::media::PixelBuffer::make(frame->width(), frame->height(),
                                                          platform::media::pixel_format::bgra32);
            for (int y = 0; y < frame->height(); ++y)
                for (int x = 0; x < frame->width() * 4; ++x)
                    out->row(0, y)[x] = (x % 4 == 3) ? 255 : std::uint8_t(255 - frame->row(0, y)[x]);
            return out;
        };
        return composition;
    }
    Image outputImage(const Image &image) override { return image; }
    FilterInfo info() const override { return FilterInfo{"Invert", id, 1, false}; }
    std::vector<std::shared_ptr<WatermarkElement>> watermarks() const override { return {}; }
    void setRenderSpeed(float) override {}

    UUID id = UUID::random();
    std::optional<AffineTransform> transform;
    bool overlayGiven = false;
    Size frameSize;
};

class OneLook final : public FilterProvider {
public:
    explicit OneLook(std::shared_ptr<Filter> look) : look_(std::move(look)) {}
    std::shared_ptr<Filter> filter(const FilterInfo &info) override
    {
        return info.identifier == look_->identifier() ? look_ : nullptr;
    }

private:
    std::shared_ptr<Filter> look_;
};

TEST_F(Exporting, LookRoadKeepsTheOrientationAndTakesTheWatermarkAsOverlay)
{
    const auto portrait = URLAsset::make(testing::clip(testing::kClipPortrait));
    auto look = std::make_shared<InvertingLook>();
    EditFields fields;
    fields.filter = look->info();
    const AssetEdits edits = {{portrait, Edit::make(portrait, fields)}};
    const auto video = EditedVideo::make({portrait}, edits, portrait->firstTrack(media_type::video)->preferredTransform,
                                         nullptr, {}, "p", false).value();
    ASSERT_EQ(video->size(), (Size{180, 320}));
    auto exporter = VideoExporter::make(video, std::make_shared<OneLook>(look));
    exporter->setWatermarks({WatermarkElement::filledRect(Size{10, 10}, QColor(0, 0, 255),
                                                          WatermarkElement::Horizontal::left(0),
                                                          WatermarkElement::Vertical::top(0))});
    const Outcome outcome = run(exporter);
    ASSERT_TRUE(outcome.result && outcome.result->has_value()) << failureText(outcome);
    EXPECT_EQ(exporter->lastRoad(), VideoExporter::Road::look);
    EXPECT_TRUE(look->overlayGiven);
    ASSERT_TRUE(look->transform);
    EXPECT_EQ(*look->transform, AffineTransform{});
    EXPECT_EQ(look->frameSize, (Size{180, 320}));
    const auto url = (*outcome.result)->url;
    const auto probed = movietest::probe(url);
    const auto *picture = movietest::stream(probed, "video");
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)["width"], 180);
    EXPECT_EQ((*picture)["height"], 320);
    EXPECT_EQ(movietest::rotation(*picture), 0);
    // The look's picture is the upright source inverted; the overlay lies on top (30 x 30 pixels at scale 3).
    const auto source = pictureAt(portrait->url(), 0.5, 180, 320);  // ffmpeg turns it upright
    const auto rgb = pictureAt(url, 0.5, 180, 320);
    for (const auto &[x, y] : {std::pair{40, 100}, std::pair{40, 180}, std::pair{100, 220}}) {
        const RGB s = pixel(source, 180, x, y);
        expectColour(pixel(rgb, 180, x, y), {255 - s.r, 255 - s.g, 255 - s.b}, 48, fmt::format("({}, {})", x, y));
    }
    expectColour(pixel(rgb, 180, 12, 12), {0, 0, 255}, 48, "overlay");
}

TEST_F(Exporting, TransformForTheLookIsFlippedAndCropped)
{
    const auto clip = URLAsset::make(testing::clip(testing::kClip24));  // 1280 x 720
    struct Case {
        const char *name;
        std::optional<AffineTransform> transform;
        std::optional<Size> crop;
        AffineTransform want;
    };
    for (const Case &c : {Case{"nothing", std::nullopt, std::nullopt, AffineTransform{}},
                          Case{"crop 640 high", AffineTransform{}, Size{1280, 640}, AffineTransform{1, 0, 0, 1, 0, -80}},
                          Case{"scaled and moved", AffineTransform{2, 0.3, 0.3, 2, 10, 20}, std::nullopt,
                               AffineTransform{2, 0, 0, 2, 10, -(20 + 1440 - 720)}},
                          Case{"mirrored with crop", AffineTransform{1, 0, 0, -1, 0, 720}, Size{1280, 640},
                               AffineTransform{1, 0, 0, -1, 0, -(720 - 720 - 720 - 80)}}}) {
        SCOPED_TRACE(c.name);
        EditFields whole;
        whole.transform = c.transform;
        whole.cropSize = c.crop;
        const auto video = EditedVideo::make({clip}, {}, {},
                                             c.transform || c.crop ? Edit::make(nullptr, whole) : nullptr, {}, "p", false).value();
        EXPECT_EQ(VideoExporter::make(video, nullptr)->convertedTransformForFilter(), c.want);
    }
}

}  // namespace
}  // namespace appkit
