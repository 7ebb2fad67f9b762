#include <Platform/Photos/Photos.h>

#include <turbojpeg.h>

#include <fstream>
#include <algorithm>

namespace platform::photos {

std::optional<Thumbnail> makeThumbnail(const std::filesystem::path &file, int targetPixels)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    Bytes data(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(data.data()), std::streamsize(data.size())))
        return std::nullopt;
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return std::nullopt;
    std::optional<Thumbnail> result;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &width, &height, &subsampling,
                            &colourspace) == 0 && width > 0 && height > 0) {
        // Scaling factors come largest first; keep the last one still big enough.
        int count = 0;
        const tjscalingfactor *factors = tjGetScalingFactors(&count);
        tjscalingfactor chosen{1, 1};
        for (int i = 0; i < count; ++i) {
            const auto &f = factors[i];
            if (f.num > f.denom)
                continue;
            if (std::min(TJSCALED(width, f), TJSCALED(height, f)) >= targetPixels &&
                f.num * chosen.denom < chosen.num * f.denom)
                chosen = f;
        }
        Thumbnail t;
        t.width = TJSCALED(width, chosen);
        t.height = TJSCALED(height, chosen);
        t.rgb.resize(std::size_t(t.width) * std::size_t(t.height) * 3);
        if (tjDecompress2(handle, data.data(), static_cast<unsigned long>(data.size()), t.rgb.data(), t.width, 0,
                          t.height, TJPF_RGB, TJFLAG_FASTDCT) == 0)
            result = std::move(t);
    }
    tjDestroy(handle);
    return result;
}

}  // namespace platform::photos

namespace platform::photos {

std::optional<Thumbnail> makeThumbnail(const ImagePixels &pixels, int targetPixels)
{
    if (!pixels.data || pixels.width <= 0 || pixels.height <= 0 || targetPixels <= 0)
        return std::nullopt;
    // The shorter side becomes `targetPixels` (never larger than the image).
    const int shorter = std::min(pixels.width, pixels.height);
    const double scale = std::min(1.0, double(targetPixels) / shorter);
    Thumbnail t;
    t.width = std::max(1, int(pixels.width * scale + 0.5));
    t.height = std::max(1, int(pixels.height * scale + 0.5));
    t.rgb.resize(std::size_t(t.width) * std::size_t(t.height) * 3);
    const int bytesPerPixel = pixels.layout == ImagePixels::Layout::rgb ? 3 : 4;
    const bool bgr = pixels.layout == ImagePixels::Layout::bgra;
    constexpr int kGrid = 4;
    for (int ty = 0; ty < t.height; ++ty) {
        const double y0 = double(ty) * pixels.height / t.height, y1 = double(ty + 1) * pixels.height / t.height;
        for (int tx = 0; tx < t.width; ++tx) {
            const double x0 = double(tx) * pixels.width / t.width, x1 = double(tx + 1) * pixels.width / t.width;
            unsigned sum[3] = {0, 0, 0};
            for (int gy = 0; gy < kGrid; ++gy) {
                const int y = std::min(pixels.height - 1, int(y0 + (y1 - y0) * (gy + 0.5) / kGrid));
                const std::uint8_t *row = pixels.data + std::size_t(y) * pixels.bytesPerRow;
                for (int gx = 0; gx < kGrid; ++gx) {
                    const int x = std::min(pixels.width - 1, int(x0 + (x1 - x0) * (gx + 0.5) / kGrid));
                    const std::uint8_t *p = row + std::size_t(x) * bytesPerPixel;
                    sum[0] += p[bgr ? 2 : 0];
                    sum[1] += p[1];
                    sum[2] += p[bgr ? 0 : 2];
                }
            }
            auto *out = &t.rgb[(std::size_t(ty) * t.width + tx) * 3];
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t((sum[c] + kGrid * kGrid / 2) / (kGrid * kGrid));
        }
    }
    return t;
}

}  // namespace platform::photos
