#pragma once
// The per-frame GPU stage between the camera and everything that shows or stores a
// frame. For every camera frame it wraps the two planes as textures (no copy), runs
// the point filters and the LUT in one render pass, writes the filtered image back
// into the camera buffer when the frame is recorded or a capture request waits
// (luma in the same pass, chroma re-subsampled in a second), renders an RGB copy for
// the viewfinder at the viewfinder's frame rate, and answers capture requests.
//
// Thread rules: receivedVideoFrame runs on the capture framework's video-output queue
// and never waits for the GPU, the viewfinder or a request. The other members may be
// called from any thread; the LUT slot, the frame processors and the viewfinder link
// are read whole, once per frame. Scheduled and completed handlers run on the GPU
// queue's thread. The write-back into the camera buffer has completed before a
// capture request's handler runs. Callers that hand the buffer on for recording give
// a hand-on handler: it gets the buffer exactly once, as soon as the buffer holds
// what the frame wrote (from the GPU queue when written back, at once otherwise), so
// the frame thread never waits. Without one, a frame that writes back returns only
// after the write-back completed.

#include <Patinor/CaptureRequest.h>
#include <Patinor/ColorConversion.h>
#include <Patinor/ColorProfile.h>
#include <Patinor/Converters.h>
#include <Patinor/FilterTypes.h>
#include <Patinor/PixelBufferColorSpace.h>
#include <Patinor/PointFilter.h>
#include <Patinor/RenderFilter.h>

#include <Platform/Media/Time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::gpu {
class CaptureScope;
class CommandBuffer;
class Texture;
}  // namespace platform::gpu
namespace platform::media {
class PixelBuffer;
struct FormatDescription;
}  // namespace platform::media

namespace patinor {

class MetalLUTFilter;
class MetalTextureCache;
class ViewfinderEngine;

// Sees each accepted camera buffer before any GPU work of its frame.
class FrameProcessor {
public:
    virtual ~FrameProcessor() = default;
    virtual std::string identifier() const = 0;
    virtual void process(platform::media::PixelBuffer &pixelBuffer) = 0;
};

// (luma, chroma) plane formats of a camera format: 16-bit for the four 10-bit codes,
// 8-bit for any other value.
std::pair<platform::gpu::PixelFormat, platform::gpu::PixelFormat> getMTLPixelFormats(std::uint32_t pixelFormat);

class MetalEngine {
public:
    MetalEngine();
    virtual ~MetalEngine();
    MetalEngine(const MetalEngine &) = delete;
    MetalEngine &operator=(const MetalEngine &) = delete;

    // The per-frame road; failures are logged ("Render frame failed: …"), never
    // returned.
    virtual void receivedVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                                    const platform::media::FormatDescription &videoFormatDescription,
                                    platform::media::Time timestamp, bool isRecording);
    // The same without waiting: `handOn` gets the buffer once it carries the frame's
    // write-back (or at once when nothing is written into it, also for a frame that
    // fails), exactly once, on the GPU queue's thread or the calling one. A GPU
    // slower than the camera does not queue recorded frames without bound: a
    // recorded frame to be written into while kMaxRecordedFramesInFlight others
    // still wait for their passes is not rendered, and `handOn` gets a null buffer
    // at once (the frame is dropped from the movie).
    static constexpr std::size_t kMaxRecordedFramesInFlight = 4;
    using HandOn = std::function<void(const std::shared_ptr<platform::media::PixelBuffer> &)>;
    void receivedVideoFrame(const std::shared_ptr<platform::media::PixelBuffer> &pixelBuffer,
                            const platform::media::FormatDescription &videoFormatDescription,
                            platform::media::Time timestamp, bool isRecording, HandOn handOn);

    virtual bool mpsSupported() const;
    virtual void attachViewfinder(const std::shared_ptr<ViewfinderEngine> &viewfinder);
    virtual void requestCapture(MetalEngineCaptureRequest request);
    virtual void setAnamorphicViewfinderState(const MetalRenderFilterType &type);

    void setLUT(const std::shared_ptr<MetalLUTFilter> &filter, bool bakedIn);
    // 8-bit recordings with a baked-in LUT and nothing else go through one kernel over
    // the planes ("lutRecording8Kernel", within one code of the float passes), and so
    // do 8-bit frames drawn for the viewfinder alone with nothing applied
    // ("yCbCr8ToBGRAKernel"), unless this is turned off (tests and the benchmarks
    // compare the two roads).
    void setOnePassRecording(bool on) { onePassRecording_ = on; }
    bool onePassRecording() const { return onePassRecording_; }
    void clearLUT();
    void enableColorProfile(ColorProfile type);

    void add(const std::vector<std::shared_ptr<MetalRenderFilter>> &preprocessFilters);
    void remove(const std::vector<std::shared_ptr<MetalRenderFilter>> &preprocessFilters);
    void clearPreprocessFilters();
    PreprocessEngine &preprocessEngine() { return preprocessEngine_; }

    void addFrameProcessor(const std::shared_ptr<FrameProcessor> &processor);
    void removeFrameProcessor(const FrameProcessor &processor);
    bool hasFrameProcessor(const FrameProcessor &processor) const;

    VideoRenderPointFilterChain &pointFilterChain() { return pointFilterChain_; }

    // Blocks until the GPU work of every frame committed so far has completed. For
    // callers (and tests) that hand a written-back buffer on outside the request road.
    // Any thread, while frames arrive on theirs.
    void waitForFrame();

    // What the last preparation chose (for diagnostics and tests).
    bool isPrepared() const { return isPrepared_; }
    std::optional<PixelBufferColorSpace> currentInputColorSpace() const { return currentInputColorSpace_; }
    std::optional<PixelBufferColorSpace> currentOutputColorSpace() const { return currentOutputColorSpace_; }
    ColorConversionRecords conversionRecords() const { return records_; }

private:
    struct Frame;
    void prepareEngineIfNecessary(const platform::media::PixelBuffer &buffer,
                                  const platform::media::FormatDescription &description,
                                  const std::shared_ptr<MetalLUTFilter> &lut,
                                  const std::shared_ptr<ViewfinderEngine> &viewfinder);
    void renderFrame(Frame &frame);
    // The parameter block of the one-kernel recording path for this LUT and the current
    // records, made once per LUT, intensity and records; null when the path cannot take
    // the LUT (the float passes do it then).
    std::shared_ptr<platform::gpu::Buffer> lutRecordingPlan(const std::shared_ptr<MetalLUTFilter> &lut);

    std::vector<std::shared_ptr<FrameProcessor>> frameProcessors_;  // guarded by mutex_
    std::shared_ptr<MetalTextureCache> textureCache_;
    bool isPrepared_ = false;
    std::optional<std::pair<int, int>> lastFrameSize_;
    std::optional<std::uint32_t> lastPixelFormat_;
    std::optional<PixelBufferColorSpace> currentInputColorSpace_;
    std::optional<PixelBufferColorSpace> currentOutputColorSpace_;
    FastScaleRenderer fastScaleRenderer_;
    PreprocessEngine preprocessEngine_;
    VideoRenderPointFilterChain pointFilterChain_;
    ColorConversionRecords records_;
    YCbCrConverter yCbCrConverter_{PointFilterRenderPrecision::half};
    RGBToYConverter rgbYConverter_;
    RGBToCbCrSubsamplingConverter chromaSubsampler_;
    std::shared_ptr<MetalLUTFilter> lutFilter_;  // guarded by mutex_
    bool bakedInLUT_ = true;                     // guarded by mutex_
    std::shared_ptr<platform::gpu::Texture> workingRGBTexture_;
    // The one-kernel recording path of 8-bit frames: its new chroma (copied into the
    // camera's plane after the kernel) and its parameter block for one LUT.
    std::shared_ptr<platform::gpu::Texture> recordingChromaTexture_;
    struct LUTRecordingPlan {
        std::weak_ptr<MetalLUTFilter> lut;
        float intensity = 0.0f;
        ColorConversionRecords records;
        std::shared_ptr<platform::gpu::Buffer> buffer;  // null: the LUT is not for this path
    };
    std::optional<LUTRecordingPlan> lutRecordingPlan_;  // frame thread
    std::atomic<bool> onePassRecording_{true};
    std::weak_ptr<ViewfinderEngine> viewfinderEngine_;  // guarded by mutex_
    MetalEngineCaptureRequestQueue captureRequestQueue_;
    std::shared_ptr<platform::gpu::CaptureScope> captureScope_;
    std::shared_ptr<platform::gpu::CommandBuffer> lastCommandBuffer_;  // guarded by lastCommandBufferMutex_
    std::mutex lastCommandBufferMutex_;  // written by the frame thread, read by waitForFrame's callers
    // Recorded frames whose write-back is committed and not yet handed on (shared
    // with their completions, which may outlive the engine).
    std::shared_ptr<std::atomic<std::size_t>> recordedInFlight_ = std::make_shared<std::atomic<std::size_t>>(0);
    mutable std::mutex mutex_;
};

}  // namespace patinor
