/*
 * These tests drive a favourites manager whose stores are handed to a callback, so most of them
 * decide when the writes happen and can count them. LUT files made below a temporary library go
 * through setFavorite or replaceFavorite into the set in memory, and runScheduled then brings that
 * set to the JSON file, which is parsed back. Other tests plant the JSON by hand before a load, to
 * see which entries survive or what becomes of an unreadable file. The last test uses a separate
 * writer process instead and kills it during a store.
 */
#include <App/LutLibrary/LUTFavoritesManager.h>

#include "LutTestSupport.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>

#include <cstdio>
#include <deque>
#include <functional>

namespace {

namespace fs = std::filesystem;
using app::LUTFavoritesManager;
using app::LUTFile;
using lut_test::readFile;
using lut_test::writeFile;

class Favorites : public lut_test::TempLibrary {
protected:
    // The base set-up has to run first, because the shared manager is built from the one the base
    // class hands out.
    void SetUp() override
    {
        TempLibrary::SetUp();
        fileManager_ = std::make_shared<const app::LUTFileManager>(manager());
    }

    // Each call gives a fresh manager over the same folder and the same queue, which is how a test
    // plays a later session. The callback holds the fixture's address, and managers are locals of
    // the tests, so they go before the queue does.
    std::unique_ptr<LUTFavoritesManager> make()
    {
        return std::make_unique<LUTFavoritesManager>(fileManager_, root_ / "Support",
                                                     [this](std::function<void()> block) {
                                                         scheduled_.push_back(std::move(block));
                                                     });
    }
    // Runs the stores scheduled so far; returns how many ran.
    std::size_t runScheduled()
    {
        // Each block is moved out and popped before it runs, so a block that schedules another can
        // push to the queue without disturbing the loop. Such a block would run in the same call
        // and be counted too.
        std::size_t n = 0;
        while (!scheduled_.empty()) {
            auto block = std::move(scheduled_.front());
            scheduled_.pop_front();
            block();
            ++n;
        }
        return n;
    }
    fs::path file() const { return root_ / "Support" / "favorite_luts.json"; }
    // The file is really written, since a load keeps only references whose file exists.
    LUTFile lut(const std::string &relative)
    {
        const auto path = lutRoot() / relative;
        writeFile(path, lut_test::smallCube());
        return LUTFile(path);
    }
    // Parsing throws on a missing or broken file, so a test that expects a stored list fails here
    // instead of comparing against nothing.
    nlohmann::json stored() const { return nlohmann::json::parse(readFile(file())); }

    std::shared_ptr<const app::LUTFileManager> fileManager_;
    std::deque<std::function<void()>> scheduled_;
};

TEST_F(Favorites, NoFileLoadsAsAnEmptyLoadedSet)
{
    auto favorites = make();
    EXPECT_FALSE(favorites->favoritesFileExists());
    EXPECT_FALSE(favorites->hasLoadedFavorites());
    favorites->loadFavorites();
    // The loaded flag tells an empty set that was read successfully from one whose file could not
    // be read, so a missing file has to set it.
    EXPECT_TRUE(favorites->hasLoadedFavorites());
    EXPECT_TRUE(favorites->favorites().empty());
}

TEST_F(Favorites, ChangesScheduleStoresOfTheNewestSet)
{
    auto favorites = make();
    favorites->loadFavorites();
    const auto teal = lut("Examples/Teal.cube");
    const auto warm = lut("Warm.cube");
    favorites->setFavorite(teal, true);
    // This path names the same file through "..", so it must equal the favourite already there.
    // Unstarring the LUT that was never starred is no change either, which leaves one store for
    // three calls.
    favorites->setFavorite(LUTFile(lutRoot() / "Examples" / ".." / "Examples" / "Teal.cube"), true);
    favorites->setFavorite(warm, false);
    EXPECT_EQ(runScheduled(), 1u);
    EXPECT_EQ(stored(), nlohmann::json::parse(R"([{"base":{"user":{}},"path":"Examples/Teal.cube"}])"));

    favorites->setFavorite(warm, true);
    favorites->setFavorite(teal, false);
    // Two real changes queue two blocks, and both run only after the second change. The file must
    // end with Warm.cube alone.
    EXPECT_EQ(runScheduled(), 2u);
    EXPECT_EQ(stored(), nlohmann::json::parse(R"([{"base":{"user":{}},"path":"Warm.cube"}])"));

    // The last one unstarred: no file, not an empty list.
    favorites->setFavorite(warm, false);
    runScheduled();
    EXPECT_FALSE(favorites->favoritesFileExists());
}

TEST_F(Favorites, StoredReferencesByRootAndOutsidersLeftOut)
{
    auto favorites = make();
    favorites->loadFavorites();
    writeFile(builtInRoot() / "Set" / "Film.cube", lut_test::smallCube());
    favorites->setFavorite(LUTFile(builtInRoot() / "Set" / "Film.cube"), true);
    favorites->setFavorite(LUTFile(root_ / "elsewhere.cube"), true);
    runScheduled();
    EXPECT_EQ(stored(), nlohmann::json::parse(R"([{"base":{"builtIn":{}},"path":"Set/Film.cube"}])"));
    // The LUT outside both roots has no base to be stored under, so it lives only in memory: two
    // favourites in the set, one in the file.
    EXPECT_EQ(favorites->favorites().size(), 2u);

    favorites->setFavorite(LUTFile(builtInRoot() / "Set" / "Film.cube"), false);
    runScheduled();
    // The outsider is still in the set, so the file is written as an empty list. It is removed
    // only when the set itself is empty.
    EXPECT_EQ(stored(), nlohmann::json::array());
}

TEST_F(Favorites, LoadDropsWhatIsGoneAndWhatLeavesTheRoot)
{
    const auto teal = lut("Teal.cube");
    writeFile(root_ / "secret.cube", "x");
    writeFile(file(), R"([{"base":{"user":{}},"path":"Teal.cube"},{"base":{"user":{}},"path":"Gone.cube"},
                         {"base":{"user":{}},"path":"../../secret.cube"},{"base":{"user":{}},"path":"/etc/passwd"}])");
    auto favorites = make();
    EXPECT_TRUE(favorites->favoritesFileExists());
    favorites->loadFavorites();
    EXPECT_TRUE(favorites->hasLoadedFavorites());
    // One of four entries survives: one file is gone, one path climbs out of the root and one is
    // absolute. Dropping them does not make the load a failure.
    EXPECT_EQ(favorites->favorites(), std::unordered_set<LUTFile>{teal});
}

TEST_F(Favorites, ReplaceFollowsRenamedFiles)
{
    auto favorites = make();
    favorites->loadFavorites();
    const auto a = lut("A.cube");
    const auto b = lut("B.cube");
    const auto c = lut("C.cube");
    favorites->replaceFavorite(a, b);
    // Replacing a LUT that is not a favourite must not add the new one, so nothing is scheduled.
    EXPECT_EQ(runScheduled(), 0u);
    favorites->setFavorite(a, true);
    favorites->setFavorite(b, true);
    runScheduled();
    favorites->replaceFavorite(a, b);
    EXPECT_EQ(runScheduled(), 1u);
    // Both names were favourites, so the replacement shrinks the set from two to one, and it does
    // so with a single store.
    EXPECT_EQ(favorites->favorites(), std::unordered_set<LUTFile>{b});
    favorites->replaceFavorite(b, c);
    runScheduled();
    EXPECT_EQ(stored(), nlohmann::json::parse(R"([{"base":{"user":{}},"path":"C.cube"}])"));
}

TEST_F(Favorites, UnreadableFileIsKeptAsBackupNeverOverwritten)
{
    const auto teal = lut("Teal.cube");
    // The first entry is complete and the text breaks off in the second. The file counts as
    // unreadable as a whole, and Teal.cube is not salvaged from it.
    const std::string damaged = R"([{"base":{"user":{}},"path":"Teal.cube"},{"base":)";
    writeFile(file(), damaged);
    auto favorites = make();
    favorites->loadFavorites();
    EXPECT_FALSE(favorites->hasLoadedFavorites());
    // A retry reads the file again (and fails again).
    favorites->loadFavorites();
    EXPECT_FALSE(favorites->hasLoadedFavorites());

    favorites->setFavorite(lut("Warm.cube"), true);
    runScheduled();
    // The += appends to the file name, where / would start a new path component.
    EXPECT_EQ(readFile(fs::path(file()) += ".bak"), damaged);
    EXPECT_EQ(stored(), nlohmann::json::parse(R"([{"base":{"user":{}},"path":"Warm.cube"}])"));
    // Further stores replace only the file this manager wrote.
    favorites->setFavorite(teal, true);
    runScheduled();
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_FALSE(fs::exists(fs::path(file()) += ".bak.1"));

    // A second damaged file in another session gets its own backup.
    writeFile(file(), "not json");
    auto second = make();
    second->loadFavorites();
    second->setFavorite(teal, false);
    second->setFavorite(teal, true);
    runScheduled();
    EXPECT_EQ(readFile(fs::path(file()) += ".bak"), damaged);
    EXPECT_EQ(readFile(fs::path(file()) += ".bak.1"), "not json");

    // Emptying the set while unloaded keeps the file too.
    writeFile(file(), "[1]");
    // "[1]" is valid JSON but holds no reference, and it is treated like the damaged files. The
    // set ends empty, so the main file goes, yet its text survives under the next free backup
    // number.
    auto third = make();
    third->loadFavorites();
    third->setFavorite(teal, true);
    third->setFavorite(teal, false);
    runScheduled();
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(readFile(fs::path(file()) += ".bak.2"), "[1]");
}

TEST_F(Favorites, WithoutFileManagerNothingIsReadOrWritten)
{
    writeFile(file(), "[]");
    // This callback runs a block at once, so any store would already have happened by the time the
    // file is compared.
    LUTFavoritesManager favorites(nullptr, root_ / "Support", [](std::function<void()> block) { block(); });
    favorites.loadFavorites();
    EXPECT_FALSE(favorites.hasLoadedFavorites());
    favorites.setFavorite(lut("A.cube"), true);
    EXPECT_EQ(readFile(file()), "[]");
}

TEST_F(Favorites, FileStaysReadableWhenTheWriterIsKilled)
{
    // The writer is killed the moment it starts writing a store's bytes (the first
    // change in the folder after its first store), so the kill lands inside a store.
    const fs::path support = root_ / "Support";
    // The folder must exist before it can be watched. IN_MODIFY reports data being written to
    // files in it, not their creation or renaming, so the wake-up comes with a store's bytes.
    fs::create_directories(support);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, support.c_str(), IN_MODIFY), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (int round = 0; round < 3; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child turns into the writer straight away. If that fails, _exit leaves without
        // running the test program's own exit handlers in the copy.
        if (child == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::execl(APP_LUT_FAVORITES_WRITER, APP_LUT_FAVORITES_WRITER, root_.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        char line[16] = {};
        ASSERT_GT(::read(fds[0], line, sizeof line), 0);
        // Forget the events of the first store, then wait for the next write.
        alignas(inotify_event) char events[4096];
        // The drain needs non-blocking reads, which fail once the queue is empty. The old flags
        // are then put back so that the next read sleeps until a new write arrives.
        const int flags = ::fcntl(watch, F_GETFL);
        ::fcntl(watch, F_SETFL, flags | O_NONBLOCK);
        while (::read(watch, events, sizeof events) > 0) {
        }
        ::fcntl(watch, F_SETFL, flags);
        ASSERT_GT(::read(watch, events, sizeof events), 0);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Death by signal shows that the writer was still running when it was killed and had not
        // finished by itself.
        EXPECT_TRUE(WIFSIGNALED(status));
        // jq prints the number of stored favourites (and nothing for an empty file).
        const std::string command = "jq length '" + file().string() + "' 2>&1";
        FILE *jq = ::popen(command.c_str(), "r");
        ASSERT_NE(jq, nullptr);
        char output[256] = {};
        const std::size_t got = std::fread(output, 1, sizeof output - 1, jq);
        EXPECT_EQ(::pclose(jq), 0) << output;
        const std::string printed(output, got);
        // Either the whole old set or the whole new one is acceptable, 1000 or 1001 entries. Any
        // other count, or no output at all, means a store was visible half done.
        EXPECT_TRUE(printed == "1000\n" || printed == "1001\n") << "round " << round << ": " << printed;
    }
    ::close(fds[0]);
    ::close(fds[1]);
    ::close(watch);

    // Whatever temporary files the kills left beside the file (and one made here the
    // way a store names them) go at the next load; other files stay.
    writeFile(support / ".favorite_luts.json.Ab12Cd", "[");
    // This name shares the temporary files' prefix but not the form of their ending, so the
    // clean-up must match more than the prefix.
    writeFile(support / ".favorite_luts.json.notes", "kept");
    writeFile(support / "favorite_luts.json.bak", "kept");
    auto later = make();
    later->loadFavorites();
    EXPECT_TRUE(later->hasLoadedFavorites());
    EXPECT_EQ(lut_test::filesBelow(support),
              (std::set<std::string>{"favorite_luts.json", ".favorite_luts.json.notes", "favorite_luts.json.bak"}));
}

}  // namespace
