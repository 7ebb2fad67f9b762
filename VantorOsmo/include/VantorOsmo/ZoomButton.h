#pragma once
// The gimbal's zoom button.

#include <cstdint>

namespace osmo {

enum class ZoomButton : std::uint8_t { none, up, down };

}  // namespace osmo
