/*
 * Hands the newest camera picture from a producer to the drawing side without making either wait.
 * A push or pull that finds the lock taken gives up at once: the pushed frame is dropped, the pull
 * returns null. Each frame holds a slot of the texture's semaphore until its last owner lets go.
 */
#include <Patinor/ViewfinderHandoff.h>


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
    // Declared outside the locked block, so the old frame's destructor and its signal run after
    // the unlock.
    std::shared_ptr<ViewfinderFrame> previous;
    {
        std::unique_lock lock(sem_, std::try_to_lock);
        if (!lock.owns_lock())
            return;  // refused: `frame` goes out of scope and gives its slot back
        previous = std::exchange(currentTexture_, std::move(frame));
        hasNewTexture_ = true;
    }
    previous.reset();  // its slot returns now unless a draw still holds it
    // Told only after the unlock, so the observer can pull the new frame from inside
    // receivedTexture.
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
    // A separate mutex, so this access never causes a push or pull to be refused.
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

}  // namespace patinor
