#pragma once
// The simulated phone's camera for tests and benchmarks that run frames through
// the viewfinder road. The target that includes this links PlatformCapture and
// PlatformMedia.

#include <Platform/Capture/Simulated.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/PixelBuffer.h>

#include <memory>

namespace testing_support {

// The simulated phone's first camera that gives video (its wide back camera).
inline std::shared_ptr<platform::capture::Device> firstVideoCamera(platform::capture::simulated::SimulatedBackend &backend)
{
    for (const auto &d : backend.devices())
        if (d->hasMediaType(platform::capture::MediaType::video))
            return d;
    return nullptr;
}

// A frame's format as the engines take it when nothing tags its colours: its pixel
// format and size.
inline platform::media::FormatDescription untaggedFormat(const platform::media::PixelBuffer &buffer)
{
    platform::media::FormatDescription d;
    d.mediaSubType = buffer.pixelFormat();
    d.dimensions = {buffer.width(), buffer.height()};
    return d;
}

}  // namespace testing_support
