#pragma once
// The framework's identifiers are the platform layer's UUIDs.

#include <Platform/Dispatch/UUID.h>

namespace appkit {

using UUID = platform::UUID;

}  // namespace appkit
