/*
 * Finds cameras by type, position or frame rate, and finds the input of a session that carries a
 * given media type. The device lookups run a new discovery session on each call and keep no state
 * between calls. Single-device lookups give null when nothing matches, so callers must test the
 * result.
 */
#include <Camera/Discovery.h>
#include <Camera/FormatSelection.h>

#include <algorithm>

namespace camera {

using namespace platform::capture;

namespace {
std::vector<DeviceType> allTypes()
{
    return {allDeviceTypesForDiscovery.begin(), allDeviceTypesForDiscovery.end()};
}

std::shared_ptr<Device> first(const DiscoverySession &discovery)
{
    return discovery.devices().empty() ? nullptr : discovery.devices().front();
}
}  // namespace

std::shared_ptr<Device> captureDevice(DeviceType type, DevicePosition position)
{
    return first(DiscoverySession({type}, MediaType::video, position));
}

std::shared_ptr<Device> primaryVideoDevice(DevicePosition position)
{
    DiscoverySession discovery({DeviceType::builtInWideAngleCamera, DeviceType::builtInDualCamera,
                                DeviceType::builtInDualWideCamera, DeviceType::builtInTripleCamera},
                               MediaType::video, position);
    const auto &devices = discovery.devices();
    // The preference is the outer loop, so a triple camera wins over a dual one wherever the two
    // stand in the list. Without either, the first device found is taken.
    for (DeviceType preferred : {DeviceType::builtInTripleCamera, DeviceType::builtInDualCamera})
        for (const auto &device : devices)
            if (device->deviceType() == preferred)
                return device;
    return devices.empty() ? nullptr : devices.front();
}

std::shared_ptr<Device> wideVideoDevice(DevicePosition position)
{
    return captureDevice(DeviceType::builtInWideAngleCamera, position);
}

std::vector<std::shared_ptr<Device>> captureDevices(DevicePosition position)
{
    // The vector is returned by value, so the device pointers outlive the temporary session.
    return DiscoverySession(allTypes(), MediaType::video, position).devices();
}

std::vector<std::shared_ptr<Device>> captureDevicesSupporting(std::int32_t frameRate)
{
    std::vector<std::shared_ptr<Device>> out;
    const DiscoverySession discovery(allTypes(), MediaType::video, DevicePosition::unspecified);
    // A device qualifies through any one of its formats. A format without rate ranges counts as 0
    // in maxFrameRate.
    for (const auto &device : discovery.devices())
        if (std::any_of(device->formats().begin(), device->formats().end(),
                        [&](const FormatPtr &f) { return maxFrameRate(*f) > frameRate; }))
            out.push_back(device);
    return out;
}

std::shared_ptr<DeviceInput> deviceInput(MediaType mediaType, const Session &session)
{
    std::vector<std::shared_ptr<DeviceInput>> inputs;
    for (const auto &input : session.inputs()) {
        auto deviceInput = std::dynamic_pointer_cast<DeviceInput>(input);
        // One input of another kind ends the whole lookup with null, even if a matching device
        // input came before it. That is why the inputs are collected first and searched
        // afterwards.
        if (!deviceInput)
            return nullptr;
        inputs.push_back(std::move(deviceInput));
    }
    for (const auto &input : inputs)
        if (input->device()->hasMediaType(mediaType))
            return input;
    return nullptr;
}

}  // namespace camera
