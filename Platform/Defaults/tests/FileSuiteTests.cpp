/*
 * Runs FileSuite against real files in a temporary folder and judges it by what it returns, which
 * faults it reports and what the folder then holds. Tests damage or replace the suite file from
 * outside with writeAll, go through a handle, and compare what is left on disk with readAll and
 * filesIn. FaultLog gathers faults through the handler given to the suite. Concurrent writers use
 * keys of their own, so a lost write shows up as a missing entry.
 */
#include <Platform/Defaults/PropertyList.h>
#include <Platform/Defaults/Suite.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HandMadePropertyList.h"
#include "TempDir.h"

using namespace platform::defaults;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path &p, std::string_view bytes)
{
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // a suite looks at it.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<fs::path> filesIn(const fs::path &dir)
{
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(dir))
        out.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted to make them comparable.
    std::sort(out.begin(), out.end());
    return out;
}

struct FaultLog {
    std::mutex mutex;
    std::vector<Fault> faults;
    // The handler keeps a pointer to this log, so tests declare the log before the suite that
    // reports to it and thereby destroy it afterwards.
    FaultHandler handler()
    {
        return [this](const Fault &f) {
            std::lock_guard lock(mutex);
            faults.push_back(f);
        };
    }
};

// gtest builds the fixture anew for each test. The Preferences folder is not created here, so
// tests can start with it missing or put something else in its place.
class FileSuiteTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file() const { return dir.path() / "Preferences" / "group.test.plist"; }
};

}  // namespace

TEST_F(FileSuiteTest, ChangesReachTheFileAsABinaryPropertyList)
{
    FileSuite suite(file());
    EXPECT_FALSE(fs::exists(file())) << "nothing is written before the first change";
    ASSERT_TRUE(suite.set("CaptureModeType", Value(2)).has_value());

    const std::string bytes = readAll(file());
    auto decoded = decodePropertyList(Data(bytes.begin(), bytes.end()));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, Value(Value::Dictionary{{"CaptureModeType", Value(2)}}));
    // decodePropertyList reads the XML form too, so the header is what proves the file is binary.
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");

    // Only the suite and its lock file remain: no temporary files.
    EXPECT_EQ(filesIn(file().parent_path()),
              (std::vector<fs::path>{"group.test.plist", "group.test.plist.lock"}));
}

TEST_F(FileSuiteTest, AHandleSeesChangesMadeThroughAnother)
{
    FileSuite a(file());
    FileSuite b(file());
    // Reading through a first gives it a chance to remember that k is missing; the later reads
    // fail if it trusts that memory.
    EXPECT_FALSE(a.object("k").has_value());
    ASSERT_TRUE(b.set("k", Value("from b")).has_value());
    EXPECT_EQ(a.string("k"), "from b");
    ASSERT_TRUE(a.set("k", Value("from a")).has_value());
    EXPECT_EQ(b.string("k"), "from a");
    ASSERT_TRUE(b.remove("k").has_value());
    EXPECT_FALSE(a.object("k").has_value());
}

TEST_F(FileSuiteTest, TwoThreadsWithTheirOwnHandlesLoseNoWrite)
{
    constexpr int kWrites = 100;
    // Both threads change the same file through separate handles. If one overwrote the other's
    // change, fewer than 2 * 100 = 200 keys would be left. A failed ASSERT returns from the lambda
    // alone, so the main thread still joins both writers.
    auto writer = [this](std::string prefix) {
        FileSuite suite(file());
        for (int i = 0; i < kWrites; ++i)
            ASSERT_TRUE(suite.set(fmt::format("{}{}", prefix, i), Value(i)).has_value());
    };
    std::thread t1(writer, "first.");
    std::thread t2(writer, "second.");
    t1.join();
    t2.join();

    FileSuite check(file());
    const Dictionary all = check.dictionaryRepresentation();
    EXPECT_EQ(all.size(), 2u * kWrites);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(check.integer(fmt::format("first.{}", i)), i);
        EXPECT_EQ(check.integer(fmt::format("second.{}", i)), i);
    }
}

TEST_F(FileSuiteTest, ThreadsSharingOneHandleLoseNoWrite)
{
    constexpr int kThreads = 3;
    constexpr int kWrites = 40;
    // One handle serves all the threads here, so its own state is under test as well as the file:
    // 3 * 40 = 120 distinct keys must survive.
    FileSuite suite(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&suite, t] {
            for (int i = 0; i < kWrites; ++i) {
                ASSERT_TRUE(suite.set(fmt::format("t{}.{}", t, i), Value(i)).has_value());
                EXPECT_EQ(suite.integer(fmt::format("t{}.{}", t, i)), i);  // reads its own write
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(FileSuite(file()).dictionaryRepresentation().size(), std::size_t(kThreads * kWrites));
}

TEST_F(FileSuiteTest, TwoProcessesLoseNoWrite)
{
    constexpr int kWrites = 100;
    fs::create_directories(file().parent_path());
    // Forked before this test opens a suite, so the child inherits no handle from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child counts failures instead of using gtest macros, whose results would stay in its own
    // memory, and hands the verdict over as its exit status. _exit skips destructors and exit
    // handlers, so the child does not tear down the inherited fixture while the parent still uses
    // the folder.
    if (child == 0) {
        FileSuite suite(file());
        int failures = 0;
        for (int i = 0; i < kWrites; ++i)
            failures += suite.set(fmt::format("child.{}", i), Value(i)).has_value() ? 0 : 1;
        ::_exit(failures == 0 ? 0 : 1);
    }
    {
        FileSuite suite(file());
        for (int i = 0; i < kWrites; ++i)
            ASSERT_TRUE(suite.set(fmt::format("parent.{}", i), Value(i)).has_value());
    }
    int status = 0;
    // Waiting comes before the check, since the child may still be writing when the parent is
    // done.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, not when a signal ended the child.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    FileSuite check(file());
    EXPECT_EQ(check.dictionaryRepresentation().size(), 2u * kWrites);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(check.integer(fmt::format("child.{}", i)), i);
        EXPECT_EQ(check.integer(fmt::format("parent.{}", i)), i);
    }
}

TEST_F(FileSuiteTest, CorruptFileIsReportedSetAsideAndReplacedByDefaults)
{
    auto good = encodeBinaryPropertyList(Value(Value::Dictionary{{"a", Value("some text")}, {"b", Value(7)}}));
    ASSERT_TRUE(good.has_value());
    // Five bytes off the end cut into the 32-byte trailer, without which the objects cannot be
    // located.
    const std::string truncated(good->begin(), good->begin() + static_cast<long>(good->size() - 5));
    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"truncated", truncated},
        {"not a property list", "these are not the settings you are looking for"},
        {"empty", ""},
        {"array at the top", [] {
             // A well-formed property list, but a suite needs a dictionary at the top.
             auto b = encodeBinaryPropertyList(Value(Value::Array{Value(1)}));
             return std::string(b->begin(), b->end());
         }()},
        // Would overflow the stack of a recursive parser.
        {"100,000 nested arrays", [] {
             const auto b = HandMadePropertyList::nestedArrays(100000);
             return std::string(b.begin(), b.end());
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file().parent_path());
        writeAll(file(), c.bytes);
        FaultLog log;
        FileSuite suite(file(), log.handler());

        // The truncated list was made with b = 7, so finding nothing shows that no part of it was
        // salvaged.
        EXPECT_FALSE(suite.object("b").has_value());
        EXPECT_TRUE(suite.dictionaryRepresentation().empty());
        ASSERT_EQ(log.faults.size(), 1u);
        const Fault &f = log.faults[0];
        EXPECT_EQ(f.kind, Fault::Kind::corruptSetAside);
        EXPECT_EQ(f.path, file());
        // Kept whole under its new name, beside the suite.
        EXPECT_EQ(f.setAsidePath.parent_path(), file().parent_path());
        EXPECT_TRUE(f.setAsidePath.filename().string().starts_with("group.test.corrupt-"));
        EXPECT_EQ(f.setAsidePath.extension(), ".plist");
        EXPECT_EQ(readAll(f.setAsidePath), c.bytes);
        EXPECT_FALSE(fs::exists(file()));

        // The suite works again and the set-aside file stays.
        ASSERT_TRUE(suite.set("b", Value(8)).has_value());
        // A new handle shows that the value reached the file and not just this suite's memory.
        EXPECT_EQ(FileSuite(file()).integer("b"), 8);
        EXPECT_EQ(readAll(f.setAsidePath), c.bytes);
        EXPECT_EQ(log.faults.size(), 1u) << "reported once";
    }
}

TEST_F(FileSuiteTest, ASecondCorruptionIsSetAsideUnderAnotherName)
{
    FaultLog log;
    FileSuite suite(file(), log.handler());
    writeAll(file(), "first garbage");
    EXPECT_FALSE(suite.object("x").has_value());
    // Both faults can fall in the same millisecond, which is as fine as the stamp in setAsideName
    // gets; the attempt number then has to tell the names apart.
    writeAll(file(), "second garbage");
    EXPECT_FALSE(suite.object("x").has_value());
    ASSERT_EQ(log.faults.size(), 2u);
    EXPECT_NE(log.faults[0].setAsidePath, log.faults[1].setAsidePath);
    EXPECT_EQ(readAll(log.faults[0].setAsidePath), "first garbage");
    EXPECT_EQ(readAll(log.faults[1].setAsidePath), "second garbage");
}

TEST_F(FileSuiteTest, AnUnreadableFileRefusesChangesAndIsKept)
{
    // A folder where the file should be: it exists but cannot be read as a file.
    fs::create_directories(file());
    fs::path inside = file() / "keep.txt";
    writeAll(inside, "precious");
    FaultLog log;
    FileSuite suite(file(), log.handler());

    EXPECT_FALSE(suite.object("k").has_value());
    auto refused = suite.set("k", Value(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SuiteError::Kind::unreadable);
    ASSERT_FALSE(log.faults.empty());
    EXPECT_EQ(log.faults[0].kind, Fault::Kind::unreadable);
    EXPECT_EQ(readAll(inside), "precious");

    // Every later read and refused change says nothing new: the fault is reported once.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(suite.object("k").has_value());
        EXPECT_FALSE(suite.set("k", Value(i)).has_value());
    }
    EXPECT_EQ(log.faults.size(), 1u);
    const auto why = suite.changesRefused();
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(why->kind, SuiteError::Kind::unreadable);
    EXPECT_NE(why->text().find(file().string()), std::string::npos) << why->text();

    // Readable again: changes are taken.
    fs::remove_all(file());
    // No read comes in between: changesRefused() has to notice by itself that the folder in the
    // file's place is gone.
    EXPECT_FALSE(suite.changesRefused().has_value());
    EXPECT_TRUE(suite.set("k", Value(1)).has_value());
}

TEST_F(FileSuiteTest, TemporariesOfWritersThatNoLongerRunAreRemovedWhenTheSuiteOpens)
{
    // A process that has ended: its pid runs nothing now.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    // Until it is reaped, the ended child stays a zombie and its pid still counts as existing.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

    const fs::path folder = file().parent_path();
    const std::string stale = fmt::format("group.test.plist.tmp-{}-3", gone);
    // The parent process is alive during the test, so its pid stands for a writer that still runs.
    const std::string running = fmt::format("group.test.plist.tmp-{}-1", ::getppid());
    const std::string own = fmt::format("group.test.plist.tmp-{}-2", ::getpid());
    // The same dead pid, but in another suite's name: the clearing must go by the whole name, not
    // the pid alone.
    const std::string otherSuite = fmt::format("other.plist.tmp-{}-1", gone);
    // No pid follows "tmp-", so this must not be taken for a writer's temporary.
    const std::string notOurs = "group.test.plist.tmp-notes";
    for (const auto &name : {stale, running, own, otherSuite, notOurs})
        writeAll(folder / name, "partial");
    writeAll(file(), [] {
        auto b = encodeBinaryPropertyList(Value(Value::Dictionary{{"k", Value(1)}}));
        return std::string(b->begin(), b->end());
    }());

    FileSuite suite(file());
    EXPECT_EQ(suite.integer("k"), 1);
    // Of the files written above, stale alone is gone. The list has no .lock file either, so
    // opening and reading must not leave one.
    auto expected = std::vector<fs::path>{"group.test.plist", running, own, notOurs, otherSuite};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(folder), expected);
}

TEST_F(FileSuiteTest, AFailedWriteIsReportedAndChangesNothing)
{
    // The suite's folder cannot be created: a file stands in its place.
    writeAll(dir.path() / "Preferences", "not a folder");
    FaultLog log;
    FileSuite suite(file(), log.handler());
    auto refused = suite.set("k", Value(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SuiteError::Kind::writeFailed);
    // The read finds no value and adds no second fault to the one counted below, although the path
    // leads through a plain file.
    EXPECT_FALSE(suite.object("k").has_value());
    ASSERT_EQ(log.faults.size(), 1u);
    EXPECT_EQ(log.faults[0].kind, Fault::Kind::writeFailed);
    EXPECT_EQ(readAll(dir.path() / "Preferences"), "not a folder");
}

TEST_F(FileSuiteTest, AnUnchangedValueIsNotRewritten)
{
    FileSuite suite(file());
    ASSERT_TRUE(suite.set("k", Value(1)).has_value());
    const auto before = fs::last_write_time(file());
    // The inode is compared as well as the time: a replacement by rename gives a new inode even
    // when both writes fall within one clock tick.
    struct stat st1 {};
    ::stat(file().c_str(), &st1);
    ASSERT_TRUE(suite.set("k", Value(1)).has_value());
    struct stat st2 {};
    ::stat(file().c_str(), &st2);
    EXPECT_EQ(st1.st_ino, st2.st_ino);
    EXPECT_EQ(before, fs::last_write_time(file()));
}

TEST_F(FileSuiteTest, EntriesThatCannotBeStoredAreDroppedOnceAndTheOthersGoOnBeingSaved)
{
    // Files as a hand edit or another writer leaves them: each holds "good" = 7 and
    // one entry that no property list may be written with. (A NUL inside a text never
    // arrives: the reader ends the text there.)
    const auto binary = [](const std::string &key, const std::string &text) {
        HandMadePropertyList list;
        // Objects are numbered as they are added: good is 0, seven 1, bad 2 and value 3, and the
        // dictionary refers to them by these numbers.
        const auto good = list.text("good");
        const auto seven = list.integer(7);
        const auto bad = list.text(key);
        const auto value = list.text(text);
        const auto top = list.dictionary({good, bad}, {seven, value});
        const auto b = list.bytes(top);
        return std::string(b.begin(), b.end());
    };
    const auto xml = [](const std::string &entry) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>good</key>"
               "<integer>7</integer>" + entry + "</dict></plist>\n";
    };
    struct Case {
        const char *name;
        std::string bytes;
        std::string droppedKey;  // as the fault names it
    };
    // In the array case the whole list entry goes, not just its bad text: a drop takes the
    // top-level key. A key with bad bytes is named in escaped form, so the byte E9 appears as
    // \xE9.
    const Case cases[] = {
        {"a text that is not UTF-8", binary("bad", "5.\xff"), "bad"},
        {"an overlong form", xml("<key>bad</key><string>\xc0\xaf</string>"), "bad"},
        {"a key that is not UTF-8", binary("b\xe9t", "fine"), "b\\xE9t"},
        {"one bad text in an array", xml("<key>list</key><array><string>ok</string><string>\xff</string></array>"),
         "list"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file().parent_path());
        writeAll(file(), c.bytes);
        FaultLog log;
        FileSuite suite(file(), log.handler());

        EXPECT_EQ(suite.integer("good"), 7);
        EXPECT_EQ(suite.dictionaryRepresentation().size(), 1u) << "the bad entry is left out";
        ASSERT_EQ(log.faults.size(), 1u);
        const Fault &f = log.faults[0];
        EXPECT_EQ(f.kind, Fault::Kind::entriesDropped);
        EXPECT_EQ(f.droppedKeys, std::vector<std::string>{c.droppedKey});
        EXPECT_NE(f.text().find(c.droppedKey), std::string::npos) << f.text();
        // The file as it was is kept beside the suite, byte for byte.
        EXPECT_TRUE(f.setAsidePath.filename().string().starts_with("group.test.corrupt-")) << f.setAsidePath;
        EXPECT_EQ(readAll(f.setAsidePath), c.bytes);

        // Every other setting is saved again, and the file holds only what can be stored.
        ASSERT_TRUE(suite.set("other", Value("saved")).has_value());
        const std::string now = readAll(file());
        const auto decoded = decodePropertyList(std::span(reinterpret_cast<const std::uint8_t *>(now.data()), now.size()));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(checkStorable(*decoded).has_value());
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Value::Dictionary{{"good", Value(7)}, {"other", Value("saved")}}), *decoded->dictionary());

        // A second handle (another process) finds the clean file: nothing more to report.
        FaultLog second;
        EXPECT_EQ(FileSuite(file(), second.handler()).string("other"), "saved");
        EXPECT_TRUE(second.faults.empty());
        EXPECT_EQ(log.faults.size(), 1u) << "reported once";
    }
}

TEST_F(FileSuiteTest, AFifoInThePlaceOfTheFileIsUnreadableAndNeverWaitedOn)
{
    fs::create_directories(file().parent_path());
    // Mode 0600 lets the test's user read and write, so a refusal comes from the kind of file and
    // not from its permissions.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    FaultLog log;
    FileSuite suite(file(), log.handler());
    // Opened for reading as a file would wait for a writer for ever.
    EXPECT_FALSE(suite.object("k").has_value());
    auto refused = suite.set("k", Value(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, SuiteError::Kind::unreadable);
    ASSERT_EQ(log.faults.size(), 1u);
    EXPECT_EQ(log.faults[0].kind, Fault::Kind::unreadable);
    EXPECT_NE(log.faults[0].text().find("not a regular file"), std::string::npos) << log.faults[0].text();
    struct stat st {};
    // lstat looks at the node without opening it; readAll would block here.
    ASSERT_EQ(::lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}
