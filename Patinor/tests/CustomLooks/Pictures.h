#pragma once
// The colour-tool tests' picture: every code of 0…255 on each channel, then scattered
// opaque colours, 512 x 1; and the largest difference of two pictures.

#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace looks_test {

inline platform::image::Image testPicture(unsigned seed = 11)
{
    std::vector<float> px;
    for (int v = 0; v < 256; ++v)
        px.insert(px.end(), {float(v) / 255, float(255 - v) / 255, float((v * 7) % 256) / 255, 1.0f});
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> code(0, 255);
    for (int i = 0; i < 256; ++i)
        px.insert(px.end(), {float(code(random)) / 255, float(code(random)) / 255, float(code(random)) / 255, 1.0f});
    return platform::image::Image(512, 1, std::move(px), platform::image::ColorSpace::deviceRGB);
}

inline float worstDifference(const platform::image::Image &a, const platform::image::Image &b)
{
    float worst = 0;
    for (std::size_t i = 0; i < a.rgba().size(); ++i)
        worst = std::max(worst, std::fabs(a.rgba()[i] - b.rgba()[i]));
    return worst;
}

}  // namespace looks_test
