/*
 * Runs the device queries as different models by setting the environment variable that the
 * platform layer reads, and checks the colour-profile and case-model rules with plain arguments.
 * The variable and the screen provider belong to the whole process, so the fixture clears both
 * after each of its tests.
 */
#include <App/Device/UIDevice.h>

#include <Camera/Resolution.h>

#include <gtest/gtest.h>

#include <cstdlib>

using app::DevicePerformance;
using app::UIDevice;

namespace {

class AsDevice : public ::testing::Test {
protected:
    // The last argument lets a second call within one test replace the first identifier.
    void act(const char *identifier) { ::setenv(platform::device::kModelEnvironmentVariable, identifier, 1); }
    void TearDown() override
    {
        ::unsetenv(platform::device::kModelEnvironmentVariable);
        UIDevice::setMainScreenNativeSizeProvider({});
    }
};

}  // namespace

TEST_F(AsDevice, ModelNameAndTestsFollowTheIdentifier)
{
    act("iPad8,9");
    EXPECT_EQ(UIDevice::modelName(), "iPad Pro (11-inch) (2nd generation)");
    EXPECT_TRUE(UIDevice::isIPad());
    EXPECT_FALSE(UIDevice::isSmall());
    act("iPhone13,1");
    EXPECT_EQ(UIDevice::modelName(), "iPhone 12 Mini");
    EXPECT_TRUE(UIDevice::isSmall());
}

TEST_F(AsDevice, TallScreenFromTheMainScreen)
{
    act("iPhone13,2");
    // Holds only while no provider is installed, so it must come before the first one is set.
    EXPECT_FALSE(UIDevice::hasTallScreen());  // no screen known
    UIDevice::setMainScreenNativeSizeProvider([] { return UIDevice::NativeScreenSize{1170, 2532}; });
    EXPECT_TRUE(UIDevice::hasTallScreen());
    UIDevice::setMainScreenNativeSizeProvider([] { return UIDevice::NativeScreenSize{750, 1334}; });
    EXPECT_FALSE(UIDevice::hasTallScreen());
    act("iPad13,4");
    // The same size that passed as a phone above, so the false result comes from the model being a
    // tablet.
    UIDevice::setMainScreenNativeSizeProvider([] { return UIDevice::NativeScreenSize{1170, 2532}; });
    EXPECT_FALSE(UIDevice::hasTallScreen());
}

TEST(DevicePerformance, ColorProfileAdvice)
{
    const char *k4 = "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 30FPS @ 4K";
    const char *k1080 = "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 120FPS @ 1080P";
    const char *k720 = "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 240FPS @ 720P";
    // Rows sit on both sides of the limits, such as 1920 x 1080 at 119 and 120. A null message
    // means no warning is expected. 1080 x 1920 shows that swapped sides do not count as the 1080p
    // preset.
    const struct {
        camera::Resolution resolution;
        std::int32_t fps;
        const char *message;
    } cases[] = {
        {{3840, 2160}, 30, nullptr}, {{3840, 2160}, 31, k4},     {{3840, 2160}, 60, k4},
        {{4032, 3024}, 60, k4},       // max
        {{0, 0}, 31, k4},             // max
        {{1920, 1080}, 119, nullptr}, {{1920, 1080}, 120, k1080}, {{1280, 720}, 120, nullptr},
        {{1280, 720}, 240, k720},     {{1080, 1920}, 240, nullptr},  // custom: never
    };
    for (const auto &c : cases) {
        const auto advice = DevicePerformance::colorProfileAllowed(c.resolution, c.fps);
        EXPECT_TRUE(advice.allowed);
        // The null is turned into an empty optional first, because a std::string must not be built
        // from a null pointer.
        EXPECT_EQ(advice.errorMessage, c.message ? std::optional<std::string>(c.message) : std::nullopt)
            << c.resolution.dimensions.width << 'x' << c.resolution.dimensions.height << '@' << c.fps;
    }
}

// Uses the overloads that take a name, since the others keep their first answer for the whole
// process. Near misses such as "iPhone XS Max" show that a shared beginning is not enough.
TEST(CaseModels, ByMarketingName)
{
    EXPECT_TRUE(app::supportsVoltshell("iPhone SE 2"));
    EXPECT_FALSE(app::supportsVoltshell("iPhone SE"));
    EXPECT_TRUE(app::supportsZentrix("iPhone XS"));
    EXPECT_FALSE(app::supportsZentrix("iPhone XS Max"));
    EXPECT_TRUE(app::supportsArkell("iPhone 6s Plus"));
    EXPECT_FALSE(app::supportsArkell("iPhone 7"));
}
