/*
 * Yields no BlueZ backend, so selection falls back to the simulation.
 */
#include "BackendSelection.h"

namespace platform::bluetooth::detail {

std::shared_ptr<Backend> makeBlueZBackendFromEnvironment()
{
    return nullptr;
}

}  // namespace platform::bluetooth::detail
