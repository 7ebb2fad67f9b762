/*
 * Checks camera discovery, configuration locking, argument handling, formats, observers and white
 * balance conversion against simulated phones. The fixture tests fetch a device by id or through a
 * discovery session and make changes while the configuration lock is held, because setters are
 * refused without it. Expected values come partly from the device's active format and partly from
 * figures fixed by the simulated phone data, so a change to that data can break tests here. The
 * last test uses no fixture and loads phone data directly, including malformed input.
 */
#include "Fixture.h"

#include <cmath>
#include <limits>

using namespace capture_test;

namespace {
// NaN compares false with everything, itself included, so a plain min/max clamp cannot be relied
// on to catch it. The tests therefore look for an error code instead of a clamped value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<std::string> names(const std::vector<std::shared_ptr<Device>> &devices)
{
    std::vector<std::string> out;
    for (const auto &d : devices)
        out.push_back(d->localizedName());
    return out;
}

// The order matters: the discovery test expects names in this sequence, with the triple camera
// ahead of the ultra wide one. Reordering entries means reordering those expectations.
const std::vector<DeviceType> kAllTypes = {
    DeviceType::builtInWideAngleCamera, DeviceType::builtInTelephotoCamera, DeviceType::builtInDualCamera,
    DeviceType::builtInDualWideCamera,  DeviceType::builtInTripleCamera,    DeviceType::builtInUltraWideCamera,
    DeviceType::builtInTrueDepthCamera};
}  // namespace

using DeviceLayer = SimulatedPhone;

TEST_F(DeviceLayer, DiscoveryKeepsTheOrderOfTheTypesAskedFor)
{
    EXPECT_EQ(names(DiscoverySession(kAllTypes, MediaType::video, DevicePosition::back).devices()),
              (std::vector<std::string>{"Back Camera", "Back Telephoto Camera", "Back Dual Camera",
                                        "Back Dual Wide Camera", "Back Triple Camera", "Back Ultra Wide Camera"}));
    // Types with no device at the requested position are skipped, so seven requested types yield
    // two names here.
    EXPECT_EQ(names(DiscoverySession(kAllTypes, MediaType::video, DevicePosition::front).devices()),
              (std::vector<std::string>{"Front Camera", "Front TrueDepth Camera"}));
    // Asking for the triple camera first puts it first, the reverse of the sequence above. This
    // shows that the order follows the request and not the backend's own list.
    EXPECT_EQ(names(DiscoverySession({DeviceType::builtInTripleCamera, DeviceType::builtInWideAngleCamera},
                                     MediaType::video, DevicePosition::back)
                        .devices()),
              (std::vector<std::string>{"Back Triple Camera", "Back Camera"}));
    // Six back cameras plus two front ones: an unspecified position matches both sides.
    EXPECT_EQ(DiscoverySession(kAllTypes, MediaType::video, DevicePosition::unspecified).devices().size(), 8u);
    // The list holds camera types only, so an audio search finds nothing even though a default
    // audio device exists.
    EXPECT_TRUE(DiscoverySession(kAllTypes, MediaType::audio, DevicePosition::unspecified).devices().empty());
    ASSERT_TRUE(defaultDevice(MediaType::audio));
    EXPECT_EQ(defaultDevice(MediaType::video)->localizedName(), "Back Camera");
}

TEST_F(DeviceLayer, SettersNeedTheConfigurationLock)
{
    auto wide = device("back-wide");
    const auto result = wide->setVideoZoomFactor(2);
    // ASSERT stops the test here if the setter succeeded, so error() is read only from a failed
    // result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, CaptureError::Code::notLockedForConfiguration);
    EXPECT_EQ(wide->videoZoomFactor(), 1);

    // Two locks and one unlock leave a count of one, so the zoom change still succeeds. The second
    // unlock brings the count to zero and releases the device.
    ASSERT_TRUE(wide->lockForConfiguration());
    ASSERT_TRUE(wide->lockForConfiguration());
    wide->unlockForConfiguration();
    EXPECT_TRUE(wide->setVideoZoomFactor(2)) << "locks are counted";
    wide->unlockForConfiguration();
    EXPECT_FALSE(wide->isLockedForConfiguration());
}

TEST_F(DeviceLayer, InjectedLockFailuresFailThenClear)
{
    auto wide = device("back-wide");
    // Exactly two failures are queued: the loop uses up both, and the third attempt must succeed
    // without any reset.
    backend_->failNextLocks(wide->uniqueID(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto locked = wide->lockForConfiguration();
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().code, CaptureError::Code::deviceLocked);
    }
    EXPECT_TRUE(wide->lockForConfiguration());
    wide->unlockForConfiguration();
}

TEST_F(DeviceLayer, NonFiniteValuesAreRefused)
{
    auto wide = device("back-wide");
    const auto before = wide->state();
    locked(*wide, [&] {
        // Every setter runs while this list is built, before any result is checked, so one wrongly
        // accepted value does not keep later calls from running. The ISO entry passes an invalid
        // time, which elsewhere stands for keeping the current duration, leaving NaN as the only
        // bad argument.
        const std::vector<std::pair<const char *, Device::Result>> results = {
            {"zoom", wide->setVideoZoomFactor(kNaN)},
            {"ramp", wide->rampToVideoZoomFactor(kInf, 1)},
            {"ramp rate", wide->rampToVideoZoomFactor(2, kNaN)},
            {"bias", wide->setExposureTargetBias(kInf)},
            {"iso", wide->setExposureModeCustom(Time::invalid(), kNaN)},
            {"lens", wide->setFocusModeLocked(-kInf)},
            {"gains", wide->setWhiteBalanceModeLocked({1, kNaN, 1})},
            {"focus point", wide->setFocusPointOfInterest({kNaN, 0.5})},
            {"exposure point", wide->setExposurePointOfInterest({0.5, kInf})},
        };
        for (const auto &[name, result] : results) {
            ASSERT_FALSE(result) << name;
            EXPECT_EQ(result.error().code, CaptureError::Code::invalidArgument) << name;
        }
    });
    // A refused call must leave no partial change. Comparing the exposure mode, for instance,
    // catches a switch to custom mode made before the ISO was validated.
    const auto after = wide->state();
    EXPECT_EQ(after.videoZoomFactor, before.videoZoomFactor);
    EXPECT_EQ(after.iso, before.iso);
    EXPECT_EQ(after.lensPosition, before.lensPosition);
    EXPECT_EQ(after.exposureMode, before.exposureMode);
    EXPECT_EQ(after.whiteBalanceGains, before.whiteBalanceGains);
}

TEST_F(DeviceLayer, ValuesAreClampedToTheActiveFormat)
{
    auto wide = device("back-wide");
    const auto format = wide->activeFormat();
    // An ASSERT inside the lambda returns from the lambda only; statements after this call in the
    // test body would still run.
    locked(*wide, [&] {
        // Finite values out of range are accepted and clamped, unlike NaN or infinity. Five
        // seconds and ISO 100000 both land on the format's maximum.
        ASSERT_TRUE(wide->setExposureModeCustom(Time::make(5, 1), 100000));
        EXPECT_EQ(wide->iso(), format->maxISO);
        EXPECT_EQ(wide->exposureDuration(), format->maxExposureDuration);
        ASSERT_TRUE(wide->setExposureModeCustom(Time::make(1, 10000000), 1));
        EXPECT_EQ(wide->iso(), format->minISO);
        EXPECT_EQ(wide->exposureDuration(), format->minExposureDuration);
        // Depends on the previous call having left ISO at the minimum; the two sentinels must not
        // disturb it.
        ASSERT_TRUE(wide->setExposureModeCustom(Time::invalid(), Device::kISOCurrent));
        EXPECT_EQ(wide->iso(), format->minISO) << "the current values are kept";
        ASSERT_TRUE(wide->setVideoZoomFactor(1000));
        EXPECT_EQ(wide->videoZoomFactor(), format->videoMaxZoomFactor);
        ASSERT_TRUE(wide->setVideoZoomFactor(0.2));
        EXPECT_EQ(wide->videoZoomFactor(), 1);
        ASSERT_TRUE(wide->setExposureTargetBias(12));
        EXPECT_EQ(wide->exposureTargetBias(), 8);
        ASSERT_TRUE(wide->setFocusModeLocked(1.7f));
        EXPECT_EQ(wide->lensPosition(), 1);
        // Each channel is clamped on its own: red rises from 0.5 to 1, green stays at 2, and blue
        // drops from 9 to the device maximum.
        ASSERT_TRUE(wide->setWhiteBalanceModeLocked({0.5f, 2, 9}));
        EXPECT_EQ(wide->deviceWhiteBalanceGains(), (WhiteBalanceGains{1, 2, wide->maxWhiteBalanceGain()}));
    });
}

TEST_F(DeviceLayer, FormatsAndFrameDurations)
{
    auto wide = device("back-wide");
    // A format belonging to another camera, used to show that a device accepts only formats of its
    // own.
    auto foreign = device("back-telephoto")->formats().front();
    locked(*wide, [&] {
        EXPECT_FALSE(wide->setActiveFormat(foreign));
        FormatPtr fast;
        for (const auto &f : wide->formats())
            if (f->dimensions == VideoDimensions{1920, 1080} && f->videoSupportedFrameRateRanges[0].maxFrameRate == 240)
                fast = f;
        ASSERT_TRUE(fast);
        ASSERT_TRUE(wide->setActiveFormat(fast));
        ASSERT_TRUE(wide->setActiveVideoMinFrameDuration(Time::make(1, 240)));
        ASSERT_TRUE(wide->setActiveVideoMaxFrameDuration(Time::make(1, 240)));
        EXPECT_EQ(wide->activeVideoMinFrameDuration(), Time::make(1, 240));
        // 1/480 s would mean 480 fps, above the format's 240. Frame durations out of range are
        // refused, where exposure values are clamped.
        const auto refused = wide->setActiveVideoMinFrameDuration(Time::make(1, 480));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, CaptureError::Code::invalidArgument);

        // A format that cannot run at the current rate falls back to 30 fps.
        ASSERT_TRUE(wide->setActiveFormat(wide->formats().front()));
        EXPECT_EQ(wide->activeVideoMinFrameDuration(), Time::make(1, 30));
        EXPECT_FALSE(wide->setActiveColorSpace(ColorSpace::appleLog)) << "the 720p format is sRGB only";
    });
}

TEST_F(DeviceLayer, ObserversGetInitialValuesAndChanges)
{
    auto wide = device("back-wide");
    std::vector<double> zooms;
    std::vector<FormatPtr> formats;
    // The final argument asks for an immediate call with the current value, which is why zooms
    // already holds 1 before any change. The id is kept for removal later.
    const auto zoomId = wide->addObserver(
        DeviceProperty::videoZoomFactor, [&](DeviceProperty, const PropertyValue &v) { zooms.push_back(std::get<double>(v)); },
        true);
    wide->addObserver(DeviceProperty::activeFormat,
                      [&](DeviceProperty, const PropertyValue &v) { formats.push_back(std::get<FormatPtr>(v)); }, false);
    EXPECT_EQ(zooms, std::vector<double>{1});
    locked(*wide, [&] {
        ASSERT_TRUE(wide->setVideoZoomFactor(3));
        ASSERT_TRUE(wide->setVideoZoomFactor(3));  // unchanged: no call
        // The format change reaches the second observer once and adds no zoom entry, so zooms ends
        // as 1, 3.
        ASSERT_TRUE(wide->setActiveFormat(wide->formats().back()));
    });
    EXPECT_EQ(zooms, (std::vector<double>{1, 3}));
    ASSERT_EQ(formats.size(), 1u);
    EXPECT_EQ(formats[0], wide->formats().back());
    wide->removeObserver(zoomId);
    // Going from 3 to 2 is a real change, so an unchanged count proves the observer was removed.
    locked(*wide, [&] { ASSERT_TRUE(wide->setVideoZoomFactor(2)); });
    EXPECT_EQ(zooms.size(), 2u);
    EXPECT_EQ(keyPath(DeviceProperty::iso), "device.ISO");
    EXPECT_EQ(keyPath(DeviceProperty::adjustingWhiteBalance), "device.isAdjustingWhiteBalance");
}

TEST_F(DeviceLayer, WhiteBalanceConversionsRoundTrip)
{
    auto wide = device("back-wide");
    // Holds the previous red-to-blue ratio, not a red gain. The temperatures below must stay in
    // ascending order for the rising comparison to hold.
    float previousRed = 0;
    for (float kelvin : {2500.0f, 3200.0f, 4000.0f, 5000.0f, 6500.0f, 8000.0f}) {
        for (float tint : {-50.0f, 0.0f, 40.0f}) {
            const auto gains = wide->deviceWhiteBalanceGains({kelvin, tint});
            // The smallest gain may not fall below 1; the small allowance absorbs float rounding.
            EXPECT_GE(std::min({gains.redGain, gains.greenGain, gains.blueGain}), 1.0f - 1e-6f);
            const auto back = wide->temperatureAndTintValues(gains);
            // The temperature tolerance is relative, 5 K at 2500 and 16 K at 8000. Tint uses an
            // absolute one because a relative tolerance would be zero at tint 0.
            EXPECT_NEAR(back.temperature, kelvin, kelvin * 0.002) << kelvin << " " << tint;
            EXPECT_NEAR(back.tint, tint, 0.05) << kelvin << " " << tint;
        }
        // Warmer light needs more blue gain; cooler light more red.
        const auto gains = wide->deviceWhiteBalanceGains({kelvin, 0});
        EXPECT_GT(gains.redGain / gains.blueGain, previousRed) << kelvin;
        previousRed = gains.redGain / gains.blueGain;
    }
}

TEST_F(DeviceLayer, CapabilitiesOfTheSecondPhone)
{
    setBackend(simulated::SimulatedBackend::make("iPhone9,1"));
    EXPECT_EQ(names(DiscoverySession(kAllTypes, MediaType::video, DevicePosition::back).devices()),
              std::vector<std::string>{"Back Camera"});
    EXPECT_TRUE(DiscoverySession(kAllTypes, MediaType::video, DevicePosition::front).devices().empty());
    // Copying the shared pointer keeps the device alive after the temporary session and its list
    // are gone.
    const auto wide = DiscoverySession(kAllTypes, MediaType::video, DevicePosition::back).devices().front();
    // Stays 0 if no 4K format exists, so the final check also fails when those formats are absent.
    double fastest4K = 0;
    for (const auto &format : wide->formats())
        if (format->dimensions == VideoDimensions{3840, 2160})
            fastest4K = std::max(fastest4K, format->videoSupportedFrameRateRanges.front().maxFrameRate);
    EXPECT_EQ(fastest4K, 30);
}

TEST(SimulatedPhones, DataFileListsBothPhonesAndRejectsBadData)
{
    const auto phones = simulated::SimulatedBackend::phones();
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[0].model, "iPhone14,2");
    EXPECT_EQ(phones[1].model, "iPhone9,1");
    // An unknown model name falls back to the first phone in the data instead of failing.
    EXPECT_EQ(simulated::SimulatedBackend::make("nonsense")->phone().model, "iPhone14,2");
    EXPECT_FALSE(simulated::SimulatedBackend::makeFromJson("{", ""));
    EXPECT_FALSE(simulated::SimulatedBackend::makeFromJson(R"({"phones":[]})", ""));
    // The requested model x is present, so the refusal has to come from its device entry, whose
    // type is unknown.
    EXPECT_FALSE(simulated::SimulatedBackend::makeFromJson(
        R"({"phones":[{"model":"x","name":"y","formatSets":{},"devices":[{"id":"a","name":"A","type":"nope"}]}]})", "x"));
    // Here the type is valid, but the device refers to a format set called missing while
    // formatSets is empty.
    EXPECT_FALSE(simulated::SimulatedBackend::makeFromJson(
        R"({"phones":[{"model":"x","name":"y","formatSets":{},"devices":[{"id":"a","name":"A",
            "type":"builtInWideAngleCamera","formats":"missing"}]}]})", "x"));
}
