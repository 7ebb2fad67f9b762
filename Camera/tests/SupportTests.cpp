/*
 * Checks the camera library's small helpers, with no session involved: stream type codes, date
 * formats, log redaction and two profilers. Both profilers read a replaceable clock, which the
 * tests point at a local variable, so elapsed times are exact and nothing waits. The log store and
 * the clock of SimpleTimeProfiler are shared by the whole process, so one test clears the store
 * first and the other puts the clock back at the end.
 */
#include <Camera/MediaTypes.h>
#include <Camera/Profiler.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/Time.h>

#include <gtest/gtest.h>

using namespace camera;
using platform::media::fourCC;

TEST(StreamingMediaType, Codes)
{
    EXPECT_EQ(streamType(fourCC("vide")).kind(), StreamingMediaType::Kind::video);
    EXPECT_EQ(streamType(fourCC("text")).kind(), StreamingMediaType::Kind::text);
    EXPECT_EQ(streamType(fourCC("tmcd")).kind(), StreamingMediaType::Kind::timeCode);
    // An unlisted code is kept inside the unknown value, so two unknown types are equal only if
    // their codes are.
    EXPECT_EQ(streamType(fourCC("clcq")), StreamingMediaType::unknown(fourCC("clcq")));
    EXPECT_NE(StreamingMediaType::unknown(1), StreamingMediaType::unknown(2));
    EXPECT_EQ(streamType(fourCC("vide")), streamType(fourCC("vide")));
}

TEST(DateFormat, PatternsAndStyles)
{
    using namespace std::chrono;
    // 2 March 2024, 13:05:09.042 UTC.
    const auto date = sys_days{year{2024} / 3 / 2} + hours{13} + minutes{5} + seconds{9} + milliseconds{42};
    const std::optional<std::string> utc = "UTC";
    EXPECT_EQ(format(date, DateFormatType::filename, utc, "en_US"), "20240302_130509042");
    // This pattern uses the 12-hour clock without a marker: 13:05:09 becomes 01.05.09, the same
    // text as for five past one at night.
    EXPECT_EQ(format(date, DateFormatType::fileTimeStamp, utc, "en_US"), "2024.03.02.01.05.09");
    EXPECT_EQ(format(date, DateFormatType::sortable, utc, "en_US"), "20240302130509042");
    EXPECT_EQ(format(date, DateFormatType::iso8601, utc, "en_US"), "2024-03-02T13:05:09Z");
    EXPECT_EQ(format(date, DateFormatType::iso8601, std::string("Europe/Berlin"), "en_US"), "2024-03-02T14:05:09+01:00");
    EXPECT_EQ(format(date, DateFormatType::littleEndian, utc, "en_US"), "02-03-2024");
    EXPECT_EQ(format(date, DateFormatType::short_, utc, "en_US"), "3/2/24");
    EXPECT_EQ(format(date, DateFormatType::short_, utc, "de_DE"), "02.03.24") << "the locale's style, not M/d/yy";
    EXPECT_STREQ(formatString(DateFormatType::full), "EEEE, MMMM d, yyyy");
}

TEST(LogObjC, WritesWhenEnabledAndRedactsPrivateText)
{
    // Entries from earlier in the process would otherwise upset the exact count below.
    platform::log::LogStore::currentProcess().clear();
    const platform::log::Logger log("com.vantor.capture.test", "app");
    LogObjC::logPublic(log, LogType::defaultType, "visible");
    LogObjC::logPrivate(log, LogType::error, "secret");
    LogObjC::logPublic(log, LogType::debug, "not written");
    const auto entries = platform::log::LogStore::currentProcess().entries(
        {}, [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.test"; });
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].message, "visible");
    EXPECT_EQ((*entries)[1].message, "<private>");
}

namespace {
struct Collector : ProfilerDelegate {
    std::vector<std::pair<std::string, double>> spans;
    void didProfile(const std::string &label, double elapsed) override { spans.emplace_back(label, elapsed); }
};
}  // namespace

TEST(Profiler, SpansAndLines)
{
    Profiler profiler;
    auto collector = std::make_shared<Collector>();
    profiler.delegate = collector;
    double t = 100;
    profiler.now = [&] { return t; };
    profiler.endProfiling("never");
    profiler.startProfiling("load");
    t += 0.012345;
    profiler.endProfiling("load");
    // The first end consumed the span. This one, like the end of "never", reports nothing, which
    // leaves two spans in total.
    profiler.endProfiling("load");
    profiler.profile("work", [&] { t += 0.5; });
    ASSERT_EQ(collector->spans.size(), 2u);
    EXPECT_NEAR(collector->spans[0].second, 0.012345, 1e-9);
    EXPECT_EQ(collector->spans[1].first, "work");
    EXPECT_EQ(profileLine("load", 0.012345), "@@@ load: 12.35 ms");
    // The argument is in nanoseconds and the output in seconds: 1500000000 prints as 1.5, and a
    // whole number keeps one decimal.
    EXPECT_EQ(timeProfileLine("x", 1500000000), "[TIME PROFILE COMPLETE] [x] [1.5]");
    EXPECT_EQ(timeProfileLine("x", 2000000000), "[TIME PROFILE COMPLETE] [x] [2.0]");
}

TEST(SimpleTimeProfiler, MeasuresFromTheLastBegin)
{
    std::uint64_t now = 1000;
    // A copy of the shared clock function, restored at the end; the replacement refers to a local
    // that dies with this test.
    auto saved = SimpleTimeProfiler::uptimeNanoseconds();
    SimpleTimeProfiler::uptimeNanoseconds() = [&] { return now; };
    testing::internal::CaptureStdout();
    SimpleTimeProfiler::begin("x");
    now = 5000;
    // Restarts the measurement at 5000. The end at 250005000 then gives 250000000 ns, or 0.25 s;
    // counting from 1000 would give 0.250004.
    SimpleTimeProfiler::begin("x");
    now = 5000 + 250000000;
    SimpleTimeProfiler::end("x");
    SimpleTimeProfiler::end("x");
    SimpleTimeProfiler::end("unknown");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[TIME PROFILE COMPLETE] [x] [0.25]\n");
    SimpleTimeProfiler::uptimeNanoseconds() = saved;
}
