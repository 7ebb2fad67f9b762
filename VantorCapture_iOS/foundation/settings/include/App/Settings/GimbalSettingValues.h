#pragma once
// What the gimbal's zoom button adjusts, and the pairing record of a gimbal.

#include <array>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace app {

enum class OsmoSingleZoomActionType : std::int32_t {
    AdjustEv = 0,
    AdjustSS = 1,
    AdjustISO = 2,
    AdjustFocus = 3,
    AdjustWB = 4,
};
inline constexpr std::array<OsmoSingleZoomActionType, 5> kOsmoSingleZoomActionTypeAllCases = {
    OsmoSingleZoomActionType::AdjustEv, OsmoSingleZoomActionType::AdjustSS, OsmoSingleZoomActionType::AdjustISO,
    OsmoSingleZoomActionType::AdjustFocus, OsmoSingleZoomActionType::AdjustWB};

enum class OsmoDoubleZoomActionType : std::int32_t { ChangeDeviceLens = 0 };
inline constexpr std::array<OsmoDoubleZoomActionType, 1> kOsmoDoubleZoomActionTypeAllCases = {
    OsmoDoubleZoomActionType::ChangeDeviceLens};

// The record that a gimbal was paired: its identifier as upper-case 8-4-4-4-12 text.
struct HasPairedWithOsmo {
    std::string osmoUUID;
};
// {"osmoUUID": <text>}
nlohmann::json toJson(const HasPairedWithOsmo &record);

}  // namespace app
