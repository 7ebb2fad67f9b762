#pragma once
// Where the frame engine and the viewfinder meet: a one-slot buffer through which
// the frame engine hands each viewfinder copy over without waiting, and the observer
// that wakes the viewfinder (ViewfinderEngine.h).
//
// Pool slots: each texture the frame engine takes from the viewfinder's pool holds
// one slot. The slot goes back exactly once, when the texture is no longer the
// buffer's current texture (replaced or refused) and no draw that pulled it holds
// it any more: the buffer hands out shared references (ViewfinderFrame) and the
// last one released gives the slot back.
//
// Thread rules: pushUpdatedTexture runs on GPU scheduling threads, pulls on the
// viewfinder's draw queue; the buffer's guard is only ever tried, never waited on.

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

}  // namespace patinor
