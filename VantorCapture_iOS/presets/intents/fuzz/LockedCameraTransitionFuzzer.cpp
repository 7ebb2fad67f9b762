// The destination a capture on the locked screen hands over: any bytes either decode
// to a destination that encodes and decodes to itself, or fail.
#include <App/Intents/LockedCameraTransition.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto decoded = app::decodeLockedCameraTransitionDestination(std::span<const std::uint8_t>(data, size));
    if (!decoded)
        return 0;
    const std::string again = app::encodeLockedCameraTransitionDestination(*decoded);
    const auto back = app::decodeLockedCameraTransitionDestination(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(again.data()), again.size()));
    if (!back || !(*back == *decoded))
        std::abort();
    return 0;
}
