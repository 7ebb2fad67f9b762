// Photo settings and the photo output's requests: the simulated backend renders
// a still at the photo size (a Bayer mosaic for RAW requests); other backends
// take the latest frame of the stream.

#include <Platform/Capture/Photo.h>
#include <Platform/Capture/Session.h>
#include <Platform/Capture/Simulated.h>
#include <Platform/Capture/StillProperties.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/PixelBuffer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace platform::capture {

// --- Settings -------------------------------------------------------------------

namespace {
// Shared by the whole process and atomic, so settings made on several threads get different ids.
// The first id is 1.
std::int64_t nextUniqueID()
{
    static std::atomic<std::int64_t> counter{0};
    return ++counter;
}

std::string formatText(const std::optional<PhotoFormat> &format)
{
    if (!format)
        return "none";
    std::string out = "{";
    if (format->codec)
        out += "codec:" + format->codec->identifier;
    if (format->quality)
        out += fmt::format(" quality:{}", *format->quality);
    if (format->pixelFormat)
        out += "pixelFormat:" + media::fourCCText(*format->pixelFormat);
    return out + "}";
}
}  // namespace

std::string_view text(PhotoFileType type)
{
    switch (type) {
    case PhotoFileType::jpeg: return "public.jpeg";
    case PhotoFileType::heic: return "public.heic";
    case PhotoFileType::tiff: return "public.tiff";
    case PhotoFileType::dng: return "com.adobe.raw-image";
    }
    return "";
}

bool isBayerRAWPixelFormat(FourCharCode format)
{
    return format == kBayerRAWPixelFormat;
}

// The id is drawn here, so every object gets its own, copies from makeFrom included.
PhotoSettings::PhotoSettings(std::optional<PhotoFormat> format, FourCharCode rawFormat)
    : uniqueID_(nextUniqueID()), format_(std::move(format)), rawFormat_(rawFormat)
{
}

std::shared_ptr<PhotoSettings> PhotoSettings::make(std::optional<PhotoFormat> format)
{
    // Without a format the photo is a JPEG, so settings from here always ask for a processed
    // photo. The 0 below marks that no RAW is wanted.
    if (!format)
        format = PhotoFormat{VideoCodecType::jpeg(), std::nullopt, std::nullopt};
    return std::shared_ptr<PhotoSettings>(new PhotoSettings(std::move(format), 0));
}

// Here an empty `processed` is kept and means RAW alone.
std::shared_ptr<PhotoSettings> PhotoSettings::makeRaw(FourCharCode rawPixelFormat, std::optional<PhotoFormat> processed)
{
    return std::shared_ptr<PhotoSettings>(new PhotoSettings(std::move(processed), rawPixelFormat));
}

std::shared_ptr<PhotoSettings> PhotoSettings::makeFrom(const PhotoSettings &other)
{
    // Copied field by field, because a plain copy would repeat the unique id. A new field of
    // PhotoSettings has to be added to this list. The result is a plain PhotoSettings, without the
    // biases a bracket may carry.
    auto copy = std::shared_ptr<PhotoSettings>(new PhotoSettings(other.format_, other.rawFormat_));
    copy->isHighResolutionPhotoEnabled = other.isHighResolutionPhotoEnabled;
    copy->maxPhotoDimensions = other.maxPhotoDimensions;
    copy->flashMode = other.flashMode;
    copy->photoQualityPrioritization = other.photoQualityPrioritization;
    copy->isAutoRedEyeReductionEnabled = other.isAutoRedEyeReductionEnabled;
    copy->isLensStabilizationEnabled = other.isLensStabilizationEnabled;
    copy->embeddedThumbnailPhotoFormat = other.embeddedThumbnailPhotoFormat;
    copy->rawEmbeddedThumbnailPhotoFormat = other.rawEmbeddedThumbnailPhotoFormat;
    copy->metadata = other.metadata;
    return copy;
}

std::optional<PhotoFileType> PhotoSettings::processedFileType() const
{
    if (!format_)
        return std::nullopt;
    // A pixel format means uncompressed pixels and so a TIFF; it is looked at before the codec.
    if (format_->pixelFormat)
        return PhotoFileType::tiff;
    if (format_->codec == VideoCodecType::hevc())
        return PhotoFileType::heic;
    // Also the answer for a codec other than HEVC. Unknown codecs do not get as far as the
    // encoder, since refusal turns them away first.
    return PhotoFileType::jpeg;
}

std::optional<PhotoFileType> PhotoSettings::rawFileType() const
{
    if (rawFormat_ == 0)
        return std::nullopt;
    return PhotoFileType::dng;
}

std::vector<VideoCodecType> PhotoSettings::availableEmbeddedThumbnailPhotoCodecTypes() const
{
    // A thumbnail needs a processed photo to sit in; the RAW counterpart below asks for a RAW
    // format in the same way.
    if (!format_)
        return {};
    return {VideoCodecType::jpeg()};
}

std::vector<VideoCodecType> PhotoSettings::availableRawEmbeddedThumbnailPhotoCodecTypes() const
{
    if (rawFormat_ == 0)
        return {};
    return {VideoCodecType::jpeg()};
}

std::string PhotoSettings::description() const
{
    const auto dims = maxPhotoDimensions.value_or(VideoDimensions{});
    return fmt::format("<PhotoSettings: uniqueID:{} format:{} raw:{} hr:{} maxDims:{}x{} flash:{} qp:{}>", uniqueID_,
                       formatText(format_), rawFormat_ ? media::fourCCText(rawFormat_) : std::string("0"),
                       isHighResolutionPhotoEnabled ? 1 : 0, dims.width, dims.height, int(flashMode),
                       int(photoQualityPrioritization.value_or(QualityPrioritization::balanced)));
}

PhotoBracketSettings::PhotoBracketSettings(std::optional<PhotoFormat> format, FourCharCode rawFormat,
                                           std::vector<float> biases)
    : PhotoSettings(std::move(format), rawFormat), biases_(std::move(biases))
{
}

std::shared_ptr<PhotoBracketSettings> PhotoBracketSettings::make(FourCharCode rawPixelFormat,
                                                                 std::optional<PhotoFormat> processed,
                                                                 std::vector<float> exposureTargetBiases)
{
    return std::shared_ptr<PhotoBracketSettings>(
        new PhotoBracketSettings(std::move(processed), rawPixelFormat, std::move(exposureTargetBiases)));
}

std::string PhotoBracketSettings::description() const
{
    std::string biases;
    for (float b : biases_)
        biases += fmt::format("{}{}", biases.empty() ? "" : ",", b);
    auto base = PhotoSettings::description();
    // Drops the closing '>' of the base text so that the bracket can go inside it. This relies on
    // PhotoSettings::description ending in that character.
    base.pop_back();
    return base + " bracket:[" + biases + "]>";
}

std::string ResolvedPhotoSettings::description() const
{
    return fmt::format("<ResolvedPhotoSettings: uniqueID:{} photo:{}x{} raw:{}x{} count:{}>", uniqueID,
                       photoDimensions.width, photoDimensions.height, rawPhotoDimensions.width,
                       rawPhotoDimensions.height, expectedPhotoCount);
}

// --- Fault injection -----------------------------------------------------------

namespace {
std::mutex gMissingCodecsMutex;
// Holds the codecs that are switched off, so an empty set, the starting state, means nothing is
// missing.
std::set<std::string> gMissingCodecs;  // guarded by gMissingCodecsMutex

bool codecMissing(const VideoCodecType &codec)
{
    std::lock_guard lock(gMissingCodecsMutex);
    return gMissingCodecs.count(codec.identifier) > 0;
}
}  // namespace

// Acts on every photo output of the process. Requests already issued keep the codec list they were
// given by capturePhoto.
void simulated::setPhotoCodecAvailable(const VideoCodecType &codec, bool available)
{
    std::lock_guard lock(gMissingCodecsMutex);
    if (available)
        gMissingCodecs.erase(codec.identifier);
    else
        gMissingCodecs.insert(codec.identifier);
}

// --- The output ----------------------------------------------------------------

struct PhotoOutput::Stills {
    // Serial, so requests are worked off one at a time in the order they were queued, and the
    // callbacks of two requests do not mix.
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("com.vantor.capture.photo-output");
    std::mutex mutex;
    // Each stream frame replaces the one before. A request that took the pointer keeps its frame
    // alive.
    std::shared_ptr<media::PixelBuffer> latestFrame;  // guarded by mutex
};

std::shared_ptr<PhotoOutput::Stills> PhotoOutput::stills() const
{
    std::lock_guard lock(mutex_);
    // Created on first use under mutex_, so two threads get the same object. The caller must not
    // hold mutex_.
    if (!stills_)
        stills_ = std::make_shared<Stills>();
    return stills_;
}

std::shared_ptr<Device> PhotoOutput::device() const
{
    std::lock_guard lock(mutex_);
    return device_;
}

void PhotoOutput::noteStreamFrame(const SampleBuffer &buffer)
{
    // stills() has released mutex_ by the time the second mutex is locked, so the two are not
    // nested.
    auto s = stills();
    std::lock_guard lock(s->mutex);
    s->latestFrame = buffer.pixelBuffer;
}

std::vector<VideoCodecType> PhotoOutput::availablePhotoCodecTypes() const
{
    std::vector<VideoCodecType> codecs;
    // HEVC comes first when it can be encoded. The list can be empty, for instance when JPEG is
    // switched off and there is no HEIF encoder.
    if (media::isHEIFEncoderAvailable() && !codecMissing(VideoCodecType::hevc()))
        codecs.push_back(VideoCodecType::hevc());
    if (!codecMissing(VideoCodecType::jpeg()))
        codecs.push_back(VideoCodecType::jpeg());
    return codecs;
}

int PhotoOutput::maxBracketedCapturePhotoCount() const
{
    return device() ? 3 : 0;
}

bool PhotoOutput::isLensStabilizationDuringBracketedCaptureSupported() const
{
    const auto d = device();
    return d && d->position() == DevicePosition::back && d->deviceType() == DeviceType::builtInWideAngleCamera;
}

void PhotoOutput::setMaxPhotoDimensions(std::optional<VideoDimensions> dimensions)
{
    std::lock_guard lock(mutex_);
    chosenMaxDimensions_ = dimensions;
}

VideoDimensions PhotoOutput::maxPhotoDimensions() const
{
    // device() locks mutex_ itself, so it has to be called before the block below takes that
    // mutex.
    const auto d = device();
    if (!d)
        return {};
    const auto format = d->activeFormat();
    if (!format)
        return {};
    {
        std::lock_guard lock(mutex_);
        // A chosen size counts just while the active format lists it. It is not forgotten
        // otherwise, and applies again once a format that lists it is active.
        if (chosenMaxDimensions_ && std::find(format->supportedMaxPhotoDimensions.begin(),
                                              format->supportedMaxPhotoDimensions.end(),
                                              *chosenMaxDimensions_) != format->supportedMaxPhotoDimensions.end())
            return *chosenMaxDimensions_;
    }
    VideoDimensions best = format->dimensions;
    // Compares areas in 64 bits, where the product of two large sides cannot overflow: 4032 x 3024
    // is 12,192,768 and beats 1920 x 1080 with 2,073,600. On a tie the earlier size stays.
    for (const auto &dims : format->supportedMaxPhotoDimensions)
        if (std::int64_t(dims.width) * dims.height > std::int64_t(best.width) * best.height)
            best = dims;
    return best;
}

namespace {

// BT.709 transfer function and its inverse over 8-bit codes.
const std::array<float, 256> &linearTable()
{
    // Built once on first use; the initialisation of a local static is thread-safe in C++.
    static const auto table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            // The limit 0.081 is 4.5 x 0.018, the point where encode709 changes from line to
            // curve. Code 20 is 0.078 and takes the line to 0.0174; code 128 is 0.502 and takes
            // the curve to about 0.26.
            t[std::size_t(i)] = float(v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45));
        }
        return t;
    }();
    return table;
}

double encode709(double linear)
{
    // Clamping comes first because pow of a negative number with a fractional exponent is NaN. As
    // examples, 0.01 gives 0.045 on the line and 0.18 gives about 0.409 on the curve.
    linear = std::clamp(linear, 0.0, 1.0);
    return linear < 0.018 ? 4.5 * linear : 1.099 * std::pow(linear, 0.45) - 0.099;
}

// Linear RGB of a rendered frame ('BGRA', BT.709 transfer function).
struct LinearImage {
    int width = 0, height = 0;
    // Three floats per pixel, red first, rows without padding: the pixel (x, y) starts at (y *
    // width + x) * 3.
    std::vector<float> rgb;
};

LinearImage linearOf(const media::PixelBuffer &bgra)
{
    LinearImage img{bgra.width(), bgra.height(), {}};
    img.rgb.resize(std::size_t(img.width) * std::size_t(img.height) * 3);
    const auto &lut = linearTable();
    for (int y = 0; y < img.height; ++y) {
        // The row address is asked for each time, as rows of a pixel buffer may be longer than
        // their pixels, while the float image is packed.
        const std::uint8_t *row = bgra.row(0, y);
        float *dst = img.rgb.data() + std::size_t(y) * std::size_t(img.width) * 3;
        for (int x = 0; x < img.width; ++x) {
            // The bytes lie in the order blue, green, red, alpha, so red is byte 2 and blue byte
            // 0. Alpha is dropped.
            dst[3 * x] = lut[row[4 * x + 2]];
            dst[3 * x + 1] = lut[row[4 * x + 1]];
            dst[3 * x + 2] = lut[row[4 * x]];
        }
    }
    return img;
}

// The image reduced to fit `maxSide` on its long side (each pixel the mean of 2 x 2
// samples over the pixels it covers); the image itself when it is that small.
LinearImage reducedImage(const LinearImage &img, int maxSide)
{
    if (img.width <= maxSide && img.height <= maxSide)
        return img;
    // 4000 x 3000 with a limit of 1000 gives a factor of 0.25 and an image of 1000 x 750. The max
    // below keeps the short side of a very thin image from becoming 0.
    const double fit = double(maxSide) / std::max(img.width, img.height);
    LinearImage out{std::max(1, int(img.width * fit)), std::max(1, int(img.height * fit)), {}};
    out.rgb.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int gy = 0; gy < 2; ++gy)
                for (int gx = 0; gx < 2; ++gx) {
                    // Samples at one and three quarters of the output pixel: reducing 4000 columns
                    // to 1000, column 10 reads 10.25 x 4 = 41 and 10.75 x 4 = 43. The min keeps
                    // rounding inside the image.
                    const int sx = std::min(img.width - 1, int((x + 0.25 + 0.5 * gx) * img.width / out.width));
                    const int sy = std::min(img.height - 1, int((y + 0.25 + 0.5 * gy) * img.height / out.height));
                    const float *src = img.rgb.data() + (std::size_t(sy) * std::size_t(img.width) + std::size_t(sx)) * 3;
                    float *dst = out.rgb.data() + (std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 3;
                    // Adds a quarter for each of the four samples. It relies on resize having
                    // filled the output with zeros. The mean is taken on linear light, so
                    // brightness is preserved.
                    for (int c = 0; c < 3; ++c)
                        dst[c] += src[c] / 4;
                }
    return out;
}

// The processed photo of a shot: full-range BT.601 4:2:0 for the codecs (what
// JPEG stores as it is), 'BGRA' for TIFF.
std::shared_ptr<media::PixelBuffer> processedBuffer(const LinearImage &img, double gain, bool bgra)
{
    using namespace media;
    std::vector<std::uint8_t> codes(img.rgb.size());
    // A table of 1024 levels saves a pow for every sample of the photo.
    std::array<std::uint8_t, 1024> encodeTable{};
    for (std::size_t i = 0; i < encodeTable.size(); ++i)
        encodeTable[i] = std::uint8_t(std::lround(255.0 * encode709(double(i) / 1023.0)));
    // The gain acts on linear light, so a gain of 2 is one stop. The clamp keeps the index in the
    // table: the largest value is 1023.5, which truncates to 1023. The 0.5 rounds to the nearest
    // entry.
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = encodeTable[std::size_t(std::clamp(double(img.rgb[i]) * gain, 0.0, 1.0) * 1023.0 + 0.5)];
    auto at = [&](int x, int y, int c) {
        return double(codes[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    if (bgra) {
        auto b = PixelBuffer::makeForOverwrite(img.width, img.height, pixel_format::bgra32);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                // All four bytes are written, alpha included, because the buffer is created to be
                // overwritten and its contents cannot be relied on.
                std::uint8_t *px = b->row(0, y) + 4 * x;
                px[0] = std::uint8_t(at(x, y, 2));
                px[1] = std::uint8_t(at(x, y, 1));
                px[2] = std::uint8_t(at(x, y, 0));
                px[3] = 255;
            }
        return b;
    }
    auto b = PixelBuffer::makeForOverwrite(img.width, img.height, pixel_format::yuv420BiPlanarFullRange);
    // The attachments have to agree with the arithmetic: BT.601 weights for luma and chroma below,
    // but the BT.709 curve already applied by encode709.
    b->setAttachment(attachment_key::yCbCrMatrix, std::string(ycbcr_matrix::itu_r_601_4));
    b->setAttachment(attachment_key::colorPrimaries, std::string(color_primaries::itu_r_709_2));
    b->setAttachment(attachment_key::transferFunction, std::string(transfer_function::itu_r_709_2));
    // lround returns a long, hence the long bounds: std::clamp needs all three arguments of one
    // type.
    auto byte = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            b->row(0, y)[x] = byte(0.299 * at(x, y, 0) + 0.587 * at(x, y, 1) + 0.114 * at(x, y, 2));
    for (int y = 0; y < b->planeHeight(1); ++y)
        for (int x = 0; x < b->planeWidth(1); ++x) {
            // Each chroma sample comes from the top left pixel of its 2 x 2 block, without
            // averaging. The min keeps the coordinates inside the image.
            const int sx = std::min(2 * x, img.width - 1), sy = std::min(2 * y, img.height - 1);
            const double r = at(sx, sy, 0), g = at(sx, sy, 1), bl = at(sx, sy, 2);
            const double luma = 0.299 * r + 0.587 * g + 0.114 * bl;
            // Cb comes first, then Cr. The divisors are 2 x (1 - 0.114) and 2 x (1 - 0.299), which
            // scale the differences to half the range on either side of 128. Pure red has a luma
            // of 76.245 and a Cr of 255.5, so the clamp in `byte` is needed to hold it at 255.
            b->row(1, y)[2 * x] = byte(128 + (bl - luma) / 1.772);
            b->row(1, y)[2 * x + 1] = byte(128 + (r - luma) / 1.402);
        }
    return b;
}

// XYZ (D65) to linear sRGB: the sensor of the simulated phones sees in sRGB primaries.
constexpr std::array<double, 9> kXYZToSRGB = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                              0.0415560, 0.0556434,  -0.2040259, 1.0572252};
// Black sits above zero, so a linear 0 is stored as 256 and a linear 1 as 4095.
constexpr std::uint16_t kRawBlack = 256, kRawWhite = 4095;

// The Bayer mosaic (RGGB) of a shot: the scene before white balance.
media::RawImage mosaicOf(const LinearImage &img, double gain, WhiteBalanceGains wb, const std::string &model)
{
    media::RawImage raw;
    // Clearing the lowest bit drops an odd last column or row, so the mosaic consists of whole 2 x
    // 2 cells.
    raw.width = img.width & ~1;
    raw.height = img.height & ~1;
    raw.samples.resize(std::size_t(raw.width) * std::size_t(raw.height));
    raw.blackLevel = kRawBlack;
    raw.whiteLevel = kRawWhite;
    raw.colorMatrix = kXYZToSRGB;
    raw.uniqueCameraModel = model;
    // The lower limit of 0.01 prevents a division by zero below.
    const std::array<double, 3> gains = {std::max(0.01, double(wb.redGain)), std::max(0.01, double(wb.greenGain)),
                                         std::max(0.01, double(wb.blueGain))};
    const double greenGain = gains[1];
    // What a neutral grey looks like to the sensor, scaled to green 1: gains of 2, 1 and 1.6 give
    // 0.5, 1 and 0.625. A developer divides by these to get the grey back.
    raw.asShotNeutral = {greenGain / gains[0], 1.0, greenGain / gains[2]};
    const double range = double(kRawWhite - kRawBlack);
    for (int y = 0; y < raw.height; ++y)
        for (int x = 0; x < raw.width; ++x) {
            // The parity of row and column selects one of the four cells of the pattern, and with
            // it the single channel this sample keeps.
            const int c = raw.cfaPattern[std::size_t((y % 2) * 2 + x % 2)];
            // Dividing by the channel's gain takes the white balance out again, relative to green:
            // with a red gain of 2 and a green gain of 1, a red of 0.6 becomes 0.3, while green is
            // unchanged. The index uses the width of the image and not of the mosaic, which can be
            // one less.
            const double linear =
                double(img.rgb[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 3 + std::size_t(c)]) *
                gain / gains[std::size_t(c)] * greenGain;
            // Clamped before scaling, so overexposed samples stop at the white level. The span is
            // 3839 codes; a linear 0.5 gives 256 + 1920 = 2176.
            raw.samples[std::size_t(y) * std::size_t(raw.width) + std::size_t(x)] =
                std::uint16_t(kRawBlack + std::lround(std::clamp(linear, 0.0, 1.0) * range));
        }
    return raw;
}

// What a request needs to know of its output, taken when it is issued.
struct OutputFacts {
    std::vector<VideoCodecType> codecs;
    std::vector<FourCharCode> rawFormats;
    int maxBracketCount = 0;
    VideoDimensions maxPhotoDimensions;
    // Empty when the output has no video connection; exifOrientation then reports an unrotated
    // picture.
    std::optional<VideoOrientation> orientation;
};

int exifOrientation(const OutputFacts &output)
{
    if (!output.orientation)
        return 1;
    // The pixels are not turned; the tag tells a viewer how to. 6 asks for a quarter turn
    // clockwise, 8 for one anticlockwise and 3 for a half turn. Landscape right is how the sensor
    // reads, and needs none.
    switch (*output.orientation) {
    case VideoOrientation::portrait: return 6;
    case VideoOrientation::portraitUpsideDown: return 8;
    case VideoOrientation::landscapeLeft: return 3;
    case VideoOrientation::landscapeRight: break;
    }
    return 1;
}

// The exposure one shot got: the device's own, or for a bracket shot the
// device's exposure moved by the shot's bias, as an auto-exposure bracket does
// on the phone: the exposure time first, within the format's range, then the
// ISO for what the time could not give.
StillExposure shotExposure(const Device &device, std::optional<float> bias)
{
    StillExposure got = currentExposure(device);
    const auto format = device.activeFormat();
    // Written as !(x > 0) so that NaN also ends here. Past this line both values are positive and
    // the divisions below are defined.
    if (!bias || !format || !(got.seconds > 0) || !(got.iso > 0))
        return got;
    const double factor = std::exp2(double(*bias));
    const double minSeconds = format->minExposureDuration.seconds(), maxSeconds = format->maxExposureDuration.seconds();
    // The format's range is widened to include the current time, so an exposure already outside it
    // is not pulled back by the bias. Take 1/100 s at ISO 100, a bias of +2 and a longest time of
    // 1/50 s: the factor 4 asks for 1/25 s and gets 1/50 s.
    const double seconds = std::clamp(got.seconds * factor, std::min(minSeconds, got.seconds),
                                      std::max(maxSeconds, got.seconds));
    // The ISO makes up the rest: in that example 100 x 4 x 0.01 / 0.02 = 200, and twice the time
    // at twice the ISO is the two stops asked for. If the ISO reaches its limit too, the shot gets
    // less than its bias.
    const double iso = std::clamp(got.iso * factor * got.seconds / seconds, std::min(double(format->minISO), got.iso),
                                  std::max(double(format->maxISO), got.iso));
    return {seconds, iso, std::nullopt};
}

// Whether the flash fires for a photo: always when it is on, in automatic mode
// when the scene is three stops or more darker than the standard scene's light.
// Only the simulated backend has a flash.
bool flashFires(const Device &device, FlashMode mode, const simulated::SimulatedBackend *simulatedBackend)
{
    if (!device.hasFlash() || mode == FlashMode::off || !simulatedBackend)
        return false;
    return mode == FlashMode::on || simulatedBackend->scene().brightness <= 0.125;
}

// What the output writes into every photo; the request's own metadata wins.
media::ImageProperties photoProperties(const Device &device, const OutputFacts &output, const std::string &model,
                                       const StillExposure &exposure, std::chrono::system_clock::time_point when,
                                       const PhotoSettings &settings, bool bracketed, bool flashFired)
{
    auto p = stillProperties(device, model, exifOrientation(output), exposure, when);
    // Flash and bracket entries go in before the merge, so that the request's metadata can replace
    // them as well.
    auto &exif = p["{Exif}"];
    exif["Flash"] = exifFlash(device.hasFlash(), settings.flashMode, flashFired);
    if (bracketed)
        exif["ExposureMode"] = 2;  // auto bracket
    mergeStillProperties(p, settings.metadata);
    return p;
}

// All that runRequest gets from the output, so it can run on the queue without touching the
// PhotoOutput. The settings are shared with the caller and not copied, so a change made before the
// request has run can still affect it.
struct Request {
    OutputFacts output;
    std::shared_ptr<PhotoSettings> settings;
    std::shared_ptr<PhotoCaptureDelegate> delegate;
    std::shared_ptr<Device> device;
    std::shared_ptr<media::PixelBuffer> streamFrame;
};

// Returns the first reason to turn the request down, or nothing. The rest of runRequest builds on
// it: there is a device, at least one kind of photo is wanted, and a stream frame exists when the
// backend is not the simulated one.
std::optional<CaptureError> refusal(const OutputFacts &output, const Request &r)
{
    if (!r.device)
        return CaptureError{CaptureError::Code::deviceNotAvailable, photo_error::noCamera};
    const auto &format = r.settings->format();
    if (format) {
        // Together with the test at the end of this block, this demands exactly one of codec and
        // pixel format.
        if (format->codec && format->pixelFormat)
            return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
        if (format->pixelFormat && *format->pixelFormat != media::pixel_format::bgra32)
            return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
        if (format->codec) {
            const auto &available = output.codecs;
            const bool known = *format->codec == VideoCodecType::jpeg() || *format->codec == VideoCodecType::hevc();
            // A codec this output does not know is an invalid argument, while a known one that
            // cannot be used at present is reported as not supported.
            if (!known)
                return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
            if (std::find(available.begin(), available.end(), *format->codec) == available.end())
                return CaptureError{CaptureError::Code::notSupported, photo_error::missingCodec};
        }
        if (!format->codec && !format->pixelFormat)
            return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
    }
    // A RAW format must be one the output offered when the request was issued. With neither RAW
    // nor a processed format there would be nothing to deliver.
    if (const auto raw = r.settings->rawPhotoPixelFormatType(); raw != 0) {
        const auto &formats = output.rawFormats;
        if (std::find(formats.begin(), formats.end(), raw) == formats.end())
            return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
    } else if (!format) {
        return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
    }
    // The cast gives null for ordinary settings, which skip the limit. A bracket needs at least
    // one shot.
    if (auto bracket = std::dynamic_pointer_cast<PhotoBracketSettings>(r.settings))
        if (bracket->bracketedSettings().empty() ||
            int(bracket->bracketedSettings().size()) > output.maxBracketCount)
            return CaptureError{CaptureError::Code::invalidArgument, photo_error::tooManyShots};
    const bool simulatedBackend = std::dynamic_pointer_cast<simulated::SimulatedBackend>(backend()) != nullptr;
    if (!simulatedBackend && !r.streamFrame)
        return CaptureError{CaptureError::Code::deviceNotAvailable, photo_error::noFrame};
    // Other backends have just the finished stream frame, from which no mosaic is made.
    if (!simulatedBackend && r.settings->rawPhotoPixelFormatType() != 0)
        return CaptureError{CaptureError::Code::invalidArgument, photo_error::unsupportedFormat};
    return std::nullopt;
}

VideoDimensions photoSize(const OutputFacts &output, const PhotoSettings &settings)
{
    VideoDimensions size = output.maxPhotoDimensions;
    // A wish that exceeds the limit on either side is ignored as a whole and not trimmed: with a
    // limit of 4032 x 3024, asking for 5000 x 1000 gives 4032 x 3024.
    if (const auto wanted = settings.maxPhotoDimensions;
        wanted && wanted->width > 0 && wanted->height > 0 && wanted->width <= size.width &&
        wanted->height <= size.height)
        size = *wanted;
    // Even sides of at least 2 suit both 4:2:0 chroma and the Bayer cells, which work in blocks of
    // 2 x 2: 1001 x 751 becomes 1000 x 750.
    size.width = std::max(2, size.width & ~1);
    size.height = std::max(2, size.height & ~1);
    return size;
}

std::expected<media::Bytes, media::StillImageError> encodeProcessed(PhotoFileType type, const media::PixelBuffer &buffer,
                                                                    const PhotoSettings &settings,
                                                                    const media::ImageProperties &properties)
{
    media::EncodeOptions options;
    // Needs settings with a processed format. runRequest ensures that by calling this just when
    // processedFileType returned a type.
    options.quality = settings.format()->quality.value_or(0.9);
    options.profile = media::colorProfileOf(buffer);
    options.properties = properties;
    // A thumbnail request with another codec is passed over without an error, and the photo is
    // written without a thumbnail.
    if (const auto &thumbnail = settings.embeddedThumbnailPhotoFormat; thumbnail && thumbnail->codec == VideoCodecType::jpeg()) {
        options.thumbnailWidth = thumbnail->width;
        options.thumbnailHeight = thumbnail->height;
    }
    switch (type) {
    case PhotoFileType::heic: return media::encodeHEIF(buffer, options);
    case PhotoFileType::tiff: return media::encodeTIFF(buffer, options);
    case PhotoFileType::jpeg:
    // processedFileType does not return DNG; the case is there to complete the switch, and RAW
    // goes through encodeDNG in runRequest.
    case PhotoFileType::dng: break;
    }
    return media::encodeJPEG(buffer, options);
}

CaptureError encodingError(media::StillImageError e)
{
    return CaptureError{e == media::StillImageError::codecUnavailable ? CaptureError::Code::notSupported
                                                                       : CaptureError::Code::unknown,
                        media::text(e)};
}

// Runs on the output's queue, so the delegate is called there. The order is willBegin,
// willCapture, didCapture, one didFinishProcessing for each photo, and didFinishCapture. Both ways
// out end with didFinishCapture, so a delegate can release its resources there.
void runRequest(const Request &r)
{
    const OutputFacts &output = r.output;
    const auto &settings = *r.settings;
    ResolvedPhotoSettings resolved;
    resolved.uniqueID = settings.uniqueID();
    // A refused request gets this single callback, and its resolved settings carry no more than
    // the id.
    if (auto error = refusal(output, r)) {
        r.delegate->didFinishCapture(resolved, error);
        return;
    }
    auto simulatedBackend = std::dynamic_pointer_cast<simulated::SimulatedBackend>(backend());
    const auto size = photoSize(output, settings);
    const auto bracket = std::dynamic_pointer_cast<PhotoBracketSettings>(r.settings);
    // A single photo is treated as a series of one shot without a bias, so one loop serves both
    // cases.
    std::vector<std::optional<float>> shots;
    if (bracket)
        shots.assign(bracket->bracketedSettings().begin(), bracket->bracketedSettings().end());
    else
        shots.push_back(std::nullopt);
    const auto processedType = settings.processedFileType();
    const bool raw = settings.rawPhotoPixelFormatType() != 0;
    // Other backends deliver the stream frame unscaled, so its own size is reported and not the
    // size wanted.
    if (processedType)
        resolved.photoDimensions = simulatedBackend ? size : VideoDimensions{r.streamFrame->width(), r.streamFrame->height()};
    if (raw)
        resolved.rawPhotoDimensions = size;
    // A bracket of three with RAW and processed photos gives 3 x (1 + 1) = 6.
    resolved.expectedPhotoCount = int(shots.size()) * ((processedType ? 1 : 0) + (raw ? 1 : 0));

    r.delegate->willBeginCapture(resolved);
    r.delegate->willCapturePhoto(resolved);
    // The scene is rendered once for all shots; the shots of a bracket differ just by the gain
    // applied to it. They therefore show the same moment.
    LinearImage scene;
    const std::string model = stillModelName(*r.device);
    if (simulatedBackend) {
        if (auto frame = simulatedBackend->renderFrame(*r.device, size.width, size.height, media::pixel_format::bgra32))
            scene = linearOf(*frame);
    }
    r.delegate->didCapturePhoto(resolved);

    int photoCount = 0;
    // Taken once before the loop as the reference for all gains, so that later changes to the
    // device do not shift it.
    const StillExposure deviceExposure = shotExposure(*r.device, std::nullopt);
    // The flash is kept out of brackets, whatever the settings say.
    const bool flashFired = !bracket && flashFires(*r.device, settings.flashMode, simulatedBackend.get());
    for (std::size_t i = 0; i < shots.size(); ++i) {
        // A simulated bracket shot gets the exposure it records; other backends
        // record the exposure the device had for the frame.
        StillExposure exposure = simulatedBackend ? shotExposure(*r.device, shots[i]) : deviceExposure;
        exposure.bias = shots[i];
        // The light this shot gathers relative to the rendered scene, as a ratio of time x ISO.
        // With the device at 1/100 s and ISO 100, a shot of 1/50 s at ISO 200 has a gain of 4. A
        // reference that is not positive gives 1 and avoids dividing by zero.
        const double gain = deviceExposure.seconds > 0 && deviceExposure.iso > 0
                                ? exposure.seconds * exposure.iso / (deviceExposure.seconds * deviceExposure.iso)
                                : 1.0;
        // RAW and processed photos of a shot carry the same capture time.
        const auto properties =
            photoProperties(*r.device, output, model, exposure, std::chrono::system_clock::now(), settings,
                            bracket != nullptr, flashFired);
        // Kept beyond the processed branch so that the RAW photo of the same shot can use it as
        // its preview.
        std::shared_ptr<media::PixelBuffer> processedPixels;
        if (processedType) {
            CapturePhoto photo;
            photo.resolvedSettings = resolved;
            photo.sequenceCount = int(i) + 1;
            // photoCount runs through the whole request, while sequenceCount numbers the shots. In
            // the second shot of a RAW and processed bracket, the processed photo is 3 and the RAW
            // 4, both with a sequence of 2.
            photo.photoCount = ++photoCount;
            photo.exposureTargetBias = shots[i];
            photo.metadata = properties;
            photo.pixelBuffer = simulatedBackend ? processedBuffer(scene, gain, *processedType == PhotoFileType::tiff)
                                                 : r.streamFrame;
            std::optional<CaptureError> error;
            // A failure is delivered with its photo and does not end the loop, so the delegate
            // still gets the announced number of photos.
            if (!photo.pixelBuffer) {
                error = CaptureError{CaptureError::Code::unknown, photo_error::noFrame};
            } else if (auto bytes = encodeProcessed(*processedType, *photo.pixelBuffer, settings, properties)) {
                photo.data = std::move(*bytes);
            } else {
                error = encodingError(bytes.error());
            }
            processedPixels = photo.pixelBuffer;
            r.delegate->didFinishProcessingPhoto(photo, error);
        }
        if (raw) {
            CapturePhoto photo;
            photo.resolvedSettings = resolved;
            photo.sequenceCount = int(i) + 1;
            photo.photoCount = ++photoCount;
            photo.isRawPhoto = true;
            photo.exposureTargetBias = shots[i];
            photo.metadata = properties;
            std::optional<CaptureError> error;
            // The preview: the processed photo of the shot, else the scene developed at the preview's size.
            std::shared_ptr<media::PixelBuffer> preview;
            // Built just when a RAW thumbnail was asked for and there is a scene. Reducing the
            // image before it is developed limits that work to the preview's size; the `true`
            // selects BGRA.
            if (settings.rawEmbeddedThumbnailPhotoFormat && scene.width > 0 && scene.height > 0)
                preview = processedPixels ? processedPixels
                                          : processedBuffer(reducedImage(scene, media::kDngPreviewSide), gain, true);
            // The gains are read here to undo the white balance that the rendered scene contains.
            if (auto bytes = media::encodeDNG(mosaicOf(scene, gain, r.device->deviceWhiteBalanceGains(), model),
                                              properties, preview.get()))
                photo.data = std::move(*bytes);
            else
                error = encodingError(bytes.error());
            r.delegate->didFinishProcessingPhoto(photo, error);
        }
    }
    // Carries no error even if single photos failed; those errors were reported with the photos.
    r.delegate->didFinishCapture(resolved, std::nullopt);
}

}  // namespace

void PhotoOutput::capturePhoto(std::shared_ptr<PhotoSettings> settings, std::shared_ptr<PhotoCaptureDelegate> delegate)
{
    // Without settings or a delegate the call does nothing, and no callback follows.
    if (!settings || !delegate)
        return;
    auto s = stills();
    Request request;
    // Everything that can change is read now, so reconfiguring the output afterwards does not
    // affect this request. These methods lock mutex_ themselves, so it must not be held here.
    request.output.codecs = availablePhotoCodecTypes();
    request.output.rawFormats = availableRawPhotoPixelFormatTypes();
    request.output.maxBracketCount = maxBracketedCapturePhotoCount();
    request.output.maxPhotoDimensions = maxPhotoDimensions();
    if (auto c = connection(MediaType::video))
        request.output.orientation = c->videoOrientation();
    request.settings = std::move(settings);
    request.delegate = std::move(delegate);
    request.device = device();
    {
        std::lock_guard lock(s->mutex);
        // Takes the frame of the moment of the call and not of the moment the queue reaches the
        // request. It is null if no frame has arrived yet, which refusal reports for backends that
        // need one.
        request.streamFrame = s->latestFrame;
    }
    // Returns at once. The closure owns the request and does not capture `this`, so the work does
    // not depend on the output staying alive.
    s->queue->async([request = std::move(request)] { runRequest(request); });
}

}  // namespace platform::capture
