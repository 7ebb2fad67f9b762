#pragma once
// A Qt image's pixels as an image of the layer: straight RGBA, 8 bits a channel, to floats.

#include <Platform/Image/Image.h>

#include <QImage>

namespace platform::image::detail {

inline Image imageFromQImage(const QImage &image, ColorSpace colorSpace)
{
    auto straight = image.convertToFormat(QImage::Format_RGBA8888);
    const int width = straight.width(), height = straight.height();
    std::vector<float> pixels(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uchar *row = straight.constScanLine(y);
        float *out = pixels.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int i = 0; i < width * 4; ++i)
            out[i] = float(row[i]) / 255.0f;
    }
    return Image(width, height, std::move(pixels), colorSpace);
}

}  // namespace platform::image::detail
