#pragma once
// The format description of a video stream: the pixel-format code (media subtype),
// the frame dimensions and the extensions (colour primaries, transfer function,
// YCbCr matrix … under the same keys as the pixel-buffer attachments).
//
// Thread rules: a plain value.

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/Time.h>

#include <map>
#include <string>

namespace platform::media {

struct FormatDescription {
    FourCharCode mediaSubType = 0;
    VideoDimensions dimensions;
    std::map<std::string, AttachmentValue> extensions;

    // The description of a buffer: its format, its size and its attachments.
    static FormatDescription forPixelBuffer(const PixelBuffer &buffer)
    {
        return FormatDescription{buffer.pixelFormat(), VideoDimensions{buffer.width(), buffer.height()},
                                 buffer.attachments()};
    }

    friend bool operator==(const FormatDescription &, const FormatDescription &) = default;
};

}  // namespace platform::media
