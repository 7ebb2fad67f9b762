#pragma once
// Renders one edited project into one MPEG-4 movie in the temporary folder,
// through the project's look or, without one, through the project's
// orientation and full-clip transform, with the watermark elements drawn over
// every frame.
//
// Roads. A project that needs no rendering (one clip, no clip edits, no
// full-clip edit, no crop other than its size, no watermarks) is handed back as
// its own clip, marked original: the caller must not delete or move it. Else the
// project switches to its export build and is rendered: on the look road when
// some clip edit has a look that is not pre-applied and the provider turns the
// project's look into a look that gives a video composition (the watermarks
// reach the picture only as the overlay it was given; frames reach it upright,
// turned by the orientation), else on the plain road (the orientation followed
// by the full-clip edit's transform, the watermarks drawn over the frames).
// The picture is the crop size, else the project's size.
//
// Names. The output is "<base name><dd-MM-yy>" with ".mp4" for the MPEG-4 file
// type and ".mov" for any other (the movie is an MPEG-4 file whatever the file
// type: the type only names it) in the temporary folder, the base
// name with separators and control characters replaced and a leading dot made
// "_"; when that name is taken "-2", "-3" … go before the extension. The movie
// is written under a hidden partial name beside its final name (ExportFile) and
// renamed to it, synced, before the completion: a failed, cancelled or killed
// export leaves no file under the final name. A name is taken by a file or by a
// live export's partial; the partials of dead exports are removed at the next
// export and take no name.
//
// Completion. Every exportMovie() call completes exactly once, on the main
// queue: with the movie, or with a failure (cancelled, a second export while
// one runs, a source that cannot be read, nothing to export, write errors).
// The progress callback ticks every 0.1 s on the main queue while rendering
// and never after the completion.
//
// Thread rules: main thread only (the completion and the ticks come through the
// main queue).

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/ExportSession.h>
#include <VantorAppKit/WatermarkElement.h>

namespace platform::dispatch {
class Timer;
}

namespace appkit {

struct ExportedMovie {
    std::filesystem::path url;
    // The project's own clip, handed back unrendered: not the caller's to delete.
    bool isOriginal = false;
};
using ExportResult = std::expected<ExportedMovie, ExportFailure>;

class VideoExporter : public std::enable_shared_from_this<VideoExporter> {
public:
    enum class Road : std::uint8_t { none, original, look, plain };

    static std::shared_ptr<VideoExporter> make(std::shared_ptr<EditedVideo> video,
                                               std::shared_ptr<FilterProvider> filterProvider);
    ~VideoExporter();

    const std::shared_ptr<EditedVideo> &editedVideo() const { return video_; }
    const std::optional<Size> &cropSize() const { return cropSize_; }
    void setCropSize(std::optional<Size> size) { cropSize_ = size; }
    const std::vector<WatermarkElement> &watermarks() const { return watermarks_; }
    void setWatermarks(std::vector<WatermarkElement> watermarks) { watermarks_ = std::move(watermarks); }
    const std::optional<Size> &previewSize() const { return previewSize_; }
    void setPreviewSize(std::optional<Size> size) { previewSize_ = size; }
    void setProgressUpdate(std::function<void(float)> update) { progressUpdate_ = std::move(update); }

    // `export` is a keyword of the language: the operation is exportMovie.
    void exportMovie(std::string_view baseFileName, FileType fileType, std::function<void(ExportResult)> completion);
    // Cancels the running export (it completes as cancelled); nothing otherwise.
    void cancel();

    bool exportingRequired() const;
    // The full-clip transform in the look's picture space (y up), with the crop.
    AffineTransform convertedTransformForFilter() const;
    // The watermarks drawn at the picture size; null without watermarks.
    Image watermarkOverlayImage() const;
    // The road of the latest export.
    Road lastRoad() const { return lastRoad_; }

    // "<sanitised base><dd-MM-yy in local time>" (no extension).
    static std::string outputBaseName(std::string_view baseFileName, std::chrono::system_clock::time_point date);
    // Claims the first free name of "<folder>/<name><ext>", "<name>-2<ext>", …
    // (ExportFile::claim), after removing the partials of dead exports there.
    static std::expected<std::shared_ptr<ExportFile>, ExportFailure>
    reserveOutputFile(const std::filesystem::path &folder, std::string_view name, std::string_view extension);

private:
    VideoExporter(std::shared_ptr<EditedVideo> video, std::shared_ptr<FilterProvider> filterProvider);
    bool filterIsPreappliedToWholeVideo() const;
    Size pictureSize() const;
    VideoComposition chooseVideoComposition();
    void finish(ExportResult result, const std::function<void(ExportResult)> &completion);

    std::shared_ptr<EditedVideo> video_;
    std::optional<Size> cropSize_;
    std::vector<WatermarkElement> watermarks_;
    std::optional<Size> previewSize_;
    std::shared_ptr<FilterProvider> filterProvider_;
    std::function<void(float)> progressUpdate_;
    std::shared_ptr<platform::dispatch::Timer> updateTimer_;
    std::shared_ptr<ExportSession> exporter_;
    bool exporting_ = false;
    Road lastRoad_ = Road::none;
};

}  // namespace appkit
