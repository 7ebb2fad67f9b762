// Kill -9 at random points of the app's save path: the saving process (its own
// program, AppSaveCrashChild) is started again and again with both file-name formats,
// photo files and in-memory photos, launch recovery first, and killed at a random
// moment in most runs. Afterwards every shot whose save was answered is in the
// library exactly once, whole (it decodes) and with its thumbnail; no shot is there
// twice and nothing is left in the recovery folder.

#include <Platform/Photos/Photos.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace photos = platform::photos;
using photos_test::quoted;
using photos_test::readAll;
using photos_test::run;

std::vector<std::string> lines(const fs::path &file)
{
    std::vector<std::string> out;
    std::istringstream in(std::string(reinterpret_cast<const char *>(readAll(file).data()), readAll(file).size()));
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

pid_t start(const std::vector<std::string> &args)
{
    const pid_t child = ::fork();
    if (child == 0) {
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

    const auto seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE(fmt::format("seed {}", seed));
    constexpr int kShotsPerRun = 10;
    constexpr int kRuns = 20;  // 200 shots
    int killed = 0;
    for (int runIndex = 0; runIndex <= kRuns; ++runIndex) {
        // The last run only recovers, and ends by itself.
        const bool last = runIndex == kRuns;
        const auto before = lines(journal).size();
        const pid_t child = start({APP_SAVE_CRASH_CHILD, library.string(), recovery.string(), journal.string(),
                                   templateJpeg.string(), std::to_string(runIndex), last ? "0" : std::to_string(kShotsPerRun),
                                   runIndex % 2 ? "standard" : "date"});
        ASSERT_GT(child, 0);
        int status = 0;
        if (!last && random() % 5 != 0) {
            // Killed once the journal has grown by a random number of lines, a random
            // moment later (or at once).
            const auto lines_ = before + std::size_t(random() % (kShotsPerRun + 3));
            const auto delay = std::chrono::microseconds(random() % 20000);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (::waitpid(child, &status, WNOHANG) == 0) {
                if (lines(journal).size() >= lines_ || std::chrono::steady_clock::now() > deadline) {
                    std::this_thread::sleep_for(delay);
                    ::kill(child, SIGKILL);
                    ++killed;
                    ASSERT_EQ(::waitpid(child, &status, 0), child);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } else {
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
