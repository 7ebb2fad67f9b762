// An anamorphic lens chosen for the camera de-squeezes the viewfinder: the drawable
// the viewfinder sizes for a frame is the frame widened by the lens's factor, fitted
// turned a quarter turn into the view (worked out here by hand).

#include <App/Presenter/CameraPresenter.h>

#include <App/PresetValues/VantorLensSpecification.h>
#include <Patinor/ScreenRenderers.h>
#include <Patinor/ViewfinderEngine.h>

#include "PresenterOverSettingsFixture.h"

namespace app_test {
namespace {

class LensDesqueezeTest : public PresenterOverSettingsFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        start("vantor-lens-desqueeze");
        reload();
    }
    patinor::AnamorphicState viewfinderState() const
    {
        return presenter_->imageProcessingModel()->viewfinderEngine()->anamorphicState();
    }
};

}  // namespace

TEST_F(LensDesqueezeTest, A133AnamorphicLensWidensTheViewfindersDrawable)
{
    switchTo<CaptureMode>(CaptureModeType::video);
    const auto lens = findLensSpecification("401-133");
    ASSERT_TRUE(lens);
    ASSERT_EQ(lens->category, VantorLensCategory::anamorphic);
    presenter_->setVantorLens(*lens);
    settle();
    MainQueue::drain();
    const patinor::AnamorphicState state = viewfinderState();
    ASSERT_EQ(state.kind, patinor::AnamorphicState::Kind::video);
    EXPECT_FLOAT_EQ(state.scale, 1.33f);

    // A 1920 x 1080 frame in a 390 x 844 point view at 3x: the picture is 2553.6 x 1080,
    // the view 1170 x 2532 pixels; 2532 / 1170 < 2553.6 / 1080, so the picture's width
    // runs along the view's height: k = 2532 / 2553.6.
    const platform::gpu::Size frame{1920, 1080, 0};
    const platform::gpu::ViewSize view{390, 844};
    const auto desqueezed = patinor::ViewfinderRenderer::getScaledViewfinderSize(frame, state, view, 3.0);
    const double k = 2532.0 / (1920.0 * 1.33);
    EXPECT_NEAR(desqueezed.width, 1920.0 * 1.33 * k, 0.01);
    EXPECT_NEAR(desqueezed.height, 1080.0 * k, 0.01);
    // Without the lens: 1920 x 1080 fits by its height, k = 1170 / 1080.
    const auto plain =
        patinor::ViewfinderRenderer::getScaledViewfinderSize(frame, patinor::AnamorphicState::none(), view, 3.0);
    EXPECT_NEAR(plain.width, 1920.0 * 1170.0 / 1080.0, 0.01);
    EXPECT_NEAR(plain.height, 1170.0, 0.01);

    // The lens taken off: the viewfinder is plain again.
    presenter_->setVantorLens(std::nullopt);
    settle();
    MainQueue::drain();
    EXPECT_EQ(viewfinderState().kind, patinor::AnamorphicState::Kind::none);
}

}  // namespace app_test
