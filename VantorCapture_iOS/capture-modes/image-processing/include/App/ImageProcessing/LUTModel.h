#pragma once
// The part of the LUT library's model that the image-processing model uses: the
// LUT the user chose (its specification, intensity and apply-to-recording choice),
// the colour space of the camera's video, and whether the device records Log.
// This stand-in keeps those values and tells its delegate about changes; the LUT
// library's own model (files, folders, collections) replaces it.
//
// Threads: any thread; refreshCollections records the colour space on the main
// queue.

#include <App/Settings/AppSettingsProvider.h>

#include <Patinor/LUTFilter.h>
#include <Patinor/PixelBufferColorSpace.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace app {

class LUTSelectionDelegate {
public:
    virtual ~LUTSelectionDelegate() = default;
    // Each hands over the current LUT (none clears it), its intensity and whether it
    // is baked into recordings.
    virtual void activeLUTChanged(const std::optional<patinor::LUTSpecification> &lut, float intensity,
                                  bool applyToRecording) = 0;
    virtual void lutIntensityChanged(const std::optional<patinor::LUTSpecification> &lut, float intensity,
                                     bool applyToRecording) = 0;
    virtual void lutApplyToRecordingChanged(const std::optional<patinor::LUTSpecification> &lut, float intensity,
                                            bool applyToRecording) = 0;
};

class LUTModel : public std::enable_shared_from_this<LUTModel> {
public:
    explicit LUTModel(std::shared_ptr<AppSettingsProvider> settings) : settings_(std::move(settings)) {}

    void setDelegate(std::weak_ptr<LUTSelectionDelegate> delegate);
    std::shared_ptr<LUTSelectionDelegate> delegate() const;

    bool deviceSupportsLog() const { return deviceSupportsLog_.load(); }
    void setDeviceSupportsLog(bool supports) { deviceSupportsLog_.store(supports); }

    // Records the video colour space on the main queue when it differs.
    void refreshCollections(const patinor::PixelBufferColorSpace &colorSpace);
    std::optional<patinor::PixelBufferColorSpace> currentVideoColorSpace() const;

    // The user's choice; each call tells the delegate.
    void selectLUT(std::optional<patinor::LUTSpecification> lut, float intensity, bool applyToRecording);
    void setIntensity(float intensity);
    void setApplyToRecording(bool apply);

    // The stored choice of the shared settings, none without an active LUT.
    std::optional<StorableLUTSettings> storableSettings() const;

private:
    std::shared_ptr<AppSettingsProvider> settings_;
    std::atomic<bool> deviceSupportsLog_{false};
    mutable std::mutex mutex_;
    std::weak_ptr<LUTSelectionDelegate> delegate_;                      // guarded by mutex_
    std::optional<patinor::PixelBufferColorSpace> currentVideoColorSpace_;  // guarded by mutex_
    std::optional<patinor::LUTSpecification> lut_;                        // guarded by mutex_
    float intensity_ = 1;                                                 // guarded by mutex_
    bool applyToRecording_ = false;                                       // guarded by mutex_
};

}  // namespace app
