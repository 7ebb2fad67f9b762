// Kill -9 at random points of the app's save path: the saving process (its own
// program, AppSaveCrashChild) is started again and again with both file-name formats,
// photo files and in-memory photos, launch recovery first, and killed at a chosen
// moment in most runs. Afterwards every shot whose save was answered is in the
// library exactly once, whole (it decodes) and with its thumbnail; no shot is there
// twice and nothing is left in the recovery folder.

#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <Testing/KillGate.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using photos_test::quoted;
using photos_test::readAll;
using photos_test::run;

std::vector<std::string> lines(const fs::path &file)
{
    std::vector<std::string> out;
    // One read: the file may still grow (a child that writes it runs until it is killed).
    const auto bytes = readAll(file);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The shot's name in its JPEG comment.
std::string shotOf(const std::vector<std::uint8_t> &bytes)
{
    const std::string text(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 256)));
    const auto at = text.find("vantor-shot-");
    if (at == std::string::npos)
        return {};
    auto end = at;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
        ++end;
    return text.substr(at, end - at);
}

pid_t start(const std::vector<std::string> &args, const testing_support::KillGate &gate)
{
    const std::string gateVariable = gate.childVariable();
    const pid_t child = ::fork();
    if (child == 0) {
        gate.keepForChild();
        ::putenv(const_cast<char *>(gateVariable.c_str()));
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

}  // namespace

TEST(SaveCrash, EveryAnsweredShotIsInTheLibraryOnceAfterRandomKills)
{
    std::string pattern = (fs::temp_directory_path() / "vantor-savecrash-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    const fs::path root = pattern;
    const auto library = root / "Library", recovery = root / "Recovered Media", journal = root / "journal.txt";
    const auto templateJpeg = root / "template.jpg";
    run("ffmpeg -v error -f lavfi -i testsrc=size=96x64 -frames:v 1 -f image2 -y " + quoted(templateJpeg));
    ASSERT_TRUE(fs::exists(templateJpeg));

    // Which runs are killed and where comes from the printed seed; the child passes a
    // gate before each journal line, so a run chosen for a kill is always killed
    // before it could end, and a failure replays with VANTOR_KILL_SEED.
    const auto seed = testing_support::killSeed();
    std::mt19937 random(seed);
    std::printf("kill points from seed %u (VANTOR_KILL_SEED=%u gives them again)\n", seed, seed);
    SCOPED_TRACE(fmt::format("seed {}", seed));
    constexpr int kShotsPerRun = 10;
    constexpr int kRuns = 20;  // 200 shots
    // A run's journal: "launch", "recovered", a line a saved shot, "done".
    constexpr int kLinesPerRun = kShotsPerRun + 3;
    // Four runs of five end by themselves.
    std::vector<bool> killRun(kRuns, true);
    for (int i = 0; i < kRuns / 5; ++i)
        killRun[i] = false;
    std::shuffle(killRun.begin(), killRun.end(), random);
    int killed = 0;
    for (int runIndex = 0; runIndex <= kRuns; ++runIndex) {
        // The last run only recovers, and ends by itself.
        const bool last = runIndex == kRuns;
        const auto before = lines(journal).size();
        testing_support::KillGate gate;
        ASSERT_TRUE(gate.valid());
        const pid_t child = start({APP_SAVE_CRASH_CHILD, library.string(), recovery.string(), journal.string(),
                                   templateJpeg.string(), std::to_string(runIndex), last ? "0" : std::to_string(kShotsPerRun),
                                   runIndex % 2 ? "standard" : "date"},
                                  gate);
        ASSERT_GT(child, 0);
        int status = 0;
        if (!last && killRun[std::size_t(runIndex)]) {
            // Killed once the journal has grown by a chosen number of lines (at least
            // one, at most all but "done"), a chosen moment later: in the work towards
            // the next line or at the gate after it.
            const auto grown = 1 + std::size_t(random() % (kLinesPerRun - 1));
            const auto delay = std::chrono::microseconds(random() % 20000);
            std::printf("run %d: killed %lld us after journal line %zu\n", runIndex,
                        static_cast<long long>(delay.count()), grown);
            ASSERT_TRUE(gate.let(int(grown)));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (lines(journal).size() < before + grown) {
                ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "run " << runIndex << " ended before its kill, status "
                                                                  << status;
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "run " << runIndex << " wrote no more lines";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(delay);
            ::kill(child, SIGKILL);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "run " << runIndex << " status " << status;
            ++killed;
        } else {
            gate.open();
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << runIndex << " status " << status;
        }
    }
    EXPECT_GT(killed, kRuns / 2);

    std::multiset<std::string> answered;
    for (const auto &line : lines(journal))
        if (line.starts_with("saved "))
            answered.insert(line.substr(6));
    auto opened = photos::Library::open(library);
    ASSERT_TRUE(opened);
    auto assets = (*opened)->fetchAssets();
    ASSERT_TRUE(assets);
    std::map<std::string, int> inLibrary;
    for (const auto &asset : assets->objects) {
        const auto resources = (*opened)->assetResources(asset);
        ASSERT_EQ(resources.size(), 1u);
        const auto &file = resources[0].fileURL;
        const auto bytes = readAll(file);
        const auto shot = shotOf(bytes);
        EXPECT_FALSE(shot.empty()) << file;
        ++inLibrary[shot];
        EXPECT_TRUE(photos::isWholeMediaFile(file)) << file;
        const auto decoded = photos::makeThumbnail(file, 8);
        ASSERT_TRUE(decoded) << file << " does not decode";
        // The gallery's thumbnail: stored with the save, or (for a file a kill left
        // between its move and the commit, listed at the next open) made from the file.
        EXPECT_TRUE((*opened)->thumbnail(asset, 165)) << file << " has no thumbnail";
    }
    // The kills come at random: how many saves were answered varies, but the runs that
    // were not killed answered all of theirs.
    EXPECT_GE(answered.size(), std::size_t(kShotsPerRun)) << "answered saves";
    for (const auto &shot : answered)
        EXPECT_EQ(inLibrary[shot], 1) << shot << " answered as saved";
    for (const auto &[shot, count] : inLibrary)
        EXPECT_EQ(count, 1) << shot << " is in the library " << count << " times";
    // Every asset is listed once in the index, with its one file (read with sqlite3).
    EXPECT_EQ(run("sqlite3 " + quoted((*opened)->indexPath()) +
                  " 'SELECT COUNT(*) FROM (SELECT asset_id FROM resources GROUP BY asset_id HAVING COUNT(*) <> 1)'"),
              "0\n");
    // The last launch saved whatever was left: no photo stays in the recovery folder.
    for (const auto &entry : fs::directory_iterator(recovery))
        EXPECT_TRUE(entry.path().filename().string().starts_with(".")) << entry.path();
    opened->reset();
    fs::remove_all(root);
}
