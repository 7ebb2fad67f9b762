/*
 * Checks the photo and video shortcut activities from creation through routing to donation, and
 * the adding of voice shortcuts. Activities go to an IntentRouter whose delegate records the
 * requested capture, while interactions land in a recording donor. The donor is installed through
 * a static function and so outlives a single test object; the fixture therefore sets it before
 * each test and resets it afterwards.
 */
#include <App/Intents/ShortcutActivities.h>

#include <App/Intents/IntentRouter.h>
#include <App/Services/RecordingServices.h>

#include "RecordingIntentsDelegate.h"

#include <gtest/gtest.h>

namespace {

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override { app::OutsideServices::setInteractionDonor(donor_); }
    // gtest runs this even when an ASSERT ended the test early, so neither the delegate nor the
    // donor carries over into the next test.
    void TearDown() override
    {
        app::IntentRoutingEntry::setCaptureIntentsDelegate({});
        app::OutsideServices::reset();
    }
    std::shared_ptr<app::RecordingInteractionDonor> donor_ = std::make_shared<app::RecordingInteractionDonor>();
};

TEST_F(ShortcutTest, TheTwoActivitiesAndWhatTheRouterDoesWithThem)
{
    struct Case {
        app::ShortcutActivity activity;
        const char *type, *title, *phrase, *call;
    };
    const Case cases[] = {
        {app::makeTakePhotoActivity(), "com.vantor.capture.siri.takephoto", "Take a Photo", "take a photo", "takePhoto"},
        {app::makeTakeVideoActivity(), "com.vantor.capture.siri.takevideo", "Take a Video", "take a video", "takeVideo"},
    };
    app::IntentRouter router(std::filesystem::temp_directory_path() / "shortcut-presets");
    auto delegate = std::make_shared<intents_test::RecordingIntentsDelegate>();
    router.setCaptureIntentsDelegate(delegate);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.activity.activity.activityType, c.type);
        EXPECT_EQ(c.activity.title, c.title);
        ASSERT_TRUE(c.activity.phrase());
        EXPECT_EQ(*c.activity.phrase(), c.phrase);
        EXPECT_EQ(c.activity.activity.userInfo.size(), 1u);
        EXPECT_EQ(c.activity.persistentIdentifier, c.type);
        EXPECT_TRUE(c.activity.eligibleForSearch && c.activity.eligibleForPrediction);
        // Each case then compares only what its own activity caused, not the calls left by the
        // case before.
        delegate->calls.clear();
        router.handle(c.activity.activity);
        EXPECT_EQ(delegate->calls, std::vector<std::string>{c.call});
    }
    // Making the activity current donates one interaction built from its type, phrase and title;
    // the count of 1 also shows that creating and routing the activities donated nothing.
    app::becomeCurrent(cases[0].activity);
    ASSERT_EQ(donor_->donations().size(), 1u);
    EXPECT_EQ(donor_->donations()[0], (app::IntentInteraction{"com.vantor.capture.siri.takephoto", "take a photo",
                                                              {{"title", std::string("Take a Photo")}}}));
}

TEST_F(ShortcutTest, AVoiceShortcutIsDonatedWithTheRecordedPhrase)
{
    const app::IntentInteraction shutter =
        app::interaction(app::TriggerShutterIntent{"Trigger Shutter", app::CaptureModeIntent::currentMode});
    struct Case {
        const char *what;
        std::string phrase;
        std::optional<std::string> failure;
        std::optional<std::string> added;  // the phrase kept; none: refused with `error`
        std::string error;
        // Counts attempts rather than successes: the failing donor still records 1, while the
        // blank phrase is refused before it reaches the donor and gives 0.
        std::size_t donations;
    };
    const Case cases[] = {
        {"a phrase", "  Snap it ", {}, "Snap it", "", 1},
        {"only spaces", "   ", {}, {}, "The phrase is empty.", 0},
        {"the donor fails", "Snap", "not allowed", {}, "not allowed", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh donor per case keeps earlier donations out of at(0) and the count.
        donor_ = std::make_shared<app::RecordingInteractionDonor>();
        donor_->setFailure(c.failure);
        app::OutsideServices::setInteractionDonor(donor_);
        std::optional<std::expected<app::VoiceShortcut, std::string>> answer;
        app::addVoiceShortcut(shutter, c.phrase, [&](auto result) { answer = std::move(result); });
        // The callback has to run before addVoiceShortcut returns; a later answer would leave this
        // empty and end the test.
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->has_value(), c.added.has_value());
        if (c.added) {
            // Outer spaces are trimmed and inner ones kept: "  Snap it " becomes "Snap it" both in
            // the answer and in the donation.
            EXPECT_EQ((*answer)->invocationPhrase, *c.added);
            EXPECT_EQ(donor_->donations().at(0).suggestedInvocationPhrase, *c.added);
            EXPECT_EQ(donor_->donations().at(0).intentType, "TriggerShutterIntent");
            EXPECT_EQ(donor_->donations().at(0).parameters, shutter.parameters);
        } else {
            EXPECT_EQ(answer->error(), c.error);
        }
        EXPECT_EQ(donor_->donations().size(), c.donations);
    }
}

}  // namespace
