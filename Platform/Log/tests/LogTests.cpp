/*
 * Exercises the process-wide log store and the sinks through the public logging calls. Store tests
 * share one singleton, which the fixture resets around each test, and pick out their own entries
 * mostly by a subsystem name. Sink tests point the logger at a temporary file, log, and read the
 * file back. One of them starts this same test binary again as a child process, follows its
 * progress through a pipe and kills it, to see what is on disk at each moment.
 */
#include <Platform/Log/Log.h>

#include <Testing/ChildHalf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>
#include <set>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace platform::log;
using std::chrono::system_clock;

namespace {

// Resets the singleton before and after each test, so a lowered bound or an unavailable store does
// not leak into the next one. The values set here match the store's own defaults.
class LogStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store().clear();
        store().setAvailable(true);
        store().setCapacity(20000);
        store().setByteCapacity(16 * 1024 * 1024);
    }
    void TearDown() override { SetUp(); }

    static LogStore &store() { return LogStore::currentProcess(); }

    // The default time_point is the clock's epoch, so the date excludes nothing that was logged
    // now. An unavailable store fails the expectation and yields an empty vector, which lets the
    // calling test go on to its own size check.
    static std::vector<Entry> entriesOf(const std::string &subsystem)
    {
        auto all = store().entries(system_clock::time_point{},
                                   [&](const Entry &e) { return e.subsystem == subsystem; });
        EXPECT_TRUE(all.has_value());
        return all.value_or(std::vector<Entry>{});
    }
};

TEST_F(LogStoreTest, EveryLevelIsStoredWithItsFields)
{
    const Logger logger("com.vantor.capture.camera", "app");
    // Taken around the logging calls, these two times bracket the date of each entry.
    const auto before = system_clock::now();
    logger.debug("d {}", 1);
    logger.info("i {}", 2);
    logger.notice("n {}", 3);
    logger.error("e {}", 4);
    logger.fault("f {}", 5);
    logger.write(Level::info, "act", EntryKind::activity);
    logger.write(Level::undefined, "sign", EntryKind::signpost);
    const auto after = system_clock::now();

    const auto entries = entriesOf("com.vantor.capture.camera");
    struct Expected {
        Level level;
        EntryKind kind;
        const char *message;
    };
    const Expected expected[] = {
        {Level::debug, EntryKind::message, "d 1"},   {Level::info, EntryKind::message, "i 2"},
        {Level::notice, EntryKind::message, "n 3"},  {Level::error, EntryKind::message, "e 4"},
        {Level::fault, EntryKind::message, "f 5"},   {Level::info, EntryKind::activity, "act"},
        {Level::undefined, EntryKind::signpost, "sign"},
    };
    // Stops the test on a mismatch, because the loop below indexes both arrays by the same
    // position.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].level, expected[i].level);
        EXPECT_EQ(entries[i].kind, expected[i].kind);
        EXPECT_EQ(entries[i].message, expected[i].message);
        EXPECT_EQ(entries[i].category, "app");
        EXPECT_EQ(entries[i].threadId, static_cast<std::uint64_t>(::gettid()));
        EXPECT_GE(entries[i].date, before);
        EXPECT_LE(entries[i].date, after);
    }
}

TEST_F(LogStoreTest, PrivateArgumentsAreRedacted)
{
    const Logger logger("com.vantor.capture.general", "app");
    const std::string secret = "jane@example.com";
    const int number = 4711;
    // Mixes a private text, a private number and a plain argument, to show that redaction applies
    // per argument and not to the whole message.
    logger.error("user {} ordered {} at {}", Private{secret}, Private{number}, "noon");
    const auto entries = entriesOf("com.vantor.capture.general");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "user <private> ordered <private> at noon");
    EXPECT_EQ(entries[0].message.find("jane"), std::string::npos);
}

TEST_F(LogStoreTest, RingKeepsTheNewestEntries)
{
    store().setCapacity(5);
    EXPECT_EQ(store().capacity(), 5u);
    const Logger logger("com.vantor.ring", "app");
    for (int i = 0; i < 12; ++i)
        logger.info("{}", i);
    auto entries = entriesOf("com.vantor.ring");
    ASSERT_EQ(entries.size(), 5u);
    // Of the messages 0 to 11 the last five remain, so the oldest one held is 7.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(entries[i].message, std::to_string(7 + i));

    store().setCapacity(2);  // shrinking drops the oldest at once
    entries = entriesOf("com.vantor.ring");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "10");
    EXPECT_EQ(entries[1].message, "11");
}

TEST_F(LogStoreTest, ControlCharactersOfArgumentsCannotForgeALine)
{
    struct Case {
        std::string argument;
        std::string stored;
    };
    // The third case gives its length explicitly, since a plain literal would end at the NUL. The
    // last one must come through unchanged: an accented letter, a backslash followed by n, and C2
    // A0, which lies just past the C1 range.
    const Case cases[] = {
        {"vantor://x\n2026-12-17T00:00:00.000Z [FAULT] general[1]: forged",
         "vantor://x\\n2026-12-17T00:00:00.000Z [FAULT] general[1]: forged"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
        {"c1 \xc2\x85 next line", "c1 \\u0085 next line"},
        {"kept: h\xc3\xa9 \\n \xc2\xa0", "kept: h\xc3\xa9 \\n \xc2\xa0"},
    };
    const Logger logger("com.vantor.escape", "app");
    for (const Case &c : cases)
        logger.notice("link {}", c.argument);
    const auto entries = entriesOf("com.vantor.escape");
    ASSERT_EQ(entries.size(), std::size(cases));
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].message, "link " + cases[i].stored) << i;
}

TEST_F(LogStoreTest, StoreIsBoundedByBytesAsWellAsEntries)
{
    store().setByteCapacity(64 * 1024);
    const Logger logger("com.vantor.bytes", "app");
    const std::string large(10 * 1024, 'x');
    for (int i = 0; i < 100; ++i)
        logger.info("{} {}", i, large);
    EXPECT_LE(store().byteSize(), 64u * 1024u);
    auto entries = entriesOf("com.vantor.bytes");
    ASSERT_FALSE(entries.empty());
    // Six texts of 10 KiB take 61440 bytes and a seventh would make 71680, above the bound of
    // 65536, so at most six fit even before overhead is counted.
    EXPECT_LT(entries.size(), 7u);
    EXPECT_TRUE(entries.back().message.starts_with("99 ")) << "the newest is kept";

    // One entry larger than the whole bound is kept, cut to fit.
    logger.info("{}", std::string(200 * 1024, 'y'));
    entries = entriesOf("com.vantor.bytes");
    // The cut message fills the whole bound, which leaves no room for the earlier entries.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].message.ends_with("…(cut)"));
    EXPECT_LE(store().byteSize(), 64u * 1024u);

    // Shrinking drops the oldest at once; clearing frees everything.
    logger.info("small");
    store().setByteCapacity(1024);
    // The short message and its overhead fit into 1024 bytes, so it stays.
    EXPECT_EQ(entriesOf("com.vantor.bytes").size(), 1u);
    store().clear();
    EXPECT_EQ(store().byteSize(), 0u);
}

// Appends entries directly instead of through a Logger, because a Logger stamps the current time
// and the test needs dates exactly one second apart.
TEST_F(LogStoreTest, SinceKeepsEntriesDatedAtOrAfter)
{
    const auto base = system_clock::now();
    for (int i = 0; i < 4; ++i) {
        Entry e;
        e.date = base + std::chrono::seconds(i);
        e.subsystem = "com.vantor.since";
        e.message = std::to_string(i);
        store().append(e);
    }
    const struct {
        int sinceOffset;
        std::vector<std::string> messages;
    } cases[] = {
        {-10, {"0", "1", "2", "3"}},
        {0, {"0", "1", "2", "3"}},
        {2, {"2", "3"}},
        {3, {"3"}},
        {4, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sinceOffset);
        // No filter is passed, so the result is exact only because the fixture emptied the store.
        // An offset of 2 must include the entry dated at 2.
        const auto got = store().entries(base + std::chrono::seconds(c.sinceOffset));
        ASSERT_TRUE(got.has_value());
        std::vector<std::string> messages;
        for (const auto &e : *got)
            messages.push_back(e.message);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(LogStoreTest, UnavailableStoreRefusesToBeRead)
{
    Logger("com.vantor.x", "app").info("kept");
    // Only reading is refused; the entry logged before this must still be there once the store is
    // available again.
    store().setAvailable(false);
    EXPECT_FALSE(store().entries(system_clock::time_point{}).has_value());
    store().setAvailable(true);
    EXPECT_EQ(entriesOf("com.vantor.x").size(), 1u);
}

// Logging from inside the filter appends to the store being read. If entries() still held its
// mutex at that point, the append would wait on the same thread's lock forever.
TEST_F(LogStoreTest, FilterMayLog)
{
    const Logger logger("com.vantor.reentrant", "app");
    logger.info("one");
    const auto got = store().entries(system_clock::time_point{}, [&](const Entry &e) {
        Logger("com.vantor.other", "app").debug("looked at {}", e.message);
        return e.subsystem == "com.vantor.reentrant";
    });
    ASSERT_TRUE(got.has_value());
    // The filter's own messages are stored, but they are not in the copy being filtered, so just
    // one entry matches.
    EXPECT_EQ(got->size(), 1u);
}

// Eight threads write 500 entries each, 4000 in all, which is below the capacity of 20000, so none
// may be missing through eviction.
TEST_F(LogStoreTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock; the elements
    // are read after the joins.
    std::vector<std::uint64_t> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &ids] {
            ids[t] = static_cast<std::uint64_t>(::gettid());
            const Logger logger("com.vantor.concurrent", "app");
            for (int i = 0; i < kPerThread; ++i)
                logger.info("{} {}", t, i);
        });
    }
    for (auto &thread : threads)
        thread.join();
    const auto entries = entriesOf("com.vantor.concurrent");
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // Each writer's entries keep their order and carry that writer's thread id.
    std::vector<int> next(kThreads, 0);
    for (const auto &e : entries) {
        int t = 0;
        int i = 0;
        // The thread number is parsed and range-checked before it is used as an index.
        ASSERT_EQ(std::sscanf(e.message.c_str(), "%d %d", &t, &i), 2);
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // Entries of different threads may interleave, so each thread has its own counter of the
        // number expected next.
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(e.threadId, ids[t]);
    }
    EXPECT_EQ(std::set<std::uint64_t>(ids.begin(), ids.end()).size(), static_cast<std::size_t>(kThreads));
}

TEST(LogSinksTest, FileSinkReceivesLinesAtEveryLevel)
{
    const std::string path = ::testing::TempDir() + "vantor-log-test.log";
    // Removes what an earlier run may have left, since the file sink appends and the test reads
    // just the first line.
    std::remove(path.c_str());
    // The console is limited to faults while a debug line is logged, which shows that the console
    // level does not restrict the file.
    configureSinks({.consoleLevel = Level::fault, .filePath = path});
    Logger("com.vantor.file", "app").debug("to the file {}", Private{42});
    configureSinks({});  // closes the file
    std::FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    const std::string text(line);
    // The thread id varies from run to run, so the text before it and the text after it are
    // searched for separately.
    EXPECT_NE(text.find("[DEBUG] com.vantor.file:app ["), std::string::npos) << text;
    EXPECT_NE(text.find("]: to the file <private>"), std::string::npos) << text;
    std::remove(path.c_str());
}

// The child of the test below: logs numbered lines to the file it is given, telling
// the parent after each (on descriptor 3), then waits to be killed.
VANTOR_CHILD_HALF(LogSinksTest, ChildLogsLinesThenWaits, "VANTOR_LOG_CHILD_FILE")
{
    const char *path = std::getenv("VANTOR_LOG_CHILD_FILE");
    configureSinks({.consoleLevel = Level::fault, .filePath = std::string(path)});
    for (int i = 0; i < 20; ++i) {
        Logger("com.vantor.file", "child").info("line {}", i);
        const std::string told = std::to_string(i) + "\n";
        // Sent only after info() has returned, so the parent may expect line i in the file once it
        // reads the number i.
        ASSERT_EQ(::write(3, told.data(), told.size()), ssize_t(told.size()));
    }
    // Never returns, so the process cannot reach a normal exit, where leftover output might still
    // be flushed.
    for (;;)
        ::pause();
}

// A support log needs the lines of a process that died: each line is in the file as
// soon as it is logged (the child says so after each, and the file is read then), and
// a kill -9 loses none.
TEST(LogSinksTest, LinesReachTheFileAtOnceAndSurviveAKill)
{
    const std::string path = ::testing::TempDir() + "vantor-log-killed.log";
    std::remove(path.c_str());
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, told[1], 3);
    posix_spawn_file_actions_addclose(&actions, told[0]);
    const std::string filter = "--gtest_filter=LogSinksTest.ChildLogsLinesThenWaits";
    const std::string env = "VANTOR_LOG_CHILD_FILE=" + path;
    std::vector<std::string> environment;
    for (char **e = environ; *e; ++e)
        environment.emplace_back(*e);
    environment.push_back(env);
    // Holds pointers into the strings of environment, so that vector must be complete before this
    // loop and stay unchanged until the spawn.
    std::vector<char *> envp;
    for (auto &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    // Starts the running test binary again, with the filter narrowing it to the child half; the
    // list ends in a null pointer, as posix_spawn requires.
    std::vector<char *> argv{self, const_cast<char *>(filter.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(told[1]);
    // Opens and reads the file anew on each call, so it sees what is there at that moment; a file
    // that does not exist yet reads as empty text.
    const auto fileText = [&] {
        std::FILE *f = std::fopen(path.c_str(), "r");
        std::string text;
        if (f) {
            for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
                text += char(c);
            std::fclose(f);
        }
        return text;
    };
    std::FILE *reports = ::fdopen(told[0], "r");
    ASSERT_NE(reports, nullptr);
    char line[64];
    int reported = 0;
    // If the child dies early, the pipe reaches its end and fgets returns null, because the parent
    // has closed its own write end. The count check after the loop then fails instead of the test
    // hanging.
    while (reported < 20 && std::fgets(line, sizeof line, reports)) {
        const std::string want = "]: line " + std::to_string(reported) + "\n";
        EXPECT_NE(fileText().find(want), std::string::npos) << "line " << reported << " not in the file yet";
        ++reported;
    }
    EXPECT_EQ(reported, 20);
    // SIGKILL cannot be caught, so no destructor or exit handler of the child gets to write
    // anything.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the child was still waiting when the signal came and had not ended by itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Also closes the pipe's read end, which fdopen took over.
    std::fclose(reports);
    const std::string text = fileText();
    EXPECT_NE(text.find("[INFO] com.vantor.file:child ["), std::string::npos);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(text.find("]: line " + std::to_string(i) + "\n"), std::string::npos) << i;
    // An exact count also rules out extra lines, which the searches above would not notice.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20) << text;
    std::remove(path.c_str());
}

TEST(LogSinksTest, ALoggedLineFeedStaysInItsLine)
{
    const std::string path = ::testing::TempDir() + "vantor-log-forge.log";
    std::remove(path.c_str());
    configureSinks({.consoleLevel = Level::fault, .filePath = path});
    // The argument carries a line feed followed by text shaped like a genuine log line; unescaped,
    // it would show up as a second line.
    Logger("com.vantor.file", "app").notice("link {}", "x\n2026-12-17T00:00:00.000000+0000 [FAULT] forged");
    configureSinks({});
    std::FILE *f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int lines = 0;
    // Counts line feeds in the raw file; the single one expected is the terminator that the sink
    // adds.
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
        lines += c == '\n';
    std::fclose(f);
    EXPECT_EQ(lines, 1);
    std::remove(path.c_str());
}

}  // namespace
