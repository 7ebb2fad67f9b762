/*
 * Checks the path from a hardware identifier to a model name, and from there to the screen, iPad
 * and Metal pass decisions. Table-driven cases pass the identifier or name directly, so they don't
 * depend on the host. Calls without an argument start from the process environment instead, and
 * fall back to what uname reports. Tests of that second kind hold a ScopedModel while they query,
 * because the environment is shared by the whole process.
 */
#include <Platform/Device/Device.h>

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>

namespace dev = platform::device;
using Pass = dev::MetalOptions::MetalPass;

namespace {

// Sets VANTOR_DEVICE_MODEL for the lifetime of the object and restores it after.
class ScopedModel {
public:
    // A null identifier removes the variable, while an empty string sets it to an empty value; the
    // tests below exercise both states.
    explicit ScopedModel(const char *identifier)
    {
        // The old value is copied into a string before the variable changes, since setenv or
        // unsetenv may invalidate the pointer getenv returned.
        if (const char *old = std::getenv(dev::kModelEnvironmentVariable))
            previous_ = old;
        if (identifier)
            ::setenv(dev::kModelEnvironmentVariable, identifier, 1);
        else
            ::unsetenv(dev::kModelEnvironmentVariable);
    }
    // Nested objects unwind correctly because destruction runs in reverse order, each putting back
    // the value it found.
    ~ScopedModel()
    {
        if (previous_)
            ::setenv(dev::kModelEnvironmentVariable, previous_->c_str(), 1);
        else
            ::unsetenv(dev::kModelEnvironmentVariable);
    }

private:
    // Empty means the variable was not set at all, which differs from set to an empty string; the
    // destructor needs that difference to choose between unsetenv and setenv.
    std::optional<std::string> previous_;
};

}  // namespace

TEST(DeviceModelTable, HasEveryIdentifierOnceAndTheListedNames)
{
    std::set<std::string_view> identifiers, names;
    for (const auto &row : dev::modelTable()) {
        // insert reports false for an identifier already seen, so a duplicate row fails here and
        // is printed by name.
        EXPECT_TRUE(identifiers.insert(row.identifier).second) << row.identifier;
        names.insert(row.name);
    }
    EXPECT_EQ(identifiers.size(), 136u);
    // Fewer names than identifiers is expected: iPad8,9 and iPad8,10, for example, share one name.
    // Adding a table row means updating these totals.
    EXPECT_EQ(names.size(), 78u);
    EXPECT_EQ(dev::smallScreenIdentifiers().size(), 12u);
}

TEST(DeviceModelTable, NamesIdentifiers)
{
    const struct {
        const char *identifier;
        const char *name;
    } cases[] = {
        {"iPhone14,2", "iPhone 13 Pro"},
        {"iPhone7,2", "iPhone 6"},
        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPad8,9", "iPad Pro (11-inch) (2nd generation)"},
        {"iPad8,10", "iPad Pro (11-inch) (2nd generation)"},
        {"iPod5,1", "iPod Touch 5"},
        {"iPhone4,1", "iPhone 4s"},
        {"iPhone12,8", "iPhone SE 2"},
        {"iPhone14,4", "iPhone 13 Mini"},
        {"iPhone17,4", "iPhone 16 Plus"},
        {"iPad14,6", "iPad Pro (12.9-inch) (6th generation)"},
        {"AppleTV5,3", "Apple TV"},
        {"x86_64", "Simulator"},
        {"i386", "Simulator"},
        // Unlisted identifiers come back unchanged; matching is exact and case-sensitive.
        {"iPhone99,1", "iPhone99,1"},
        {"iphone14,2", "iphone14,2"},
        {"iPhone14,2 ", "iPhone14,2 "},
        {"aarch64", "aarch64"},
        {"", ""},
    };
    // The quotes in the failure message make an empty identifier or a trailing space visible.
    for (const auto &c : cases)
        EXPECT_EQ(dev::modelName(c.identifier), c.name) << '"' << c.identifier << '"';
}

TEST(DeviceModel, IdentifierIsInjectableThroughTheEnvironment)
{
    ScopedModel model("iPhone13,1");
    EXPECT_EQ(dev::machineIdentifier(), "iPhone13,1");
    EXPECT_EQ(dev::modelName(), "iPhone 12 Mini");
    EXPECT_TRUE(dev::isSmall());
    EXPECT_FALSE(dev::isIPad());
}

TEST(DeviceModel, PcReadsItsMachineName)
{
    ScopedModel model(nullptr);
    utsname info{};
    // ASSERT leaves the test at once on failure, as the comparisons below would be meaningless
    // without a machine name; the ScopedModel destructor still runs.
    ASSERT_EQ(uname(&info), 0);
    const std::string machine = info.machine;
    EXPECT_EQ(dev::machineIdentifier(), machine);
    EXPECT_EQ(dev::modelName(), machine == "x86_64" || machine == "i386" ? "Simulator" : machine);
    EXPECT_FALSE(dev::isIPad());
    EXPECT_FALSE(dev::isSmall());
    // Holds on any host that isn't a listed device: both "Simulator" and an unlisted name such as
    // "aarch64" get the full set of three passes.
    EXPECT_EQ(dev::DevicePerformance::metalOptions().passes.size(), 3u);
}

TEST(DeviceModel, EmptyInjectionFallsBackToTheMachine)
{
    ScopedModel model("");
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(dev::machineIdentifier(), std::string(info.machine));
}

TEST(DeviceModel, SmallScreensByIdentifierNotByName)
{
    EXPECT_TRUE(dev::isSmall("iPhone13,1"));
    EXPECT_TRUE(dev::isSmall("iPhone8,4"));
    EXPECT_FALSE(dev::isSmall("iPhone14,4"));  // iPhone 13 Mini is not in the list
    EXPECT_FALSE(dev::isSmall("iPhone 12 Mini"));
}

TEST(DeviceModel, IPadByNameSubstring)
{
    EXPECT_TRUE(dev::isIPad(dev::modelName("iPad8,9")));
    EXPECT_TRUE(dev::isIPad(dev::modelName("iPad99,1")));  // unlisted but contains "iPad"
    EXPECT_FALSE(dev::isIPad(dev::modelName("iPod9,1")));
    EXPECT_FALSE(dev::isIPad(dev::modelName("x86_64")));
}

TEST(DeviceModel, TallScreen)
{
    const struct {
        const char *name;
        std::uint32_t w, h;
        bool tall;
    } cases[] = {
        {"iPhone 12", 1170, 2532, true},    // 2.164
        {"iPhone 12", 2532, 1170, true},    // either orientation
        {"iPhone 8", 750, 1334, false},     // 1.779
        {"iPhone X", 1125, 2430, true},     // exactly 2.16
        {"iPhone X", 1125, 2429, false},    // just under
        {"iPad Air", 1170, 2532, false},    // a tablet never is
        {"iPhone 12", 0, 2532, false},      // no screen
    };
    for (const auto &c : cases)
        EXPECT_EQ(dev::hasTallScreen(c.name, c.w, c.h), c.tall) << c.name << ' ' << c.w << 'x' << c.h;
}

TEST(DevicePerformance, MetalOptionsByName)
{
    // The two numbers are the histogram and waveform frame rates, in that order; a rate is 0 where
    // its pass is absent.
    const dev::MetalOptions none{{Pass::colorProfile}, 0, 0, false};
    const dev::MetalOptions waveform{{Pass::colorProfile, Pass::waveform}, 0, 20, true};
    const dev::MetalOptions full{{Pass::colorProfile, Pass::rgbHistogram, Pass::waveform}, 20, 20, true};
    const struct {
        const char *name;
        // Refers to the locals above, which outlive the table.
        const dev::MetalOptions &options;
    } cases[] = {
        {"iPhone 5s", none}, {"iPad Mini 2", none}, {"iPad Mini 3", none}, {"iPad Air", none},
        {"iPhone 6", waveform}, {"iPhone 6 Plus", waveform},
        {"iPhone 6s", full}, {"iPad Air 2", full}, {"Simulator", full}, {"iPhone99,1", full},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dev::DevicePerformance::metalOptions(c.name), c.options) << c.name;
}

TEST(DevicePerformance, MetalOptionsOfTheInjectedDevice)
{
    // Covers the whole chain: iPhone7,1 is named "iPhone 6 Plus", which selects the waveform
    // options without the histogram pass.
    ScopedModel model("iPhone7,1");
    const auto options = dev::DevicePerformance::metalOptions();
    EXPECT_EQ(options.passes, (std::vector<Pass>{Pass::colorProfile, Pass::waveform}));
    EXPECT_EQ(options.rgbHistogramFrameRate, 0);
    EXPECT_EQ(options.waveformFrameRate, 20);
}
