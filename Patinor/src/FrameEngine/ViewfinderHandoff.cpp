#include <Patinor/ViewfinderHandoff.h>

#include <Patinor/RenderFilter.h>

#include <Platform/GPU/Resources.h>

#include <algorithm>
#include <utility>

namespace patinor {

namespace gpu = platform::gpu;

ViewfinderFrame::~ViewfinderFrame()
{
    // The texture counts as back before its slot is released.
    auto semaphore = std::move(texture_.semaphore);
    texture_.texture.reset();
    if (semaphore)
        semaphore->signal();
}

const std::shared_ptr<gpu::Texture> &ViewfinderFrame::texture() const { return texture_.texture; }

void ViewfinderTextureBuffer::pushUpdatedTexture(ManagedTexture texture)
{
    auto frame = std::make_shared<ViewfinderFrame>(std::move(texture));
    std::shared_ptr<ViewfinderFrame> previous;
    {
        std::unique_lock lock(sem_, std::try_to_lock);
        if (!lock.owns_lock())
            return;  // refused: `frame` goes out of scope and gives its slot back
        previous = std::exchange(currentTexture_, std::move(frame));
        hasNewTexture_ = true;
    }
    previous.reset();  // its slot returns now unless a draw still holds it
    if (auto observer = observer_.lock())
        observer->receivedTexture();
}

std::shared_ptr<ViewfinderFrame> ViewfinderTextureBuffer::pullCurrentTexture(bool requireNewTexture)
{
    std::unique_lock lock(sem_, std::try_to_lock);
    if (!lock.owns_lock())
        return nullptr;
    if (requireNewTexture && !hasNewTexture_)
        return nullptr;
    if (currentTexture_)
        hasNewTexture_ = false;
    return currentTexture_;
}

std::shared_ptr<gpu::Texture> ViewfinderTextureBuffer::fullRGBTexture() const
{
    std::lock_guard lock(fullMutex_);
    return fullRGBTexture_;
}

void ViewfinderTextureBuffer::setFullRGBTexture(std::shared_ptr<gpu::Texture> texture)
{
    std::lock_guard lock(fullMutex_);
    fullRGBTexture_ = std::move(texture);
}

void ViewfinderTextureBuffer::setObserver(std::weak_ptr<ViewfinderTextureBufferObserver> observer)
{
    std::lock_guard lock(sem_);
    observer_ = std::move(observer);
}

AnamorphicState ViewfinderRenderer::anamorphicState() const
{
    std::lock_guard lock(mutex_);
    return anamorphicState_;
}

void ViewfinderRenderer::setAnamorphicState(AnamorphicState state)
{
    std::lock_guard lock(mutex_);
    anamorphicState_ = state;
}

CleanFeedRenderer::DisplayState CleanFeedRenderer::displayState() const
{
    std::lock_guard lock(mutex_);
    return displayState_;
}

void CleanFeedRenderer::setDisplayState(DisplayState state)
{
    std::lock_guard lock(mutex_);
    displayState_ = state;
}

std::shared_ptr<ViewfinderEngine> ViewfinderEngine::make()
{
    std::shared_ptr<ViewfinderEngine> engine(new ViewfinderEngine);
    engine->viewfinderBuffer_.setObserver(engine);
    return engine;
}

void ViewfinderEngine::setMaxFrameRate(double framesPerSecond)
{
    if (framesPerSecond > 0)
        nominalMinFrameDuration_.store(1.0 / framesPerSecond);
}

platform::media::Time ViewfinderEngine::lastUpdateTimestamp() const
{
    std::lock_guard lock(mutex_);
    return lastUpdateTimestamp_;
}

void ViewfinderEngine::setLastUpdateTimestamp(platform::media::Time time)
{
    std::lock_guard lock(mutex_);
    lastUpdateTimestamp_ = time;
}

std::shared_ptr<MetalTexturePool> ViewfinderEngine::viewfinderTexturePool() const
{
    std::lock_guard lock(mutex_);
    return pool_;
}

std::shared_ptr<CleanFeedRenderer> ViewfinderEngine::externalDisplayRenderer() const
{
    std::lock_guard lock(mutex_);
    return externalDisplayRenderer_;
}

void ViewfinderEngine::setExternalDisplayRenderer(std::shared_ptr<CleanFeedRenderer> renderer)
{
    std::lock_guard lock(mutex_);
    externalDisplayRenderer_ = std::move(renderer);
}

AnamorphicState ViewfinderEngine::anamorphicState() const
{
    std::lock_guard lock(mutex_);
    return anamorphicState_;
}

void ViewfinderEngine::setAnamorphicState(AnamorphicState state)
{
    std::lock_guard lock(mutex_);
    anamorphicState_ = state;
}

std::shared_ptr<ViewfinderRenderer> ViewfinderEngine::viewfinderRenderer() const
{
    std::lock_guard lock(mutex_);
    return viewfinderRenderer_;
}

void ViewfinderEngine::setViewfinderRenderer(std::shared_ptr<ViewfinderRenderer> renderer)
{
    std::lock_guard lock(mutex_);
    viewfinderRenderer_ = std::move(renderer);
}

void ViewfinderEngine::configure(gpu::Size inputSize, gpu::PixelFormat pixelFormat,
                                 const PixelBufferColorSpace &colorSpace)
{
    const gpu::Size fitted = aspectFit(inputSize, {1920, 1080, 1});
    auto pool = MetalTexturePool::make(fitted, gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget,
                                       pixelFormat, gpu::StorageMode::privateStorage, 3);
    std::lock_guard lock(mutex_);
    pool_ = std::move(pool);
    colorSpace_ = colorSpace;
    pixelFormat_ = pixelFormat;
}

std::optional<PixelBufferColorSpace> ViewfinderEngine::colorSpace() const
{
    std::lock_guard lock(mutex_);
    return colorSpace_;
}

gpu::PixelFormat ViewfinderEngine::pixelFormat() const
{
    std::lock_guard lock(mutex_);
    return pixelFormat_;
}

void ViewfinderEngine::receivedTexture() { received_.fetch_add(1); }

}  // namespace patinor
