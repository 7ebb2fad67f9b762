// The recorder's state machine and the recording delegate's answers, on a
// scripted writer.

#include <Camera/CameraQueues.h>
#include <Camera/VideoCapture.h>
#include <Camera/VideoFileRecorder.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ScriptedWriter.h"

#include <condition_variable>
#include <latch>
#include <thread>
#include <mutex>

using namespace camera;
using namespace platform::media;
using camera_test::ScriptedWriter;
using platform::dispatch::MainQueue;

namespace {

// One reply to an append, copied out of the callback so that it can be checked afterwards. The
// tests read the reason only for appends they expect to be refused.
struct Answer {
    bool taken;
    std::optional<MediaAppendFailureReason> reason;
};

// Runs the real recorder on a ScriptedWriter, which the writer factory hands out in place of a
// file writer. The test thread plays the main queue, so the tests must pump that queue themselves,
// through settle or runUntil, before they look at anything that arrives there.
class RecorderState : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::bindToCurrentThread();
        // The log belongs to the whole process, so a line left by an earlier test could satisfy
        // logged().
        platform::log::LogStore::currentProcess().clear();
        // The process id keeps test programs that run side by side out of each other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("vantor-recorder-" + std::to_string(::getpid()));
        // The script is copied when a recorder asks for its writer, so a test must set script_
        // before it prepares or starts a recording; a later change has no effect on that writer.
        setRecordingWriterFactory([this](const std::filesystem::path &) {
            writer_ = std::make_shared<ScriptedWriter>(script_);
            return std::expected<std::shared_ptr<RecordingWriter>, WriterFailure>(writer_);
        });
    }
    void TearDown() override
    {
        // A test that ended early may have left startWriting waiting for release(), and that
        // thread would then never come back. The pointer is null when no recorder was made.
        if (writer_)
            writer_->release();
        settle();
        // The factory holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed. Settling comes first, so that work still queued runs while the fixture is
        // whole.
        setRecordingWriterFactory(nullptr);
        // Does no harm when the folder was never created: remove_all then just removes nothing.
        std::filesystem::remove_all(dir_);
    }
    // Lets work that is under way come to rest. An empty sync returns once the blocks queued
    // before it on a serial queue have run, so nothing here depends on sleeping for some length of
    // time.
    void settle()
    {
        // Blocks hop between queues, and one pass misses work that goes back to a queue already
        // visited. Three passes bound the chain this can follow; a longer one needs a runUntil on
        // its result.
        for (int i = 0; i < 3; ++i) {
            (void)platform::dispatch::Queue::global()->sync([] {});
            (void)queues::assetFile()->sync([] {});
            (void)queues::camera()->sync([] {});
            // Drained last, so that blocks which the other queues posted to the main queue in this
            // round still run in it.
            MainQueue::drain();
        }
    }
    // Takes a new recorder through to the recording state with one video and one audio track. The
    // movie lies in a folder that doesn't exist yet, so preparing has to create it.
    std::shared_ptr<VideoFileRecorder> preparedRecorder()
    {
        auto recorder = *VideoFileRecorder::make(dir_ / "nested" / "movie.mov", std::nullopt);
        // Both tracks must be added before prepareToRecord; once the recorder has left idle, it
        // ignores new ones and only logs that.
        recorder->addVideoTrack({FormatDescription{pixel_format::yuv420BiPlanarVideoRange, {64, 48}, {}},
                                 OutputSettings::object(), platform::capture::VideoOrientation::landscapeRight, false});
        recorder->addAudioTrack({std::nullopt, OutputSettings::object()});
        bool prepared = false;
        // Blocks this thread until the answer is in. The callback sets the flag before it counts
        // down, so the flag is safe to read after the wait. An answer sent through the main queue
        // would hang here, since this is the thread that drains it.
        std::latch done(1);
        recorder->prepareToRecord([&](bool ok) {
            prepared = ok;
            done.count_down();
        });
        done.wait();
        // EXPECT, because the fatal ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_TRUE(prepared);
        return recorder;
    }
    // Appends one frame and returns its answer; frame n is stamped n/30 s, so frame 15 lies at 0.5
    // s. The sync empties the writing queue, so the callback has written to the local variable
    // before this function returns.
    Answer appendVideo(VideoFileRecorder &recorder, std::int64_t frame)
    {
        std::optional<Answer> answer;
        recorder.append(PixelBuffer::make(64, 48, pixel_format::yuv420BiPlanarVideoRange), Time::make(frame, 30),
                        [&](bool taken, std::optional<MediaAppendFailureReason> reason) { answer = Answer{taken, reason}; });
        (void)queues::assetFile()->sync([] {});
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Answer{false, std::nullopt});
    }
    // For sound that is answered at once, which means after the first frame. Sound ahead of that
    // frame is held back, and its callback would outlive the local answer used here.
    Answer appendAudio(VideoFileRecorder &recorder)
    {
        std::optional<Answer> answer;
        // With one channel of 16 bits, 320 bytes are 160 samples, or about 3.3 ms at 48000 Hz.
        recorder.append(SampleBuffer::makeAudio(AudioStreamBasicDescription::pcm(48000, 1, 16),
                                                std::vector<std::uint8_t>(320), Time::make(0, 48000)),
                        [&](bool taken, std::optional<MediaAppendFailureReason> reason) { answer = Answer{taken, reason}; });
        (void)queues::assetFile()->sync([] {});
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(Answer{false, std::nullopt});
    }
    // Counts the callbacks instead of noting that they came, so a second call shows up as 2. Use a
    // new one for each finish, as the counts add up.
    struct Finished {
        int calls = 0;
        int beganSaving = 0;
        std::optional<std::filesystem::path> url;
        std::optional<std::string> error;
    };
    // The callbacks write into the caller's object, so it must outlive them. One sync is enough
    // for that, because the scripted writer completes finishWriting within the call.
    void finish(VideoFileRecorder &recorder, Finished &out)
    {
        recorder.finishRecording([&] { ++out.beganSaving; },
                                 [&](std::optional<std::filesystem::path> url, std::optional<std::string> error) {
                                     ++out.calls;
                                     out.url = url;
                                     out.error = error;
                                 });
        (void)queues::assetFile()->sync([] {});
    }
    // Reads from the earliest time, so it gives every message since the last clear(). A log that
    // can't be read counts as empty.
    std::vector<std::string> logLines() const
    {
        std::vector<std::string> out;
        for (const auto &e : platform::log::LogStore::currentProcess()
                                 .entries(std::chrono::system_clock::time_point{})
                                 .value_or(std::vector<platform::log::Entry>{}))
            out.push_back(e.message);
        return out;
    }
    // Compares whole messages; part of a message doesn't match.
    bool logged(const std::string &text) const
    {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    ScriptedWriter::Script script_;
    // The writer made last, null until a recorder has asked for one. Each new recording replaces
    // it, so its counters then start from zero again.
    std::shared_ptr<ScriptedWriter> writer_;
    std::filesystem::path dir_;
};

using Kind = MediaAppendFailureReason::Kind;

}  // namespace

// Sound that comes before the first frame waits for it (a loaded machine hands the
// first frame on late; the writer keeps what lies after the frame's time): it is
// answered and appended once the frame has started the movie, or answered as not
// recorded when the recording ends without a frame.
TEST_F(RecorderState, AudioBeforeTheFirstFrameWaitsForItAndTheMovieStartsAtTheFrame)
{
    // Appends sound without expecting an answer yet. The answer goes into the caller's variable,
    // which has to live until the recorder replies, perhaps only when the recording ends.
    auto early = [](VideoFileRecorder &recorder, std::optional<Answer> &answer) {
        recorder.append(SampleBuffer::makeAudio(AudioStreamBasicDescription::pcm(48000, 1, 16),
                                                std::vector<std::uint8_t>(320), Time::make(0, 48000)),
                        [&answer](bool taken, std::optional<MediaAppendFailureReason> reason) { answer = Answer{taken, reason}; });
        (void)queues::assetFile()->sync([] {});
    };
    {
        auto recorder = preparedRecorder();
        EXPECT_TRUE(std::filesystem::is_directory(dir_ / "nested"));
        EXPECT_EQ(recorder->status(), RecordingStatus::recording);
        std::optional<Answer> first, second;
        early(*recorder, first);
        early(*recorder, second);
        EXPECT_FALSE(first.has_value()) << "waits for the first frame";
        EXPECT_FALSE(writer_->sessionStarted());
        EXPECT_EQ(writer_->audioAppends(), 0);
        // Frame 7 lies at 7/30 s, about 0.23 s, while the held sound is stamped 0. This one append
        // starts the session, then passes on both held buffers and answers them, all before the
        // writing queue is empty again.
        EXPECT_TRUE(appendVideo(*recorder, 7).taken);
        EXPECT_TRUE(writer_->sessionStarted());
        ASSERT_TRUE(first.has_value() && second.has_value());
        EXPECT_TRUE(first->taken && second->taken);
        EXPECT_EQ(writer_->audioAppends(), 2);
        // With the session open, sound no longer waits: this buffer is answered in the same pass
        // and becomes the third append.
        EXPECT_TRUE(appendAudio(*recorder).taken);
        EXPECT_EQ(writer_->audioAppends(), 3);
    }
    {
        // A second recorder brings a new writer, so the audio count below starts from zero and not
        // from the three appends above.
        auto recorder = preparedRecorder();
        std::optional<Answer> held;
        early(*recorder, held);
        EXPECT_FALSE(held.has_value());
        Finished finished;
        finish(*recorder, finished);
        ASSERT_TRUE(held.has_value()) << "answered when the recording ends without a frame";
        EXPECT_FALSE(held->taken);
        EXPECT_EQ(held->reason->kind, Kind::recordingNotStarted);
        EXPECT_EQ(writer_->audioAppends(), 0);
        // A movie without a picture is not handed on as a recording.
        EXPECT_EQ(finished.calls, 1);
        EXPECT_FALSE(finished.url);
        EXPECT_EQ(finished.error, "The recording ended before its first frame.");
        // The scripted writer reported no error here; the missing picture alone turns the end into
        // a failure.
        EXPECT_EQ(recorder->status(), RecordingStatus::failed);
    }
}

TEST_F(RecorderState, TransitionsAndAnswersOfEachOperation)
{
    // One recording per row: what the writer refuses, how many frames are offered, and the state
    // and answers expected at the end.
    struct Case {
        const char *name;
        int refuseVideoAfter;
        int videoFrames;                      // appended after preparing
        bool finishTwice;
        Kind lastAppendKind;                  // answer of one more frame after those
        RecordingStatus afterFinish;
        bool finishedWithURL;
        bool finishedWithError;
    };
    // In the second row the limit is 1: frame 0 is taken, frame 1 is refused by the writer, and
    // frame 2 is turned away because the recording has already failed. A limit of -1 refuses
    // nothing.
    const Case cases[] = {
        {"plain recording", -1, 3, false, Kind::recordingNotStarted, RecordingStatus::finished, true, false},
        {"append failure then finish", 1, 3, false, Kind::recordingNotStarted, RecordingStatus::failed, true, true},
        {"finish twice", -1, 2, true, Kind::recordingNotStarted, RecordingStatus::finished, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        platform::log::LogStore::currentProcess().clear();
        // Must come before preparedRecorder(), which creates the writer from a copy of the script.
        // Resetting it keeps one row's limit out of the next.
        script_ = {};
        script_.refuseVideoAfter = c.refuseVideoAfter;
        auto recorder = preparedRecorder();
        std::vector<Answer> answers;
        for (int i = 0; i < c.videoFrames; ++i)
            answers.push_back(appendVideo(*recorder, i));
        if (c.refuseVideoAfter >= 0) {
            EXPECT_TRUE(answers[0].taken);
            EXPECT_FALSE(answers[1].taken);
            EXPECT_EQ(answers[1].reason->kind, Kind::writerError);
            // The part after the colon is the text that the scripted writer's error() returns.
            EXPECT_EQ(answers[1].reason->error, "The disk is full: No space left on device");
            EXPECT_EQ(answers[2].reason->kind, Kind::recordingNotStarted);  // after the failure
            EXPECT_EQ(recorder->status(), RecordingStatus::failed);
        }
        Finished first;
        finish(*recorder, first);
        EXPECT_EQ(first.calls, 1);
        // A recording that failed part way is saved too: finishing announces the saving, and the
        // file comes together with the error, so the frames written before the failure are still
        // handed on.
        EXPECT_EQ(first.beganSaving, 1);
        EXPECT_EQ(recorder->status(), c.afterFinish);
        EXPECT_EQ(first.url.has_value(), true);
        EXPECT_EQ(first.error.has_value(), c.finishedWithError);
        // A late frame is turned away because of the recorder's state, also in the row where the
        // writer had failed, so the reason is no longer the writer's error.
        EXPECT_EQ(appendVideo(*recorder, 99).reason->kind, c.lastAppendKind);
        if (c.finishTwice) {
            // A repeated finish still calls back once, but with neither file nor error, and
            // without announcing any saving. Callers that wait for the callback therefore don't
            // hang, and the movie isn't handed on twice.
            Finished second;
            finish(*recorder, second);
            EXPECT_EQ(second.calls, 1);
            EXPECT_EQ(second.beganSaving, 0);
            EXPECT_FALSE(second.url || second.error);
            EXPECT_TRUE(logged("Can't finish a finished recording"));
            EXPECT_TRUE(logged("Won't finish recording – status is finished"));
        }
    }
}

// Follows one recorder that never gets to record: first idle, then stuck in preparing because it
// has no video track.
TEST_F(RecorderState, RefusalsBeforeRecording)
{
    auto recorder = *VideoFileRecorder::make(dir_ / "movie.mov", std::nullopt);
    // Frames and finishing before preparing: refused at once, answered once.
    std::optional<Answer> answer;
    recorder->append(PixelBuffer::make(64, 48, pixel_format::yuv420BiPlanarVideoRange), Time::make(0, 30),
                     [&](bool taken, auto reason) { answer = Answer{taken, reason}; });
    ASSERT_TRUE(answer);  // synchronously, never on the writing queue
    EXPECT_EQ(answer->reason->kind, Kind::recordingNotStarted);
    EXPECT_TRUE(logged("Not ready to record yet"));
    Finished finished;
    // Finishing while idle is answered too, without a file.
    finish(*recorder, finished);
    EXPECT_EQ(finished.calls, 1);
    EXPECT_FALSE(finished.url);
    EXPECT_TRUE(logged("Won't finish recording – status is idle"));
    // Without a video track the prepare fails and the status stays preparing.
    bool prepared = true;
    std::latch done(1);
    recorder->prepareToRecord([&](bool ok) {
        prepared = ok;
        done.count_down();
    });
    done.wait();
    EXPECT_FALSE(prepared);
    // The recorder leaves idle before it finds the video track missing and doesn't go back, so
    // this recorder can't be prepared a second time.
    EXPECT_EQ(recorder->status(), RecordingStatus::preparingToRecord);
    bool again = true;
    // No latch this time: the refusal is given within the call, so the result can be read on the
    // next line.
    recorder->prepareToRecord([&](bool ok) { again = ok; });
    EXPECT_FALSE(again);
    EXPECT_TRUE(logged("Already prepared, cannot prepare again"));
    // Tracks added after preparing are ignored.
    recorder->addVideoTrack({});
    EXPECT_TRUE(logged("Cannot add tracks while not idle"));
}

TEST_F(RecorderState, TransformsOfEachOrientation)
{
    using platform::capture::VideoOrientation;
    struct Case {
        VideoOrientation orientation;
        bool mirror;
        AffineTransform expected;
    };
    // landscapeRight without mirroring is the identity. Mirroring changes the sign of a and c and
    // leaves b and d alone: portrait goes from c = -1 to c = 1, landscapeRight from a = 1 to a =
    // -1.
    const Case cases[] = {
        {VideoOrientation::portrait, false, {0, 1, -1, 0, 0, 0}},
        {VideoOrientation::portrait, true, {0, 1, 1, 0, 0, 0}},
        {VideoOrientation::portraitUpsideDown, false, {0, -1, 1, 0, 0, 0}},
        {VideoOrientation::landscapeLeft, false, {-1, 0, 0, -1, 0, 0}},
        {VideoOrientation::landscapeRight, false, {1, 0, 0, 1, 0, 0}},
        {VideoOrientation::landscapeRight, true, {-1, 0, 0, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        const auto t = VideoFileRecorder::videoTransform(c.orientation, c.mirror);
        // The tolerance allows for matrices built from sine and cosine, where cos(pi/2) comes out
        // near 6e-17 and not as an exact 0.
        EXPECT_NEAR(t.a, c.expected.a, 1e-12) << int(c.orientation) << c.mirror;
        EXPECT_NEAR(t.b, c.expected.b, 1e-12) << int(c.orientation) << c.mirror;
        EXPECT_NEAR(t.c, c.expected.c, 1e-12) << int(c.orientation) << c.mirror;
        EXPECT_NEAR(t.d, c.expected.d, 1e-12) << int(c.orientation) << c.mirror;
    }
}

// ---------------------------------------------------------------------------
// The delegate: every start and every stop is answered exactly once.

namespace {

// Turns the delegate calls into short lines in the order they come, so a test can compare the
// whole history at once, and a missing, doubled or misplaced report fails it. Frames and audio
// levels leave no line, so the lists don't depend on how many buffers were fed.
class VideoReports final : public QCameraVideoDelegate {
public:
    std::vector<std::string> calls;  // main thread only
    void audioLevelsUpdated(const std::vector<AudioChannelLevels> &) override {}
    void videoFrameCaptured(const std::shared_ptr<PixelBuffer> &, const FormatDescription &, Time, bool) override {}
    void videoRecordingStarted(const std::filesystem::path &) override { calls.push_back("started"); }
    void videoRecordingBeganSaving() override { calls.push_back("beganSaving"); }
    void videoRecordingFinished(const std::optional<std::filesystem::path> &url,
                                const std::optional<std::string> &error) override
    {
        // Shows which of the two arguments were given: "finished url error" is a movie handed on
        // together with an error.
        calls.push_back(std::string("finished") + (url ? " url" : "") + (error ? " error" : ""));
    }
    void videoRecordingFailed(const CameraError &error) override { calls.push_back("failed " + error.message()); }
    void sampleBufferDropped(DroppedBufferType type, DroppedBufferReason reason) override
    {
        calls.push_back(std::string("dropped ") + rawValue(type) + " " + rawValue(reason));
    }
    void mediaAppendFailed(const MediaAppendFailureReason &reason) override
    {
        calls.push_back(reason.outOfStorage ? "appendFailed outOfStorage" : "appendFailed");
    }
};

// The answer to one stop, with counters that reveal a callback made twice.
struct StopAnswer {
    int calls = 0;
    int beganSaving = 0;
    std::optional<std::filesystem::path> url;
    std::optional<std::string> assetID;
    std::optional<std::string> error;
};

}  // namespace

// Tests the same recorder and scripted writer from one level up, through the capture delegate.
// Buffers go in through didOutput, start and stop are called on the camera queue, and the reports
// are collected on the main queue.
class RecordingAnswers : public RecorderState {
protected:
    void SetUp() override
    {
        // Comes first, as it binds the main queue and installs the writer factory that the
        // delegate's recordings use.
        RecorderState::SetUp();
        output_ = platform::capture::VideoDataOutput::make();
        output_->setConnection(std::make_shared<platform::capture::Connection>(platform::capture::MediaType::video,
                                                                               true, true, true));
        delegate_ = std::make_shared<VideoCaptureDelegate>(output_);
        reports_ = std::make_shared<VideoReports>();
        delegate_->setQcameraVideoDelegate(reports_);
    }
    // Hands the delegate a frame stamped index/30 s. A frame also tells the delegate the video
    // format, without which startRecording fails, so the tests feed one before they start; that
    // early frame isn't part of the movie.
    void feedFrame(std::int64_t index)
    {
        platform::capture::SampleBuffer buffer;
        buffer.pixelBuffer = PixelBuffer::make(64, 48, pixel_format::yuv420BiPlanarVideoRange);
        buffer.formatDescription = FormatDescription::forPixelBuffer(*buffer.pixelBuffer);
        buffer.presentationTime = Time::make(index, 30);
        delegate_->didOutput(buffer, *output_->connection(platform::capture::MediaType::video));
    }
    // Returns all the answers that one start received, so comparing with a list of one value also
    // proves that there was no second answer.
    std::vector<bool> start(VideoConfiguration configuration = {})
    {
        auto answers = std::make_shared<std::vector<bool>>();
        (void)queues::camera()->sync([&] {
            delegate_->startRecording(dir_ / "movie.mov", configuration, VideoFormatDescription({64, 48}, 30, {}, {}),
                                      std::nullopt, std::nullopt, [answers](bool ok) { answers->push_back(ok); });
        });
        // Pumps the main queue until the first answer arrives. Settling after that gives an
        // unwanted second answer, or a late report, the time to show up before the list is copied.
        MainQueue::runUntil([&] { return !answers->empty(); });
        settle();
        return *answers;
    }
    // Pass false while the writer is held in startWriting: the answer can't come before release(),
    // and waiting for it here would never end.
    std::shared_ptr<StopAnswer> stop(bool waitForAnswer = true)
    {
        // Shared with the callbacks, because with waitForAnswer false this function returns before
        // they have run.
        auto answer = std::make_shared<StopAnswer>();
        (void)queues::camera()->sync([&] {
            delegate_->stopRecording([answer] { ++answer->beganSaving; },
                                     [answer](auto url, auto assetID, auto error) {
                                         ++answer->calls;
                                         answer->url = url;
                                         answer->assetID = assetID;
                                         answer->error = error;
                                     });
        });
        if (waitForAnswer)
            MainQueue::runUntil([&] { return answer->calls > 0; });
        settle();
        return answer;
    }

    std::shared_ptr<platform::capture::VideoDataOutput> output_;
    std::shared_ptr<VideoCaptureDelegate> delegate_;
    std::shared_ptr<VideoReports> reports_;
};

TEST_F(RecordingAnswers, StartWithoutFramesAndStopWithoutRecordingAreAnswered)
{
    EXPECT_EQ(start(), std::vector<bool>{false});
    // A failed start is told twice, to the caller through its callback and to the delegate as a
    // report.
    EXPECT_EQ(reports_->calls, std::vector<std::string>{"failed Failed to setup video recorder"});
    EXPECT_TRUE(logged("Failed to create video file recorder: no video format description"));
    auto nothing = stop();
    EXPECT_EQ(nothing->calls, 1);
    EXPECT_EQ(nothing->beganSaving, 0);
    // Having nothing to stop isn't an error: the answer comes, but it is empty.
    EXPECT_FALSE(nothing->url || nothing->error);
    EXPECT_TRUE(logged("Nothing to stop - recording is no longer in progress"));
}

TEST_F(RecordingAnswers, SecondStartIsRefusedWithAnAnswer)
{
    feedFrame(0);
    EXPECT_EQ(start(), std::vector<bool>{true});
    // The refusal leaves the running recording alone: no further report appears, and the stop
    // below still gets its movie.
    EXPECT_EQ(start(), std::vector<bool>{false});
    EXPECT_TRUE(logged("Cannot start recording while recording in progress"));
    EXPECT_EQ(reports_->calls, std::vector<std::string>{"started"});
    // The first frame since the start. Without it the movie would have no picture, and the stop
    // would bring an error and no file.
    feedFrame(1);
    (void)queues::assetFile()->sync([] {});
    auto stopped = stop();
    EXPECT_EQ(stopped->calls, 1);
    EXPECT_TRUE(stopped->url);
    EXPECT_FALSE(delegate_->isRecording());
}

TEST_F(RecordingAnswers, StopDuringPreparationIsAnsweredOnceThePreparationEnds)
{
    for (const bool startSucceeds : {true, false}) {
        SCOPED_TRACE(startSucceeds);
        reports_->calls.clear();
        script_ = {};
        // Keeps the recorder in its preparing state until release(), which gives the test time to
        // ask for the stop.
        script_.holdStart = true;
        script_.startSucceeds = startSucceeds;
        feedFrame(0);
        // start() can't be used here, because it waits for an answer that only comes once the
        // writer is released.
        auto starts = std::make_shared<std::vector<bool>>();
        (void)queues::camera()->sync([&] {
            delegate_->startRecording(dir_ / "movie.mov", {}, VideoFormatDescription({64, 48}, 30, {}, {}), std::nullopt,
                                      std::nullopt, [starts](bool ok) { starts->push_back(ok); });
        });
        while (!writer_->startWritingCalled())
            std::this_thread::yield();
        EXPECT_EQ(delegate_->recorderStatus(), RecordingStatus::preparingToRecord);
        auto stopped = stop(false);
        EXPECT_EQ(stopped->calls, 0);  // not yet: the writer is still starting
        // Lets startWriting return. The start is answered first, and then the stop that was
        // waiting for it is carried out.
        writer_->release();
        MainQueue::runUntil([&] { return !starts->empty() && stopped->calls > 0; });
        settle();
        // The start keeps its own result although a stop was already waiting: with a writer that
        // starts, it is answered true.
        EXPECT_EQ(*starts, std::vector<bool>{startSucceeds});
        EXPECT_EQ(stopped->calls, 1);
        if (startSucceeds) {
            // Stopped before any frame came: no movie is handed on, and the end says why.
            EXPECT_EQ(stopped->beganSaving, 1);
            EXPECT_FALSE(stopped->url);
            EXPECT_EQ(stopped->error, "The recording ended before its first frame.");
            EXPECT_EQ(reports_->calls, (std::vector<std::string>{"started", "beganSaving", "finished error"}));
        } else {
            EXPECT_FALSE(stopped->url);
            EXPECT_EQ(stopped->error, "Failed to start video recorder");
            // A writer that doesn't start gives a single failure report, with no saving or finish
            // after it; the waiting stop gets the same text as its error.
            EXPECT_EQ(reports_->calls, std::vector<std::string>{"failed Failed to start video recorder"});
        }
        EXPECT_FALSE(delegate_->isRecording());
    }
}

// A writer that fails (a refused frame, or a full disk met on its own thread)
// is reported at once, with the first buffer that meets it, and the recording
// ends: the movie is finished with the writer's error, and a later stop finds
// nothing to stop.
TEST_F(RecordingAnswers, AWriterFailureIsReportedAtOnceAndEndsTheRecording)
{
    // Three ways to meet the failure: the writer refuses an append, or it has already failed by
    // itself when the next frame, or the next sound, arrives.
    enum class How { refusedFrame, failedOnItsOwnBeforeAFrame, failedOnItsOwnBeforeSound };
    for (const How how : {How::refusedFrame, How::failedOnItsOwnBeforeAFrame, How::failedOnItsOwnBeforeSound}) {
        SCOPED_TRACE(int(how));
        reports_->calls.clear();
        script_ = {};
        // Frame 0 comes before the start and isn't written, so frame 1 is the one append allowed,
        // and frame 2 is refused.
        if (how == How::refusedFrame)
            script_.refuseVideoAfter = 1;
        feedFrame(0);
        ASSERT_EQ(start(), std::vector<bool>{true});
        feedFrame(1);
        // Makes sure that frame 1 is written before the writer fails. The movie then has a
        // picture, which is why it ends with both a file and an error.
        settle();
        auto recorder = delegate_->videoFileRecorder();
        ASSERT_TRUE(recorder);
        // The report names the kind of buffer that met the failure, so the expected line changes
        // when sound comes first.
        const char *dropped = "dropped video Writer Failed";
        if (how != How::refusedFrame) {
            writer_->failNow();
            if (how == How::failedOnItsOwnBeforeSound) {
                dropped = "dropped audio Writer Failed";
                platform::capture::SampleBuffer sound;
                // The media type of the buffer decides that this is sound: the connection passed
                // along is the video one, and the drop is still reported as audio.
                sound.mediaType = platform::capture::MediaType::audio;
                sound.sampleBuffer = SampleBuffer::makeAudio(AudioStreamBasicDescription::pcm(48000, 1, 16),
                                                             std::vector<std::uint8_t>(320), Time::make(2, 30));
                sound.presentationTime = sound.sampleBuffer->presentationTime();
                delegate_->didOutput(sound, *output_->connection(platform::capture::MediaType::video));
            }
        }
        // The failure reaches the delegate with the next buffer; the next frames
        // are not reported again.
        if (how != How::failedOnItsOwnBeforeSound)
            feedFrame(2);
        // Waits for the last report of the chain, since ending the recording passes through
        // several queues after the failed buffer.
        MainQueue::runUntil([&] {
            return std::find(reports_->calls.begin(), reports_->calls.end(), "finished url error") != reports_->calls.end();
        });
        for (int i = 3; i < 6; ++i)
            feedFrame(i);
        settle();
        // The order matters too: first the cause, then the lost buffer, then the saving and the
        // end.
        EXPECT_EQ(reports_->calls,
                  (std::vector<std::string>{"started", "appendFailed outOfStorage", dropped, "beganSaving",
                                            "finished url error"}));
        EXPECT_FALSE(delegate_->isRecording());
        auto stopped = stop();
        EXPECT_EQ(stopped->calls, 1);
        EXPECT_FALSE(stopped->url);
    }
}

TEST_F(RecordingAnswers, ThinningAndLivePhotoStamps)
{
    // Frames at 0.0, 0.3, 0.5 and 0.9 s with a 0.5 s threshold: 0.0 and 0.5 go on.
    VideoConfiguration thinning;
    thinning.minimumVideoFrameCaptureThreshold = 0.5;
    // Only supplies the format for the start; it isn't among the two appends counted below.
    feedFrame(0);
    ASSERT_EQ(start(thinning), std::vector<bool>{true});
    // The gap is measured from the last frame that went on, and a gap equal to the threshold is
    // enough: 0.3 - 0.0 is too short, 0.5 - 0.0 passes, 0.9 - 0.5 = 0.4 is too short. Measured
    // from the frame before it, 0.5 would have been dropped as well.
    for (std::int64_t tenths : {0, 3, 5, 9}) {
        platform::capture::SampleBuffer buffer;
        buffer.pixelBuffer = PixelBuffer::make(64, 48, pixel_format::yuv420BiPlanarVideoRange);
        buffer.formatDescription = FormatDescription::forPixelBuffer(*buffer.pixelBuffer);
        buffer.presentationTime = Time::make(tenths, 10);
        delegate_->didOutput(buffer, *output_->connection(platform::capture::MediaType::video));
    }
    settle();
    EXPECT_EQ(writer_->videoAppends(), 2);
    // Without live photos a recording gets no asset id.
    EXPECT_FALSE(stop()->assetID);

    VideoConfiguration live;
    live.livePhotoEnabled = true;
    live.livePhotoFrameRate = Time::make(1, 30);
    ASSERT_EQ(start(live), std::vector<bool>{true});
    for (int i = 0; i < 4; ++i)
        feedFrame(100 + i);
    settle();
    // writer_ is now the writer of this second recording. A live photo recording adds one input
    // besides video and audio, and one metadata item.
    ASSERT_EQ(writer_->extraInputs().size(), 1u);
    const auto items = writer_->metadata();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key, "com.apple.quicktime.content.identifier");
    auto stopped = stop();
    // The identifier links the movie to its still photo, so the id given to the caller has to be
    // the very one written into the movie.
    EXPECT_EQ(stopped->assetID, std::get<std::string>(items[0].value));
    EXPECT_EQ(stopped->assetID->size(), 36u);
}
