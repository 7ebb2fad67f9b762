/*
 * Draws small scenes with vertex and fragment functions written in C++, reads the targets back and
 * compares pixels with values worked out beforehand. The fixture registers the functions by name
 * once; a test then picks two by name to build a pipeline, opens a pass on a target, draws, ends
 * the encoder, runs the command buffer and only then reads the texture. Most tests go through the
 * fixture's render helper, which expects the run to complete; those that need two passes in one
 * buffer, or an expected failure, drive the buffer themselves. Formats given to the pipeline have
 * to match those of the pass's attachments.
 */
#include "Support.h"

#include <Platform/GPU/Shader.h>

#include <cmath>
#include <cstring>
#include <optional>

using namespace gputest;

namespace {

constexpr std::string_view kRenderLibrary = "tests.render";

// Full-target quad as a 4-vertex strip; varying 0 is the texture coordinate.
void quadVertex(const VertexContext &, std::uint32_t id, std::uint32_t, VertexOut &out)
{
    // Bit 0 of the id picks the side and bit 1 the height, so ids 0 to 3 give (-1,-1), (1,-1),
    // (-1,1), (1,1). That is strip order: ids 0, 1, 2 alone make one half of the quad.
    const float x = (id & 1) ? 1.0f : -1.0f;
    const float y = (id & 2) ? 1.0f : -1.0f;
    out.position = {x, y, 0.0f, 1.0f};
    // The second coordinate is flipped because clip space points up while rows count down: y = 1
    // gives 0, the top row, and y = -1 gives 1.
    out.varyings[0] = {(x + 1.0f) * 0.5f, (1.0f - y) * 0.5f, 0.0f, 0.0f};
}

// Window-space positions (pixels) from the Float2 array bound at vertex buffer 0.
void pointsVertex(const VertexContext &c, std::uint32_t id, std::uint32_t, VertexOut &out)
{
    const auto points = c.arguments.buffer(0);
    // Copied out byte by byte because the bound buffer is raw storage. The id indexes it directly,
    // so a draw must not ask for more vertices than were bound.
    Float2 p;
    std::memcpy(&p, points.data() + id * sizeof p, sizeof p);
    // Undoes the viewport mapping for a viewport that spans the target. On a 64 by 48 target the
    // point (32, 12) becomes (0, 0.5), since y is flipped as well as scaled.
    out.position = {p.x / static_cast<float>(c.targetSize.width) * 2.0f - 1.0f,
                    1.0f - p.y / static_cast<float>(c.targetSize.height) * 2.0f, 0.0f, 1.0f};
}

// Makes the interpolated coordinate visible as colour, red across and green down. It never reads
// the old colour, so it can follow a load that leaves the contents undefined.
void uvFragment(const FragmentContext &, const FragmentSpan &s)
{
    for (std::size_t i = 0; i < s.count; ++i) {
        const Float4 uv = s.varying(0, i);
        s.colors[0][i] = {uv.x, uv.y, 0.0f, 1.0f};
    }
}

// Turns red into a draw counter by adding to what the attachment already holds. The count only
// means something after a clear to zero, and on a float format, where values above 1 survive.
void countFragment(const FragmentContext &, const FragmentSpan &s)
{
    for (std::size_t i = 0; i < s.count; ++i)
        s.colors[0][i].x += 1.0f;
}

// Reads the colour left by the load or by an earlier draw, so the result reveals what tile memory
// held at that moment.
void doubleFragment(const FragmentContext &, const FragmentSpan &s)
{
    for (std::size_t i = 0; i < s.count; ++i)
        s.colors[0][i] = s.colors[0][i] * 2.0f;
}

// Writes the Float4 bound at fragment buffer 0.
void fillFragment(const FragmentContext &c, const FragmentSpan &s)
{
    // If no value comes back for index 0 the span is filled with zeros rather than left as it was.
    const Float4 v = c.arguments.value<Float4>(0).value_or(Float4{});
    for (std::size_t i = 0; i < s.count; ++i)
        s.colors[0][i] = v;
}

// Attachment 0 (luma) gets the red channel of attachment 1, which gains 0.25.
void dualFragment(const FragmentContext &, const FragmentSpan &s)
{
    for (std::size_t i = 0; i < s.count; ++i) {
        // The order matters: attachment 0 takes the red that has just been raised. After two draws
        // over a red of 128 it ends at 255; copying before the addition would leave it at 192.
        s.colors[1][i] = s.colors[1][i] + 0.25f;
        s.colors[0][i] = {s.colors[1][i].x, 0.0f, 0.0f, 1.0f};
    }
}

// Shared setup for the render tests. GoogleTest builds a new fixture object for each test, so the
// queue is fresh every time, while the function library is registered once for the suite.
class Render : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The names are the keys that pipeline() looks up. "fill" and "overwrite" run the same
        // code; only the latter declares that it sets attachment 0 without reading it. The mask
        // 0b11 says that "dual" uses attachments 0 and 1.
        registerLibrary(std::string(kRenderLibrary), {
                                                   FunctionDescriptor::makeVertex("quad", quadVertex),
                                                   FunctionDescriptor::makeVertex("points", pointsVertex),
                                                   FunctionDescriptor::makeFragment("uv", uvFragment),
                                                   FunctionDescriptor::makeFragment("count", countFragment),
                                                   FunctionDescriptor::makeFragment("double", doubleFragment),
                                                   FunctionDescriptor::makeFragment("fill", fillFragment),
                                                   FunctionDescriptor::makeFragment("overwrite", fillFragment, 1, 1),
                                                   FunctionDescriptor::makeFragment("dual", dualFragment, 0b11),
                                               });
    }

    std::shared_ptr<CommandQueue> queue = device()->makeCommandQueue();

    // The position of a format in the vector is the attachment index it applies to. A failed build
    // is recorded as a test failure and gives null, because a fatal assertion cannot be used in a
    // function that returns a value.
    static std::shared_ptr<RenderPipelineState> pipeline(std::string_view vertex, std::string_view fragment,
                                                         std::vector<PixelFormat> formats)
    {
        RenderPipelineDescriptor d;
        d.vertexFunction = function(kRenderLibrary, vertex);
        d.fragmentFunction = function(kRenderLibrary, fragment);
        for (std::size_t i = 0; i < formats.size(); ++i)
            d.colorAttachmentPixelFormats[i] = formats[i];
        auto state = device()->makeRenderPipelineState(d);
        EXPECT_TRUE(state.has_value());
        return state ? *state : nullptr;
    }

    // Render target usage is what lets the texture be attached to a pass; PipelineAndPassErrors
    // shows a texture made without it being refused.
    static std::shared_ptr<Texture> target(PixelFormat format, std::size_t w, std::size_t h)
    {
        return makeTexture(TextureDescriptor::texture2D(format, w, h,
                                                        TextureUsage::shaderRead | TextureUsage::renderTarget));
    }

    // Describes a pass with attachment 0 only. Tests that need a second attachment fill in the
    // descriptor themselves.
    static RenderPassDescriptor pass(const std::shared_ptr<Texture> &texture, LoadAction load,
                                     StoreAction store = StoreAction::store, ClearColor clear = {})
    {
        RenderPassDescriptor d;
        d.colorAttachments[0] = {texture, 0, load, store, clear};
        return d;
    }

    // Encodes one pass; `draw` issues the draws.
    CommandBufferStatus render(const RenderPassDescriptor &descriptor,
                               const std::function<void(RenderCommandEncoder &)> &draw)
    {
        // The callback runs right here, before the encoder is ended and the buffer is run, so
        // lambdas may capture the caller's locals by reference. Once this returns, the texture can
        // be read back.
        auto buffer = queue->makeCommandBuffer();
        auto encoder = buffer->makeRenderCommandEncoder(descriptor);
        EXPECT_TRUE(encoder.has_value());
        if (!encoder)
            return CommandBufferStatus::error;
        draw(**encoder);
        (*encoder)->endEncoding();
        const auto status = run(buffer);
        EXPECT_EQ(status, CommandBufferStatus::completed) << buffer->errorDetail();
        return status;
    }

    // Assumes one 4-byte float per pixel, so it suits r32Float targets only. Values come back row
    // by row, with pixel (x, y) at y * width + x.
    static std::vector<float> reds(const Texture &t)
    {
        std::vector<float> values(t.width() * t.height());
        EXPECT_TRUE(t.getBytes(values.data(), t.width() * 4, makeRegion(t.width(), t.height())).has_value());
        return values;
    }
};

}  // namespace

TEST_F(Render, VaryingsArriveAtPixelCentres)
{
    const std::size_t w = 5, h = 3;
    auto t = target(PixelFormat::rgba32Float, w, h);
    // The load can be left undefined because the quad covers the whole target and its fragment
    // function writes every pixel.
    render(pass(t, LoadAction::dontCare), [&](RenderCommandEncoder &e) {
        e.setRenderPipelineState(pipeline("quad", "uv", {PixelFormat::rgba32Float}));
        e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    });
    std::vector<Float4> texels(w * h);
    ASSERT_TRUE(t->getBytes(texels.data(), w * 16, makeRegion(w, h)).has_value());
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // A pixel is sampled at its centre, not its corner: across 5 columns the first gives
            // 0.5 / 5 = 0.1 and the last 4.5 / 5 = 0.9. Sampling at corners would give 0 and 0.8.
            EXPECT_NEAR(texels[y * w + x].x, (x + 0.5) / w, 1e-6) << x << "," << y;
            EXPECT_NEAR(texels[y * w + x].y, (y + 0.5) / h, 1e-6) << x << "," << y;
        }
}

TEST_F(Render, EveryPixelOfViewportAndScissorIsDrawnOnce)
{
    const std::size_t w = 4200, h = 37;  // more than one tile across (4096) and down
    // The expected bounds are half-open. In the third row the viewport spans x from 2.5 to 6.5 and
    // y from 0.25 to 3.25: the centre on the left edge counts and the one on the right edge does
    // not, giving columns 2 to 5 and rows 0 to 2.
    struct Row {
        Viewport viewport;
        std::optional<ScissorRect> scissor;
        std::size_t x0, x1, y0, y1;  // expected covered pixels
    } rows[] = {
        {{0, 0, w, h, 0, 1}, std::nullopt, 0, w, 0, h},
        {{3, 2, 10, 5, 0, 1}, std::nullopt, 3, 13, 2, 7},
        {{2.5, 0.25, 4, 3, 0, 1}, std::nullopt, 2, 6, 0, 3},  // centres at x + 0.5 ∈ [2.5, 6.5)
        {{0, 0, w, h, 0, 1}, ScissorRect{4080, 20, 40, 16}, 4080, 4120, 20, 36},  // across a tile edge
    };
    for (const auto &r : rows) {
        // A new cleared target per row, so a count of 1 can only come from this row's single draw.
        auto t = target(PixelFormat::r32Float, w, h);
        render(pass(t, LoadAction::clear), [&](RenderCommandEncoder &e) {
            e.setRenderPipelineState(pipeline("quad", "count", {PixelFormat::r32Float}));
            e.setViewport(r.viewport);
            if (r.scissor)
                e.setScissorRect(*r.scissor);
            e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        });
        const auto v = reds(*t);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const bool covered = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                // Exact comparison is fine here, as small whole numbers have no rounding error in
                // a float. A 2 would mean a pixel drawn twice, for instance along the strip's
                // diagonal or at a tile edge.
                ASSERT_EQ(v[y * w + x], covered ? 1.0f : 0.0f) << "viewport " << r.viewport.originX << " pixel " << x
                                                               << "," << y;
            }
    }
    // All of them in one pass, the first twice in a row: each draw covers its own pixels
    // whatever the draw before it covered.
    const std::size_t order[] = {0, 0, 1, 3, 2, 0};
    auto t = target(PixelFormat::r32Float, w, h);
    render(pass(t, LoadAction::clear), [&](RenderCommandEncoder &e) {
        e.setRenderPipelineState(pipeline("quad", "count", {PixelFormat::r32Float}));
        for (std::size_t i : order) {
            e.setViewport(rows[i].viewport);
            // State set on an encoder lasts until it is changed, so rows without a scissor set one
            // of full size. Otherwise the scissor of row 3 would still clip the draws of rows 2
            // and 0 that follow it.
            e.setScissorRect(rows[i].scissor.value_or(ScissorRect{0, 0, w, h}));
            e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        }
    });
    const auto v = reds(*t);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Recomputes how many draws cover the pixel. For (4, 2) that is three from row 0, one
            // from row 1 and one from row 2, so 5.
            float times = 0.0f;
            for (std::size_t i : order)
                times += x >= rows[i].x0 && x < rows[i].x1 && y >= rows[i].y0 && y < rows[i].y1 ? 1.0f : 0.0f;
            ASSERT_EQ(v[y * w + x], times) << "pixel " << x << "," << y;
        }
}

// A fan of triangles around an off-grid centre: shared edges never draw a pixel twice
// and leave no hole; pixels clearly inside the polygon are drawn, those outside not.
TEST_F(Render, SharedEdgesDrawEachPixelOnce)
{
    const std::size_t w = 64, h = 48;
    // The fractional centre keeps the shared vertex away from pixel centres. With a radius of 20
    // the polygon still lies wholly inside the 64 by 48 target, so nothing is clipped.
    const Float2 c{31.3f, 23.7f};
    std::vector<Float2> ring;
    for (int i = 0; i < 7; ++i) {
        const double a = i * 2.0 * M_PI / 7.0 + 0.1;
        ring.push_back({static_cast<float>(c.x + 20.0 * std::cos(a)), static_cast<float>(c.y + 20.0 * std::sin(a))});
    }
    std::vector<Float2> vertices;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        vertices.push_back(c);
        vertices.push_back(ring[i]);
        // The modulo closes the fan: the last triangle uses ring points 6 and 0. Seven triangles
        // give 21 vertices, and neighbours share an edge with bitwise equal end points.
        vertices.push_back(ring[(i + 1) % ring.size()]);
    }
    auto t = target(PixelFormat::r32Float, w, h);
    render(pass(t, LoadAction::clear), [&](RenderCommandEncoder &e) {
        e.setRenderPipelineState(pipeline("points", "count", {PixelFormat::r32Float}));
        e.setVertexBytes(vertices.data(), vertices.size() * sizeof(Float2), 0);
        e.drawPrimitives(PrimitiveType::triangle, 0, vertices.size());
    });
    const auto v = reds(*t);
    // Signed distance of a point to the polygon's edges (positive inside).
    const auto distance = [&](double px, double py) {
        // The cross product divided by the edge length is the distance to that edge's line. The
        // smallest over the edges is positive only inside, which holds because the polygon is
        // convex and its points run in order of increasing angle.
        double d = 1e9;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Float2 a = ring[i], b = ring[(i + 1) % ring.size()];
            const double ex = b.x - a.x, ey = b.y - a.y;
            d = std::min(d, (ex * (py - a.y) - ey * (px - a.x)) / std::hypot(ex, ey));
        }
        return d;
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float value = v[y * w + x];
            ASSERT_TRUE(value == 0.0f || value == 1.0f) << "pixel " << x << "," << y << " drawn " << value << " times";
            const double d = distance(x + 0.5, y + 0.5);
            // Pixels within 0.01 of the outline may go either way, since rounding can decide them.
            // They must still have been drawn at most once, which the check above covers.
            if (d > 0.01) {
                ASSERT_EQ(value, 1.0f) << "hole at " << x << "," << y;
            }
            if (d < -0.01) {
                ASSERT_EQ(value, 0.0f) << "outside " << x << "," << y;
            }
        }
}

TEST_F(Render, LoadClearAndStoreActions)
{
    const std::size_t w = 3, h = 2;
    // Starts from bytes of 40, a value that no clear, fill or zeroing in the table produces, so a
    // result of 40 shows that the old contents were kept.
    const auto initial = [&] {
        auto t = target(PixelFormat::rgba8Unorm, w, h);
        std::vector<std::uint8_t> bytes(w * h * 4, 40);
        EXPECT_TRUE(t->replaceRegion(makeRegion(w, h), 0, bytes.data(), w * 4).has_value());
        return t;
    };
    // Reads the texel at column 2, row 1, the far corner of the 3 by 2 target. The bytes are
    // widened to int so that a mismatch prints as numbers.
    const auto firstTexel = [](const Texture &t) {
        std::uint8_t texel[4];
        EXPECT_TRUE(t.getBytes(texel, 4, Region{{2, 1, 0}, {1, 1, 1}}).has_value());
        return std::vector<int>{texel[0], texel[1], texel[2], texel[3]};
    };
    const Float4 fill{0.2f, 0.2f, 0.2f, 0.2f};
    // Expected bytes are the colour times 255, rounded: the clear gives 63.75 → 64, 127.5 → 128,
    // 191.25 → 191 and 255. Doubling a loaded 40 gives 80. With the store left out, the fill stays
    // in tile memory and the texture keeps its 40.
    struct Row {
        const char *what;
        LoadAction load;
        StoreAction store;
        bool drawFill, drawDouble;
        std::vector<int> expected;
    } rows[] = {
        {"clear, store", LoadAction::clear, StoreAction::store, false, false, {64, 128, 191, 255}},
        {"load, double, store", LoadAction::load, StoreAction::store, false, true, {80, 80, 80, 80}},
        {"fill, store not", LoadAction::load, StoreAction::dontCare, true, false, {40, 40, 40, 40}},
        {"dontCare load, store", LoadAction::dontCare, StoreAction::store, false, false, {0, 0, 0, 0}},
        // 0.2 is held as 51/255 in tile memory before the second draw doubles it.
        {"fill then double", LoadAction::dontCare, StoreAction::store, true, true, {102, 102, 102, 102}},
    };
    for (const auto &r : rows) {
        auto t = initial();
        render(pass(t, r.load, r.store, ClearColor{0.25, 0.5, 0.75, 1.0}), [&](RenderCommandEncoder &e) {
            // When both flags are set the fill has to come first, as the doubling works on its
            // result within the same pass.
            if (r.drawFill) {
                e.setRenderPipelineState(pipeline("quad", "fill", {PixelFormat::rgba8Unorm}));
                e.setFragmentBytes(&fill, sizeof fill, 0);
                e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
            }
            if (r.drawDouble) {
                e.setRenderPipelineState(pipeline("quad", "double", {PixelFormat::rgba8Unorm}));
                e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
            }
        });
        EXPECT_EQ(firstTexel(*t), r.expected) << r.what;
    }
}

// A first draw that sets every pixel it covers without reading them makes the fill of a
// don't-care load unseen only in tiles it covers whole: elsewhere the pixels it leaves
// keep the load's zeros, not what an earlier pass left in the same thread's tile memory.
TEST_F(Render, DontCareFillIsLeftOutOnlyUnderAFirstDrawThatCoversTheTile)
{
    setMaxThreads(1);  // one thread: the second pass reuses the first one's tile memory
    // The destructor sets the thread limit back to 0 even when a fatal assertion returns early, so
    // later tests do not inherit the single thread.
    struct Restore {
        ~Restore() { setMaxThreads(0); }
    } restore;
    const std::size_t w = 4200, h = 3;  // two tiles across (4096), a short last tile row
    const Float4 earlier{0.6f, 0.6f, 0.6f, 0.6f}, value{0.2f, 0.2f, 0.2f, 0.2f};
    // 4150 is 4096 + 54: the first tile is covered whole, while in the second only 54 columns are,
    // and the rest must read as zero. The triangle row has no simple column limit, so its check
    // does not use coveredUpTo.
    struct Row {
        const char *what;
        const char *fragment;
        std::optional<ScissorRect> scissor;
        bool wholeTriangleStrip;  // else only the strip's first triangle
        std::size_t coveredUpTo;  // pixels [0, coveredUpTo) of each row get the value
    } rows[] = {
        {"whole target", "overwrite", std::nullopt, true, w},
        {"a tile and a bit", "overwrite", ScissorRect{0, 0, 4150, h}, true, 4150},
        {"less than a tile", "overwrite", ScissorRect{0, 0, 100, h}, true, 100},
        {"one triangle", "overwrite", std::nullopt, false, 0},
        {"a function that does not say", "fill", ScissorRect{0, 0, 4150, h}, true, 4150},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        auto t = target(PixelFormat::rgba8Unorm, w, h);
        auto buffer = queue->makeCommandBuffer();
        // Step 0 paints the whole target with 0.6, byte 153, which also leaves 153 in tile memory.
        // Step 1 is the pass under test. Both go into one command buffer, and the first encoder is
        // ended before the second is opened.
        for (int step = 0; step < 2; ++step) {
            auto e = *buffer->makeRenderCommandEncoder(pass(t, LoadAction::dontCare));
            e->setRenderPipelineState(pipeline("quad", step == 0 ? "fill" : r.fragment, {PixelFormat::rgba8Unorm}));
            e->setFragmentBytes(step == 0 ? &earlier : &value, sizeof value, 0);
            if (step == 1 && r.scissor)
                e->setScissorRect(*r.scissor);
            // Three vertices stop after the strip's first triangle, which leaves part of the
            // target uncovered even though no scissor is set.
            e->drawPrimitives(PrimitiveType::triangleStrip, 0, step == 1 && !r.wholeTriangleStrip ? 3 : 4);
            e->endEncoding();
        }
        ASSERT_EQ(run(buffer), CommandBufferStatus::completed);
        const auto bytes = contents(*t);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                // Red alone is enough because both fills use the same value in all four channels.
                // The new value is 0.2 * 255 = 51; a 153 would be left over from the first pass.
                const int got = std::to_integer<int>(bytes[4 * (y * w + x)]);
                if (r.wholeTriangleStrip)
                    ASSERT_EQ(got, x < r.coveredUpTo ? 51 : 0) << x << ',' << y;
                else
                    ASSERT_TRUE(got == 51 || got == 0) << x << ',' << y;  // half drawn, the rest zeros
            }
    }
}

TEST_F(Render, TwoAttachmentsAreReadAndWrittenInOnePass)
{
    const std::size_t w = 4, h = 2;
    auto luma = target(PixelFormat::r8Unorm, w, h);
    auto rgb = target(PixelFormat::bgra8Unorm, w, h);
    RenderPassDescriptor d;
    // Attachment 0 needs no defined start, since the function overwrites it. Attachment 1 is
    // cleared because the function adds to what it finds there.
    d.colorAttachments[0] = {luma, 0, LoadAction::dontCare, StoreAction::store, {}};
    d.colorAttachments[1] = {rgb, 0, LoadAction::clear, StoreAction::store, ClearColor{0.5, 0.0, 0.0, 1.0}};
    render(d, [&](RenderCommandEncoder &e) {
        e.setRenderPipelineState(pipeline("quad", "dual", {PixelFormat::r8Unorm, PixelFormat::bgra8Unorm}));
        e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
        e.drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    });
    const auto l = contents(*luma);
    const auto c = contents(*rgb);
    // Red: 128/255, then + 0.25 twice, each rounded to 8 bits: 128 → 192 → 255 (clamped).
    EXPECT_EQ(std::to_integer<int>(l[0]), 255);
    EXPECT_EQ(std::to_integer<int>(c[2]), 255);  // B G R A: red is byte 2
    EXPECT_EQ(std::to_integer<int>(c[0]), 128);  // blue 0 + 0.25 + 0.25
    EXPECT_EQ(std::to_integer<int>(c[1]), 128);

    // Two triangles of the pass's last draw on the same pixels: the second reads what
    // the first left, rounded. Blue from 1/255: 1 + 63.75 → 65, + 63.75 → 128.75 → 129
    // (unrounded in between, 128.5 would round to 128).
    const float s = static_cast<float>(w), t = static_cast<float>(h);
    // A triangle with legs of twice the target's size covers it whole: at 4 by 2 the long side
    // runs from (8, 0) to (0, 4) and just touches the corner (4, 2). Listing it twice puts the
    // overlap inside a single draw, unlike the two separate draws above.
    const Float2 twice[] = {{0, 0}, {2 * s, 0}, {0, 2 * t}, {0, 0}, {2 * s, 0}, {0, 2 * t}};
    d.colorAttachments[1].clearColor = ClearColor{0.5, 0.0, 1.0 / 255.0, 1.0};
    render(d, [&](RenderCommandEncoder &e) {
        e.setRenderPipelineState(pipeline("points", "dual", {PixelFormat::r8Unorm, PixelFormat::bgra8Unorm}));
        e.setVertexBytes(twice, sizeof twice, 0);
        e.drawPrimitives(PrimitiveType::triangle, 0, 6);
    });
    const auto overlapped = contents(*rgb);
    for (std::size_t i = 0; i < w * h; ++i)
        EXPECT_EQ(std::to_integer<int>(overlapped[4 * i]), 129) << "pixel " << i;
}

TEST_F(Render, PipelineAndPassErrors)
{
    RenderPipelineDescriptor d;
    d.vertexFunction = function(kRenderLibrary, "quad");
    d.fragmentFunction = function(kRenderLibrary, "dual");
    d.colorAttachmentPixelFormats[0] = PixelFormat::r8Unorm;
    // The function writes two attachments but only the first has a format. The next check changes
    // just the function, to one registered as a vertex function.
    EXPECT_EQ(device()->makeRenderPipelineState(d).error(), GPUError::missingAttachmentFormat);
    d.fragmentFunction = function(kRenderLibrary, "quad");
    EXPECT_EQ(device()->makeRenderPipelineState(d).error(), GPUError::wrongFunctionKind);

    auto a = target(PixelFormat::rgba8Unorm, 4, 4);
    auto b = target(PixelFormat::rgba8Unorm, 4, 5);
    auto notTarget = makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4));
    auto buffer = queue->makeCommandBuffer();
    RenderPassDescriptor sizes;
    sizes.colorAttachments[0].texture = a;
    sizes.colorAttachments[1].texture = b;
    // Attachments of one pass must agree in size, and 4 by 4 against 4 by 5 does not. The refused
    // passes leave no encoder open, so the same buffer can still start a valid one below.
    EXPECT_EQ(buffer->makeRenderCommandEncoder(sizes).error(), GPUError::invalidRenderPass);
    EXPECT_EQ(buffer->makeRenderCommandEncoder(pass(notTarget, LoadAction::load)).error(),
              GPUError::invalidRenderPass);
    EXPECT_EQ(buffer->makeRenderCommandEncoder(RenderPassDescriptor{}).error(), GPUError::invalidRenderPass);

    // A pipeline built for another format than the pass's attachment.
    auto encoder = *buffer->makeRenderCommandEncoder(pass(a, LoadAction::clear));
    EXPECT_EQ(buffer->makeComputeCommandEncoder().error(), GPUError::encoderAlreadyOpen);
    // The mismatch is not returned by these calls; it surfaces as the status of the run, with the
    // attachment named in the error detail. The render helper is avoided here because it would
    // count that status as a failure.
    encoder->setRenderPipelineState(pipeline("quad", "count", {PixelFormat::r32Float}));
    encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    encoder->endEncoding();
    EXPECT_EQ(run(buffer), CommandBufferStatus::error);
    EXPECT_NE(buffer->errorDetail().find("colour attachment 0"), std::string::npos) << buffer->errorDetail();
}
