/*
 * Answers the recorder's writing calls from a script and counts them, so a test can steer a
 * recording without a real movie file. The recorder calls in from its own queues while the test
 * reads counters or steps in from its thread, so one mutex guards the state they share; the script
 * stays as it was given. A failure is final: whether a refused frame or failNow() set it, nothing
 * clears it, and readiness, sound appends and error() all follow it. The only wait is in
 * startWriting, which a script can hold until release().
 */
#pragma once
// A movie writer for tests whose answers the test sets.

#include <Camera/VideoFileRecorder.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace camera_test {


// A writer whose answers the test sets: whether writing starts (and whether it
// waits for the test first), which appends it refuses, and its error.
class ScriptedWriter final : public camera::RecordingWriter {
public:
    struct Script {
        bool startSucceeds = true;
        bool holdStart = false;        // startWriting waits for release()
        int refuseVideoAfter = -1;     // the n-th video append (0-based) and later are refused
        std::string appendError = "Writing the movie file failed: No space left on device";
    };
    explicit ScriptedWriter(Script script) : script_(std::move(script)) {}

    // The writer fails on its own (its encoder thread met a full disk).
    void failNow()
    {
        // Nobody is called back: the recorder learns of the failure when it next asks for
        // readiness or the error, or appends sound.
        std::lock_guard lock(mutex_);
        failed_ = true;
    }
    void release()
    {
        // The flag stays set, so a release that comes before startWriting isn't lost; that call
        // then doesn't wait at all.
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }
    bool startWritingCalled() const
    {
        std::lock_guard lock(mutex_);
        return startCalled_;
    }
    int videoAppends() const
    {
        std::lock_guard lock(mutex_);
        return videoAppends_;
    }
    int audioAppends() const
    {
        std::lock_guard lock(mutex_);
        return audioAppends_;
    }
    bool sessionStarted() const
    {
        std::lock_guard lock(mutex_);
        return sessionStart_.has_value();
    }
    // Returns a copy, which the test can go through without holding the lock.
    std::vector<std::shared_ptr<platform::media::AssetWriterInput>> extraInputs() const
    {
        std::lock_guard lock(mutex_);
        return extra_;
    }

    std::vector<platform::media::MetadataItem> metadata() const override
    {
        std::lock_guard lock(mutex_);
        return metadata_;
    }
    void setMetadata(std::vector<platform::media::MetadataItem> items) override
    {
        std::lock_guard lock(mutex_);
        metadata_ = std::move(items);
    }
    // Takes any settings that are a JSON object, even an empty one, and refuses everything else,
    // such as null.
    bool canApply(const platform::media::OutputSettings &settings, platform::media::FourCharCode) const override { return settings.is_object(); }
    bool addVideoInput(const platform::media::OutputSettings &, const platform::media::FormatDescription &, const platform::media::AffineTransform &,
                       std::int32_t) override
    {
        std::lock_guard lock(mutex_);
        video_ = true;
        return true;
    }
    void addAudioInput(const platform::media::OutputSettings &, const std::optional<platform::media::FormatDescription> &) override
    {
        std::lock_guard lock(mutex_);
        audio_ = true;
    }
    void addInput(const std::shared_ptr<platform::media::AssetWriterInput> &input) override
    {
        std::lock_guard lock(mutex_);
        extra_.push_back(input);
    }
    bool hasInput(Track track) const override
    {
        std::lock_guard lock(mutex_);
        return track == Track::video ? video_ : audio_;
    }
    void setMovieTimeScale(std::int32_t) override {}
    void setFragmentIntervals(platform::media::Time, platform::media::Time) override {}
    bool startWriting() override
    {
        // A unique_lock, because the wait has to give up the mutex; otherwise release() could
        // never get in to end it. The call is noted before the wait, so a test can see that the
        // writer is being held.
        std::unique_lock lock(mutex_);
        startCalled_ = true;
        if (script_.holdStart)
            wake_.wait(lock, [&] { return released_; });
        return script_.startSucceeds;
    }
    void startSession(platform::media::Time time) override
    {
        std::lock_guard lock(mutex_);
        sessionStart_ = time;
    }
    // A track that was never added isn't ready either.
    bool isReadyForMoreMediaData(Track track) const override
    {
        std::lock_guard lock(mutex_);
        return !failed_ && (track == Track::video ? video_ : audio_);
    }
    bool appendPixelBuffer(std::shared_ptr<platform::media::PixelBuffer>, platform::media::Time) override
    {
        std::lock_guard lock(mutex_);
        // Only frames that were taken are counted. With a limit of 1 the first frame raises the
        // count to 1, and from then on each frame is refused, as the count no longer moves.
        if (script_.refuseVideoAfter >= 0 && videoAppends_ >= script_.refuseVideoAfter) {
            failed_ = true;
            return false;
        }
        ++videoAppends_;
        return true;
    }
    bool appendAudio(const std::shared_ptr<platform::media::SampleBuffer> &) override
    {
        std::lock_guard lock(mutex_);
        // Counted even when the append is refused, unlike video.
        ++audioAppends_;
        return !failed_;
    }
    void markInputsAsFinished() override {}
    // The completion runs inside this call, so the caller must be prepared for it before
    // finishWriting returns.
    void finishWriting(std::function<void()> completion) override { completion(); }
    std::optional<platform::media::WriterFailure> error() const override
    {
        std::lock_guard lock(mutex_);
        if (!failed_)
            return std::nullopt;
        return platform::media::WriterFailure{platform::media::WriterError::diskFull, "No space left on device"};
    }
    std::string description() const override { return "<ScriptedWriter>"; }

private:
    Script script_;
    // Mutable, so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false, startCalled_ = false, video_ = false, audio_ = false, failed_ = false;
    int videoAppends_ = 0, audioAppends_ = 0;
    std::optional<platform::media::Time> sessionStart_;
    std::vector<platform::media::MetadataItem> metadata_;
    std::vector<std::shared_ptr<platform::media::AssetWriterInput>> extra_;
};

}  // namespace camera_test
