#include <App/PresetValues/CameraSensorWithZoom.h>
#include <App/PresetValues/DeviceModelVariant.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using app::CameraSensor;
using app::CameraSensorWithZoom;
using app::DeviceModelVariant;
using app::SensorZoom;

TEST(SensorZoom, TelephotoFactorByModelName)
{
    const std::pair<std::string_view, SensorZoom> cases[] = {
        {"iPhone 12 Pro", SensorZoom::x2},          {"iPhone 12 Pro Max", SensorZoom::x2_5},
        {"iPhone 13 Pro", SensorZoom::x3},          {"iPhone 13 Pro Max", SensorZoom::x3},
        {"iPhone 14 Pro", SensorZoom::x3},          {"iPhone 14 Pro Max", SensorZoom::x3},
        {"iPhone 15 Pro", SensorZoom::x3},          {"iphone 15 pro", SensorZoom::x3},
        {"iPhone 15 Pro Max", SensorZoom::x5},      {"iPhone 16 Pro", SensorZoom::x5},
        {"iPhone 16 Pro Max", SensorZoom::x5},      {"iPhone 16", SensorZoom::x2},
        {"iPhone 16 Plus", SensorZoom::x2},         {"iPhone 13", SensorZoom::x2},
        {"iPhone 17 Pro", SensorZoom::x2},          {"", SensorZoom::x2},
        {"iPad Pro (12.9-inch) (6th generation)", SensorZoom::x2},
        // The "Max" test is case-sensitive: a lower-case 15 Pro Max is taken for a 15 Pro.
        {"iphone 15 pro max", SensorZoom::x3},
    };
    for (const auto &[name, zoom] : cases)
        EXPECT_EQ(CameraSensorWithZoom::options(name), zoom) << name;
}

TEST(SensorZoom, SensorsOnADevice)
{
    EXPECT_EQ(CameraSensorWithZoom::optionsForDevice(CameraSensor::wide, "iPhone 15 Pro"),
              (CameraSensorWithZoom{CameraSensor::wide, SensorZoom::x1}));
    EXPECT_EQ(CameraSensorWithZoom::optionsForDevice(CameraSensor::tele, "iPhone 15 Pro"),
              (CameraSensorWithZoom{CameraSensor::tele, SensorZoom::x3}));
    EXPECT_EQ(CameraSensorWithZoom::optionsForDevice(CameraSensor::ultraWide, "iPhone 15 Pro"),
              (CameraSensorWithZoom{CameraSensor::ultraWide, SensorZoom::x0_5}));
    EXPECT_EQ(CameraSensorWithZoom::optionsForDevice(CameraSensor::front, "iPhone 15 Pro"),
              (CameraSensorWithZoom{CameraSensor::front, std::nullopt}));
    EXPECT_NE((CameraSensorWithZoom{CameraSensor::wide, SensorZoom::x1}),
              (CameraSensorWithZoom{CameraSensor::wide, std::nullopt}));
}

TEST(SensorZoom, JsonForm)
{
    EXPECT_EQ(app::toJson(CameraSensorWithZoom{CameraSensor::tele, SensorZoom::x3}),
              nlohmann::json::parse(R"({"sensor":1,"zoom":"3"})"));
    EXPECT_EQ(app::toJson(CameraSensorWithZoom{CameraSensor::front, std::nullopt}),
              nlohmann::json::parse(R"({"sensor":3})"));
    struct Case {
        const char *json;
        std::optional<CameraSensorWithZoom> expected;
    };
    const Case cases[] = {
        {R"({"sensor":2})", CameraSensorWithZoom{CameraSensor::ultraWide, std::nullopt}},
        {R"({"sensor":2,"zoom":null})", CameraSensorWithZoom{CameraSensor::ultraWide, std::nullopt}},
        {R"({"sensor":1,"zoom":"2.5","other":1})", CameraSensorWithZoom{CameraSensor::tele, SensorZoom::x2_5}},
        {R"({"sensor":2,"zoom":"0.7"})", std::nullopt},
        {R"({"sensor":2,"zoom":0.5})", std::nullopt},
        {R"({"zoom":"1"})", std::nullopt},
        {R"({"sensor":4})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto decoded = app::cameraSensorWithZoomFromJson(nlohmann::json::parse(c.json));
        EXPECT_EQ(decoded.has_value(), c.expected.has_value()) << c.json;
        if (decoded && c.expected) {
            EXPECT_EQ(*decoded, *c.expected) << c.json;
        }
    }
    for (const auto &[zoom, raw] : app::kSensorZoomRawValues) {
        EXPECT_EQ(app::rawValue(zoom), raw);
        EXPECT_EQ(app::sensorZoomFromRawValue(raw), zoom);
    }
    EXPECT_FALSE(app::sensorZoomFromRawValue("2.0"));
}

TEST(DeviceModelVariant, TheVariantsOfAName)
{
    using V = DeviceModelVariant;
    struct Case {
        std::string_view name;
        bool standard, any, proOnly, proOrProMax, plus, proMax, nonPro;
    };
    const Case cases[] = {
        {"iPhone 15 Pro", false, true, true, true, false, false, false},
        {"iPhone 15 Pro Max", false, true, false, true, false, true, false},
        {"iPhone 15 Plus", false, true, false, false, true, false, true},
        {"iPhone 15", true, true, false, false, false, false, true},
        {"IPHONE 15 PRO", true, true, true, true, false, false, true},
        {"", true, true, false, false, false, false, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(app::deviceModelVariant(V::standard, c.name), c.standard) << c.name;
        EXPECT_EQ(app::deviceModelVariant(V::any, c.name), c.any) << c.name;
        EXPECT_EQ(app::deviceModelVariant(V::proOnly, c.name), c.proOnly) << c.name;
        EXPECT_EQ(app::deviceModelVariant(V::proOrProMax, c.name), c.proOrProMax) << c.name;
        EXPECT_EQ(app::deviceModelVariant(V::plus, c.name), c.plus) << c.name;
        EXPECT_EQ(app::deviceModelVariant(V::proMax, c.name), c.proMax) << c.name;
        EXPECT_EQ(app::deviceModelVariant(V::nonPro, c.name), c.nonPro) << c.name;
    }
}

}  // namespace
