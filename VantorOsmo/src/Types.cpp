/*
 * Turns the link's enums into display text and raw system state numbers into
 * VantorCentralManagerState. Numbers pass through one range check, and those outside it end up as
 * unknown.
 */
#include <VantorOsmo/Types.h>

namespace osmo {

std::string_view description(OsmoVersion version)
{
    // With no default label, compilers can warn when a new enumerator is not handled. The return
    // after the switch also covers values outside the enum.
    switch (version) {
    case OsmoVersion::two:
        return "DJI Osmo Mobile 2";
    case OsmoVersion::three:
        return "DJI Osmo Mobile 3";
    case OsmoVersion::unknown:
        break;
    }
    return "DJI Osmo Mobile";
}

std::string_view description(ZoomButton button)
{
    switch (button) {
    case ZoomButton::up:
        return "up";
    case ZoomButton::down:
        return "down";
    case ZoomButton::none:
        break;
    }
    return "none";
}

std::string_view description(ZoomGesture gesture)
{
    switch (gesture) {
    case ZoomGesture::single:
        return "single";
    // The enumerator has an underscore because double is a keyword; the text goes without it.
    case ZoomGesture::double_:
        return "double";
    case ZoomGesture::none:
        break;
    }
    return "none";
}

// Accepts 0 to 5, so 5 converts while -1 and 6 give nullopt. The check comes before the cast,
// which by itself would accept a number that names no state.
std::optional<VantorCentralManagerState> vantorCentralManagerState(int raw)
{
    if (raw < 0 || raw > 5)
        return std::nullopt;
    return VantorCentralManagerState(raw);
}

std::string_view description(VantorCentralManagerState state)
{
    switch (state) {
    case VantorCentralManagerState::resetting:
        return "resetting";
    case VantorCentralManagerState::unsupported:
        return "unsupported";
    case VantorCentralManagerState::unauthorized:
        return "unauthorized";
    case VantorCentralManagerState::poweredOff:
        return "poweredOff";
    case VantorCentralManagerState::poweredOn:
        return "poweredOn";
    case VantorCentralManagerState::unknown:
        break;
    }
    return "unknown";
}

// For callers that need a state in any case: 6 fails the range check and becomes unknown.
VantorCentralManagerState asVantorCentralManagerState(int systemRaw)
{
    return vantorCentralManagerState(systemRaw).value_or(VantorCentralManagerState::unknown);
}

std::string_view systemStateDescription(int systemRaw)
{
    return description(asVantorCentralManagerState(systemRaw));
}

}  // namespace osmo
