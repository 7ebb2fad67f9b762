#pragma once
// The device this process runs on: its hardware identifier, the marketing name
// the model table gives it, and the tests that depend on the model (tablet,
// small screen, tall screen, which viewfinder analysis passes it may run).
//
// The hardware identifier is the operating system's machine name (uname), or the
// value of the environment variable VANTOR_DEVICE_MODEL when that is set and not
// empty, so that the app and the tests can act as any listed phone. On a PC the
// machine name is "x86_64", which the table names "Simulator".
//
// Nothing is cached: each call asks again. Thread rules: every function may be
// called from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::device {

// The environment variable that overrides the machine identifier.
inline constexpr const char *kModelEnvironmentVariable = "VANTOR_DEVICE_MODEL";

struct ModelEntry {
    std::string_view identifier;  // exact, case-sensitive
    std::string_view name;        // marketing name
};

// Every row of the model table, each identifier once.
std::span<const ModelEntry> modelTable();
// The small-screen identifiers.
std::span<const std::string_view> smallScreenIdentifiers();

// The hardware identifier of this machine (see above).
std::string machineIdentifier();

// The marketing name of an identifier; an identifier missing from the table is
// returned unchanged.
std::string modelName(std::string_view identifier);
// The marketing name of this machine.
std::string modelName();

// Whether a marketing name (or an unlisted identifier) names a tablet: it contains "iPad".
bool isIPad(std::string_view modelName);
bool isIPad();

// Whether the hardware identifier (not the name) is one of the small-screen identifiers.
bool isSmall(std::string_view identifier);
bool isSmall();

// Whether a device with the given native screen size (pixels, any orientation)
// has a tall screen: never on a tablet; otherwise the long side is at least 2.16
// times the short side. A zero-sized screen is not tall.
bool hasTallScreen(std::string_view modelName, std::uint32_t nativeWidth, std::uint32_t nativeHeight);

// What the viewfinder analysis may do on a device, by marketing name.
struct MetalOptions {
    enum class MetalPass : std::uint8_t { colorProfile, rgbHistogram, waveform };

    std::vector<MetalPass> passes;
    int rgbHistogramFrameRate = 0;  // frames per second; 0 where not offered
    int waveformFrameRate = 0;      // frames per second; 0 where not offered
    bool supportsScaling = false;

    bool operator==(const MetalOptions &) const = default;
};

// Type functions only, as the device performance tables are fixed.
class DevicePerformance {
public:
    DevicePerformance() = delete;
    static MetalOptions metalOptions(std::string_view modelName);
    static MetalOptions metalOptions();
};

}  // namespace platform::device
