// The framework's colour-kernel libraries: the GPU layer's colour-tool maths bound to
// their resource and function names, with the arguments each takes.

#include <Patinor/CustomLooks/ToneFilters.h>

#include <Platform/GPU/ColorToolKernels.h>
#include <Platform/GPU/Half.h>

#include <cstring>
#include <mutex>

namespace patinor {

namespace {

namespace image = platform::image;
namespace kernels = platform::gpu::color_kernels;
using Args = std::vector<image::KernelArgument>;
using Program = std::optional<image::PixelProgram>;

// These three checks match the exact type held in the variant: a whole number passed as int64 is
// no double, and numberOf returns null for it.
bool isImage(const image::KernelArgument &a) { return std::holds_alternative<Image>(a); }
const double *numberOf(const image::KernelArgument &a) { return std::get_if<double>(&a); }
// Null for another type or another length, so callers may index up to size once it has succeeded.
// The pointer leads into the argument, so programs copy the values out before they are stored.
const std::vector<float> *vectorOf(const image::KernelArgument &a, std::size_t size)
{
    const auto *v = std::get_if<std::vector<float>>(&a);
    return v && v->size() == size ? v : nullptr;
}

// A program that rewrites the one image argument in place.
template<typename F>
image::PixelProgram inPlace(F work)
{
    // Ignores the input pointers and works on the output alone, which relies on the output already
    // holding the image's pixels when the program runs.
    return [work](const float *const *, float *out, std::size_t count) { work(out, count); };
}

// The pattern for the kernels below: check the number and types of the arguments, return nullopt
// if one does not fit, and otherwise capture the converted values by copy, as args need not
// outlive the call.
Program brightness(const Args &args)
{
    if (args.size() != 2 || !isImage(args[0]) || !numberOf(args[1]))
        return std::nullopt;
    const float amount = float(*numberOf(args[1]));
    return inPlace([amount](float *px, std::size_t n) { kernels::brightness(px, n, amount); });
}

Program contrast(const Args &args)
{
    if (args.size() != 2 || !isImage(args[0]) || !numberOf(args[1]))
        return std::nullopt;
    const float factor = float(*numberOf(args[1]));
    return inPlace([factor](float *px, std::size_t n) { kernels::contrast(px, n, factor); });
}

Program highlightShadow(const Args &args)
{
    if (args.size() != 3 || !isImage(args[0]) || !numberOf(args[1]) || !numberOf(args[2]))
        return std::nullopt;
    const float highlights = float(*numberOf(args[1])), shadows = float(*numberOf(args[2]));
    return inPlace([=](float *px, std::size_t n) { kernels::highlightShadow(px, n, highlights, shadows); });
}

Program liftGammaGain(const Args &args)
{
    if (args.size() != 4 || !isImage(args[0]) || !vectorOf(args[1], 3) || !vectorOf(args[2], 3) || !vectorOf(args[3], 3))
        return std::nullopt;
    // Captures args by reference and is used only within this call; the arrays it returns are what
    // the program keeps.
    auto triple = [&](std::size_t i) {
        const auto &v = *vectorOf(args[i], 3);
        return std::array<float, 3>{v[0], v[1], v[2]};
    };
    const auto lift = triple(1), gamma = triple(2), gain = triple(3);
    return inPlace([=](float *px, std::size_t n) { kernels::liftGammaGain(px, n, lift, gamma, gain); });
}

Program rgbaChannels(const Args &args)
{
    if (args.size() != 2 || !isImage(args[0]) || !vectorOf(args[1], 4))
        return std::nullopt;
    const auto &v = *vectorOf(args[1], 4);
    const std::array<float, 4> mask{v[0], v[1], v[2], v[3]};
    return inPlace([mask](float *px, std::size_t n) { kernels::rgbaChannels(px, n, mask); });
}

// Four arguments, each an image or a constant 4-vector.
Program rgbaComposite(const Args &args)
{
    if (args.size() != 4)
        return std::nullopt;
    std::array<kernels::CompositeSource, 4> constants;
    // Maps each argument to its place among the images alone, -1 for a constant. For (image,
    // vector, image, vector) it becomes 0, -1, 1, -1, so the third argument reads in[1].
    std::array<int, 4> imageIndex{-1, -1, -1, -1};
    int images = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (isImage(args[i])) {
            imageIndex[i] = images++;
        } else if (const auto *v = vectorOf(args[i], 4)) {
            std::copy_n(v->begin(), 4, constants[i].constant.begin());
        } else {
            // Anything that is neither an image nor a 4-vector rejects the whole call.
            return std::nullopt;
        }
    }
    return [constants, imageIndex](const float *const *in, float *out, std::size_t count) {
        // Copied for each run: the pixel pointers differ from run to run, and the captured
        // constants cannot be changed in a lambda that is not mutable.
        auto sources = constants;
        for (std::size_t i = 0; i < 4; ++i)
            if (imageIndex[i] >= 0)
                sources[i].pixels = in[imageIndex[i]];
        // Three entries of -1 mean exactly one image. Its pixels may then be the output buffer
        // too, and a pixel written early would be read back changed; the copy of count * 4 floats
        // prevents that.
        if (std::count(imageIndex.begin(), imageIndex.end(), -1) == 3) {
            // One image: the work runs in place, so read the pixels before writing.
            std::vector<float> copy(in[0], in[0] + count * 4);
            for (auto &source : sources)
                if (source.pixels)
                    source.pixels = copy.data();
            kernels::rgbaComposite(sources, out, count);
            return;
        }
        kernels::rgbaComposite(sources, out, count);
    };
}

// The image, the band block (8 bytes a band: hue, shift, saturation and luminance
// factors, binary16, little-endian) and the band count.
Program hslAdjust(const Args &args)
{
    if (args.size() != 3 || !isImage(args[0]))
        return std::nullopt;
    const auto *block = std::get_if<std::vector<std::uint8_t>>(&args[1]);
    const auto *count = std::get_if<std::int64_t>(&args[2]);
    // A block longer than needed is accepted and its rest ignored; six bands need 48 bytes. A
    // count of 0 is valid and gives an empty band list.
    if (!block || !count || *count < 0 || block->size() < std::size_t(*count) * 8)
        return std::nullopt;
    std::vector<kernels::HSLBand> bands;
    for (std::size_t b = 0; b < std::size_t(*count); ++b) {
        float field[4];
        for (std::size_t f = 0; f < 4; ++f) {
            std::uint16_t half;
            // Field f of band b starts at byte b * 8 + f * 2, so the saturation factor of band 1
            // is at byte 12. memcpy is used because the byte vector promises no alignment or type
            // for a 16-bit read.
            std::memcpy(&half, block->data() + b * 8 + f * 2, 2);
            field[f] = platform::gpu::halfToFloat(half);
        }
        bands.push_back({field[0], field[1], field[2], field[3]});
    }
    // The bands are decoded once here, and the program captures its own copy, so later runs do not
    // touch the block.
    return inPlace([bands](float *px, std::size_t n) { kernels::hslAdjust(px, n, bands); });
}

}  // namespace

// May be called from any number of places and threads: the first call registers, and others
// arriving meanwhile wait until it is done, so the names are there when it returns.
void registerColorKernelLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The outer name is the library, the inner one the function; a kernel is made with the
        // same pair, as HSLAdjustFilter does with its two names. A change here must be made there
        // too.
        image::registerColorKernelLibrary("BrightnessFilter", {{"brightnessFilter", brightness}});
        image::registerColorKernelLibrary("ContrastFilter", {{"contrastFilter", contrast}});
        image::registerColorKernelLibrary("HighlightShadowFilter", {{"highlightShadowFilter", highlightShadow}});
        image::registerColorKernelLibrary("LiftGammaGain", {{"liftGammaGain", liftGammaGain}});
        image::registerColorKernelLibrary("RGBACompositeFilter",
                                          {{"rgbaChannels", rgbaChannels}, {"rgbaComposite", rgbaComposite}});
        image::registerColorKernelLibrary("HSLAdjustFilter", {{"hslAdjustFilter", hslAdjust}});
    });
}

}  // namespace patinor
