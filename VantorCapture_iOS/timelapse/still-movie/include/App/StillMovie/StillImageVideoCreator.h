#pragma once
// The still-to-movie writer: turns an ordered list of still files (a time-lapse
// group's frames) into a QuickTime movie in the caches folder, one frame per file
// at a fixed frame rate, HEVC where the encoder exists (else H.264).
//
// Each frame is decoded, turned by the given orientation, scaled to cover the
// movie's size (centred) and appended; progress, an early "ready to play" (a
// quarter and half of the frames written: the movie is fragmented, so it plays
// while it grows) and the end are told to a weak delegate.
//
// Thread rules: make, startWriting, cancel and the readers may be called from any
// thread. The frames are written on the creator's own serial queue; ready-to-play
// and finish come from the writer's threads, progress on the main queue.

#include <App/CrashReporting/ErrorRecords.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::media {
class AssetWriter;
class AssetWriterInput;
class PixelBuffer;
class PixelBufferAdaptor;
}  // namespace platform::media
namespace platform::dispatch {
class Queue;
}

namespace app {

// The writer's errors are the crash reporter's `VideoCreatorError` (its kind's number
// is the recorded code).
using VideoCreatorErrorCode = VideoCreatorError::Kind;

class StillImageVideoCreatorDelegate {
public:
    virtual ~StillImageVideoCreatorDelegate() = default;
    virtual void videoCreatorProgressChanged(float) {}
    virtual void videoCreatorDidFinish(std::optional<std::filesystem::path>, std::optional<VideoCreatorError>) {}
    virtual void videoCreatorVideoReadyToPlay(const std::filesystem::path &) {}
};

struct VideoSize {
    int width = 0, height = 0;
    bool operator==(const VideoSize &) const = default;
};

// The TIFF orientation (1-8) a still file (JPEG or HEIF) asks for in its EXIF
// "Orientation", 1 when it has none or cannot be read: a portrait run's frames are
// stored turned, and a movie of them passes this as `Options::orientation`.
int stillOrientation(std::span<const std::uint8_t> data);

class StillImageVideoCreator : public std::enable_shared_from_this<StillImageVideoCreator> {
public:
    struct Options {
        int sourceWidth = 0, sourceHeight = 0;
        std::optional<int> width, height;  // absent: the source's
        int framerate = 30;
        // Average bits a second the encoder aims at; absent: the encoder's own choice.
        std::optional<std::int64_t> bitRate;
        bool forceH264 = false;
        int orientation = 1;               // TIFF orientation (1-8) applied to every frame
        bool isPreview = false;
        std::string groupName;
        std::filesystem::path cachesDirectory;
    };

    // Removes an earlier movie of the same name and creates the writer.
    static std::expected<std::shared_ptr<StillImageVideoCreator>, VideoCreatorError> make(const Options &options);
    ~StillImageVideoCreator();

    // The movie's size: the requested (or source) size, the longer side at most
    // 4032, a very wide source's shape kept for a requested size of another shape,
    // and each side rounded down to an even number (at least 2).
    static VideoSize outputSize(int sourceWidth, int sourceHeight, std::optional<int> width,
                                std::optional<int> height);
    // "<group>-preview.mov", or "VNTR_LAPSE_<digits of the group name>.mov".
    static std::string movieFileName(const std::string &groupName, bool isPreview);
    static bool isHEVCAvailable();

    void setDelegate(std::weak_ptr<StillImageVideoCreatorDelegate> delegate);
    // Writes the frames in order; once per creator. An empty list is refused
    // (finish with `noFrames`, no file).
    void startWriting(std::vector<std::filesystem::path> frames);
    // Tells the delegate the state now (ready to play, finished, progress).
    void reportCompletion();
    // Stops at the next frame; the movie file is removed and the finish carries no
    // URL. `completion` runs after the run has ended.
    void cancel(std::function<void()> completion = {});

    const std::filesystem::path &videoUrl() const { return url_; }
    VideoSize videoSize() const { return size_; }
    bool usesHEVC() const { return hevc_; }
    float progress() const;
    bool isCompleted() const;
    bool isVideoReadyToPlay() const;
    std::optional<VideoCreatorError> error() const;
    // Frames given up after too many failures in a row.
    std::int64_t totalFailedFrames() const;

private:
    StillImageVideoCreator() = default;
    // A frame read, decoded, turned and scaled to the movie's size, or why not.
    struct PreparedFrame {
        enum class Outcome : std::uint8_t { pixels, unreadable, notAPicture, noPixelBuffer } outcome;
        std::shared_ptr<platform::media::PixelBuffer> pixels;
    };
    static PreparedFrame prepare(const std::filesystem::path &file, VideoSize size, int orientation);
    void pump();
    bool writeOne();
    void frameFailed(VideoCreatorError error);
    void finish();
    void sendProgress();
    std::shared_ptr<StillImageVideoCreatorDelegate> delegate() const;

    Options options_;
    std::filesystem::path url_;
    VideoSize size_;
    bool hevc_ = false;
    std::shared_ptr<platform::media::AssetWriter> writer_;
    std::shared_ptr<platform::media::AssetWriterInput> input_;
    std::shared_ptr<platform::media::PixelBufferAdaptor> adaptor_;
    std::shared_ptr<platform::dispatch::Queue> queue_;

    // Written on the queue only.
    std::vector<std::filesystem::path> frames_;
    std::size_t index_ = 0;
    std::int64_t concurrentErroredFrames_ = 0;
    bool finishing_ = false;
    // The next frame, prepared on a thread of its own while this one is appended (the
    // decode and the scaling are the serial part of the work; one frame ahead, no more).
    std::optional<std::pair<std::size_t, std::future<PreparedFrame>>> ahead_;

    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::weak_ptr<StillImageVideoCreatorDelegate> delegate_;  // guarded by mutex_
    std::function<void()> cancelCompletion_;                   // guarded by mutex_
    bool started_ = false;                                     // guarded by mutex_
    bool readyToPlay_ = false;                                 // guarded by mutex_
    bool completed_ = false;                                   // guarded by mutex_
    float progress_ = 0;                                       // guarded by mutex_
    std::optional<VideoCreatorError> error_;                   // guarded by mutex_
    std::int64_t totalFailedFrames_ = 0;                       // guarded by mutex_
    std::optional<std::filesystem::path> finishedUrl_;         // guarded by mutex_

public:
    static constexpr std::int64_t kFailedConcurrentFramesLimit = 20;
    static constexpr std::int64_t kFailedFrameLimit = 50;
    static constexpr int kMaxSide = 4032;
};

}  // namespace app
