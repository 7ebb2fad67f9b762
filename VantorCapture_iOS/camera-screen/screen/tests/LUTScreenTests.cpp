// A LUT on the camera screen in video mode, over the simulated phone with a still
// scene: a real 33-point .cube imported through the browser's file dialog and tapped
// turns the viewfinder into what ffmpeg's lut3d makes of the same frame without it;
// its preview is a JPEG in the cache; the drawer's close stores the choice and a new
// screen on the same settings (a relaunch) puts it back on the viewfinder; at 40 %
// baked in, the recorded movie (decoded by ffmpeg) shows the LUT'd viewfinder, and
// display only it shows the plain one.

#include "CameraScreenFixture.h"
#include "WriterRoom.h"

#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/LutBrowser/LUTBrowser.h>
#include <App/Presenter/CameraPresenter.h>

#include <Camera/VideoCapture.h>
#include <Camera/VideoFileRecorder.h>
#include <Patinor/MetalCore.h>
#include <Patinor/ViewfinderEngine.h>
#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Half.h>
#include <Platform/GPU/Resources.h>

#include "support/MovieProbe.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

namespace app_test {
namespace {

namespace gpu = platform::gpu;
using movietest::run;
using movietest::shellQuote;

std::string lutScreenFileText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A picture as 16-bit RGB (ffmpeg's rgb48le), rows top to bottom.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint16_t> rgb;
    bool empty() const { return rgb.empty(); }
};

// The picture in a texture of the frame engine (8-bit BGRA or half-float RGBA),
// copied out by the GPU; empty when the copy fails.
Picture copyOut(const std::shared_ptr<gpu::Texture> &texture)
{
    const auto device = patinor::MetalCore::shared().device();
    const std::size_t w = texture->width(), h = texture->height();
    auto copy = device->makeTexture(gpu::TextureDescriptor::texture2D(texture->pixelFormat(), w, h));
    static const auto queue = device->makeCommandQueue();
    auto cb = queue->makeCommandBuffer();
    if (!copy || !cb)
        return {};
    auto blit = cb->makeBlitCommandEncoder();
    if (!blit)
        return {};
    (*blit)->copy(texture, *copy);
    (*blit)->endEncoding();
    if (!cb->commit())
        return {};
    cb->waitUntilCompleted();

    Picture picture{int(w), int(h), std::vector<std::uint16_t>(w * h * 3)};
    const auto format = texture->pixelFormat();
    const std::size_t texel = format == gpu::PixelFormat::bgra8Unorm    ? 4
                              : format == gpu::PixelFormat::rgba16Float ? 8
                                                                        : 0;
    if (texel == 0)
        return {};
    std::vector<std::uint8_t> bytes(w * h * texel);
    if (!(*copy)->getBytes(bytes.data(), w * texel, gpu::makeRegion(w, h)))
        return {};
    for (std::size_t i = 0; i < w * h; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            if (texel == 4) {
                picture.rgb[3 * i + c] = std::uint16_t(bytes[4 * i + 2 - c] * 257);
            } else {
                std::uint16_t half;
                std::memcpy(&half, &bytes[8 * i + 2 * c], 2);
                const float v = std::clamp(gpu::halfToFloat(half), 0.0f, 1.0f);
                picture.rgb[3 * i + c] = std::uint16_t(std::lround(v * 65535.0f));
            }
        }
    return picture;
}

// The pictures of raw rgb48le output of ffmpeg, `width` × `height` each.
std::vector<Picture> pictures(const std::string &raw, int width, int height)
{
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    std::vector<Picture> out;
    for (std::size_t at = 0; at + size * 2 <= raw.size(); at += size * 2) {
        Picture p{width, height, std::vector<std::uint16_t>(size)};
        std::memcpy(p.rgb.data(), raw.data() + at, size * 2);
        out.push_back(std::move(p));
    }
    return out;
}

// `picture` through ffmpeg's filter graph `filters`, as an rgb48le picture of
// `width` × `height`.
Picture throughFfmpeg(const Picture &picture, const std::string &filters, int width, int height,
                      const fs::path &scratch)
{
    const auto in = scratch / "picture.rgb48";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char *>(picture.rgb.data()), std::streamsize(picture.rgb.size() * 2));
    const auto raw =
        run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt rgb48le -s " + std::to_string(picture.width) + "x" +
            std::to_string(picture.height) + " -i " + shellQuote(in.string()) + " -vf " + shellQuote(filters) +
            " -f rawvideo -pix_fmt rgb48le - 2>/dev/null");
    const auto out = pictures(raw, width, height);
    return out.size() == 1 ? out.front() : Picture{};
}

// Differences of two pictures of one size in 8-bit codes (each side rounded to 8 bits):
// the largest and the mean.
struct Difference {
    int worst = 0;
    double mean = 0;
};
Difference difference(const Picture &a, const Picture &b)
{
    Difference d;
    if (a.width != b.width || a.height != b.height || a.empty() || b.empty())
        return {255, 255};
    for (std::size_t i = 0; i < a.rgb.size(); ++i) {
        const int diff = std::abs(int(std::lround(a.rgb[i] / 257.0)) - int(std::lround(b.rgb[i] / 257.0)));
        d.worst = std::max(d.worst, diff);
        d.mean += diff;
    }
    d.mean /= double(a.rgb.size());
    return d;
}

// ffmpeg's filter graph for the grade at `intensity`: its trilinear lut3d, mixed
// over the input with that opacity.
std::string gradeGraph(const fs::path &cube, double intensity)
{
    const std::string lut = "lut3d=file=" + cube.string() + ":interp=trilinear";
    if (intensity >= 1.0)
        return lut;
    return "split[in][x];[x]" + lut + "[graded];[graded][in]blend=all_mode=normal:all_opacity=" +
           std::to_string(intensity);
}

class LUTScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        // The LUT library, its previews and the app's own data go to folders of the test's own.
        home_ = fs::temp_directory_path() / ("vantor-lut-screen-" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_ / "Downloads");
        setEnvironment("VANTOR_DATA_DIR", home_ / "data");
        setEnvironment("XDG_CACHE_HOME", home_ / "cache");
        CameraScreenTest::SetUp();
        // A recording paced by its writer, a relaunch and ffmpeg's work take longer than
        // most cases on a loaded machine.
        watchdog_ = std::make_unique<HangWatchdog>(std::chrono::seconds(280));
        // The same picture in every frame: a frame with the LUT and one without show the same scene.
        auto scene = backend_->scene();
        scene.movingObject = false;
        backend_->setScene(scene);
        fs::copy_file(fs::path(VANTOR_SOURCE_DIR) / "Patinor/tests/data/grade33.cube", grade());
    }
    void TearDown() override
    {
        // The cards' previews are written into the cache folder on a work queue.
        if (screen_ && browser()) {
            EXPECT_TRUE(waitForMain([&] { return !browser()->isLoadingPreviews(); }));
        }
        if (screen_ && screen_->cameraPresenter())
            screen_->cameraPresenter()->imageProcessingModel()->viewfinderEngine()->setWatchCallback({});
        CameraScreenTest::TearDown();
        for (const auto &[name, value] : savedEnvironment_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        fs::remove_all(home_);
    }
    void setEnvironment(const std::string &name, const fs::path &value)
    {
        const char *old = std::getenv(name.c_str());
        savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // The grade as downloaded, outside the library.
    fs::path grade() const { return home_ / "Downloads" / "grade33.cube"; }

    ImageProcessingModel &processing() const { return *screen_->cameraPresenter()->imageProcessingModel(); }
    LUTModel &lutModel() const { return *processing().lutModel(); }
    LUTBrowserView *browser() const { return screen_->lutBrowser(); }
    LUTFile imported() const { return inLibrary("grade33.cube"); }

    // The next picture the viewfinder engine draws: the frame engine's output with a
    // display LUT on it, before the view scales it to the screen.
    Picture viewfinderPicture()
    {
        struct Shared {
            std::mutex mutex;
            bool taken = false;
            Picture picture;
        };
        auto shared = std::make_shared<Shared>();
        auto engine = processing().viewfinderEngine();
        // Frames already on their way were made before the last change.
        runCamera([] { return false; }, 0.2);
        settleViewfinder();
        engine->setWatchCallback([shared](const patinor::TextureRef &texture) {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->taken)
                    return;
                shared->taken = true;
            }
            Picture picture = copyOut(texture);
            std::lock_guard lock(shared->mutex);
            shared->picture = std::move(picture);
        });
        const auto taken = [&] {
            std::lock_guard lock(shared->mutex);
            return shared->taken;
        };
        const auto copied = [&] {
            std::lock_guard lock(shared->mutex);
            return !shared->picture.empty();
        };
        // The camera steps until a frame is drawn, each frame given the real time its
        // drawing needs (on a loaded machine the engine drops the frames that come
        // while it is still drawing, and stepping on at once drops them all); the
        // copy takes the real time it needs.
        EXPECT_TRUE(runCamera([&] { return QTest::qWaitFor(taken, 200); })) << "the viewfinder drew no frame";
        EXPECT_TRUE(QTest::qWaitFor(copied, 60000)) << "the frame was not copied";
        engine->setWatchCallback({});
        std::lock_guard lock(shared->mutex);
        return shared->picture;
    }
    // The viewfinder once the camera has settled: the same picture twice in a row.
    Picture stillViewfinderPicture()
    {
        Picture last = viewfinderPicture();
        for (int i = 0; i < 20; ++i) {
            Picture next = viewfinderPicture();
            if (difference(last, next).worst == 0)
                return next;
            last = std::move(next);
        }
        ADD_FAILURE() << "the viewfinder never settled";
        return last;
    }

    // Through the LUT button and the browser's file dialog, as a person would; the
    // card of the imported grade tapped.
    void importAndTapTheGrade()
    {
        importThroughTheBrowser("grade33.cube");
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        EXPECT_TRUE(fs::exists(grade())) << "copied, not moved";

        auto *card = browser()->card(imported());
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        ASSERT_TRUE(waitForMain([&] {
            return lutModel().activeLUT() && lutModel().activeLUT()->file == imported() &&
                   processing().activeLUTFilter();
        }));
    }
    // A file of the downloads folder imported through the LUT button and the browser's
    // file dialog; its card is shown.
    void importThroughTheBrowser(const std::string &name)
    {
        ASSERT_TRUE(screen_->lutButton()->isVisible()) << "video mode offers LUTs";
        if (!browser() || !browser()->isVisible())
            QTest::mouseClick(screen_->lutButton(), Qt::LeftButton);
        ASSERT_TRUE(browser() && browser()->isVisible());
        browser()->startImport();
        auto *dialog = browser()->importDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->setDirectory(QString::fromStdString(grade().parent_path().string()));
        dialog->selectFile(QString::fromStdString(name));
        static_cast<QDialog *>(dialog)->accept();
        QMessageBox *result = nullptr;
        ASSERT_TRUE(waitForMain([&] {
            result = browser()->alert();
            return result && result->isVisible() && result->objectName() == "ImportCompleteAlert";
        })) << "no import result";
        EXPECT_EQ(result->text(), "Successfully imported 1 LUT.");
        result->accept();
        ASSERT_TRUE(waitForMain([&] { return browser()->card(inLibrary(name)) != nullptr; }));
    }
    LUTFile inLibrary(const std::string &name) const
    {
        return LUTFile(lutModel().fileManager()->lutDocumentDirectory() / name);
    }
    // The slider of the active-LUT panel clicked at 40 %.
    void setFortyPercent()
    {
        ASSERT_TRUE(waitForMain([&] { return browser()->activePanel()->isVisible(); }));
        auto *slider = browser()->intensitySlider();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(slider->width() * 0.4), slider->height() / 2));
        ASSERT_TRUE(waitForMain([&] { return browser()->intensityLabel()->text() == "40%"; }));
        ASSERT_TRUE(processing().activeLUTFilter());
    }
    // Runs the main queue and Qt's events (no camera time) until `done`.
    bool waitForMain(const std::function<bool()> &done)
    {
        return QTest::qWaitFor(
            [&] {
                MainQueue::drain();
                return done();
            },
            120000);
    }

    // A recording from the shutter with two seconds of camera time in its movie; the
    // new movie. The camera steps only once the writer has taken the frames before
    // (on a loaded machine the encoder is slower than the camera's clock).
    fs::path recordTwoSeconds()
    {
        const auto before = movies();
        const auto pressed = std::chrono::system_clock::now();
        auto *button = screen_->bottomCaptureBarView()->captureButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // Without a microphone the mode asks first; "Continue" records without sound.
        if (auto *alert = screen_->alertView(); alert->isShowing())
            for (auto *b : alert->buttons())
                if (b->text() == "Continue") {
                    QTest::mouseClick(b, Qt::LeftButton);
                    break;
                }
        EXPECT_TRUE(runCamera([&] { return screen_->isRecording(); }));
        const auto step = [&] {
            runCamera([] { return false; }, 0.04);  // one frame
            // Its GPU work done (the queue runs in order), so it is on its way to the writer.
            auto cb = patinor::MetalCore::shared().preprocessQueue()->makeCommandBuffer();
            if (cb && cb->commit())
                cb->waitUntilCompleted();
            waitForWriterRoom(*screen_->cameraPresenter()->cameraModel()->camera());
        };
        // Frames before the writer's session starts are dropped.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!writerStartedSince(pressed) && std::chrono::steady_clock::now() < deadline)
            step();
        EXPECT_TRUE(writerStartedSince(pressed)) << "no frame reached the movie";
        for (int frame = 0; frame < 62; ++frame)
            step();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(runCamera([&] { return !screen_->isRecording(); }, 30));
        fs::path movie;
        EXPECT_TRUE(runCamera(
            [&] {
                for (const auto &m : movies())
                    if (std::find(before.begin(), before.end(), m) == before.end())
                        movie = m;
                return !movie.empty();
            },
            30))
            << "the movie reaches the library";
        return movie;
    }
    static bool writerStartedSince(std::chrono::system_clock::time_point since)
    {
        const auto entries = platform::log::LogStore::currentProcess().entries(
            since, [](const platform::log::Entry &e) { return e.message.starts_with("Started AssetWriter session"); });
        return entries && !entries->empty();
    }

    fs::path home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

// Import, tap: the viewfinder is ffmpeg's trilinear lut3d of the plain viewfinder
// within one code, and at 40 % ffmpeg's mix of the two; the preview is a JPEG (read
// by ffprobe). The drawer closed stores {the grade, 0.4, baked in}; after a relaunch
// the viewfinder shows the grade at 40 % again.
TEST_F(LUTScreenTest, AnImportedCubeOnTheViewfinderIsFfmpegsLut3dAndARelaunchBringsItBack)
{
    ASSERT_TRUE(loadAndWaitForMode());
    EXPECT_FALSE(screen_->lutButton()->isVisible()) << "the photo mode takes no LUT";
    switchToVideoMode();
    const Picture plain = stillViewfinderPicture();
    ASSERT_FALSE(plain.empty());
    const auto ffmpegGrade = [&](const Picture &picture, double intensity) {
        return throughFfmpeg(picture, gradeGraph(grade(), intensity), picture.width, picture.height, home_);
    };

    importAndTapTheGrade();
    const Picture graded = viewfinderPicture();
    Difference d = difference(graded, ffmpegGrade(plain, 1.0));
    EXPECT_LE(d.worst, 1) << "mean " << d.mean << " over " << plain.width << "x" << plain.height;
    EXPECT_GT(difference(graded, plain).mean, 5.0) << "the grade shows";

    const auto preview = lutModel().fileManager()->previewURL(imported());
    ASSERT_TRUE(preview);
    ASSERT_TRUE(waitForMain([&] { return fs::exists(*preview); }));
    EXPECT_EQ(run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                  shellQuote(preview->string()) + " 2>/dev/null"),
              "mjpeg\n");

    setFortyPercent();
    d = difference(viewfinderPicture(), ffmpegGrade(plain, 0.4));
    EXPECT_LE(d.worst, 1) << "at 40 %: mean " << d.mean;
    browser()->dismiss();
    const auto stored = settings_->shared().activeLUT();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lutFile.path, "grade33.cube");
    EXPECT_EQ(stored->lutFile.base, RelativeLUTFile::LUTBaseDirectory::user);
    EXPECT_FLOAT_EQ(stored->intensity, 0.4f);
    EXPECT_TRUE(stored->applyToRecording);

    // A relaunch: a new screen, presenter and camera on the same settings.
    closeScreen();
    makeScreen();
    ASSERT_TRUE(loadAndWaitForMode());
    ASSERT_TRUE(runCamera([&] {
        return screen_->captureMode()->captureModeType() == CaptureModeType::video && screen_->cameraLoaded() &&
               processing().activeLUTFilter();
    })) << "back in video mode with the LUT";
    ASSERT_TRUE(lutModel().activeLUT());
    EXPECT_EQ(lutModel().activeLUT()->file, imported());
    EXPECT_FLOAT_EQ(lutModel().intensity(), 0.4f);
    EXPECT_TRUE(lutModel().applyToRecording());
    EXPECT_TRUE(screen_->lutButton()->isVisible());
    const Picture relaunched = stillViewfinderPicture();
    // The new camera's own picture, the LUT taken off, is what ffmpeg grades.
    lutModel().select(std::nullopt);
    ASSERT_TRUE(waitForMain([&] { return !processing().activeLUTFilter(); }));
    const Picture relaunchedPlain = stillViewfinderPicture();
    d = difference(relaunched, ffmpegGrade(relaunchedPlain, 0.4));
    EXPECT_LE(d.worst, 1) << "after the relaunch: mean " << d.mean;
    EXPECT_GT(difference(relaunched, relaunchedPlain).mean, 1.0) << "the grade shows";
}

// At 40 % baked in, every frame of a two-second movie (decoded by ffmpeg) is the LUT'd
// viewfinder within the codec's error; after "Display Only" the movie is the plain
// viewfinder while the viewfinder keeps the LUT. Compared as means of 30 x 30 blocks,
// where the codec's error and its halved chroma average out (the movie made RGB before
// it is scaled down).
class LUTRecordingTest : public LUTScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LUTRecordingTest, TheMovieShowsTheLUTOnlyWhenItIsBakedIn)
{
    const bool bakedIn = GetParam();
    startVideoMode();
    const Picture plain = stillViewfinderPicture();
    ASSERT_FALSE(plain.empty());
    importAndTapTheGrade();
    setFortyPercent();
    const Picture forty = stillViewfinderPicture();
    if (!bakedIn) {
        QTimer::singleShot(50, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            for (auto *action : menu->actions())
                if (action->text() == "Display Only")
                    action->trigger();
            menu->close();
        });
        QTest::mouseClick(browser()->recordingModeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitForMain([&] { return !lutModel().applyToRecording(); }));
    }
    browser()->dismiss();
    ASSERT_TRUE(settings_->shared().activeLUT());
    EXPECT_EQ(settings_->shared().activeLUT()->applyToRecording, bakedIn);
    if (!bakedIn) {
        EXPECT_EQ(difference(stillViewfinderPicture(), forty).worst, 0) << "the viewfinder keeps the LUT";
    }

    constexpr int kWidth = 64, kHeight = 36, kTolerance = 6;
    const std::string scale = "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) + ":flags=area";
    const Picture plainBlocks = throughFfmpeg(plain, scale, kWidth, kHeight, home_);
    const Picture fortyBlocks = throughFfmpeg(forty, scale, kWidth, kHeight, home_);
    // More than twice the tolerance apart: a frame within it of the one is beyond it from the other.
    ASSERT_GT(difference(plainBlocks, fortyBlocks).worst, 2 * kTolerance)
        << "the LUT at 40 % shows beyond the codec's error";

    const fs::path movie = recordTwoSeconds();
    ASSERT_FALSE(movie.empty());
    const auto frames = pictures(run("ffmpeg -nostdin -v error -noautorotate -i " + shellQuote(movie.string()) +
                                     " -vf format=rgb48le," + scale + " -f rawvideo -pix_fmt rgb48le - 2>/dev/null"),
                                 kWidth, kHeight);
    ASSERT_GE(frames.size(), 60u) << movietest::probe(movie).dump();
    const Picture &expected = bakedIn ? fortyBlocks : plainBlocks;
    int worst = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Difference d = difference(frames[i], expected);
        worst = std::max(worst, d.worst);
        EXPECT_LE(d.worst, kTolerance) << "frame " << i << ", mean " << d.mean;
    }
    RecordProperty("worst", worst);
}

INSTANTIATE_TEST_SUITE_P(BakedInAndDisplayOnly, LUTRecordingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "BakedIn" : "DisplayOnly";
                         });

// In video mode the LUT library knows the feed is Rec. 709: a LUT tagged for Rec. 709
// shows no warning and is applied at a tap, without a question; one made for Log
// footage still shows the warning triangle.
TEST_F(LUTScreenTest, ARec709LUTInVideoModeShowsNoWarningAndAsksNothing)
{
    startVideoMode();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForMain([&] { return lutModel().currentVideoColorSpace() == LUTIOColorSpace::rec709; }))
        << "the LUT library was not told the video's colour space (it has "
        << int(lutModel().currentVideoColorSpace()) << ")";
    const std::string table = lutScreenFileText(grade());
    std::ofstream(grade().parent_path() / "rec709.cube") << "#INPUT_COLOR_SPACE 1-1-1\n#OUTPUT_COLOR_SPACE 1-1-1\n" << table;
    std::ofstream(grade().parent_path() / "log.cube") << "#INPUT_COLOR_SPACE 9-2-9\n#OUTPUT_COLOR_SPACE 1-1-1\n" << table;
    importThroughTheBrowser("rec709.cube");
    ASSERT_FALSE(HasFatalFailure());
    importThroughTheBrowser("log.cube");
    ASSERT_FALSE(HasFatalFailure());

    auto *rec709 = browser()->card(inLibrary("rec709.cube"));
    auto *log = browser()->card(inLibrary("log.cube"));
    ASSERT_TRUE(rec709 && log);
    EXPECT_EQ(LUTCardView::colorSpaceBadgeText(rec709->lut()), "REC709");
    EXPECT_FALSE(rec709->showsWarning());
    EXPECT_TRUE(log->showsWarning()) << "a Log LUT on a Rec. 709 feed is still flagged";

    QTest::mouseClick(rec709, Qt::LeftButton, {}, rec709->rect().center());
    ASSERT_TRUE(waitForMain([&] {
        return lutModel().activeLUT() && lutModel().activeLUT()->file == inLibrary("rec709.cube") &&
               processing().activeLUTFilter();
    }));
    EXPECT_EQ(browser()->findChild<QMessageBox *>("ColorSpaceWarning"), nullptr) << "no confirmation asked";
    runCamera([] { return false; }, 0.3);
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    screen_->grab().toImage().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/lut-rec709-video-mode.png");
}

// The LUT button opens the browser sheet at its medium height, half the phone's screen;
// with no LUT on, the panel's place reads "Select a LUT". Dragged up to its large
// height, the sheet opens there again the next time.
TEST_F(LUTScreenTest, TheButtonOpensTheSheetWithSelectALUTAndItOpensAtTheHeightLeft)
{
    startVideoMode();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(screen_->lutButton()->isVisible());
    QTest::mouseClick(screen_->lutButton(), Qt::LeftButton);
    ASSERT_TRUE(browser() && browser()->isVisible());
    const QRect phone = screen_->screenFrame().toAlignedRect();
    EXPECT_EQ(browser()->height(), phone.height() / 2);
    EXPECT_EQ(browser()->geometry().bottom(), phone.bottom());
    ASSERT_FALSE(lutModel().activeLUT());
    ASSERT_TRUE(waitForMain([&] { return browser()->noLUTPlaceholder()->isVisible(); }));
    EXPECT_FALSE(browser()->activePanel()->isVisible());
    QDir().mkpath(VANTOR_ARTIFACTS_DIR);
    screen_->grab().toImage().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/lut-sheet-select-a-lut.png");

    browser()->setDetent(LUTSheetDetent::large);
    browser()->dismiss();
    EXPECT_FALSE(browser()->isVisible());
    QTest::mouseClick(screen_->lutButton(), Qt::LeftButton);
    ASSERT_TRUE(browser()->isVisible());
    EXPECT_EQ(browser()->height(), phone.height() - LUTBrowserView::kLargeDetentInset);
}

}  // namespace
}  // namespace app_test
