/*
 * Checks the JSON form of times and time ranges against golden text, in both directions. Valid
 * times go through toJsonText, are read back and are written once more, so a change in key order,
 * integer width or flag handling shows up as a difference in bytes or fields. Ranges take the same
 * path, but are stored as start and end while in memory they hold start and duration. Malformed
 * text has to give an error whose kind and coding path name the exact place of the damage.
 */
#include <VantorAppKit/TimeCoding.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace appkit {
namespace {

using namespace time_flags;

// Covers times that cannot be played as well as ordinary ones, because the encoder has to copy the
// four fields as they are, without normalizing, reducing or refusing them.
TEST(TimeCoding, TimesWriteTheirFieldsAndReadBackByteExact)
{
    struct Case {
        const char *name;
        MediaTime time;
        const char *golden;
    };
    // The numbers are plain field values: 0x80000003 is written as 2147483651, an unsigned
    // decimal. The extreme case fixes the widths, with value and epoch signed 64 bits, timescale
    // signed 32 bits and flags unsigned 32 bits.
    const std::vector<Case> cases = {
        {"1.5 s at 600", MediaTime::make(900, 600), R"({"value":900,"timescale":600,"flags":1,"epoch":0})"},
        {"invalid time is four zeros", MediaTime::invalid(), R"({"value":0,"timescale":0,"flags":0,"epoch":0})"},
        {"+inf keeps its flags", MediaTime::positiveInfinity(), R"({"value":0,"timescale":0,"flags":5,"epoch":0})"},
        {"indefinite", MediaTime::indefinite(), R"({"value":0,"timescale":0,"flags":17,"epoch":0})"},
        {"undefined flag bits and epoch kept",
         MediaTime{-7, 30000, 0x80000003u, -2}, R"({"value":-7,"timescale":30000,"flags":2147483651,"epoch":-2})"},
        {"extreme widths", MediaTime{INT64_MIN, INT32_MAX, UINT32_MAX, INT64_MAX},
         R"({"value":-9223372036854775808,"timescale":2147483647,"flags":4294967295,"epoch":9223372036854775807})"},
        {"negative timescale is kept as it stands", MediaTime{5, -600, valid, 0},
         R"({"value":5,"timescale":-600,"flags":1,"epoch":0})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toJsonText(c.time), c.golden);
        const auto read = mediaTimeFromJsonText(c.golden);
        ASSERT_TRUE(read.has_value()) << read.error().description();
        // sameFields is stricter than ==, which treats 600/600 and 1/1 as the same time. Here a
        // reduced fraction, a lost epoch or a dropped flag bit has to count as a failure.
        EXPECT_TRUE(read->sameFields(c.time)) << text(*read);
        EXPECT_EQ(toJsonText(*read), c.golden);
    }
}

TEST(TimeCoding, RangesStoreStartAndEnd)
{
    // Starts at 600/600 and lasts 1200/600, so the stored end is 600 + 1200 = 1800 at 600. Reading
    // subtracts again and must give the duration back with its timescale unchanged.
    const TimeRange range{MediaTime::make(600, 600), MediaTime::make(1200, 600)};
    const std::string golden = R"({"start":{"value":600,"timescale":600,"flags":1,"epoch":0},)"
                               R"("end":{"value":1800,"timescale":600,"flags":1,"epoch":0}})";
    EXPECT_EQ(toJsonText(range), golden);
    const auto read = timeRangeFromJsonText(golden);
    ASSERT_TRUE(read.has_value()) << read.error().description();
    EXPECT_TRUE(read->start.sameFields(MediaTime::make(600, 600)));
    EXPECT_TRUE(read->duration.sameFields(MediaTime::make(1200, 600)));
    EXPECT_EQ(toJsonText(*read), golden);

    // Keys in any order; the end meets the start at a common timescale.
    const auto reordered = timeRangeFromJsonText(
        R"({"end":{"epoch":0,"flags":1,"timescale":24,"value":1},"start":{"flags":1,"value":1,"epoch":0,"timescale":30}})");
    ASSERT_TRUE(reordered.has_value()) << reordered.error().description();
    // 1/24 minus 1/30 is 5/120 minus 4/120, so the duration is 1 at timescale 120, the least
    // common multiple of 24 and 30.
    EXPECT_TRUE(reordered->duration.sameFields(MediaTime::make(1, 120)));

    // An end before the start is not refused: the duration turns negative.
    const auto backwards = timeRangeFromJsonText(
        R"({"start":{"value":3,"timescale":1,"flags":1,"epoch":0},"end":{"value":1,"timescale":1,"flags":1,"epoch":0}})");
    ASSERT_TRUE(backwards.has_value());
    // 1 s minus 3 s gives -2 at timescale 1; a caller that needs a forward range has to check the
    // sign itself.
    EXPECT_TRUE(backwards->duration.sameFields(MediaTime::make(-2, 1)));
}

TEST(TimeCoding, MalformedRecordsFailWithTypedErrors)
{
    using Kind = DecodingError::Kind;
    struct Case {
        const char *name;
        const char *text;
        // Selects the decoder whose result is judged: true for a range, false for a single time.
        bool range;
        Kind kind;
        // Keys are joined by dots from the outside in, as in "end.timescale". An empty path means
        // that the record as a whole is at fault.
        const char *path;
    };
    // The limits are tried just past the edge or well beyond it: 4294967296 is 2^32, one too many
    // for the flags, and 9223372036854775808 is 2^63, one too many for a signed value. The decoder
    // must refuse such numbers as typeMismatch and not let them wrap around.
    const std::vector<Case> cases = {
        {"no epoch", R"({"value":1,"timescale":1,"flags":1})", false, Kind::keyNotFound, "epoch"},
        {"no value", R"({"timescale":1,"flags":1,"epoch":0})", false, Kind::keyNotFound, "value"},
        {"timescale beyond 32 bits", R"({"value":1,"timescale":3000000000,"flags":1,"epoch":0})", false,
         Kind::typeMismatch, "timescale"},
        {"timescale below 32 bits", R"({"value":1,"timescale":-3000000000,"flags":1,"epoch":0})", false,
         Kind::typeMismatch, "timescale"},
        {"negative flags", R"({"value":1,"timescale":1,"flags":-1,"epoch":0})", false, Kind::typeMismatch, "flags"},
        {"flags beyond 32 bits", R"({"value":1,"timescale":1,"flags":4294967296,"epoch":0})", false,
         Kind::typeMismatch, "flags"},
        {"value beyond 64 bits", R"({"value":9223372036854775808,"timescale":1,"flags":1,"epoch":0})", false,
         Kind::typeMismatch, "value"},
        {"fractional value", R"({"value":1.5,"timescale":1,"flags":1,"epoch":0})", false, Kind::typeMismatch,
         "value"},
        {"value as text", R"({"value":"900","timescale":600,"flags":1,"epoch":0})", false, Kind::typeMismatch,
         "value"},
        {"epoch null", R"({"value":1,"timescale":1,"flags":1,"epoch":null})", false, Kind::typeMismatch, "epoch"},
        {"flags as bool", R"({"value":1,"timescale":1,"flags":true,"epoch":0})", false, Kind::typeMismatch,
         "flags"},
        {"time is an array", R"([900,600,1,0])", false, Kind::typeMismatch, ""},
        {"not JSON", R"({"value":1,)", false, Kind::dataCorrupted, ""},
        {"range without end", R"({"start":{"value":1,"timescale":1,"flags":1,"epoch":0}})", true, Kind::keyNotFound,
         "end"},
        {"range without start", R"({"end":{"value":1,"timescale":1,"flags":1,"epoch":0}})", true, Kind::keyNotFound,
         "start"},
        {"range end misses its timescale", R"({"start":{"value":1,"timescale":1,"flags":1,"epoch":0},)"
                                           R"("end":{"value":1,"flags":1,"epoch":0}})",
         true, Kind::keyNotFound, "end.timescale"},
        {"range start is a number", R"({"start":1,"end":{"value":1,"timescale":1,"flags":1,"epoch":0}})", true,
         Kind::typeMismatch, "start"},
        {"range is a string", R"("1-2")", true, Kind::typeMismatch, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto time = mediaTimeFromJsonText(c.text);
        const auto range = timeRangeFromJsonText(c.text);
        // Also guards the next line, since error() may be read only from a result without a value.
        // Both decoders ran on the text, but only the selected result is looked at.
        ASSERT_FALSE(c.range ? range.has_value() : time.has_value());
        const DecodingError error = c.range ? range.error() : time.error();
        EXPECT_EQ(error.kind, c.kind) << error.description();
        EXPECT_EQ(error.codingPath, c.path);
        EXPECT_FALSE(error.description().empty());
    }
}

}  // namespace
}  // namespace appkit
