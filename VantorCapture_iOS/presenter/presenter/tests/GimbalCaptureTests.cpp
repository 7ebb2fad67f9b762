// The gimbal's buttons through the presenter on the simulated phone, with a photo
// library of the test's own: a double press of an Osmo Mobile 2's rocker on the own
// link and the SDK gimbal's function button change the camera, and the SDK gimbal's
// action button takes a photo that ends as one new row in the library's index
// (read with sqlite3) and a file exiftool reads.

// The Bluetooth layer's headers before any Qt header (its reactive header names a
// lambda `emit`).
#include <App/Gimbal/BluetoothDeviceManager.h>
#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Gimbal/SimulatedGimbalSDK.h>
#include <Platform/Bluetooth/Simulated.h>
#include <Platform/Bluetooth/SimulatedGimbal.h>
#include <VantorOsmo/ModuleQueue.h>

#include <App/CaptureModes/PhotoCaptureMode.h>
#include <App/CaptureModes/TimelapseCaptureMode.h>
#include <App/Presenter/CameraPresenter.h>
#include <App/Settings/KeyValueStore.h>

#include "CaptureModeFixture.h"
#include "PhotoTestSupport.h"
#include "StillTestSupport.h"

#include <filesystem>

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using still_test::quoted;
using still_test::run;
using OwnGimbal = platform::bluetooth::simulated::Gimbal;

// The header messages the time-lapse mode gives.
class Messages : public CameraPresenterHeaderMessagingDelegate {
public:
    std::vector<std::string> shown;
    void showQuickHeaderMessage(const std::string &text) override { shown.push_back(text); }
};

class GimbalCaptureTest : public CaptureModeFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        root_ = photo_test::freshRoot("vantor-gimbalcapture");
        storage_ = std::make_unique<FileStorage>(photo_test::storageFolders(root_));
        world_ = platform::bluetooth::simulated::World::make();
        platform::bluetooth::setBackend(world_);
        link_ = osmo::OsmoManager::make({.zoomHandler = nullptr, .defaults = std::make_shared<platform::defaults::MemorySuite>()});
        devices_ = BluetoothDeviceManager::make(
            {.osmoManager = link_, .sdk = sdk_, .standard = std::make_shared<platform::defaults::MemorySuite>(), .zoomHandler = &zoom_});
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        auto env = presenterEnvironment(refusingModels(), "iPhone 13 Pro");
        env.bluetoothDevices = devices_;
        presenter_ = CameraPresenter::make(CaptureModeType::photo, settings_,
                                           std::make_shared<CameraRollStorageProvider>(*storage_), env);
        mode_ = switchTo<PhotoCaptureMode>(CaptureModeType::photo);
        ASSERT_TRUE(mode_);
        bool done = false;
        mode_->setPhotoCodec(camera::PhotoCodecType::jpeg, [&](camera::PhotoCodecType) { done = true; });
        ASSERT_TRUE(waitFor(done));
        settle();
        smallPhotos();
        ASSERT_EQ(sensorInUse(), CameraSensor::wide);
    }
    void TearDown() override
    {
        waitForLibraryChanges();
        mode_.reset();
        presenter_.reset();
        settle();
        devices_.reset();
        link_.reset();
        pumpGimbals();
        world_.reset();
        platform::bluetooth::setBackend(nullptr);
        CaptureModeFixture::TearDown();
        fs::remove_all(root_);
    }
    void pumpGimbals()
    {
        for (int i = 0; i < 4; ++i) {
            sdk_->settle();
            if (world_)
                world_->settle();
            (void)osmo::dispatchQueue()->syncBarrier([] {});
            MainQueue::drain();
        }
    }
    void advance(platform::dispatch::Duration d)
    {
        for (platform::dispatch::Duration t{0}; t < d; t += 10ms) {
            clock_->advance(10ms);
            pumpGimbals();
        }
    }
    std::optional<CameraSensor> sensorInUse()
    {
        const auto device = presenter_->cameraModel()->camera()->device();
        return device ? cameraSensor(device->deviceType(), device->position()) : std::nullopt;
    }
    // Runs the gimbals and the camera until the camera in use is `sensor`.
    bool waitForSensor(CameraSensor sensor)
    {
        return MainQueue::runUntil(
            [&] {
                pumpGimbals();
                backend_->waitUntilIdle();
                (void)flushedWithin(camera::queues::camera());
                return sensorInUse() == sensor;
            },
            std::chrono::seconds(60));
    }
    // An Osmo Mobile 2 scanned for and connected on the own link, as the devices page does.
    std::shared_ptr<OwnGimbal> connectOwnGimbal()
    {
        auto gimbal = OwnGimbal::make("OsmoMobile2", OwnGimbal::Model::osmoMobile2);
        world_->add(gimbal);
        (void)link_->bluetoothState();
        advance(100ms);
        link_->startScanning();
        advance(300ms);
        EXPECT_FALSE(link_->discoveredOsmos().empty());
        if (link_->discoveredOsmos().empty())
            return nullptr;
        link_->connect(link_->discoveredOsmos().front());
        advance(300ms);
        EXPECT_TRUE(presenter_->osmoModel()->connected());
        return gimbal;
    }
    void connectSDKGimbal()
    {
        (void)link_->bluetoothState();
        advance(100ms);
        sdk_->setProducts({{"OM3", std::string("2F5A0C3E-9B1D-4E6A-8C7F-1A2B3C4D5E6F"), 65, false}});
        devices_->djiManager()->searchProducts();
        pumpGimbals();
        ASSERT_FALSE(devices_->djiManager()->peripherals().empty());
        devices_->connect(devices_->djiManager()->peripherals().front());
        pumpGimbals();
        ASSERT_TRUE(presenter_->osmoModel()->connected());
    }
    std::string indexRows(const std::string &query) const
    {
        return run("sqlite3 -readonly " + quoted(library_->library()->indexPath()) + " '" + query + "'");
    }

    fs::path root_;
    std::unique_ptr<FileStorage> storage_;
    std::shared_ptr<platform::bluetooth::simulated::World> world_;
    std::shared_ptr<osmo::OsmoManager> link_;
    std::shared_ptr<gimbalsdk::SimulatedSDK> sdk_ = gimbalsdk::SimulatedSDK::make();
    Osmo3ZoomEventHandler zoom_;
    std::shared_ptr<BluetoothDeviceManager> devices_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<PhotoCaptureMode> mode_;
};

TEST_F(GimbalCaptureTest, DoublePressesOnTheOwnLinkChangeLensUpAndDownToDifferentCameras)
{
    auto gimbal = connectOwnGimbal();
    ASSERT_TRUE(gimbal);
    // From the wide camera a double press up narrows (tele), down from there widens.
    struct Row {
        OwnGimbal::Rocker side;
        CameraSensor expected;
    };
    for (const Row row : {Row{OwnGimbal::Rocker::up, CameraSensor::tele}, Row{OwnGimbal::Rocker::down, CameraSensor::wide}}) {
        SCOPED_TRACE(int(row.expected));
        gimbal->press(row.side);
        advance(100ms);
        gimbal->press(row.side);
        advance(100ms);
        EXPECT_TRUE(waitForSensor(row.expected)) << "in use: " << int(sensorInUse().value_or(CameraSensor::front));
        advance(600ms);  // the recogniser's window passes before the next gesture
    }
}

TEST_F(GimbalCaptureTest, TheFunctionButtonChangesLensAsADoublePressUp)
{
    connectSDKGimbal();
    const auto doubleUp = presenter_->nextNarrowerSensor();
    ASSERT_NE(doubleUp, CameraSensor::wide);
    sdk_->pressFunctionButton(0);
    EXPECT_TRUE(waitForSensor(doubleUp)) << "in use: " << int(sensorInUse().value_or(CameraSensor::front));
}

TEST_F(GimbalCaptureTest, TheActionButtonTakesAPhotoThatIsOneNewRowAndAFileExiftoolReads)
{
    connectSDKGimbal();
    ASSERT_EQ(indexRows("SELECT COUNT(*) FROM assets"), "0\n");
    sdk_->pressActionButton(0);
    ASSERT_TRUE(pumpUntil(
        [&] {
            pumpGimbals();
            return assetCount() == 1;
        },
        10ms));
    waitForLibraryChanges();
    EXPECT_EQ(indexRows("SELECT COUNT(*) FROM assets"), "1\n");
    std::vector<fs::path> photos;
    for (const auto &e : fs::directory_iterator(library_->library()->folder()))
        if (e.is_regular_file())
            photos.push_back(e.path());
    ASSERT_EQ(photos.size(), 1u);
    EXPECT_NE(indexRows("SELECT * FROM assets").find(photos[0].filename().string()), std::string::npos);
    EXPECT_EQ(run("exiftool -s -s -s -FileType -ImageWidth -ImageHeight " + quoted(photos[0])), "JPEG\n320\n240\n");
}

// The time-lapse mode runs its motion through the gimbal model on the simulated SDK:
// 10 frames at 0.5 s along a path of three points are one start of 5 s on the SDK and
// ten frames; a start the SDK refuses returns the mode to idle with its message.
TEST_F(GimbalCaptureTest, AMotionTimelapseRunsOnTheSDKAndARefusedStartReturnsToIdle)
{
    connectSDKGimbal();
    auto messages = std::make_shared<Messages>();
    presenter_->setHeaderMessagingDelegate(messages);
    auto timelapse = switchTo<TimelapseCaptureMode>(CaptureModeType::timelapse);
    ASSERT_TRUE(timelapse);
    timelapse->setCachesDirectory(root_ / "Caches");
    smallPhotos();
    timelapse->setTimelapseFrameInterval(0.5);
    timelapse->setTimelapseFramesToCapture(10);
    devices_->djiManager()->pathPositions = {{0, 0, 0}, {0, 0, 45}, {0, 0, 90}};
    const auto runUntil = [&](auto done) {
        return pumpUntil(
            [&] {
                pumpGimbals();
                return done();
            },
            50ms);
    };

    ASSERT_EQ(timelapse->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(runUntil([&] { return timelapse->isCapturing(); }));
    ASSERT_EQ(sdk_->timelapseStarts().size(), 1u);
    EXPECT_EQ(sdk_->timelapseStarts()[0].durationMilliseconds, 5000);
    ASSERT_TRUE(runUntil([&] {
        return timelapse->capturingState() == CapturingState::idle &&
               camera().photoCapture()->inFlightRequestCount() == 0 && timelapse->framesBeingSaved() == 0;
    }));
    EXPECT_EQ(timelapse->framesCaptured(), 10);
    EXPECT_TRUE(messages->shown.empty()) << messages->shown.front();

    sdk_->setTimelapseStartFails(true);
    ASSERT_EQ(timelapse->shutterPressed(), ShutterPressResult::captureStarted);
    ASSERT_TRUE(runUntil([&] { return timelapse->capturingState() == CapturingState::idle; }));
    EXPECT_EQ(messages->shown, std::vector<std::string>{"UNABLE TO BEGIN TIME-LAPSE"});
    EXPECT_FALSE(presenter_->osmoModel()->isTimelapseRunning());
    EXPECT_EQ(sdk_->timelapseStarts().size(), 2u);
}

}  // namespace
}  // namespace app_test
