#pragma once
// The framework's shader library: the GPU functions of the frame engine and the
// viewfinder, registered with the GPU layer under kShaderLibraryName. MetalCore
// registers it before it builds its pipeline states.

#include <string_view>

namespace patinor {

inline constexpr std::string_view kShaderLibraryName = "Patinor";

// Registers (again) the framework's library with the GPU layer.
void registerShaderLibrary();

}  // namespace patinor
