#pragma once
// The app's view of the device it runs on: the marketing name and the model tests
// (over the platform's model table), the colour-profile advice by resolution and
// frame rate, and the case models the accessories fit.
//
// Thread rules: every function may be called from any thread.

#include <Platform/Device/Device.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace camera {
struct Resolution;
}

namespace app {

class UIDevice {
public:
    UIDevice() = delete;

    // The marketing name ("iPhone 13 Pro"); an unlisted identifier is returned as is.
    static std::string modelName();
    static bool isIPad();
    static bool isSmall();
    // Not a tablet and the main screen's long side at least 2.16 times its short
    // side; false when no screen is known.
    static bool hasTallScreen();

    struct NativeScreenSize {
        std::uint32_t width = 0, height = 0;  // pixels
    };
    // The program tells the size of its main screen (in pixels).
    static void setMainScreenNativeSizeProvider(std::function<std::optional<NativeScreenSize>()> provider);
};

class DevicePerformance {
public:
    DevicePerformance() = delete;

    using MetalOptions = platform::device::MetalOptions;
    static MetalOptions metalOptions() { return platform::device::DevicePerformance::metalOptions(); }

    struct ColorProfileAdvice {
        bool allowed = true;
        std::optional<std::string> errorMessage;
        bool operator==(const ColorProfileAdvice &) const = default;
    };
    // Always allowed; a message warns where a colour profile may drop frames.
    static ColorProfileAdvice colorProfileAllowed(const camera::Resolution &resolution, std::int32_t framerate);
};

// The case models of the device, by marketing name; computed once per process.
bool supportsVoltshell();
bool supportsZentrix();
bool supportsArkell();
bool supportsVoltshell(std::string_view modelName);
bool supportsZentrix(std::string_view modelName);
bool supportsArkell(std::string_view modelName);

}  // namespace app
