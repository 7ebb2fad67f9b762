// The context file a capture on the locked screen writes: any bytes either read as
// a context that writes back to the same context, or as an error.
#include <App/LockScreen/LockedCaptureContextFile.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    auto context = app::parseLockedCaptureContext(text);
    if (!context)
        return 0;
    auto again = app::parseLockedCaptureContext(app::toJson(*context).dump());
    if (!again || !(*again == *context))
        std::abort();
    return 0;
}
