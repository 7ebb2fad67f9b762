#include <App/AdjustmentControls/AdjustmentControlType.h>

namespace app {

const char *text(SlowShutterType type)
{
    return type == SlowShutterType::lightTrails ? "LIGHT TRAILS" : "MOTION BLUR";
}

std::string AdjustmentControlType::description() const
{
    switch (kind) {
    case Kind::shutterSpeed: return "Shutter";
    case Kind::iso: return "Iso";
    case Kind::exposure: return "Exposure";
    case Kind::focus: return "Focus";
    case Kind::temperature: return "Temperature";
    case Kind::none: return "None";
    case Kind::distortion: return "Distortion";
    case Kind::interval: return "Interval";
    case Kind::duration: return "Duration";
    case Kind::bracketing: return "Bracketing";
    case Kind::unknown: return "Unknown";
    case Kind::slowShutter: {
        const SlowShutterOptions options = slowShutterOptions.value_or(SlowShutterOptions{});
        return std::string(text(options.type)) + " " + displayText(options.exposure);
    }
    }
    return "Unknown";
}

}  // namespace app
