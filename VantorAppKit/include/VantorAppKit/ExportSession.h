#pragma once
// Renders an asset (a composition) with its audio mix into one movie file on
// the FFmpeg libraries: H.264 video (10-bit HEVC at the highest quality when the
// first clip has more than 8 bits) through a video composition (transform,
// overlay, look), every clip in the first clip's colour, and AAC sound (each span retimed to its length on the
// composition with its pitch kept, the mix's volume ramps applied), in an
// MPEG-4 or QuickTime file, its index first when asked (network use).
//
// A session exports once. exportAsynchronously() returns at once; the work
// runs on a global dispatch queue (the pictures decoded and drawn on a thread
// of its own, a few frames ahead of the encoder) and the handler is called
// exactly once, on that queue, after status() has become completed, failed or
// cancelled.
// progress() grows from 0 to 1 while it runs. The movie is written under a
// hidden partial name beside the output URL (ExportFile: claimed by the session,
// or by the caller beforehand) and renamed to the output URL, synced, before the
// export completes; an existing file there fails the export with
// cannotCreateFile, and a failed, cancelled or killed export leaves nothing
// under that name. A source file that cannot be read or decoded fails the
// export with cannotDecode.
//
// Thread rules: the setters before the export, on one thread; status(),
// progress(), error() and cancelExport() from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <VantorAppKit/Composition.h>
#include <VantorAppKit/CompositionExport.h>
#include <VantorAppKit/ExportFile.h>
#include <VantorAppKit/VideoComposition.h>

namespace appkit {

enum class FileType : std::uint8_t { mpeg4, quickTimeMovie };
// The file name extension of a type's container (".mp4", ".mov").
const char *fileExtension(FileType type);

enum class ExportPreset : std::uint8_t {
    highestQuality,  // x264 "medium", constant quality 18; x265 Main 10 for a deeper first clip
    mediumQuality,   // x264 "veryfast", constant quality 23
};

enum class ExportStatus : std::uint8_t { unknown, exporting, completed, failed, cancelled };

class ExportSession : public std::enable_shared_from_this<ExportSession> {
public:
    static std::shared_ptr<ExportSession> make(std::shared_ptr<const Asset> asset, ExportPreset preset);
    ~ExportSession();

    void setAudioMix(AudioMix mix) { audioMix_ = std::move(mix); }
    void setOutputURL(std::filesystem::path url) { outputURL_ = std::move(url); }
    const std::filesystem::path &outputURL() const { return outputURL_; }
    void setOutputFileType(FileType type) { fileType_ = type; }
    void setShouldOptimizeForNetworkUse(bool optimize) { fastStart_ = optimize; }
    // Without one, the asset's own properties (VideoComposition::withPropertiesOf).
    void setVideoComposition(std::optional<VideoComposition> composition) { videoComposition_ = std::move(composition); }
    // The caller claimed the output already (the URL becomes the file's).
    void setOutputFile(std::shared_ptr<ExportFile> file)
    {
        if (file)
            outputURL_ = file->url();
        file_ = std::move(file);
    }

    void exportAsynchronously(std::function<void()> handler);
    // Asks a running export to stop; it ends as cancelled. Before the export
    // starts it makes the export end as cancelled at once.
    void cancelExport();

    ExportStatus status() const { return status_.load(); }
    float progress() const { return progress_.load(); }
    std::optional<ExportFailure> error() const;

private:
    ExportSession(std::shared_ptr<const Asset> asset, ExportPreset preset)
        : asset_(std::move(asset)), preset_(preset)
    {
    }
    std::optional<ExportFailure> run();

    std::shared_ptr<const Asset> asset_;
    ExportPreset preset_;
    AudioMix audioMix_;
    std::filesystem::path outputURL_;
    FileType fileType_ = FileType::mpeg4;
    bool fastStart_ = false;
    std::shared_ptr<ExportFile> file_;  // the exporting thread's once the export starts
    std::optional<VideoComposition> videoComposition_;

    std::atomic<ExportStatus> status_{ExportStatus::unknown};
    std::atomic<float> progress_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> started_{false};
    mutable std::mutex mutex_;
    std::optional<ExportFailure> error_;
};

}  // namespace appkit
