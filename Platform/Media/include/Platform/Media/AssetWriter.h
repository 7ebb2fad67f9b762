#pragma once
// Movie files: an asset writer that writes a QuickTime movie (fragmented, so that
// whatever was written before a crash or a write error stays playable) from
// writer inputs, on the FFmpeg libraries.
//
// Video codecs: H.264 (libx264), HEVC (libx265, 8 bit or the 10-bit profiles),
// the ProRes 422 family and 4444 (prores_ks). Audio: AAC or linear PCM.
// Frames in '420v'/'420f' go to H.264 as they are (no conversion); other pairs
// of pixel format and encoder are converted on the encoder thread.
//
// Threads: every call may come from any thread. Appends only enqueue: each writer
// has one encoder thread that encodes and writes in the order of the appends. An
// input is ready for more media data while its share of that queue is below its
// bound, so a caller that keeps up never blocks and one that does not sees
// isReadyForMoreMediaData() false. finishWriting's completion runs on the
// encoder thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Platform/Media/SampleBuffer.h>

#include <nlohmann/json_fwd.hpp>

namespace platform::media {

// Writer output settings: a text-keyed dictionary of integers, reals, booleans,
// texts and nested dictionaries, as the writer's callers build it.
using OutputSettings = nlohmann::json;

namespace settings_key {
inline constexpr const char *videoCodec = "VideoCodec";
inline constexpr const char *videoWidth = "Width";
inline constexpr const char *videoHeight = "Height";
inline constexpr const char *compressionProperties = "CompressionProperties";
inline constexpr const char *audioFormatID = "FormatID";  // four-character code as text ("aac ", "lpcm")
inline constexpr const char *numberOfChannels = "NumberOfChannels";
inline constexpr const char *sampleRate = "SampleRate";
inline constexpr const char *encoderBitRate = "EncoderBitRate";
inline constexpr const char *linearPCMBitDepth = "LinearPCMBitDepth";
}  // namespace settings_key

namespace compression_key {
inline constexpr const char *averageBitRate = "AverageBitRate";
// Bits a second the movie never runs above, measured over one second.
inline constexpr const char *dataRateLimit = "DataRateLimit";
inline constexpr const char *allowFrameReordering = "AllowFrameReordering";
inline constexpr const char *profileLevel = "ProfileLevel";
inline constexpr const char *expectedSourceFrameRate = "ExpectedSourceFrameRate";
inline constexpr const char *expectedFrameRate = "ExpectedFrameRate";
inline constexpr const char *maxKeyFrameIntervalDuration = "MaxKeyFrameIntervalDuration";
inline constexpr const char *realTime = "RealTime";
}  // namespace compression_key

// Codec texts of the video codec key (the QuickTime sample-entry codes).
namespace video_codec {
inline constexpr const char *h264 = "avc1";
inline constexpr const char *hevc = "hvc1";
inline constexpr const char *proRes422 = "apcn";
inline constexpr const char *proRes422HQ = "apch";
inline constexpr const char *proRes422LT = "apcs";
inline constexpr const char *proRes422Proxy = "apco";
inline constexpr const char *proRes4444 = "ap4h";
}  // namespace video_codec

namespace profile_level {
inline constexpr const char *h264HighAutoLevel = "H264_High_AutoLevel";
inline constexpr const char *hevcMainAutoLevel = "HEVC_Main_AutoLevel";
inline constexpr const char *hevcMain10AutoLevel = "HEVC_Main10_AutoLevel";
inline constexpr const char *hevcMain42210AutoLevel = "HEVC_Main42210_AutoLevel";
}  // namespace profile_level

// A 2-D affine transform [a b 0; c d 0; tx ty 1] applied to row vectors.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    // Rotation by `radians`, counter-clockwise in a y-up frame.
    AffineTransform rotated(double radians) const;
    // Scales the source before this transform.
    AffineTransform scaled(double sx, double sy) const;
    bool operator==(const AffineTransform &) const = default;
};

namespace metadata_key_space {
inline constexpr const char *common = "comn";
inline constexpr const char *quickTimeMetadata = "mdta";
}  // namespace metadata_key_space
namespace metadata_common_key {
inline constexpr const char *creationDate = "creationDate";
inline constexpr const char *title = "title";
inline constexpr const char *software = "software";
inline constexpr const char *make = "make";
inline constexpr const char *model = "model";
inline constexpr const char *location = "location";
}  // namespace metadata_common_key
namespace metadata_data_type {
inline constexpr const char *utf8 = "com.apple.metadata.datatype.UTF-8";
inline constexpr const char *int8 = "com.apple.metadata.datatype.int8";
}  // namespace metadata_data_type

struct MetadataItem {
    std::string keySpace;
    std::string key;
    std::variant<std::string, std::int64_t> value;
    std::optional<std::string> dataType;

    // The QuickTime metadata key the item is written under: an "mdta" key as it
    // is; a common key as "com.apple.quicktime.<key>" (location as
    // "com.apple.quicktime.location.ISO6709").
    std::string quickTimeKey() const;
    bool operator==(const MetadataItem &) const = default;
};

struct TimeRange {
    Time start;
    Time duration;
};

struct TimedMetadataGroup {
    TimeRange timeRange;
    std::vector<MetadataItem> items;
};

// The format hint of a timed-metadata input: boxed metadata ("mebx") with one
// identifier ("mdta/<key>") and its data type per specification.
struct MetadataSpecification {
    std::string identifier;
    std::string dataType;
};

enum class WriterError : std::uint8_t {
    cannotCreateFile,
    unsupportedSettings,
    encoderUnavailable,
    encoderFailed,
    writeFailed,
    diskFull,
    invalidState,
};
// Fixed texts, e.g. "The disk is full".
const char *text(WriterError error);

// An error with the detail the library gave (FFmpeg's message or errno text).
struct WriterFailure {
    WriterError code;
    std::string detail;
    std::string description() const;
};

enum class WriterStatus : std::uint8_t { unknown, writing, completed, failed, cancelled };

class AssetWriter;

class AssetWriterInput {
public:
    // A video or audio input with its output settings; a metadata input takes no
    // settings but the specifications of its boxed format.
    static std::shared_ptr<AssetWriterInput> make(FourCharCode mediaType, std::optional<OutputSettings> outputSettings,
                                                  std::optional<FormatDescription> sourceFormatHint = std::nullopt);
    static std::shared_ptr<AssetWriterInput> makeMetadata(std::vector<MetadataSpecification> specifications);
    ~AssetWriterInput();

    FourCharCode mediaType() const;
    const std::optional<OutputSettings> &outputSettings() const;
    const std::vector<MetadataSpecification> &metadataSpecifications() const;

    bool expectsMediaDataInRealTime() const;
    void setExpectsMediaDataInRealTime(bool realTime);
    AffineTransform transform() const;
    void setTransform(const AffineTransform &transform);
    // 0 = the writer's default (600 for video, the sample rate for audio).
    std::int32_t mediaTimeScale() const;
    void setMediaTimeScale(std::int32_t timescale);
    // How many appended buffers may wait for the encoder (video 4, audio 32).
    std::size_t queueBound() const;
    void setQueueBound(std::size_t bound);
    // How many appended buffers wait for the encoder now.
    std::size_t queuedCount() const;

    bool isReadyForMoreMediaData() const;
    // Audio buffers (and video sample buffers). False when the writer is not
    // writing, the session has not started, the input is finished or the buffer
    // does not fit the input.
    bool append(const std::shared_ptr<SampleBuffer> &buffer);
    void markAsFinished();

private:
    friend class AssetWriter;
    friend class PixelBufferAdaptor;
    friend class MetadataAdaptor;
    AssetWriterInput();
    struct Impl;
    std::shared_ptr<Impl> d;
};

class PixelBufferAdaptor {
public:
    static std::shared_ptr<PixelBufferAdaptor> make(std::shared_ptr<AssetWriterInput> input);
    const std::shared_ptr<AssetWriterInput> &assetWriterInput() const { return input_; }
    bool append(std::shared_ptr<PixelBuffer> pixels, Time presentationTime);

private:
    explicit PixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input) : input_(std::move(input)) {}
    std::shared_ptr<AssetWriterInput> input_;
};

// Timed metadata groups for a metadata input. The groups are kept and written as
// a timed metadata track when the movie is finished. Their times count from the
// session's start, as the movie's first frame does; they move with the picture
// when its encoder's reordering delays it (a still-image time stays on its frame).
class MetadataAdaptor {
public:
    static std::shared_ptr<MetadataAdaptor> make(std::shared_ptr<AssetWriterInput> input);
    const std::shared_ptr<AssetWriterInput> &assetWriterInput() const { return input_; }
    bool append(const TimedMetadataGroup &group);

private:
    explicit MetadataAdaptor(std::shared_ptr<AssetWriterInput> input) : input_(std::move(input)) {}
    std::shared_ptr<AssetWriterInput> input_;
};

class AssetWriter {
public:
    // A writer for a QuickTime movie ("mov") at `path`. Fails when the file type is
    // not "mov" or the file cannot be created.
    static std::expected<std::shared_ptr<AssetWriter>, WriterFailure> make(const std::filesystem::path &path,
                                                                           const std::string &fileType = "mov");
    ~AssetWriter();

    const std::filesystem::path &outputURL() const;
    std::vector<MetadataItem> metadata() const;
    void setMetadata(std::vector<MetadataItem> items);
    // A fragment starts at the first key frame after each interval (the first
    // after the initial interval when it is set); invalid = not fragmented.
    Time movieFragmentInterval() const;
    void setMovieFragmentInterval(Time interval);
    Time initialMovieFragmentInterval() const;
    void setInitialMovieFragmentInterval(Time interval);
    // 0 = 600.
    std::int32_t movieTimeScale() const;
    void setMovieTimeScale(std::int32_t timescale);

    bool canApply(const OutputSettings &settings, FourCharCode mediaType) const;
    bool canAdd(const std::shared_ptr<AssetWriterInput> &input) const;
    void add(const std::shared_ptr<AssetWriterInput> &input);
    std::vector<std::shared_ptr<AssetWriterInput>> inputs() const;

    // Opens the encoders and writes the movie header. False (status failed, error
    // set) when an encoder or the file refuses.
    bool startWriting();
    // The source time that becomes the movie's time zero; buffers before it are
    // dropped.
    void startSession(Time sourceTime);
    // Finishes every input, drains the queue, writes the remaining fragment and
    // the timed metadata. The status is completed or failed; the completion runs
    // once on the encoder thread (at once on the caller's when nothing was started).
    void finishWriting(std::function<void()> completion);
    // Stops at once without finishing the file (what was written stays).
    void cancelWriting();

    WriterStatus status() const;
    std::optional<WriterFailure> error() const;
    std::string description() const;

    struct Impl;

private:
    AssetWriter();
    std::shared_ptr<Impl> d;
};

}  // namespace platform::media
