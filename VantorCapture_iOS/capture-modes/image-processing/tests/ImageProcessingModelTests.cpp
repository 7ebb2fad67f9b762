/*
 * Checks the image-processing model against a simulated camera backend and in-memory settings. The
 * test thread acts as the main thread, so blocks posted to the main queue run only when a test
 * drains it. That lets a test look at the state both before and after a posted change.
 */
#include <App/ImageProcessing/ImageProcessingModel.h>

#include <App/Settings/KeyValueStore.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Dispatch/Dispatch.h>

#include <gtest/gtest.h>

namespace app_test {
namespace {

using namespace app;
using patinor::AnamorphicState;
using patinor::PixelBufferColorSpace;
using platform::dispatch::MainQueue;

class ImageProcessingModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before any model is made, so that the test thread owns the main queue and
        // can drain it.
        MainQueue::bindToCurrentThread();
        backend_ = platform::capture::simulated::SimulatedBackend::make("iPhone14,2");
        platform::capture::setBackend(backend_);
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
    }
    void TearDown() override
    {
        // The model goes first, so blocks still queued find their weak references expired unless
        // something else holds the object. The backend is removed last, after those blocks have
        // run.
        model_.reset();
        MainQueue::drain();
        platform::capture::setBackend(nullptr);
    }
    // Settings must be stored before this call because the model reads them at creation. Calling
    // it again replaces the previous model.
    void make() { model_ = ImageProcessingModel::make(camera::Camera::make(), settings_); }

    std::shared_ptr<platform::capture::simulated::SimulatedBackend> backend_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<ImageProcessingModel> model_;
};

TEST_F(ImageProcessingModelTest, ViewfinderFollowsTheViewfinderSettingsAtCreation)
{
    struct Case {
        bool limitFrameRate, limitCleanFeed;
        double minFrameDuration;
        bool fullsize;
    };
    // Both limits are off, then both on: 1/60 s is the shortest frame duration without the limit,
    // and 30 fps gives 1/30 s. The clean feed is full size only while its own limit is off.
    for (const auto &c : {Case{false, false, 1.0 / 60, true}, Case{true, true, 1.0 / 30, false}}) {
        settings_->viewfinder().setLimitFrameRate(c.limitFrameRate);
        settings_->viewfinder().setLimitCleanFeedResolution(c.limitCleanFeed);
        make();
        EXPECT_DOUBLE_EQ(model_->viewfinderEngine()->nominalMinFrameDuration(), c.minFrameDuration);
        EXPECT_EQ(model_->viewfinderEngine()->wantsFullsizeExternalRendering(), c.fullsize);
        EXPECT_EQ(model_->lutModel()->delegate().get(), model_.get());
    }
}

TEST_F(ImageProcessingModelTest, CameraColourSpaceReachesTheLUTLibrary)
{
    struct Case {
        std::optional<platform::capture::ColorSpace> space;
        const PixelBufferColorSpace &expected;
    };
    using CS = platform::capture::ColorSpace;
    const std::vector<Case> cases = {
        {CS::sRGB, PixelBufferColorSpace::REC_709()},
        {CS::P3_D65, PixelBufferColorSpace::DISPLAY_P3()},
        {CS::HLG_BT2020, PixelBufferColorSpace::REC_2020()},
        {CS::appleLog, PixelBufferColorSpace::APPLE_LOG()},
        {std::nullopt, PixelBufferColorSpace::REC_709()},
        {static_cast<CS>(7), PixelBufferColorSpace::REC_709()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ImageProcessingModel::pixelBufferColorSpace(c.space), c.expected);

    // Without a running camera there is no format: Rec. 709, recorded on the main queue.
    make();
    model_->refreshColorProfile();
    // Still unspecified, because the update has been posted but not run; the drain below carries
    // it out.
    EXPECT_EQ(model_->lutModel()->currentVideoColorSpace(), LUTIOColorSpace::unspecified);
    MainQueue::drain();
    EXPECT_EQ(model_->lutModel()->currentVideoColorSpace(), LUTIOColorSpace::rec709);
}

TEST_F(ImageProcessingModelTest, AnamorphicViewfinderNeedsALensWithADesqueezeScale)
{
    make();
    VantorLensSpecification anamorphic;
    anamorphic.sku = "ANA";
    // The scale is stored here and narrowed to float by the model, hence 1.33f in the expected
    // states.
    anamorphic.specs.desqueezeScale = 1.33;
    VantorLensSpecification plain;
    plain.sku = "MACRO";
    struct Case {
        bool enabled, isPhoto;
        std::optional<VantorLensSpecification> lens;
        AnamorphicState expected;
    };
    const std::vector<Case> cases = {
        {true, true, anamorphic, AnamorphicState::photo(1.33f)},
        {true, false, anamorphic, AnamorphicState::video(1.33f)},
        {false, true, anamorphic, AnamorphicState::none()},
        {true, true, std::nullopt, AnamorphicState::none()},
        {true, false, plain, AnamorphicState::none()},
    };
    for (const auto &c : cases) {
        // Starts each case from photo at 1.33, so an expected none() proves that the second call
        // reset the state and did not merely leave the initial one.
        model_->updateAnamorphicViewfinder(true, true, anamorphic);  // a state to leave
        model_->updateAnamorphicViewfinder(c.enabled, c.isPhoto, c.lens);
        // The model sets the state on the frame engine, but it is read from the viewfinder engine,
        // so this also depends on make() having attached the two.
        EXPECT_EQ(model_->viewfinderEngine()->anamorphicState(), c.expected);
    }
}

TEST_F(ImageProcessingModelTest, HistogramGoesToTheViewOnlyWhenOneIsSet)
{
    make();
    struct View : HistogramView {
        std::vector<std::vector<float>> updates;
        void update(const std::vector<float> &values) override { updates.push_back(values); }
    };
    // Sent before a view exists. The final check expects only {3, 4}, which shows that {1, 2} was
    // dropped and not delivered late.
    model_->didUpdateHistogram({1, 2});
    auto view = std::make_shared<View>();
    model_->setHistogramView(view);
    model_->didUpdateHistogram({3, 4});
    EXPECT_EQ(view->updates, (std::vector<std::vector<float>>{{3, 4}}));
}

}  // namespace
}  // namespace app_test
