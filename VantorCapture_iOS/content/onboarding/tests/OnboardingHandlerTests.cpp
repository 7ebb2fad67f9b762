// The pages of a finished mode change: each mode's once, the flag set also when the
// list could not be read, nothing for the other modes.
#include <App/OnboardingContent/ContentResources.h>
#include <App/OnboardingContent/OnboardingHandler.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using app::CaptureModeType;

TEST(ModeChangePages, EachModesPagesShowOnceAndOtherModesNone)
{
    app::KeyValueGeneralSettingsProvider general(std::make_shared<app::InMemoryKeyValueStore>());
    for (auto mode : {CaptureModeType::photo, CaptureModeType::video})
        EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(mode, general).has_value());
    EXPECT_FALSE(general.timelapseOnboardingSeen());
    EXPECT_FALSE(general.slowShutterOnboardingSeen());

    const auto timelapse = app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::timelapse, general);
    ASSERT_TRUE(timelapse.has_value());
    EXPECT_EQ(*timelapse, *app::OnboardingContent::load("NewFeature_Timelapse"));
    EXPECT_TRUE(general.timelapseOnboardingSeen());
    EXPECT_FALSE(general.slowShutterOnboardingSeen());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::timelapse, general).has_value());

    const auto slow = app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, general);
    ASSERT_TRUE(slow.has_value());
    EXPECT_FALSE(slow->empty());
    EXPECT_TRUE(general.slowShutterOnboardingSeen());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, general).has_value());
}

TEST(ModeChangePages, AMissingListShowsNothingAndIsNotTriedAgain)
{
    const auto empty = std::filesystem::temp_directory_path() / "no-content";
    std::filesystem::create_directories(empty);
    app::setContentResourcesDirectory(empty);
    app::KeyValueGeneralSettingsProvider general(std::make_shared<app::InMemoryKeyValueStore>());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::timelapse, general).has_value());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, general).has_value());
    EXPECT_TRUE(general.timelapseOnboardingSeen());
    EXPECT_TRUE(general.slowShutterOnboardingSeen());
    app::setContentResourcesDirectory(std::nullopt);
}

}  // namespace
