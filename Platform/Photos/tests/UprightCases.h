#pragma once
// The eight TIFF orientations over a grey picture whose top-left corner is marked
// bright and whose top-right corner is mid-grey (the rest dark): where those corners
// must land, and which sides the picture has, once its thumbnail is upright.

#include <Platform/Photos/Photos.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace upright_cases {

enum Corner { topLeft, topRight, bottomLeft, bottomRight };

struct Case {
    int orientation;
    bool sidesSwapped;
    Corner marked;    // where the stored top-left corner is shown
    Corner topRight;  // where the stored top-right corner is shown
};

inline constexpr Case kCases[] = {
    {1, false, topLeft, topRight},     {2, false, topRight, topLeft},  {3, false, bottomRight, bottomLeft},
    {4, false, bottomLeft, bottomRight}, {5, true, topLeft, bottomLeft}, {6, true, topRight, bottomRight},
    {7, true, bottomRight, topRight},  {8, true, bottomLeft, topLeft},
};

inline constexpr std::uint8_t kMarked = 250, kTopRight = 150, kRest = 50;

// The grey of stored pixel (x, y) of a `width` wide picture whose corners are marked
// over `block` x `block` pixels.
inline std::uint8_t fixtureGrey(int x, int y, int width, int block)
{
    if (y >= block)
        return kRest;
    return x < block ? kMarked : x >= width - block ? kTopRight : kRest;
}

// The thumbnail of a `width` x `height` fixture shown as the case says: its sides, and
// each corner's grey (read `inset` pixels in from the edges) within `tolerance`.
inline ::testing::AssertionResult isUpright(const platform::photos::Thumbnail &t, const Case &c, int width, int height,
                                            int inset = 0, int tolerance = 0)
{
    const int w = c.sidesSwapped ? height : width, h = c.sidesSwapped ? width : height;
    if (t.width != w || t.height != h || t.rgb.size() != std::size_t(w) * std::size_t(h) * 3)
        return ::testing::AssertionFailure() << "orientation " << c.orientation << ": " << t.width << " x " << t.height
                                             << ", not " << w << " x " << h;
    for (Corner corner : {topLeft, topRight, bottomLeft, bottomRight}) {
        const int x = corner == topLeft || corner == bottomLeft ? inset : w - 1 - inset;
        const int y = corner == topLeft || corner == topRight ? inset : h - 1 - inset;
        const int want = corner == c.marked ? kMarked : corner == c.topRight ? kTopRight : kRest;
        const auto *p = &t.rgb[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
        for (int ch = 0; ch < 3; ++ch)
            if (std::abs(int(p[ch]) - want) > tolerance)
                return ::testing::AssertionFailure() << "orientation " << c.orientation << ": corner " << int(corner)
                                                     << " channel " << ch << " is " << int(p[ch]) << ", not " << want;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace upright_cases
