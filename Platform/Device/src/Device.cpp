/*
 * Derives the model name and a few hardware traits from the machine identifier. The overloads
 * without arguments feed the running machine's values into the ones that take arguments, which can
 * be tried with made-up values. isSmall matches the raw identifier, while isIPad, hasTallScreen
 * and metalOptions work on the model name that modelName looks up. Nothing is cached, so each call
 * reads the environment again.
 */
#include <Platform/Device/Device.h>

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>

namespace platform::device {

std::string machineIdentifier()
{
    // A variable that is set but empty counts as unset, and uname decides.
    if (const char *injected = std::getenv(kModelEnvironmentVariable); injected && *injected)
        return injected;
    utsname info{};
    if (uname(&info) != 0)
        return {};
    return info.machine;
}

std::string modelName(std::string_view identifier)
{
    const auto table = modelTable();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const ModelEntry &e) { return e.identifier == identifier; });
    // An identifier missing from the table passes through unchanged, so an unlisted one containing
    // "iPad" still satisfies isIPad.
    return std::string(row != table.end() ? row->name : identifier);
}

std::string modelName()
{
    return modelName(machineIdentifier());
}

bool isIPad(std::string_view name)
{
    return name.find("iPad") != std::string_view::npos;
}

bool isIPad()
{
    return isIPad(modelName());
}

bool isSmall(std::string_view identifier)
{
    const auto ids = smallScreenIdentifiers();
    return std::find(ids.begin(), ids.end(), identifier) != ids.end();
}

bool isSmall()
{
    return isSmall(machineIdentifier());
}

bool hasTallScreen(std::string_view name, std::uint32_t nativeWidth, std::uint32_t nativeHeight)
{
    if (isIPad(name))
        return false;
    const auto shortSide = std::min(nativeWidth, nativeHeight);
    const auto longSide = std::max(nativeWidth, nativeHeight);
    // A zero side would otherwise make the comparison below true for any size. For 1125 x 2436 it
    // is 243600 >= 243000, tall; for 750 x 1334 it is 133400 >= 162000, not tall.
    if (shortSide == 0)
        return false;
    // long / short >= 2.16, in integers so that a ratio of exactly 2.16 counts.
    return std::uint64_t{longSide} * 100 >= std::uint64_t{shortSide} * 216;
}

MetalOptions DevicePerformance::metalOptions(std::string_view name)
{
    using Pass = MetalOptions::MetalPass;
    constexpr std::string_view analysisless[] = {"iPhone 5s", "iPad Mini 2", "iPad Mini 3", "iPad Air"};
    constexpr std::string_view waveformOnly[] = {"iPhone 6", "iPhone 6 Plus"};
    if (std::ranges::find(analysisless, name) != std::end(analysisless))
        return {{Pass::colorProfile}, 0, 0, false};
    if (std::ranges::find(waveformOnly, name) != std::end(waveformOnly))
        return {{Pass::colorProfile, Pass::waveform}, 0, 20, true};
    // Names are matched exactly, so an unknown or empty name gets the full set of passes.
    return {{Pass::colorProfile, Pass::rgbHistogram, Pass::waveform}, 20, 20, true};
}

MetalOptions DevicePerformance::metalOptions()
{
    return metalOptions(modelName());
}

}  // namespace platform::device
