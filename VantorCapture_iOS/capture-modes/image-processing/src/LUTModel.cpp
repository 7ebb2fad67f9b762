/*
 * Keeps the chosen LUT, its intensity and the recording choice, and reports each change to a
 * weakly held delegate. Each setter stores its value and takes a snapshot under the mutex, then
 * calls the delegate after releasing it, so the delegate may read this model back without
 * deadlocking.
 */
#include <App/ImageProcessing/LUTModel.h>

#include <Platform/Dispatch/Dispatch.h>

namespace app {

void LUTModel::setDelegate(std::weak_ptr<LUTSelectionDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<LUTSelectionDelegate> LUTModel::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void LUTModel::refreshCollections(const patinor::PixelBufferColorSpace &colorSpace)
{
    // The model must be owned by a shared_ptr, otherwise the weak reference is empty and nothing
    // is recorded. Readers see the new colour space only after the main queue has run this block.
    platform::dispatch::Queue::main()->async([weak = weak_from_this(), colorSpace] {
        auto self = weak.lock();
        if (!self)
            return;
        std::lock_guard lock(self->mutex_);
        if (self->currentVideoColorSpace_ != colorSpace)
            self->currentVideoColorSpace_ = colorSpace;
    });
}

std::optional<patinor::PixelBufferColorSpace> LUTModel::currentVideoColorSpace() const
{
    std::lock_guard lock(mutex_);
    return currentVideoColorSpace_;
}

void LUTModel::selectLUT(std::optional<patinor::LUTSpecification> lut, float intensity, bool applyToRecording)
{
    std::shared_ptr<LUTSelectionDelegate> d;
    {
        std::lock_guard lock(mutex_);
        lut_ = lut;
        intensity_ = intensity;
        applyToRecording_ = applyToRecording;
        d = delegate_.lock();
    }
    if (d)
        d->activeLUTChanged(lut, intensity, applyToRecording);
}

void LUTModel::setIntensity(float intensity)
{
    std::shared_ptr<LUTSelectionDelegate> d;
    std::optional<patinor::LUTSpecification> lut;
    bool apply;
    {
        std::lock_guard lock(mutex_);
        intensity_ = intensity;
        d = delegate_.lock();
        lut = lut_;
        apply = applyToRecording_;
    }
    // The delegate is told even when no LUT is chosen; it then receives an empty LUT with the new
    // intensity.
    if (d)
        d->lutIntensityChanged(lut, intensity, apply);
}

void LUTModel::setApplyToRecording(bool apply)
{
    std::shared_ptr<LUTSelectionDelegate> d;
    std::optional<patinor::LUTSpecification> lut;
    float intensity;
    {
        std::lock_guard lock(mutex_);
        applyToRecording_ = apply;
        d = delegate_.lock();
        lut = lut_;
        intensity = intensity_;
    }
    if (d)
        d->lutApplyToRecordingChanged(lut, intensity, apply);
}

std::optional<StorableLUTSettings> LUTModel::storableSettings() const
{
    // Read from the settings, not from lut_: a choice made through selectLUT is not written there
    // by this class.
    return settings_->shared().activeLUT();
}

}  // namespace app
