/*
 * Runs one effect node over an image, or lets it generate one, and returns the result as an image.
 * The constructor prepares what it can and leaves the rest empty on failure, and outputImage()
 * tests those members before it uses them. Each output fills the global argument block, renders
 * the input into a source texture, lets the effect encode its pass, waits for the GPU and wraps
 * the destination texture. The textures, the block and the running time are reused between
 * outputs, so calls on one filter must not overlap.
 */
#include <Patinor/EffectGraph/EffectFilter.h>

#include <Patinor/ShaderLibrary.h>

#include <cmath>

namespace patinor {
namespace gpu = platform::gpu;
namespace image = platform::image;

namespace {

// The global arguments (time, intensity) as every effect kernel reads them at buffer
// 0: the layout the grain kernel declares there. A node's own kernel may declare
// another block at 0 (the frame cell's parameters, LevelNode's three floats), which
// would put the intensity where no kernel reads it.
std::shared_ptr<gpu::ArgumentEncoder> globalArgumentEncoder()
{
    const auto &device = MetalCore::shared().device();
    const auto library = device->makeDefaultLibrary(kShaderLibraryName);
    if (!library)
        return nullptr;
    const auto function = (*library)->makeFunction("grainKernel");
    if (!function)
        return nullptr;
    auto encoder = gpu::makeArgumentEncoder((*library)->name(), **function, 0);
    return encoder ? *encoder : nullptr;
}

// Whole pixels of a size, or none when a side is not finite or outside 1 to kMaxSide.
std::optional<gpu::Size> wholePixels(const EffectFilterSize &size)
{
    // The finite and range checks come before the cast, because converting a double that does not
    // fit into an integer is undefined. A side of 1920.9 becomes 1920, while 0.5 truncates to 0
    // and is refused.
    const auto side = [](double v) -> std::optional<std::size_t> {
        if (!std::isfinite(v))
            return std::nullopt;
        const double whole = std::trunc(v);
        if (whole < 1 || whole > double(EffectFilter::kMaxSide))
            return std::nullopt;
        return static_cast<std::size_t>(whole);
    };
    const auto w = side(size.width), h = side(size.height);
    if (!w || !h)
        return std::nullopt;
    return gpu::Size{*w, *h, 1};
}

TexturePtr workingTexture(const char *name, const gpu::Size &size)
{
    return MetalCore::makeTexture(name, size, gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                  gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
}

}  // namespace

EffectFilter::EffectFilter(const CustomEffect &effect, std::optional<EffectFilterSize> size, UVMapType uvMapType)
    : EffectFilter(effect.effect(), size, uvMapType)
{
}

// Each early return leaves the later members unset, and the object still exists but yields no
// output. The order matters: the encoder is only made once the node and its kernel are known to
// exist, and the thread groups need both the pipeline and a valid size.
EffectFilter::EffectFilter(EffectNode::Ptr effectNode, std::optional<EffectFilterSize> size, UVMapType uvMapType)
    : Filter(kFilterName), effectNode_(std::move(effectNode)), uvMapType_(uvMapType)
{
    const auto &core = MetalCore::shared();
    commandQueue_ = core.device()->makeCommandQueue();
    if (auto mapper = UVMapper::make())
        uvMapper_ = std::move(*mapper);
    if (!effectNode_ || !effectNode_->effect()->kernelConfig())
        return;
    globalArgEncoder_ = globalArgumentEncoder();
    if (globalArgEncoder_)
        if (auto buffer = core.device()->makeBuffer(globalArgEncoder_->encodedLength()))
            globalArgBuffer_ = *buffer;
    if (!size)
        return;
    mtlSize_ = wholePixels(*size);
    if (!mtlSize_)
        return;
    threadGroupSize_ = MetalCore::getThreadgroups(*effectNode_->effect()->kernelConfig()->pipelineState, *mtlSize_);
    makeWorkingTextures();
}

EffectFilter::~EffectFilter() = default;

// Makes only the textures that are still missing, so outputImage() can try again after a failed
// attempt in the constructor. mtlSize_ must be set before the call, as it is dereferenced here.
bool EffectFilter::makeWorkingTextures() const
{
    if (!srcTexture_)
        srcTexture_ = workingTexture("effect_texture_src", *mtlSize_);
    if (!dstTexture_)
        dstTexture_ = workingTexture("effect_texture_dst", *mtlSize_);
    return srcTexture_ && dstTexture_;
}

// An empty image removes the entry altogether, so outputImage() finds no input and can only use an
// effect that generates its picture.
void EffectFilter::setInputImage(std::optional<image::Image> image)
{
    if (image)
        setValue(image::kInputImageKey, std::move(*image));
    else
        removeValue(image::kInputImageKey);
}

std::optional<image::Image> EffectFilter::outputImage() const
{
    // effectNode_ is not tested because globalArgEncoder_ covers it: the constructor sets the
    // encoder only after it has found a node with a kernel.
    if (!commandQueue_ || !mtlSize_ || !threadGroupSize_ || !globalArgBuffer_ || !globalArgEncoder_ || !uvMapper_)
        return std::nullopt;
    const auto uvBuffer = uvMapper_->uvBuffers().find(uvMapType_);
    if (uvBuffer == uvMapper_->uvBuffers().end())
        return std::nullopt;
    if (!makeWorkingTextures())
        return std::nullopt;
    auto commandBuffer = commandQueue_->makeCommandBuffer();
    if (!commandBuffer)
        return std::nullopt;

    globalArgEncoder_->setArgumentBuffer(globalArgBuffer_, 0);
    // Time moves on by one step per call and not with a clock, so repeated calls with the same
    // input can give different frames. The step is also taken when a later stage of the call
    // fails.
    time_ += kTimeStep;
    if (auto *t = static_cast<float *>(globalArgEncoder_->constantData(0)))
        *t = time_;
    if (auto *i = static_cast<float *>(globalArgEncoder_->constantData(1)))
        *i = intensity_;
    // The intensity travels twice: in the global block for kernels, and in the config for nodes
    // that compute with it on the CPU, as BlurNode::sigma() does.
    const NodeRenderConfig config{commandBuffer, *threadGroupSize_, globalArgBuffer_, uvBuffer->second, intensity_};

    const auto &core = MetalCore::shared();
    const auto &effect = effectNode_->effect();
    const auto input = value(image::kInputImageKey);
    const auto *inputImage = input ? std::get_if<image::Image>(&*input) : nullptr;
    // An effect that supports both forms is treated as single-input when an image is set and as a
    // generator otherwise. One that only takes an input gives no output without an image.
    if (auto *single = dynamic_cast<SingleInputRenderable *>(effect.get()); single && inputImage) {
        if (!core.ciContext()->render(*inputImage, *srcTexture_,
                                      {0, 0, int(mtlSize_->width), int(mtlSize_->height)}, core.colorSpace()))
            return std::nullopt;
        single->render(srcTexture_, dstTexture_, config);
    } else if (auto *generator = dynamic_cast<ZeroInputRenderable *>(effect.get())) {
        generator->render(dstTexture_, config);
    } else {
        return std::nullopt;
    }
    if (!commandBuffer->commit())
        return std::nullopt;
    // The destination texture holds the finished picture only after the GPU is done, and errors
    // during execution are known only then as well. Waiting also keeps the next call from writing
    // to textures still in use.
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->error())
        return std::nullopt;
    auto result = image::Image::fromTexture(*dstTexture_, core.colorSpace());
    return result ? std::optional(std::move(*result)) : std::nullopt;
}

}  // namespace patinor
