/*
 * Turns the two-byte register data of the fuel gauge into numbers and works out a battery level
 * from them. The decoders return nothing when fewer than two bytes came; the level functions
 * correct for the installed firmware version and keep their result within 0 to 1.
 */
#include <VantorZentrix/FuelGauge.h>

#include <VantorVoltshell/Version.h>

#include <cmath>

namespace zentrix::fuelgauge {

std::optional<std::uint16_t> registerValue(Data data)
{
    if (data.size() < 2)
        return std::nullopt;
    // Low byte first: the bytes 0x34, 0x12 give 0x1234. Bytes after the second are ignored.
    return std::uint16_t(data[0] | (data[1] << 8));
}

namespace {
std::optional<float> scaled(Data data, float factor)
{
    const auto value = registerValue(data);
    if (!value)
        return std::nullopt;
    return float(*value) * factor;
}
}  // namespace

std::optional<float> stateOfCharge(Data data)
{
    if (data.size() < 2)
        return std::nullopt;
    // The high byte counts whole percent and the low byte is left out: 0x80, 0x4B gives 0.75.
    return float(data[1]) / 100.0f;
}

std::optional<float> averageCurrent(Data data)
{
    const auto value = registerValue(data);
    if (!value)
        return std::nullopt;
    // Read as signed, or a negative current would come out as a large positive one: 0xFFC0 is -64
    // steps and gives -10.
    return float(std::int16_t(*value)) * 1.5625f / 10.0f;
}

std::optional<float> capacity(Data data) { return scaled(data, 0.5f); }
std::optional<float> cellVoltage(Data data) { return scaled(data, 0.000078125f); }
// 5.625 s a step.
std::optional<float> timeToFull(Data data) { return scaled(data, 5.625f / 3600.0f); }
// 1/256 % a step.
std::optional<float> age(Data data) { return scaled(data, 1.0f / 25600.0f); }
// 1 % of a cycle a step.
std::optional<float> cycles(Data data) { return scaled(data, 0.01f); }
std::optional<float> ageForecast(Data data) { return scaled(data, 1.0f); }

float limitLevel(float level)
{
    if (!(level > 0.0f))
        return 0.0f;  // also a level that is no number
    return level > 1.0f ? 1.0f : level;
}

namespace {
bool below(std::optional<std::string_view> version, std::string_view than)
{
    // An unknown or empty version is below nothing, so it gets the handling of the newest
    // firmware.
    return version && !version->empty() && voltshell::compareVersions(*version, than) < 0;
}
}  // namespace

float batteryLevel(float stateOfCharge, std::optional<std::string_view> installedVersion)
{
    float low = 0.0f, high = 1.0f;
    // The older bound is tested first, since a version under 1.0.9 is under 1.2.0 too. At 1.0.5 a
    // charge of 0.57 becomes (0.57 - 0.25) / 0.64 = 0.5.
    if (below(installedVersion, "1.0.9")) {
        low = 0.25f;
        high = 0.89f;
    } else if (below(installedVersion, "1.2.0")) {
        low = 0.04f;
        high = 0.86f;
    }
    return limitLevel((stateOfCharge - low) / (high - low));
}

bool usesCombinedEstimate(std::optional<std::string_view> installedVersion)
{
    return below(installedVersion, "1.2.0");
}

std::optional<float> combinedEstimate(float stateOfCharge, float remainingCapacity, float fullCapacity)
{
    if (fullCapacity == 0.0f)
        return std::nullopt;
    const float ratio = remainingCapacity / fullCapacity;
    const float level = stateOfCharge > ratio ? stateOfCharge : ratio;
    return level < 0.02f ? 0.0f : limitLevel(level);
}

std::optional<float> hoursToEmpty(float averageCurrent, float remainingCapacity)
{
    if (averageCurrent == 0.0f)
        return std::nullopt;
    return remainingCapacity / std::fabs(averageCurrent);
}

}  // namespace zentrix::fuelgauge
