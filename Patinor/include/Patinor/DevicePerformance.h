#pragma once
// Which optional viewfinder passes a phone model can afford, the colour-profile
// frame-rate advice, and the framework's frame-rate value.
//
// Thread rules: plain values and functions.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace patinor {

class DevicePerformance {
public:
    struct MetalOptions {
        enum class MetalPass : std::uint8_t { colorProfile, rgbHistogram, waveform };
        std::vector<MetalPass> passes;
        bool supportsScaling = false;
        bool has(MetalPass pass) const;
        friend bool operator==(const MetalOptions &, const MetalOptions &) = default;
    };
    // The resolution presets the advice distinguishes.
    enum class ResolutionPreset : std::uint8_t { p720, p1080, p2160, max, custom };

    DevicePerformance() = delete;
    // By marketing name; the current device's when none is given.
    static MetalOptions metalOptions(std::string_view modelName);
    static MetalOptions metalOptions();
    struct Advice {
        bool allowed = true;
        std::optional<std::string> errorMessage;
    };
    // Never refuses; a message where the profile may drop frames. 4K warns above 30.
    static Advice colorProfileAllowed(ResolutionPreset preset, std::int32_t fps);
};

struct VideoFrameRate {
    std::int32_t fps = 0;  // 0: unspecified

    // Values below 1 give 30.
    static VideoFrameRate make(std::int32_t frameRate) { return {frameRate < 1 ? 30 : frameRate}; }
    bool unspecified() const { return fps == 0; }
    // "%d FPS".
    std::string string() const;
    friend bool operator==(const VideoFrameRate &, const VideoFrameRate &) = default;
};

enum class FrameRateDecodingError { notAnObject, missingFps, wrongType };
// {"fps": n}.
std::string toJson(const VideoFrameRate &value);
std::expected<VideoFrameRate, FrameRateDecodingError> videoFrameRateFromJson(std::string_view json);

}  // namespace patinor
