/*
 * Checks the table of compute and render pipeline states: which library a name is resolved from,
 * what a failed lookup or build returns and logs, and what the built states write into textures.
 * The drawing and copying tests follow one path: fill a shared-storage source, encode one pass on
 * a buffer from the shared core's queue, commit and wait, then compare the target's bytes with
 * values worked out on the CPU. State shared between tests is the core's pipeline table, the
 * process's log and the registry of libraries, so a test that registers a library takes it out
 * again and log checks start from a time taken by the test itself.
 */
#include <Patinor/MetalCore.h>
#include <Patinor/PipelineStates.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Library.h>
#include <Platform/GPU/Shader.h>
#include <Platform/Log/Log.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace patinor;
namespace gpu = platform::gpu;

namespace {

// Returns the messages in the order the log store lists them. The subsystem is filtered inside the
// query, the level afterwards. If the query gives no entries object the list is empty, just as
// when nothing was logged.
std::vector<std::string> patinorErrors(std::chrono::system_clock::time_point since)
{
    std::vector<std::string> messages;
    const auto entries = platform::log::LogStore::currentProcess().entries(
        since, [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.patinor"; });
    if (entries)
        for (const auto &e : *entries)
            if (e.level == platform::log::Level::error)
                messages.push_back(e.message);
    return messages;
}

std::shared_ptr<gpu::CommandBuffer> commandBuffer() { return MetalCore::shared().preprocessQueue()->makeCommandBuffer(); }

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends this helper only; the calling test carries on with its next statement.
void runAndWait(const std::shared_ptr<gpu::CommandBuffer> &buffer)
{
    ASSERT_TRUE(buffer->commit().has_value());
    buffer->waitUntilCompleted();
    ASSERT_EQ(buffer->status(), gpu::CommandBufferStatus::completed) << buffer->errorDetail();
}

// Never dispatched: the test compares its address to tell which library a function came from, so
// the body can stay empty.
void appKernel(const gpu::KernelContext &, const gpu::GridRegion &) {}

}  // namespace

TEST(PipelineStates, KernelsByNameAndTheProgramLibraryFirst)
{
    // An unknown kernel name gives a null state, while the convenience getter must resolve to the
    // same function as its name.
    const PipelineStates &table = MetalCore::shared().pipelineStates();
    EXPECT_EQ(table.pipelineState("noSuchKernel"), nullptr);
    EXPECT_NE(table.pipelineState("copyKernel"), nullptr);
    EXPECT_EQ(table.copy()->function().name(), "copyKernel");
    EXPECT_NE(table.cameraLibrary(), nullptr);

    // The program's library holds a "copyKernel" too: its function wins.
    auto app = gpu::FunctionDescriptor::makeKernel("copyKernel", appKernel);
    // Differs from the 32 that the framework's own copyKernel reports below, so the width alone
    // shows which of the two was picked.
    app.threadExecutionWidth = 8;
    app.maxTotalThreadsPerThreadgroup = 64;
    // The table looks for the program's library while it is constructed, so registration has to
    // come before that. Unregistering directly afterwards, ahead of any ASSERT that could leave
    // the test early, keeps this copyKernel out of tables built later; withApp holds on to what it
    // already found.
    gpu::registerLibrary(std::string(gpu::kMainLibraryName), {app});
    const PipelineStates withApp(gpu::Device::systemDefault());
    gpu::unregisterLibrary(gpu::kMainLibraryName);
    ASSERT_NE(withApp.appLibrary(), nullptr);
    ASSERT_NE(withApp.copy(), nullptr);
    EXPECT_EQ(withApp.copy()->threadExecutionWidth(), 8u);
    EXPECT_EQ(withApp.copy()->function().descriptor().kernel, &appKernel);
    EXPECT_NE(withApp.pipelineState("luminanceKernel"), nullptr);  // the framework's still there

    // Built after the library is gone: no program library, and the name falls back to the
    // framework's kernel.
    const PipelineStates withoutApp(gpu::Device::systemDefault());
    EXPECT_EQ(withoutApp.appLibrary(), nullptr);
    EXPECT_EQ(withoutApp.copy()->threadExecutionWidth(), 32u);
}

TEST(PipelineStates, RenderStatesAreBuiltOnEveryRequest)
{
    const PipelineStates &table = MetalCore::shared().pipelineStates();
    // Taken before the first request so that errors logged by earlier tests are not counted.
    const auto since = std::chrono::system_clock::now();

    // Both requests name the same two functions and format, one through the getter and one by
    // name. The pointers must differ, as a state is built per request and not cached, while the
    // labels, made from the function names, agree.
    auto a = table.defaultViewfinder(gpu::PixelFormat::bgra8Unorm);
    auto b = table.pipelineState("mapTextureDefault", "displayTexture", gpu::PixelFormat::bgra8Unorm);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->label(), "mapTextureDefault displayTexture Render State");
    EXPECT_EQ(b->label(), a->label());

    // Unknown names: nothing, and nothing logged.
    EXPECT_EQ(table.pipelineState("mapTextureDefault", "noSuchFragment", gpu::PixelFormat::bgra8Unorm), nullptr);
    EXPECT_EQ(table.pipelineState("noSuchVertex", "displayTexture", gpu::PixelFormat::bgra8Unorm), nullptr);
    // Has to be checked before the failing builds below, which do log errors in the same time
    // span.
    EXPECT_TRUE(patinorErrors(since).empty());

    // Known names whose state cannot be built: a two-target fragment with one format.
    EXPECT_EQ(table.pipelineState("mapTextureDefault", "yCbCrToRGBDualFragment_half", gpu::PixelFormat::r8Unorm),
              nullptr);
    // One format more than the eight colour attachments a Metal render pass can have.
    const std::vector<gpu::PixelFormat> nine(9, gpu::PixelFormat::bgra8Unorm);
    EXPECT_EQ(table.pipelineState("mapTextureDefault", "displayTexture", nine), nullptr);
    // Exact comparison: one error for each failed build, in call order, naming the vertex function
    // and then the fragment function.
    EXPECT_EQ(patinorErrors(since),
              (std::vector<std::string>{
                  "Failed to create render state pipeline: mapTextureDefault, yCbCrToRGBDualFragment_half",
                  "Failed to create render state pipeline: mapTextureDefault, displayTexture"}));
}

TEST(PipelineStates, CopyKernelOverTheCoreThreadgroups)
{
    // Odd sides, so groups of even width or height cannot tile the picture exactly. With groups 32
    // wide, for example, 45 columns need two groups spanning 64, and the last columns must still
    // be copied.
    const std::size_t w = 45, h = 17;
    auto in = MetalCore::makeTexture("in", {w, h, 1}, gpu::TextureUsage::shaderRead, gpu::PixelFormat::bgra8Unorm,
                                     gpu::StorageMode::shared);
    auto out = MetalCore::makeTexture("out", {w, h, 1}, gpu::TextureUsage::shaderWrite, gpu::PixelFormat::bgra8Unorm,
                                      gpu::StorageMode::shared);
    std::vector<std::uint8_t> pixels(w * h * 4);
    // The pattern repeats only after 256 bytes, or 64 pixels, which is more than a row. A copy
    // shifted by one pixel changes each byte by 28, one shifted by a row (180 bytes) by 236 modulo
    // 256, so neither passes.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    ASSERT_TRUE(in->replaceRegion(gpu::makeRegion(w, h), 0, pixels.data(), w * 4).has_value());

    auto state = MetalCore::shared().pipelineStates().copy();
    const ThreadgroupSize groups = MetalCore::getThreadgroups(*state, in->size());
    auto buffer = commandBuffer();
    auto encoder = *buffer->makeComputeCommandEncoder();
    encoder->setComputePipelineState(state);
    encoder->setTexture(in, 0);
    encoder->setTexture(out, 1);
    encoder->dispatchThreadgroups(groups.groupCount, groups.threadCount);
    // An encoder must be ended before its buffer is committed.
    encoder->endEncoding();
    runAndWait(buffer);
    std::vector<std::uint8_t> back(pixels.size());
    // Reading back is valid only once the buffer has completed; shared storage then lets the CPU
    // see the result.
    ASSERT_TRUE(out->getBytes(back.data(), w * 4, gpu::makeRegion(w, h)).has_value());
    EXPECT_EQ(back, pixels);
}

// The default viewfinder state scales a texture into its target: 1:1 is a copy, 2:1
// averages each 2 × 2 block (bilinear sampling exactly between four texel centres).
TEST(PipelineStates, DefaultViewfinderScalesTheTexture)
{
    // Both sides are even, so at factor 2 the 4 x 3 target is made of whole blocks.
    const std::size_t w = 8, h = 6;
    auto source = MetalCore::makeTexture("source", {w, h, 1}, gpu::TextureUsage::shaderRead,
                                         gpu::PixelFormat::rgba8Unorm, gpu::StorageMode::shared);
    std::vector<std::uint8_t> pixels(w * h * 4);
    // 251 is prime and larger than the 192 bytes of the picture, so no two bytes are equal and a
    // wrong texel or channel shows up.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>((i * 37) % 251);
    ASSERT_TRUE(source->replaceRegion(gpu::makeRegion(w, h), 0, pixels.data(), w * 4).has_value());

    for (const std::size_t factor : {1u, 2u}) {
        const std::size_t tw = w / factor, th = h / factor;
        auto target = MetalCore::makeTexture("target", {tw, th, 1},
                                             gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                             MetalCore::pixelFormat, gpu::StorageMode::shared);
        auto buffer = commandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        // The four strip vertices cover the whole target, so its old contents need not be loaded.
        pass.colorAttachments[0].loadAction = gpu::LoadAction::dontCare;
        auto encoder = *buffer->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(MetalCore::shared().pipelineStates().defaultViewfinder(MetalCore::pixelFormat));
        encoder->setFragmentTexture(source, 0);
        encoder->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
        encoder->endEncoding();
        runAndWait(buffer);

        std::vector<std::uint8_t> result(tw * th * 4);
        ASSERT_TRUE(target->getBytes(result.data(), tw * 4, gpu::makeRegion(tw, th)).has_value());
        for (std::size_t y = 0; y < th; ++y)
            for (std::size_t x = 0; x < tw; ++x)
                for (std::size_t c = 0; c < 4; ++c) {
                    // For factor 2, target pixel (1,0), channel 0, the source bytes are at 8, 12,
                    // 40 and 44: 45 + 193 + 225 + 122 = 585, so 146.25 is expected, at result byte
                    // 6.
                    double sum = 0;
                    for (std::size_t dy = 0; dy < factor; ++dy)
                        for (std::size_t dx = 0; dx < factor; ++dx)
                            sum += pixels[((y * factor + dy) * w + x * factor + dx) * 4 + c];
                    const double expected = sum / (factor * factor);
                    const std::size_t bgra = c == 3 ? 3 : 2 - c;  // target bytes are B G R A
                    // Rounding to an 8-bit code costs up to 0.5; the rest is slack for float
                    // arithmetic. At factor 1 the expected value is whole, so only an exact copy
                    // passes.
                    ASSERT_NEAR(result[(y * tw + x) * 4 + bgra], expected, 0.51)
                        << "factor " << factor << " pixel " << x << "," << y << " channel " << c;
                }
    }
}

// Any scale: each target pixel is the source sampled bilinearly (clamped) at the
// target pixel's centre, as the GPU layer's sampler computes it.
TEST(PipelineStates, DefaultViewfinderMatchesBilinearSamplingAtAnyScale)
{
    const std::size_t w = 37, h = 23;
    std::vector<std::uint16_t> halves(w * h * 4);
    // Values run from 0 to 1. They are rounded to half precision here, before both the texture and
    // the reference take them, so that rounding cannot appear as a difference.
    for (std::size_t i = 0; i < halves.size(); ++i)
        halves[i] = gpu::floatToHalf(static_cast<float>((i * 53) % 97) / 96.0f);
    auto source = MetalCore::makeTexture("source", {w, h, 1}, gpu::TextureUsage::shaderRead,
                                         gpu::PixelFormat::rgba16Float, gpu::StorageMode::shared);
    ASSERT_TRUE(source->replaceRegion(gpu::makeRegion(w, h), 0, halves.data(), w * 8).has_value());
    const gpu::TextureAccess reference(reinterpret_cast<std::byte *>(halves.data()), gpu::PixelFormat::rgba16Float, w,
                                       h, 1, w * 8, w * h * 8);
    gpu::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = gpu::SamplerFilter::linear;

    // Shrinks both sides, enlarges both, then keeps the width and shrinks only the height.
    for (const gpu::Size size : {gpu::Size{16, 11, 1}, gpu::Size{50, 29, 1}, gpu::Size{37, 5, 1}}) {
        // A 32-bit float target adds no 8-bit rounding, which is what makes the 1e-5 tolerance
        // possible.
        auto target = MetalCore::makeTexture("target", size,
                                             gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                             gpu::PixelFormat::rgba32Float, gpu::StorageMode::shared);
        auto buffer = commandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto encoder = *buffer->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(
            MetalCore::shared().pipelineStates().defaultViewfinder(gpu::PixelFormat::rgba32Float));
        encoder->setFragmentTexture(source, 0);
        encoder->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
        encoder->endEncoding();
        runAndWait(buffer);

        std::vector<gpu::Float4> result(size.width * size.height);
        ASSERT_TRUE(target->getBytes(result.data(), size.width * 16, gpu::makeRegion(size.width, size.height)));
        for (std::size_t y = 0; y < size.height; ++y)
            for (std::size_t x = 0; x < size.width; ++x) {
                // Normalised coordinates of the pixel centre. For x = 0 in a width of 16, 0.5 / 16
                // = 0.03125, or 1.15625 source texels: 0.65625 of the way from the centre of
                // column 0 to that of column 1.
                const gpu::Float4 expected = reference.sample(
                    linear, gpu::Float2{static_cast<float>((x + 0.5) / size.width),
                                        static_cast<float>((y + 0.5) / size.height)});
                const gpu::Float4 got = result[y * size.width + x];
                ASSERT_NEAR(got.x, expected.x, 1e-5) << size.width << "x" << size.height << " at " << x << "," << y;
                ASSERT_NEAR(got.y, expected.y, 1e-5);
                ASSERT_NEAR(got.z, expected.z, 1e-5);
                ASSERT_NEAR(got.w, expected.w, 1e-5);
            }
    }
}

// Every kernel and vertex function the passes name is in the framework's library.
TEST(PipelineStates, EveryNamedFunctionOfTheLibraryExists)
{
    // A missing name yields only a null state, so a renamed function would otherwise go unnoticed
    // until its pass runs.
    const auto &table = MetalCore::shared().pipelineStates();
    for (const char *kernel : {"copyKernel", "luminanceKernel", "depthToGrayscale", "colorInversionKernel",
                               "drawRGBHistogram", "clearWaveformBufferKernel", "waveformCalculateKernel",
                               "waveformCopyToTexture", "zebraStripeKernel", "focusPeakingThreshold",
                               "distortionCorrectionKernel", "rotateKernel", "rotateAndScaleKernel"})
        EXPECT_NE(table.pipelineState(kernel), nullptr) << kernel;
    // Vertex functions are reached through a render state, here paired with a fragment function
    // that other tests also use.
    for (const char *vertex : {"mapTextureDefault", "mapTextureCenteredAspectCrop"})
        EXPECT_NE(table.pipelineState(vertex, "displayTexture", gpu::PixelFormat::bgra8Unorm), nullptr) << vertex;
}

// The centred crop of a 16:9 view from a 4:3 picture shows the middle three quarters
// of its rows over the full width; the inverse crop the middle columns.
TEST(PipelineStates, CenteredAspectCropShowsTheMiddleOfThePicture)
{
    struct Row {
        float input, output;
        // First and last are inclusive. For 4:3 into 16:9 the visible share of the height is (4/3)
        // / (16/9) = 0.75, so 12 of 16 rows remain and 2 are cut at each end: rows 2 to 13.
        std::size_t firstRow, lastRow, firstColumn, lastColumn;  // of a 16 x 16 source shown in 16 x 16
    };
    for (const Row row : {Row{4.0f / 3.0f, 16.0f / 9.0f, 2, 13, 0, 15}, Row{16.0f / 9.0f, 4.0f / 3.0f, 0, 15, 2, 13}}) {
        constexpr std::size_t n = 16;
        // Red holds the column, green the row, both as 8-bit codes x 16.
        auto source = MetalCore::makeTexture("source", {n, n, 1}, gpu::TextureUsage::shaderRead,
                                             gpu::PixelFormat::rgba8Unorm, gpu::StorageMode::shared);
        std::vector<std::uint8_t> pixels;
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < n; ++x)
                pixels.insert(pixels.end(), {std::uint8_t(x * 16), std::uint8_t(y * 16), 0, 255});
        ASSERT_TRUE(source->replaceRegion(gpu::makeRegion(n, n), 0, pixels.data(), n * 4).has_value());
        auto target = MetalCore::makeTexture("target", {n, n, 1}, gpu::TextureUsage::renderTarget,
                                             gpu::PixelFormat::rgba8Unorm, gpu::StorageMode::shared);
        auto buffer = commandBuffer();
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto encoder = *buffer->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(MetalCore::shared().pipelineStates().pipelineState(
            "mapTextureCenteredAspectCrop", "displayTexture", gpu::PixelFormat::rgba8Unorm));
        // Slot 0 takes the picture's aspect ratio, slot 1 the view's, each a 4-byte float. The
        // textures are square, so the crop follows from these two numbers; swapping them would
        // select the other case.
        encoder->setVertexBytes(&row.input, 4, 0);
        encoder->setVertexBytes(&row.output, 4, 1);
        encoder->setFragmentTexture(source, 0);
        encoder->drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
        encoder->endEncoding();
        runAndWait(buffer);
        std::vector<std::uint8_t> result(n * n * 4);
        ASSERT_TRUE(target->getBytes(result.data(), n * 4, gpu::makeRegion(n, n)).has_value());
        // The top-left and bottom-right pixels show (about) the crop's corners.
        EXPECT_NEAR(result[0] / 16.0, row.firstColumn, 0.6);
        // The tolerance allows for sampling at pixel centres. With rows cropped, the top pixel's
        // centre lies at 2 + 0.5 x 0.75 = 2.375, which is row index 1.875 against the expected 2;
        // an uncropped picture would give 0.
        EXPECT_NEAR(result[1] / 16.0, row.firstRow, 0.6);
        // Checking the opposite corner as well catches a flipped picture or a crop that is not
        // centred.
        EXPECT_NEAR(result[(n * n - 1) * 4] / 16.0, row.lastColumn, 0.6);
        EXPECT_NEAR(result[(n * n - 1) * 4 + 1] / 16.0, row.lastRow, 0.6);
    }
}
