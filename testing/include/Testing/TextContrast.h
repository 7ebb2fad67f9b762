#pragma once
// How readable a drawn control is: the largest lightness difference between its face
// (the colour most of the picture shows) and any other colour in it, its text among
// them. A white text on the platform's light button face scores a few levels; white on
// dark grey or black on a bright accent, well over a hundred.

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace testing_support {

inline int faceToTextContrast(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    if (counts.empty())
        return 0;
    const QRgb face =
        std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
    int farthest = 0;
    for (const auto &entry : counts)
        farthest = std::max(farthest, std::abs(qGray(entry.first) - qGray(face)));
    return farthest;
}

}  // namespace testing_support
