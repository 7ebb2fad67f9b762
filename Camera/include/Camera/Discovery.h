#pragma once
// Finding cameras: by type and position, the camera a video session starts with,
// every camera at a position, cameras fast enough for a frame rate, and the
// session's input for a media type. Each call runs a fresh discovery on the
// caller's thread.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <Platform/Capture/Session.h>

namespace camera {

using platform::capture::Device;
using platform::capture::DevicePosition;
using platform::capture::DeviceType;

// The types the general discovery searches, in this order.
inline constexpr std::array<DeviceType, 7> allDeviceTypesForDiscovery = {
    DeviceType::builtInWideAngleCamera, DeviceType::builtInTelephotoCamera, DeviceType::builtInDualCamera,
    DeviceType::builtInDualWideCamera,  DeviceType::builtInTripleCamera,    DeviceType::builtInUltraWideCamera,
    DeviceType::builtInTrueDepthCamera};

// The first camera of that type at that position.
std::shared_ptr<Device> captureDevice(DeviceType type, DevicePosition position);
// Among wide, dual, dual wide and triple cameras at the position: the first triple
// camera, else the first dual camera, else the first found.
std::shared_ptr<Device> primaryVideoDevice(DevicePosition position);
// The first wide-angle camera at the position.
std::shared_ptr<Device> wideVideoDevice(DevicePosition position);
// Every camera of the discovery types at the position.
std::vector<std::shared_ptr<Device>> captureDevices(DevicePosition position);
// Every camera with a format whose fastest rate is above `frameRate`.
std::vector<std::shared_ptr<Device>> captureDevicesSupporting(std::int32_t frameRate);

// The first device input of the session whose device has the media type; null when
// none, or when the session has an input that is no device input.
std::shared_ptr<platform::capture::DeviceInput> deviceInput(platform::capture::MediaType mediaType,
                                                            const platform::capture::Session &session);

}  // namespace camera
