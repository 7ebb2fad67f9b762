#pragma once
// One line of text drawn into an image, over Qt's text engine (fonts found through
// fontconfig, rasterised by FreeType). Fonts are named by their PostScript names and
// matched exactly; a size is in pixels of the image (a point is a pixel here).
//
// Drawing and measuring need a QGuiApplication (the offscreen platform will do):
// without one, measuring gives zero and drawing gives none.
//
// Thread rules: every function may be called from any thread once the application
// exists (fonts are looked up under a lock; a face is opened per call).

#include <Platform/Image/Image.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::image {

struct FontFace {
    std::string postScriptName;
    std::filesystem::path file;
    int index = 0;  // the face within the file
    bool operator==(const FontFace &) const = default;
};

// Makes the fonts of the files known to this process (fontconfig's application fonts).
// Files that hold no font are skipped; returns how many files were taken.
int registerFontFiles(const std::vector<std::filesystem::path> &files);
// The face whose PostScript name is exactly `postScriptName`; none otherwise.
std::optional<FontFace> fontNamed(const std::string &postScriptName);
// The regular or bold face fontconfig gives for "sans-serif"; none when there is none.
std::optional<FontFace> systemFont(bool bold);

enum class TextAlignment : int { left = 0, center = 1, right = 2, justified = 3, natural = 4 };

struct TextSize {
    double width = 0, height = 0;
    bool operator==(const TextSize &) const = default;
};

// The extent of the text laid out on one line at `pixelSize`: the sum of the advances
// across, ascent + descent up.
TextSize measureText(const std::string &utf8, const FontFace &face, double pixelSize);
// The text drawn in `rgba` (straight alpha, 0…1) on a transparent image of the measured
// size rounded up (deviceRGB), the baseline at the ascent; none when the face cannot be
// opened, the text is empty or no application exists. A single line aligns the same
// whatever `alignment` says.
std::optional<Image> drawText(const std::string &utf8, const FontFace &face, double pixelSize,
                              const std::array<float, 4> &rgba, TextAlignment alignment = TextAlignment::center);

}  // namespace platform::image
