// The adjustment-data reader over any bytes (data another editor may have left with
// an edit): it answers a record or an error, and a record it reads writes again and
// reads back with the same value.
#include <App/CaptureModeValues/DistortionCorrectionAdjustment.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto record = app::decodeDistortionCorrectionAdjustment(std::span<const std::uint8_t>(data, size));
    if (!record)
        return 0;
    if (record->formatID != app::kDistortionCorrectionFormatID ||
        record->formatVersion != app::kDistortionCorrectionFormatVersion)
        std::abort();
    const auto written = app::encodeDistortionCorrectionAdjustment(*record);
    if (!written)
        std::abort();  // a read value is finite
    const auto again = app::decodeDistortionCorrectionAdjustment(std::string_view(*written));
    if (!again || *again != *record)
        std::abort();
    return 0;
}
