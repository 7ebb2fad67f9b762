// The image layer: images over textures and encoded data, the filter registry
// and its built-in filters, and the context's rendering and encoding.

#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Image/Image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include "../../Media/tests/StillTestSupport.h"

using namespace platform::image;
namespace gpu = platform::gpu;

namespace {

// A 4 x 3 image whose pixels all differ: r = x / 3, g = y / 2, b = 0.25 + 0.05 x y.
Image ramp(ColorSpace space = ColorSpace::deviceRGB)
{
    // Pixels go in row by row with x fastest. Every value lies in 0…1 (blue peaks at 0.25 + 0.05 x
    // 3 x 2 = 0.55), so an 8-bit unorm texture holds the picture without clipping.
    std::vector<float> px;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            px.insert(px.end(), {float(x) / 3.0f, float(y) / 2.0f, 0.25f + 0.05f * float(x * y), 1.0f});
    return Image(4, 3, std::move(px), space);
}

// Asks for both usages because the round trip renders into the texture and then reads it back as
// an image.
std::shared_ptr<gpu::Texture> texture(gpu::PixelFormat format, int w, int h)
{
    return *gpu::Device::systemDefault()->makeTexture(gpu::TextureDescriptor::texture2D(
        format, std::size_t(w), std::size_t(h), gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget));
}

// A size mismatch returns from this helper before the loop, so b is not indexed past its end; the
// calling test goes on. A tolerance of 0 demands equal values.
void expectPixelsNear(const Image &a, const Image &b, float tolerance)
{
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (std::size_t i = 0; i < a.rgba().size(); ++i)
        EXPECT_NEAR(a.rgba()[i], b.rgba()[i], tolerance) << "value " << i;
}

// A cube of N entries per side filled from a function of the lattice point.
std::vector<float> cubeOf(int n, const std::function<std::array<float, 3>(float, float, float)> &f)
{
    std::vector<float> data;
    // Red varies fastest and blue slowest: entry (r, g, b) starts at float 4 x (r + n x g + n x n
    // x b). With n = 2, the entry r = 1, g = 0, b = 1 is number 5 and starts at float 20. n must
    // be at least 2, since the lattice step divides by n - 1.
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto v = f(float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1));
                data.insert(data.end(), {v[0], v[1], v[2], 1.0f});
            }
    return data;
}

// Made on the first call and shared by the tests that follow in the same process.
Context &context()
{
    static auto c = Context::make(gpu::Device::systemDefault());
    return *c;
}

}  // namespace

TEST(ImageTexture, RenderAndReadBackPerFormat)
{
    struct Case {
        gpu::PixelFormat format;
        float tolerance;
    };
    // Rounding to an 8-bit code is off by half a code at most, and the extra 0.01 leaves room for
    // float error: blue 0.55 is 140.25 codes and comes back as 140. Half floats just below 1 are
    // about 0.0005 apart, so 1e-3 covers them. 32-bit floats must return unchanged, as source,
    // target and read-back share one colour space.
    const Case cases[] = {{gpu::PixelFormat::bgra8Unorm, 0.51f / 255.0f},
                          {gpu::PixelFormat::rgba8Unorm, 0.51f / 255.0f},
                          {gpu::PixelFormat::rgba16Float, 1e-3f},
                          {gpu::PixelFormat::rgba32Float, 0.0f}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.format));
        auto t = texture(c.format, 4, 3);
        ASSERT_TRUE(context().render(ramp(), *t, {0, 0, 4, 3}, ColorSpace::deviceRGB));
        auto back = Image::fromTexture(*t, ColorSpace::deviceRGB);
        ASSERT_TRUE(back.has_value());
        expectPixelsNear(*back, ramp(), c.tolerance);
    }
    auto t = texture(gpu::PixelFormat::bgra8Unorm, 4, 3);
    // The rectangle covers columns 1 to 4 of a texture whose last column is 3, and is expected to
    // be refused, not clipped.
    EXPECT_EQ(context().render(ramp(), *t, {1, 0, 4, 3}, ColorSpace::deviceRGB).error(), ImageError::invalidTarget);
    auto single = texture(gpu::PixelFormat::r8Unorm, 4, 3);
    EXPECT_EQ(Image::fromTexture(*single, ColorSpace::deviceRGB).error(), ImageError::unreadableSource);
}

TEST(ImageColor, ConversionsAgainstKnownValues)
{
    // Display P3 red in linear sRGB lies outside sRGB: (1.2249, -0.0421, -0.0196).
    Image red(1, 1, {1, 0, 0, 1}, ColorSpace::displayP3);
    const auto linear = red.convertedTo(ColorSpace::linearSRGB).rgba();
    // The values above 1 and below 0 must survive: a conversion that clamped to the unit range
    // would fail here.
    EXPECT_NEAR(linear[0], 1.2249f, 1e-3f);
    EXPECT_NEAR(linear[1], -0.0421f, 1e-3f);
    EXPECT_NEAR(linear[2], -0.0196f, 1e-3f);
    // sRGB 0.5 is linear 0.2140; device RGB shares the sRGB encoding.
    Image grey(1, 1, {0.5f, 0.5f, 0.5f, 0.25f}, ColorSpace::deviceRGB);
    EXPECT_NEAR(grey.convertedTo(ColorSpace::linearSRGB).rgba()[0], 0.2140f, 1e-4f);
    // Alpha is coverage, not light, so it takes no transfer curve and must come through exactly.
    EXPECT_EQ(grey.convertedTo(ColorSpace::linearSRGB).rgba()[3], 0.25f);
    expectPixelsNear(ramp(ColorSpace::sRGB).convertedTo(ColorSpace::displayP3).convertedTo(ColorSpace::sRGB),
                     ramp(ColorSpace::sRGB), 1e-5f);
}

TEST(ImageFilters, ColorCubeAppliesTheTable)
{
    // One filter object serves all the cases, and values set on it stay until replaced. The
    // wrong-size check at the end relies on this for its input image and cube dimension.
    auto filter = Filter::make("CIColorCubeWithColorSpace");
    ASSERT_TRUE(filter);
    struct Case {
        const char *name;
        int n;
        std::function<std::array<float, 3>(float, float, float)> f;  // linear in r, g, b: trilinear is exact
        std::optional<ColorSpace> space;
    };
    const Case cases[] = {
        {"identity 2", 2, [](float r, float g, float b) { return std::array<float, 3>{r, g, b}; }, std::nullopt},
        {"swap red and blue", 17, [](float r, float g, float b) { return std::array<float, 3>{b, g, r}; },
         ColorSpace::deviceRGB},
        {"scale and offset", 33,
         [](float r, float g, float b) { return std::array<float, 3>{0.5f * r + 0.1f, 1 - g, 0.2f * b + 0.3f * r}; },
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        filter->setValue(kInputImageKey, ramp());
        filter->setValue("inputCubeDimension", std::int64_t(c.n));
        filter->setValue("inputCubeData", cubeOf(c.n, c.f));
        // A case without a space leaves the earlier setting in place, so the third case still runs
        // with the device RGB set by the second.
        if (c.space)
            filter->setValue("inputColorSpace", *c.space);
        auto out = filter->outputImage();
        ASSERT_TRUE(out);
        std::vector<float> expected;
        const Image source = ramp();
        const auto &in = source.rgba();
        for (std::size_t i = 0; i < in.size(); i += 4) {
            // The function is evaluated at the pixel itself, not at a lattice point, so the test
            // covers interpolation too: red 1/3 in a 17-entry cube falls at 5.33, between entries
            // 5 and 6. Alpha is expected from the input pixel, not from the table.
            const auto v = c.f(in[i], in[i + 1], in[i + 2]);
            expected.insert(expected.end(), {v[0], v[1], v[2], in[i + 3]});
        }
        expectPixelsNear(*out, Image(4, 3, expected, ColorSpace::deviceRGB), 1e-5f);
    }
    // A table of the wrong size leaves the image alone; without an input image there is no output.
    filter->setValue("inputCubeData", std::vector<float>(7, 0.0f));
    // The dimension is still 33, which calls for 33 x 33 x 33 x 4 = 143748 floats, so 7 cannot
    // match. The tolerance of 0 means the picture must pass through untouched.
    expectPixelsNear(*filter->outputImage(), ramp(), 0.0f);
    EXPECT_FALSE(Filter::make("CIColorCubeWithColorSpace")->outputImage());
}

TEST(ImageFilters, RegistryByNameAndExposure)
{
    EXPECT_FALSE(Filter::make("NoSuchFilter"));
    registerFilter("TestInvert", [](const FilterInputs &inputs) -> std::optional<Image> {
        const auto *img = std::get_if<Image>(&inputs.at(kInputImageKey));
        // Copies the pixels, because rgba() hands out the image's own storage and the input must
        // stay as it was.
        std::vector<float> px(img->rgba());
        for (std::size_t i = 0; i < px.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                px[i + c] = 1 - px[i + c];
        return Image(img->width(), img->height(), std::move(px), img->colorSpace());
    });
    auto invert = Filter::make("TestInvert");
    ASSERT_TRUE(invert);
    invert->setValue(kInputImageKey, Image(1, 1, {0.25f, 0.5f, 1, 1}, ColorSpace::sRGB));
    // These inputs and their complements are exact in binary, so the comparison needs no
    // tolerance. The last value shows that alpha is not inverted.
    EXPECT_EQ(invert->outputImage()->rgba(), (std::vector<float>{0.75f, 0.5f, 0, 1}));
    const auto names = filterNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "CIColorCubeWithColorSpace"), names.end());

    auto exposure = Filter::make("CIExposureAdjust");
    exposure->setValue(kInputImageKey, Image(1, 1, {0.5f, 0.5f, 0.5f, 1}, ColorSpace::sRGB));
    // One stop doubles linear light. Doubling the encoded 0.5 directly would give 1.0, so this
    // also checks that the filter works in linear light.
    exposure->setValue("inputEV", 1.0);
    // sRGB 0.5 → linear 0.2140 → 0.4281 → sRGB 0.6858.
    EXPECT_NEAR(exposure->outputImage()->rgba()[0], 0.6858f, 1e-3f);
}

TEST(ImageContext, EncodesJpegAndHeifWithColourSpaceAndOrientation)
{
    // Four flat quadrants, split at x = 24 and y = 16. The points sampled later lie at least 10
    // pixels from a colour edge, which keeps lossy coding errors around the edges out of the
    // comparison.
    std::vector<float> px;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            px.insert(px.end(), {x < 24 ? 0.8f : 0.1f, 0.4f, y < 16 ? 0.2f : 0.7f, 1.0f});
    // Orientation 6 asks a viewer for a quarter turn. It travels as a tag: the stored picture
    // stays 48 wide, which the decoded width confirms.
    const Image image = Image(48, 32, px, ColorSpace::sRGB).withOrientation(6);
    const auto dir = still_test::makeTempDir("image");
    struct Case {
        const char *name;
        std::expected<platform::media::Bytes, ImageError> bytes;
        ColorSpace space;
        // The luma depth expected in the HEIF file; 0 marks the JPEG case, whose pixels are
        // compared instead.
        int lumaBits;
    };
    // The depth asked for need not be the depth stored: a request for 16 bits is expected to give
    // a 10-bit file, while a request for 12 is refused at the end of the test.
    Case cases[] = {
        {"a.jpg", context().jpegRepresentation(image, ColorSpace::sRGB, 0.95), ColorSpace::sRGB, 0},
        {"b.heic", context().heifRepresentation(image, ColorSpace::displayP3, 8, 0.95), ColorSpace::displayP3, 8},
        {"c.heic", context().heifRepresentation(image, ColorSpace::sRGB, 16, 0.95), ColorSpace::sRGB, 10},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.has_value());
        auto decoded = Image::fromData(*c.bytes);
        ASSERT_TRUE(decoded.has_value());
        // Decoders hand back the stored pixels; compare in the file's colour space.
        const auto expected = image.convertedTo(c.space);
        if (c.lumaBits == 0) {
            ASSERT_EQ(decoded->width(), 48);
            for (auto [x, y] : {std::pair{6, 6}, std::pair{40, 6}, std::pair{6, 26}, std::pair{40, 26}})
                for (std::size_t ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(decoded->rgba()[(std::size_t(y) * 48 + std::size_t(x)) * 4 + ch],
                                expected.rgba()[(std::size_t(y) * 48 + std::size_t(x)) * 4 + ch], 0.03f);
        } else {
            heif_context *ctx = heif_context_alloc();
            // libheif keeps pointing into these bytes instead of copying them, so they must
            // outlive the context, which is freed within this branch.
            heif_context_read_from_memory_without_copy(ctx, c.bytes->data(), c.bytes->size(), nullptr);
            heif_image_handle *handle = nullptr;
            heif_context_get_primary_image_handle(ctx, &handle);
            EXPECT_EQ(heif_image_handle_get_luma_bits_per_pixel(handle), c.lumaBits);
            heif_image_handle_release(handle);
            heif_context_free(ctx);
        }
        const auto path = dir / c.name;
        ASSERT_TRUE(platform::media::writeFileExclusively(path, *c.bytes));
        const auto tags = still_test::exiftool(path);
        // The defaults match no expected value, so a file with a missing profile or orientation
        // tag fails the comparison.
        EXPECT_EQ(tags.value("ProfileDescription", ""),
                  c.space == ColorSpace::displayP3 ? "Display P3" : "sRGB IEC61966-2.1");
        EXPECT_EQ(tags.value("Orientation", 0), 6);
    }
    std::filesystem::remove_all(dir);
    EXPECT_EQ(context().heifRepresentation(image, ColorSpace::sRGB, 12).error(), ImageError::encodingFailed);
    EXPECT_EQ(Image::fromData({1, 2, 3, 4}).error(), ImageError::unreadableSource);
}

// Chunks hand out every pixel once, as rgba() would give it, with the pending stages
// run on copies: the image keeps them pending (no whole frame made), and one whose
// pixels were read hands those out.
TEST(ImagePixels, ChunksCoverThePixelsThroughThePendingStages)
{
    const int w = 97, h = 131;  // chunks cut short at the end
    std::vector<float> rgba(std::size_t(w) * h * 4);
    // The values repeat every 1000 floats, or 250 pixels, so a chunk reported at the wrong offset
    // shows up unless it is off by a multiple of that.
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = float(i % 1000) / 1000.0f;
    const platform::image::Image base(w, h, rgba, platform::image::ColorSpace::linearSRGB);
    const auto doubled = base.applyingPointStage([](float *px, std::size_t n) {
        for (std::size_t i = 0; i < n * 4; ++i)
            px[i] *= 2.0f;
    });
    // The pending pass must come first: reading runs the stage and keeps the result, after which
    // this image cannot return to the pending state.
    for (const bool readFirst : {false, true}) {
        if (readFirst)
            (void)doubled.rgba();
        // No doubled value is negative, so -1 marks a pixel that was not delivered. The visit
        // counts also catch one delivered twice, which the values alone would hide.
        std::vector<float> seen(rgba.size(), -1.0f);
        std::vector<int> visits(std::size_t(w) * h, 0);
        std::mutex mutex;
        doubled.forEachChunk([&](std::size_t first, const float *px, std::size_t count) {
            // Guards the shared vectors in case chunks are delivered on several threads at once.
            std::lock_guard lock(mutex);
            // The offset and count are in pixels, four floats each: a chunk starting at pixel 100
            // is copied to float 400.
            std::copy(px, px + count * 4, seen.begin() + std::ptrdiff_t(first * 4));
            for (std::size_t i = first; i < first + count; ++i)
                ++visits[i];
        });
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), std::ptrdiff_t(visits.size())) << readFirst;
        // Doubling a float of this size is exact, so the values must be equal, not just near.
        for (std::size_t i = 0; i < rgba.size(); ++i)
            ASSERT_EQ(seen[i], rgba[i] * 2.0f) << i << (readFirst ? " after a read" : " pending");
        EXPECT_EQ(doubled.pendingStageCount(), readFirst ? 0u : 1u);
    }
}
