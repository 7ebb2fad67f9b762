#pragma once
// LUT previews: the sample image with a LUT applied on the GPU layer, and their
// cache of JPEG files (quality 0.8) in the preview folders of the LUT file manager,
// one per LUT, mirroring the LUT's place below its root.
//
// A LUT whose input colour space is Apple Log sees the sample image the way it
// expects its input: the sRGB picture is turned into linear BT.2020 and encoded with
// the log transfer function (the frame engine's transfer-function pass, code 4)
// before the table is applied.
//
// Thread rules: every function may run on any thread; rendering waits for the GPU, so
// callers on the main thread hand it to a work queue (LUTModel::loadPreview).

#include <App/LutLibrary/LUTFileManager.h>
#include <App/LutLibrary/LUTRecords.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lutrix {
class Cube;
}

namespace app {

// An sRGB picture, 8-bit RGBA, top row first.
struct PreviewImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The sample image every preview shows ("lut_base"): skin tones, sky, foliage and a
// grey ramp on a hue and brightness sweep, `size` pixels square.
const PreviewImage &lutBaseImage(int size = 256);

// The sample image with the table applied at full strength; the size of `base`.
// None for a table without a size or entries, or when the GPU gives no texture.
std::optional<PreviewImage> makePreviewImage(const lutrix::Cube &cube, const PreviewImage &base);

// The preview file when it exists.
std::optional<std::filesystem::path> cachedPreview(const LUTFileManager &manager, const LUTFile &file);
// Renders (parsing the file when no cube is given), writes the JPEG over any earlier
// one and gives its path; none when any step fails.
std::optional<std::filesystem::path> createPreview(const LUTFileManager &manager, const LUTFile &file,
                                                   const lutrix::Cube *cube = nullptr);
// Removes previews whose LUT (".cube", ".CUBE", ".cub" or ".CUB") is gone, and
// preview folders whose LUT folder is gone; one folder level deep.
void prunePreviews(const LUTFileManager &manager);
// Removes both preview folders.
void clearPreviewCaches(const LUTFileManager &manager);

}  // namespace app
