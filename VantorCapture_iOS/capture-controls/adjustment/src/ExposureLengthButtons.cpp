#include <App/AdjustmentControls/ExposureLengthButtons.h>

#include <fmt/format.h>

namespace app {

std::optional<std::vector<ExposureLengthButton>> slowShutterExposureButtons(const AdjustmentControlType &type)
{
    if (type.kind != AdjustmentControlType::Kind::slowShutter)
        return std::nullopt;
    std::vector<ExposureLengthButton> row;
    for (const double seconds : {0.5, 1.0, 2.0, 4.0, 8.0, 15.0, 30.0})
        row.push_back({seconds < 1 ? fmt::format("{:.1f}", seconds) : fmt::format("{:.0f}", seconds), seconds});
    row.push_back({"Bulb", std::nullopt});
    return row;
}

std::optional<std::size_t> exposureLengthButtonIndex(const std::vector<ExposureLengthButton> &buttons,
                                                     SlowShutterExposureLength length)
{
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto &value = buttons[i].value;
        if (length == SlowShutterExposureLength::bulb ? !value : value && *value == rawValue(length))
            return i;
    }
    return std::nullopt;
}

SlowShutterOptions slowShutterOptions(SlowShutterType type, std::optional<double> seconds)
{
    return {type, slowShutterExposureLength(seconds.value_or(0)).value_or(SlowShutterExposureLength::bulb)};
}

}  // namespace app
