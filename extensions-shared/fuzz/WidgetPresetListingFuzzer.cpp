// The preset summary reader over any bytes: what it reads writes again and reads
// back the same; and a folder holding the bytes as a file lists at most that one.
#include <ExtensionsShared/WidgetPresets.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const auto preset = extensions::decodeWidgetPreset(bytes);
    if (preset) {
        const auto again = extensions::decodeWidgetPreset(extensions::encodeWidgetPreset(*preset));
        if (!again || again->name != preset->name || again->captureMode != preset->captureMode)
            std::abort();
    }
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("widget-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    std::ofstream(folder / "preset.json", std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(size));
    const auto listed = extensions::loadWidgetPresets(folder);
    if (listed.size() != (preset ? 1u : 0u))
        std::abort();
    return 0;
}
