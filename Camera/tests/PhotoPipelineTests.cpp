// The photo side of the camera against the simulated phone: settings factory,
// brackets, capture metadata, single shots of every type read by outside tools,
// requests that keep their own results, refusals and bursts.

#include <Camera/PhotoCapture.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Device/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../../Platform/Media/tests/StillTestSupport.h"

using namespace camera;
namespace cap = platform::capture;
namespace fs = std::filesystem;
using platform::dispatch::MainQueue;

namespace {

// A bounding box rather than an exact size: a 320 x 180 photo fits it at scale min(160/320,
// 120/180) = 0.5, so its thumbnail is expected to be 160 x 90.
constexpr cap::Size kThumb{160, 120};

// Declared ahead of the fixture because shootOne() calls it; the definition follows the class.
Metadata shotMetadata();

// Each test gets a running session on the simulated phone, with one camera input, one photo output
// and a PhotoCapture on top. A test copies config_, changes what it needs and issues the request;
// callbacks run while the test pumps the main queue, so nothing can be checked before runUntil()
// or drain(). The clock and backend are installed process-wide, which is why SetUp() and
// TearDown() have to stay paired.
class PhotoPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Time starts at one hour instead of zero and moves when a test calls advance(), which the
        // burst test does for its DNG frames.
        clock_ = std::make_shared<platform::dispatch::ManualClock>(
            platform::dispatch::Clock::TimePoint(std::chrono::hours(1)));
        platform::dispatch::setClock(clock_);
        // Device IDs are looked up with this model name as prefix, so the string here and the
        // "iPhone14,2:" below have to change together.
        backend_ = cap::simulated::SimulatedBackend::make("iPhone14,2");
        cap::setBackend(backend_);
        session_ = cap::Session::make();
        output_ = cap::PhotoOutput::make();
        session_->beginConfiguration();
        // A failed ASSERT in SetUp() makes the test framework skip the test body but still run
        // TearDown().
        ASSERT_TRUE(session_->addInput(*cap::DeviceInput::make(backend_->device("iPhone14,2:" + deviceID()))));
        ASSERT_TRUE(session_->addOutput(output_));
        session_->commitConfiguration();
        session_->startRunning();
        // The smallest format (1280 x 720 photos) keeps full-size brackets and bursts quick.
        auto camera = backend_->device("iPhone14,2:" + deviceID());
        ASSERT_TRUE(camera->lockForConfiguration());
        ASSERT_TRUE(camera->setActiveFormat(camera->formats().front()));
        camera->unlockForConfiguration();
        // Checked after the format switch: the later tests depend on the small photo size, and a
        // reordered format list would show up here first.
        ASSERT_EQ(output_->maxPhotoDimensions(), (platform::media::VideoDimensions{1280, 720}));
        pipeline_ = std::make_shared<PhotoCapture>(output_);
        // A quarter of the format's width and height, so the 16:9 shape is kept. The sizes the
        // tools report in later tests (320 x 180, thumbnail 160 x 90) follow from this value.
        config_.preferredDimensions = platform::media::VideoDimensions{320, 180};
        dir_ = still_test::makeTempDir("photos");
    }
    // The session stops first and the pipeline is released while the simulated backend and manual
    // clock are still installed; only then are those two reset. HEVC is switched back on for every
    // test, since the refusal test turns it off for the whole process.
    void TearDown() override
    {
        session_->stopRunning();
        cap::simulated::setPhotoCodecAvailable(cap::VideoCodecType::hevc(), true);
        pipeline_.reset();
        cap::setBackend(nullptr);
        platform::dispatch::setClock(nullptr);
        fs::remove_all(dir_);
    }
    // Called from SetUp() and not from a constructor, so a derived fixture's override takes
    // effect.
    virtual std::string deviceID() const { return "back-wide"; }

    // Counts the capture-start callbacks and keeps results in order of arrival, each as a
    // data/error pair just as the callback delivered it.
    struct Results {
        int willCapture = 0;
        std::vector<std::pair<std::optional<PhotoCaptureOutputData>, std::optional<PhotoError>>> results;
    };
    // Issues one request and pumps the main queue until `expected` results came.
    std::shared_ptr<Results> shoot(const PhotoConfiguration &c, std::size_t expected,
                                   const std::optional<Metadata> &metadata = std::nullopt)
    {
        // Shared with the callbacks by value: if the wait below times out, a late callback still
        // writes to live memory instead of a dead stack frame.
        auto r = std::make_shared<Results>();
        pipeline_->capturePhoto(
            c, kThumb, metadata, [r] { ++r->willCapture; },
            [r](std::optional<PhotoCaptureOutputData> d, std::optional<PhotoError> e) {
                r->results.emplace_back(std::move(d), std::move(e));
            });
        // The wait accepts more results than asked for, and drain() then runs what is still
        // queued, so a surplus callback shows up in the caller's exact size check. EXPECT is used
        // because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(MainQueue::runUntil([&] { return r->results.size() >= expected; }, std::chrono::seconds(60)));
        MainQueue::drain();
        return r;
    }
    // One photo of `codec` with a shot's metadata.
    std::shared_ptr<Results> shootOne(const PhotoCodec &codec)
    {
        PhotoConfiguration config = config_;
        config.codec = codec;
        return shoot(config, 1, shotMetadata());
    }
    // The path is returned even if the write failed; the failure is recorded and the tool that
    // reads the file then fails too. Callers use a different name for each photo within a test.
    fs::path save(const std::string &name, const platform::media::Bytes &bytes)
    {
        EXPECT_TRUE(platform::media::writeFileExclusively(dir_ / name, bytes));
        return dir_ / name;
    }

    std::shared_ptr<platform::dispatch::ManualClock> clock_;
    std::shared_ptr<cap::simulated::SimulatedBackend> backend_;
    std::shared_ptr<cap::Session> session_;
    std::shared_ptr<cap::PhotoOutput> output_;
    std::shared_ptr<PhotoCapture> pipeline_;
    PhotoConfiguration config_;
    fs::path dir_;
};

Metadata shotMetadata()
{
    Location where;
    where.latitude = -33.9;
    where.longitude = 151.2;
    where.altitude = 12;
    where.horizontalAccuracy = 5;
    where.course = std::numeric_limits<double>::quiet_NaN();  // not written
    where.speed = -1;                                         // unknown: not written
    where.timestamp = std::chrono::system_clock::from_time_t(1735680600);  // 2024-12-31 21:30:00 UTC
    return Metadata({{"LensModel", "Vantor Anamorphic 1.33x"}, {"LensMake", Metadata::Constants::lensMake}},
                    {{"Make", "Apple"}}, where, Heading{270.5}, "Vantor Anamorphic 1.33x");
}

}  // namespace

TEST(PhotoSettings, BracketConfigurationAndExposures)
{
    // No error means the call has to succeed and store the bracket, including an empty one, which
    // clears the setting.
    struct Case {
        std::optional<BracketedCaptureConfiguration> bracket;
        std::optional<BracketingError> error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Even and negative counts are refused, as is a range whose minimum is not below zero. NaN has
    // its own row because every ordered comparison with it is false, so a plain min >= 0 check
    // would let it through. A count of 1 is accepted.
    const Case cases[] = {
        {BracketedCaptureConfiguration{{-2, 2}, 4}, BracketingError::invalidExposureCount},
        {BracketedCaptureConfiguration{{-2, 2}, -1}, BracketingError::invalidExposureCount},
        {BracketedCaptureConfiguration{{0, 2}, 3}, BracketingError::invalidMinMax},
        {BracketedCaptureConfiguration{{nan, 2}, 3}, BracketingError::invalidMinMax},
        {BracketedCaptureConfiguration{{-1, 1}, 1}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        PhotoConfiguration config;
        // Starts from a valid bracket that no case uses, so both a refused call that overwrites it
        // and a clearing call that leaves it behind are noticed.
        config.bracketedCaptureConfiguration = BracketedCaptureConfiguration{{-3, 3}, 5};
        const auto before = config.bracketedCaptureConfiguration;
        auto result = setBracketedExposureSettings(config, c.bracket);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            EXPECT_EQ(config.bracketedCaptureConfiguration, before);  // nothing stored
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(config.bracketedCaptureConfiguration, c.bracket);
        }
    }
    struct Exposures {
        float min, max;
        int count;
        std::vector<float> expected;
    };
    // Each side of zero is divided on its own and zero is always included: for -3 to 1.5 with 7
    // shots, three steps of 1 lead up to zero and three of 0.5 lead away from it. Counts 1 and 4
    // both give three values, so the result's length can differ from the count. All values are
    // exact in binary, which lets the vectors be compared with ==.
    const Exposures exposures[] = {
        {-2, 2, 3, {-2, 0, 2}},
        {-2, 2, 5, {-2, -1, 0, 1, 2}},
        {-3, 1.5f, 7, {-3, -2, -1, 0, 0.5f, 1, 1.5f}},
        {-1, 1, 1, {-1, 0, 1}},
        {-2, 2, 4, {-2, 0, 2}},
    };
    for (const auto &e : exposures)
        EXPECT_EQ(buildExposures(e.min, e.max, e.count), e.expected) << e.count;
}

TEST(PhotoMetadata, StillDictionary)
{
    const auto m = shotMetadata();
    // With no options nothing is written, even though this metadata holds EXIF, TIFF and location
    // values. The second argument is independent of the options, as the next check shows.
    EXPECT_EQ(m.getMetadata({}, std::nullopt), platform::media::ImageProperties::object());
    EXPECT_EQ(m.getMetadata({}, "ABC"), (platform::media::ImageProperties{{"{MakerApple}", {{"17", "ABC"}}}}));
    // Model and Software given by the caller are replaced with the device's and program's own
    // values, while a Make from the caller is kept.
    Metadata empty({}, {{"Model", "custom"}, {"Software", "x"}, {"Make", "Kept"}}, std::nullopt, Heading{10}, {});
    const auto d = empty.getMetadata({Metadata::Options::exif, Metadata::Options::tiff, Metadata::Options::location},
                                     std::nullopt);
    EXPECT_EQ(d["{Exif}"], platform::media::ImageProperties::object());
    EXPECT_EQ(d["{TIFF}"]["Make"], "Kept");
    EXPECT_EQ(d["{TIFF}"]["Model"], platform::device::modelName());
    EXPECT_EQ(d["{TIFF}"]["Software"], Metadata::softwareText());
    EXPECT_FALSE(d.contains("{GPS}"));  // a heading without a location writes nothing
    // Coordinates are stored as magnitudes with the hemisphere in a separate Ref entry. The exact
    // entry count below also catches a course or speed entry that slipped in.
    const auto gps = m.getMetadata({Metadata::Options::location}, std::nullopt)["{GPS}"];
    EXPECT_EQ(gps["LatitudeRef"], "S");
    EXPECT_EQ(gps["Latitude"], 33.9);
    EXPECT_EQ(gps["LongitudeRef"], "E");
    EXPECT_EQ(gps["TimeStamp"], "21:30:00");
    EXPECT_EQ(gps["DateStamp"], "2024:12:31");
    EXPECT_EQ(gps["ImgDirection"], 270.5);
    EXPECT_EQ(gps.size(), 14u);
    // 23 characters: "VNTR_" is 5, then 8 digits, an underscore and 9 digits.
    const auto prefix = Metadata::fileNamePrefix();
    EXPECT_EQ(prefix.size(), 23u);
    EXPECT_TRUE(std::regex_match(prefix, std::regex("VNTR_[0-9]{8}_[0-9]{9}"))) << prefix;
}

TEST_F(PhotoPipeline, SettingsFactoryFormats)
{
    namespace f = photo_settings_factory;
    // An empty processed or raw value means the format must lack that half, not that it goes
    // unchecked.
    struct Case {
        const char *name;
        PhotoCodec codec;
        std::optional<cap::PhotoFormat> processed;
        std::optional<platform::media::FourCharCode> raw;
    };
    // The 0.8 passed to captureFormat() is expected only in the JPEG and HEVC formats of
    // processed-only shots. The JPEG beside a RAW carries no quality, hence the separate value
    // without one, and TIFF is described by a pixel format instead of a codec.
    const cap::PhotoFormat jpeg08{cap::VideoCodecType::jpeg(), 0.8, std::nullopt};
    const cap::PhotoFormat hevc08{cap::VideoCodecType::hevc(), 0.8, std::nullopt};
    const cap::PhotoFormat jpeg{cap::VideoCodecType::jpeg(), std::nullopt, std::nullopt};
    const cap::PhotoFormat tiff{std::nullopt, std::nullopt, platform::media::fourCC("BGRA")};
    const Case cases[] = {
        {"jpeg", PhotoCodec::jpeg(), jpeg08, std::nullopt},
        {"heif", PhotoCodec::heif(), hevc08, std::nullopt},
        {"tiff ignores quality", PhotoCodec::tiff(), tiff, std::nullopt},
        {"raw only", PhotoCodec::raw(std::nullopt), std::nullopt, cap::kBayerRAWPixelFormat},
        // The counterpart the codec names, not the output's first codec (HEVC).
        {"raw+jpeg", PhotoCodec::raw(PhotoCodecType::jpeg), jpeg, cap::kBayerRAWPixelFormat},
        {"proraw", PhotoCodec::proRaw(std::nullopt), std::nullopt, cap::kProRAWPixelFormat},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = f::captureFormat(c.codec, *output_, 0.8);
        EXPECT_EQ(format.processedFormat, c.processed);
        EXPECT_EQ(format.rawFormat, c.raw);
    }
    PhotoConfiguration raw = config_;
    raw.codec = PhotoCodec::raw(std::nullopt);
    // Set explicitly, so that an empty value in the resulting settings proves the factory did not
    // copy it.
    raw.photoQualityPrioritization = cap::QualityPrioritization::balanced;
    auto rawSettings = f::getCaptureSettings(raw, *output_, kThumb, std::nullopt);
    EXPECT_FALSE(rawSettings->photoQualityPrioritization.has_value());  // Bayer RAW: left alone
    ASSERT_TRUE(rawSettings->rawEmbeddedThumbnailPhotoFormat);
    EXPECT_EQ(rawSettings->rawEmbeddedThumbnailPhotoFormat->width, 160);

    // The same configuration goes through the burst and the standard factory, so every difference
    // below comes from the factory: a burst turns the flash off, prefers speed and ignores the
    // preferred dimensions, while a single shot keeps both flash and dimensions.
    PhotoConfiguration flash = config_;
    flash.flashMode = cap::FlashMode::on;
    auto burst = f::getBurstCaptureSettings(flash, *output_, kThumb, shotMetadata());
    EXPECT_EQ(burst->flashMode, cap::FlashMode::off);
    EXPECT_EQ(burst->photoQualityPrioritization, cap::QualityPrioritization::speed);
    EXPECT_FALSE(burst->maxPhotoDimensions.has_value());
    EXPECT_TRUE(burst->metadata.contains("{GPS}"));
    auto standard = f::getCaptureSettings(flash, *output_, kThumb, std::nullopt);
    EXPECT_EQ(standard->flashMode, cap::FlashMode::on);
    EXPECT_EQ(standard->maxPhotoDimensions, config_.preferredDimensions);
    EXPECT_FALSE(standard->isAutoRedEyeReductionEnabled);

    // A burst template without a processed type is named as JPEG.
    EXPECT_EQ(f::activePhotoCodec(*cap::PhotoSettings::makeRaw(cap::kBayerRAWPixelFormat, jpeg)),
              PhotoCodec::raw(PhotoCodecType::jpeg));
    // These settings have no codec, so TIFF has to be recognized from the uncompressed pixel
    // format.
    EXPECT_EQ(f::activePhotoCodec(*cap::PhotoSettings::make(tiff)), PhotoCodec::tiff());
}

// Each codec goes the whole way: request, result, file on disk, then tags read by exiftool, with
// heif-info and dcraw as second opinions on HEIC and DNG.
TEST_F(PhotoPipeline, SingleShotsEndInFilesThatToolsRead)
{
    struct Case {
        const char *name;
        PhotoCodec codec;
        const char *extension;
    };
    const Case cases[] = {
        {"jpeg", PhotoCodec::jpeg(), "jpg"},
        {"heif", PhotoCodec::heif(), "heic"},
        {"tiff", PhotoCodec::tiff(), "tif"},
        {"raw+jpeg", PhotoCodec::raw(PhotoCodecType::jpeg), "dng"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = shootOne(c.codec);
        ASSERT_EQ(r->results.size(), 1u);
        EXPECT_EQ(r->willCapture, 1);
        const auto &[data, error] = r->results[0];
        ASSERT_TRUE(data.has_value());
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(data->codec, c.codec);
        EXPECT_FALSE(data->bracketedEV.has_value());
        ASSERT_TRUE(data->processedImageData.has_value());
        // Raw data has to be present exactly when the codec is a RAW one, so a stray raw photo on
        // a JPEG shot fails as well.
        EXPECT_EQ(data->rawImageData.has_value(), c.codec.isRaw());
        // For RAW+JPEG only the DNG is saved here; the JPEG half is read back in
        // StillsReadBackAsPhotoToolsExpect.
        const auto path = save(std::string("shot.") + c.extension,
                               c.codec.isRaw() ? *data->rawImageData : *data->processedImageData);
        const auto tags = still_test::exiftool(path);
        // The second argument is returned when the tag is missing, and each default is chosen so
        // that the check then fails.
        EXPECT_EQ(tags.value("Orientation", 0), 1);
        EXPECT_GT(tags.value("ExposureTime", 0.0), 0.0);
        EXPECT_GT(tags.value("ISO", 0), 0);
        EXPECT_EQ(tags.value("LensModel", ""), "Vantor Anamorphic 1.33x");
        // The reader gives signed degrees, so this also covers the hemisphere reference. The
        // tolerance is needed because EXIF stores coordinates as fractions.
        EXPECT_NEAR(tags.value("GPSLatitude", 0.0), -33.9, 1e-6);
        EXPECT_NEAR(tags.value("GPSLongitude", 0.0), 151.2, 1e-6);
        EXPECT_NEAR(tags.value("GPSImgDirection", 0.0), 270.5, 1e-6);
        EXPECT_FALSE(tags.contains("GPSDestBearing"));  // NaN course
        EXPECT_FALSE(tags.contains("GPSSpeed"));        // unknown speed
        // Converted to std::string because == on two C strings would compare pointers.
        if (std::string(c.extension) == "heic") {
            // Error output is merged in so that a missing or failing tool explains itself in the
            // assertion message.
            const auto info = still_test::run("heif-info " + still_test::quoted(path) + " 2>&1");
            EXPECT_NE(info.find("image: 320x180"), std::string::npos) << info;
        }
        if (std::string(c.extension) == "dng") {
            const auto info = still_test::run("dcraw -i -v " + still_test::quoted(path) + " 2>&1");
            EXPECT_NE(info.find("Filter pattern: RG/GB"), std::string::npos) << info;
            EXPECT_NE(info.find("320 x 180"), std::string::npos) << info;
        }
    }
    // A request has to leave the in-flight list once its results are delivered; one left behind by
    // any codec above shows here.
    EXPECT_EQ(pipeline_->inFlightRequestCount(), 0u);
}

TEST_F(PhotoPipeline, BracketGivesOneResultPerShotAndOneStart)
{
    PhotoConfiguration config = config_;
    ASSERT_TRUE(setBracketedExposureSettings(config, BracketedCaptureConfiguration{{-2, 2}, 3}));
    auto r = shoot(config, 3);
    ASSERT_EQ(r->results.size(), 3u);
    EXPECT_EQ(r->willCapture, 1);
    // Sets make the check independent of arrival order, and a repeated shot number or a second
    // capture ID changes their contents. bracketedEV holds the shot's position from 1 to 3, not
    // its exposure value: the bracket from -2 to 2 yields 1, 2, 3.
    std::set<int> evs;
    std::set<std::int64_t> ids;
    for (const auto &[data, error] : r->results) {
        ASSERT_TRUE(data && data->bracketedEV);
        EXPECT_FALSE(error);
        evs.insert(*data->bracketedEV);
        ids.insert(data->captureID);
        ASSERT_TRUE(data->processedImageData);
    }
    EXPECT_EQ(evs, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(PhotoPipeline, EachRequestKeepsItsOwnResults)
{
    auto first = std::make_shared<std::vector<std::int64_t>>();
    auto second = std::make_shared<std::vector<std::int64_t>>();
    PhotoConfiguration tiff = config_;
    tiff.codec = PhotoCodec::tiff();
    // Both requests are issued before the main queue is pumped, so they overlap. A failed result
    // is recorded as -1, which keeps the count right and can be told apart in the log.
    pipeline_->capturePhoto(config_, kThumb, std::nullopt, nullptr,
                            [first](auto d, auto) { first->push_back(d ? d->captureID : -1); });
    pipeline_->capturePhoto(tiff, kThumb, std::nullopt, nullptr,
                            [second](auto d, auto) { second->push_back(d ? d->captureID : -1); });
    // Waiting on the combined count matters: if both results went to one request, the wait would
    // still end and the size checks below would show 2 and 0.
    ASSERT_TRUE(MainQueue::runUntil([&] { return first->size() + second->size() >= 2; }, std::chrono::seconds(60)));
    MainQueue::drain();
    ASSERT_EQ(first->size(), 1u);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_NE(first->front(), second->front());
    // Capture IDs grow in the order of the requests.
    EXPECT_LT(first->front(), second->front());
}

TEST_F(PhotoPipeline, RefusedRequestReportsOnceAndTheSessionRuns)
{
    // This switch is a free function, not part of the fixture's objects; TearDown() puts it back.
    cap::simulated::setPhotoCodecAvailable(cap::VideoCodecType::hevc(), false);
    PhotoConfiguration heif = config_;
    heif.codec = PhotoCodec::heif();
    // shoot() drains the queue after the first result, so a size of exactly one shows that the
    // refusal was not reported twice.
    auto r = shoot(heif, 1);
    ASSERT_EQ(r->results.size(), 1u);
    EXPECT_FALSE(r->results[0].first.has_value());
    ASSERT_TRUE(r->results[0].second.has_value());
    EXPECT_EQ(description(*r->results[0].second), cap::photo_error::missingCodec);
    EXPECT_TRUE(session_->isRunning());
    EXPECT_EQ(pipeline_->inFlightRequestCount(), 0u);
    // HEVC is still unavailable here; a request with the fixture's own configuration has to
    // succeed on the same pipeline and session.
    auto ok = shoot(config_, 1);
    ASSERT_TRUE(ok->results[0].first.has_value());
}

TEST_F(PhotoPipeline, BurstWritesOneFilePerFrameAndCountsOnce)
{
    struct Case {
        const char *name;
        PhotoCodec codec;
        std::vector<std::string> extensions;  // files per frame
    };
    const Case cases[] = {
        {"jpeg", PhotoCodec::jpeg(), {"JPG"}},
        {"raw+jpeg", PhotoCodec::raw(PhotoCodecType::jpeg), {"DNG", "JPG"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir_ / c.name;
        PhotoConfiguration config = config_;
        config.codec = c.codec;
        std::vector<int> counts;
        std::vector<fs::path> saved;
        int ended = 0;
        EXPECT_FALSE(pipeline_->isCapturingBurst());
        // The callbacks capture this iteration's locals by reference, so the loop body may not end
        // before all frames and files have reported; the second wait below ensures that. The
        // folder is not created here, the burst has to do it.
        pipeline_->beginBurstCapture(
            folder, config, kThumb, std::nullopt, [&](int n) { counts.push_back(n); },
            [&](std::optional<fs::path> p, std::optional<PhotoError> e) {
                EXPECT_FALSE(e.has_value());
                if (p)
                    saved.push_back(*p);
            });
        EXPECT_TRUE(pipeline_->isCapturingBurst());
        const bool dng = c.codec.isRaw();
        // DNG frames wait on the clock between frames.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // The manual clock has to be moved inside the polling condition; otherwise a DNG
                // burst would never reach its next frame and the wait would time out.
                if (dng)
                    clock_->advance(std::chrono::milliseconds(100));
                return counts.size() >= 3;
            },
            std::chrono::seconds(60)));
        pipeline_->endBurstCapture([&] { ++ended; });
        // Checked without pumping the queue: the burst is over and the completion has run by the
        // time endBurstCapture() returns.
        EXPECT_FALSE(pipeline_->isCapturingBurst());
        EXPECT_EQ(ended, 1);
        // Frames already issued still finish.
        ASSERT_TRUE(MainQueue::runUntil(
            [&] {
                // Both conditions are needed, because files may be reported separately from the
                // requests. With three RAW+JPEG frames, 3 x 2 = 6 saved paths are expected.
                return pipeline_->inFlightRequestCount() == 0 && saved.size() == counts.size() * c.extensions.size();
            },
            std::chrono::seconds(60)));
        MainQueue::drain();
        const int frames = int(counts.size());
        // The running count goes up by one per frame, not per file, so a RAW+JPEG frame is counted
        // once.
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(counts[std::size_t(i)], i + 1);
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        ASSERT_EQ(names.size(), std::size_t(frames) * c.extensions.size());
        // "VNTR_BURST_" is 11 characters long, and the next 8 are the burst's identifier. It is
        // taken from the first name and then required in all the others, so every file must share
        // it. The size check above rules out an empty set.
        const std::string uuid = names.begin()->substr(11, 8);
        // Frame numbers in file names start at 0, whereas the reported counts start at 1: count 3
        // belongs to the file numbered 2.
        for (int i = 0; i < frames; ++i)
            for (const auto &ext : c.extensions)
                EXPECT_TRUE(names.count(fmt::format("VNTR_BURST_{}_{}.{}", uuid, i, ext)))
                    << "frame " << i << " " << ext;
        // Checked again after the remaining frames have finished, in case their completion
        // triggers the callback a second time.
        EXPECT_EQ(ended, 1);
    }
}

TEST_F(PhotoPipeline, BurstFileThatCannotBeWrittenIsReported)
{
    // A regular file stands where the burst's parent folder would be, so creating the folder below
    // it fails whatever the permissions are.
    const auto blocker = dir_ / "not-a-folder";
    ASSERT_TRUE(platform::media::writeFileExclusively(blocker, {1}));
    std::vector<PhotoError> errors;
    int counts = 0;
    pipeline_->beginBurstCapture(
        blocker / "burst", config_, kThumb, std::nullopt, [&](int) { ++counts; },
        [&](std::optional<fs::path> p, std::optional<PhotoError> e) {
            EXPECT_FALSE(p.has_value());
            if (e)
                errors.push_back(*e);
        });
    ASSERT_TRUE(MainQueue::runUntil([&] { return !errors.empty(); }, std::chrono::seconds(60)));
    pipeline_->endBurstCapture(nullptr);
    // Every captured frame's write has answered: none is still running when the folder
    // (and the file that blocks the burst's folder) is removed.
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return pipeline_->inFlightRequestCount() == 0 && int(errors.size()) == counts; },
        std::chrono::seconds(60)));
    MainQueue::drain();
    // PhotoError is a variant; get_if gives null if the failure was reported as another kind of
    // error.
    const auto *burstError = std::get_if<BurstError>(&errors.front());
    ASSERT_TRUE(burstError);
    EXPECT_EQ(burstError->reason, platform::media::StillImageError::writeFailed);
    // The blocking file still has its single byte: the failed burst neither replaced nor truncated
    // it.
    EXPECT_EQ(platform::media::Bytes{1}, still_test::readFile(blocker));
}

TEST(PhotoMetadata, SoftwareTagNamesTheProgramAndItsVersion)
{
    // A null name or version means the environment variable is unset, while "" means it is set but
    // empty. The rows expect a missing name to fall back to "Vantor" and an empty version to add
    // no trailing space.
    struct Case {
        const char *name, *version;
        const char *software;
    };
    const Case cases[] = {
        {nullptr, nullptr, "Vantor"},
        {nullptr, "2.4", "Vantor 2.4"},
        {"Vantor Pro", "", "Vantor Pro"},
        {"Vantor Pro", "2.4.1", "Vantor Pro 2.4.1"},
    };
    const auto dir = still_test::makeTempDir("software");
    auto picture = platform::media::PixelBuffer::make(8, 8, platform::media::pixel_format::bgra32);
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.software);
        // Both variables are set or removed in every round, so no value carries over from the
        // previous case. As all cases run in one process, the Software text must not be cached
        // after its first use.
        for (const auto &[variable, value] : {std::pair{"VANTOR_DISPLAY_NAME", c.name}, {"VANTOR_SHORT_VERSION", c.version}})
            value ? ::setenv(variable, value, 1) : ::unsetenv(variable);
        // Nothing is supplied by the caller, so the tag in the file can come only from the
        // program's own values.
        Metadata metadata({}, {}, std::nullopt, std::nullopt, std::nullopt);
        auto tiff = platform::media::encodeTIFF(
            *picture, {.properties = metadata.getMetadata({Metadata::Options::tiff}, std::nullopt)});
        ASSERT_TRUE(tiff.has_value());
        const auto path = dir / fmt::format("{}.tif", index++);
        ASSERT_TRUE(platform::media::writeFileExclusively(path, *tiff));
        // -s3 prints the bare value without a tag name, followed by a newline.
        EXPECT_EQ(still_test::run("exiftool -s3 -Software " + still_test::quoted(path)), std::string(c.software) + "\n");
    }
    ::unsetenv("VANTOR_DISPLAY_NAME");
    ::unsetenv("VANTOR_SHORT_VERSION");
    fs::remove_all(dir);
}

TEST_F(PhotoPipeline, StillsReadBackAsPhotoToolsExpect)
{
    struct Case {
        const char *name;
        PhotoCodec codec;
        const char *processed, *raw;  // file names, none where the shot has no such photo
    };
    // The RAW+JPEG pair has its own base name so that its files do not collide with those of the
    // earlier shots.
    const Case cases[] = {
        {"jpeg", PhotoCodec::jpeg(), "shot.jpg", nullptr},
        {"heif", PhotoCodec::heif(), "shot.heic", nullptr},
        {"tiff", PhotoCodec::tiff(), "shot.tif", nullptr},
        {"dng", PhotoCodec::raw(std::nullopt), nullptr, "shot.dng"},
        {"raw+jpeg", PhotoCodec::raw(PhotoCodecType::jpeg), "pair.jpg", "pair.dng"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = shootOne(c.codec);
        ASSERT_EQ(r->results.size(), 1u);
        const auto &data = r->results[0].first;
        ASSERT_TRUE(data.has_value());
        std::vector<fs::path> files;
        if (c.processed) {
            ASSERT_TRUE(data->processedImageData.has_value());
            files.push_back(save(c.processed, *data->processedImageData));
        }
        if (c.raw) {
            ASSERT_TRUE(data->rawImageData.has_value());
            files.push_back(save(c.raw, *data->rawImageData));
        }
        // Collects one time per file of the shot; a single element at the end means that all of
        // them agree.
        std::set<std::string> captureTimes;
        for (const auto &path : files) {
            SCOPED_TRACE(path.filename().string());
            const auto tags = still_test::exiftool(path);
            const std::string time = tags.value("SubSecDateTimeOriginal", "");
            // Milliseconds and a UTC offset are both required, as in 2024:12:31
            // 21:30:00.000+00:00; a time without either does not match.
            EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}:\d\d:\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
                << time;
            captureTimes.insert(time);
            EXPECT_EQ(tags.value("FocalLengthIn35mmFormat", 0), 26);
            EXPECT_EQ(still_test::missingRequiredTags(path), "");
            const auto ext = path.extension().string();
            if (ext == ".heic") {
                const auto info = still_test::run("heif-info " + still_test::quoted(path) + " 2>&1");
                EXPECT_NE(info.find("thumbnail: 160x90"), std::string::npos) << info;
            } else if (ext == ".dng") {
                // dcraw -e -c writes the embedded preview to standard output. That output is
                // decoded as a JPEG, so messages are discarded here instead of merged in as for
                // the text reports.
                const auto preview = still_test::decodeJpeg(
                    still_test::run("dcraw -e -c " + still_test::quoted(path) + " 2>/dev/null"));
                EXPECT_EQ(preview.width, 320);  // the whole photo: smaller than a preview's limit
                EXPECT_EQ(still_test::embeddedPicture(path, "PreviewImage").width, 320);
            } else {
                const auto thumbnail = still_test::embeddedPicture(path, "ThumbnailImage");
                EXPECT_EQ(thumbnail.width, 160);
                EXPECT_EQ(thumbnail.height, 90);
            }
        }
        EXPECT_EQ(captureTimes.size(), 1u) << "the RAW and JPEG of a shot carry the same capture time";
    }

    // A bracket's three files differ by two stops each in ExposureTime × ISO.
    PhotoConfiguration bracket = config_;
    ASSERT_TRUE(setBracketedExposureSettings(bracket, BracketedCaptureConfiguration{{-2, 2}, 3}));
    auto r = shoot(bracket, 3, shotMetadata());
    ASSERT_EQ(r->results.size(), 3u);
    // In log2 one stop is 1.0, so shots two stops apart differ by a factor of 4 in the product and
    // by 2.0 here. Multiplying time by ISO makes the check independent of which of the two the
    // camera changed. A missing tag gives log2(0), which is minus infinity and fails the
    // comparison.
    std::map<int, double> exposure;  // log2(ExposureTime × ISO) by shot
    for (const auto &[data, error] : r->results) {
        ASSERT_TRUE(data && data->bracketedEV && data->processedImageData);
        const auto tags = still_test::exiftool(save(fmt::format("bracket{}.jpg", *data->bracketedEV), *data->processedImageData));
        exposure[*data->bracketedEV] = std::log2(tags.value("ExposureTime", 0.0) * tags.value("ISO", 0.0));
    }
    // Shot 1 is the darkest and shot 3 the brightest, following -2, 0, 2. The tolerance leaves
    // room for rounding in the stored tags.
    EXPECT_NEAR(exposure[2] - exposure[1], 2.0, 0.05);
    EXPECT_NEAR(exposure[3] - exposure[2], 2.0, 0.05);
}
