#include <App/PhotoCapture/BuiltInCameraNames.h>

#include <gtest/gtest.h>

namespace app {
namespace {

struct NameCase {
    const char *name;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<int> focalLength35mm;
    std::optional<double> zoom;
    std::optional<std::string> expected;
};
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class BuiltInCameraDescription : public ::testing::TestWithParam<NameCase> {};

TEST_P(BuiltInCameraDescription, NamesTheCamera)
{
    const auto &c = GetParam();
    LensInfo info;
    info.make = c.make;
    info.model = c.model;
    info.focalLength35mm = c.focalLength35mm;
    info.digitalZoomFactor = c.zoom;
    EXPECT_EQ(info.builtInCameraDescription(), c.expected);
}

const std::string kPro13 = "iPhone 13 Pro back triple camera 5.7mm f/1.5";

INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltInCameraDescription,
    ::testing::Values(
        NameCase{"wide", "Apple", kPro13, 26, std::nullopt, "Wide Camera \u2013 26mm \u0192/1.5"},
        NameCase{"zoomedWide", "Apple", kPro13, 52, 2.0, "Wide Camera \u2013 26mm \u0192/1.5"},
        NameCase{"tele", "Apple", kPro13, 77, std::nullopt, "Telephoto Camera \u2013 77mm \u0192/1.5"},
        NameCase{"ultraWide", "Apple", kPro13, 13, std::nullopt, "Ultra Wide Camera \u2013 13mm \u0192/1.5"},
        // Nothing near 104 / 2, but half of it matches the wide camera.
        NameCase{"halfOfZoomed", "Apple", kPro13, 104, 2.0, "Wide Camera \u2013 26mm \u0192/1.5"},
        // Nothing within 1.5 mm: the largest focal length below the photo's.
        NameCase{"largestBelow", "Apple", kPro13, 60, std::nullopt, "Wide Camera \u2013 26mm \u0192/1.5"},
        NameCase{"noneBelow", "Apple", kPro13, 10, std::nullopt, "Unknown Lens \u2013 \u0192/1.5"},
        NameCase{"noFocalLength", "Apple", kPro13, std::nullopt, std::nullopt, "Unknown Lens \u2013 \u0192/1.5"},
        NameCase{"singleCamera", "Apple", "iPhone 8 back camera 3.99mm f/1.8", 56, std::nullopt,
                 "Rear Camera \u2013 28mm \u0192/1.8"},
        NameCase{"xr", "Apple", "iPhone XR back camera 4.25mm f/1.8", 26, std::nullopt,
                 "Rear Camera \u2013 26mm \u0192/1.8"},
        NameCase{"front", "Apple", "iPhone 12 front camera 2.71mm f/2.2", std::nullopt, std::nullopt,
                 "Front Camera \u2013 \u0192/2.2"},
        // A front photo with a focal length is still named after the front camera.
        NameCase{"frontWithFocalLength", "Apple", "iPhone 12 front camera 2.71mm f/2.2", 26, std::nullopt,
                 "Front Camera \u2013 \u0192/2.2"},
        NameCase{"noAperture", "Apple", "iPhone 12 back dual wide camera", 26, std::nullopt, "Wide Camera \u2013 26mm"},
        NameCase{"otherMaker", "Google", kPro13, 26, std::nullopt, std::nullopt},
        NameCase{"noMake", std::nullopt, kPro13, 26, std::nullopt, std::nullopt},
        NameCase{"neitherFrontNorBack", "Apple", "iPhone 13 Pro camera 5.7mm f/1.5", 26, std::nullopt, std::nullopt},
        NameCase{"unknownDevice", "Apple", "iPhone XS Max back dual camera 4.25mm f/1.8", 26, std::nullopt,
                 std::nullopt},
        NameCase{"noModel", "Apple", std::nullopt, 26, std::nullopt, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct DeviceCase {
    const char *device;
    std::optional<FocalLengthTable> table;
};

TEST(BuiltInFocalLengths, DeviceRulesInOrder)
{
    using S = CameraSensor;
    const DeviceCase cases[] = {
        {"iPhone SE", FocalLengthTable{{S::wide, 29}}},
        {"iPhone SE (2nd generation)", FocalLengthTable{{S::wide, 28}}},
        {"iPhone SE (3rd generation)", FocalLengthTable{{S::wide, 28}}},
        {"iPhone 6s", FocalLengthTable{{S::wide, 29}}},
        {"iPhone 6s Plus", FocalLengthTable{{S::wide, 29}}},
        {"iPhone 7", FocalLengthTable{{S::wide, 28}}},
        {"iPhone 8 Plus", FocalLengthTable{{S::wide, 28}, {S::tele, 56}}},
        {"iPhone XR", FocalLengthTable{{S::wide, 26}}},
        {"iPhone XS", FocalLengthTable{{S::wide, 26}, {S::tele, 52}}},
        {"iPhone X", FocalLengthTable{{S::wide, 28}, {S::tele, 52}}},
        {"iPhone 16 Plus", FocalLengthTable{{S::ultraWide, 13}, {S::wide, 26}}},
        {"iPhone 12 Pro Max", FocalLengthTable{{S::ultraWide, 13}, {S::wide, 26}, {S::tele, 52}}},
        {"iPhone 13 Pro", FocalLengthTable{{S::ultraWide, 13}, {S::wide, 26}, {S::tele, 77}}},
        {"iPhone 15 Pro", FocalLengthTable{{S::ultraWide, 13}, {S::wide, 24}, {S::tele, 77}}},
        {"iPhone 15 Pro Max", FocalLengthTable{{S::ultraWide, 13}, {S::wide, 24}, {S::tele, 120}}},
        {"iPhone 16 Pro", FocalLengthTable{{S::ultraWide, 13}, {S::wide, 24}, {S::tele, 120}}},
        {"iPad mini", FocalLengthTable{{S::wide, 31}}},
        {"iPad Pro", FocalLengthTable{{S::wide, 29}, {S::ultraWide, 12}}},
        {"iPad", FocalLengthTable{{S::wide, 28}}},
        {"iphone 7", FocalLengthTable{{S::wide, 28}}},  // device patterns ignore case
        {"iPhone XS Max", std::nullopt},
        {"iPhone 6", std::nullopt},
        {"Pixel 8", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(builtInFocalLengths(c.device), c.table) << c.device;
}

TEST(LensDescriptionText, JoinsNameFocalLengthAndAperture)
{
    EXPECT_EQ(lensDescriptionText("Wide Camera", 26, "\u0192/1.5"), "Wide Camera \u2013 26mm \u0192/1.5");
    EXPECT_EQ(lensDescriptionText("Front Camera", std::nullopt, "\u0192/2.2"), "Front Camera \u2013 \u0192/2.2");
    EXPECT_EQ(lensDescriptionText("Wide Camera", 26, std::nullopt), "Wide Camera \u2013 26mm");
    EXPECT_EQ(lensDescriptionText("Telephoto Camera", std::nullopt, std::nullopt), "Telephoto Camera");
}

}  // namespace
}  // namespace app
