// The preset file reader over any bytes: it answers a preset or an error, and a
// preset it reads writes again and reads back with the same settings.
#include <App/PresetStore/Preset.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto preset = app::decodePreset(std::span<const std::uint8_t>(data, size));
    if (!preset)
        return 0;
    const auto written = app::encodePreset(*preset);
    if (!written)
        std::abort();  // a read preset holds only finite numbers
    const auto again = app::decodePreset(std::string_view(*written));
    if (!again || !app::sameSettings(*again, *preset))
        std::abort();
    return 0;
}
