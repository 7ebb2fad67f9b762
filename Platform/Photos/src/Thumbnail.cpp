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
