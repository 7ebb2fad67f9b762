/*
 * Builds photo metadata and settings, issues capture requests and returns their results, for
 * single photos, brackets and bursts. A request pairs a settings object with a delegate that
 * PhotoCapture keeps in a map under the settings' unique ID until the capture has finished.
 * Results travel from the output's callbacks to the main thread, where the delegate is released
 * and the caller's functions run. A burst feeds itself: the callback that announces one frame
 * issues the next. The delegate map and the current burst are guarded by one mutex, which is not
 * held while the output or a caller's function is called.
 */
#include <Camera/CameraQueues.h>
#include <Camera/PhotoCapture.h>
#include <Camera/PhotosInProcess.h>

#include <Platform/Device/Device.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace camera {

namespace cap = platform::capture;
namespace media = platform::media;
using json = media::ImageProperties;

// --- Metadata ---------------------------------------------------------------------

namespace {

std::string formatTime(std::chrono::system_clock::time_point t, const char *pattern, bool utc, bool millis = false)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm parts{};
    if (utc)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
    // strftime leaves the buffer undefined when the text does not fit, and its result is not
    // tested here. Patterns must therefore expand to at most 63 characters.
    char buffer[64];
    std::strftime(buffer, sizeof buffer, pattern, &parts);
    std::string out = buffer;
    if (millis) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
        // Before 1970 the remainder is negative, so -250 is written as 750. The padding keeps
        // three digits: 7 becomes 007.
        out += fmt::format("{:03}", ms < 0 ? ms + 1000 : ms);
    }
    return out;
}

}  // namespace

// JSON that is not an object is replaced by an empty object. getMetadata later writes keys into a
// copy of the TIFF part, and nlohmann throws when a string key is applied to an array or a string.
Metadata::Metadata(json customExifData, json customTiffData, std::optional<Location> location,
                   std::optional<Heading> heading, std::optional<std::string> lensAttachedType)
    : attachedLens(std::move(lensAttachedType)), location(location), heading(heading),
      customExifData(customExifData.is_object() ? std::move(customExifData) : json::object()),
      customTiffData(customTiffData.is_object() ? std::move(customTiffData) : json::object())
{
}

std::string Metadata::softwareText()
{
    const char *name = std::getenv("VANTOR_DISPLAY_NAME");
    const char *version = std::getenv("VANTOR_SHORT_VERSION");
    // An empty variable counts as unset, both for the name and for the version.
    std::string text = name && *name ? name : Constants::displayName;
    if (version && *version)
        text.append(" ").append(version);
    return text;
}

std::string Metadata::fileNamePrefix()
{
    // Local time, with the milliseconds directly after the seconds, so names made within the same
    // second still differ from one millisecond to the next.
    return "VNTR_" + formatTime(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S", false, true);
}

json Metadata::getMetadata(const std::vector<Options> &options, const std::optional<std::string> &assetId) const
{
    auto has = [&](Options o) { return std::find(options.begin(), options.end(), o) != options.end(); };
    json out = json::object();
    if (has(Options::exif))
        out["{Exif}"] = customExifData;
    if (has(Options::tiff)) {
        // Works on a copy, since the method is const. The three keys set below replace custom
        // values of the same name.
        json tiff = customTiffData;
        tiff["DateTime"] = formatTime(std::chrono::system_clock::now(), "%Y:%m:%d %H:%M:%S", false);
        tiff["Software"] = softwareText();
        tiff["Model"] = platform::device::modelName();
        out["{TIFF}"] = tiff;
    }
    if (has(Options::location) && location) {
        const auto &l = *location;
        // The coordinates are written without sign and the reference letter carries the direction:
        // latitude -33.5 becomes 33.5 with "S". The stamps are in UTC, as EXIF expects for GPS.
        // Speed is turned from metres per second into km/h, the meaning of "K", so 10 becomes 36.
        json gps = {
            {"LatitudeRef", l.latitude < 0 ? "S" : "N"},
            {"LongitudeRef", l.longitude < 0 ? "W" : "E"},
            {"Latitude", std::fabs(l.latitude)},
            {"Longitude", std::fabs(l.longitude)},
            {"HPositioningError", l.horizontalAccuracy},
            {"TimeStamp", formatTime(l.timestamp, "%H:%M:%S", true)},
            {"DateStamp", formatTime(l.timestamp, "%Y:%m:%d", true)},
            {"Altitude", l.altitude},
            {"DestBearingRef", "T"},
            {"DestBearing", l.course},
            {"SpeedRef", "K"},
            {"Speed", l.speed * 3.6},
        };
        // The heading is written only together with a location, because it belongs to the same GPS
        // dictionary.
        if (heading) {
            gps["ImgDirectionRef"] = "T";
            gps["ImgDirection"] = heading->trueHeading;
        }
        out["{GPS}"] = gps;
    }
    // Depends on the asset ID alone, not on the options. The photo settings pass none, so they get
    // no such entry.
    if (assetId)
        out["{MakerApple}"] = {{"17", *assetId}};
    return out;
}

// Whether a lens is attached is judged by the parameter, not by the attachedLens member. The
// location is written with signs and leading zeros, so 8.5 and 8.5 give "+08.5000 +008.5000".
std::vector<media::MetadataItem> Metadata::createVideoMetadata(const std::optional<std::string> &lens) const
{
    namespace key = media::metadata_common_key;
    auto item = [](const char *commonKey, std::string value) {
        return media::MetadataItem{media::metadata_key_space::common, commonKey, std::move(value), std::nullopt};
    };
    // "+0200" becomes "+02:00"; a zero offset is "Z".
    std::string zone = formatTime(std::chrono::system_clock::now(), "%z", false);
    // Any other length, such as an empty text from a platform without zone data, is left as it is.
    if (zone == "+0000" || zone == "-0000")
        zone = "Z";
    else if (zone.size() == 5)
        zone.insert(3, ":");
    std::vector<media::MetadataItem> items;
    // The time is local, so the zone must follow it for the moment to be unambiguous.
    items.push_back(item(key::creationDate, formatTime(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S", false) + zone));
    items.push_back(item(key::title, fileNamePrefix()));
    items.push_back(item(key::software, softwareText()));
    // Both no value and the kLensNotAttached marker mean that the phone's own camera is described.
    const bool attached = lens && *lens != kLensNotAttached;
    items.push_back(item(key::make, attached ? "Vantor, Inc" : "Apple"));
    items.push_back(item(key::model, attached ? *lens : "iPhone Camera"));
    // A position that is no place on earth is left out rather than written as "+nan".
    if (location && std::isfinite(location->latitude) && std::isfinite(location->longitude) &&
        std::fabs(location->latitude) <= 90 && std::fabs(location->longitude) <= 180)
        items.push_back(item(key::location, fmt::format("{:+08.4f} {:+09.4f}", location->latitude, location->longitude)));
    return items;
}

// --- Brackets and settings -------------------------------------------------------

const char *text(BracketingError error)
{
    switch (error) {
    case BracketingError::invalidMinMax: return "invalidMinMax";
    case BracketingError::invalidExposureCount: return "invalidExposureCount";
    }
    return "";
}

std::expected<void, BracketingError> setBracketedExposureSettings(PhotoConfiguration &configuration,
                                                                  std::optional<BracketedCaptureConfiguration> bracket)
{
    // No bracket means that bracketing is turned off, which succeeds. On an error further down the
    // configuration keeps its former bracket.
    if (!bracket) {
        configuration.bracketedCaptureConfiguration.reset();
        return {};
    }
    // The count must be odd, so that the unbiased exposure has equally many darker and brighter
    // ones around it.
    if (bracket->count <= 0 || bracket->count % 2 == 0)
        return std::unexpected(BracketingError::invalidExposureCount);
    // Zero must lie strictly between the two limits. The negated form also refuses NaN, for which
    // every comparison is false.
    if (!(bracket->evBracket.min < 0) || !(bracket->evBracket.max > 0))
        return std::unexpected(BracketingError::invalidMinMax);
    configuration.bracketedCaptureConfiguration = bracket;
    return {};
}

// Spreads the biases evenly on each side of 0, with the limits as the outermost steps. For -2, 2
// and a count of 5, half is 2 and the steps are -1 and 1, which gives -2, -1, 0, 1, 2. The limits
// may come in either order.
std::vector<float> buildExposures(float minEV, float maxEV, int count)
{
    const int half = count % 2 == 1 && count > 2 ? (count - 1) / 2 : 1;
    const float low = std::min(minEV, maxEV) / float(half), high = std::max(minEV, maxEV) / float(half);
    std::vector<float> out{0.0f};
    for (int k = 1; k <= half; ++k) {
        out.push_back(float(k) * low);
        out.push_back(float(k) * high);
    }
    // The loop adds low and high values in turn, so they are sorted to run from darkest to
    // brightest.
    std::sort(out.begin(), out.end());
    return out;
}

namespace photo_settings_factory {

namespace {

// Only JPEG and HEIF name a codec here. The other types give nullopt, and captureFormat then falls
// back to the output's own list.
std::optional<cap::VideoCodecType> codecFor(PhotoCodecType type)
{
    if (type == PhotoCodecType::jpeg)
        return cap::VideoCodecType::jpeg();
    if (type == PhotoCodecType::heif)
        return cap::VideoCodecType::hevc();
    return std::nullopt;
}

// Adds what depends on the finished settings object. The thumbnail codecs can be asked only of the
// settings themselves, so this runs after makeSettings or the bracket factory.
void finish(const PhotoCodec &codec, cap::PhotoSettings &settings, cap::Size thumbnail)
{
    if (codec.includesProcessedPhotoCounterpart())
        settings.isHighResolutionPhotoEnabled = true;
    const cap::ThumbnailFormat base{cap::VideoCodecType::jpeg(), int(thumbnail.width), int(thumbnail.height)};
    if (codec.isRaw() && !settings.availableRawEmbeddedThumbnailPhotoCodecTypes().empty()) {
        // JPEG in base is only a starting value: the first codec that the settings offer replaces
        // it. With an empty list no thumbnail format is set at all.
        auto t = base;
        t.codec = settings.availableRawEmbeddedThumbnailPhotoCodecTypes().front();
        settings.rawEmbeddedThumbnailPhotoFormat = t;
    }
    settings.isAutoRedEyeReductionEnabled = false;
    if (!settings.availableEmbeddedThumbnailPhotoCodecTypes().empty()) {
        auto t = base;
        t.codec = settings.availableEmbeddedThumbnailPhotoCodecTypes().front();
        settings.embeddedThumbnailPhotoFormat = t;
    }
}

void applyMetadata(cap::PhotoSettings &settings, const std::optional<Metadata> &metadata)
{
    if (metadata)
        settings.metadata =
            metadata->getMetadata({Metadata::Options::exif, Metadata::Options::location, Metadata::Options::tiff},
                                  std::nullopt);
}

// The first rule that applies wins: Bayer RAW keeps what the settings came with, even against an
// override; then come the override, speed for bursts, and last the configured value.
void prioritise(const PhotoConfiguration &c, cap::PhotoSettings &settings, bool burst)
{
    if (cap::isBayerRAWPixelFormat(settings.rawPhotoPixelFormatType()))
        return;
    if (c.overridePhotoQualityPrioritization) {
        settings.photoQualityPrioritization = c.overridePhotoQualityPrioritization;
        return;
    }
    if (burst) {
        settings.photoQualityPrioritization = cap::QualityPrioritization::speed;
        return;
    }
    // Reads maxPhotoDimensions, so the caller must have set them before. Only exactly 8064 by 6048
    // forces quality; any other size takes the configured priority.
    const bool large = settings.maxPhotoDimensions && settings.maxPhotoDimensions->width == 8064 &&
                       settings.maxPhotoDimensions->height == 6048;
    settings.photoQualityPrioritization = large ? cap::QualityPrioritization::quality : c.photoQualityPrioritization;
}

std::shared_ptr<cap::PhotoSettings> makeSettings(const CaptureFormat &f)
{
    // The processed format may be empty here, which asks for a RAW file without a counterpart.
    if (f.rawFormat)
        return cap::PhotoSettings::makeRaw(*f.rawFormat, f.processedFormat);
    return cap::PhotoSettings::make(f.processedFormat);
}

}  // namespace

// Translates the codec into pixel and file formats that this output can deliver. RAW depends on
// what the output lists, so the answer can differ between two outputs for the same codec.
CaptureFormat captureFormat(const PhotoCodec &codec, const cap::PhotoOutput &output,
                            std::optional<double> compressionQuality)
{
    CaptureFormat f;
    const auto heifRow = [&] { f.processedFormat = cap::PhotoFormat{cap::VideoCodecType::hevc(), {}, {}}; };
    switch (codec.type()) {
    case PhotoCodecType::raw:
    case PhotoCodecType::proRaw: {
        const auto formats = output.availableRawPhotoPixelFormatTypes();
        // Takes the first match in the output's order. Plain raw accepts whatever comes first,
        // while proRaw skips formats until one is ProRAW.
        for (auto format : formats)
            if (codec.type() == PhotoCodecType::raw || cap::PhotoOutput::isAppleProRAWPixelFormat(format)) {
                f.rawFormat = format;
                break;
            }
        // Without a usable RAW format the request becomes a HEVC photo instead of failing. The
        // quality step at the end can still apply to it.
        if (!f.rawFormat) {
            heifRow();
            break;
        }
        if (codec.includesProcessedPhotoCounterpart()) {
            // The counterpart the codec names when the output offers it, else the output's first codec.
            const auto available = output.availablePhotoCodecTypes();
            // The dereference relies on includesProcessedPhotoCounterpart() being true only when a
            // counterpart type is set.
            const auto wanted = codecFor(*codec.processedCounterpartType());
            if (wanted && std::find(available.begin(), available.end(), *wanted) != available.end())
                f.processedFormat = cap::PhotoFormat{*wanted, {}, {}};
            else if (!available.empty())
                f.processedFormat = cap::PhotoFormat{available.front(), {}, {}};
        }
        break;
    }
    case PhotoCodecType::heif: heifRow(); break;
    case PhotoCodecType::jpeg: f.processedFormat = cap::PhotoFormat{cap::VideoCodecType::jpeg(), {}, {}}; break;
    case PhotoCodecType::tiff: f.processedFormat = cap::PhotoFormat{{}, {}, media::fourCC("BGRA")}; break;
    }
    // TIFF is described by a pixel format and has no codec, and RAW alone has no processed format,
    // so neither receives a quality.
    if (codec.supportsCompression() && compressionQuality && f.processedFormat && f.processedFormat->codec)
        f.processedFormat->quality = compressionQuality;
    return f;
}

// The order matters at the end: prioritise looks at the RAW format and the maximum dimensions, so
// both have to be in place before it runs.
std::shared_ptr<cap::PhotoSettings> getCaptureSettings(const PhotoConfiguration &c, const cap::PhotoOutput &output,
                                                       cap::Size thumbnail, const std::optional<Metadata> &metadata)
{
    auto settings = makeSettings(captureFormat(c.codec, output, c.compressionQuality));
    if (c.isHighResolutionPhotoEnabled)
        settings->isHighResolutionPhotoEnabled = true;
    const auto max = output.maxPhotoDimensions();
    // The wish is dropped unless the output reaches it in both width and height; the settings then
    // keep their own default.
    if (c.preferredDimensions && max.width >= c.preferredDimensions->width &&
        max.height >= c.preferredDimensions->height)
        settings->maxPhotoDimensions = c.preferredDimensions;
    settings->flashMode = c.flashMode;
    applyMetadata(*settings, metadata);
    finish(c.codec, *settings, thumbnail);
    prioritise(c, *settings, false);
    return settings;
}

// Builds the template of a burst, from which issueBurstFrame copies the settings of each frame.
// Flash is off and speed comes first, unless the configuration overrides the priority.
std::shared_ptr<cap::PhotoSettings> getBurstCaptureSettings(const PhotoConfiguration &c,
                                                            const cap::PhotoOutput &output, cap::Size thumbnail,
                                                            const std::optional<Metadata> &metadata)
{
    auto settings = makeSettings(captureFormat(c.codec, output, c.compressionQuality));
    settings->isHighResolutionPhotoEnabled = false;
    settings->flashMode = cap::FlashMode::off;
    applyMetadata(*settings, metadata);
    finish(c.codec, *settings, thumbnail);
    prioritise(c, *settings, true);
    return settings;
}

std::shared_ptr<cap::PhotoBracketSettings> getBracketedCaptureSettings(const PhotoConfiguration &c,
                                                                       const BracketedCaptureConfiguration &bracket,
                                                                       const cap::PhotoOutput &output,
                                                                       cap::Size thumbnail,
                                                                       const std::optional<Metadata> &metadata)
{
    const auto biases = buildExposures(bracket.evBracket.min, bracket.evBracket.max, bracket.count);
    const auto f = captureFormat(c.codec, output, c.compressionQuality);
    // The bracket factory takes a plain number, and 0 stands for no RAW format, just as
    // activePhotoCodec reads it.
    auto settings = cap::PhotoBracketSettings::make(f.rawFormat.value_or(0), f.processedFormat, biases);
    finish(c.codec, *settings, thumbnail);
    settings->isLensStabilizationEnabled = output.isLensStabilizationDuringBracketedCaptureSupported();
    prioritise(c, *settings, false);
    applyMetadata(*settings, metadata);
    return settings;
}

// Works back from finished settings to the codec they stand for. When neither a RAW format nor a
// processed file type is set, the answer is JPEG.
PhotoCodec activePhotoCodec(const cap::PhotoSettings &settings)
{
    const auto raw = settings.rawPhotoPixelFormatType();
    const auto processed = settings.processedFileType();
    const std::optional<PhotoCodecType> counterpart =
        processed == cap::PhotoFileType::jpeg   ? std::optional(PhotoCodecType::jpeg)
        : processed == cap::PhotoFileType::heic ? std::optional(PhotoCodecType::heif)
                                                : std::nullopt;
    // ProRAW has to be tested before the general RAW check, since its format is nonzero too and
    // would be reported as plain raw.
    if (cap::PhotoOutput::isAppleProRAWPixelFormat(raw))
        return PhotoCodec::proRaw(processed == cap::PhotoFileType::jpeg ? counterpart : std::nullopt);
    if (raw != 0)
        return PhotoCodec::raw(processed == cap::PhotoFileType::jpeg ? counterpart : std::nullopt);
    if (!processed)
        return PhotoCodec::jpeg();
    switch (*processed) {
    case cap::PhotoFileType::heic: return PhotoCodec::heif();
    case cap::PhotoFileType::dng: return PhotoCodec::raw(std::nullopt);
    case cap::PhotoFileType::tiff: return PhotoCodec::tiff();
    case cap::PhotoFileType::jpeg: break;
    }
    return PhotoCodec::jpeg();
}

}  // namespace photo_settings_factory

std::string description(const PhotoError &error)
{
    if (const auto *c = std::get_if<cap::CaptureError>(&error))
        return c->localizedDescription;
    // Relies on PhotoError holding just these two alternatives. With a third one std::get would
    // throw std::bad_variant_access.
    const auto &b = std::get<BurstError>(error);
    return fmt::format("Failed to save photo data: {} ({})", media::text(b.reason), b.file.filename().string());
}

// --- Standard and bracketed requests -----------------------------------------------

namespace {

// One counter for the whole process, across all PhotoCapture objects. It is atomic because
// delegates can be made and destroyed on different threads.
std::atomic<std::size_t> requestsInProcess{0};

// Counts a request from the making of its delegate to the delegate's end.
class InProcess {
public:
    InProcess() { ++requestsInProcess; }
    ~InProcess() { --requestsInProcess; }
    // A copy would not count up but its destructor would count down, and the unsigned counter
    // could wrap below zero.
    InProcess(const InProcess &) = delete;
    InProcess &operator=(const InProcess &) = delete;
};

// Runs the block at once when already on the camera queue, so the caller sees it done on return.
// From any other thread it is queued and runs later.
void onCameraQueue(std::function<void()> block)
{
    if (queues::isOnCameraQueue())
        block();
    else
        queues::camera()->async(std::move(block));
}

// What has arrived so far for one photo of a request. RAW and processed data come in separate
// callbacks and meet here.
struct Entry {
    std::optional<media::Bytes> processed, raw, proxy;
    std::shared_ptr<media::PixelBuffer> processedPixels;
    // 1 is the EXIF value for an upright image and stays when the metadata gives no valid
    // orientation.
    std::int32_t processedOrientation = 1;
};

class StandardDelegate final : public cap::PhotoCaptureDelegate {
public:
    StandardDelegate(std::weak_ptr<PhotoCapture> owner, std::int64_t id, PhotoCodec codec,
                     std::function<void()> willCapture, PhotoCapture::DidCapture didCapture,
                     std::function<void(std::int64_t)> release)
        : owner_(std::move(owner)), id_(id), codec_(codec), willCapture_(std::move(willCapture)),
          didCapture_(std::move(didCapture)), release_(std::move(release))
    {
    }
    void willCapturePhoto(const cap::ResolvedPhotoSettings &) override
    {
        // The exchange empties the member, so the caller hears this once per request even if a
        // bracket announces several photos.
        if (auto w = std::exchange(willCapture_, nullptr))
            dispatchMain(false, std::move(w));
    }
    void didFinishProcessingPhoto(const cap::CapturePhoto &photo, const std::optional<cap::CaptureError> &error) override
    {
        if (error)
            OSLogging::qcamera().error("Failed to process photo: {}", error->localizedDescription);
        OSLogging::qcamera().info("Processed photo with settings {}", photo.resolvedSettings.description());
        // The RAW and the processed photo with the same sequence number share one entry. After an
        // error the entry is still made, so the photo is reported, possibly without data.
        Entry &e = captured_[photo.sequenceCount];
        (photo.isRawPhoto ? e.raw : e.processed) = photo.fileDataRepresentation();
        if (!photo.isRawPhoto && photo.fileDataRepresentation()) {
            e.processedPixels = photo.pixelBuffer;
            // EXIF orientations run from 1 to 8. Anything else is ignored and the entry keeps its
            // 1.
            if (const int orientation = media::orientationOf(photo.metadata); orientation >= 1 && orientation <= 8)
                e.processedOrientation = orientation;
        }
    }
    void didFinishCapturingDeferredPhotoProxy(const cap::CapturePhoto &photo,
                                              const std::optional<cap::CaptureError> &error) override
    {
        if (error) {
            OSLogging::qcamera().error("Failed to capture proxy data: {}", error->localizedDescription);
            return;
        }
        OSLogging::qcamera().info("Did finish proxy capture for settings: {}", photo.resolvedSettings.description());
        // Replaces the whole entry at key 0, including processed or RAW data that may already be
        // there.
        captured_[0] = Entry{{}, {}, photo.fileDataRepresentation(), {}, 1};
    }
    void didFinishCapture(const cap::ResolvedPhotoSettings &resolved, const std::optional<cap::CaptureError> &error) override
    {
        OSLogging::qcamera().info("Did finish capture for settings: {} \u2013 {} items", resolved.description(),
                                  captured_.size());
        if (error)
            OSLogging::qcamera().error("Error capturing photo: {}", error->localizedDescription);
        // Taken out of the member, so a second call of this method would find no callback to run.
        auto didCapture = std::exchange(didCapture_, nullptr);
        std::vector<std::optional<PhotoCaptureOutputData>> results;
        for (const auto &[key, entry] : captured_) {
            PhotoCaptureOutputData data{id_, codec_, entry.processed, entry.raw, entry.proxy, std::nullopt,
                                        entry.processedPixels, entry.processedOrientation};
            if (captured_.size() >= 2)
                data.bracketedEV = key;
            results.push_back(std::move(data));
        }
        // A request without any photo still reports once, with the error.
        if (results.empty())
            results.push_back(std::nullopt);
        std::optional<PhotoError> reported;
        if (error)
            reported = *error;
        // The block carries copies and does not touch the delegate, because release(id) may drop
        // the last reference to it. Releasing first also means that inFlightRequestCount() no
        // longer includes this request when didCapture runs. A bracket calls didCapture once per
        // photo, each time with the same error value.
        dispatchMain(true, [results = std::move(results), reported, didCapture = std::move(didCapture),
                            release = release_, id = id_] {
            release(id);
            if (didCapture)
                for (const auto &r : results)
                    didCapture(r, reported);
        });
    }

private:
    std::weak_ptr<PhotoCapture> owner_;
    std::int64_t id_;
    PhotoCodec codec_;
    std::function<void()> willCapture_;
    PhotoCapture::DidCapture didCapture_;
    std::function<void(std::int64_t)> release_;
    // Ties the process-wide count to the lifetime of this delegate.
    InProcess inProcess_;
    std::map<int, Entry> captured_;  // the output calls one request's callbacks one after another
};

}  // namespace

PhotoCapture::PhotoCapture(std::shared_ptr<cap::PhotoOutput> photoOutput) : captureOutput_(std::move(photoOutput)) {}

// Counts the delegates of this object only. A request enters when it is issued and leaves with the
// release on the main thread.
std::size_t PhotoCapture::inFlightRequestCount() const
{
    std::lock_guard lock(mutex_);
    return captureDelegates_.size();
}

// Unlike inFlightRequestCount(), this covers all objects and counts living delegates, so it also
// includes requests still waiting for the camera queue.
std::size_t photoRequestsInProcess()
{
    return requestsInProcess.load();
}

void PhotoCapture::release(std::int64_t uniqueID)
{
    std::lock_guard lock(mutex_);
    // An unknown ID is harmless, as erasing a missing key does nothing.
    captureDelegates_.erase(uniqueID);
}

void PhotoCapture::issue(std::shared_ptr<cap::PhotoSettings> settings, std::shared_ptr<cap::PhotoCaptureDelegate> delegate)
{
    OSLogging::qcamera().info("Capturing photo with settings {}", settings->description());
    {
        // Registered before the capture starts, so a fast callback finds its entry to release. The
        // map's reference keeps the delegate alive during the capture. The block ends the lock
        // before the output is called, since its callbacks can lead back into methods that take
        // mutex_.
        std::lock_guard lock(mutex_);
        captureDelegates_[settings->uniqueID()] = delegate;
    }
    // Both pointers are moved away here, so the ID and the description had to be read earlier.
    captureOutput_->capturePhoto(std::move(settings), std::move(delegate));
}

void PhotoCapture::capturePhoto(const PhotoConfiguration &configuration, cap::Size thumbnail,
                                const std::optional<Metadata> &metadata, std::function<void()> willCapture,
                                DidCapture didCapture)
{
    std::shared_ptr<cap::PhotoSettings> settings;
    // An output that takes no bracketed photos gets an ordinary request, and the bracket in the
    // configuration is passed over without an error.
    if (configuration.bracketedCaptureConfiguration && captureOutput_->maxBracketedCapturePhotoCount() >= 1)
        settings = photo_settings_factory::getBracketedCaptureSettings(
            configuration, *configuration.bracketedCaptureConfiguration, *captureOutput_, thumbnail, metadata);
    else
        settings = photo_settings_factory::getCaptureSettings(configuration, *captureOutput_, thumbnail, metadata);
    // weak_from_this() locks only if this object is owned by a shared_ptr. Otherwise the block
    // below finds no object and nothing is captured.
    std::weak_ptr<PhotoCapture> weakSelf = weak_from_this();
    auto release = [weakSelf](std::int64_t id) {
        if (auto self = weakSelf.lock())
            self->release(id);
    };
    auto delegate = std::make_shared<StandardDelegate>(weakSelf, settings->uniqueID(), configuration.codec,
                                                       std::move(willCapture), std::move(didCapture), release);
    // The settings are built on the caller's thread and only the request itself moves to the
    // camera queue. If the object is gone by then, the request is dropped and neither callback
    // runs.
    onCameraQueue([weakSelf, settings, delegate] {
        if (auto self = weakSelf.lock())
            self->issue(settings, delegate);
    });
}

// --- Bursts ----------------------------------------------------------------------------

struct PhotoCapture::Burst {
    std::filesystem::path directory;
    // Not handed to the output itself; each frame gets its own copy.
    std::shared_ptr<cap::PhotoSettings> templateSettings;
    std::string uuidPart;
    // fileCount numbers the frames as they are issued, under mutex_. captureCount counts those
    // really captured and changes only on the main thread, so it can lag behind.
    int fileCount = 0;
    int captureCount = 0;
    // Read and written under mutex_. Clearing it is what stops the chain of frames.
    bool capturing = false;
    // Marks which run a delayed frame belongs to. It changes when a burst ends and when a new one
    // replaces it, so a timer from an earlier run no longer matches.
    std::uint64_t generation = 0;
    // Written on the main thread by each save, read by the capture thread for the next frame.
    std::atomic<double> timerDuration = 0.09;
    std::function<void(int)> capturedIndex;
    BurstSaved saved;
};

std::filesystem::path PhotoCapture::burstFileURL(const std::filesystem::path &directory, const std::string &uuidPart,
                                                 PhotoCodecType codecType, int index)
{
    // The processed and the RAW file of one frame share the uuid part and the index, and are told
    // apart by the extension.
    return directory / fmt::format("VNTR_BURST_{}_{}.{}", uuidPart, index, fileExtension(codecType));
}

namespace {

std::string randomUuidPart()
{
    std::random_device device;
    // Eight hex digits, padded with zeros, drawn once per burst so that its files share one
    // prefix.
    return fmt::format("{:08X}", std::uint32_t(device()));
}

// Serves one frame of a burst. It keeps the burst alive through its own pointer, so saves that end
// after the burst was replaced still reach the callbacks of their own burst.
class BurstFrameDelegate final : public cap::PhotoCaptureDelegate {
public:
    BurstFrameDelegate(std::weak_ptr<PhotoCapture> owner, std::shared_ptr<PhotoCapture::Burst> burst, std::int64_t id,
                       std::filesystem::path processedFile, std::filesystem::path rawFile,
                       std::function<void()> next, std::function<void(std::int64_t)> release)
        : owner_(std::move(owner)), burst_(std::move(burst)), id_(id), processedFile_(std::move(processedFile)),
          rawFile_(std::move(rawFile)), next_(std::move(next)), release_(std::move(release))
    {
    }
    void willCapturePhoto(const cap::ResolvedPhotoSettings &) override
    {
        // Continues the chain as soon as this frame is about to be taken, without waiting for its
        // data. Frames can therefore overlap.
        if (next_)
            next_();
    }
    void didCapturePhoto(const cap::ResolvedPhotoSettings &) override
    {
        // The count is raised on the main thread, which needs no lock and hands the caller rising
        // numbers from 1.
        dispatchMain(false, [burst = burst_] {
            const int count = ++burst->captureCount;
            if (burst->capturedIndex)
                burst->capturedIndex(count);
        });
    }
    void didFinishProcessingPhoto(const cap::CapturePhoto &photo, const std::optional<cap::CaptureError> &error) override
    {
        // A frame without data leaves here without a call to saved, so the number of saves can be
        // lower than the number of captures.
        if (error || !photo.fileDataRepresentation())
            return;
        auto path = photo.isRawPhoto ? rawFile_ : processedFile_;
        // Writing can be slow, so it moves off the callback's thread. The block owns copies of the
        // bytes and the path and does not depend on the delegate.
        platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)
            ->async([bytes = *photo.fileDataRepresentation(), path, burst = burst_] {
                const auto start = std::chrono::steady_clock::now();
                std::error_code ec;
                // The overload with an error code keeps this call from throwing a filesystem error
                // on the queue. The outcome is judged by the write that follows.
                std::filesystem::create_directories(path.parent_path(), ec);
                auto written = media::writeFileExclusively(path, bytes);
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (!written)
                    OSLogging::qcamera().error("Failed to save photo data: {}", media::text(written.error()));
                dispatchMain(false, [burst, path, written, seconds] {
                    if (written) {
                        // The time of the last successful save, directory creation included,
                        // becomes the wait before the next DNG frame, so the pace follows the
                        // storage. A failed save leaves the pace as it was.
                        burst->timerDuration = seconds;
                        if (burst->saved)
                            burst->saved(path, std::nullopt);
                    } else if (burst->saved) {
                        burst->saved(std::nullopt, PhotoError(BurstError{path, written.error()}));
                    }
                });
            });
    }
    void didFinishCapture(const cap::ResolvedPhotoSettings &, const std::optional<cap::CaptureError> &) override
    {
        // Copies the ID and the function, as the release can destroy this delegate.
        dispatchMain(false, [release = release_, id = id_] { release(id); });
    }

private:
    std::weak_ptr<PhotoCapture> owner_;
    std::shared_ptr<PhotoCapture::Burst> burst_;
    std::int64_t id_;
    std::filesystem::path processedFile_, rawFile_;
    std::function<void()> next_;
    std::function<void(std::int64_t)> release_;
    InProcess inProcess_;
};

PhotoCodecType processedTypeOf(const cap::PhotoSettings &s)
{
    // A missing file type counts as JPEG, which gives a RAW-only frame a valid name for its unused
    // processed file.
    switch (s.processedFileType().value_or(cap::PhotoFileType::jpeg)) {
    case cap::PhotoFileType::heic: return PhotoCodecType::heif;
    case cap::PhotoFileType::tiff: return PhotoCodecType::tiff;
    case cap::PhotoFileType::dng: return PhotoCodecType::raw;
    case cap::PhotoFileType::jpeg: break;
    }
    return PhotoCodecType::jpeg;
}

}  // namespace

// Starts a burst and issues its first frame on the calling thread; the later frames follow from
// the callbacks. The settings are worked out once here, so changes to the configuration during the
// burst have no effect.
void PhotoCapture::beginBurstCapture(const std::filesystem::path &directory, const PhotoConfiguration &configuration,
                                     cap::Size thumbnail, const std::optional<Metadata> &metadata,
                                     std::function<void(int)> capturedIndex, BurstSaved captured)
{
    auto burst = std::make_shared<Burst>();
    burst->directory = directory;
    burst->templateSettings =
        photo_settings_factory::getBurstCaptureSettings(configuration, *captureOutput_, thumbnail, metadata);
    burst->uuidPart = randomUuidPart();
    burst->capturedIndex = std::move(capturedIndex);
    burst->saved = std::move(captured);
    {
        std::lock_guard lock(mutex_);
        // Counts on from the previous burst. A run that began with 0 became 1 when it ended, so
        // the next one gets 2, and a timer still holding 0 is refused.
        if (burst_)
            burst->generation = burst_->generation + 1;
        burst->capturing = true;
        burst_ = burst;
    }
    issueBurstFrame();
}

// Issues one frame and prepares the step to the next. It does nothing once the burst has ended,
// which is how the chain stops.
void PhotoCapture::issueBurstFrame()
{
    std::shared_ptr<Burst> burst;
    std::shared_ptr<cap::PhotoSettings> settings;
    int index = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!burst_ || !burst_->capturing || !burst_->templateSettings)
            return;
        burst = burst_;
        // An AVFoundation settings object may be used for one capture only. The copy has an ID of
        // its own, which the delegate map needs as its key.
        settings = cap::PhotoSettings::makeFrom(*burst->templateSettings);
        // Read and raised under the lock, so two frames cannot get the same index and thus the
        // same file name.
        index = burst->fileCount++;
        generation = burst->generation;
    }
    const bool dng = settings->rawFileType() == cap::PhotoFileType::dng;
    const auto processedFile = burstFileURL(burst->directory, burst->uuidPart, processedTypeOf(*settings), index);
    const auto rawFile = burstFileURL(burst->directory, burst->uuidPart, PhotoCodecType::raw, index);
    std::weak_ptr<PhotoCapture> weakSelf = weak_from_this();
    // Holds the object weakly, so a waiting frame does not keep it alive, but holds the burst
    // strongly, for its timerDuration.
    auto next = [weakSelf, dng, burst, generation] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Processed frames follow at once. Frames with a DNG file wait first, so that saving can
        // keep up.
        if (!dng) {
            self->issueBurstFrame();
            return;
        }
        // One model gets a fixed half second; the others wait as long as the last save took, or
        // 0.09 s before the first one.
        const double wait = platform::device::modelName() == "iPhone SE" ? 0.5 : burst->timerDuration.load();
        platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated)
            ->asyncAfter(std::chrono::duration_cast<platform::dispatch::Duration>(std::chrono::duration<double>(wait)),
                         [weakSelf, generation] {
                             if (auto again = weakSelf.lock()) {
                                 {
                                     std::lock_guard lock(again->mutex_);
                                     // During the wait the burst may have ended or been replaced.
                                     // Testing capturing alone would not do, because a new burst
                                     // sets it again and this old timer would add a frame to it.
                                     // The inner block gives the lock back before issueBurstFrame
                                     // takes it.
                                     if (!again->burst_ || again->burst_->generation != generation)
                                         return;
                                 }
                                 again->issueBurstFrame();
                             }
                         });
    };
    auto release = [weakSelf](std::int64_t id) {
        if (auto self = weakSelf.lock())
            self->release(id);
    };
    issue(settings, std::make_shared<BurstFrameDelegate>(weakSelf, burst, settings->uniqueID(), processedFile, rawFile,
                                                         next, release));
}

// Stops new frames but does not wait for those already issued: their files can still be written
// and reported after ended has run. burst_ is kept, so that the next burst can count its
// generation on.
void PhotoCapture::endBurstCapture(std::function<void()> ended)
{
    {
        std::lock_guard lock(mutex_);
        if (burst_) {
            burst_->capturing = false;
            ++burst_->generation;
        }
    }
    // Called after the lock is released, so the caller may start a new burst or ask
    // isCapturingBurst() from inside it.
    if (ended)
        ended();
}

bool PhotoCapture::isCapturingBurst() const
{
    std::lock_guard lock(mutex_);
    return burst_ && burst_->capturing;
}

}  // namespace camera
