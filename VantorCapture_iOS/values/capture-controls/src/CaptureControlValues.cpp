#include <App/CaptureControlValues/CaptureControlValues.h>

#include <fmt/format.h>

namespace app {

TimedShotState TimedShotState::fromRawValue(double seconds)
{
    return seconds == 0.0 ? off() : on(seconds);
}

std::string TimedShotState::title() const
{
    if (kind == Kind::off)
        return "Off";
    // A floating-point number as the platform writes it: at least one digit after the point.
    std::string number = fmt::format("{}", seconds);
    if (number.find_first_of(".eEn") == std::string::npos)
        number += ".0";
    return number + "s";
}

}  // namespace app
