// Exports killed with SIGKILL at points spread over their whole run (a child
// process: this test program started again for one case): no torn movie is ever
// left under the export's name, what is left decodes cleanly (ffmpeg), and the
// next export takes the name and removes the dead export's partial file.

#include <VantorAppKit/VideoExporter.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <Testing/ChildHalf.h>

#include <Platform/Dispatch/Dispatch.h>

#include "support/Clips.h"
#include "support/MovieProbe.h"
#include "support/Scratch.h"
#include "support/Times.h"

namespace appkit {
namespace {

namespace fs = std::filesystem;
using platform::dispatch::MainQueue;

constexpr const char *kKilledBase = "Killed";
constexpr const char *kKillLogVariable = "VANTOR_EXPORT_KILL_LOG";

// A 320 x 180 clip trimmed to 1.6 s, with its sound: a second or two of work.
std::shared_ptr<EditedVideo> killedExportProject()
{
    const auto clip = URLAsset::make(testing::clip(testing::kClip320Sine));
    return EditedVideo::make({clip}, {{clip, testing::trimmed(clip, 0.2, 1.8)}}, {}, nullptr, {}, "p", false).value();
}

// The child: exports the project into its TMPDIR, noting "started", each progress
// tick and "done <file name>" in the log.
VANTOR_CHILD_HALF(ExportKill, ExporterProcess, kKillLogVariable)
{
    const char *logPath = std::getenv(kKillLogVariable);
    const int log = ::open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    auto note = [log](const std::string &line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(log, text.data(), text.size()), ssize_t(text.size()));
    };
    auto exporter = VideoExporter::make(killedExportProject(), nullptr);
    exporter->setProgressUpdate([&](float progress) { note("progress " + std::to_string(progress)); });
    std::optional<ExportResult> result;
    note("started");
    exporter->exportMovie(kKilledBase, FileType::mpeg4, [&](ExportResult r) { result = std::move(r); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::minutes(5)));
    ASSERT_TRUE(result->has_value()) << result->error().description();
    note("done " + (*result)->url.filename().string());
    ::close(log);
}

std::string readText(const fs::path &file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pid_t startExporter(const fs::path &folder, const fs::path &log)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // A fresh process (a forked one has no worker threads of its own).
        ::setenv("TMPDIR", folder.c_str(), 1);
        ::setenv(kKillLogVariable, log.c_str(), 1);
        ::execl("/proc/self/exe", "exporter", "--gtest_filter=ExportKill.ExporterProcess", nullptr);
        ::_exit(127);
    }
    return child;
}

// Waits (a bound of minutes, never a measure of speed) until the log holds `text`
// or the child ends; true when the text came.
bool waitForLog(const fs::path &log, const std::string &text, pid_t child, bool &exited, int &status)
{
    for (int i = 0; i < 300000; ++i) {
        if (readText(log).find(text) != std::string::npos)
            return true;
        if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            return readText(log).find(text) != std::string::npos;
        }
        ::usleep(1000);
    }
    return false;
}

// What `ffmpeg -v error` says about decoding the whole movie.
std::string ffmpegErrors(const fs::path &movie)
{
    return movietest::run("ffmpeg -nostdin -v error -i " + movietest::shellQuote(movie.string()) + " -f null - 2>&1");
}

// What ffmpeg decodes from all of the movie's streams, as one digest.
std::string decodedDigest(const fs::path &movie)
{
    return movietest::run("ffmpeg -nostdin -v error -i " + movietest::shellQuote(movie.string()) +
                          " -map 0 -f md5 - 2>&1");
}

struct FolderState {
    std::vector<std::string> movies;    // visible files
    std::vector<std::string> partials;  // hidden ones
};
FolderState folderState(const fs::path &folder)
{
    FolderState state;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        (name.front() == '.' ? state.partials : state.movies).push_back(name);
    }
    return state;
}

TEST(ExportKill, AKilledExportLeavesNoTornMovie)
{
    const testing::ScratchFolder scratch{"appkit-export-kill"};
    testing::clip(testing::kClip320Sine);  // made here, not by a child that may die making it
    const std::string name =
        VideoExporter::outputBaseName(kKilledBase, std::chrono::system_clock::now()) + fileExtension(FileType::mpeg4);

    // A whole export first: how long one takes here, from the child's start to
    // its completion.
    const auto whole = scratch / "whole";
    fs::create_directories(whole);
    const auto wholeLog = scratch / "whole.log";
    const auto began = std::chrono::steady_clock::now();
    const pid_t first = startExporter(whole, wholeLog);
    ASSERT_GT(first, 0);
    int status = 0;
    bool exited = false;
    ASSERT_TRUE(waitForLog(wholeLog, "done", first, exited, status)) << readText(wholeLog);
    const auto length = std::chrono::steady_clock::now() - began;
    if (!exited) {
        ASSERT_EQ(::waitpid(first, &status, 0), first);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readText(wholeLog);
    ASSERT_NE(readText(wholeLog).find("done " + name), std::string::npos) << readText(wholeLog);
    EXPECT_EQ(ffmpegErrors(whole / name), "");
    EXPECT_TRUE(folderState(whole).partials.empty());
    const std::string wholeDigest = decodedDigest(whole / name);
    ASSERT_EQ(wholeDigest.rfind("MD5=", 0), 0u) << wholeDigest;

    // Twenty kills spread over that length and a little beyond (from the child's
    // start, so the start up, the rendering, the movie's index moved to the front,
    // the rename and the exit are all met), each a little earlier or later at random.
    std::mt19937 random(60);
    const auto folder = scratch / "killed";
    fs::create_directories(folder);
    int completedBeforeKill = 0, partialsLeft = 0;
    for (int point = 0; point < 20; ++point) {
        const auto jitter = std::uniform_real_distribution<double>(-0.02, 0.02)(random);
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(length * (point / 19.0 * 1.1 + jitter));
        SCOPED_TRACE("killed after " + std::to_string(delay.count() / 1000) + " ms");
        const auto log = scratch / ("kill-" + std::to_string(point) + ".log");
        const pid_t child = startExporter(folder, log);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::max(delay, std::chrono::microseconds(0)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The export commits its movie (the rename) on its own thread, and its
        // completion reaches the child's main queue, which notes "done", after
        // that: a kill between the two leaves a movie the log does not name yet.
        const bool noted = readText(log).find("done " + name) != std::string::npos;
        const bool completed = fs::exists(folder / name);
        completedBeforeKill += completed;

        // Under the export's name: nothing, or the whole movie of an export that completed.
        const FolderState state = folderState(folder);
        for (const auto &movie : state.movies) {
            EXPECT_EQ(movie, name);
            EXPECT_EQ(ffmpegErrors(folder / movie), "") << movie;
        }
        if (noted) {
            EXPECT_TRUE(completed);
        }
        if (completed) {
            EXPECT_EQ(decodedDigest(folder / name), wholeDigest) << (noted ? "noted" : "not noted yet");
        }
        for (const auto &partial : state.partials)
            EXPECT_EQ(partial, ExportFile::partialPath(folder / name).filename().string());
        partialsLeft += !state.partials.empty();

        // The next export takes the name (the dead export's partial goes).
        {
            auto next = VideoExporter::reserveOutputFile(folder, VideoExporter::outputBaseName(kKilledBase,
                                                                                               std::chrono::system_clock::now()),
                                                         fileExtension(FileType::mpeg4));
            ASSERT_TRUE(next.has_value()) << next.error().description();
            EXPECT_EQ((*next)->url().filename(), completed ? fs::path(name).stem().string() + "-2.mp4" : name);
            EXPECT_EQ(folderState(folder).partials,
                      std::vector<std::string>{ExportFile::partialPath((*next)->url()).filename().string()});
        }
        EXPECT_TRUE(folderState(folder).partials.empty());
        fs::remove(folder / name);
    }
    // The kills landed both in the work and after it.
    EXPECT_GE(partialsLeft, 4);
    EXPECT_LT(completedBeforeKill, 20);

    // A real export after a kill: the name is the export's, the partial is gone.
    const pid_t last = startExporter(folder, scratch / "last.log");
    ASSERT_TRUE([&] {
        bool exited = false;
        return waitForLog(scratch / "last.log", "progress", last, exited, status) && !exited;
    }());
    ::kill(last, SIGKILL);
    ASSERT_EQ(::waitpid(last, &status, 0), last);
    ASSERT_FALSE(folderState(folder).partials.empty());
    const testing::EnvironmentOverride tmpdir{"TMPDIR", folder.string()};
    auto exporter = VideoExporter::make(killedExportProject(), nullptr);
    std::optional<ExportResult> result;
    exporter->exportMovie(kKilledBase, FileType::mpeg4, [&](ExportResult r) { result = std::move(r); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::minutes(2)));
    ASSERT_TRUE(result->has_value()) << result->error().description();
    EXPECT_EQ((*result)->url, folder / name);
    const FolderState after = folderState(folder);
    EXPECT_EQ(after.movies, std::vector<std::string>{name});
    EXPECT_TRUE(after.partials.empty());
    EXPECT_EQ(ffmpegErrors(folder / name), "");
}

// Claims of one name: a live claim takes it (also from another process), a dead
// one does not, a commit never replaces a file and the partial goes without one.
TEST(ExportKill, ClaimsTakeNamesOnlyWhileTheirExportLives)
{
    const testing::ScratchFolder folder{"appkit-export-claim"};
    const auto url = folder / "movie.mp4";
    auto first = ExportFile::claim(url);
    ASSERT_TRUE(first.has_value()) << first.error().description();
    EXPECT_TRUE(fs::exists((*first)->partialURL()));
    EXPECT_EQ((*first)->partialURL(), folder / ".movie.mp4.partial");
    bool taken = false;
    EXPECT_FALSE(ExportFile::claim(url, &taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(ExportFile::removeStale(folder.path()), 0);  // alive

    // Another process sees it taken while this one holds it.
    const std::string probe = "test -e " + movietest::shellQuote((*first)->partialURL().string()) +
                              " && flock -n -x " + movietest::shellQuote((*first)->partialURL().string()) +
                              " true && echo free || echo held";
    EXPECT_EQ(movietest::run(probe), "held\n");

    std::ofstream((*first)->partialURL()) << "movie";
    ASSERT_TRUE((*first)->commit().has_value());
    EXPECT_EQ(readText(url), "movie");
    EXPECT_FALSE(fs::exists((*first)->partialURL()));
    // A file under the name takes it.
    EXPECT_FALSE(ExportFile::claim(url, &taken));
    EXPECT_TRUE(taken);

    // A claim dropped without a commit leaves nothing.
    const auto other = folder / "other.mp4";
    {
        auto dropped = ExportFile::claim(other);
        ASSERT_TRUE(dropped.has_value());
    }
    EXPECT_TRUE(folderState(folder.path()).partials.empty());
    EXPECT_FALSE(fs::exists(other));

    // A commit never replaces a file that came meanwhile.
    auto late = ExportFile::claim(other);
    ASSERT_TRUE(late.has_value());
    std::ofstream(other) << "someone else's";
    const auto committed = (*late)->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().code, ExportError::cannotCreateFile);
    EXPECT_EQ(readText(other), "someone else's");
    late->reset();
    EXPECT_TRUE(folderState(folder.path()).partials.empty());

    // A partial nobody holds (its export died) takes no name and is removed.
    std::ofstream(ExportFile::partialPath(folder / "dead.mp4")) << "torn";
    std::ofstream(folder / ".dead.mp4.claim-1-1.partial") << "";
    auto revived = ExportFile::claim(folder / "dead.mp4");
    ASSERT_TRUE(revived.has_value()) << revived.error().description();
    EXPECT_EQ(fs::file_size((*revived)->partialURL()), 0u);
    EXPECT_EQ(ExportFile::removeStale(folder.path()), 1);  // the stale claim; the live partial stays
    EXPECT_EQ(folderState(folder.path()).partials, std::vector<std::string>{".dead.mp4.partial"});
}

}  // namespace
}  // namespace appkit
