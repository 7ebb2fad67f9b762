/*
 * Checks the exact domain, code and text of the records that reach a recording crash reporter, and
 * that nothing is sent anywhere when there is none. The fixture installs the reporter in the
 * process-wide OutsideServices before each of its tests and clears it afterwards. The last test
 * manages those services itself, because it needs to start without a reporter.
 */
#include <App/CrashReporting/ErrorRecords.h>
#include <App/Services/RecordingServices.h>

#include <gtest/gtest.h>

#include <memory>

using app::CaptureError;
using app::ErrorRecord;
using app::VideoCreatorError;

namespace {

// GoogleTest builds a new fixture object for each test, so each starts with an empty reporter. The
// fixture keeps its own pointer in order to read the errors after the calls.
class ErrorRecords : public ::testing::Test {
protected:
    void SetUp() override { app::OutsideServices::setCrashReporter(reporter_); }
    // The services are shared by the whole process; without this the reporter would still be
    // installed when the next test starts.
    void TearDown() override { app::OutsideServices::reset(); }
    std::shared_ptr<app::RecordingCrashReporter> reporter_ = std::make_shared<app::RecordingCrashReporter>();
};

}  // namespace

TEST_F(ErrorRecords, CaptureErrorsByCase)
{
    using K = CaptureError::Kind;
    // The codes are written as plain numbers, not cast from the enum, so reordering the kinds
    // makes the test fail. The sensor row expects no "disk full", although the loop passes that
    // detail to every kind.
    const struct {
        K kind;
        int code;
        const char *description;
    } cases[] = {
        {K::savingMedia, 0, "Error saving media: disk full"},
        {K::capturingMedia, 1, "Error capturing media: disk full"},
        {K::settingFlashMode, 2, "Error setting flash mode: disk full"},
        {K::settingCaptureMode, 3, "Error setting capture mode: disk full"},
        {K::settingCameraFormat, 4, "Error setting camera format: disk full"},
        {K::settingCameraSensor, 5, "Error setting camera sensor"},
        {K::settingDesqueeze, 6, "Error setting de-squeeze: disk full"},
        {K::settingBracketedMode, 7, "Error setting bracketed mode: disk full"},
        {K::settingContinuousCapture, 8, "Error setting continuous capture: disk full"},
        {K::capturingBurst, 9, "Error capturing burst: disk full"},
    };
    for (const auto &c : cases)
        app::recordCaptureError({c.kind, "disk full"});
    // The errors are expected in the order they were recorded, which is what lets index i pair
    // each one with its row.
    const auto errors = reporter_->errors();
    // ASSERT stops the test here on a mismatch. The loop below runs to the number of errors and
    // indexes the rows with it, so it could otherwise read past the table.
    ASSERT_EQ(errors.size(), std::size(cases));
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i], (ErrorRecord{"com.vantor.capture.capture_error", cases[i].code, cases[i].description}));
}

TEST_F(ErrorRecords, VideoCreatorErrorsByCase)
{
    using K = VideoCreatorError::Kind;
    // Each row holds a whole error rather than a kind, because the detail differs: the asset
    // writer row carries "codec refused" and expects it in the text, and the others leave it
    // empty.
    const struct {
        VideoCreatorError error;
        int code;
        const char *description;
    } cases[] = {
        {{K::tooManyFailedFrames, {}}, 0, "too many failed frames"},
        {{K::notReadyForData, {}}, 1, "not ready for data"},
        {{K::assetWriterError, "codec refused"}, 2, "asset writer error: codec refused"},
        {{K::couldNotConvertToPixelBuffer, {}}, 3, "could not convert to pixel data"},
        {{K::couldNotAppendImage, {}}, 4, "could not append image to video"},
        {{K::couldNotLoadImageFromURL, {}}, 5, "could not load image from url"},
        {{K::notEnoughStorageSpace, {}}, 6, "not enough storage space"},
    };
    for (const auto &c : cases)
        app::recordVideoCreatorError(c.error);
    const auto errors = reporter_->errors();
    ASSERT_EQ(errors.size(), std::size(cases));
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_EQ(errors[i], (ErrorRecord{"com.vantor.capture.video_creator_error", cases[i].code, cases[i].description}));
}

TEST_F(ErrorRecords, ThermalWarningsHaveCodeZero)
{
    app::recordThermalStateWarning(app::ThermalState::serious);
    app::recordThermalStateWarning(app::ThermalState::critical);
    app::recordThermalStateWarning(static_cast<app::ThermalState>(4));  // unknown: no record
    // Comparing the whole list also shows that the value 4 added no third record.
    EXPECT_EQ(reporter_->errors(), (std::vector<ErrorRecord>{
                                       {"com.vantor.capture.thermal_state_warning", 0, "serious"},
                                       {"com.vantor.capture.thermal_state_warning", 0, "critical"},
                                   }));
}

// A plain TEST, as the fixture would install the very reporter that must be absent. It therefore
// resets the services itself, at the start and at the end.
TEST(ErrorRecordsWithoutReporter, RecordNothingAndDoNotFail)
{
    // Every other service is there: an error record must reach none of them.
    app::OutsideServices::reset();
    auto analytics = std::make_shared<app::RecordingAnalyticsLogger>();
    auto tracker = std::make_shared<app::RecordingUsageTracker>();
    auto links = std::make_shared<app::RecordingDeepLinkClient>();
    app::OutsideServices::setAnalytics(analytics);
    app::OutsideServices::setUsageTracker(tracker);
    app::OutsideServices::setDeepLinkClient(links);
    app::recordCaptureError({CaptureError::Kind::savingMedia, "x"});
    // The same state does make a record once a reporter is there (see the end of this test), so
    // the silence here comes from the missing reporter and not from an empty text.
    app::recordThermalStateWarning(app::ThermalState::fair);
    EXPECT_TRUE(analytics->events().empty());
    EXPECT_TRUE(tracker->screenViews().empty());
    EXPECT_TRUE(tracker->customDimensions().empty());
    EXPECT_TRUE(links->calls().empty());

    // Nothing was kept for a reporter installed later: it hears only what follows.
    auto reporter = std::make_shared<app::RecordingCrashReporter>();
    app::OutsideServices::setCrashReporter(reporter);
    // Checked before anything new is recorded, so an error held back from the calls above would
    // show up here.
    EXPECT_TRUE(reporter->errors().empty());
    app::recordThermalStateWarning(app::ThermalState::fair);
    EXPECT_EQ(reporter->errors().size(), 1u);
    app::OutsideServices::reset();
}
