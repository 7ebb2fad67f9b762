// The two-byte form of the control types, case by case, read back; bytes that name
// no control are refused with their reason.

#include <App/CaptureControlValues/AdjustmentControlType.h>

#include <gtest/gtest.h>

namespace app {
namespace {

using K = AdjustmentControlType::Kind;
using L = SlowShutterExposureLength;

TEST(AdjustmentControlType, EachCaseHasItsTwoBytes)
{
    const struct {
        const char *name;
        std::optional<AdjustmentControlType> type;
        AdjustmentControlTypeBytes bytes;
    } cases[] = {
        {"motion blur, bulb", AdjustmentControlType::slowShutter({SlowShutterType::motionBlur, L::bulb}), {0, 0}},
        {"motion blur, 1 s", AdjustmentControlType::slowShutter({SlowShutterType::motionBlur, L::oneSecond}), {0, 3}},
        {"light trails, 30 s", AdjustmentControlType::slowShutter({SlowShutterType::lightTrails, L::thirtySeconds}), {1, 8}},
        {"light trails, 1/5 s", AdjustmentControlType::slowShutter({SlowShutterType::lightTrails, L::twentiethSecond}), {1, 1}},
        {"shutter speed", adjustmentControl(K::shutterSpeed), {2, 0}},
        {"ISO", adjustmentControl(K::iso), {3, 0}},
        {"exposure", adjustmentControl(K::exposure), {4, 0}},
        {"focus", adjustmentControl(K::focus), {5, 0}},
        {"temperature", adjustmentControl(K::temperature), {6, 0}},
        {"none", adjustmentControl(K::none), {7, 0}},
        {"distortion", adjustmentControl(K::distortion), {8, 0}},
        {"interval", adjustmentControl(K::interval), {9, 0}},
        {"duration", adjustmentControl(K::duration), {10, 0}},
        {"bracketing", adjustmentControl(K::bracketing), {11, 0}},
        {"unknown", adjustmentControl(K::unknown), {12, 0}},
        {"no type", std::nullopt, {13, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.type), c.bytes);
        const auto back = decodeAdjustmentControlType(c.bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.type);
    }
}

TEST(AdjustmentControlType, BytesOfNoControlAreRefused)
{
    const struct {
        AdjustmentControlTypeBytes bytes;
        AdjustmentControlTypeDecodingError error;
    } cases[] = {
        {{14, 0}, AdjustmentControlTypeDecodingError::unknownFirstByte},
        {{255, 0}, AdjustmentControlTypeDecodingError::unknownFirstByte},
        {{0, 9}, AdjustmentControlTypeDecodingError::unknownSecondByte},
        {{3, 1}, AdjustmentControlTypeDecodingError::unknownSecondByte},
        {{13, 1}, AdjustmentControlTypeDecodingError::unknownSecondByte},
    };
    for (const auto &c : cases) {
        const auto decoded = decodeAdjustmentControlType(c.bytes);
        ASSERT_FALSE(decoded.has_value()) << int(c.bytes[0]) << "," << int(c.bytes[1]);
        EXPECT_EQ(decoded.error(), c.error);
    }
    EXPECT_STREQ(text(AdjustmentControlTypeDecodingError::unknownFirstByte), "Unknown control type");
}

// Slow-shutter values are equal when effect and length are; other cases by case alone.
TEST(AdjustmentControlType, EqualityComparesTheSlowShutterPayload)
{
    const auto blur1 = AdjustmentControlType::slowShutter({SlowShutterType::motionBlur, L::oneSecond});
    EXPECT_EQ(blur1, AdjustmentControlType::slowShutter({SlowShutterType::motionBlur, L::oneSecond}));
    EXPECT_NE(blur1, AdjustmentControlType::slowShutter({SlowShutterType::motionBlur, L::twoSeconds}));
    EXPECT_NE(blur1, AdjustmentControlType::slowShutter({SlowShutterType::lightTrails, L::oneSecond}));
    EXPECT_EQ(adjustmentControl(K::iso), (AdjustmentControlType{K::iso, SlowShutterOptions{}}));
    EXPECT_NE(adjustmentControl(K::iso), adjustmentControl(K::shutterSpeed));
    EXPECT_EQ(AdjustmentControlType::slowShutter({SlowShutterType::lightTrails, L::oneSecond}).description(),
              "LIGHT TRAILS 1.0 second");
}

}  // namespace
}  // namespace app
