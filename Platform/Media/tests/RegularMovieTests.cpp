// Fragmented movies made by the ffmpeg command line (a writer apart from ours)
// rewritten as regular movies and read back by ffprobe, ffmpeg and exiftool.

#include <Platform/Media/NewFile.h>
#include <Platform/Media/RegularMovie.h>

#include "support/MovieProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::media;
using namespace movietest;

namespace {

class RegularMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = std::filesystem::temp_directory_path() / ("vantor-regular-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A fragmented movie from the ffmpeg command line: `seconds` of a moving test
    // picture and a tone, fragments at every key frame and every half second.
    std::filesystem::path fragmented(const std::string &name, const std::string &video, const std::string &audio,
                                     int seconds = 3)
    {
        const auto path = dir_ / name;
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
            "sine=frequency=1000:sample_rate=48000 -t " + std::to_string(seconds) + " " + video + " " + audio +
            " -movflags +frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 -use_editlist 0 -f mov " +
            shellQuote(path.string()) + " 2>&1";
        EXPECT_EQ(run(command), "");
        return path;
    }

    std::filesystem::path dir_;
};

std::string bytesOf(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every packet as ffprobe reads it: stream, times, size, flags and the bytes' hash.
// (Not its duration: ffmpeg's reader of fragments gives the first and last sample
// of a track the duration of their neighbours, not the one their track run holds.)
std::string packets(const std::filesystem::path &movie)
{
    return run("ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags -show_data_hash md5 "
               "-of compact " + shellQuote(movie.string()) + " 2>&1");
}

// The decoded pictures and sound of every stream, hashed by ffmpeg.
std::string decodedHashes(const std::filesystem::path &movie)
{
    return run("ffmpeg -nostdin -v error -i " + shellQuote(movie.string()) + " -map 0 -f streamhash -hash md5 - 2>&1");
}

std::string decodeErrors(const std::filesystem::path &movie)
{
    return run("ffmpeg -nostdin -v error -i " + shellQuote(movie.string()) + " -f null - 2>&1");
}

std::vector<std::string> strayFiles(const std::filesystem::path &dir, const std::filesystem::path &except)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path() != except)
            names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// Sound beside H.264 with reordered frames (composition offsets), HEVC, a picture
// alone and sound alone: the regular movie has one index and the samples, their
// times and their flags as the fragmented one had them; exiftool finds nothing to
// warn about and ffmpeg decodes the same pictures and sound.
TEST_F(RegularMovie, FragmentedMoviesBecomeRegularWithTheSameSamples)
{
    struct Case {
        const char *name;
        const char *video;
        const char *audio;
    };
    const Case cases[] = {
        {"h264-bframes-aac.mov", "-c:v libx264 -preset veryfast -bf 2 -g 15", "-c:a aac"},
        {"hevc-aac.mov", "-c:v libx265 -preset ultrafast -x265-params log-level=error -g 20 -tag:v hvc1", "-c:a aac -ac 2"},
        {"picture-only.mov", "-c:v libx264 -preset ultrafast -g 10", "-an"},
        {"sound-only.mov", "-vn", "-c:a aac"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = fragmented(c.name, c.video, c.audio);
        const auto before = packets(movie);
        const auto decodedBefore = decodedHashes(movie);
        ASSERT_NE(before.find("packet|"), std::string::npos) << before;
        ASSERT_NE(run("exiftool -validate -warning -a " + shellQuote(movie.string())).find("Duplicate tag"),
                  std::string::npos)
            << "the fragmented movie shows the fault";

        auto result = movie::rewriteAsRegular(movie);
        ASSERT_TRUE(result) << result.error();
        EXPECT_TRUE(result->rewritten);
        EXPECT_EQ(topLevelBoxes(movie), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
        EXPECT_TRUE(topLevelBoxLayout(movie).tiled);
        EXPECT_EQ(run("exiftool -validate -warning -a " + shellQuote(movie.string()) + " | grep -v 'Validate  *: OK'"),
                  "");
        EXPECT_EQ(decodeErrors(movie), "");
        EXPECT_EQ(packets(movie), before);
        EXPECT_EQ(decodedHashes(movie), decodedBefore);
        EXPECT_EQ(strayFiles(dir_, movie).size(), 0u);
        // Once regular, nothing more to do.
        const auto regular = bytesOf(movie);
        auto again = movie::rewriteAsRegular(movie);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->rewritten);
        EXPECT_EQ(bytesOf(movie), regular);
        std::filesystem::remove(movie);
    }
}

// The movie keeps the mode it had (the umask's, or what the user gave it).
TEST_F(RegularMovie, TheMovieKeepsItsMode)
{
    const auto movie = fragmented("mode.mov", "-c:v libx264 -preset ultrafast", "-an", 1);
    ASSERT_EQ(::chmod(movie.c_str(), 0640), 0);
    ASSERT_TRUE(movie::rewriteAsRegular(movie));
    struct stat st {};
    ASSERT_EQ(::stat(movie.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A process killed at each point of the rewrite leaves a playable movie under
// the name, with every sample (the fragmented one up to the rename, the regular
// one after it), and at most one hidden temporary of the one writer beside it.
TEST_F(RegularMovie, AKillDuringTheRewriteLeavesAPlayableMovie)
{
    const auto original = fragmented("original.mov", "-c:v libx264 -preset veryfast -bf 2 -g 15", "-c:a aac");
    const auto hashes = decodedHashes(original);
    const auto originalBytes = bytesOf(original);
    struct Case {
        movie::RewriteStep step;
        int occurrence;  // the n-th time the step is passed
        bool regular;    // what the name holds afterwards
    };
    const Case cases[] = {
        {movie::RewriteStep::temporaryCreated, 1, false}, {movie::RewriteStep::headerWritten, 1, false},
        {movie::RewriteStep::samplesCopied, 1, false},    {movie::RewriteStep::samplesCopied, 3, false},
        {movie::RewriteStep::synced, 1, false},           {movie::RewriteStep::renamed, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "step " << int(c.step) << " #" << c.occurrence);
        const auto dir = dir_ / ("kill-" + std::to_string(int(c.step)) + "-" + std::to_string(c.occurrence));
        std::filesystem::create_directories(dir);
        const auto movie = dir / "movie.mov";
        std::filesystem::copy_file(original, movie);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int passed = 0;
            (void)movie::rewriteAsRegular(movie, [&](movie::RewriteStep step) {
                if (step == c.step && ++passed == c.occurrence)
                    ::raise(SIGKILL);
            });
            ::_exit(3);  // the kill never came
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        EXPECT_EQ(decodeErrors(movie), "");
        EXPECT_EQ(decodedHashes(movie), hashes);
        const auto boxes = topLevelBoxes(movie);
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof") == 0, c.regular) << ::testing::PrintToString(boxes);
        if (!c.regular) {
            EXPECT_EQ(bytesOf(movie), originalBytes);
        }
        for (const auto &name : strayFiles(dir, movie))
            EXPECT_TRUE(isNewFileTemporaryName(name)) << name;
    }
}

// Writing fails half way (a file-size limit in a child process, as a full disk
// would): the fragmented movie stays as it was and nothing is left beside it.
TEST_F(RegularMovie, AFailedRewriteKeepsTheFragmentedMovie)
{
    const auto movie = fragmented("full.mov", "-c:v libx264 -preset ultrafast", "-c:a aac");
    const auto bytes = bytesOf(movie);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = bytes.size() / 2;
        rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto result = movie::rewriteAsRegular(movie);
        ::_exit(result ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite reported success";
    EXPECT_EQ(bytesOf(movie), bytes);
    EXPECT_EQ(strayFiles(dir_, movie).size(), 0u);
}
