#pragma once
// Pictures shown as their files mean them: the ICC profile a still file carries,
// and 8-bit RGB pixels turned from that profile's space into sRGB (the screen's)
// through lcms2. A Display P3 picture shown as its numbers is dull and off in hue.
//
// Thread rules: any thread; the transforms made are kept (under a mutex) for the
// profiles seen last.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::media {

// The ICC profile of a JPEG, PNG, TIFF or HEIF file's bytes; empty without one (or
// for other bytes).
std::vector<std::uint8_t> embeddedIccProfile(std::span<const std::uint8_t> file);

// Turns `height` rows of `width` pixels of 3 or 4 bytes (R, G, B first; a fourth
// byte is left as it is) from the space of `profile` into sRGB, in place. Nothing
// to do for an empty profile or an sRGB one; false when the profile is not an RGB
// profile lcms2 reads (the pixels stay).
bool convertToSRGB(std::uint8_t *pixels, int width, int height, std::size_t bytesPerRow, int bytesPerPixel,
                   std::span<const std::uint8_t> profile);

}  // namespace platform::media
