/*
 * Answers questions about the device by passing the platform's model table the current model and,
 * for the tall-screen test, a screen size from a provider the program installs. The provider is
 * the only state that can be changed, and a mutex guards it. The colour-profile advice depends on
 * its arguments alone, and the case-model tests compare whole marketing names.
 */
#include <App/Device/UIDevice.h>

#include <Camera/Resolution.h>

#include <algorithm>
#include <initializer_list>
#include <mutex>

namespace app {

namespace dev = platform::device;

namespace {

// Must be held whenever the reference returned by provider() is read or assigned.
std::mutex providerMutex;
// A static inside a function is built on first use, so the provider can be set even while other
// files' globals are being initialized.
std::function<std::optional<UIDevice::NativeScreenSize>()> &provider()
{
    static std::function<std::optional<UIDevice::NativeScreenSize>()> p;
    return p;
}

// Exact and case-sensitive: "iPhone SE" does not match "iPhone SE 2".
bool nameIn(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string UIDevice::modelName()
{
    return dev::modelName();
}

bool UIDevice::isIPad()
{
    return dev::isIPad();
}

bool UIDevice::isSmall()
{
    return dev::isSmall();
}

bool UIDevice::hasTallScreen()
{
    // Copied under the lock and called after it is released, so a provider that itself sets a new
    // provider does not deadlock. A replaced provider may therefore still be running for a moment.
    std::function<std::optional<NativeScreenSize>()> size;
    {
        std::lock_guard lock(providerMutex);
        size = provider();
    }
    // Calling an empty std::function would throw, so a missing provider is treated like one that
    // knows no screen.
    const auto native = size ? size() : std::nullopt;
    if (!native)
        return false;
    // 1170 x 2532 has a ratio of about 2.164 and passes 2.16; 750 x 1334, about 1.78, does not.
    return dev::hasTallScreen(modelName(), native->width, native->height);
}

void UIDevice::setMainScreenNativeSizeProvider(std::function<std::optional<NativeScreenSize>()> p)
{
    std::lock_guard lock(providerMutex);
    provider() = std::move(p);
}

DevicePerformance::ColorProfileAdvice DevicePerformance::colorProfileAllowed(const camera::Resolution &resolution,
                                                                             std::int32_t framerate)
{
    using camera::ResolutionPreset;
    switch (resolution.preset()) {
    case ResolutionPreset::p720:
        if (framerate >= 240)
            return {true, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 240FPS @ 720P"};
        break;
    case ResolutionPreset::p1080:
        if (framerate >= 120)
            return {true, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 120FPS @ 1080P"};
        break;
    case ResolutionPreset::p2160:
    case ResolutionPreset::max:
        if (framerate > 30)
            return {true, "PROFILE MAY CAUSE DROPPED FRAMES AT OR OVER 30FPS @ 4K"};
        break;
    case ResolutionPreset::custom:
        break;
    }
    return {true, std::nullopt};
}

bool supportsVoltshell(std::string_view name)
{
    return nameIn(name, {"iPhone 7", "iPhone 7 Plus", "iPhone 8", "iPhone 8 Plus", "iPhone SE 2"});
}

bool supportsZentrix(std::string_view name)
{
    return nameIn(name, {"iPhone X", "iPhone XS"});
}

bool supportsArkell(std::string_view name)
{
    return nameIn(name, {"iPhone 6", "iPhone 6s", "iPhone 6 Plus", "iPhone 6s Plus"});
}

bool supportsVoltshell()
{
    // Set once, by the first caller, even when threads race; a later change of the model is not
    // seen. The overload that takes a name keeps nothing.
    static const bool value = supportsVoltshell(UIDevice::modelName());
    return value;
}

bool supportsZentrix()
{
    static const bool value = supportsZentrix(UIDevice::modelName());
    return value;
}

bool supportsArkell()
{
    static const bool value = supportsArkell(UIDevice::modelName());
    return value;
}

}  // namespace app
