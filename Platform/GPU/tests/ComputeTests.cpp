/*
 * Registers a few small functions written in C++ as a shader library and drives them through the
 * whole path of a compute job: command buffer, encoder, pipeline state, arguments, dispatch, run.
 * The results are read back from textures and buffers only after the run has ended. Kernels and
 * tests agree on argument indices alone: textures 0 and 1, inline bytes 0 or buffer 0. Other tests
 * look up wrong names, misuse the encoder, let a kernel throw and copy with blits, and check the
 * typed error or status that comes back.
 */
#include "Support.h"

#include <Platform/GPU/Shader.h>

#include <atomic>
#include <numeric>
#include <cstring>
#include <stdexcept>

using namespace gputest;

namespace {

constexpr std::string_view kLibrary = "tests.compute";

// Travels as raw bytes: the test passes it to setBytes and the kernel reads it back with
// value<ScaleOffset>, so it must stay a plain struct of values.
struct ScaleOffset {
    float scale;
    float offset;
};

// out = in × scale + offset, for every texel of the output.
void scaleOffsetKernel(const KernelContext &c, const GridRegion &r)
{
    const TextureAccess in = c.arguments.texture(0), out = c.arguments.texture(1);
    // Without the parameters nothing is written.
    const auto p = c.arguments.value<ScaleOffset>(0);
    if (!p)
        return;
    // The region may pass the output's edge: 5 × 3 groups of 8 × 8 cover 40 × 24 positions over a
    // 37 × 23 texture. A region that starts past the edge runs no iteration.
    for (std::size_t y = r.y0; y < std::min(r.y1, out.height()); ++y)
        for (std::size_t x = r.x0; x < std::min(r.x1, out.width()); ++x)
            out.write(in.read(x, y) * p->scale + p->offset, x, y);
}

// Counts, in a buffer of uint32 (one per grid position), how often each position ran.
void visitKernel(const KernelContext &c, const GridRegion &r)
{
    const auto counts = c.arguments.buffer(0);
    for (std::size_t z = r.z0; z < r.z1; ++z)
        for (std::size_t y = r.y0; y < r.y1; ++y)
            for (std::size_t x = r.x0; x < r.x1; ++x) {
                // The index uses the size of the whole grid, not of the region, so all regions
                // share one numbering: in a 37-wide grid x = 1, y = 2 is 75. An x past the width
                // would fall on the next row and be counted there a second time.
                const std::size_t i = (z * c.gridSize.height + y) * c.gridSize.width + x;
                // The size is in bytes, and positions that do not fit are left uncounted. The add
                // is atomic because a plain one could lose a count if the same position ran on two
                // threads at once, hiding the very error looked for. Relaxed order is enough, as
                // the counts are read only after the run.
                if ((i + 1) * 4 <= counts.size())
                    std::atomic_ref<std::uint32_t>(reinterpret_cast<std::uint32_t *>(counts.data())[i])
                        .fetch_add(1, std::memory_order_relaxed);
            }
}

void failingKernel(const KernelContext &, const GridRegion &) { throw std::runtime_error("kernel failed"); }

// Never drawn with: it is there as a function of the wrong kind for a compute pipeline.
void someFragment(const FragmentContext &, const FragmentSpan &) {}

class Compute : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The order of the list matters, since a test
    // below expects functionNames() to give it back.
    static void SetUpTestSuite()
    {
        registerLibrary(std::string(kLibrary), {
                                                   FunctionDescriptor::makeKernel("scaleOffset", scaleOffsetKernel),
                                                   FunctionDescriptor::makeKernel("visit", visitKernel),
                                                   FunctionDescriptor::makeKernel("fail", failingKernel),
                                                   FunctionDescriptor::makeFragment("someFragment", someFragment),
                                               });
    }
    // GoogleTest builds the fixture anew for each test, so no two tests share a queue.
    std::shared_ptr<CommandQueue> queue = device()->makeCommandQueue();

    std::shared_ptr<ComputeCommandEncoder> computeEncoder(const std::shared_ptr<CommandBuffer> &buffer)
    {
        auto encoder = buffer->makeComputeCommandEncoder();
        EXPECT_TRUE(encoder.has_value());
        return *encoder;
    }
};

}  // namespace

TEST_F(Compute, KernelOverOddSizeEqualsScalarReference)
{
    const std::size_t w = 37, h = 23;
    auto in = makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba16Float, w, h));
    auto out = makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, w, h,
                                                        TextureUsage::shaderRead | TextureUsage::shaderWrite));
    std::vector<std::uint16_t> source(w * h * 4);
    // The pattern repeats every 97 components, which fits neither the four channels nor the 148
    // components of a row, so swapped channels or shifted rows show.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = floatToHalf(static_cast<float>(i % 97) / 96.0f);
    ASSERT_TRUE(in->replaceRegion(makeRegion(w, h), 0, source.data(), w * 8).has_value());

    auto buffer = queue->makeCommandBuffer();
    auto encoder = computeEncoder(buffer);
    encoder->setComputePipelineState(computeState(kLibrary, "scaleOffset"));
    encoder->setTexture(in, 0);
    encoder->setTexture(out, 1);
    const ScaleOffset p{0.5f, 0.25f};
    encoder->setBytes(&p, sizeof p, 0);
    // 8 × 8 groups overrun the 37 × 23 output; the kernel skips the overrun.
    encoder->dispatchThreadgroups(Size{(w + 7) / 8, (h + 7) / 8, 1}, Size{8, 8, 1});
    encoder->endEncoding();
    ASSERT_EQ(run(buffer), CommandBufferStatus::completed) << buffer->errorDetail();

    const auto bytes = contents(*out);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // The reference starts from the stored half, not from the float before it, so the loss in
        // that conversion is not held against the kernel.
        const double expected = static_cast<double>(halfToFloat(source[i])) * 0.5 + 0.25;
        // A stored 0 gives 0.25 × 255 = 63.75 and so 64, a stored 1 gives 191.25 and so 191. The
        // tolerance below is 0: rounding must agree exactly.
        const auto reference = static_cast<int>(std::nearbyint(std::clamp(expected, 0.0, 1.0) * 255.0));
        ASSERT_NEAR(std::to_integer<int>(bytes[i]), reference, 0) << "component " << i;
    }
}

TEST_F(Compute, EveryGridPositionRunsOnce)
{
    // Apart from the single position, no width is a multiple of the 8-wide groups, so the groups
    // at the edge must be cut to the grid.
    for (const Size grid : {Size{1, 1, 1}, Size{37, 23, 1}, Size{4097, 3, 1}, Size{65, 65, 65}}) {
        const std::size_t n = grid.width * grid.height * grid.depth;
        // Nothing clears the counts here: the 1 expected for each position rests on a new buffer
        // being zeroed.
        auto counts = device()->makeBuffer(n * 4);
        ASSERT_TRUE(counts);
        auto buffer = queue->makeCommandBuffer();
        auto encoder = computeEncoder(buffer);
        encoder->setComputePipelineState(computeState(kLibrary, "visit"));
        encoder->setBuffer(*counts, 0, 0);
        encoder->dispatchThreads(grid, Size{8, 8, 1});
        encoder->endEncoding();
        ASSERT_EQ(run(buffer), CommandBufferStatus::completed);
        const auto *c = static_cast<const std::uint32_t *>((*counts)->contents());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(c[i], 1u) << grid.width << "x" << grid.height << "x" << grid.depth << " position " << i;
    }
}

TEST_F(Compute, UnknownNamesAndWrongKindsAreTypedErrors)
{
    auto library = device()->makeDefaultLibrary(kLibrary);
    ASSERT_TRUE(library);
    EXPECT_EQ((*library)->makeFunction("noSuchKernel").error(), GPUError::functionNotFound);
    EXPECT_EQ((*library)->makeFunction("ScaleOffset").error(), GPUError::functionNotFound);  // exact names only
    EXPECT_EQ(device()->makeDefaultLibrary("tests.noSuchBundle").error(), GPUError::libraryNotFound);
    // The function itself is found; it is the pipeline that refuses a fragment function.
    EXPECT_EQ(device()->makeComputePipelineState(*(*library)->makeFunction("someFragment")).error(),
              GPUError::wrongFunctionKind);
    const auto names = (*library)->functionNames();
    EXPECT_EQ(names, (std::vector<std::string>{"scaleOffset", "visit", "fail", "someFragment"}));
    auto state = computeState(kLibrary, "visit");
    EXPECT_EQ(state->threadExecutionWidth(), 32u);
    EXPECT_EQ(state->maxTotalThreadsPerThreadgroup(), 1024u);
}

TEST_F(Compute, MisuseFailsTheWholeCommandBuffer)
{
    // Room for the four counts of the valid dispatch. The rows share the buffer, so a count
    // written in one row would also fail the rows after it.
    auto counts = device()->makeBuffer(16);
    ASSERT_TRUE(counts);
    struct Row {
        const char *what;
        std::function<void(ComputeCommandEncoder &)> encode;
    } rows[] = {
        {"dispatch without state", [](ComputeCommandEncoder &e) { e.dispatchThreads({4, 1, 1}, {4, 1, 1}); }},
        {"texture index", [](ComputeCommandEncoder &e) { e.setTexture(nullptr, kMaxTextureArguments); }},
        {"oversized group", [&](ComputeCommandEncoder &e) {
             e.setComputePipelineState(computeState(kLibrary, "visit"));
             // 64 × 32 is 2048 threads a group, twice the 1024 the state allows.
             e.dispatchThreads({4, 1, 1}, {64, 32, 1});
         }},
        {"inline bytes too long", [](ComputeCommandEncoder &e) {
             std::vector<std::byte> big(5000);
             e.setBytes(big.data(), big.size(), 0);
         }},
    };
    for (const auto &r : rows) {
        auto buffer = queue->makeCommandBuffer();
        auto encoder = computeEncoder(buffer);
        // A valid dispatch first: it must not run when the buffer holds a misuse.
        encoder->setComputePipelineState(computeState(kLibrary, "visit"));
        encoder->setBuffer(*counts, 0, 0);
        encoder->dispatchThreads({4, 1, 1}, {4, 1, 1});
        // Takes the valid state away again; otherwise the row that dispatches without a state
        // would run with this one.
        encoder->setComputePipelineState(nullptr);
        r.encode(*encoder);
        encoder->endEncoding();
        EXPECT_EQ(run(buffer), CommandBufferStatus::error) << r.what;
        EXPECT_EQ(buffer->error(), CommandBufferError::invalidUsage) << r.what;
        EXPECT_FALSE(buffer->errorDetail().empty()) << r.what;
        // The misuse is encoded after the valid dispatch, so a zero here means the buffer was
        // refused before any of its work ran.
        EXPECT_EQ(static_cast<const std::uint32_t *>((*counts)->contents())[0], 0u) << r.what;
    }
}

TEST_F(Compute, FailingKernelEndsInInternalError)
{
    auto buffer = queue->makeCommandBuffer();
    auto encoder = computeEncoder(buffer);
    encoder->setComputePipelineState(computeState(kLibrary, "fail"));
    encoder->dispatchThreads({2, 2, 1}, {1, 1, 1});
    encoder->endEncoding();
    EXPECT_EQ(run(buffer), CommandBufferStatus::error);
    EXPECT_EQ(buffer->error(), CommandBufferError::internal);
    // The exception's own text arrives as the detail, and the error is internal, apart from the
    // invalidUsage of an encoding mistake.
    EXPECT_EQ(buffer->errorDetail(), "kernel failed");
}

TEST_F(Compute, BlitsMoveBytesBetweenTexturesAndBuffers)
{
    const std::size_t w = 7, h = 5, bpp = 4;
    auto source = makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, w, h));
    auto gpuOnly = makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, w, h, TextureUsage::shaderRead,
                                                           StorageMode::privateStorage));
    auto back = makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, w, h));
    std::vector<std::uint8_t> pixels(w * h * bpp);
    // The 140 bytes count up from 3 to 142 without repeating, so a texel from the wrong place
    // cannot match by chance.
    std::iota(pixels.begin(), pixels.end(), std::uint8_t{3});
    ASSERT_TRUE(source->replaceRegion(makeRegion(w, h), 0, pixels.data(), w * bpp).has_value());
    // Rows of 28 bytes lie 32 apart and start at byte 8, so a copy that ignored the offset or the
    // stride would give shifted rows.
    const std::size_t stride = w * bpp + 4;
    auto staging = device()->makeBuffer(8 + stride * h);
    auto filled = device()->makeBuffer(32);
    ASSERT_TRUE(staging && filled);

    auto buffer = queue->makeCommandBuffer();
    auto blit = *buffer->makeBlitCommandEncoder();
    // Each copy reads what an earlier one wrote, so they must take effect in the order encoded.
    // The region copy comes after the full copy into the same texture, which would otherwise
    // overwrite it.
    blit->copy(source, gpuOnly);                                                 // into private storage
    blit->copy(gpuOnly, Origin{}, Size{w, h, 1}, *staging, 8, stride, 0);        // out into a buffer
    blit->copy(*staging, 8, stride, 0, Size{w, h, 1}, back, Origin{});           // and back
    blit->copy(source, Origin{1, 1, 0}, Size{2, 2, 1}, back, Origin{5, 3, 0});   // a region
    blit->fill(*filled, 4, 8, 0xab);
    blit->endEncoding();
    ASSERT_EQ(run(buffer), CommandBufferStatus::completed) << buffer->errorDetail();

    auto result = contents(*back);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const bool moved = x >= 5 && y >= 3;
            // The texel at (5, 3) came from (1, 1): x less 4, y less 2. That is byte (1 × 7 + 1) ×
            // 4 = 32 of the source, holding 35.
            const std::size_t from = moved ? ((y - 2) * w + (x - 4)) * bpp : (y * w + x) * bpp;
            ASSERT_EQ(std::to_integer<std::uint8_t>(result[(y * w + x) * bpp]), pixels[from]) << x << "," << y;
        }
    const auto *f = static_cast<const std::uint8_t *>((*filled)->contents());
    // The fill covers bytes 4 to 11; the neighbours on both sides must still be 0.
    EXPECT_EQ(f[3], 0);
    EXPECT_EQ(f[4], 0xab);
    EXPECT_EQ(f[11], 0xab);
    EXPECT_EQ(f[12], 0);

    auto bad = queue->makeCommandBuffer();
    auto badBlit = *bad->makeBlitCommandEncoder();
    // Two texels from x = 6 end at 8, one past the width of 7.
    badBlit->copy(source, Origin{6, 0, 0}, Size{2, 1, 1}, back, Origin{});  // outside the source
    badBlit->endEncoding();
    EXPECT_EQ(run(bad), CommandBufferStatus::error);
}
