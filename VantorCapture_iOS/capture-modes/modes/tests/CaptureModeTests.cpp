/*
 * Checks how capture modes, the camera model and the stored settings keep in step. A table test
 * covers the plain device values; the other tests use a fixture that puts a mode on top of the
 * base fixture's camera model and an in-memory settings store. They usually write settings first,
 * prepare the mode, wait for its asynchronous answer, and then compare what the camera runs with
 * what the settings hold. The mode, image processing and test share one settings object, so a
 * write from either side is visible to the other.
 */
#include <App/CaptureModes/CaptureModes.h>

#include <App/Settings/KeyValueStore.h>

#include "CameraModelFixture.h"

namespace app_test {
namespace {

using platform::capture::DevicePosition;
using platform::capture::DeviceType;

// The front position decides the sensor whatever the lens type, while the description keeps the
// type: a front telephoto gives the sensor front but the text "tele (front)". A type without a
// sensor leaves the name empty, hence the leading space in " (back)". The value 7 stands for a
// position outside the named ones.
TEST(CaptureModeValues, SensorAndDeviceDescriptions)
{
    struct Case {
        DeviceType type;
        DevicePosition position;
        std::optional<CameraSensor> sensor;
        std::string description;
    };
    const std::vector<Case> cases = {
        {DeviceType::builtInWideAngleCamera, DevicePosition::back, CameraSensor::wide, "wide (back)"},
        {DeviceType::builtInTelephotoCamera, DevicePosition::back, CameraSensor::tele, "tele (back)"},
        {DeviceType::builtInUltraWideCamera, DevicePosition::back, CameraSensor::ultraWide, "ultraWide (back)"},
        {DeviceType::builtInTelephotoCamera, DevicePosition::front, CameraSensor::front, "tele (front)"},
        {DeviceType::builtInUltraWideCamera, DevicePosition::front, CameraSensor::front, "ultraWide (front)"},
        {DeviceType::builtInDualCamera, DevicePosition::back, std::nullopt, " (back)"},
        {DeviceType::builtInWideAngleCamera, DevicePosition::unspecified, CameraSensor::wide, "wide (unspecified)"},
        {DeviceType::builtInWideAngleCamera, static_cast<DevicePosition>(7), CameraSensor::wide, "wide (unknown)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(cameraSensor(c.type, c.position), c.sensor);
        EXPECT_EQ(CameraDevice(c.type, c.position).description(), c.description);
    }
}

// Modes are built on the base fixture's model_, so the base is set up first and torn down last.
// Settings start from a new store for each test, and nothing carries over between tests.
class CaptureModeTest : public CameraModelTest {
protected:
    void SetUp() override
    {
        CameraModelTest::SetUp();
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        imageProcessing_ = ImageProcessingModel::make(model_->camera(), settings_);
    }
    void TearDown() override
    {
        // Released before the base teardown because it was built on the camera of model_.
        imageProcessing_.reset();
        CameraModelTest::TearDown();
    }
    template<typename Mode>
    std::shared_ptr<Mode> make()
    {
        // Modes must be owned by a shared_ptr: video mode callbacks go through weak_from_this,
        // which would be empty for a mode on the stack, and they would return without doing
        // anything.
        return std::make_shared<Mode>(model_, imageProcessing_, settings_);
    }
    // Turns the asynchronous prepare into a blocking call. An empty result means success, which is
    // why the tests write ASSERT_FALSE(prepare(...)).
    std::optional<ConfigurationError> prepare(CaptureMode &mode)
    {
        Answer a;
        mode.prepare(answer(a));
        EXPECT_TRUE(waitFor(a.done));
        settle();
        return a.error;
    }
    // Catalogue lenses (the settings keep a lens by its catalogue identifier),
    // named here by a letter.
    static VantorLensSpecification lens(const std::string &letter)
    {
        const auto &all = wSeriesLenses();
        // Letters count from 'a' and wrap at the end of the catalogue: 'c' is index 2, and with
        // five lenses 'f' would be index 5 % 5 = 0, the same lens as 'a'. The tests use 'a' to
        // 'h', so they need at least eight lenses to tell them apart.
        return all.at(std::size_t(letter[0] - 'a') % all.size());
    }
    // Reverses lens() by comparing SKUs, in stored order. The break keeps one letter per lens when
    // letters wrap; a stored lens that no letter reaches is left out, making the list shorter.
    std::vector<std::string> recentSkus() const
    {
        std::vector<std::string> out;
        for (const auto &l : settings_->shared().recentVantorLenses())
            for (char c = 'a'; c <= 'z'; ++c)
                if (lens(std::string(1, c)).sku == l.sku) {
                    out.push_back(std::string(1, c));
                    break;
                }
        return out;
    }
    // The first lens with a de-squeeze scale, searching the W series before the Y series.
    static std::optional<VantorLensSpecification> anamorphicLens()
    {
        for (const auto *list : {&wSeriesLenses(), &ySeriesLenses()})
            for (const auto &l : *list)
                if (l.specs.desqueezeScale)
                    return l;
        return std::nullopt;
    }

    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<ImageProcessingModel> imageProcessing_;
};

TEST_F(CaptureModeTest, RecentLensesAreMostRecentFirstUniqueAndAtMostFive)
{
    // Counts the change notifications, so a test can see that each choice sends exactly one.
    struct Lens : PhotoCaptureMode {
        using PhotoCaptureMode::PhotoCaptureMode;
        int changes = 0;
        void attachedLensChanged() override { ++changes; }
    };
    auto mode = std::make_shared<Lens>(model_, imageProcessing_, settings_);
    auto store = [&](std::vector<std::string> skus) {
        std::vector<VantorLensSpecification> list;
        for (auto &s : skus)
            list.push_back(lens(s));
        settings_->shared().setRecentVantorLenses(list);
    };
    struct Case {
        const char *name;
        std::vector<std::string> stored;
        std::optional<std::string> chosen;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"third of five moves to the front", {"a", "b", "c", "d", "e"}, "c", {"c", "a", "b", "d", "e"}},
        {"a new one drops the oldest", {"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},
        {"seven stored are cut to five first", {"a", "b", "c", "d", "e", "f", "g"}, "h", {"h", "a", "b", "c", "d"}},
        {"none leaves the list", {"a", "b"}, std::nullopt, {"a", "b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        // Read after store(), so only notifications from setVantorLens count. Choosing no lens
        // must send one too, although the list stays as it was.
        const int before = mode->changes;
        mode->setVantorLens(c.chosen ? std::optional(lens(*c.chosen)) : std::nullopt);
        EXPECT_EQ(recentSkus(), c.expected);
        EXPECT_EQ(mode->changes, before + 1);
        EXPECT_EQ(mode->vantorLens().has_value(), c.chosen.has_value());
    }
}

TEST_F(CaptureModeTest, DesqueezedDimensionsAndAspectRatio)
{
    auto mode = make<VideoCaptureMode>();
    // Set before prepare, which brings the session to the stored format.
    settings_->video().setResolution(camera::Resolution(1920, 1080));
    settings_->video().setFrameRate(VideoFrameRate(30));
    ASSERT_FALSE(prepare(*mode));

    // Without a lens: the format's own ratio.
    EXPECT_FALSE(mode->desqueezedOutputDimensions());
    EXPECT_FLOAT_EQ(*mode->outputAspectRatio(), 1920.0f / 1080.0f);

    const auto anamorphic = anamorphicLens();
    ASSERT_TRUE(anamorphic) << "the catalogue has a de-squeezing lens";
    const double scale = *anamorphic->specs.desqueezeScale;
    // Written straight to the settings after prepare; the mode has to follow without being
    // prepared again.
    settings_->shared().setVantorLens(anamorphic);
    settings_->shared().setDesqueezeSavedFiles(true);
    auto dims = mode->desqueezedOutputDimensions();
    ASSERT_TRUE(dims);
    // Only the width is stretched. With a scale of 1.5, 1920 x 1080 would become 2880 x 1080, and
    // the ratio checked below would be 1.5 * 16 / 9, about 2.67.
    EXPECT_NEAR(dims->width, 1920 * scale, 1e-9);
    EXPECT_NEAR(dims->height, 1080.0, 1e-9);

    // De-squeezed saving off: no output size, the viewfinder still shows the lens's ratio.
    settings_->shared().setDesqueezeSavedFiles(false);
    EXPECT_FALSE(mode->desqueezedOutputDimensions());
    EXPECT_NEAR(*mode->outputAspectRatio(), scale * 16.0 / 9.0, 1e-5);
}

TEST_F(CaptureModeTest, APhotoAndAVideoModeReshapeTheSession)
{
    auto photo = make<PhotoCaptureMode>();
    ASSERT_FALSE(prepare(*photo));
    EXPECT_EQ(model_->camera()->sessionPreset(), platform::capture::SessionPreset::photo());

    // The second mode takes over the same camera model while the photo mode still exists.
    settings_->video().setResolution(camera::Resolution(1280, 720));
    auto video = make<VideoCaptureMode>();
    ASSERT_FALSE(prepare(*video));
    EXPECT_EQ(model_->camera()->videoResolution(), camera::Resolution(1280, 720));
    EXPECT_TRUE(dynamic_cast<AudioCapturable *>(video.get()));
    EXPECT_FALSE(dynamic_cast<AudioCapturable *>(photo.get()));
}

TEST_F(CaptureModeTest, RefusedHEVCIsStoredAsTheH264ItRecordsWith)
{
    settings_->video().setVideoCodecMode(VideoCodecMode::standard);
    settings_->video().setStandardVideoFormat(StandardVideoFormat::hevc);
    // Has to be set before prepare, where the codec is applied. The refusal is not an error:
    // prepare succeeds, the camera runs H.264, the stored HEVC choice is replaced, and the
    // delegate hears of the end of loading once.
    operations_->refuseHEVC = true;
    auto video = make<VideoCaptureMode>();
    ASSERT_FALSE(prepare(*video));
    EXPECT_EQ(model_->camera()->videoCodec(), platform::capture::VideoCodecType::h264());
    EXPECT_EQ(settings_->video().standardVideoFormat(), StandardVideoFormat::h264);
    EXPECT_EQ(delegate_->count("loadingFinished"), 1);
}

TEST_F(CaptureModeTest, ASensorSwitchStoresTheDeviceOnlyWhenItWasReached)
{
    auto photo = make<PhotoCaptureMode>();
    ASSERT_FALSE(prepare(*photo));
    // Taken after prepare, so the comparison below covers the failed switch alone.
    const auto before = settings_->shared().cameraDevice();

    Answer missing;
    photo->changeCaptureDevice(DeviceType::builtInTelephotoCamera, DevicePosition::front, answer(missing));
    ASSERT_TRUE(waitFor(missing.done));
    EXPECT_TRUE(isCameraModelError(missing.error, CameraModelError::failedToFindTheDevice));
    EXPECT_EQ(settings_->shared().cameraDevice(), before);

    Answer front;
    photo->changeCaptureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front, answer(front));
    ASSERT_TRUE(waitFor(front.done));
    settle();
    // The streamed text is evaluated only when the expectation fails, so the empty error is not
    // dereferenced on success.
    EXPECT_FALSE(front.error) << description(*front.error);
    EXPECT_EQ(settings_->shared().cameraDevice(),
              CameraDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front));
    EXPECT_EQ(model_->camera()->device()->position(), DevicePosition::front);
}

}  // namespace
}  // namespace app_test
