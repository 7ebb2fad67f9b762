#pragma once
// The largest difference of one colour channel between two pictures of the same size,
// pixel by pixel (a picture against one drawn apart, allowing for antialiasing); -1
// when the sizes differ.

#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace testing_support {

inline int largestChannelDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

}  // namespace testing_support
