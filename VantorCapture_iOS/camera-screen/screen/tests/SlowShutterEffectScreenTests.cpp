// The slow-shutter effect on the camera screen over the simulated phone, as a person
// uses it: the slow-shutter mode opens with the stored effect on the selector and
// the row of exposure lengths in place of a dial, the stored length marked; a click
// on a length and a click on the selector choose what the next exposure is.

#include "CameraScreenFixture.h"

#include <App/CaptureModes/SlowShutterCaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>

#include <Patinor/SlowShutterFilter.h>

namespace app_test {
namespace {

class SlowShutterEffectScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        reporter_ = std::make_shared<RecordingCrashReporter>();
        OutsideServices::setCrashReporter(reporter_);
    }
    void TearDown() override
    {
        CameraScreenTest::TearDown();
        OutsideServices::reset();
    }
    ScrollableToolbarView *row() const { return screen_->captureAdjustmentView()->optionStrip(); }
    std::vector<std::string> rowTitles() const
    {
        std::vector<std::string> out;
        if (row())
            for (auto *b : row()->allButtons())
                out.push_back(b->title());
        return out;
    }
    std::string markedLength() const
    {
        std::string out;
        if (row())
            for (auto *b : row()->allButtons())
                if (b->isSelected())
                    out += (out.empty() ? "" : ",") + b->title();
        return out;
    }
    void step(double seconds = 0.5)
    {
        settle();
        QCoreApplication::processEvents();
        frames_->runFor(seconds);
        settle();
        QCoreApplication::processEvents();
    }
    // A click where the row shows the button titled `title`.
    void clickLength(const std::string &title)
    {
        ASSERT_TRUE(row());
        for (auto *b : row()->allButtons())
            if (b->title() == title) {
                const QPoint at = b->geometry().center();
                ASSERT_TRUE(row()->rect().contains(at)) << title << " is not in sight";
                QTest::mouseClick(row(), Qt::LeftButton, {}, at);
                step();
                return;
            }
        FAIL() << "no button " << title;
    }
    SlowShutterOptions stored() const { return settings_->slowShutter().slowShutterOptions(); }

    std::shared_ptr<RecordingCrashReporter> reporter_;
};

TEST_F(SlowShutterEffectScreenTest, TheRowAndTheSelectorChooseTheNextExposure)
{
    settings_->slowShutter().setSlowShutterOptions({SlowShutterType::motionBlur, SlowShutterExposureLength::oneSecond});
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::slowShutter));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::slowShutter; }));
    step();
    auto mode = std::dynamic_pointer_cast<SlowShutterCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    auto *toolbar = screen_->bottomToolbarView();

    // The stored effect on the selector, its length marked in the row.
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::motionBlur);
    ASSERT_TRUE(screen_->captureAdjustmentView()->isVisibleTo(screen_.get()));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"0.5", "1", "2", "4", "8", "15", "30", "Bulb"}));
    EXPECT_EQ(markedLength(), "1");
    EXPECT_EQ(reporter_->customValues()["slowshutter_effect"], "MOTION BLUR");

    // A click on "2": stored, the mode's, marked.
    clickLength("2");
    EXPECT_EQ(stored(), (SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::twoSeconds}));
    EXPECT_EQ(mode->slowShutterOptions(), stored());
    EXPECT_EQ(markedLength(), "2");

    // A click on the selector while the row shows steps to light trails, the length kept.
    QTest::mouseClick(toolbar, Qt::LeftButton, {}, QPoint(30, toolbar->height() / 2));
    step();
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::lightTrails);
    EXPECT_EQ(stored(), (SlowShutterOptions{SlowShutterType::lightTrails, SlowShutterExposureLength::twoSeconds}));
    EXPECT_EQ(reporter_->customValues()["slowshutter_effect"], "LIGHT TRAILS");
    EXPECT_EQ(markedLength(), "2");

    // The next exposure folds light trails for two seconds.
    screen_->captureButtonTapped();
    ASSERT_TRUE(runCamera([&] { return mode->isCapturing(); }));
    EXPECT_TRUE(dynamic_cast<patinor::LightTrailsFilter *>(mode->exposureFilter().get()));
    (void)runCamera([] { return false; }, 1.6);
    EXPECT_EQ(mode->capturingState(), CapturingState::capturing) << "ended before its two seconds";
    // While it runs, the row refuses another length and stays on the one in use.
    clickLength("4");
    EXPECT_EQ(stored().exposure, SlowShutterExposureLength::twoSeconds);
    EXPECT_EQ(markedLength(), "2");
    ASSERT_TRUE(runCamera([&] { return mode->capturingState() != CapturingState::capturing; }, 1.0));
    for (int i = 0; i < 300 && mode->isCapturing(); ++i)
        (void)waitForPaint(screen_->metalViewfinder()->paintedFrames());
    ASSERT_FALSE(mode->isCapturing());
    EXPECT_TRUE(waitForLibraryAssets(1));
}

// Entered from the carousel, as a person does, the mode opens the same way: the row of
// lengths, not a dial. A second click on the mode's cell, made while the switch is
// still being put on screen, must not land on the new toolbar's button under it (it
// opened the ISO dial over the row); once the carousel has gone, a click there is the
// toolbar's again.
TEST_F(SlowShutterEffectScreenTest, TheCarouselOpensTheRowOfLengthsAndARepeatedClickKeepsIt)
{
    settings_->slowShutter().setSlowShutterOptions({SlowShutterType::lightTrails, SlowShutterExposureLength::fourSeconds});
    ASSERT_TRUE(loadAndWaitForMode());
    auto *selector = screen_->bottomCaptureBarView()->captureModeSelector();
    QTest::mouseClick(selector->button(), Qt::LeftButton);
    ASSERT_TRUE(selector->row());
    step();
    auto *carousel = selector->row();
    QTest::mouseClick(carousel, Qt::LeftButton, {}, carousel->cellRect(1).center().toPoint());  // "SLOW SHUTTER"
    // The switch reaches the screen while the carousel still fades (the camera's clock
    // runs, the frame clock of the animations does not).
    auto *toolbar = screen_->bottomToolbarView();
    for (int i = 0; i < 300 && !toolbar->currentEffect(); ++i) {
        clock_->advance(std::chrono::microseconds(33'333));
        backend_->waitUntilIdle();
        (void)flushedWithin(camera::queues::camera());
        MainQueue::drain();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(screen_->captureMode()->captureModeType(), CaptureModeType::slowShutter);
    ASSERT_TRUE(toolbar->currentEffect());
    // Where the click lands: the new toolbar's ISO button.
    AdjustmentToolbarButton *iso = nullptr;
    for (auto *b : toolbar->adjustmentButtons())
        if (b->adjustmentControlType() && b->adjustmentControlType()->kind == AdjustmentControlType::Kind::iso)
            iso = b;
    ASSERT_TRUE(iso);
    const QPoint onIso = iso->mapTo(screen_.get(), iso->rect().center());
    ASSERT_TRUE(selector->closingRow());
    QTest::mouseClick(screen_->windowHandle(), Qt::LeftButton, {}, onIso);
    for (int i = 0; i < 4; ++i)
        step();

    auto *adjustment = screen_->captureAdjustmentView();
    EXPECT_FALSE(selector->closingRow());
    ASSERT_TRUE(adjustment->isVisibleTo(screen_.get()));
    ASSERT_TRUE(adjustment->adjustmentControlType());
    EXPECT_EQ(adjustment->adjustmentControlType()->kind, AdjustmentControlType::Kind::slowShutter);
    EXPECT_EQ(screen_->cameraPresenter()->showingAdjustmentControl().kind, AdjustmentControlType::Kind::slowShutter);
    EXPECT_FALSE(iso->isSelected());
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"0.5", "1", "2", "4", "8", "15", "30", "Bulb"}));
    EXPECT_EQ(markedLength(), "4");
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::lightTrails);
    auto mode = std::dynamic_pointer_cast<SlowShutterCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->slowShutterOptions(),
              (SlowShutterOptions{SlowShutterType::lightTrails, SlowShutterExposureLength::fourSeconds}));

    // The carousel gone, the same click is the toolbar's: the ISO dial.
    QTest::mouseClick(screen_->windowHandle(), Qt::LeftButton, {}, iso->mapTo(screen_.get(), iso->rect().center()));
    step();
    ASSERT_TRUE(adjustment->adjustmentControlType());
    EXPECT_EQ(adjustment->adjustmentControlType()->kind, AdjustmentControlType::Kind::iso);
}

// In the time-lapse mode the selector starts on "EFFECT" (frames are photos, no row);
// each click steps motion blur, light trails, none, and the mode's frames follow.
TEST_F(SlowShutterEffectScreenTest, TheTimelapseSelectorStepsThroughTheEffectsAndBackToPhotos)
{
    settings_->slowShutter().setSlowShutterOptions({SlowShutterType::lightTrails, SlowShutterExposureLength::fourSeconds});
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(screen_->captureModeSelected(CaptureModeType::timelapse));
    ASSERT_TRUE(runCamera([&] { return screen_->captureMode()->captureModeType() == CaptureModeType::timelapse; }));
    step();
    auto mode = std::dynamic_pointer_cast<TimelapseCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(mode);
    auto *toolbar = screen_->bottomToolbarView();
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::none);
    EXPECT_FALSE(mode->slowShutterOptions());
    EXPECT_TRUE(rowTitles().empty());

    const auto clickSelector = [&] {
        QTest::mouseClick(toolbar, Qt::LeftButton, {}, QPoint(30, toolbar->height() / 2));
        step();
    };
    clickSelector();
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::motionBlur);
    EXPECT_EQ(mode->slowShutterOptions(),
              (SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::fourSeconds}));
    EXPECT_EQ(markedLength(), "4");
    EXPECT_EQ(reporter_->customValues()["timelapse_effect"], "MOTION BLUR");
    clickSelector();
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::lightTrails);
    EXPECT_EQ(mode->slowShutterOptions().value_or(SlowShutterOptions{}).type, SlowShutterType::lightTrails);
    EXPECT_EQ(reporter_->customValues()["timelapse_effect"], "LIGHT TRAILS");
    clickSelector();
    EXPECT_EQ(toolbar->currentEffect(), BottomToolbarOption::none);
    EXPECT_FALSE(mode->slowShutterOptions());
}

}  // namespace
}  // namespace app_test
