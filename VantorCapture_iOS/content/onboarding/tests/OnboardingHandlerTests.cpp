// The pages of a finished mode change: each mode's once, the flag set also when the
// list could not be read, nothing for the other modes.
#include <App/Announcements/AnnouncementFeed.h>
#include <App/Announcements/AnnouncementHandler.h>
#include <App/OnboardingContent/ContentResources.h>
#include <App/OnboardingContent/OnboardingHandler.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>
#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using app::CaptureModeType;

// The two flags are followed through the whole test: a mode without pages sets neither, and each
// of the other two sets only its own.
TEST(ModeChangePages, EachModesPagesShowOnceAndOtherModesNone)
{
    // A new in-memory store, so both flags start unset and nothing is kept after the test.
    app::KeyValueGeneralSettingsProvider general(std::make_shared<app::InMemoryKeyValueStore>());
    for (auto mode : {CaptureModeType::photo, CaptureModeType::video})
        EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(mode, general).has_value());
    EXPECT_FALSE(general.timelapseOnboardingSeen());
    EXPECT_FALSE(general.slowShutterOnboardingSeen());

    const auto timelapse = app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::timelapse, general);
    ASSERT_TRUE(timelapse.has_value());
    // Equal to a fresh load, so the handler passes the file's pages on unchanged.
    EXPECT_EQ(*timelapse, *app::OnboardingContent::load("NewFeature_Timelapse"));
    EXPECT_TRUE(general.timelapseOnboardingSeen());
    EXPECT_FALSE(general.slowShutterOnboardingSeen());
    // Same settings object as before: the flag set by the first call is what stops the second.
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::timelapse, general).has_value());

    const auto slow = app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, general);
    ASSERT_TRUE(slow.has_value());
    // Only checked for being non-empty, since a stored offer can add a page to this list. The
    // exact pages are compared in the last test.
    EXPECT_FALSE(slow->empty());
    EXPECT_TRUE(general.slowShutterOnboardingSeen());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, general).has_value());
}

TEST(ModeChangePages, AMissingListShowsNothingAndIsNotTriedAgain)
{
    // The folder exists but holds no lists, so loading fails for want of the file.
    const auto empty = std::filesystem::temp_directory_path() / "no-content";
    std::filesystem::create_directories(empty);
    app::setContentResourcesDirectory(empty);
    app::KeyValueGeneralSettingsProvider general(std::make_shared<app::InMemoryKeyValueStore>());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::timelapse, general).has_value());
    EXPECT_FALSE(app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, general).has_value());
    // The flags are set although nothing was shown; content that turns up later will not bring the
    // pages back for these settings.
    EXPECT_TRUE(general.timelapseOnboardingSeen());
    EXPECT_TRUE(general.slowShutterOnboardingSeen());
    // The override is shared by the process, and the next test needs the shipped slow-shutter
    // list.
    app::setContentResourcesDirectory(std::nullopt);
}

// The stored slow-shutter offer follows the list's own pages as its last page, with a
// fresh six-day window that is saved; without a stored offer the list is the file's.
TEST(ModeChangePages, TheStoredSlowShutterOfferIsTheLastPageWithAFreshWindow)
{
    const auto filePages = app::OnboardingContent::load("NewFeature_SlowShutter");
    ASSERT_TRUE(filePages.has_value());
    app::AnnouncementEnvironment env;
    // Announcements are kept in memory, apart from any real defaults, and start out empty.
    env.standardDefaults = std::make_shared<platform::defaults::MemorySuite>();
    // A fixed clock, so the start of the window can be compared exactly below.
    const double now = *app::parseInternetDate("2025-03-01T12:00:00Z");
    env.now = [now] { return now; };
    app::AnnouncementHandler::setEnvironment(env);

    app::KeyValueGeneralSettingsProvider first(std::make_shared<app::InMemoryKeyValueStore>());
    const auto alone = app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, first);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(*alone, *filePages);

    // The campaign name is what the offer is found by. The page takes its title from "modalTitle",
    // while the banner texts may stay empty.
    app::Announcement offer;
    offer.contents.id = "7";
    offer.contents.campaignName = "slow-shutter-promo";
    offer.contents.otherFieldsJson = R"({"bannerImageFileName2x": "b@2x.png", "bannerImageFileName3x": "b@3x.png",
        "bannerHeadlineText": "", "bannerTitle": "", "bannerSubtitle": "",
        "modalTitle": "Long exposures, half price", "modalDescription": "Every slow-shutter look",
        "couponCode": "SLOW50", "modalCopyCouponText": "Copy code"})";
    app::AnnouncementHandler::save(offer);

    // A second settings object is needed: the call above has set the flag in the first, which
    // would now give nothing.
    app::KeyValueGeneralSettingsProvider second(std::make_shared<app::InMemoryKeyValueStore>());
    const auto withOffer = app::OnboardingHandler::pagesAfterModeChange(CaptureModeType::slowShutter, second);
    ASSERT_TRUE(withOffer.has_value());
    ASSERT_EQ(withOffer->size(), filePages->size() + 1);
    // Relies on the size check above, as std::equal reads as many pages from withOffer as
    // filePages has.
    EXPECT_TRUE(std::equal(filePages->begin(), filePages->end(), withOffer->begin()));
    const auto &last = withOffer->back();
    EXPECT_EQ(last.campaignName, "slow-shutter-promo");
    EXPECT_EQ(last.title, "Long exposures, half price");
    EXPECT_EQ(last.couponCode, "SLOW50");
    ASSERT_TRUE(last.expirationText.has_value());
    // Only the fixed start is compared; the day that follows depends on the window's end.
    EXPECT_TRUE(last.expirationText->starts_with("Offer expires 11:59pm PT ")) << *last.expirationText;

    const auto stored = app::AnnouncementHandler::loadStored("slow-shutter-promo");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->altStartDate, now);
    ASSERT_TRUE(stored->altEndDate.has_value());
    // The bounds are 5.5 and 7.5 days after now, which leaves room for an end at a fixed hour. The
    // clock stands at 4am Pacific, so 11:59pm six days later is about 6.8 days away.
    EXPECT_GT(*stored->altEndDate, now + 6 * 86400.0 - 12 * 3600);
    EXPECT_LT(*stored->altEndDate, now + 7 * 86400.0 + 12 * 3600);
    // The handler's environment is static and would otherwise carry the fixed clock and the stored
    // offer into later tests.
    app::AnnouncementHandler::setEnvironment({});
}

}  // namespace
