/*
 * Builds the settings that a movie writer is given for video, sound and Live Photo metadata. For
 * video, a recommendation is worked out from the output, codec and format, and
 * VideoSettingsFactory then lays the configuration over it, with the Live Photo values last so
 * that they win. Sound starts from a mono default that the configuration adjusts. The Live Photo
 * helpers make the identifier and still image time metadata.
 */
#include <Camera/WriterSettings.h>

#include <Camera/CameraError.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace camera {

using namespace platform::media;
using platform::capture::VideoCodecType;

namespace {

constexpr const char *kStillImageTimeKey = "com.apple.quicktime.still-image-time";

std::string newUUID()
{
    static std::mutex mutex;
    // One engine serves all callers, so it is used under the mutex; drawing both halves in one go
    // keeps another thread from taking a number in between.
    static std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t hi, lo;
    {
        std::lock_guard lock(mutex);
        hi = engine();
        lo = engine();
    }
    // Replaces the top four bits of the third group: ABCD becomes 4BCD.
    hi = (hi & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
    // Forces the top two bits to 10, so the fourth group begins with 8, 9, A or B: FFFF becomes
    // BFFF.
    lo = (lo & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // variant 1
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xffff, lo >> 48,
                       lo & 0xffffffffffffULL);
}

}  // namespace

// Gives nullopt when the output has no video connection or does not offer the codec for a mov
// file. JPEG is refused even if it is offered.
std::optional<OutputSettings> recommendedVideoSettings(const platform::capture::VideoDataOutput &output,
                                                       const VideoCodecType &codec,
                                                       const std::optional<VideoFormatDescription> &format)
{
    if (!output.connection(platform::capture::MediaType::video))
        return std::nullopt;
    const auto codecs = output.availableVideoCodecTypesForAssetWriter("mov");
    if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end() || codec == VideoCodecType::jpeg())
        return std::nullopt;
    std::int32_t width = 1920, height = 1080, rate = 30;
    // Width and height are taken together or not at all: a format of 0x1080 falls back to
    // 1920x1080 as a whole.
    if (format && format->resolution.dimensions.width > 0 && format->resolution.dimensions.height > 0) {
        width = format->resolution.dimensions.width;
        height = format->resolution.dimensions.height;
    }
    if (format && format->frameRate > 0)
        rate = format->frameRate;
    OutputSettings settings = {{settings_key::videoCodec, codec.identifier},
                               {settings_key::videoWidth, width},
                               {settings_key::videoHeight, height}};
    if (!isProRes(codec)) {
        // Log and HLG material needs the ten-bit HEVC profile. Without a format this is false, and
        // H.264 ignores it, as its profile is chosen first.
        const bool tenBit = format && (format->colorSpace == platform::capture::ColorSpace::HLG_BT2020 ||
                                       format->colorSpace == platform::capture::ColorSpace::appleLog);
        const char *profile = codec == VideoCodecType::h264() ? profile_level::h264HighAutoLevel
                              : tenBit                        ? profile_level::hevcMain10AutoLevel
                                                              : profile_level::hevcMainAutoLevel;
        // About 0.2 bits per pixel per frame for H.264, 0.14 for HEVC.
        const double bitsPerPixel = codec == VideoCodecType::h264() ? 0.2 : 0.14;
        // At 1920x1080 and 30 fps this gives about 8.7 million bits per second for HEVC and 12.4
        // million for H.264. The product is computed in double, so large formats do not overflow
        // an int before the conversion.
        settings[settings_key::compressionProperties] = {
            {compression_key::averageBitRate, std::int64_t(double(width) * height * rate * bitsPerPixel)},
            {compression_key::expectedSourceFrameRate, rate},
            {compression_key::maxKeyFrameIntervalDuration, 1},
            {compression_key::allowFrameReordering, true},
            {compression_key::profileLevel, profile},
        };
    } else {
        // ProRes gets no bit rate or profile, only the frame rate.
        settings[settings_key::compressionProperties] = {{compression_key::expectedSourceFrameRate, rate}};
    }
    return settings;
}

std::optional<OutputSettings> recommendedVideoSettingsForAssetWriter(const platform::capture::VideoDataOutput &output,
                                                                     const std::optional<VideoFormatDescription> &format)
{
    return recommendedVideoSettings(output, VideoCodecType::hevc(), format);
}

std::optional<OutputSettings> VideoSettingsFactory::getVideoOutputSettings(
    const VideoConfiguration &configuration, const std::optional<VideoFormatDescription> &format,
    const platform::capture::VideoDataOutput &videoOutput)
{
    const auto &codec = configuration.videoCodecFormat;
    std::optional<OutputSettings> base = recommendedVideoSettings(videoOutput, codec, format);
    if (!base && codec == VideoCodecType::hevc() && format && format->colorSpace == platform::capture::ColorSpace::appleLog)
        base = makeAppleLogHEVCSettings(configuration, format, videoOutput);
    if (!base)
        base = recommendedVideoSettingsForAssetWriter(videoOutput, format);
    if (!base)
        return std::nullopt;
    OutputSettings settings = *base;
    // The iterator points into settings, so the changes made through it come before keys of
    // settings itself are written further down.
    auto compression = settings.find(settings_key::compressionProperties);
    // Reordering is turned off only where the recommendation mentions it; the key is not added to
    // settings that lack it, such as those for ProRes.
    if (compression != settings.end() && compression->is_object() &&
        compression->contains(compression_key::allowFrameReordering))
        (*compression)[compression_key::allowFrameReordering] = false;
    // A custom bit rate replaces the computed one, but not for ProRes and not when there is no
    // compression block to hold it.
    if (!isProRes(codec) && configuration.customBitrate && !settings.empty() && compression != settings.end() &&
        compression->is_object())
        (*compression)[compression_key::averageBitRate] = *configuration.customBitrate;
    if (configuration.customOutputDimensions) {
        settings[settings_key::videoWidth] = double(configuration.customOutputDimensions->width);
        settings[settings_key::videoHeight] = double(configuration.customOutputDimensions->height);
    }
    // Comes last because it overrides the choices above: the codec becomes H.264 and the whole
    // compression block is replaced, which also discards a custom bit rate. Custom dimensions are
    // kept; without them the size is 1920x1440.
    if (configuration.livePhotoEnabled) {
        const auto &custom = configuration.customOutputDimensions;
        settings[settings_key::videoWidth] = custom ? OutputSettings(double(custom->width)) : OutputSettings(1920);
        settings[settings_key::videoHeight] = custom ? OutputSettings(double(custom->height)) : OutputSettings(1440);
        settings[settings_key::videoCodec] = video_codec::h264;
        settings[settings_key::compressionProperties] = {
            {compression_key::profileLevel, profile_level::h264HighAutoLevel},
            {compression_key::expectedSourceFrameRate, 30},
        };
    }
    return settings;
}

std::optional<OutputSettings> VideoSettingsFactory::makeAppleLogHEVCSettings(
    const VideoConfiguration &, const std::optional<VideoFormatDescription> &format,
    const platform::capture::VideoDataOutput &videoOutput)
{
    auto recommendation = recommendedVideoSettingsForAssetWriter(videoOutput, format);
    if (!recommendation)
        return std::nullopt;
    // Starts from an empty object and takes over only the dimensions, so the recommendation's bit
    // rate and profile do not leak into the fixed values below.
    OutputSettings settings = OutputSettings::object();
    for (const char *key : {settings_key::videoWidth, settings_key::videoHeight})
        if (recommendation->contains(key))
            settings[key] = (*recommendation)[key];
    settings[settings_key::videoCodec] = video_codec::hevc;
    settings[settings_key::compressionProperties] = {
        {"Priority", 80},
        {compression_key::maxKeyFrameIntervalDuration, 1},
        {compression_key::profileLevel, profile_level::hevcMain42210AutoLevel},
        {"AllowOpenGOP", true},
        {"MinimizeMemoryUsage", true},
        {"MaxAllowedFrameQP", 20},
        {"MinAllowedFrameQP", 15},
        {compression_key::allowFrameReordering, false},
        {"RelaxAverageBitRateTarget", true},
        {compression_key::expectedFrameRate, format ? format->frameRate : 30},
        {compression_key::realTime, true},
    };
    return settings;
}

OutputSettings audioOutputSettings(const platform::capture::AudioDataOutput &)
{
    // The trailing space belongs to the format ID, which is a code of four characters.
    return {{settings_key::audioFormatID, "aac "},
            {settings_key::numberOfChannels, 1},
            {settings_key::sampleRate, 44100},
            {settings_key::encoderBitRate, 64000}};
}

OutputSettings audioOutputSettings(const platform::capture::AudioDataOutput &output,
                                   const AudioConfiguration &configuration)
{
    // Starts from the mono default so that the format ID stays the same, then overwrites the other
    // three values.
    auto settings = audioOutputSettings(output);
    const int channels = configuration.stereo ? 2 : 1;
    settings[settings_key::numberOfChannels] = channels;
    settings[settings_key::sampleRate] = configuration.sampleRate == SampleRate::k48 ? 48000 : 44100;
    // The rate is per channel: stereo gets 128000, mono 64000.
    settings[settings_key::encoderBitRate] = 64000 * channels;
    return settings;
}

// Both halves of the pair carry the same new UUID, so the caller can mark the photo with the
// identifier that the movie holds. Another call gives a different one.
std::pair<MetadataItem, std::string> LivePhotoSettings::metadataAndAssetIdentifier()
{
    const std::string uuid = newUUID();
    return {MetadataItem{metadata_key_space::quickTimeMetadata, "com.apple.quicktime.content.identifier", uuid,
                         metadata_data_type::utf8},
            uuid};
}

MetadataItem LivePhotoSettings::metadataItemForStillImageTime()
{
    // The key and the int8 type must match those declared in makeStillImageTimeMetadataAdapter,
    // whose input describes the items it will be given.
    return MetadataItem{metadata_key_space::quickTimeMetadata, kStillImageTimeKey, std::int64_t(0),
                        metadata_data_type::int8};
}

std::shared_ptr<MetadataAdaptor> LivePhotoSettings::makeStillImageTimeMetadataAdapter()
{
    // The identifier is the key space prefix followed by the key, using the same constant as the
    // item so that the two cannot drift apart.
    return MetadataAdaptor::make(AssetWriterInput::makeMetadata(
        {{std::string("mdta/") + kStillImageTimeKey, metadata_data_type::int8}}));
}

std::shared_ptr<MetadataAdaptor> LivePhotoSettings::stillImageTimeMetadataAdapter()
{
    // Made on the first call and kept for the life of the process; later calls return the same
    // adaptor. Use makeStillImageTimeMetadataAdapter where a separate one is needed.
    static const std::shared_ptr<MetadataAdaptor> adaptor = makeStillImageTimeMetadataAdapter();
    return adaptor;
}

}  // namespace camera
