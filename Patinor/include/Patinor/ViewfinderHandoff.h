#pragma once
// Where the frame engine and the viewfinder meet: a one-slot buffer through which
// the frame engine hands each viewfinder copy over without waiting, the observer
// that wakes the viewfinder, and the members of the viewfinder engine the frame
// engine reads and writes.
//
// Pool slots: each texture the frame engine takes from the viewfinder's pool holds
// one slot. The slot goes back exactly once, when the texture is no longer the
// buffer's current texture (replaced or refused) and no draw that pulled it holds
// it any more: the buffer hands out shared references (ViewfinderFrame) and the
// last one released gives the slot back.
//
// Thread rules: pushUpdatedTexture runs on GPU scheduling threads, pulls on the
// viewfinder's draw queue; the buffer's guard is only ever tried, never waited on.
// The viewfinder members the frame engine writes are read and written whole.

#include <Patinor/FilterTypes.h>
#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/TexturePool.h>

#include <Platform/GPU/Types.h>
#include <Platform/Media/Time.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::gpu {
class Texture;
}

namespace patinor {

// A viewfinder texture on loan; its pool slot is returned when the last holder
// releases it.
class ViewfinderFrame {
public:
    explicit ViewfinderFrame(ManagedTexture texture) : texture_(std::move(texture)) {}
    ~ViewfinderFrame();
    ViewfinderFrame(const ViewfinderFrame &) = delete;
    ViewfinderFrame &operator=(const ViewfinderFrame &) = delete;

    const ManagedTexture &managedTexture() const { return texture_; }
    const std::shared_ptr<platform::gpu::Texture> &texture() const;

private:
    ManagedTexture texture_;
};

class ViewfinderTextureBufferObserver {
public:
    virtual ~ViewfinderTextureBufferObserver() = default;
    // A new texture was accepted (called on the pushing thread).
    virtual void receivedTexture() = 0;
};

class ViewfinderTextureBuffer {
public:
    // Takes the texture as the current one; refused (and its slot returned at once)
    // when a pull holds the buffer at this instant. Tells the observer.
    void pushUpdatedTexture(ManagedTexture texture);
    // The current texture, or none when the buffer is busy, or when a new texture is
    // required and the current one was already pulled.
    std::shared_ptr<ViewfinderFrame> pullCurrentTexture(bool requireNewTexture);

    std::shared_ptr<platform::gpu::Texture> fullRGBTexture() const;
    void setFullRGBTexture(std::shared_ptr<platform::gpu::Texture> texture);
    void setObserver(std::weak_ptr<ViewfinderTextureBufferObserver> observer);

private:
    std::mutex sem_;  // only ever tried
    bool hasNewTexture_ = false;
    std::shared_ptr<ViewfinderFrame> currentTexture_;
    mutable std::mutex fullMutex_;
    std::shared_ptr<platform::gpu::Texture> fullRGBTexture_;
    std::weak_ptr<ViewfinderTextureBufferObserver> observer_;
};

// The viewfinder's on-screen renderer and clean-feed renderer, as far as the frame
// engine reaches them: the anamorphic state they draw with.
class ViewfinderRenderer {
public:
    AnamorphicState anamorphicState() const;
    void setAnamorphicState(AnamorphicState state);

private:
    mutable std::mutex mutex_;
    AnamorphicState anamorphicState_;
};

class CleanFeedRenderer {
public:
    struct DisplayState {
        AnamorphicState anamorphicState;
        bool needsUpdate = false;
    };
    DisplayState displayState() const;
    void setDisplayState(DisplayState state);

private:
    mutable std::mutex mutex_;
    DisplayState displayState_;
};

// The viewfinder engine's members the frame engine uses. Made with its buffer,
// whose observer it is.
class ViewfinderEngine : public ViewfinderTextureBufferObserver,
                         public std::enable_shared_from_this<ViewfinderEngine> {
public:
    static std::shared_ptr<ViewfinderEngine> make();

    // Seconds; 1/60 at creation.
    double nominalMinFrameDuration() const { return nominalMinFrameDuration_.load(); }
    void setMaxFrameRate(double framesPerSecond);

    platform::media::Time lastUpdateTimestamp() const;
    void setLastUpdateTimestamp(platform::media::Time time);

    // Made by configure(); none before.
    std::shared_ptr<MetalTexturePool> viewfinderTexturePool() const;
    ViewfinderTextureBuffer &viewfinderBuffer() { return viewfinderBuffer_; }

    std::shared_ptr<CleanFeedRenderer> externalDisplayRenderer() const;
    void setExternalDisplayRenderer(std::shared_ptr<CleanFeedRenderer> renderer);
    bool wantsFullsizeExternalRendering() const { return wantsFullsize_.load(); }
    void setWantsFullsizeExternalRendering(bool wants) { wantsFullsize_.store(wants); }
    AnamorphicState anamorphicState() const;
    void setAnamorphicState(AnamorphicState state);
    std::shared_ptr<ViewfinderRenderer> viewfinderRenderer() const;
    void setViewfinderRenderer(std::shared_ptr<ViewfinderRenderer> renderer);

    // A new pool of three textures of the input size fitted inside 1920 x 1080, in
    // the working pixel format, shader-read and render-target, private storage.
    void configure(platform::gpu::Size inputSize, platform::gpu::PixelFormat pixelFormat,
                   const PixelBufferColorSpace &colorSpace);
    std::optional<PixelBufferColorSpace> colorSpace() const;
    platform::gpu::PixelFormat pixelFormat() const;

    void receivedTexture() override;
    // How many textures the buffer has accepted.
    std::size_t receivedTextureCount() const { return received_.load(); }

private:
    ViewfinderEngine() = default;

    std::atomic<double> nominalMinFrameDuration_{1.0 / 60.0};
    ViewfinderTextureBuffer viewfinderBuffer_;
    std::atomic<bool> wantsFullsize_{false};
    std::atomic<std::size_t> received_{0};
    mutable std::mutex mutex_;
    platform::media::Time lastUpdateTimestamp_ = platform::media::Time::make(0, 1);
    std::shared_ptr<MetalTexturePool> pool_;
    std::shared_ptr<CleanFeedRenderer> externalDisplayRenderer_;
    AnamorphicState anamorphicState_;
    std::shared_ptr<ViewfinderRenderer> viewfinderRenderer_;
    std::optional<PixelBufferColorSpace> colorSpace_;
    platform::gpu::PixelFormat pixelFormat_ = platform::gpu::PixelFormat::invalid;
};

}  // namespace patinor
