// The adjustment data of a fisheye correction: what is written, and what is read
// from data this app or another editor left with a photo-library edit.
#include <App/CaptureModeValues/DistortionCorrectionAdjustment.h>

#include <Platform/Photos/Photos.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using app::DistortionCorrectionAdjustmentError;

// The "value" member's digits as written, read back with the C library as a float.
float writtenValue(const std::string &json)
{
    const auto at = json.find("\"value\":");
    EXPECT_NE(at, std::string::npos) << json;
    return std::strtof(json.c_str() + at + 8, nullptr);
}

TEST(DistortionCorrectionAdjustment, EncodesCompactlyInMemberOrderWithANumberThatReadsBackAsTheFloat)
{
    const auto json = app::encodeDistortionCorrectionAdjustment(app::DistortionCorrectionAdjustment::forStrength(0.4f));
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, R"({"formatID":"com.vantor.capture.distortion_correction_adjustment","formatVersion":"1.0","value":0.4})");
    for (const float strength : {0.0f, 0.025f, 0.425f, 0.975f, 1.0f, 2.5f, -0.3f, 1e-40f, 3.4028235e38f}) {
        const auto written = app::encodeDistortionCorrectionAdjustment(app::DistortionCorrectionAdjustment::forStrength(strength));
        ASSERT_TRUE(written) << strength;
        EXPECT_EQ(writtenValue(*written), strength) << *written;
        const auto read = app::decodeDistortionCorrectionAdjustment(std::string_view(*written));
        ASSERT_TRUE(read) << *written;
        EXPECT_EQ(read->value, strength) << *written;
    }
}

TEST(DistortionCorrectionAdjustment, RefusesToEncodeAValueThatIsNotFinite)
{
    for (const float strength : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()}) {
        const auto json = app::encodeDistortionCorrectionAdjustment(app::DistortionCorrectionAdjustment::forStrength(strength));
        ASSERT_FALSE(json);
        EXPECT_EQ(json.error(), DistortionCorrectionAdjustmentError::valueNotFinite);
        EXPECT_FALSE(app::makeAdjustmentData(app::DistortionCorrectionAdjustment::forStrength(strength)));
    }
}

struct DecodeRow {
    const char *name;
    std::string bytes;
    std::optional<float> value;  // none: the decode fails with `error`
    DistortionCorrectionAdjustmentError error = DistortionCorrectionAdjustmentError::notAnObject;
};

void PrintTo(const DecodeRow &row, std::ostream *out) { *out << row.name; }

class DistortionCorrectionAdjustmentDecode : public testing::TestWithParam<DecodeRow> {};

TEST_P(DistortionCorrectionAdjustmentDecode, ReadsOnlyTheValueAndFillsInThisFormat)
{
    const DecodeRow &row = GetParam();
    const auto record = app::decodeDistortionCorrectionAdjustment(std::string_view(row.bytes));
    const platform::photos::AdjustmentData offered{"com.other.editor", "7", {row.bytes.begin(), row.bytes.end()}};
    EXPECT_EQ(app::canHandleDistortionCorrectionAdjustment(offered), row.value.has_value());
    if (!row.value) {
        ASSERT_FALSE(record) << record->value;
        EXPECT_EQ(record.error(), row.error) << app::text(record.error());
        return;
    }
    ASSERT_TRUE(record) << app::text(record.error());
    EXPECT_EQ(record->value, *row.value);
    EXPECT_EQ(record->formatID, "com.vantor.capture.distortion_correction_adjustment");
    EXPECT_EQ(record->formatVersion, "1.0");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DistortionCorrectionAdjustmentDecode,
    testing::Values(
        DecodeRow{"written", R"({"formatID":"com.vantor.capture.distortion_correction_adjustment","formatVersion":"1.0","value":0.4})", 0.4f},
        DecodeRow{"onlyAnInteger", R"({"value":1})", 1.0f},
        DecodeRow{"otherFormat", R"({"formatID":"x","formatVersion":"9","value":0.5})", 0.5f},
        DecodeRow{"membersInAnyOrderWithExtras", R"( {"value":0.25,"extra":[1,{"a":null}],"formatVersion":2} )", 0.25f},
        DecodeRow{"outsideZeroToOneKept", R"({"value":2.5})", 2.5f},
        DecodeRow{"negativeInteger", R"({"value":-3})", -3.0f},
        DecodeRow{"exponent", R"({"value":4e-1})", 0.4f},
        DecodeRow{"largestFloat", R"({"value":3.4028234663852886e38})", 3.4028234663852886e38f},
        DecodeRow{"noValue", R"({"formatID":"com.vantor.capture.distortion_correction_adjustment"})", std::nullopt,
                  DistortionCorrectionAdjustmentError::missingValue},
        DecodeRow{"valueAsText", R"({"value":"0.5"})", std::nullopt, DistortionCorrectionAdjustmentError::valueNotANumber},
        DecodeRow{"valueNull", R"({"value":null})", std::nullopt, DistortionCorrectionAdjustmentError::valueNotANumber},
        DecodeRow{"valueBoolean", R"({"value":true})", std::nullopt, DistortionCorrectionAdjustmentError::valueNotANumber},
        DecodeRow{"valueArray", R"({"value":[0.5]})", std::nullopt, DistortionCorrectionAdjustmentError::valueNotANumber},
        DecodeRow{"beyondFloat", R"({"value":1e39})", std::nullopt, DistortionCorrectionAdjustmentError::valueOutOfRange},
        DecodeRow{"beyondFloatByLessThanHalfAStep", R"({"value":3.40282356e38})", 3.4028234663852886e38f},
        DecodeRow{"halfAStepBeyondFloat", R"({"value":3.4028235677973366e38})", std::nullopt,
                  DistortionCorrectionAdjustmentError::valueOutOfRange},
        DecodeRow{"beyondDoubleIsNoJSONNumber", R"({"value":-1e400})", std::nullopt},
        DecodeRow{"hugeInteger", R"({"value":18446744073709551615})", 18446744073709551615.0f},
        DecodeRow{"array", R"([{"value":0.5}])", std::nullopt},
        DecodeRow{"number", "0.5", std::nullopt},
        DecodeRow{"twoObjects", R"({"value":0.5}{"value":0.6})", std::nullopt},
        DecodeRow{"cutShort", R"({"value":0.5)", std::nullopt},
        DecodeRow{"empty", "", std::nullopt},
        DecodeRow{"otherEditorsPropertyList", "bplist00\xd1\x01\x02Tvalue#?\xe0", std::nullopt}),
    [](const testing::TestParamInfo<DecodeRow> &info) { return std::string(info.param.name); });

TEST(DistortionCorrectionAdjustment, PhotoLibraryFormCarriesTheRecordsIdentifierVersionAndBytes)
{
    const auto data = app::makeAdjustmentData(app::DistortionCorrectionAdjustment::forStrength(0.4f));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->formatIdentifier, "com.vantor.capture.distortion_correction_adjustment");
    EXPECT_EQ(data->formatVersion, "1.0");
    const auto back = app::decodeDistortionCorrectionAdjustment(std::span<const std::uint8_t>(data->data));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value, 0.4f);
}

}  // namespace
