// Session configuration of the camera over the simulated phone: the photo and video
// shapes, start refusals and warnings, reshaping in place, device changes and
// switches, the audio output after a route change, stop, and the system capture
// controls.

#include "CameraFixture.h"

#include <Camera/Discovery.h>
#include <Platform/Media/StillImage.h>

#include <algorithm>

#include <fmt/ranges.h>

namespace {

using namespace camera_test;

// The default audio of startVideo and the fixed audio of reshapeToVideo. One shared value lets a
// test compare the controller's configuration with it by equality.
const AudioConfiguration kAudio{BitDepth::b16, SampleRate::k44_1, false, false, MicrophoneLocation::back};
// Names only a resolution and a frame rate; the last two fields stay empty. It is the format that
// startVideo and reshapeToVideo use when a test names none.
const VideoFormatDescription k1080p30(Resolution(1920, 1080), 30, std::nullopt, std::nullopt);
// Serves the device switch test, where the telephoto camera can match it and the front camera
// cannot.
const VideoFormatDescription k4K60(Resolution(3840, 2160), 60, std::nullopt, std::nullopt);

// The helpers wrap the camera's asynchronous calls in run and hand back the completion's optional
// error. An empty optional means success, so tests write ASSERT_FALSE(startVideo()) for a start
// that must work. A start needs a stopped camera, while the reshape helpers act on a session that
// already runs.
class SessionConfiguration : public CameraTest {
protected:
    void TearDown() override
    {
        // A photo start attaches the microphone when the controller still holds a configuration,
        // as MicrophoneFollowsTheAudioConfigurations shows. The one a video test leaves is
        // therefore cleared, and this happens before the base teardown, while camera_ can still be
        // used.
        camera_->audioController()->setAudioConfiguration(std::nullopt);
        CameraTest::TearDown();
    }
    // The parameters that tests vary most come first, so their order differs from that of
    // Camera::start, which takes type and position first. An empty codec leaves the choice to the
    // camera, which settles on JPEG.
    std::optional<Error> startVideo(const VideoFormatDescription &format = k1080p30,
                                    VideoStabilizationMode stabilization = VideoStabilizationMode::off,
                                    std::optional<AudioConfiguration> audio = kAudio,
                                    std::optional<PhotoCodec> codec = std::nullopt,
                                    DeviceType type = DeviceType::builtInWideAngleCamera,
                                    DevicePosition position = DevicePosition::back)
    {
        return run([&](Completion done) {
            camera_->start(type, position, format, {}, stabilization, audio, codec, {}, std::move(done));
        });
    }
    // Changes the running session instead of starting a new one, and always asks for stabilisation
    // off. The codec is the one input that can make it fail differently from test to test; the
    // other cause is live photos being on.
    std::optional<Error> reshapeToPhoto(PhotoCodec codec = PhotoCodec::jpeg())
    {
        return run([&](Completion done) { camera_->set(codec, VideoStabilizationMode::off, {}, std::move(done)); });
    }
    std::optional<Error> reshapeToVideo(const VideoFormatDescription &format = k1080p30)
    {
        // Passes kAudio again, since the video shape needs a configuration to carry sound, and no
        // photo codec.
        return run([&](Completion done) {
            camera_->set(nullptr, format, {}, VideoStabilizationMode::off, kAudio, std::nullopt, {}, std::move(done));
        });
    }

    // What the session holds: "video", "photo", "audio" outputs, "mic" input.
    std::vector<std::string> shape() const
    {
        // The list stays empty both when there is no session and when a session holds nothing, so
        // a test that must tell these apart has to check captureSession() itself.
        std::vector<std::string> out;
        auto session = camera_->captureSession();
        if (!session)
            return out;
        // Names follow the order in which the session lists its outputs. Comparisons against a
        // literal list therefore check order and duplicates as well as presence.
        for (const auto &output : session->outputs()) {
            // The photo output is recognised by identity with the camera's own, the other two by
            // type. An output that matches none of the three is left out of the list without a
            // failure.
            if (output == camera_->photoOutput())
                out.push_back("photo");
            else if (std::dynamic_pointer_cast<VideoDataOutput>(output))
                out.push_back("video");
            else if (std::dynamic_pointer_cast<AudioDataOutput>(output))
                out.push_back("audio");
        }
        // The microphone is an input, so it is looked up apart from the outputs and comes last in
        // the list whenever it is attached.
        if (deviceInput(MediaType::audio, *session))
            out.push_back("mic");
        return out;
    }
    static CameraSettingsError::Kind kindOf(const std::optional<Error> &error)
    {
        // EXPECT is used since ASSERT needs a function that returns void. A missing error is
        // recorded as a test failure here and the function still goes on to return a value.
        EXPECT_TRUE(error);
        // Error is a variant, and get_if yields null when it holds another alternative, so a wrong
        // kind of error fails the check below instead of throwing.
        const auto *settings = error ? std::get_if<CameraSettingsError>(&*error) : nullptr;
        EXPECT_TRUE(settings) << (error ? description(*error) : "");
        // The fallback only satisfies the return type: by this point the test has already been
        // marked as failed.
        return settings ? settings->kind() : CameraSettingsError::Kind::captureSessionIsNil;
    }
    std::vector<std::string> deviceMessages() const
    {
        std::vector<std::string> out;
        // Matching "WillChange" anywhere in the text covers both the position and the type
        // announcement, while the two "Changed" messages must match in full. Recorder order is
        // kept, so tests can check that each announcement precedes its change.
        for (const auto &text : recorder_->texts())
            if (text.find("WillChange") != std::string::npos || text == "positionChanged" || text == "typeChanged")
                out.push_back(text);
        return out;
    }
};

TEST_F(SessionConfiguration, PhotoAndVideoShapes)
{
    ASSERT_FALSE(start());
    auto session = camera_->captureSession();
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(session->sessionPreset(), SessionPreset::photo());
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo"}));
    EXPECT_TRUE(session->automaticallyConfiguresCaptureDeviceForWideColor());
    const auto &photo = camera_->photoOutput();
    EXPECT_TRUE(photo->isHighResolutionCaptureEnabled());
    EXPECT_EQ(photo->maxPhotoQualityPrioritization(), QualityPrioritization::quality);
    EXPECT_FALSE(camera_->videoDataOutput()->alwaysDiscardsLateVideoFrames());
    EXPECT_TRUE(recorder_->contains("photoCodec JPEG"));
    // A start on a camera that is already started is refused, so the video half needs a completed
    // stop first.
    camera_->stop();
    settle();

    ASSERT_FALSE(startVideo());
    // The pointer is fetched anew because stop drops the camera's session; the old pointer would
    // still refer to the emptied one.
    session = camera_->captureSession();
    EXPECT_TRUE(session->isRunning());
    // With the input-priority preset the device's active format governs the capture, not the
    // preset. That is what lets the requested 1920 x 1080 at 30 fps stand.
    EXPECT_EQ(session->sessionPreset(), SessionPreset::inputPriority());
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo", "audio", "mic"}));
    EXPECT_FALSE(session->automaticallyConfiguresCaptureDeviceForWideColor());
    // The capture session shares the application's audio session but does not set it up on its
    // own, so the application keeps control of that setup.
    EXPECT_TRUE(session->usesApplicationAudioSession());
    EXPECT_FALSE(session->automaticallyConfiguresApplicationAudioSession());
    EXPECT_EQ(camera_->audioController()->audioConfiguration(), kAudio);
    EXPECT_TRUE(camera_->hasAudioOutput());
    EXPECT_EQ(camera_->currentVideoFormatDescription()->resolution, Resolution(1920, 1080));
    EXPECT_EQ(camera_->photoCodec(), PhotoCodec::jpeg()) << "no codec given: the default";
    // The 1080p formats offer 1920 x 1080 and 4032 x 2268 photos: the larger is picked.
    EXPECT_EQ(camera_->photoOutput()->maxPhotoDimensions(), (platform::media::VideoDimensions{4032, 2268}));
}

TEST_F(SessionConfiguration, StartRefusalsAndWarnings)
{
    // Two starts queued back to back: the second leaves the first session alone.
    // The refusal may be answered before the first start has finished: each start
    // keeps its own answer.
    std::vector<std::optional<Error>> answers(2);
    // Counted separately because an empty entry in answers could mean either success or a
    // completion that never ran.
    int answered = 0;
    auto record = [&](std::size_t i) {
        // The index is captured by value, since the parameter of record is gone by the time the
        // completion runs. The answers and the counter outlive both calls and are captured by
        // reference.
        return [&, i](std::optional<Error> e) {
            answers[i] = e;
            ++answered;
        };
    };
    camera_->start(DeviceType::builtInWideAngleCamera, DevicePosition::back, PhotoCodec::jpeg(),
                   VideoStabilizationMode::off, {}, record(0));
    camera_->start(DeviceType::builtInWideAngleCamera, DevicePosition::front, PhotoCodec::jpeg(),
                   VideoStabilizationMode::off, {}, record(1));
    settle();
    // Must hold before the answers are read: with a count below 2, the empty answers[0] would pass
    // for a successful start.
    ASSERT_EQ(answered, 2);
    EXPECT_FALSE(answers[0]);
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(description(*answers[1]), "Camera has already been started");
    // The refused start asked for the front camera, so finding the back one shows that the refusal
    // came before any device change.
    EXPECT_EQ(camera_->devicePosition(), DevicePosition::back);
    EXPECT_TRUE(camera_->captureSession()->isRunning());
    camera_->stop();
    settle();

    // One refused or warned start. The function is stored rather than its result, so each start
    // happens inside the loop, after the previous case has been stopped.
    struct Case {
        const char *name;
        std::function<std::optional<Error>()> start;
        CameraSettingsError::Kind kind;
        // True when the error is only a warning and the session runs despite it; false when the
        // start must leave no session.
        bool runs;
    };
    const Case cases[] = {
        {"video start with a RAW codec", [&] { return startVideo(k1080p30, VideoStabilizationMode::off, kAudio, PhotoCodec::raw(PhotoCodecType::jpeg)); },
         CameraSettingsError::Kind::photoCodecNotSupported, false},
        {"no such camera", [&] { return start(DeviceType::builtInTripleCamera, DevicePosition::front); },
         CameraSettingsError::Kind::unsupportedCaptureDevice, false},
        {"a format that does not exist", [&] { return startVideo(VideoFormatDescription(Resolution(2000, 600), 30, std::nullopt, std::nullopt)); },
         CameraSettingsError::Kind::noDeviceFormatsForDescription, false},
        // The 4032 x 3024 format has no stabilisation besides off: the session runs
        // and the error warns.
        {"stabilisation the format lacks", [&] { return startVideo(VideoFormatDescription(Resolution(4032, 3024), 30, std::nullopt, std::nullopt), VideoStabilizationMode::standard); },
         CameraSettingsError::Kind::videoStabilizationNotSupportedWithFormat, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The start happens here, as the argument of kindOf, so the checks below look at the state
        // it left.
        EXPECT_EQ(kindOf(c.start()), c.kind);
        if (c.runs) {
            // A warning: the session is configured and runs.
            ASSERT_TRUE(camera_->captureSession());
            EXPECT_TRUE(camera_->captureSession()->isRunning());
            // A start that ended in a warning still counts as started. Its caller has to stop the
            // camera before trying again, although an error was reported.
            const auto again = start();
            ASSERT_TRUE(again);
            EXPECT_EQ(description(*again), "Camera has already been started");
            camera_->stop();
            settle();
        } else {
            // A failure leaves nothing behind.
            EXPECT_FALSE(camera_->captureSession());
            EXPECT_EQ(camera_->status(), Camera::Status::stopped);
            EXPECT_FALSE(camera_->currentDevice());
            EXPECT_FALSE(camera_->videoInput());
            EXPECT_FALSE(camera_->audioInput());
            EXPECT_FALSE(camera_->hasCaptureDeviceObserver());
        }
        // Reached by all four cases, after the stop or after the failure. It matters most for the
        // first, which asked for RAW: that codec must not survive into the next start.
        EXPECT_EQ(camera_->photoCodec(), PhotoCodec::jpeg()) << "a failed reshaping leaves the default codec";
        ASSERT_FALSE(start()) << "the next start is accepted";
        camera_->stop();
        settle();
    }
}

TEST_F(SessionConfiguration, ReshapingInPlace)
{
    ASSERT_FALSE(startVideo());
    // Kept to prove by identity that the reshapings below alter this very session and do not build
    // another.
    auto session = camera_->captureSession();
    ASSERT_FALSE(reshapeToPhoto());
    EXPECT_EQ(camera_->captureSession(), session);
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(session->sessionPreset(), SessionPreset::photo());
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo", "mic"})) << "the audio output goes, the mic stays";
    EXPECT_FALSE(camera_->audioDataOutput());
    // Two separate facts: audioDataOutput() is empty once the session has lost its audio output,
    // while hasAudioOutput() stays true. Code that wants to know what the session holds must not
    // rely on the latter.
    EXPECT_TRUE(camera_->hasAudioOutput()) << "the recording pipeline keeps its output";

    // The photo shape refuses the live-photo video on the caller's thread.
    bool liveRefused = false;
    ASSERT_FALSE(reshapeToVideo());
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo", "audio", "mic"}));
    camera_->setLivePhotoCapture(true, {});
    ASSERT_TRUE(camera_->livePhotoEnabled());
    // Called without run or settle on purpose. The flag can be true at the check below only if the
    // completion ran before set returned.
    camera_->set(PhotoCodec::jpeg(), VideoStabilizationMode::off, {}, [&](std::optional<Error> e) {
        liveRefused = e && description(*e) == "sessionPresetPhotoIsNotSupportedWithLivePhotos";
    });
    EXPECT_TRUE(liveRefused) << "answered at once";
    // Left on, it would make the later photo requests in this test fail for the wrong reason.
    camera_->setLivePhotoCapture(false, {});

    // A codec the camera cannot write (no ProRAW on the front camera): the failure
    // path restores the default codec and the session runs on.
    EXPECT_FALSE(run([&](Completion done) {
        camera_->changeCaptureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front, PhotoCodec::jpeg(),
                                     VideoStabilizationMode::off, {}, std::move(done));
    }));
    // A precondition for the refusal below: were ProRAW supported on this camera, the reshaping
    // would succeed and the test would prove nothing.
    ASSERT_FALSE(camera_->photoCodecTypeSupported(PhotoCodecType::proRaw));
    // From the video shape the refused reshaping still moves the camera to the photo
    // preset's format when its block closes: what that change calls out to sees the
    // request already undone.
    ASSERT_FALSE(reshapeToVideo());
    // Fetched after the move to the front camera, so the observer sits on the device whose format
    // is about to change.
    auto device = camera_->currentDevice();
    std::vector<std::string> codecsAtFormatChange;
    const auto observation = device->addObserver(
        DeviceProperty::activeFormat,
        [&](DeviceProperty, const PropertyValue &) { codecsAtFormatChange.push_back(description(camera_->photoCodec().type())); }, false);
    EXPECT_EQ(kindOf(reshapeToPhoto(PhotoCodec::proRaw(PhotoCodecType::jpeg))),
              CameraSettingsError::Kind::photoCodecNotSupported);
    // Removed before the list is read, so that no later format change adds to it and the callback
    // cannot outlive the local it writes to.
    device->removeObserver(observation);
    // Checks two things at once: the format changed exactly once, and the codec was JPEG again at
    // that moment. Undoing the request after the format change would have put the ProRAW type in
    // the list.
    EXPECT_EQ(codecsAtFormatChange, std::vector<std::string>{description(PhotoCodecType::jpeg)});
    EXPECT_EQ(camera_->photoCodec(), PhotoCodec::jpeg());
    // The refused request asked for the mode off, which is itself a value, so an empty optional
    // shows that the request was cleared and not merely fulfilled.
    EXPECT_FALSE(camera_->requestedVideoStabilizationMode());
    EXPECT_TRUE(session->isRunning());
}

TEST_F(SessionConfiguration, PhotoShapeLeavesTenBitFormats)
{
    ASSERT_FALSE(startVideo());
    auto device = camera_->currentDevice();
    // Held in a local so that begin, end and the iterator found all belong to one list, which must
    // outlive the use of tenBit below.
    const auto formats = device->formats();
    auto tenBit = std::find_if(formats.begin(), formats.end(), [](const FormatPtr &f) {
        return f->pixelFormat == platform::media::fourCC("x420") && f->dimensions.height == 2160;
    });
    ASSERT_NE(tenBit, formats.end());
    // The change runs on the camera's own queue, in order with its other work there. A failing
    // ASSERT inside leaves only the lambda, and the test body carries on after sync.
    ASSERT_TRUE(queues::camera()->sync([&] {
        // A device has to be locked for configuration before its active format may be set, and
        // unlocked afterwards so that others can configure it.
        ASSERT_TRUE(device->lockForConfiguration());
        ASSERT_TRUE(device->setActiveFormat(*tenBit));
        device->unlockForConfiguration();
    }));
    settle();
    // In this format the output offers x420 and nothing else, so BGRA cannot be had until the
    // device has moved to another format.
    EXPECT_EQ(camera_->videoDataOutput()->availableVideoPixelFormatTypes(),
              (std::vector<platform::media::FourCharCode>{platform::media::fourCC("x420")}));
    ASSERT_FALSE(reshapeToPhoto());
    // Moved to 1080p30 first (a format that gives BGRA), then to the photo preset's.
    const auto texts = recorder_->texts();
    // The recorded messages are searched because 1080p30 is only a step on the way, and the final
    // active format no longer shows it. The prefix stops after '420, so it accepts any code that
    // begins that way but not x420.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string &t) {
        return t.rfind("activeFormat <Format '420", 0) == 0 && t.find("1920x1080, { 1-30 fps}") != std::string::npos;
    })) << fmt::format("{}", fmt::join(texts, "\n"));
    EXPECT_NE(device->activeFormat()->pixelFormat, platform::media::fourCC("x420"));
    EXPECT_EQ(camera_->captureSession()->sessionPreset(), SessionPreset::photo());
}

TEST_F(SessionConfiguration, DeviceChangesTellTheDelegate)
{
    ASSERT_FALSE(startVideo());
    // Drops what the start itself reported, so the lists below hold only messages of the device
    // changes.
    recorder_->clear();
    // The video form of the device change, with format and audio held fixed so that only the
    // camera differs between calls.
    auto change = [&](DeviceType type, DevicePosition position) {
        return run([&](Completion done) {
            camera_->changeCaptureDevice(type, position, k1080p30, {}, VideoStabilizationMode::off, kAudio,
                                         std::nullopt, std::move(done));
        });
    };
    EXPECT_FALSE(change(DeviceType::builtInWideAngleCamera, DevicePosition::back));
    EXPECT_TRUE(deviceMessages().empty()) << "the current camera: nothing said";
    // Both cameras are of the wide-angle type, so only position messages are due: the announcement
    // first, then the change.
    EXPECT_FALSE(change(DeviceType::builtInWideAngleCamera, DevicePosition::front));
    EXPECT_EQ(deviceMessages(), (std::vector<std::string>{"positionWillChange", "positionChanged"}));
    EXPECT_EQ(camera_->devicePosition(), DevicePosition::front);
    EXPECT_TRUE(camera_->captureSession()->isRunning());
    recorder_->clear();

    // Photo session: wide to telephoto is a type change only.
    ASSERT_FALSE(reshapeToPhoto());
    recorder_->clear();
    // Moves from front wide to back wide first. Going straight to the back telephoto camera would
    // change position and type together and blur what the next step checks.
    EXPECT_FALSE(run([&](Completion done) {
        camera_->changeCaptureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::back, PhotoCodec::jpeg(),
                                     VideoStabilizationMode::off, {}, std::move(done));
    }));
    recorder_->clear();
    EXPECT_FALSE(run([&](Completion done) {
        camera_->changeCaptureDevice(DeviceType::builtInTelephotoCamera, DevicePosition::back, PhotoCodec::jpeg(),
                                     VideoStabilizationMode::off, {}, std::move(done));
    }));
    EXPECT_EQ(deviceMessages(), (std::vector<std::string>{"typeWillChange", "typeChanged"}));
    EXPECT_EQ(camera_->currentDevice()->deviceType(), DeviceType::builtInTelephotoCamera);

    // With live photos on (switched on in the video shape), the camera moves and
    // then the photo reshaping refuses; the caller's closure still runs.
    ASSERT_FALSE(reshapeToVideo());
    camera_->setLivePhotoCapture(true, {});
    ASSERT_TRUE(camera_->livePhotoEnabled());
    bool closureRan = false;
    const auto refused = run([&](Completion done) {
        camera_->changeCaptureDevice(DeviceType::builtInUltraWideCamera, DevicePosition::back, PhotoCodec::jpeg(),
                                     VideoStabilizationMode::off, [&] { closureRan = true; }, std::move(done));
    });
    // An error here does not mean that nothing happened: the device has already changed and stays
    // changed, as the checks below show. A caller cannot take the old camera for granted after
    // this refusal.
    EXPECT_EQ(kindOf(refused), CameraSettingsError::Kind::sessionPresetPhotoIsNotSupportedWithLivePhotos);
    EXPECT_TRUE(closureRan);
    EXPECT_EQ(camera_->currentDevice()->deviceType(), DeviceType::builtInUltraWideCamera);
    camera_->setLivePhotoCapture(false, {});

    // A camera the phone lacks: refused at once.
    std::optional<Error> missing;
    // Called directly, with no settle before the check. An answer that came later would leave
    // missing empty, and kindOf would fail.
    camera_->changeCaptureDevice(DeviceType::builtInTripleCamera, DevicePosition::front, PhotoCodec::jpeg(),
                                 VideoStabilizationMode::off, {}, [&](std::optional<Error> e) { missing = e; });
    EXPECT_EQ(kindOf(missing), CameraSettingsError::Kind::unsupportedCaptureDevice);
}

TEST_F(SessionConfiguration, SwitchDeviceKeepsTheShapeAndCarriesTheFormat)
{
    ASSERT_FALSE(startVideo(k4K60));
    auto session = camera_->captureSession();
    recorder_->clear();
    camera_->switchDevice(camera_->currentDevice(), true, VideoStabilizationMode::off);
    settle();
    EXPECT_TRUE(deviceMessages().empty()) << "the current camera: nothing happens";

    // The telephoto camera has 4K60: the format is carried over.
    auto tele = captureDevice(DeviceType::builtInTelephotoCamera, DevicePosition::back);
    camera_->switchDevice(tele, true, VideoStabilizationMode::off);
    settle();
    EXPECT_EQ(deviceMessages(), (std::vector<std::string>{"typeWillChange", "typeChanged"}));
    EXPECT_EQ(camera_->currentDevice(), tele);
    EXPECT_EQ(camera_->currentVideoFormatDescription()->resolution, Resolution(3840, 2160));
    EXPECT_EQ(camera_->currentVideoFormatDescription()->frameRate, 60);
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo", "audio", "mic"}));
    // The switch swaps the device inside the same session, so pointers to the session held
    // elsewhere stay current.
    EXPECT_EQ(camera_->captureSession(), session);
    EXPECT_FALSE(camera_->requestedVideoStabilizationMode()) << "cleared after the switch";

    // The front camera lacks 4K60 and 4K30 is its only 4K: 4K30 is the first fallback.
    // Telephoto to front wide: position and type change, in that order.
    recorder_->clear();
    auto front = captureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front);
    camera_->switchDevice(front, true, VideoStabilizationMode::off);
    settle();
    EXPECT_EQ(deviceMessages(),
              (std::vector<std::string>{"positionWillChange", "typeWillChange", "positionChanged", "typeChanged"}));
    // Of the requested 3840 x 2160 at 60 fps, the resolution is kept and the rate gives way: 30
    // fps, not a smaller picture at 60.
    EXPECT_EQ(camera_->currentVideoFormatDescription()->resolution, Resolution(3840, 2160));
    EXPECT_EQ(camera_->currentVideoFormatDescription()->frameRate, 30);

    camera_->stop();
    settle();
    recorder_->clear();
    // The telephoto device differs from the last camera used, so the silence cannot be put down to
    // its being the current one.
    camera_->switchDevice(tele, true, VideoStabilizationMode::off);
    settle();
    EXPECT_TRUE(deviceMessages().empty()) << "no session: nothing happens";
}

TEST_F(SessionConfiguration, RawFallsBackOnTheFrontCamera)
{
    ASSERT_FALSE(start());
    // Without RAW on the back camera the reshaping below would be refused, and there would be no
    // RAW codec to fall back from.
    ASSERT_TRUE(camera_->rawPhotoCaptureAvailable());
    ASSERT_FALSE(reshapeToPhoto(PhotoCodec::raw(PhotoCodecType::jpeg)));
    EXPECT_EQ(camera_->photoCodec().type(), PhotoCodecType::raw) << "kept on the back wide camera";
    recorder_->clear();
    // The device step moves to the front camera, which takes no RAW: the codec
    // becomes the processed format the phone prefers, and the delegate hears it.
    auto front = captureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front);
    // Runs the device step alone, on the camera queue, without the rest of a camera change. The
    // fallback seen below therefore comes from this step and not from a codec passed by a caller.
    ASSERT_TRUE(queues::camera()->sync([&] { EXPECT_TRUE(camera_->configureSessionDevices(front, std::nullopt)); }));
    settle();
    EXPECT_NE(camera_->photoCodec().type(), PhotoCodecType::raw);
    // The expected codec depends on where the test runs: HEIF if an encoder is available there,
    // JPEG otherwise.
    const auto preferred = platform::media::isHEIFEncoderAvailable() ? "photoCodec HEIF" : "photoCodec JPEG";
    EXPECT_TRUE(recorder_->contains(preferred));
}

TEST_F(SessionConfiguration, RawAskedForOnTheFrontCameraFallsBack)
{
    // Asking for RAW with the front camera, by a photo switch or a photo start: the
    // codec the caller gives is installed after the device step, and falls back as
    // after any device step (the photo output still answers for the back camera
    // until the switch commits, so the codec check alone lets RAW through).
    struct Case {
        const char *name;
        std::function<std::optional<Error>()> ask;
    };
    const auto raw = PhotoCodec::raw(PhotoCodecType::jpeg);
    const Case cases[] = {
        {"photo switch",
         [&] {
             return run([&](Completion done) {
                 camera_->changeCaptureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front, raw,
                                              VideoStabilizationMode::off, {}, std::move(done));
             });
         }},
        {"photo start",
         [&] {
             // The loop has already started the camera, and a second start would be refused, so
             // this case stops it before asking.
             camera_->stop();
             settle();
             return run([&](Completion done) {
                 camera_->start(DeviceType::builtInWideAngleCamera, DevicePosition::front, raw,
                                VideoStabilizationMode::off, {}, std::move(done));
             });
         }},
    };
    const auto preferred = platform::media::isHEIFEncoderAvailable() ? "photoCodec HEIF" : "photoCodec JPEG";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with the back camera and RAW in use, so the fallback is tested from a
        // state in which RAW was really granted.
        ASSERT_FALSE(start());
        ASSERT_FALSE(reshapeToPhoto(raw));
        ASSERT_EQ(camera_->photoCodec().type(), PhotoCodecType::raw);
        recorder_->clear();
        EXPECT_FALSE(c.ask());
        EXPECT_EQ(camera_->currentDevice()->position(), DevicePosition::front);
        EXPECT_NE(camera_->photoCodec().type(), PhotoCodecType::raw);
        // The delegate may hear more than one codec during the change. Only the last one has to
        // match, since that is what it will go on believing.
        std::vector<std::string> codecs;
        for (const auto &text : recorder_->texts())
            if (text.starts_with("photoCodec "))
                codecs.push_back(text);
        // Fatal on purpose: back() on an empty vector is undefined.
        ASSERT_FALSE(codecs.empty());
        EXPECT_EQ(codecs.back(), preferred) << "the last codec the delegate heard";
        camera_->stop();
        settle();
    }
}

TEST_F(SessionConfiguration, RouteChangeBringsTheAudioOutputBack)
{
    ASSERT_FALSE(startVideo());
    ASSERT_FALSE(reshapeToPhoto());
    // The state under test: a microphone is attached and the recording pipeline has an output, but
    // the session's audio output is gone.
    ASSERT_EQ(shape(), (std::vector<std::string>{"video", "photo", "mic"}));
    // Stands for the route change: the handler is called directly, and settle then waits for the
    // work it queues.
    camera_->audioControllerConfigurationChanged();
    settle();
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo", "audio", "mic"}));
    EXPECT_TRUE(camera_->audioDataOutput());
    EXPECT_TRUE(camera_->hasAudioOutput());
    // A video session whose output is in place stays as it is.
    ASSERT_FALSE(reshapeToVideo());
    // A copy of the list, compared by pointer later. Removing an output and adding an equal new
    // one would fail the check, as would a different order.
    const auto before = camera_->captureSession()->outputs();
    camera_->audioControllerConfigurationChanged();
    settle();
    EXPECT_EQ(camera_->captureSession()->outputs(), before);
}

TEST_F(SessionConfiguration, MicrophoneFollowsTheAudioConfigurations)
{
    // A photo start while the controller still holds a configuration: the
    // microphone is attached and the configuration cleared.
    camera_->audioController()->setAudioConfiguration(kAudio);
    ASSERT_FALSE(start());
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo", "mic"}));
    // The start used up the controller's configuration, which is why the camera change below finds
    // neither an old nor a new one.
    EXPECT_FALSE(camera_->audioController()->audioConfiguration());
    EXPECT_TRUE(camera_->audioInput());
    // Both configurations absent: the microphone goes.
    EXPECT_FALSE(run([&](Completion done) {
        camera_->changeCaptureDevice(DeviceType::builtInWideAngleCamera, DevicePosition::front, PhotoCodec::jpeg(),
                                     VideoStabilizationMode::off, {}, std::move(done));
    }));
    // The photo change brings no audio configuration of its own, so nothing is left that would
    // justify keeping the microphone.
    EXPECT_EQ(shape(), (std::vector<std::string>{"video", "photo"}));
    EXPECT_FALSE(camera_->audioInput());
}

TEST_F(SessionConfiguration, StopEmptiesTheSession)
{
    ASSERT_FALSE(startVideo());
    // Held here because the camera lets go of its session on stop, and the test still has to see
    // that this one was halted and emptied.
    auto session = camera_->captureSession();
    camera_->stop();
    settle();
    EXPECT_FALSE(session->isRunning());
    EXPECT_TRUE(session->inputs().empty());
    EXPECT_TRUE(session->outputs().empty());
    EXPECT_FALSE(camera_->captureSession());
    EXPECT_FALSE(camera_->currentDevice());
    EXPECT_FALSE(camera_->videoInput());
    EXPECT_FALSE(camera_->audioInput());
    EXPECT_FALSE(camera_->hasCaptureDeviceObserver());
    bool stopped = false;
    camera_->stop([&] { stopped = true; });
    settle();
    EXPECT_TRUE(stopped) << "a second stop finds nothing and still completes";
}

// Adds nothing to CaptureControl but inherits its constructors, so the test can create controls
// from a name alone.
class Knob final : public CaptureControl {
public:
    using CaptureControl::CaptureControl;
};

// Counts activation events. The count is a plain int, changed by the callback and read by the test
// only after settle.
class ControlsListener final : public SessionControlsDelegate {
public:
    void sessionControlsDidBecomeActive(const Session &) override { ++active; }
    int active = 0;
};

TEST_F(SessionConfiguration, SystemCaptureControls)
{
    int builds = 0;
    // Offers three controls through the add function that the camera supplies and notes for each
    // whether it was taken.
    auto three = [&](const std::function<bool(std::shared_ptr<CaptureControl>)> &add) {
        ++builds;
        // Static, so every build offers the same three objects. The second setup thus tries to add
        // controls that the session already held.
        static const std::vector<std::shared_ptr<CaptureControl>> knobs = {
            std::make_shared<Knob>("zoom"), std::make_shared<Knob>("exposure"), std::make_shared<Knob>("lens")};
        std::vector<bool> fitted;
        for (const auto &knob : knobs)
            fitted.push_back(add(knob));
        return fitted;
    };
    // Kept outside the builder because setupCaptureControls takes no result from it; each build
    // overwrites the previous answers.
    std::vector<bool> lastFit;
    auto build = [&](const std::function<bool(std::shared_ptr<CaptureControl>)> &add) { lastFit = three(add); };

    EXPECT_FALSE(camera_->supportsControls());
    EXPECT_FALSE(camera_->maxControlsCount());
    camera_->setupCaptureControls(build);
    EXPECT_EQ(builds, 0) << "no session";
    ASSERT_FALSE(start());
    camera_->setupCaptureControls(build);
    EXPECT_EQ(builds, 0) << "no camera-control button";

    // The limit changes while the session runs, and the camera reports it at once. Three controls
    // against a limit of 2 give true, true, false.
    backend_->setMaxSessionControls(2);
    EXPECT_EQ(camera_->maxControlsCount(), 2);
    camera_->setupCaptureControls(build);
    EXPECT_EQ(lastFit, (std::vector<bool>{true, true, false}));
    // Were the first two controls still in place, the limit of 2 would already be used up and no
    // further control would fit. The same answers as before show that the session was emptied
    // first.
    camera_->setupCaptureControls(build);
    EXPECT_EQ(lastFit, (std::vector<bool>{true, true, false})) << "the old set is replaced, not added to";
    EXPECT_EQ(camera_->captureSession()->controls().size(), 2u);

    auto listener = std::make_shared<ControlsListener>();
    camera_->setControlsDelegate(listener, queues::camera());
    settle();
    // Posted only after settle, so that the delegate is in place when the event arrives.
    camera_->captureSession()->postControlsEvent(ControlsEvent::didBecomeActive);
    settle();
    EXPECT_EQ(listener->active, 1);
    camera_->setControlsDelegate({}, nullptr);
    settle();
    EXPECT_FALSE(camera_->captureSession()->controlsDelegate());
    camera_->captureSession()->postControlsEvent(ControlsEvent::didBecomeActive);
    settle();
    // Still 1 although a second event was posted: the removed listener hears nothing more.
    EXPECT_EQ(listener->active, 1);
}

}  // namespace
