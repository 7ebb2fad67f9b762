#pragma once
// A wanted video format (resolution, frame rate, optional colour space and chroma
// subsampling), its fallback steps, and the chroma subsampling of pixel formats.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Camera/Resolution.h>
#include <Platform/Capture/Types.h>

namespace camera {

using platform::capture::ColorSpace;

enum class ChromaSubsamplingType : std::uint8_t { s420, s422 };
// "s420", "s422".
const char *description(ChromaSubsamplingType type);
// The chroma subsampling of a pixel-format code ('420v', '422f', 'x420' …); absent
// for codes outside the table.
std::optional<ChromaSubsamplingType> chromaSubsampling(platform::media::FourCharCode pixelFormat);

struct VideoFormatDescription {
    class Modification;

    Resolution resolution;
    std::int32_t frameRate;
    std::optional<ColorSpace> colorSpace;
    std::optional<ChromaSubsamplingType> chromaSubsampling;

    VideoFormatDescription(Resolution resolution, std::int32_t frameRate, std::optional<ColorSpace> colorSpace,
                           std::optional<ChromaSubsamplingType> chromaSubsampling)
        : resolution(resolution), frameRate(frameRate), colorSpace(colorSpace), chromaSubsampling(chromaSubsampling)
    {
    }

    bool operator==(const VideoFormatDescription &) const = default;

    // A copy with each modification applied in order (a later one of the same
    // field wins).
    VideoFormatDescription applyingModifications(const std::vector<Modification> &modifications) const;
    // The modifications that turn `other` into this description, in field order.
    std::vector<Modification> difference(const VideoFormatDescription &other) const;
    // "1920x1080, 30 fps, color space: sRGB, chroma: s420" ("nil" for absent values).
    std::string description() const;
};

class VideoFormatDescription::Modification {
public:
    enum class Kind : std::uint8_t { resolution, frameRate, colorSpace, chromaSubsampling };

    static Modification resolution(Resolution value);
    static Modification frameRate(std::int32_t value);
    static Modification colorSpace(std::optional<ColorSpace> value);
    static Modification chromaSubsampling(std::optional<ChromaSubsamplingType> value);

    Kind kind() const { return kind_; }
    void apply(VideoFormatDescription &description) const;
    bool operator==(const Modification &) const = default;

private:
    Modification() = default;
    Kind kind_ = Kind::resolution;
    Resolution resolution_{0, 0};
    std::int32_t frameRate_ = 0;
    std::optional<ColorSpace> colorSpace_;
    std::optional<ChromaSubsamplingType> chroma_;
};

// A fallback is a list of modifications; a request carries a list of fallbacks.
using VideoFormatFallback = std::vector<VideoFormatDescription::Modification>;

}  // namespace camera
