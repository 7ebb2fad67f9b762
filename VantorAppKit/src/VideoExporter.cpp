/*
 * Exports an edited video as a movie file, or hands back the clip itself when nothing has to be
 * rendered. exportMovie() reserves an output file in the temporary folder, sets up an
 * ExportSession with the audio mix and the video composition picked by chooseVideoComposition(),
 * and starts it. Results reach the caller through the main queue. From the moment exporting_ is
 * set, each outcome must go through finish(), which stops the progress timer and clears the flag;
 * until then further exports are answered with busy.
 */
#include <VantorAppKit/VideoExporter.h>

#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include <Platform/Dispatch/Dispatch.h>

namespace appkit {

namespace {

namespace dispatch = platform::dispatch;

constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Counted in bytes, not characters. It leaves room for the day, a counter and the extension, which
// are added after the cut.
constexpr std::size_t kMaxBaseNameBytes = 200;
constexpr int kMaxNameAttempts = 10000;

// Makes one file name component out of free text: "../a/b" becomes ".._a_b" and then, as a leading
// dot is replaced too, "_._a_b". An empty base stays empty, and the file is then named by its day
// alone.
std::string sanitisedBaseName(std::string_view base)
{
    std::string name;
    for (const char c : base) {
        const auto byte = static_cast<unsigned char>(c);
        name += (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\') ? '_' : c;
    }
    if (name.size() > kMaxBaseNameBytes) {
        // name[cut] is the first byte to be dropped. If a three-byte character fills bytes 199 to
        // 201, byte 200 is a continuation byte, so the cut moves back to 199 and the whole
        // character goes.
        std::size_t cut = kMaxBaseNameBytes;
        // Never in the middle of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    if (!name.empty() && name.front() == '.')
        name.front() = '_';
    return name;
}

}  // namespace

// Gives null for a null video. The filter provider may be null; looks are then not applied.
// exportMovie() calls shared_from_this(), so an exporter has to be owned by a shared_ptr, as it is
// here.
std::shared_ptr<VideoExporter> VideoExporter::make(std::shared_ptr<EditedVideo> video,
                                                   std::shared_ptr<FilterProvider> filterProvider)
{
    if (!video)
        return nullptr;
    return std::shared_ptr<VideoExporter>(new VideoExporter(std::move(video), std::move(filterProvider)));
}

VideoExporter::VideoExporter(std::shared_ptr<EditedVideo> video, std::shared_ptr<FilterProvider> filterProvider)
    : video_(std::move(video)), filterProvider_(std::move(filterProvider))
{
    if (const auto &whole = video_->fullClipEdit())
        cropSize_ = whole->cropSize();
}

VideoExporter::~VideoExporter()
{
    if (updateTimer_)
        updateTimer_->cancel();
}

// Day, month and year, two digits each, follow the base name with no separator, in local time. Two
// exports on one day therefore get the same name, which reserveOutputFile() tells apart.
std::string VideoExporter::outputBaseName(std::string_view baseFileName, std::chrono::system_clock::time_point date)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char day[16] = {};
    std::strftime(day, sizeof day, "%d-%m-%y", &local);
    return sanitisedBaseName(baseFileName) + day;
}

// Tries "name.ext", then "name-2.ext", "name-3.ext" and so on, up to the attempt limit.
std::expected<std::shared_ptr<ExportFile>, ExportFailure>
VideoExporter::reserveOutputFile(const std::filesystem::path &folder, std::string_view name, std::string_view extension)
{
    ExportFile::removeStale(folder);
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string file =
            attempt == 1 ? fmt::format("{}{}", name, extension) : fmt::format("{}-{}{}", name, attempt, extension);
        bool taken = false;
        auto claimed = ExportFile::claim(folder / file, &taken);
        // Only a taken name leads to another attempt. Any other failure is returned at once, since
        // a different name would not cure it.
        if (claimed || !taken)
            return claimed;
    }
    return std::unexpected(ExportFailure{ExportError::cannotCreateFile, "no free file name"});
}

// The mere presence of an edit counts, whatever it holds. False means that the first clip can be
// handed out unchanged, or that there is no clip at all; exportMovie() tells these two apart.
bool VideoExporter::exportingRequired() const
{
    if (video_->clips().size() > 1 || !video_->edits().empty() || video_->fullClipEdit() || !watermarks_.empty())
        return true;
    return cropSize_ && !(*cropSize_ == video_->size());
}

bool VideoExporter::filterIsPreappliedToWholeVideo() const
{
    for (const auto &[clip, edit] : video_->edits())
        if (!edit || !edit->filter() || !edit->filter()->isPreapplied)
            return false;
    return true;
}

Size VideoExporter::pictureSize() const
{
    return cropSize_ ? *cropSize_ : video_->size();
}

// Carries the whole-video edit's scale and translation over to a vertical axis that points the
// other way; the rotation and shear terms are set to zero.
AffineTransform VideoExporter::convertedTransformForFilter() const
{
    AffineTransform t;
    const auto &whole = video_->fullClipEdit();
    if (whole && whole->transform())
        t = *whole->transform();
    const double H = video_->size().height;
    const double C = whole && whole->cropSize() ? whole->cropSize()->height : H;
    // For a positive d the sum shortens to ty + d·H − C, so −Y is the gap between the crop's lower
    // edge and the picture's, measured upwards. With H = C = 1080, d = 2 and ty = −540, Y is −540
    // + 2160 − 1080 = 540 and the result −540: a centred zoom stays centred.
    const double Y = t.d > 0 ? t.ty + t.d * H - H + (H - C) : t.ty + t.d * H - H - (H - C);
    return AffineTransform{t.a, 0, 0, t.d, t.tx, -Y};
}

Image VideoExporter::watermarkOverlayImage() const
{
    if (watermarks_.empty())
        return nullptr;
    // The image has the cropped size, but the scale comes from the uncropped video, so cropping
    // does not change it.
    return renderWatermarks(watermarks_, pictureSize(), scaleForWatermarks(video_->size()));
}

// Takes the look's composition when there is a filter still to apply, the provider knows it and
// the look can make one; if any of these fails, the plain road is used. lastRoad_ records which it
// was.
VideoComposition VideoExporter::chooseVideoComposition()
{
    const auto &composition = video_->composition();
    const VideoComposition own = VideoComposition::withPropertiesOf(*composition);
    if (!filterIsPreappliedToWholeVideo()) {
        const auto reference = video_->filter();
        const auto look = reference && filterProvider_ ? filterProvider_->filter(*reference) : nullptr;
        if (look) {
            if (auto made = look->videoComposition(composition, convertedTransformForFilter(), watermarkOverlayImage(),
                                                   *video_, std::nullopt)) {
                // The look renders upright frames: the orientation stays in the picture.
                if (made->instructions.empty())
                    made->instructions = own.instructions;
                // A look may leave the timing open; the composition's own frame duration then
                // fills the gap.
                if (!made->frameDuration.isNumeric())
                    made->frameDuration = own.frameDuration;
                lastRoad_ = Road::look;
                return *made;
            }
        }
    }
    lastRoad_ = Road::plain;
    VideoComposition plain = own;
    const auto &whole = video_->fullClipEdit();
    const auto track = composition->firstTrack(media_type::video);
    if (whole && whole->transform() && track && !own.instructions.empty() &&
        !own.instructions.front().layerInstructions.empty()) {
        // The orientation as the track's own instruction draws it, then the edit's transform.
        const AffineTransform orientation = own.instructions.front().layerInstructions.front().transform;
        // One instruction over the full duration replaces the composition's own. The order
        // matters: the orientation turns the picture upright first, and the edit's transform
        // applies to the upright picture.
        plain.instructions = {VideoCompositionInstruction{
            TimeRange{MediaTime::zero(), composition->duration()},
            {VideoCompositionLayerInstruction{track->trackID, concatenating(orientation, *whole->transform())}}}};
    }
    // Set on this road only, because a look receives the watermark image as an argument above.
    plain.overlayImage = watermarkOverlayImage();
    return plain;
}

// The timer is stopped and the flag cleared before the completion runs, so the completion may
// start the next export without being told that the exporter is busy.
void VideoExporter::finish(ExportResult result, const std::function<void(ExportResult)> &completion)
{
    if (updateTimer_) {
        updateTimer_->cancel();
        updateTimer_.reset();
    }
    exporting_ = false;
    if (completion)
        completion(std::move(result));
}

void VideoExporter::exportMovie(std::string_view baseFileName, FileType fileType,
                                std::function<void(ExportResult)> completion)
{
    // For answers given before an export has begun. They are queued so that the completion does
    // not run inside exportMovie(), and they do not touch the exporter's state.
    auto later = [completion](ExportResult result) {
        dispatch::Queue::main()->async([completion, result = std::move(result)] {
            if (completion)
                completion(result);
        });
    };
    // This answer must not go through finish(), which would stop the timer and clear the flag of
    // the export still running.
    if (exporting_) {
        later(std::unexpected(ExportFailure{ExportError::busy, {}}));
        return;
    }
    if (!exportingRequired()) {
        lastRoad_ = Road::original;
        const auto clips = video_->clips();
        if (clips.empty())
            later(std::unexpected(ExportFailure{ExportError::nothingToExport, {}}));
        else
            later(ExportedMovie{clips.front(), true});
        return;
    }
    for (const auto &asset : video_->assets())
        if (auto failure = asset->loadError()) {
            later(std::unexpected(ExportFailure{ExportError::cannotDecode,
                                                fmt::format("{}: {}", asset->url().string(), failure->description())}));
            return;
        }

    exporting_ = true;
    // The exporter owns the timer, so a strong pointer in its handler would be a cycle that keeps
    // both alive.
    std::weak_ptr<VideoExporter> weak = weak_from_this();
    updateTimer_ = dispatch::Timer::make(nullptr);
    updateTimer_->setEventHandler([weak] {
        auto self = weak.lock();
        if (self && self->exporting_ && self->progressUpdate_)
            self->progressUpdate_(self->exporter_ ? self->exporter_->progress() : 0.0f);
    });
    updateTimer_->schedule(kProgressInterval, kProgressInterval);
    updateTimer_->resume();

    // Captured by the callbacks below, this keeps the exporter alive until the result is
    // delivered, even if the caller lets go of it.
    auto self = shared_from_this();
    auto reserved = reserveOutputFile(std::filesystem::temp_directory_path(), outputBaseName(baseFileName, std::chrono::system_clock::now()),
                                      fileExtension(fileType));
    if (!reserved) {
        dispatch::Queue::main()->async([self, completion, failure = reserved.error()] {
            self->finish(std::unexpected(failure), completion);
        });
        return;
    }
    // Read now, because the reservation is moved into the session below and the completion still
    // needs the path.
    const std::filesystem::path output = (*reserved)->url();
    video_->prepareForExport();
    exporter_ = ExportSession::make(video_->composition(), ExportPreset::highestQuality);
    if (!exporter_) {
        reserved->reset();  // its partial goes
        dispatch::Queue::main()->async([self, completion] {
            self->finish(std::unexpected(ExportFailure{ExportError::nothingToExport, "no composition"}), completion);
        });
        return;
    }
    exporter_->setAudioMix(video_->audioMix());
    exporter_->setOutputFile(std::move(*reserved));
    exporter_->setOutputFileType(FileType::mpeg4);
    exporter_->setShouldOptimizeForNetworkUse(true);
    VideoComposition composition = chooseVideoComposition();
    // Applied whichever road was chosen, so the movie has the crop's size, or the video's when
    // there is no crop.
    composition.renderSize = pictureSize();
    exporter_->setVideoComposition(std::move(composition));
    std::shared_ptr<ExportSession> session = exporter_;
    session->exportAsynchronously([self, session, completion, output] {
        // Back to the main queue before finish() touches the timer and the flag. The captured
        // session, not exporter_, is asked for its status, so the answer belongs to this export.
        // Any status but completed is reported as a failure, with writeFailed when the session
        // names no error.
        dispatch::Queue::main()->async([self, session, completion, output] {
            if (session->status() == ExportStatus::completed)
                self->finish(ExportedMovie{output, false}, completion);
            else
                self->finish(std::unexpected(session->error().value_or(ExportFailure{ExportError::writeFailed, {}})),
                             completion);
        });
    });
}

// exporter_ outlives its export, hence the check of exporting_. The flag is not cleared here: the
// exporter stays busy until the session's callback has reached finish().
void VideoExporter::cancel()
{
    if (exporter_ && exporting_)
        exporter_->cancelExport();
}

}  // namespace appkit
