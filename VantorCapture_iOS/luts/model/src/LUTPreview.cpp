/*
 * Renders a generated sample picture through a colour lookup table on the GPU and keeps the result
 * on disk as a JPEG that can be served again. Creation runs from the LUT file or an already parsed
 * cube, over the shared base image and one render pass with read-back, to a whole-file write and a
 * final check through the cache lookup. That lookup does not render, and creation does not look
 * for an existing preview first, so callers ask the cache before creating. Pruning matches
 * previews to LUT files by relative path and stem, which means both folder trees must keep the
 * same layout. The base images are the only state kept in memory here, guarded by a mutex.
 */
#include <App/LutModel/LUTPreview.h>

#include <App/Files/FileHelpers.h>
#include <App/Files/WholeFile.h>
#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/Logging/OSLogging.h>

#include <Lutrix/FastLutrix.h>
#include <Patinor/ColorProfileFilter.h>
#include <Patinor/LUTFilter.h>
#include <Patinor/MetalCore.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

namespace fs = std::filesystem;
namespace gpu = platform::gpu;

namespace app {

namespace {

float srgbToLinear(float v)
{
    // Input is a 0..1 channel value. The short linear segment covers the darkest values: 0.04045 /
    // 12.92 is about 0.0031, where the power curve takes over.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// BT.709 primaries to BT.2020 primaries (ITU-R BT.2087), linear light.
constexpr std::array<std::array<float, 3>, 3> kRec709ToRec2020 = {{
    {0.627404f, 0.329283f, 0.043313f},
    {0.069097f, 0.919540f, 0.011362f},
    {0.016391f, 0.088013f, 0.895595f},
}};

// Expects h, s and v in 0..1.
void hsvToRgb(double h, double s, double v, double &r, double &g, double &b)
{
    // c is the spread between the strongest and weakest channel, x the middle channel's share and
    // m the floor added to all three. With h = 0.5, h * 6 is 3, so x equals c and sector 3 gives
    // red = m and green = blue = v, which is cyan.
    const double c = v * s, x = c * (1 - std::fabs(std::fmod(h * 6, 2) - 1)), m = v - c;
    // The modulo wraps h = 1 back to sector 0, which would otherwise index past the table.
    const int sector = int(h * 6) % 6;
    const double table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    r = table[sector][0] + m;
    g = table[sector][1] + m;
    b = table[sector][2] + m;
}

PreviewImage makeBaseImage(int size)
{
    PreviewImage image{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4)};
    // Patches a grade is judged by, over a sweep of hue (across) and brightness (down).
    struct Patch {
        // Edges are fractions of the image, so the patches scale with its size. The left and top
        // edges belong to the patch, the right and bottom ones do not.
        double x0, y0, x1, y1;
        std::array<std::uint8_t, 3> colour;
    };
    const Patch patches[] = {
        {0.08, 0.10, 0.30, 0.32, {224, 172, 140}},  // light skin
        {0.34, 0.10, 0.56, 0.32, {141, 85, 59}},    // dark skin
        {0.60, 0.10, 0.92, 0.32, {98, 140, 200}},   // sky
        {0.08, 0.36, 0.30, 0.58, {87, 120, 56}},    // foliage
    };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Sampling at pixel centres keeps u and v strictly between 0 and 1. At size 100 the
            // first patch starts at column 8 (u = 0.085) and ends with column 29 (u = 0.295).
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            double r, g, b;
            if (v > 0.86) {
                r = g = b = u;  // grey ramp
            } else {
                hsvToRgb(u, 0.75, 1.0 - 0.8 * v, r, g, b);
            }
            std::array<std::uint8_t, 3> px = {std::uint8_t(std::lround(r * 255)), std::uint8_t(std::lround(g * 255)),
                                              std::uint8_t(std::lround(b * 255))};
            // Patches are tested last so that they replace the sweep beneath them.
            for (const auto &p : patches)
                if (u >= p.x0 && u < p.x1 && v >= p.y0 && v < p.y1)
                    px = p.colour;
            auto *out = &image.rgba[(std::size_t(y) * size + x) * 4];
            out[0] = px[0];
            out[1] = px[1];
            out[2] = px[2];
            out[3] = 255;
        }
    }
    return image;
}

std::optional<fs::path> previewPath(const LUTFileManager &manager, const LUTFile &file)
{
    return manager.previewURL(file);
}

}  // namespace

const PreviewImage &lutBaseImage(int size)
{
    // Held while a missing image is built too, so two threads asking for the same size cannot both
    // build it.
    static std::mutex mutex;
    // The map is never destroyed and its entries are never removed. Since std::map does not move
    // its nodes on insertion, a returned reference stays valid after the lock is released and
    // other sizes are added.
    static auto &images = *new std::map<int, PreviewImage>();
    std::lock_guard lock(mutex);
    auto it = images.find(size);
    if (it == images.end())
        it = images.emplace(size, makeBaseImage(size)).first;
    return it->second;
}

// Blocks the calling thread until the GPU has finished. base.rgba must hold width * height * 4
// bytes, which is not checked here; any failing step gives nullopt.
std::optional<PreviewImage> makePreviewImage(const lutrix::Cube &cube, const PreviewImage &base)
{
    const auto &core = patinor::MetalCore::shared();
    const auto &device = core.device();
    if (!device || base.width <= 0 || base.height <= 0)
        return std::nullopt;
    auto table = cube.asMetalTexture(device, !device->supports32BitFloatFiltering(), false);
    if (!table)
        return std::nullopt;

    // The working picture in half floats: the sRGB values as they are, or, for a log
    // input, linear BT.2020 that the transfer-function pass then encodes.
    const auto input = inputColorSpace(cube);
    // A cube without a known input colour space, or with one other than Apple Log, gets the sRGB
    // values unchanged.
    const bool logInput = input && *input == patinor::PixelBufferColorSpace::APPLE_LOG();
    const auto width = std::size_t(base.width), height = std::size_t(base.height);
    std::vector<float> values(width * height * 4);
    for (std::size_t i = 0; i < width * height; ++i) {
        std::array<float, 3> c = {base.rgba[i * 4] / 255.0f, base.rgba[i * 4 + 1] / 255.0f, base.rgba[i * 4 + 2] / 255.0f};
        if (logInput) {
            // Kept apart from c because each output channel needs all three inputs. Each matrix
            // row sums to about 1, so greys stay grey, while pure red becomes roughly (0.627,
            // 0.069, 0.016).
            const std::array<float, 3> l = {srgbToLinear(c[0]), srgbToLinear(c[1]), srgbToLinear(c[2])};
            for (int k = 0; k < 3; ++k)
                c[k] = kRec709ToRec2020[k][0] * l[0] + kRec709ToRec2020[k][1] * l[1] + kRec709ToRec2020[k][2] * l[2];
        }
        values[i * 4] = c[0];
        values[i * 4 + 1] = c[1];
        values[i * 4 + 2] = c[2];
        values[i * 4 + 3] = 1.0f;
    }
    std::vector<std::uint16_t> halves(values.size());
    gpu::convertFloatToHalf(values.data(), halves.data(), values.size());
    auto working = device->makeTexture(gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, width, height,
        gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite | gpu::TextureUsage::renderTarget));
    if (!working || !*working)
        return std::nullopt;
    // A row is width * 8 bytes: four channels of 16 bits each. The read-back below must use the
    // same stride.
    if (!(*working)->replaceRegion(gpu::makeRegion(width, height), 0, halves.data(), width * 8))
        return std::nullopt;

    auto commandBuffer = core.postprocessQueue()->makeCommandBuffer();
    if (!commandBuffer)
        return std::nullopt;
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = *working;
    // The uploaded picture is the attachment's starting content and the filters work on it in
    // place, so any load action that discards it would leave them nothing to grade.
    pass.colorAttachments[0].loadAction = gpu::LoadAction::load;
    pass.colorAttachments[0].storeAction = gpu::StoreAction::store;
    patinor::TransferFunctionFilter transfer(4);
    patinor::MetalLUTFilter lut(patinor::LUTSpecification(table), 1.0f, patinor::PointFilterRenderPrecision::half);
    lut.updatePipelineState(gpu::PixelFormat::rgba16Float);
    // Checked before the encoder exists, because an encoder must be ended once it has been
    // created.
    if (!lut.pipelineState())
        return std::nullopt;
    auto encoder = commandBuffer->makeRenderCommandEncoder(pass);
    if (!encoder)
        return std::nullopt;
    // The encoding to log has to come before the LUT, whose table is indexed by log values in this
    // case.
    if (logInput) {
        transfer.updatePipelineState(gpu::PixelFormat::rgba16Float);
        transfer.encode(**encoder);
    }
    lut.encode(**encoder);
    (*encoder)->endEncoding();
    if (!commandBuffer->commit())
        return std::nullopt;
    // The texture may be read only after the GPU is done with it, and a finished wait does not
    // mean success, hence the status check.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->status() != gpu::CommandBufferStatus::completed)
        return std::nullopt;

    if (!(*working)->getBytes(halves.data(), width * 8, gpu::makeRegion(width, height)))
        return std::nullopt;
    gpu::convertHalfToFloat(halves.data(), values.data(), values.size());
    PreviewImage result{base.width, base.height, std::vector<std::uint8_t>(width * height * 4)};
    // A LUT can give values outside 0..1, which would wrap in eight bits: 1.2 is clamped to 255
    // and -0.1 to 0, while 0.5 rounds to 128.
    for (std::size_t i = 0; i < values.size(); ++i)
        result.rgba[i] = std::uint8_t(std::lround(std::clamp(values[i], 0.0f, 1.0f) * 255.0f));
    return result;
}

std::optional<fs::path> cachedPreview(const LUTFileManager &manager, const LUTFile &file)
{
    auto path = previewPath(manager, file);
    std::error_code ec;
    // An empty file counts as no preview. The error-code overloads keep a missing or unreadable
    // path from throwing.
    if (!path || !fs::is_regular_file(*path, ec) || fs::file_size(*path, ec) == 0)
        return std::nullopt;
    return path;
}

std::optional<fs::path> createPreview(const LUTFileManager &manager, const LUTFile &file, const lutrix::Cube *cube)
{
    OSLogging::fileIO().debug("Creating cached preview for {}",
                              platform::log::Private{standardizedFilePath(file.url()).stem().string()});
    // Declared outside the branch because cube points into it until the rendering is done.
    std::optional<lutrix::Cube> parsed;
    if (!cube) {
        parsed = lutrix::FastLutrix(file.url()).parse(false);
        if (!parsed)
            return std::nullopt;
        cube = &*parsed;
    }
    const auto image = makePreviewImage(*cube, lutBaseImage());
    if (!image)
        return std::nullopt;
    auto buffer = platform::media::PixelBuffer::make(image->width, image->height, platform::media::pixel_format::bgra32);
    if (!buffer)
        return std::nullopt;
    for (int y = 0; y < image->height; ++y) {
        // The row address is asked for each time instead of being computed from the width, since
        // pixel buffer rows may be padded.
        auto *row = buffer->row(0, y);
        for (int x = 0; x < image->width; ++x) {
            const auto *in = &image->rgba[(std::size_t(y) * image->width + x) * 4];
            // Red and blue trade places, as the picture is RGBA and the buffer BGRA.
            row[x * 4] = in[2];
            row[x * 4 + 1] = in[1];
            row[x * 4 + 2] = in[0];
            row[x * 4 + 3] = 255;
        }
    }
    platform::media::EncodeOptions options;
    options.quality = 0.8;
    const auto jpeg = platform::media::encodeJPEG(*buffer, options);
    if (!jpeg || jpeg->empty())
        return std::nullopt;
    const auto path = previewPath(manager, file);
    if (!path)
        return std::nullopt;
    std::error_code ec;
    // Folders that already exist are not an error.
    fs::create_directories(path->parent_path(), ec);
    if (ec)
        return std::nullopt;
    // Whole or not at all: a preview cut short (the app killed while writing it) would
    // be served as the cached one from then on.
    const std::string_view bytes(reinterpret_cast<const char *>(jpeg->data()), jpeg->size());
    // The marker must match the one pruning passes to removeLeftoverTemporaries, or interrupted
    // writes would stay behind.
    if (const auto written = writeWholeFile(*path, bytes, ".lut-preview"); !written) {
        OSLogging::fileIO().error("Could not write the preview: {}", written.error());
        return std::nullopt;
    }
    return cachedPreview(manager, file);
}

namespace {

void pruneIn(const LUTFileManager &manager, const fs::path &previewRoot, const fs::path &lutRoot)
{
    const auto plainPreviews = standardizedFilePath(previewRoot / "").parent_path();
    const auto plainLUTs = standardizedFilePath(lutRoot / "").parent_path();
    (void)manager;
    std::error_code ec;
    // A preview at Film/a.jpg is kept if the LUT folder has Film/a with one of the four
    // extensions. A failed lookup counts as absent, so a missing LUT folder makes every listed
    // preview an orphan.
    auto keepFile = [&](const fs::path &preview) {
        const auto relative = fs::path(preview).lexically_relative(plainPreviews);
        auto stem = plainLUTs / relative;
        for (const char *ext : {".cube", ".CUBE", ".cub", ".CUB"}) {
            std::error_code e;
            if (fs::exists(fs::path(stem).replace_extension(ext), e))
                return true;
        }
        return false;
    };
    // The previews directly in the folder and in its direct subfolders (hidden ones
    // left out, links to folders not entered), then its direct subfolders; both
    // listed in full before anything is removed.
    std::vector<fs::path> files, folders;
    if (auto previews = fileURLs(plainPreviews, UniformType::jpeg, 1, false))
        for (const auto &file : *previews)
            files.push_back(file);
    if (auto subfolders = subdirectoryURLs(plainPreviews))
        for (const auto &folder : *subfolders)
            folders.push_back(folder);
    // Removal errors are ignored, so one stubborn file does not stop the rest.
    for (const auto &file : files)
        if (!keepFile(file))
            fs::remove(file, ec);
    // Previews whose writing a kill cut short go too.
    removeLeftoverTemporaries(plainPreviews, ".lut-preview");
    for (const auto &folder : folders) {
        std::error_code e;
        // A subfolder without a LUT folder of the same name goes with everything in it; otherwise
        // only its leftover temporaries go here.
        if (!fs::exists(plainLUTs / folder.filename(), e))
            fs::remove_all(folder, e);
        else
            removeLeftoverTemporaries(folder, ".lut-preview");
    }
}

}  // namespace

void prunePreviews(const LUTFileManager &manager)
{
    // Each preview folder must be paired with its own LUT folder, because previews without a
    // counterpart there are deleted.
    pruneIn(manager, manager.lutPreviewDirectory(), manager.lutDocumentDirectory());
    pruneIn(manager, manager.builtInPreviewDirectory(), manager.builtInLutDirectory());
}

void clearPreviewCaches(const LUTFileManager &manager)
{
    std::error_code ec;
    // The folders themselves go as well; createPreview makes them again when needed. A folder that
    // does not exist is not an error.
    fs::remove_all(manager.lutPreviewDirectory(), ec);
    fs::remove_all(manager.builtInPreviewDirectory(), ec);
}

}  // namespace app
