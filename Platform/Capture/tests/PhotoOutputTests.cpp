// The photo output against the simulated phone: callbacks in order on the
// output's own thread, real files of every type, refusals that leave the
// session running, brackets, and a RAW mosaic that dcraw develops into the
// scene's colour chart.

#include <Platform/Capture/Photo.h>
#include <Platform/Capture/Session.h>

#include <cmath>
#include <condition_variable>
#include <ctime>
#include <map>
#include <set>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../../Media/tests/StillTestSupport.h"
#include "Fixture.h"

using namespace capture_test;
namespace media = platform::media;

namespace {

// Records what a capture reports, so that the test can inspect it after the capture is over.
// Callbacks arrive on another thread, so they fill the fields under the mutex. After wait()
// returns, the tests read the fields without locking, which relies on didFinishCapture being the
// last callback. An instance serves one capture, because nothing sets finished back to false.
class RecordingDelegate final : public PhotoCaptureDelegate {
public:
    void willBeginCapture(const ResolvedPhotoSettings &r) override { note("willBegin", r); }
    void willCapturePhoto(const ResolvedPhotoSettings &r) override { note("willCapture", r); }
    void didCapturePhoto(const ResolvedPhotoSettings &r) override { note("didCapture", r); }
    // Photos go into the same events list as the named callbacks, so one comparison covers their
    // order among them. The photo and its error are pushed together, which keeps photos[i] and
    // photoErrors[i] in step. No id is recorded here, since this callback gets no resolved
    // settings.
    void didFinishProcessingPhoto(const CapturePhoto &photo, const std::optional<CaptureError> &error) override
    {
        std::lock_guard lock(mutex);
        events.push_back(photo.isRawPhoto ? "raw" : "processed");
        photos.push_back(photo);
        photoErrors.push_back(error);
        threads.push_back(std::this_thread::get_id());
    }
    void didFinishCapture(const ResolvedPhotoSettings &r, const std::optional<CaptureError> &e) override
    {
        // note() takes the mutex itself and std::mutex is not recursive, so it has to run before
        // the lock below is taken.
        note("didFinish", r);
        std::lock_guard lock(mutex);
        finishError = e;
        // Set under the same lock as finishError and after the event was noted, so a woken waiter
        // sees the complete record.
        finished = true;
        done.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate covers a capture that finished before wait() was called as well as
        // spurious wakeups. There is no timeout: without a didFinishCapture the test blocks here.
        done.wait(lock, [&] { return finished; });
    }

    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::vector<std::string> events;
    // One entry per callback that carries resolved settings, so a complete capture gives four
    // however many photos it delivers. The indices therefore do not match those of events or
    // photos.
    std::vector<std::int64_t> ids;
    std::vector<std::thread::id> threads;
    std::vector<CapturePhoto> photos;
    std::vector<std::optional<CaptureError>> photoErrors;
    // Stays empty when the capture finishes without an error.
    std::optional<CaptureError> finishError;

private:
    void note(const char *what, const ResolvedPhotoSettings &r)
    {
        std::lock_guard lock(mutex);
        events.push_back(what);
        ids.push_back(r.uniqueID);
        threads.push_back(std::this_thread::get_id());
    }
};

const PhotoFormat kJPEG{VideoCodecType::jpeg(), 0.8, std::nullopt};
const PhotoFormat kHEVC{VideoCodecType::hevc(), 0.8, std::nullopt};
// Names a pixel format and no codec, the reverse of the two above; the tests expect a TIFF file
// from it.
const PhotoFormat kTIFF{std::nullopt, std::nullopt, platform::media::pixel_format::bgra32};

// Tells a file's type from its leading bytes, not from what the photo claims to be. A DNG is built
// on TIFF, so RAW photos come out as "tiff" too. Sizes are tested before any byte is read, and
// short or unknown data gives "?".
std::string magic(const media::Bytes &b)
{
    if (b.size() > 12 && b[0] == 0xff && b[1] == 0xd8)
        return "jpeg";
    // An HEIF file starts with a four-byte box length, so the type and brand are compared from
    // byte 4 up to byte 12.
    if (b.size() > 12 && std::string(b.begin() + 4, b.begin() + 12) == "ftypheic")
        return "heic";
    if (b.size() > 4 && b[0] == 'I' && b[1] == 'I' && b[2] == 42)
        return "tiff";
    return "?";
}

// Linear reflectances of the scene's colour chart, row by row (the published
// values of the classic 24-patch chart in linear sRGB).
constexpr std::array<still_test::Rgb, 24> kChart = {{
    {0.171, 0.085, 0.058}, {0.544, 0.301, 0.221}, {0.120, 0.194, 0.339}, {0.100, 0.151, 0.054},
    {0.232, 0.216, 0.440}, {0.134, 0.509, 0.409}, {0.678, 0.199, 0.026}, {0.084, 0.106, 0.384},
    {0.548, 0.087, 0.118}, {0.107, 0.044, 0.139}, {0.337, 0.502, 0.050}, {0.740, 0.362, 0.020},
    {0.036, 0.049, 0.290}, {0.064, 0.290, 0.063}, {0.447, 0.030, 0.039}, {0.800, 0.586, 0.012},
    {0.517, 0.083, 0.289}, {0.020, 0.239, 0.372}, {0.880, 0.880, 0.880}, {0.590, 0.590, 0.590},
    {0.361, 0.361, 0.361}, {0.198, 0.198, 0.198}, {0.090, 0.090, 0.090}, {0.031, 0.031, 0.031},
}};

// Runs each test with a started session that joins one camera and one photo output. A derived
// fixture picks another camera by overriding deviceID().
class PhotoOutputTest : public SimulatedPhone {
protected:
    void SetUp() override
    {
        // Has to come first: device() below looks the camera up in the backend that the base class
        // installs.
        SimulatedPhone::SetUp();
        session_ = Session::make();
        output_ = PhotoOutput::make();
        session_->beginConfiguration();
        ASSERT_TRUE(session_->addInput(*DeviceInput::make(device(deviceID()))));
        ASSERT_TRUE(session_->addOutput(output_));
        session_->commitConfiguration();
        session_->startRunning();
    }
    void TearDown() override
    {
        session_->stopRunning();
        // The HEVC switch is a free function and not part of backend_, so it is turned back on
        // here. This runs after a failed ASSERT as well, so a test that switched HEVC off does not
        // affect later ones.
        platform::capture::simulated::setPhotoCodecAvailable(VideoCodecType::hevc(), true);
        SimulatedPhone::TearDown();
    }
    virtual std::string deviceID() const { return "back-wide"; }

    // Takes a photo synchronously: it returns once didFinishCapture has arrived, whether the
    // request succeeded or was refused. Settings without a size are changed in place to 320 by
    // 180, which is 57,600 pixels; a test that needs more sets its own size first.
    std::shared_ptr<RecordingDelegate> capture(std::shared_ptr<PhotoSettings> settings)
    {
        if (!settings->maxPhotoDimensions)
            settings->maxPhotoDimensions = VideoDimensions{320, 180};
        auto delegate = std::make_shared<RecordingDelegate>();
        output_->capturePhoto(settings, delegate);
        delegate->wait();
        return delegate;
    }

    std::shared_ptr<Session> session_;
    std::shared_ptr<PhotoOutput> output_;
};

}  // namespace

TEST_F(PhotoOutputTest, CallbacksInOrderWithRealFilesOnTheOutputsThread)
{
    struct Case {
        const char *name;
        std::shared_ptr<PhotoSettings> settings;
        std::vector<std::string> photoEvents;  // between didCapture and didFinish
        // The shot each photo belongs to. RAW+JPEG gives {1, 1} because both photos come from one
        // shot, while a three-shot bracket gives {1, 2, 3}.
        std::vector<int> sequence;
        std::vector<std::string> kinds;  // file magic per photo
    };
    const Case cases[] = {
        {"jpeg", PhotoSettings::make(kJPEG), {"processed"}, {1}, {"jpeg"}},
        {"heif", PhotoSettings::make(kHEVC), {"processed"}, {1}, {"heic"}},
        {"tiff", PhotoSettings::make(kTIFF), {"processed"}, {1}, {"tiff"}},
        {"raw", PhotoSettings::makeRaw(kBayerRAWPixelFormat, std::nullopt), {"raw"}, {1}, {"tiff"}},
        {"raw+jpeg", PhotoSettings::makeRaw(kBayerRAWPixelFormat, kJPEG), {"processed", "raw"}, {1, 1},
         {"jpeg", "tiff"}},
        {"bracket", PhotoBracketSettings::make(0, kJPEG, {-2, 0, 2}), {"processed", "processed", "processed"},
         {1, 2, 3}, {"jpeg", "jpeg", "jpeg"}},
    };
    // Lives across the cases, so that an id used by an earlier capture is noticed: insert() then
    // reports false.
    std::set<std::int64_t> ids;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = capture(c.settings);
        // For raw+jpeg this builds willBegin, willCapture, didCapture, processed, raw, didFinish.
        // A bracket also expects the three leading callbacks once, not once per shot.
        std::vector<std::string> expected = {"willBegin", "willCapture", "didCapture"};
        expected.insert(expected.end(), c.photoEvents.begin(), c.photoEvents.end());
        expected.push_back("didFinish");
        EXPECT_EQ(r->events, expected);
        EXPECT_FALSE(r->finishError.has_value());
        for (auto id : r->ids)
            EXPECT_EQ(id, c.settings->uniqueID());
        for (auto thread : r->threads)
            EXPECT_NE(thread, std::this_thread::get_id());
        // Fatal, because the loop uses the same index for photos, sequence and kinds.
        ASSERT_EQ(r->photos.size(), c.kinds.size());
        for (std::size_t i = 0; i < r->photos.size(); ++i) {
            EXPECT_EQ(r->photos[i].sequenceCount, c.sequence[i]);
            // Counts the photos of the whole request from 1, unlike sequenceCount: the RAW photo
            // of raw+jpeg is photo 2 of shot 1.
            EXPECT_EQ(r->photos[i].photoCount, int(i) + 1);
            ASSERT_TRUE(r->photos[i].fileDataRepresentation().has_value());
            EXPECT_EQ(magic(*r->photos[i].fileDataRepresentation()), c.kinds[i]);
            EXPECT_FALSE(r->photoErrors[i].has_value());
        }
        EXPECT_TRUE(ids.insert(c.settings->uniqueID()).second) << "unique ids";
    }
}

TEST_F(PhotoOutputTest, RefusedRequestsGetOnlyTheFinishWithTheErrorAndTheSessionRuns)
{
    // Makes the HEVC case fail for want of an encoder, which is reported as notSupported; the
    // other cases are invalidArgument. TearDown() switches the codec on again.
    platform::capture::simulated::setPhotoCodecAvailable(VideoCodecType::hevc(), false);
    struct Case {
        const char *name;
        std::shared_ptr<PhotoSettings> settings;
        CaptureError::Code code;
        const char *text;
    };
    const Case cases[] = {
        {"ProRes stills", PhotoSettings::make(PhotoFormat{VideoCodecType::proRes422(), std::nullopt, std::nullopt}),
         CaptureError::Code::invalidArgument, photo_error::unsupportedFormat},
        {"HEVC without encoder", PhotoSettings::make(kHEVC), CaptureError::Code::notSupported,
         photo_error::missingCodec},
        {"uncompressed 420v",
         PhotoSettings::make(PhotoFormat{std::nullopt, std::nullopt, platform::media::pixel_format::yuv420BiPlanarVideoRange}),
         CaptureError::Code::invalidArgument, photo_error::unsupportedFormat},
        {"unknown RAW format", PhotoSettings::makeRaw(platform::media::fourCC("abcd"), std::nullopt),
         CaptureError::Code::invalidArgument, photo_error::unsupportedFormat},
        {"five-shot bracket", PhotoBracketSettings::make(0, kJPEG, {-2, -1, 0, 1, 2}),
         CaptureError::Code::invalidArgument, photo_error::tooManyShots},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = capture(c.settings);
        // A refused request must not announce a capture that will not happen, yet it still has to
        // finish, or wait() would never return.
        EXPECT_EQ(r->events, std::vector<std::string>{"didFinish"});
        ASSERT_TRUE(r->finishError.has_value());
        EXPECT_EQ(r->finishError->code, c.code);
        EXPECT_EQ(r->finishError->localizedDescription, c.text);
        EXPECT_TRUE(session_->isRunning());
    }
    // The output still takes photos after the refusals.
    auto ok = capture(PhotoSettings::make(kJPEG));
    EXPECT_FALSE(ok->finishError.has_value());
    EXPECT_EQ(ok->photos.size(), 1u);

    // An output that is in no session has no camera.
    auto lone = PhotoOutput::make();
    // capture() goes through output_, which is in the session, so the lone output needs its own
    // delegate and wait.
    auto delegate = std::make_shared<RecordingDelegate>();
    lone->capturePhoto(PhotoSettings::make(kJPEG), delegate);
    delegate->wait();
    ASSERT_TRUE(delegate->finishError.has_value());
    EXPECT_EQ(delegate->finishError->localizedDescription, photo_error::noCamera);
}

// Compares the mean green value of three shots biased by -1, 0 and +1. The test asks for rising
// brightness, not for a factor of two per stop.
TEST_F(PhotoOutputTest, BracketShotsFollowTheirExposureBias)
{
    auto r = capture(PhotoBracketSettings::make(0, kTIFF, {-1, 0, 1}));
    ASSERT_EQ(r->photos.size(), 3u);
    std::vector<double> light;
    for (const auto &photo : r->photos) {
        const auto rgb = still_test::readTiffRgb(*photo.fileDataRepresentation());
        double sum = 0;
        for (const auto &px : rgb.pixels)
            sum += px[1];
        // If no pixels were decoded this is 0/0, a NaN, and the comparisons below fail instead of
        // passing by accident.
        light.push_back(sum / double(rgb.pixels.size()));
        ASSERT_TRUE(photo.exposureTargetBias.has_value());
    }
    EXPECT_LT(light[0], light[1]);
    EXPECT_LT(light[1], light[2]);
}

TEST_F(PhotoOutputTest, RawMosaicDevelopsIntoTheChartInOrder)
{
    // One shot a stop under, so that the white patch does not clip.
    auto settings = PhotoBracketSettings::make(kBayerRAWPixelFormat, kJPEG, {-1});
    // Set before capture(), which would otherwise choose 320 by 180. The larger frame gives each
    // chart patch more pixels to sample.
    settings->maxPhotoDimensions = VideoDimensions{640, 360};
    auto r = capture(settings);
    ASSERT_EQ(r->photos.size(), 2u);
    // The single shot yields a processed and a RAW photo, and the processed one is delivered
    // first.
    const auto &rawPhoto = r->photos[1];
    ASSERT_TRUE(rawPhoto.isRawPhoto);
    const auto dir = still_test::makeTempDir("raw");
    const auto path = dir / "shot.dng";
    ASSERT_TRUE(platform::media::writeFileExclusively(path, *rawPhoto.fileDataRepresentation()).has_value());
    const auto info = still_test::run("dcraw -i -v " + still_test::quoted(path) + " 2>&1");
    // The mosaic's layout is checked apart from the colours: red and green alternate on the first
    // row, green and blue on the second.
    EXPECT_NE(info.find("Filter pattern: RG/GB"), std::string::npos) << info;
    // Linear sRGB with the camera's white balance.
    const auto img = still_test::dcrawDevelop(path, "-o 1 -w -W");
    std::filesystem::remove_all(dir);
    ASSERT_EQ(img.width, 640);
    using namespace simulated::scene_layout;
    // Averages 7 by 7 pixels (hence 49) around the centre of a patch. The chart has 6 columns and
    // 4 rows, counted row by row: index 21 is column 21 % 6 = 3 and row 21 / 6 = 3, so its centre
    // lies 3.5/6 across and 3.5/4 down. The row needs the integer division.
    auto patch = [&](int index) {
        const double u = kLeft + (index % 6 + 0.5) / 6 * (kRight - kLeft);
        const double v = kChartTop + (index / 6 + 0.5) / 4 * (kChartBottom - kChartTop);
        still_test::Rgb sum{};
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                // The layout constants are fractions of the frame, so they are scaled by the
                // developed image's size before the offset is added.
                const auto px = img.at(int(u * img.width) + dx, int(v * img.height) + dy);
                for (int c = 0; c < 3; ++c)
                    sum[std::size_t(c)] += px[std::size_t(c)] / 49.0;
            }
        return sum;
    };
    const auto grey = patch(21);  // brighter patches may clip at the frame's exposure
    for (int i = 0; i < 24; ++i) {
        auto got = patch(i);
        // One factor, taken from the green of patch 21, scales all three channels to the chart's
        // range. If that grey developed as 0.099, everything is doubled to meet 0.198. Scaling
        // each channel by its own grey would hide a wrong white balance.
        for (int c = 0; c < 3; ++c)
            got[std::size_t(c)] *= kChart[21][1] / grey[1];
        // Stays -1 if no distance compares as smaller, as with NaN pixels, and then matches no
        // patch.
        int nearest = -1;
        double best = 1e9;
        for (int j = 0; j < 24; ++j) {
            double d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::pow(got[std::size_t(c)] - kChart[std::size_t(j)][std::size_t(c)], 2);
            if (d < best)
                best = d, nearest = j;
        }
        // The patch has to be closer to its own reference than to the other 23. That tolerates
        // small tonal errors but catches swapped channels, a shifted mosaic or a flipped picture.
        EXPECT_EQ(nearest, i) << "patch " << i << " developed as " << got[0] << "," << got[1] << "," << got[2];
    }
}

namespace {

// Seconds since the epoch of exiftool's "2024:01:31 14:25:01.123+01:00"; none
// when the text is not in that form.
std::optional<double> epochOf(const std::string &text)
{
    int y, mo, d, h, mi, s, ms, oh, om;
    char sign;
    // All ten fields must be read, so a time without a fraction or an offset is rejected. The
    // count is tested first because sign is not set when the scan stops early.
    if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d.%d%c%d:%d", &y, &mo, &d, &h, &mi, &s, &ms, &sign, &oh, &om) != 10 ||
        (sign != '+' && sign != '-'))
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = y - 1900, parts.tm_mon = mo - 1, parts.tm_mday = d;
    parts.tm_hour = h, parts.tm_min = mi, parts.tm_sec = s;
    const double offset = (sign == '-' ? -1 : 1) * (oh * 3600.0 + om * 60.0);
    // timegm() reads the fields as UTC whatever the machine's time zone is, and subtracting the
    // offset then gives the real instant: 14:25:01.123+01:00 becomes 13:25:01.123 UTC. Dividing by
    // 1000 relies on a three-digit fraction.
    return double(::timegm(&parts)) - offset + ms / 1000.0;
}

// Reads the system's wall clock, not the manual clock of the fixture, since the capture times in
// the files are compared with real time.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// exiftool's tags of a delivered photo, written to a file first.
nlohmann::json tagsOf(const CapturePhoto &photo, const char *name)
{
    const auto dir = still_test::makeTempDir("photo");
    const auto path = dir / name;
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(platform::media::writeFileExclusively(path, *photo.fileDataRepresentation()).has_value());
    auto tags = still_test::exiftool(path);
    std::filesystem::remove_all(dir);
    return tags;
}

}  // namespace

// Brackets each capture between two readings of the wall clock and requires the time in the file
// to fall between them.
TEST_F(PhotoOutputTest, PhotosOfAShotCarryItsCaptureTime)
{
    struct Case {
        const char *name;
        std::shared_ptr<PhotoSettings> settings;
        std::vector<const char *> files;
    };
    const Case cases[] = {
        {"jpeg", PhotoSettings::make(kJPEG), {"a.jpg"}},
        {"heif", PhotoSettings::make(kHEVC), {"a.heic"}},
        {"tiff", PhotoSettings::make(kTIFF), {"a.tif"}},
        {"raw", PhotoSettings::makeRaw(kBayerRAWPixelFormat, std::nullopt), {"a.dng"}},
        {"raw+jpeg", PhotoSettings::makeRaw(kBayerRAWPixelFormat, kJPEG), {"a.jpg", "a.dng"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rounded down because the file keeps milliseconds: a photo taken at 100.1239 and stored
        // as 100.123 would otherwise seem older than the request.
        const double before = std::floor(nowSeconds());
        auto r = capture(c.settings);
        const double after = nowSeconds();
        ASSERT_EQ(r->photos.size(), c.files.size());
        std::set<std::string> times;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const auto tags = tagsOf(r->photos[i], c.files[i]);
            const std::string original = tags.value("SubSecDateTimeOriginal", "");
            const auto when = epochOf(original);
            // Also catches a missing tag, which reads as an empty string, and makes sure the text
            // is long enough for the substr() below.
            ASSERT_TRUE(when.has_value()) << c.files[i] << ": " << original;
            EXPECT_GE(*when, before);
            EXPECT_LE(*when, after);
            EXPECT_EQ(tags.value("SubSecCreateDate", ""), original);
            // The last six characters are the offset, such as "+01:00".
            EXPECT_EQ(tags.value("OffsetTimeOriginal", ""), original.substr(original.size() - 6));
            times.insert(original);
        }
        EXPECT_EQ(times.size(), 1u) << "the RAW and processed photos of a shot carry the same time";
    }
}

// Adds up exposure time and ISO in stops, so it does not matter how the camera splits a bias
// between the two: 1/100 s at ISO 100 gives log2(1) = 0, and 1/25 s at ISO 100 gives log2(4) = 2.
TEST_F(PhotoOutputTest, BracketShotsRecordTheExposureTheyGot)
{
    auto r = capture(PhotoBracketSettings::make(kBayerRAWPixelFormat, kJPEG, {-2, 0, 2}));
    ASSERT_EQ(r->photos.size(), 6u);
    std::map<int, double> exposure;  // log2(ExposureTime × ISO) by shot
    for (const auto &photo : r->photos) {
        const auto tags = tagsOf(photo, photo.isRawPhoto ? "shot.dng" : "shot.jpg");
        const double ev = std::log2(tags.value("ExposureTime", 0.0) * tags.value("ISO", 0.0));
        // A missing tag counts as 0 and makes the logarithm infinite, which is caught here.
        ASSERT_TRUE(std::isfinite(ev)) << tags.dump();
        EXPECT_NEAR(tags.value("ExposureCompensation", 99.0), *photo.exposureTargetBias, 1e-6);
        // Each shot comes as two photos. The first one seen stores the value and the second is
        // compared with it.
        if (exposure.count(photo.sequenceCount)) {
            EXPECT_NEAR(exposure[photo.sequenceCount], ev, 1e-3) << "RAW and processed photo of a shot";
        }
        exposure[photo.sequenceCount] = ev;
    }
    // Shot 2 has bias 0 and is the reference for the shots at -2 and +2.
    EXPECT_NEAR(exposure[1] - exposure[2], -2.0, 0.05);
    EXPECT_NEAR(exposure[3] - exposure[2], 2.0, 0.05);
}

TEST_F(PhotoOutputTest, PhotosNameTheLensesEquivalentFocalLength)
{
    // The phone's wide camera is a 26 mm lens in 35 mm terms (its 69.7° view across).
    auto r = capture(PhotoSettings::make(kJPEG));
    ASSERT_EQ(r->photos.size(), 1u);
    // A missing tag reads as 0 and fails the comparison.
    EXPECT_EQ(tagsOf(r->photos[0], "a.jpg").value("FocalLengthIn35mmFormat", 0), 26);
}

// Flash, exposure and white-balance tags as exiftool reads them (EXIF's Flash bits:
// 0 fired, 3-4 the mode, 5 no flash function; ExposureMode 0 auto, 1 manual, 2
// auto bracket; ExposureProgram 1 manual, 2 normal).
TEST_F(PhotoOutputTest, PhotosSayHowTheFlashExposureAndWhiteBalanceWereSet)
{
    struct Case {
        const char *name;
        FlashMode flash;
        double brightness;
        bool manualExposure, lockedWhiteBalance, bracket;
        // Tag values expected in the file. In flashTag, 0x10 is mode 2 (off) without firing, 0x09
        // is mode 1 (on) and fired, 0x18 is mode 3 (auto) without firing and 0x19 is auto and
        // fired. The bracket's 0x08 keeps the requested mode "on" with the fired bit clear.
        int flashTag, exposureMode, exposureProgram, whiteBalance;
    };
    const Case cases[] = {
        {"flash off", FlashMode::off, 1, false, false, false, 0x10, 0, 2, 0},
        {"flash on fires", FlashMode::on, 1, false, false, false, 0x09, 0, 2, 0},
        {"auto in daylight stays dark", FlashMode::automatic, 1, false, false, false, 0x18, 0, 2, 0},
        {"auto in the dark fires", FlashMode::automatic, 0.05, false, false, false, 0x19, 0, 2, 0},
        {"manual exposure, locked white balance", FlashMode::off, 1, true, true, false, 0x10, 1, 1, 1},
        {"a bracket is an auto bracket and never flashes", FlashMode::on, 1, false, false, true, 0x08, 2, 2, 0},
    };
    auto wide = device("back-wide");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = backend_->scene();
        scene.brightness = c.brightness;
        backend_->setScene(scene);
        // The cases share one camera, so both else branches undo what an earlier case may have
        // set. A failed ASSERT leaves just this lambda, and locked() still releases the
        // configuration lock.
        locked(*wide, [&] {
            if (c.manualExposure)
                ASSERT_TRUE(wide->setExposureModeCustom(Time::make(1, 125), 200));
            else
                ASSERT_TRUE(wide->setExposureMode(ExposureMode::continuousAutoExposure));
            if (c.lockedWhiteBalance)
                ASSERT_TRUE(wide->setWhiteBalanceModeLocked(wide->deviceWhiteBalanceGains()));
            else
                ASSERT_TRUE(wide->setWhiteBalanceMode(WhiteBalanceMode::continuousAutoWhiteBalance));
        });
        // The manual clock stands still unless a test moves it. This lets the backend run what
        // falls due after the change of scene and modes before the photo is taken.
        advance(std::chrono::milliseconds(200));
        std::shared_ptr<PhotoSettings> settings =
            c.bracket ? PhotoBracketSettings::make(0, kJPEG, {-1, 0, 1}) : PhotoSettings::make(kJPEG);
        settings->flashMode = c.flash;
        auto r = capture(settings);
        // Without a photo the loop below would check nothing and the case would pass.
        ASSERT_FALSE(r->photos.empty());
        for (const auto &photo : r->photos) {
            const auto tags = tagsOf(photo, "a.jpg");
            EXPECT_EQ(tags.value("Flash", -1), c.flashTag) << tags.dump();
            EXPECT_EQ(tags.value("ExposureMode", -1), c.exposureMode);
            EXPECT_EQ(tags.value("ExposureProgram", -1), c.exposureProgram);
            EXPECT_EQ(tags.value("WhiteBalance", -1), c.whiteBalance);
        }
    }
}

// Runs on the front camera. The override takes effect because the base class calls deviceID() from
// SetUp(), when the object is fully constructed, and not from its constructor.
class FrontPhotoOutputTest : public PhotoOutputTest {
protected:
    std::string deviceID() const override { return "front-wide"; }
};

TEST_F(FrontPhotoOutputTest, ACameraWithoutAFlashSaysSoWhateverTheMode)
{
    for (const FlashMode mode : {FlashMode::off, FlashMode::on, FlashMode::automatic}) {
        auto settings = PhotoSettings::make(kJPEG);
        settings->flashMode = mode;
        auto r = capture(settings);
        ASSERT_EQ(r->photos.size(), 1u);
        // 0x20 is bit 5 alone: no flash function, and neither a mode nor a firing is recorded.
        // Asking for flash here does not fail the capture.
        EXPECT_EQ(tagsOf(r->photos[0], "a.jpg").value("Flash", -1), 0x20) << text(mode);
    }
}
