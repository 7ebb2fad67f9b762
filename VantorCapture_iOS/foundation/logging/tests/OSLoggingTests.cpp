/*
 * Tests the loggers and the export of their entries as text. Formatting tests build an Entry by
 * hand and pass it straight to the line formatter, while the LogExport tests put entries into the
 * process-wide LogStore and read them back through exportLogs or exportText. Because that store is
 * shared by the whole process, the fixture empties it before each of its tests and makes it
 * available again afterwards.
 */
#include <App/Logging/OSLogging.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

using app::OSLogging;
using platform::log::Entry;
using platform::log::EntryKind;
using platform::log::Level;
using platform::log::LogStore;
using platform::log::Private;

namespace {

class LogExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogStore::currentProcess().setAvailable(true);
        LogStore::currentProcess().clear();
    }
    // Undoes setAvailable(false) even when a check in the test failed, so the shared store does
    // not stay switched off for later tests.
    void TearDown() override { LogStore::currentProcess().setAvailable(true); }

    // Builds an entry dated now, so it falls inside a 60 second export unless the test moves the
    // date. The fixed level and thread id are what expected lines show as "[NOTICE]" and "[1]".
    static Entry entry(std::string subsystem, EntryKind kind = EntryKind::message, std::string message = "m")
    {
        Entry e;
        e.date = std::chrono::system_clock::now();
        e.level = Level::notice;
        e.kind = kind;
        e.subsystem = std::move(subsystem);
        e.category = "app";
        e.threadId = 1;
        e.message = std::move(message);
        return e;
    }
};

}  // namespace

TEST(OSLogging, OrganisationPrefixDropsTheLastComponent)
{
    EXPECT_EQ(app::organisationPrefix(), "com.vantor");
    EXPECT_EQ(app::organisationPrefix("a.b.c.d"), "a.b.c");
    EXPECT_EQ(app::organisationPrefix("single"), "single");
}

TEST(OSLogging, OneLoggerPerAreaUnderTheAppPrefix)
{
    // The loggers are held by reference, so the table checks the objects the accessors return and
    // not copies.
    const struct {
        const platform::log::Logger &logger;
        const char *subsystem;
    } cases[] = {
        {OSLogging::general(), "com.vantor.capture.general"},
        {OSLogging::ui(), "com.vantor.capture.ui"},
        {OSLogging::fileIO(), "com.vantor.capture.fileIO"},
        {OSLogging::network(), "com.vantor.capture.network"},
        {OSLogging::camera(), "com.vantor.capture.camera"},
        {OSLogging::audio(), "com.vantor.capture.audio"},
        {OSLogging::graphics(), "com.vantor.capture.graphics"},
        {OSLogging::lockScreen(), "com.vantor.capture.lockScreen"},
        {OSLogging::captureControls(), "com.vantor.capture.captureControls"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.logger.subsystem(), c.subsystem);
        EXPECT_EQ(c.logger.category(), "app");
    }
    // Compares addresses: repeated calls must give the same object, not merely an equal one.
    EXPECT_EQ(&OSLogging::camera(), &OSLogging::camera());
}

TEST(OSLogging, ExportLineFormat)
{
    Entry e;
    // 2024-03-01T12:34:56.789Z
    e.date = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709296496789));
    e.level = Level::error;
    e.subsystem = "com.vantor.capture.camera";
    e.threadId = 7;
    e.message = "Session failed: <private>";
    EXPECT_EQ(OSLogging::exportLine(e), "2024-03-01T12:34:56.789Z [ERROR] camera[7]: Session failed: <private>");

    // Before the epoch the milliseconds still count forward within the second.
    e.date = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1));
    // The largest 64-bit value has 20 digits and must come out whole. For the date above, -1 ms
    // divides to second 0 with remainder -1, which the writer turns into second -1 and 999 ms.
    e.threadId = 18446744073709551615ull;
    EXPECT_EQ(OSLogging::exportLine(e),
              "1969-12-31T23:59:59.999Z [ERROR] camera[18446744073709551615]: Session failed: <private>");
}

TEST(OSLogging, ExportAreaIsTheLastComponent)
{
    // A trailing dot is skipped, so "com.vantor.camera." still gives "camera". With no non-empty
    // component, as in "" or "...", the subsystem is printed unchanged.
    const struct {
        const char *subsystem;
        const char *area;
    } cases[] = {
        {"com.vantor.capture.fileIO", "fileIO"},
        {"com.vantor.camera.", "camera"},
        {"plain", "plain"},
        {"", ""},
        {"...", "..."},
    };
    // Thread id and message are left at their defaults, hence the "[0]: " with nothing after it in
    // the expected line.
    Entry e;
    e.date = std::chrono::system_clock::time_point{};
    e.level = Level::info;
    for (const auto &c : cases) {
        e.subsystem = c.subsystem;
        EXPECT_EQ(OSLogging::exportLine(e), fmt::format("1970-01-01T00:00:00.000Z [INFO] {}[0]: ", c.area))
            << c.subsystem;
    }
}

TEST(OSLogging, LevelTags)
{
    // The values 6 and 255 match no enumerator, so they pass through the switch and reach the
    // fallback tag.
    const struct {
        Level level;
        const char *tag;
    } cases[] = {
        {Level::undefined, "[UNDEFINED]"}, {Level::debug, "[DEBUG]"}, {Level::info, "[INFO]"},
        {Level::notice, "[NOTICE]"},       {Level::error, "[ERROR]"}, {Level::fault, "[FAULT]"},
        {static_cast<Level>(6), "[UNKNOWN]"}, {static_cast<Level>(255), "[UNKNOWN]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OSLogging::levelTag(c.level), c.tag) << static_cast<int>(c.level);
}

TEST_F(LogExport, ExportsTheAppsMessagesWithPrivateValuesRedacted)
{
    const std::string secret = "4C1B-USER";
    OSLogging::camera().error("Could not open {} for {}", "device", Private{secret});
    const auto lines = OSLogging::exportLogs(60);
    ASSERT_EQ(lines.size(), 1u);
    // Date and thread id vary from run to run, so only their shape is matched; level, area and
    // message are fixed.
    static const std::regex format(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[ERROR\] camera\[\d+\]: Could not open device for <private>)");
    EXPECT_TRUE(std::regex_match(lines[0], format)) << lines[0];
    EXPECT_EQ(lines[0].find(secret), std::string::npos);
}

TEST_F(LogExport, KeepsOnlyMessagesUnderTheOrganisationPrefix)
{
    auto &store = LogStore::currentProcess();
    store.append(entry("com.vantor.capture.ui", EntryKind::message, "app"));
    // Kept although it is outside "com.vantor.capture": the filter uses the shorter organisation
    // prefix "com.vantor".
    store.append(entry("com.vantor.camera", EntryKind::message, "framework"));
    store.append(entry("org.example.other", EntryKind::message, "other app"));
    store.append(entry("com.apple.system", EntryKind::message, "system"));
    // This entry and the next have an accepted subsystem, so only their kind can exclude them.
    store.append(entry("com.vantor.capture.ui", EntryKind::activity, "activity"));
    store.append(entry("com.vantor.capture.ui", EntryKind::signpost, "signpost"));
    const auto lines = OSLogging::exportLogs(60);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(" ui[1]: app")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" camera[1]: framework")) << lines[1];
}

TEST_F(LogExport, SpanReachesBackFromNow)
{
    auto &store = LogStore::currentProcess();
    auto old = entry("com.vantor.capture.general", EntryKind::message, "an hour ago");
    // 61 minutes is 3660 seconds, just outside the 3600 second export and well inside the 7200
    // second one.
    old.date -= std::chrono::minutes(61);
    store.append(old);
    auto recent = entry("com.vantor.capture.general", EntryKind::message, "a minute ago");
    recent.date -= std::chrono::minutes(1);
    store.append(recent);

    EXPECT_EQ(OSLogging::exportLogs(3600).size(), 1u);
    EXPECT_EQ(OSLogging::exportLogs(7200).size(), 2u);
    EXPECT_TRUE(OSLogging::exportLogs(0).empty());
    EXPECT_TRUE(OSLogging::exportLogs(-5).empty());
    // A span longer than the time since the epoch starts at the epoch, so 1e300 is never converted
    // to clock ticks, which could not hold it.
    EXPECT_EQ(OSLogging::exportLogs(1e300).size(), 2u);  // no overflow
}

TEST_F(LogExport, TheTextIsTheLinesJoinedAcrossSecondsAndAClockStepBack)
{
    // The text reuses a second's date while it lasts: each row's date is written
    // out by hand, including a second met again after the clock stepped back.
    const struct {
        // Row 1 stays in row 0's second, row 2 enters the next and row 3 returns to the first, so
        // the cached date must be rebuilt whenever the second differs, not just when it grows. Row
        // 4 also changes the day.
        std::int64_t ms;
        const char *date;
    } rows[] = {
        {1709296496789, "2024-03-01T12:34:56.789Z"}, {1709296496999, "2024-03-01T12:34:56.999Z"},
        {1709296497000, "2024-03-01T12:34:57.000Z"}, {1709296496500, "2024-03-01T12:34:56.500Z"},
        {1709337600005, "2024-03-02T00:00:00.005Z"},
    };
    auto &store = LogStore::currentProcess();
    std::string expected;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto e = entry("com.vantor.capture.camera", EntryKind::message, "line " + std::to_string(i));
        e.date = std::chrono::system_clock::time_point(std::chrono::milliseconds(rows[i].ms));
        e.threadId = 10 + i;
        store.append(e);
        // The newline goes before every row but the first, so the text has none at the end. Rows
        // are expected in the order they were appended, even where the clock went back.
        expected += (i ? "\n" : "") + std::string(rows[i].date) + " [NOTICE] camera[" + std::to_string(10 + i) +
                    "]: line " + std::to_string(i);
    }
    // Appended last to show that a filtered entry adds neither a line nor a trailing newline.
    store.append(entry("com.vantor.capture.camera", EntryKind::activity, "not a message"));
    // The rows carry fixed past dates, so the span has to reach back to the epoch to include them.
    EXPECT_EQ(OSLogging::exportText(1e300), expected);
    // The same lines as the line export gives them; nothing for an empty span.
    const auto lines = OSLogging::exportLogs(1e300);
    ASSERT_EQ(lines.size(), std::size(rows));
    EXPECT_EQ(lines[3], std::string(rows[3].date) + " [NOTICE] camera[13]: line 3");
    EXPECT_EQ(OSLogging::exportText(0), "");
}

TEST_F(LogExport, UnavailableStoreGivesNoLines)
{
    // Logged while the store is available, so the empty result comes from the store being off and
    // not from having nothing to export.
    OSLogging::general().notice("something");
    LogStore::currentProcess().setAvailable(false);
    EXPECT_TRUE(OSLogging::exportLogs(3600).empty());
}
