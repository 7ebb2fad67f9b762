// VantorEffectRender: renders an effect chain over one picture, as the frame engine's
// chain render filter renders a frame, and writes the result as PNG.
//
//   VantorEffectRender [--seed N] [--intensity X] [--photo] chain.json in.jpg out.png
//   VantorEffectRender [--photo] --look package.look in.jpg out.png
//
// With --look the picture goes through a whole look (CustomLook.h): its colour tools,
// cube, effects and overlays (text drawn on Qt's offscreen platform); the parts of the
// package that were left out are named on stderr.
// chain.json is the chain JSON (EffectChain.h); a node that cannot be read is left
// out and named on stderr, the others render. in.jpg is a JPEG, HEIF or PNG file.
// --seed makes the looks' random variants repeatable (default 1); --intensity is the
// chains' global intensity (default 0.5); --photo crops to the look's print as photo
// output does. Exit status: 0 written, 1 bad arguments, 2 unreadable chain or
// picture, 3 the render or the PNG could not be made.
#include <Patinor/CustomLooks/CustomLook.h>
#include <Patinor/CustomLooks/LookRenderer.h>
#include <Patinor/EffectGraph/EffectChain.h>
#include <Patinor/EffectGraph/EffectNodePattern.h>
#include <Patinor/EffectGraph/VintageRenderFilter.h>
#include <Patinor/MetalCore.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/Image/PNG.h>

#include <QGuiApplication>

#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace gpu = platform::gpu;
namespace image = platform::image;
using namespace patinor;

// Filled by parse(), which leaves exactly three entries in `files` in both modes: the chain or the
// look package, the input picture, the output path. The render code indexes them without checking
// the size.
struct Options {
    std::uint64_t seed = 1;
    double intensity = 0.5;
    bool photo = false;
    std::optional<std::string> look;
    std::vector<std::string> files;
};

int usage()
{
    std::fprintf(stderr, "usage: VantorEffectRender [--seed N] [--intensity X] [--photo] chain.json in.jpg out.png\n"
                         "       VantorEffectRender [--photo] --look package.look in.jpg out.png\n");
    return 1;
}

// An empty optional means the file could not be opened. A file that opens but is empty gives an
// empty vector, which the callers pass on to the decoder or chain reader.
std::optional<std::vector<std::uint8_t>> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Accepts the text only when the whole of it is a number. For "12x" from_chars reads 12 and stops
// at the x, so `end` is short of the text's end and the result is false. Empty text, a leading
// space and a leading plus sign fail too, as does a value too large for T.
template<typename T>
bool parseNumber(std::string_view text, T &out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Flags and file names may be mixed in any order; file names keep their relative order. When a
// flag is repeated, the last value counts.
std::optional<Options> parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A flag that needs a value but comes last does not match here and falls through to the
        // "--" branch, which refuses it. When there is a next argument it is taken as the value
        // whatever it looks like.
        if ((a == "--seed" || a == "--intensity") && i + 1 < argc) {
            const std::string_view v = argv[++i];
            // The conditional chooses which field is parsed, so the text must fit that field's
            // type: "-1" is refused as a seed, because the seed is unsigned, but accepted as an
            // intensity.
            if (a == "--seed" ? !parseNumber(v, o.seed) : !parseNumber(v, o.intensity))
                return std::nullopt;
        } else if (a == "--photo") {
            o.photo = true;
        } else if (a == "--look" && i + 1 < argc) {
            o.look = argv[++i];
        } else if (a.starts_with("--")) {
            return std::nullopt;
        } else {
            o.files.emplace_back(a);
        }
    }
    // With --look the package comes from the flag, so two plain names remain (input and output);
    // without it the chain file makes three.
    if (o.files.size() != (o.look ? 2u : 3u))
        return std::nullopt;
    // Putting the package in front gives both modes the same layout, so index 1 is the input and
    // index 2 the output everywhere after this.
    if (o.look)
        o.files.insert(o.files.begin(), *o.look);
    return o;
}

// False covers both a picture that cannot be encoded and a stream that has gone bad. Encoding
// comes first, so a picture that fails there does not create or truncate the output file.
bool writePNG(const image::Image &picture, const std::string &path)
{
    const auto png = image::encodePNG(picture);
    if (!png)
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(png->data()), std::streamsize(png->size()));
    return bool(file);
}

// Renders one picture through a look package and returns the process's exit status. It expects the
// three-entry layout of `files` that parse() makes. Everything that can refuse the input is
// checked before the render starts, so status 2 means nothing was written.
int renderLook(const Options &options)
{
    // std::tie builds references, so these names refer to the strings inside `options` and are not
    // copies.
    const auto &[lookPath, inPath, outPath] = std::tie(options.files[0], options.files[1], options.files[2]);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QGuiApplication keeps references to argc and argv for as long as it lives, so they are
    // static and writable rather than temporaries.
    static int argc = 1;
    static char name[] = "VantorEffectRender";
    static char *argv[] = {name, nullptr};
    // Qt chooses its platform plugin while this object is built, so the environment variable has
    // to be set before it. The last argument 0 of setenv leaves a value the caller already set in
    // place.
    QGuiApplication application(argc, argv);
    auto read = CustomLook::read(lookPath);
    if (!read) {
        std::fprintf(stderr, "%s: %s\n", lookPath.c_str(), read.error().description().c_str());
        return 2;
    }
    for (const auto &skipped : read->skipped)
        std::fprintf(stderr, "%s: left out: %s\n", lookPath.c_str(), skipped.c_str());
    // Without its cube the picture would come out ungraded, as if the look had none.
    if (read->cubeError) {
        std::fprintf(stderr, "%s: the look's cube is refused: %s\n", lookPath.c_str(),
                     read->cubeError->message().c_str());
        return 2;
    }
    const auto inBytes = readFile(inPath);
    // A file that cannot be opened is turned into the same kind of error as one that cannot be
    // decoded, so a single check handles both.
    auto picture = inBytes ? image::Image::fromData(*inBytes) : std::unexpected(image::ImageError::unreadableSource);
    if (!picture) {
        std::fprintf(stderr, "%s: not a JPEG, HEIF or PNG picture\n", inPath.c_str());
        return 2;
    }
    auto renderer = CustomFilter::make(nullptr, read->look);
    // A look without a chain render filter has no frame limits to check here and goes straight on.
    // Otherwise the chain is asked about the picture's size before any rendering is done.
    if (const auto &chainFilter = renderer->vintageFilter()->vintageRenderFilter())
        if (auto fits = chainFilter->effectChain()->checkFrame(std::size_t(picture->width()),
                                                               std::size_t(picture->height()));
            !fits) {
            std::fprintf(stderr, "%s: %s\n", lookPath.c_str(), fits.error().description().c_str());
            return 2;
        }
    // The orientation and the destination are set before outputImage(), which is the call that
    // produces the picture.
    renderer->vintageFilter()->setUVMapType(UVMapType::CamPhotoPortrait);
    renderer->vintageFilter()->setRenderDest(options.photo ? RenderDestination::photoOutput : RenderDestination::viewfinder);
    auto result = renderer->outputImage(*picture);
    // The picture's rectangle: overlays drawn past its edges grow the composite.
    if (result)
        if (const auto rect = renderer->vintageFilter()->pictureRect())
            result = result->cropped(*rect);
    // A render that gave no picture and a PNG that could not be written end in the same message
    // and status. The order of the test matters: `*result` is only touched when it exists.
    if (!result || !writePNG(*result, outPath)) {
        std::fprintf(stderr, "%s: the look's picture cannot be written\n", outPath.c_str());
        return 3;
    }
    std::printf("%s: %d x %d, look \"%s\" (%zu effects, %zu overlays)\n", outPath.c_str(), result->width(),
                result->height(), read->look.name().c_str(), read->look.toolGroups().effects.size(),
                read->look.overlays().size());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const auto options = parse(argc, argv);
    if (!options)
        return usage();
    // These refer into `options`, which lives until main() returns. In look mode the first one is
    // the package path, and renderLook() makes its own names for the three.
    const auto &[chainPath, inPath, outPath] = std::tie(options->files[0], options->files[1], options->files[2]);

    if (options->look)
        return renderLook(*options);
    const auto chainBytes = readFile(chainPath);
    if (!chainBytes) {
        std::fprintf(stderr, "%s: cannot be read\n", chainPath.c_str());
        return 2;
    }
    // Reading has two levels of trouble. A `failure` concerns the document as a whole and ends the
    // run; entries in `skipped` concern single effects, are reported with their index, and leave
    // the others in the configuration.
    const auto read = EffectChainConfig::read(
        std::string_view(reinterpret_cast<const char *>(chainBytes->data()), chainBytes->size()));
    if (read.failure) {
        std::fprintf(stderr, "%s: not an effect chain (%s): %s\n", chainPath.c_str(), read.failure->codingPath.c_str(),
                     read.failure->description.c_str());
        return 2;
    }
    for (const auto &skipped : read.skipped)
        std::fprintf(stderr, "%s: effect %zu skipped (%s): %s\n", chainPath.c_str(), skipped.index,
                     skipped.error.codingPath.c_str(), skipped.error.description.c_str());

    const auto inBytes = readFile(inPath);
    auto picture = inBytes ? image::Image::fromData(*inBytes) : std::unexpected(image::ImageError::unreadableSource);
    if (!picture) {
        std::fprintf(stderr, "%s: not a JPEG, HEIF or PNG picture\n", inPath.c_str());
        return 2;
    }

    // One source is shared by all parametric effects, so they draw from a single sequence started
    // by the seed. The cast gives null for effects of another type, which are passed over. It is
    // done on the configuration's nodes before the chain takes them.
    auto random = std::make_shared<RandomSource>(options->seed);
    for (const auto &node : read.config.effects)
        if (auto *parametric = dynamic_cast<ParametricEffectNode *>(node->effect().get()))
            parametric->setRandomSource(random);
    auto chain = std::make_shared<EffectChain>(std::make_shared<EffectClock>());
    chain->configure(read.config);
    // A static setting that belongs to no single chain, so it is set through the class.
    EffectChain::setGlobalIntensity(options->intensity);
    // Asked after configure(), since the answer is wanted for the effects that were actually read,
    // and before any texture is made.
    if (auto fits = chain->checkFrame(std::size_t(picture->width()), std::size_t(picture->height())); !fits) {
        std::fprintf(stderr, "%s: %s\n", chainPath.c_str(), fits.error().description().c_str());
        return 2;
    }
    auto filter = VintageRenderFilter::make(chain);
    if (!filter) {
        std::fprintf(stderr, "%s\n", text(filter.error()));
        return 3;
    }

    const auto &core = MetalCore::shared();
    const std::size_t w = std::size_t(picture->width()), h = std::size_t(picture->height());
    // The texture is written by the render of the picture just below and then read by the chain,
    // hence both usages.
    auto frame = MetalCore::makeTexture("frame", {w, h, 1}, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                        gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    // The null check comes first, so the picture is not drawn into a texture that could not be
    // made.
    if (!frame || !core.ciContext()->render(*picture, *frame, {0, 0, int(w), int(h)}, core.colorSpace())) {
        std::fprintf(stderr, "the frame of %zu x %zu cannot be made\n", w, h);
        return 3;
    }
    auto commandBuffer = core.device()->makeCommandQueue()->makeCommandBuffer();
    // Encoding only records the work into the command buffer; `out` gets its pixels when the
    // buffer has been committed and has run.
    const auto out = (*filter)->encode(*commandBuffer, frame, UVMapType::CamPhotoPortrait,
                                       options->photo ? RenderDestination::photoOutput : RenderDestination::viewfinder);
    if (!commandBuffer->commit()) {
        std::fprintf(stderr, "the render cannot be committed\n");
        return 3;
    }
    // The result is taken from `out` below, so the GPU must have finished. The error is read after
    // the wait because a failure during execution is not known at commit time.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->error()) {
        std::fprintf(stderr, "the render failed: %s\n", commandBuffer->errorDetail().c_str());
        return 3;
    }
    const auto result = image::Image::fromTexture(*out, core.colorSpace());
    if (!result || !writePNG(*result, outPath)) {
        std::fprintf(stderr, "%s: cannot be written\n", outPath.c_str());
        return 3;
    }
    std::printf("%s: %zu x %zu, %zu effects\n", outPath.c_str(), std::size_t(result->width()),
                std::size_t(result->height()), chain->effects().size());
    return 0;
}
