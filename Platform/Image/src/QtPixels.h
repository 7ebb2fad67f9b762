#pragma once
// A Qt image's pixels as an image of the layer: straight RGBA, 8 bits a channel, to floats.

#include <Platform/Image/Image.h>

#include <QImage>

namespace platform::image::detail {

// Converted a row at a time: Qt converts a large image in its thread pool, which hands
// its work over through locks the thread sanitizer cannot see; the rows of one call may
// come from any thread (the looks draw their text on the export's thread).
inline Image imageFromQImage(const QImage &image, ColorSpace colorSpace)
{
    const int width = image.width(), height = image.height();
    std::vector<float> pixels(std::size_t(width) * std::size_t(height) * 4);
    const bool ready = image.format() == QImage::Format_RGBA8888;
    for (int y = 0; y < height; ++y) {
        const QImage line = ready ? QImage() : image.copy(0, y, width, 1).convertToFormat(QImage::Format_RGBA8888);
        const uchar *row = ready ? image.constScanLine(y) : line.constScanLine(0);
        float *out = pixels.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int i = 0; i < width * 4; ++i)
            out[i] = float(row[i]) / 255.0f;
    }
    return Image(width, height, std::move(pixels), colorSpace);
}

}  // namespace platform::image::detail
