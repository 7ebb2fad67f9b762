/*
 * Records compute, render and blit work as command objects and hands them to a command buffer when
 * encoding ends. Setters store pipelines and arguments in a shared EncoderState; a dispatch or
 * draw copies what it needs, so later setters do not alter work already recorded. Bad input is
 * reported to the buffer through misuse and the call is dropped, while resource memory is accessed
 * later, when a command executes. Compute grids are cut into tiles for parallelFor, and
 * fusePixelLocalDispatches can merge neighbouring passes so that a tile runs through several of
 * them in turn.
 */
#include "Internal.h"

#include <Platform/GPU/Commands.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace platform::gpu {

using detail::EncoderState;
using detail::FunctionCommand;
using detail::MemoryUse;
using detail::ResourceAccess;

namespace {

// The phone platform's limit for inline bytes.
constexpr std::size_t kMaxInlineBytes = 4096;

// On overflow the builtin still stores the wrapped product, so out is meaningful only when this
// returns true. The factors come by value, which lets dispatch pass perGroup as both a factor and
// the result.
bool multiplyFits(std::size_t a, std::size_t b, std::size_t &out)
{
    return !__builtin_mul_overflow(a, b, &out);
}

}  // namespace

// ---- shared encoder state -------------------------------------------------------

void EncoderState::misuse(const std::string &what)
{
    // After end or abandon the buffer is gone and the message is dropped, so callers may report
    // misuse without first asking whether the encoder is open.
    if (buffer)
        buffer->d->recordMisuse(what);
}

// Called by the destructor for an encoder that is still open. The commands gathered so far are not
// handed over; the buffer gets a misuse report and its encoderOpen flag is cleared.
void EncoderState::abandon()
{
    misuse("a command encoder was released without endEncoding");
    {
        // The inner scope gives the mutex back before the reset below, which may drop the last
        // reference to the object that owns the mutex.
        std::lock_guard lock(buffer->d->mutex);
        buffer->d->encoderOpen = false;
    }
    buffer.reset();
}

// Moves the recorded work to the command buffer in encoding order. A second call finds no buffer
// and does nothing.
void EncoderState::end()
{
    if (!buffer)
        return;
    // A render encoder gathers its draws in one pass object, which becomes a command here. The
    // move leaves pass null, so render methods must check isOpen before touching it.
    if (kind == Kind::render && pass)
        commands.push_back(std::move(pass));
    {
        // Adding the commands and clearing encoderOpen under one lock keeps another holder of the
        // mutex from seeing the encoder closed while its commands are still missing.
        std::lock_guard lock(buffer->d->mutex);
        for (auto &c : commands)
            buffer->d->commands.push_back(std::move(c));
        buffer->d->encoderOpen = false;
    }
    commands.clear();
    buffer.reset();
}

CommandEncoder::CommandEncoder(std::unique_ptr<EncoderState> state) : e(std::move(state)) {}

CommandEncoder::~CommandEncoder()
{
    if (e && e->isOpen())
        e->abandon();
}

void CommandEncoder::endEncoding() { e->end(); }

void CommandEncoder::pushDebugGroup(std::string) { ++e->debugGroups; }

void CommandEncoder::popDebugGroup()
{
    // At zero the count stays put, so a surplus pop is reported but does not cancel a later push.
    if (e->debugGroups == 0)
        e->misuse("popDebugGroup without a matching pushDebugGroup");
    else
        --e->debugGroups;
}

// Turns the stored bindings into the views a kernel reads. The spans point into memory owned by
// the buffers and inline byte vectors, so these arguments must outlive the result. Empty slots
// keep their default value.
BoundArguments detail::StageArguments::resolve() const
{
    BoundArguments bound;
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i])
            bound.textures[i] = ResourceAccess::access(*textures[i]);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // subspan needs an offset no larger than the buffer, which setBufferArgument checked at
        // encoding time. An offset equal to the length gives an empty span.
        const auto &b = buffers[i];
        if (b.buffer)
            bound.buffers[i] = ResourceAccess::bytes(*b.buffer).subspan(b.offset);
        else if (b.bytes)
            bound.buffers[i] = std::span<std::byte>(b.bytes->data(), b.bytes->size());
    }
    bound.samplers = samplers;
    return bound;
}

namespace {

// A null texture is accepted and empties the slot. Bindings stay in place from one dispatch or
// draw to the next until they are replaced.
bool setTextureArgument(EncoderState &s, detail::StageArguments &args, const std::shared_ptr<Texture> &texture,
                        std::size_t index)
{
    if (!s.isOpen())
        return false;
    if (index >= kMaxTextureArguments) {
        s.misuse("texture index " + std::to_string(index) + " is out of range");
        return false;
    }
    args.textures[index] = texture;
    return true;
}

void setBufferArgument(EncoderState &s, detail::StageArguments &args, const std::shared_ptr<Buffer> &buffer,
                       std::size_t offset, std::size_t index)
{
    if (!s.isOpen())
        return;
    if (index >= kMaxBufferArguments) {
        s.misuse("buffer index " + std::to_string(index) + " is out of range");
        return;
    }
    // The offset is checked only when there is a buffer, since a null buffer just clears the slot.
    if (buffer && offset > buffer->length()) {
        s.misuse("buffer offset " + std::to_string(offset) + " lies beyond the buffer");
        return;
    }
    // Replacing the whole binding also discards inline bytes set earlier at this index, because
    // resolve expects one source per slot.
    args.buffers[index] = detail::BufferBinding{buffer, offset, nullptr};
}

// Copies the caller's bytes at once, so the caller may reuse its memory as soon as this returns. A
// null address is accepted when length is zero and binds an empty block.
void setBytesArgument(EncoderState &s, detail::StageArguments &args, const void *bytes, std::size_t length,
                      std::size_t index)
{
    if (!s.isOpen())
        return;
    if (index >= kMaxBufferArguments) {
        s.misuse("buffer index " + std::to_string(index) + " is out of range");
        return;
    }
    if (length > kMaxInlineBytes || (bytes == nullptr && length > 0)) {
        s.misuse("inline bytes must be at most 4096 bytes from a valid address");
        return;
    }
    // A fresh vector for each call matters: recorded dispatches share the previous one through
    // their copied arguments, and writing into it would change them.
    auto copy = std::make_shared<std::vector<std::byte>>(length);
    if (length > 0)
        std::memcpy(copy->data(), bytes, length);
    args.buffers[index] = detail::BufferBinding{nullptr, 0, std::move(copy)};
}

void setSamplerArgument(EncoderState &s, detail::StageArguments &args, const std::shared_ptr<SamplerState> &sampler,
                        std::size_t index)
{
    if (!s.isOpen())
        return;
    if (index >= kMaxSamplerArguments) {
        s.misuse("sampler index " + std::to_string(index) + " is out of range");
        return;
    }
    // The descriptor is stored by value, so the sampler object need not live until the command
    // runs. A null sampler clears the slot.
    args.samplers[index] = sampler ? std::optional(sampler->descriptor()) : std::nullopt;
}

}  // namespace

// ---- compute --------------------------------------------------------------------

namespace {

// Fixed tiles of a grid (independent of the thread count): whole rows when they fit.
struct Tiling {
    // tileWidth must be declared before tileRows, and both before the counts, because members are
    // initialised in declaration order and the later ones are computed from the earlier.
    std::size_t tileWidth, tileRows, tilesX, tilesY;

    // A tile holds at most 8192 positions. A 1920 x 1080 grid gives tiles 1920 wide and 8192 /
    // 1920 = 4 rows high, so 1 across and 270 down; a width of 10000 gives tiles 4096 wide and 2
    // rows high, 3 across. The width must not be zero, as it becomes a divisor; dispatch drops
    // empty grids before they get here.
    explicit Tiling(Size grid)
        : tileWidth(std::min<std::size_t>(grid.width, 4096)),
          tileRows(std::max<std::size_t>(1, 8192 / tileWidth)),
          tilesX((grid.width + tileWidth - 1) / tileWidth),
          tilesY((grid.height + tileRows - 1) / tileRows)
    {
    }
    // Gives half-open ranges one slice deep. The minimum trims the last column and row of tiles:
    // with width 10000, column 2 covers 8192 to 10000 and not 12288.
    GridRegion region(Size grid, std::size_t tx, std::size_t ty, std::size_t z) const
    {
        GridRegion r;
        r.x0 = tx * tileWidth;
        r.x1 = std::min(grid.width, r.x0 + tileWidth);
        r.y0 = ty * tileRows;
        r.y1 = std::min(grid.height, r.y0 + tileRows);
        r.z0 = z;
        r.z1 = z + 1;
        return r;
    }
};

// Holds its own copy of the pipeline pointer and arguments, taken when the dispatch was encoded.
// Tiles do not follow threadgroup borders; the kernel gets the threadgroup size through its
// context.
struct DispatchCommand final : detail::Command {
    std::shared_ptr<ComputePipelineState> pipeline;
    detail::StageArguments arguments;
    Size grid;
    Size threadsPerThreadgroup;

    void execute() override
    {
        // Resolved once and kept in this frame, so the views stay valid for all tiles until
        // parallelFor is done.
        const BoundArguments bound = arguments.resolve();
        const KernelContext context{bound, grid, threadsPerThreadgroup};
        const KernelFunction kernel = pipeline->function().descriptor().kernel;
        const Tiling t(grid);
        // The flat index counts columns first, then rows of tiles, then slices. With tilesX 1 and
        // tilesY 270, index 271 is column 0, tile row 1, slice 1.
        detail::parallelFor(t.tilesX * t.tilesY * grid.depth, [&](std::size_t i) {
            kernel(context, t.region(grid, i % t.tilesX, (i / t.tilesX) % t.tilesY, i / (t.tilesX * t.tilesY)));
        });
    }
};

// Consecutive compute passes over grids of one width and depth, run tile by tile: each
// tile of the widest tiling through every pass in order.
struct FusedDispatches final : detail::Command {
    // Kept in encoding order, with at least two entries when built by fusePixelLocalDispatches.
    // execute reads the first entry without checking, so the list must not be empty.
    std::vector<std::unique_ptr<DispatchCommand>> passes;

    void execute() override
    {
        std::vector<BoundArguments> bound;
        // Reserving up front keeps the elements in place while later passes are added, so a
        // context that refers to its entry stays valid.
        bound.reserve(passes.size());
        std::vector<KernelContext> contexts;
        std::vector<Tiling> tilings;
        std::size_t tilesY = 0;
        for (const auto &p : passes) {
            bound.push_back(p->arguments.resolve());
            contexts.push_back(KernelContext{bound.back(), p->grid, p->threadsPerThreadgroup});
            tilings.emplace_back(p->grid);
            // Heights may differ between passes, so the loop runs over the tallest tiling and
            // shorter passes sit out the tile rows they lack.
            tilesY = std::max(tilesY, tilings.back().tilesY);
        }
        // The first pass can speak for all of them here: joins demands equal width and depth, and
        // equal width gives equal tile width, rows per tile and tilesX. Tile (tx, ty) therefore
        // starts at the same position in every pass.
        const std::size_t tilesX = tilings.front().tilesX, depth = passes.front()->grid.depth;
        detail::parallelFor(tilesX * tilesY * depth, [&](std::size_t i) {
            const std::size_t tx = i % tilesX, ty = (i / tilesX) % tilesY, z = i / (tilesX * tilesY);
            // Passes run in order within a tile, while other tiles may be at any stage. A pass may
            // thus rely on earlier output inside its own tile but not on that of a neighbour,
            // which is why joins insists on pixel-local access.
            for (std::size_t k = 0; k < passes.size(); ++k)
                if (ty < tilings[k].tilesY)
                    passes[k]->pipeline->function().descriptor().kernel(contexts[k],
                                                                        tilings[k].region(passes[k]->grid, tx, ty, z));
        });
    }
};

// A pass's memory with whether it touches it only at its own grid position.
struct PassUse {
    // The touched memory as a range from begin up to but not including end, plus whether it is
    // written.
    MemoryUse use;
    bool pixelLocal = false;
};

// Lists the memory one dispatch may touch, for joins to compare. Inline bytes are left out, as
// they come from a private copy and not from a resource.
std::vector<PassUse> passUses(const DispatchCommand &d)
{
    const FunctionDescriptor &f = d.pipeline->function().descriptor();
    std::vector<PassUse> uses;
    // The descriptor's masks hold one bit per texture index: with writtenTextures equal to 2,
    // texture 0 is read and texture 1 written. Indices from 32 up have no bit and get the cautious
    // answer, written and not pixel-local.
    for (std::size_t i = 0; i < d.arguments.textures.size(); ++i)
        if (const auto &t = d.arguments.textures[i])
            uses.push_back({ResourceAccess::use(*t, i >= 32 || (f.writtenTextures >> i & 1u)),
                            i < 32 && (f.pixelLocalTextures >> i & 1u)});
    // Nothing here tells how a kernel uses a buffer, so it counts as written at arbitrary
    // positions. Two passes that share a buffer are therefore never fused.
    for (const auto &b : d.arguments.buffers)
        if (b.buffer)
            uses.push_back({ResourceAccess::use(*b.buffer, true), false});
    return uses;
}

// Whether pass `d` runs tile by tile after the group: it reads the group's output (a
// pass that does not gains nothing by it), only at its own grid position where the
// group wrote it only at its own; it writes nothing the group touches; and its tiles
// are the group's.
bool joins(const DispatchCommand &first, const std::vector<PassUse> &group, const DispatchCommand &d,
           const std::vector<PassUse> &uses)
{
    // Height is left out on purpose, since FusedDispatches copes with passes of different heights.
    if (d.grid.width != first.grid.width || d.grid.depth != first.grid.depth)
        return false;
    bool readsOutput = false;
    for (const PassUse &u : uses)
        for (const PassUse &g : group) {
            // Half-open ranges overlap when each begins before the other ends, so ranges that
            // merely touch do not meet. Comparing memory instead of objects also catches different
            // resources that share storage.
            const bool meet = u.use.begin < g.use.end && g.use.begin < u.use.end;
            if (!meet || (!u.use.write && !g.use.write))
                continue;
            // By now the ranges overlap and one side writes. If this pass writes, it could change
            // data that the group's other tiles have yet to use; if it reads, both sides must be
            // pixel-local, or it could see positions not yet computed.
            if (u.use.write || !u.pixelLocal || !g.pixelLocal)
                return false;
            readsOutput = true;
        }
    return readsOutput;
}

}  // namespace

// Walks the commands once, growing a group of dispatches and flushing it when the next command
// cannot join. If A writes T, B reads T pixel-locally and C writes T again, A and B are fused and
// C starts a new group. The order of the remaining commands is kept.
void detail::fusePixelLocalDispatches(std::vector<std::unique_ptr<Command>> &commands)
{
    std::vector<std::unique_ptr<Command>> out;
    std::vector<std::unique_ptr<DispatchCommand>> group;
    std::vector<PassUse> groupUses;
    const auto flush = [&] {
        // A lone dispatch goes back unchanged, and an empty group adds nothing.
        if (group.size() == 1) {
            out.push_back(std::move(group.front()));
        } else if (group.size() > 1) {
            auto fused = std::make_unique<FusedDispatches>();
            fused->passes = std::move(group);
            out.push_back(std::move(fused));
        }
        // The moves above leave a null entry or a moved-from vector, so clearing brings the group
        // back to a known empty state. The uses must go with it, or the next group would be
        // compared against old passes.
        group.clear();
        groupUses.clear();
    };
    for (auto &c : commands) {
        auto *d = dynamic_cast<DispatchCommand *>(c.get());
        // Any other kind of command is a barrier: the pending group has to be emitted first so
        // that it still runs before this command.
        if (!d) {
            flush();
            out.push_back(std::move(c));
            continue;
        }
        const std::vector<PassUse> uses = passUses(*d);
        if (!group.empty() && !joins(*group.front(), groupUses, *d, uses))
            flush();
        // The uses of all members are kept, because a newcomer must be compatible with the whole
        // group and not just with its latest pass.
        groupUses.insert(groupUses.end(), uses.begin(), uses.end());
        // Ownership passes from c to the group through d, which points to the same object. Without
        // the release both would delete it.
        c.release();
        group.emplace_back(d);
    }
    flush();
    commands = std::move(out);
}

namespace {

// Both public dispatch calls end here, with the grid counted in threads. Checks come before the
// test for empty work, so an oversized threadgroup is reported even when the grid is empty.
void dispatch(EncoderState &s, Size grid, Size threadsPerThreadgroup)
{
    if (!s.isOpen())
        return;
    if (!s.computePipeline) {
        s.misuse("dispatch without a compute pipeline state");
        return;
    }
    std::size_t perGroup = 0;
    // An overflowing product is handled like one above the limit. A threadgroup of 8 x 8 x 1 gives
    // perGroup 64.
    if (!multiplyFits(threadsPerThreadgroup.width, threadsPerThreadgroup.height, perGroup) ||
        !multiplyFits(perGroup, threadsPerThreadgroup.depth, perGroup) ||
        perGroup > s.computePipeline->maxTotalThreadsPerThreadgroup()) {
        s.misuse("threads per threadgroup exceed the pipeline's maximum");
        return;
    }
    // Empty work is dropped without a report, which also keeps a zero width away from the
    // divisions in Tiling.
    if (grid.width == 0 || grid.height == 0 || grid.depth == 0 || perGroup == 0)
        return;
    auto command = std::make_unique<DispatchCommand>();
    command->pipeline = s.computePipeline;
    // This copy shares the bound objects but has its own slots, so one encoder can rebind between
    // dispatches.
    command->arguments = s.computeArguments;
    command->grid = grid;
    command->threadsPerThreadgroup = threadsPerThreadgroup;
    detail::recordPass(*s.computePipeline, s.computeArguments, grid, threadsPerThreadgroup);
    s.commands.push_back(std::move(command));
}

}  // namespace

void ComputeCommandEncoder::setComputePipelineState(const std::shared_ptr<ComputePipelineState> &state)
{
    if (e->isOpen())
        e->computePipeline = state;
}

void ComputeCommandEncoder::setTexture(const std::shared_ptr<Texture> &texture, std::size_t index)
{
    setTextureArgument(*e, e->computeArguments, texture, index);
}

void ComputeCommandEncoder::setBuffer(const std::shared_ptr<Buffer> &buffer, std::size_t offset, std::size_t index)
{
    setBufferArgument(*e, e->computeArguments, buffer, offset, index);
}

void ComputeCommandEncoder::setBytes(const void *bytes, std::size_t length, std::size_t index)
{
    setBytesArgument(*e, e->computeArguments, bytes, length, index);
}

void ComputeCommandEncoder::setSamplerState(const std::shared_ptr<SamplerState> &sampler, std::size_t index)
{
    setSamplerArgument(*e, e->computeArguments, sampler, index);
}

void ComputeCommandEncoder::dispatchThreadgroups(Size groups, Size threadsPerThreadgroup)
{
    // Converts groups to threads per axis: 10 x 5 x 1 groups of 32 x 32 x 1 become a grid of 320 x
    // 160 x 1.
    Size grid;
    if (!multiplyFits(groups.width, threadsPerThreadgroup.width, grid.width) ||
        !multiplyFits(groups.height, threadsPerThreadgroup.height, grid.height) ||
        !multiplyFits(groups.depth, threadsPerThreadgroup.depth, grid.depth)) {
        e->misuse("the dispatch grid is too large");
        return;
    }
    dispatch(*e, grid, threadsPerThreadgroup);
}

void ComputeCommandEncoder::dispatchThreads(Size threads, Size threadsPerThreadgroup)
{
    dispatch(*e, threads, threadsPerThreadgroup);
}

// ---- render ---------------------------------------------------------------------

void RenderCommandEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipelineState> &state)
{
    if (e->isOpen())
        e->renderPipeline = state;
}

void RenderCommandEncoder::setViewport(const Viewport &viewport)
{
    if (e->isOpen())
        e->viewport = viewport;
}

void RenderCommandEncoder::setScissorRect(const ScissorRect &rect)
{
    if (!e->isOpen())
        return;
    const Size target = e->pass->target;
    // Subtracting after the origin check avoids an overflow in x + width. With a target 100 wide,
    // x 90 and width 20 fail because 20 exceeds 10. A rejected rectangle leaves the previous one
    // in force.
    if (rect.x > target.width || rect.width > target.width - rect.x || rect.y > target.height ||
        rect.height > target.height - rect.y) {
        e->misuse("the scissor rectangle lies outside the render target");
        return;
    }
    e->scissor = rect;
}

void RenderCommandEncoder::setVertexBytes(const void *bytes, std::size_t length, std::size_t index)
{
    setBytesArgument(*e, e->vertexArguments, bytes, length, index);
}

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer> &buffer, std::size_t offset,
                                           std::size_t index)
{
    setBufferArgument(*e, e->vertexArguments, buffer, offset, index);
}

void RenderCommandEncoder::setVertexTexture(const std::shared_ptr<Texture> &texture, std::size_t index)
{
    setTextureArgument(*e, e->vertexArguments, texture, index);
}

void RenderCommandEncoder::setFragmentBytes(const void *bytes, std::size_t length, std::size_t index)
{
    setBytesArgument(*e, e->fragmentArguments, bytes, length, index);
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<Buffer> &buffer, std::size_t offset,
                                             std::size_t index)
{
    setBufferArgument(*e, e->fragmentArguments, buffer, offset, index);
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture> &texture, std::size_t index)
{
    setTextureArgument(*e, e->fragmentArguments, texture, index);
}

void RenderCommandEncoder::setFragmentSamplerState(const std::shared_ptr<SamplerState> &sampler, std::size_t index)
{
    setSamplerArgument(*e, e->fragmentArguments, sampler, index);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount,
                                          std::size_t instanceCount)
{
    // This has to come first, as pass is null once encoding has ended.
    if (!e->isOpen())
        return;
    if (!e->renderPipeline) {
        e->misuse("draw without a render pipeline state");
        return;
    }
    if (type != PrimitiveType::triangle && type != PrimitiveType::triangleStrip) {
        e->misuse("only triangles and triangle strips can be drawn");
        return;
    }
    const auto &formats = e->renderPipeline->colorAttachmentPixelFormats();
    // Every attachment slot is compared, including those without a texture, which count as
    // invalid. A pipeline that expects a colour output the pass lacks is therefore rejected too.
    for (std::size_t i = 0; i < kMaxColorAttachments; ++i) {
        const auto &texture = e->pass->pass.colorAttachments[i].texture;
        const PixelFormat passFormat = texture ? texture->pixelFormat() : PixelFormat::invalid;
        if (formats[i] != passFormat) {
            e->misuse("the render pipeline's format of colour attachment " + std::to_string(i) + " (" +
                      pixelFormatInfo(formats[i]).name + ") differs from the pass (" +
                      pixelFormatInfo(passFormat).name + ")");
            return;
        }
    }
    if (vertexCount == 0 || instanceCount == 0)
        return;
    // The draw takes a snapshot of the current state and is added to the pass; it reaches the
    // command buffer when end hands over the pass.
    detail::Draw draw;
    draw.pipeline = e->renderPipeline;
    draw.vertexArguments = e->vertexArguments;
    draw.fragmentArguments = e->fragmentArguments;
    draw.viewport = e->viewport;
    draw.scissor = e->scissor;
    draw.type = type;
    draw.vertexStart = vertexStart;
    draw.vertexCount = vertexCount;
    draw.instanceCount = instanceCount;
    e->pass->draws.push_back(std::move(draw));
}

// ---- blit -----------------------------------------------------------------------

namespace {

// Compares by subtraction so that origin + size cannot wrap. An empty region at the very edge
// counts as inside.
bool regionInside(const Texture &t, Origin o, Size s)
{
    const auto fits = [](std::size_t origin, std::size_t size, std::size_t limit) {
        return origin <= limit && size <= limit - origin;
    };
    return fits(o.x, s.width, t.width()) && fits(o.y, s.height, t.height()) && fits(o.z, s.depth, t.depth());
}

// Whether `rows` rows of `rowBytes` in `images` images at the given strides fit a
// buffer from `offset`.
bool bufferHolds(const Buffer &b, std::size_t offset, std::size_t bytesPerRow, std::size_t bytesPerImage, Size size,
                 std::size_t rowBytes)
{
    if (bytesPerRow < rowBytes || (size.depth > 1 && bytesPerImage < bytesPerRow * size.height))
        return false;
    // Finds the end of the last row, which needs no padding after it. For 3 rows of 16 bytes at
    // stride 32, one image and offset 8, that is 2 * 32 + 16 + 8 = 88 bytes, not 104.
    std::size_t last = 0, part = 0;
    if (!multiplyFits(size.depth - 1, bytesPerImage, part))
        return false;
    last = part;
    if (!multiplyFits(size.height - 1, bytesPerRow, part) || __builtin_add_overflow(last, part, &last) ||
        __builtin_add_overflow(last, rowBytes, &last) || __builtin_add_overflow(last, offset, &last))
        return false;
    return last <= b.length();
}

// Copies row by row in either direction, asking the texture for each row's address so that only
// the buffer side depends on the given strides. The caller must have checked both regions.
void copyRows(const TextureAccess &texture, Origin origin, Size size, std::byte *memory, std::size_t bytesPerRow,
              std::size_t bytesPerImage, bool toTexture)
{
    const std::size_t rowBytes = size.width * pixelFormatInfo(texture.pixelFormat()).bytesPerPixel;
    for (std::size_t z = 0; z < size.depth; ++z)
        for (std::size_t y = 0; y < size.height; ++y) {
            std::byte *t = texture.texelAddress(origin.x, origin.y + y, origin.z + z);
            std::byte *m = memory + z * bytesPerImage + y * bytesPerRow;
            if (toTexture)
                std::memmove(t, m, rowBytes);
            else
                std::memmove(m, t, rowBytes);
        }
}

}  // namespace

void BlitCommandEncoder::copy(const std::shared_ptr<Texture> &source, const std::shared_ptr<Texture> &destination)
{
    if (!e->isOpen())
        return;
    if (!source || !destination || !sameExtent(source->size(), destination->size())) {
        e->misuse("texture copy between textures of different sizes");
        return;
    }
    // The region overload checks the pixel formats and records the command.
    copy(source, Origin{}, source->size(), destination, Origin{});
}

void BlitCommandEncoder::copy(const std::shared_ptr<Texture> &source, Origin sourceOrigin, Size size,
                              const std::shared_ptr<Texture> &destination, Origin destinationOrigin)
{
    if (!e->isOpen())
        return;
    if (!source || !destination || source->pixelFormat() != destination->pixelFormat()) {
        e->misuse("texture copy between different pixel formats");
        return;
    }
    if (!regionInside(*source, sourceOrigin, size) || !regionInside(*destination, destinationOrigin, size)) {
        e->misuse("texture copy region lies outside a texture");
        return;
    }
    // Capturing by value keeps both textures alive until the command runs and fixes the region as
    // it was checked.
    e->commands.push_back(std::make_unique<FunctionCommand>([=] {
        const TextureAccess from = ResourceAccess::access(*source);
        const TextureAccess to = ResourceAccess::access(*destination);
        const std::size_t rowBytes = size.width * pixelFormatInfo(from.pixelFormat()).bytesPerPixel;
        const auto rows = [&](std::size_t z, std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; ++y)
                std::memmove(to.texelAddress(destinationOrigin.x, destinationOrigin.y + y, destinationOrigin.z + z),
                             from.texelAddress(sourceOrigin.x, sourceOrigin.y + y, sourceOrigin.z + z), rowBytes);
        };
        // Bands of about 256 KiB in parallel, unless source and destination overlap
        // (the same texture), where the rows keep their order.
        const std::size_t bandRows = std::max<std::size_t>(1, (std::size_t(1) << 18) / std::max<std::size_t>(1, rowBytes));
        // Rounds up so that a short last band is counted. Rows of 7680 bytes give 34 rows per
        // band, and a height of 1080 gives 32 bands, the last with 26 rows. bandRows is at least
        // 1, even for rows above 256 KiB.
        const std::size_t bands = (size.height + bandRows - 1) / bandRows;
        if (source == destination || bands < 2) {
            for (std::size_t z = 0; z < size.depth; ++z)
                rows(z, 0, size.height);
            return;
        }
        detail::parallelFor(bands * size.depth, [&](std::size_t i) {
            // The index runs through the bands of one slice before moving to the next, so bands
            // never cross slices.
            const std::size_t y0 = (i % bands) * bandRows;
            rows(i / bands, y0, std::min(size.height, y0 + bandRows));
        });
    }));
}

void BlitCommandEncoder::copy(const std::shared_ptr<Buffer> &source, std::size_t sourceOffset,
                              std::size_t sourceBytesPerRow, std::size_t sourceBytesPerImage, Size size,
                              const std::shared_ptr<Texture> &destination, Origin destinationOrigin)
{
    if (!e->isOpen())
        return;
    // Empty sizes are reported as misuse here, unlike in the texture-to-texture copy, because
    // bufferHolds cannot handle them.
    if (!source || !destination || !regionInside(*destination, destinationOrigin, size) || size.width == 0 ||
        size.height == 0 || size.depth == 0) {
        e->misuse("buffer-to-texture copy region lies outside the texture");
        return;
    }
    const std::size_t rowBytes = size.width * pixelFormatInfo(destination->pixelFormat()).bytesPerPixel;
    // Zero bytes per image means that the images follow each other directly, at rows times stride.
    const std::size_t image = sourceBytesPerImage == 0 ? sourceBytesPerRow * size.height : sourceBytesPerImage;
    if (!bufferHolds(*source, sourceOffset, sourceBytesPerRow, image, size, rowBytes)) {
        e->misuse("buffer-to-texture copy reads beyond the buffer");
        return;
    }
    e->commands.push_back(std::make_unique<FunctionCommand>([=] {
        copyRows(ResourceAccess::access(*destination), destinationOrigin, size,
                 ResourceAccess::bytes(*source).data() + sourceOffset, sourceBytesPerRow, image, true);
    }));
}

void BlitCommandEncoder::copy(const std::shared_ptr<Texture> &source, Origin sourceOrigin, Size size,
                              const std::shared_ptr<Buffer> &destination, std::size_t destinationOffset,
                              std::size_t destinationBytesPerRow, std::size_t destinationBytesPerImage)
{
    if (!e->isOpen())
        return;
    if (!source || !destination || !regionInside(*source, sourceOrigin, size) || size.width == 0 ||
        size.height == 0 || size.depth == 0) {
        e->misuse("texture-to-buffer copy region lies outside the texture");
        return;
    }
    const std::size_t rowBytes = size.width * pixelFormatInfo(source->pixelFormat()).bytesPerPixel;
    const std::size_t image =
        destinationBytesPerImage == 0 ? destinationBytesPerRow * size.height : destinationBytesPerImage;
    // The check happens at encoding time, so the recorded command can write without testing bounds
    // again.
    if (!bufferHolds(*destination, destinationOffset, destinationBytesPerRow, image, size, rowBytes)) {
        e->misuse("texture-to-buffer copy writes beyond the buffer");
        return;
    }
    e->commands.push_back(std::make_unique<FunctionCommand>([=] {
        copyRows(ResourceAccess::access(*source), sourceOrigin, size,
                 ResourceAccess::bytes(*destination).data() + destinationOffset, destinationBytesPerRow, image,
                 false);
    }));
}

void BlitCommandEncoder::copy(const std::shared_ptr<Buffer> &source, std::size_t sourceOffset,
                              const std::shared_ptr<Buffer> &destination, std::size_t destinationOffset,
                              std::size_t length)
{
    if (!e->isOpen())
        return;
    if (!source || !destination || sourceOffset > source->length() || length > source->length() - sourceOffset ||
        destinationOffset > destination->length() || length > destination->length() - destinationOffset) {
        e->misuse("buffer copy range lies outside a buffer");
        return;
    }
    e->commands.push_back(std::make_unique<FunctionCommand>([=] {
        // memmove keeps the result right when both ranges lie in one buffer and overlap.
        std::memmove(ResourceAccess::bytes(*destination).data() + destinationOffset,
                     ResourceAccess::bytes(*source).data() + sourceOffset, length);
    }));
}

void BlitCommandEncoder::fill(const std::shared_ptr<Buffer> &buffer, std::size_t offset, std::size_t length,
                              std::uint8_t value)
{
    if (!e->isOpen())
        return;
    // Testing the offset first keeps the subtraction from wrapping.
    if (!buffer || offset > buffer->length() || length > buffer->length() - offset) {
        e->misuse("fill range lies outside the buffer");
        return;
    }
    e->commands.push_back(std::make_unique<FunctionCommand>(
        [=] { std::memset(ResourceAccess::bytes(*buffer).data() + offset, value, length); }));
}

}  // namespace platform::gpu
