// The settings screen as a person reaches it: the capture bar's settings button over
// the simulated phone, the rows clicked, the screen closed; the settings in a
// property list that plistutil reads back, the analytics in the local sink read with jq.

#include "CameraScreenFixture.h"

#include <App/CameraScreen/CaseRoles.h>
#include <App/CameraScreen/CaseSettingsPage.h>
#include <App/CaptureBar/BottomCaptureBarView.h>
#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/Gallery/GalleryViewController.h>
#include <App/GalleryLibrary/PhotosModel.h>
#include <App/ManualControls/ToolbarButtons.h>
#include <App/Newsletter/PopUpNewsletterViewController.h>
#include <App/OsmoDevices/OsmoDevicesViewController.h>
#include <App/PresetStore/PresetModel.h>
#include <App/ReleaseNotes/WhatsNewView.h>
#include <App/Services/LocalSinks.h>
#include <App/SettingsScreen/AlternateAppIcon.h>
#include <App/SettingsScreen/CaptureControlsSettingsPage.h>
#include <App/SettingsScreen/SettingsViewController.h>
#include <App/StorageScreen/StorageScreen.h>
#include <App/CustomStorage/CustomDirectoryStorable.h>
#include <App/MediaStorage/StorageProviders.h>
#include <App/LutModel/LUTModel.h>
#include <App/ImageProcessing/ImageProcessingModel.h>
#include <QRadioButton>
#include <App/OnboardingContent/ContentResources.h>
#include <App/PresenterModels/OnboardingCoordinator.h>
#include <App/Tutorial/TutorialViewController.h>
#include <App/ViewfinderAids/HeaderViews.h>
#include <App/ViewfinderAids/HistogramBarsView.h>

#include <set>
#include <App/ViewfinderAids/GuidesView.h>
#include <App/WebLinks/LaunchWebLink.h>
#include <Camera/Camera.h>
#include <Platform/Defaults/Suite.h>
#include <Platform/Capture/CaptureControls.h>
#include <Platform/Input/HardwareShutter.h>
#include <Testing/ChildProcess.h>
#include <Testing/ScopedEnvironment.h>

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

namespace app_test {
namespace {

std::string runTool(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

class SettingsMenuScreenTest : public CameraScreenTest {
protected:
    void SetUp() override
    {
        CameraScreenTest::SetUp();
        // Relaunch over settings kept in a property list.
        closeScreen();
        plist_ = root_ / "group.com.vantor.capture.plist";
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<UserDefaultsKeyValueStore>(
            std::make_shared<platform::defaults::FileSuite>(plist_)));
        settings_->general().setLastAppVersion(FotaroVersion("5.0.0"));
        installLocalServices(root_ / "sinks");
        makeScreen();
        ASSERT_TRUE(loadAndWaitForMode());
    }
    void TearDown() override
    {
        AppThemeManager::shared().setColorTheme(ColorThemeKey::green);
        setAlternateAppIcon(std::nullopt);
        CameraScreenTest::TearDown();
        OutsideServices::reset();
    }
    std::string stored(const std::string &key)
    {
        const std::string xml = runTool("plistutil -i '" + plist_.string() + "' -f xml");
        const std::regex entry("<key>com\\.vantor\\.userdefaults\\." + key + "</key>\\s*(<true/>|<false/>|<[a-z]+>[^<]*</[a-z]+>)");
        std::smatch m;
        return std::regex_search(xml, m, entry) ? m[1].str() : std::string("(absent)");
    }
    std::string jq(const std::string &filter)
    {
        return runTool("jq -c '" + filter + "' '" + (root_ / "sinks" / "analytics.jsonl").string() + "'");
    }
    void clickSettingsButton()
    {
        auto *button = screen_->bottomCaptureBarView()->settingsButton();
        QTest::mouseClick(screen_->windowHandle(), Qt::LeftButton, {},
                          button->mapTo(screen_.get(), button->rect().center()));
        ASSERT_TRUE(runCamera([&] { return screen_->settingsMenu() != nullptr; }, 1));
    }
    // Scrolls the row into view and clicks its title, as a finger would.
    void clickRow(const QString &section, const QString &title)
    {
        auto *menu = screen_->settingsMenu();
        const auto ip = menu->indexPathOf(section, title);
        ASSERT_TRUE(ip) << title.toStdString();
        menu->tableView()->scrollToRow(*ip);
        QCoreApplication::processEvents();
        auto *cell = dynamic_cast<SettingsCellWithImage *>(menu->tableView()->cellForRow(*ip));
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell->textLabel(), Qt::LeftButton);
    }
    void chooseOption(int row)
    {
        auto *list = qobject_cast<SettingsOptionsController *>(screen_->settingsMenu()->topPage());
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list->optionCell(row)->textLabel(), Qt::LeftButton);
    }
    void tapBack() { QTest::mouseClick(screen_->settingsMenu()->backButton(), Qt::LeftButton); }
    // The settings screen opened and its gimbal row tapped: the devices page it opens
    // within `seconds`, or none.
    OsmoDevicesViewController *openGimbalDevicesPage(double seconds)
    {
        clickSettingsButton();
        clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Osmo Mobile"));
        OsmoDevicesViewController *page = nullptr;
        runCamera(
            [&] {
                page = qobject_cast<OsmoDevicesViewController *>(screen_->settingsMenu()->topPage());
                return page != nullptr;
            },
            seconds);
        return page;
    }
    void save(QWidget *widget, const char *name)
    {
        QDir().mkpath(VANTOR_ARTIFACTS_DIR);
        widget->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/" + name);
    }
    fs::path plist_;
};

TEST_F(SettingsMenuScreenTest, GridThirdsFromTheSettingsButtonReachesTheViewfinder)
{
    clickSettingsButton();
    auto *menu = screen_->settingsMenu();
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("Settings"));
    EXPECT_EQ(menu->sectionTitles().front(), QStringLiteral("HELP & SUPPORT"));
    // The simulated phone's camera model: HEIF is offered, the phone lists no
    // 4:2:2 10-bit format, so no ProRes switch.
    EXPECT_TRUE(menu->indexPathOf(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Standard Image Format")));
    EXPECT_FALSE(menu->indexPathOf(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Use Apple ProRes")));
    save(menu, "settings-screen.png");
    // A scroll of the wheel moves the table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->tableView()->verticalScrollBar()->maximum() > 0; }, 2000));
    const int top = menu->tableView()->verticalScrollBar()->value();
    QWheelEvent wheel(QPointF(100, 300), menu->tableView()->viewport()->mapToGlobal(QPointF(100, 300)), {}, {0, -480},
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(menu->tableView()->viewport(), &wheel);
    EXPECT_GT(menu->tableView()->verticalScrollBar()->value(), top);

    clickRow(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"));
    auto *grid = qobject_cast<SettingsOptionsController *>(menu->topPage());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->optionCell(3)->textLabel()->text(), QStringLiteral("Golden ratio"));
    save(menu, "settings-grid-list.png");
    chooseOption(2);
    ASSERT_TRUE(runCamera([&] { return grid->optionCell(2)->isChecked(); }, 1)) << "the presenter's mirror moved the check";
    tapBack();
    EXPECT_EQ(menu->row(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"))->detailText(),
              QStringLiteral("Thirds"));
    tapBack();  // the close button
    ASSERT_TRUE(runCamera([&] { return screen_->settingsMenu() == nullptr; }, 1));
    EXPECT_EQ(screen_->guidesView()->currentStyle, CameraFeedGuides::thirds);
    EXPECT_EQ(stored("CameraFeedGuides"), "<integer>2</integer>");
    // The six summary events of the close.
    EXPECT_EQ(jq("select(.name | startswith(\"settings_\")) | .name"),
              "\"settings_force_shutter\"\n\"settings_histogram\"\n\"settings_location\"\n"
              "\"settings_standard_photo_format\"\n\"settings_standard_video_format\"\n"
              "\"settings_apply_anamorphic_desqueeze\"\n");
    save(screen_.get(), "settings-closed-thirds.png");
}

// The shutter keys (the volume and camera keys, and the window's Space and Enter) rest
// while the settings screen covers the camera, also across the app going inactive and
// active again; its closing gives them back. The crash
// reporter's log has both steps.
TEST_F(SettingsMenuScreenTest, AShutterKeyWithTheSettingsOpenLeavesTheLibraryAsItWas)
{
    smallPhotos();
    const auto &handler = screen_->cameraPresenter()->volumeHandler();
    ASSERT_TRUE(handler);
    ASSERT_TRUE(handler->enabled());
    const auto press = [](QWidget *target, Qt::Key which) {
        for (const auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, which, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &event);
        }
    };
    clickSettingsButton();
    auto *menu = screen_->settingsMenu();
    EXPECT_FALSE(handler->enabled());
    press(menu, Qt::Key_VolumeUp);
    press(menu, Qt::Key_Camera);
    // The window's own shutter keys as well.
    QTest::keyClick(menu, Qt::Key_Space);
    QTest::keyClick(menu, Qt::Key_Return);
    screen_->applicationActivityChanged(false);
    screen_->applicationActivityChanged(true);
    EXPECT_FALSE(handler->enabled());
    press(menu, Qt::Key_Camera);
    runCamera([] { return false; }, 1.5);
    EXPECT_EQ(libraryAssets(), 0u);

    tapBack();
    ASSERT_TRUE(runCamera([&] { return screen_->settingsMenu() == nullptr; }, 1));
    EXPECT_TRUE(handler->enabled());
    press(screen_.get(), Qt::Key_Camera);
    ASSERT_TRUE(waitForLibraryAssets(1));

    std::vector<std::string> lines;
    std::ifstream in(root_ / "sinks" / "crash-reporter.jsonl");
    for (std::string line; std::getline(in, line);) {
        const std::string text = nlohmann::json::parse(line).value("line", "");
        if (text.starts_with("Settings menu"))
            lines.push_back(text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"Settings menu opened", "Settings menu closed"}));
}

TEST_F(SettingsMenuScreenTest, NtscTwentyFourToPalGivesTwentyFive)
{
    switchToVideoMode();
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(screen_->captureMode());
    ASSERT_TRUE(video);
    ASSERT_TRUE(video->setFrameRate(VideoFrameRate(24)));
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    ASSERT_TRUE(runCamera([&] { return camera->frameRate() == 24 && !video->isBusyForSettings(); }, 10));
    clickSettingsButton();
    clickRow(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Frame Rates"));
    chooseOption(1);
    ASSERT_TRUE(runCamera([&] { return camera->frameRate() == 25; }, 10)) << "the rate stayed " << camera->frameRate().value_or(0);
    EXPECT_EQ(stored("FPSMode"), "<integer>1</integer>");
    EXPECT_EQ(screen_->settingsMenu()->row(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Frame Rates"))->detailText(),
              QStringLiteral("PAL"));
}

// The photo switches that the camera reads at the next photo: each reaches the running
// camera at once, not only the store (a relaunch or a mode switch used to be needed).
TEST_F(SettingsMenuScreenTest, PhotoSwitchesReachTheRunningCamera)
{
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    clickSettingsButton();
    auto *menu = screen_->settingsMenu();
    // The simulated phone's back wide camera delivers no 8064 × 6048 photo.
    EXPECT_FALSE(menu->indexPathOf(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Prefer 48 MP")));

    const bool fast = camera->isFastCapturePrioritizationEnabled();
    clickRow(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Prioritize Faster Shooting"));
    EXPECT_EQ(camera->isFastCapturePrioritizationEnabled(), !fast);
    EXPECT_EQ(stored("PrioritizeFastCapture"), !fast ? "<true/>" : "<false/>");

    for (int i = 0; i < 2; ++i) {
        const bool mirror = camera->mirrorFrontCamera();
        clickRow(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Mirror Front Camera"));
        EXPECT_EQ(camera->mirrorFrontCamera(), !mirror);
        EXPECT_EQ(stored("MirrorFrontCameraEnabled"), !mirror ? "<true/>" : "<false/>");
    }
}

// "Clear Cache" also empties the LUT cards' preview caches (sub-folders of the Caches
// folder, which the row's own clean-up leaves); the LUT library itself stays.
TEST_F(SettingsMenuScreenTest, ClearCacheEmptiesBothLUTPreviewCaches)
{
    const auto &luts = screen_->cameraPresenter()->imageProcessingModel()->lutModel();
    ASSERT_TRUE(luts && luts->fileManager());
    const auto &files = *luts->fileManager();
    const fs::path userPreview = files.lutPreviewDirectory() / "Mine" / "Teal.jpg";
    const fs::path builtInPreview = files.builtInPreviewDirectory() / "Warm.jpg";
    const fs::path lut = files.lutDocumentDirectory() / "Mine" / "Teal.cube";
    for (const auto &file : {userPreview, builtInPreview, lut}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    clickSettingsButton();
    clickRow(QString(), QStringLiteral("Clear Cache"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(files.lutPreviewDirectory()); }, 5000));
    EXPECT_FALSE(fs::exists(files.lutPreviewDirectory()));
    EXPECT_FALSE(fs::exists(files.builtInPreviewDirectory()));
    EXPECT_TRUE(fs::exists(lut)) << "the LUT library is not a cache";
    fs::remove_all(lut.parent_path());
}

// A folder picked on the media-location page is where the current mode saves at once,
// before the page is closed.
TEST_F(SettingsMenuScreenTest, AFolderPickedOnTheMediaLocationPageTakesEffectAtOnce)
{
    const fs::path folder = root_ / "Picked";
    fs::create_directories(folder);
    clickSettingsButton();
    clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Save Media To"));
    CustomStorageSelectionView *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = screen_->findChild<CustomStorageSelectionView *>("mediaLocationScreen")); }, 5000));
    page->setFolderPicker([folder](QWidget *, const std::optional<fs::path> &) { return std::optional(folder); });
    QTest::mouseClick(page->findChild<QRadioButton *>("customRow"), Qt::LeftButton);

    const auto providerFolder = [&]() -> std::optional<fs::path> {
        auto *storable = dynamic_cast<CustomDirectoryStorable *>(screen_->captureMode().get());
        auto *photo = dynamic_cast<PhotoCaptureMode *>(screen_->captureMode().get());
        if (!storable || !photo)
            return std::nullopt;
        auto *custom = dynamic_cast<CustomDirectoryStorageProvider *>(photo->storageProvider().get());
        return custom ? std::optional(custom->mediaDirectoryURL()) : std::nullopt;
    };
    EXPECT_TRUE(runCamera([&] { return providerFolder().has_value(); }, 2));
    EXPECT_EQ(providerFolder(), folder);
    EXPECT_FALSE(settings_->shared().globalStorageLocation().saveToCameraRoll);
    EXPECT_TRUE(screen_->findChild<QWidget *>("mediaLocationScreen")) << "the page is still open";
}

// A phone whose back wide camera takes 48 MP photos: the table's phone with one more
// photo size on its largest wide format.
class SettingsMenu48MPScreenTest : public SettingsMenuScreenTest {
protected:
    std::shared_ptr<platform::capture::simulated::SimulatedBackend> makeBackend() const override
    {
        std::ifstream file(VANTOR_PHONES_JSON_FILE);
        auto data = nlohmann::json::parse(file);
        for (auto &phone : data.at("phones"))
            if (phone.at("model") == "iPhone14,2")
                for (auto &format : phone.at("formatSets").at("wide").at("formats"))
                    if (format.at("size") == nlohmann::json::array({4032, 3024}))
                        format.at("photo").push_back(nlohmann::json::array({8064, 6048}));
        auto backend = platform::capture::simulated::SimulatedBackend::makeFromJson(data.dump(), "iPhone14,2");
        EXPECT_TRUE(backend) << backend.error();
        return backend ? *backend : nullptr;
    }
};

TEST_F(SettingsMenu48MPScreenTest, Prefer48MPSetsTheCamerasPhotoSize)
{
    auto camera = screen_->cameraPresenter()->cameraModel()->camera();
    ASSERT_FALSE(camera->preferredPhotoDimensions());
    clickSettingsButton();
    clickRow(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Prefer 48 MP"));
    EXPECT_EQ(camera->preferredPhotoDimensions(), (platform::media::VideoDimensions{8064, 6048}));
    EXPECT_EQ(stored("PreferredPhotoSize"), "<integer>1</integer>");
    clickRow(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Prefer 48 MP"));
    EXPECT_FALSE(camera->preferredPhotoDimensions());
    EXPECT_EQ(stored("PreferredPhotoSize"), "<integer>0</integer>");
}

// A phone with the hardware camera button: the session takes up to eight controls.
class SettingsMenuCameraButtonScreenTest : public SettingsMenuScreenTest {
protected:
    std::shared_ptr<platform::capture::simulated::SimulatedBackend> makeBackend() const override
    {
        auto backend = SettingsMenuScreenTest::makeBackend();
        backend->setMaxSessionControls(8);
        return backend;
    }
    // What the system's side of the button offers, once it is `expected` (the
    // controls are put on the session on the presenter's controls queue).
    std::vector<std::string> offeredOnceItIs(const std::vector<std::string> &expected)
    {
        platform::capture::CaptureControlHost host(screen_->cameraPresenter()->cameraModel()->camera()->captureSession());
        runCamera([&] { return host.titles() == expected; }, 10);
        return host.titles();
    }
};

// The camera button's page: a list changed there is the list the button offers, at
// once for the running mode and mode by mode.
TEST_F(SettingsMenuCameraButtonScreenTest, AListChangedOnItsPageIsTheListTheButtonOffers)
{
    const std::vector<std::string> defaults = {"SS", "ISO", "Focus", "Zoom"};
    EXPECT_EQ(offeredOnceItIs(defaults), defaults);
    clickSettingsButton();
    clickRow(QStringLiteral("EXPOSURE AND FOCUS"), QStringLiteral("Camera Button"));
    auto *page = qobject_cast<CaptureControlsSettingsPage *>(screen_->settingsMenu()->topPage());
    ASSERT_NE(page, nullptr);
    const auto addNamed = [&](const char *name) {
        for (auto *button : page->addButtons())
            if (button->objectName() == QLatin1String(name)) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << name << " is not offered";
    };
    // The photo list: ISO out, white balance in.
    QTest::mouseClick(page->removeButtons()[1], Qt::LeftButton);
    addNamed("temperature");
    EXPECT_EQ(offeredOnceItIs({"SS", "Focus", "Zoom", "WB"}), (std::vector<std::string>{"SS", "Focus", "Zoom", "WB"}));
    // The video list: the mode's own, taken when the camera switches to video.
    QTest::mouseClick(page->modeButton(CaptureModeType::video), Qt::LeftButton);
    QTest::mouseClick(page->removeButtons()[0], Qt::LeftButton);
    addNamed("ev");
    EXPECT_EQ(offeredOnceItIs({"SS", "Focus", "Zoom", "WB"}), (std::vector<std::string>{"SS", "Focus", "Zoom", "WB"}))
        << "the photo mode keeps its list";
    tapBack();
    tapBack();
    ASSERT_TRUE(runCamera([&] { return screen_->settingsMenu() == nullptr; }, 1));
    switchToVideoMode();
    EXPECT_EQ(offeredOnceItIs({"ISO", "Focus", "Zoom", "EV"}), (std::vector<std::string>{"ISO", "Focus", "Zoom", "EV"}));
}

TEST_F(SettingsMenuScreenTest, OrangeThemeAndItsIconTurnTheScreenOrange)
{
    const QImage iconBefore = QGuiApplication::windowIcon().pixmap(64).toImage();
    // The program recolours its root window; here the camera screen is the window.
    AppThemeManager::shared().setForegroundWindowProvider([this]() -> QWidget * { return screen_.get(); });
    struct ProviderReset {
        ~ProviderReset() { AppThemeManager::shared().setForegroundWindowProvider({}); }
    } providerReset;
    const fs::path reloadStamp = screen_->cameraPresenter()->presetModel()->folder().parent_path() / "widgets-reload";
    fs::remove(reloadStamp);
    clickSettingsButton();
    clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("App Theme"));
    chooseOption(1);
    auto *alert = screen_->settingsMenu()->findChild<QWidget *>(QStringLiteral("settingsAlert"));
    ASSERT_NE(alert, nullptr) << "the icon is offered";
    save(screen_->settingsMenu(), "settings-icon-offer.png");
    QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("alertYes")), Qt::LeftButton);
    EXPECT_EQ(stored("ColorThemeKey"), "<integer>1</integer>");
    EXPECT_EQ(alternateIconName(), std::optional<std::string>("OrangeTheme"));
    EXPECT_NE(QGuiApplication::windowIcon().pixmap(64).toImage(), iconBefore) << "the window icon changed";
    EXPECT_EQ(jq("select(.name == \"settings_app_icon\") | .parameters.icon"), "\"Orange\"\n");
    EXPECT_TRUE(fs::exists(reloadStamp)) << "the widgets were not told to draw in the new theme";
    tapBack();
    EXPECT_EQ(AppThemeManager::shared().colorTheme(), ColorTheme::orange());
    // The accents follow at once: the switches that are on are drawn orange.
    QCoreApplication::processEvents();
    const QImage shot = screen_->settingsMenu()->grab().toImage();
    save(screen_->settingsMenu(), "settings-orange-theme.png");
    const QColor orange = qColor(ColorTheme::orange().accentColor);
    int orangePixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - orange.red()) < 12 && std::abs(c.green() - orange.green()) < 12 &&
                std::abs(c.blue() - orange.blue()) < 12)
                ++orangePixels;
        }
    EXPECT_GT(orangePixels, 200) << "no orange accent on the settings screen";
    tapBack();
    ASSERT_TRUE(runCamera([&] { return screen_->settingsMenu() == nullptr; }, 1));
    save(screen_.get(), "settings-closed-orange.png");
    // The manual controls' buttons fill in the new accent (the selected one shows it).
    const auto buttons = screen_->findChildren<AdjustmentToolbarButton *>();
    ASSERT_FALSE(buttons.isEmpty());
    for (const auto *button : buttons)
        EXPECT_EQ(button->buttonColor(), orange) << button->title();
}

// A mail client of the test's own on PATH while it lives: it records its arguments
// (NUL separated) and copies what it is asked to attach.
class StandInMailClient {
public:
    explicit StandInMailClient(const fs::path &root)
        : bin_(root / "bin"), record_(root / "mail"), path_(bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")),
          pathVariable_("PATH", path_.c_str()), recordVariable_("MAIL_RECORD", record_.string().c_str())
    {
        fs::create_directories(bin_);
        fs::create_directories(record_);
        {
            std::ofstream script(bin_ / "xdg-email");
            script << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$MAIL_RECORD/args.tmp\"\n"
                      "while [ $# -gt 0 ]; do if [ \"$1\" = --attach ]; then cp \"$2\" \"$MAIL_RECORD/attached\"; "
                      "stat -c %a \"$(dirname \"$2\")\" > \"$MAIL_RECORD/mode\"; fi; shift; done\n"
                      "mv \"$MAIL_RECORD/args.tmp\" \"$MAIL_RECORD/args\"\n";
        }
        fs::permissions(bin_ / "xdg-email", fs::perms::owner_all);
    }
    const fs::path &record() const { return record_; }
    // The arguments of the client's next start (empty: not started within 20 s); the
    // record goes, so that a later start is seen anew.
    std::vector<std::string> nextStart()
    {
        const bool started = QTest::qWaitFor([&] {
            MainQueue::drain();
            return fs::exists(record_ / "args");
        }, 20000);
        if (!started)
            return {};
        std::ifstream argsFile(record_ / "args", std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(argsFile)), {});
        argsFile.close();
        fs::remove(record_ / "args");
        std::vector<std::string> args;
        for (std::size_t at = 0; at < raw.size();) {
            const auto end = raw.find('\0', at);
            args.push_back(raw.substr(at, end - at));
            at = end + 1;
        }
        return args;
    }

private:
    fs::path bin_, record_;
    std::string path_;
    testing_support::ScopedEnvironment pathVariable_, recordVariable_;
};

TEST_F(SettingsMenuScreenTest, BugReportThroughTheSupportCentreReachesTheMailClient)
{
    StandInMailClient mail(root_);
    const fs::path &record = mail.record();

    // The support centre's stand-in keeps the send-feedback handler it is made with.
    SettingsScreenHooks::SendFeedback send;
    screen_->settingsHooks.makeSupportCentre = [&](QWidget *, SettingsScreenHooks::SendFeedback s) {
        send = std::move(s);
        return new QWidget;
    };
    clickSettingsButton();
    clickRow(QStringLiteral("HELP & SUPPORT"), QStringLiteral("App Support and Feedback"));
    ASSERT_TRUE(send) << "the support centre was not made";
    EXPECT_EQ(screen_->settingsMenu()->titleLabel()->text(), QStringLiteral("App Support"));
    const std::vector<std::uint8_t> bytes = {'P', 'K', 3, 4, 0, 1, 2, 0xFF, '\'', ';', '$'};
    send(AppSupportEmailType::bugReport, bytes);
    const auto args = mail.nextStart();
    ASSERT_FALSE(args.empty()) << "the mail client was not started";
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(args[0], "--subject");
    EXPECT_EQ(args[1], "Bug Report \u2013 Fotaro App");
    EXPECT_EQ(args[2], "--body");
    EXPECT_NE(args[3].find("App Version: "), std::string::npos);
    EXPECT_EQ(args[4], "--attach");
    EXPECT_EQ(fs::path(args[5]).filename(), "diagnostics.zip");
    EXPECT_EQ(args.back(), "support@vantor.com");
    std::ifstream attached(record / "attached", std::ios::binary);
    const std::string copied((std::istreambuf_iterator<char>(attached)), {});
    EXPECT_EQ(copied, std::string(bytes.begin(), bytes.end())) << "the attachment's bytes";
    std::ifstream mode(record / "mode");
    std::string modeText;
    mode >> modeText;
    EXPECT_EQ(modeText, "700") << "the attachment's folder is private";
}

// The feedback rows of the battery case's and the second case's settings pages ask
// the mail client for the support mail's question, with no attachment.
TEST_F(SettingsMenuScreenTest, TheCasePagesFeedbackRowsOpenTheQuestionMail)
{
    StandInMailClient mail(root_);
    settings_->hardware().setVoltshellExists(true);
    clickSettingsButton();
    clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Battery Case"));
    auto *roles = screen_->caseRoles();
    const auto presenter = screen_->cameraPresenter();
    ASSERT_TRUE(runCamera([&] { return roles->voltshellSettingsPage() && roles->voltshellSettingsPage()->isVisible(); }, 2));
    presenter->openZentrixSettings();
    ASSERT_TRUE(runCamera([&] { return roles->zentrixSettingsPage() && roles->zentrixSettingsPage()->isVisible(); }, 2));
    for (CaseSettingsPage *page : {roles->zentrixSettingsPage(), roles->voltshellSettingsPage()}) {
        SCOPED_TRACE(page->heading().toStdString());
        ASSERT_TRUE(page->isVisible());
        auto *row = page->row(QStringLiteral("Send us feedback"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        const auto args = mail.nextStart();
        ASSERT_GE(args.size(), 5u) << "the mail client was not started";
        EXPECT_EQ(args[0], "--subject");
        EXPECT_EQ(args[1], "Question \u2013 Fotaro App");
        EXPECT_EQ(args[2], "--body");
        EXPECT_NE(args[3].find("App Version: "), std::string::npos);
        EXPECT_EQ(std::find(args.begin(), args.end(), "--attach"), args.end());
        EXPECT_EQ(args.back(), "support@vantor.com");
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
    }
}

// Media that did not reach the library: the gallery's prompt offers "Contact Support"
// while the camera presenter exists, and it closes the gallery and opens the support
// centre in the settings screen over the camera.
TEST_F(SettingsMenuScreenTest, TheRecoveryPromptsContactSupportOpensTheSupportCentre)
{
    const fs::path folder = root_ / "Recovered Media";
    fs::create_directories(folder);
    std::ofstream(folder / "IMG_0001.JPG") << "not quite a photo";
    PhotosModel::setShared(PhotosModel::make(library_.library()));
    struct Unset {
        ~Unset() { PhotosModel::setShared(nullptr); }
    } unset;
    // The gallery as the program opens it from the camera screen.
    QPointer<GalleryViewController> gallery;
    screen_->openGallery = [&](std::optional<GalleryFilterMode> filter) {
        gallery = presentGallery(*screen_, &settings_->gallery(), folder, filter, nullptr, CaptureModeType::photo,
                                 screen_->cameraPresenter(), [screen = QPointer<CameraViewController>(screen_.get())] {
                                     if (screen)
                                         screen->contactSupport();
                                 });
    };
    QWidget *centre = nullptr;
    screen_->settingsHooks.makeSupportCentre = [&](QWidget *, SettingsScreenHooks::SendFeedback) {
        centre = new QWidget;
        centre->setObjectName("supportCentre");
        return centre;
    };
    const auto buttonTitles = [](QMessageBox *box) {
        QStringList titles;
        for (auto *b : box->buttons())
            titles << b->text();
        titles.sort();
        return titles;
    };

    screen_->galleryButtonTapped();
    ASSERT_NE(gallery, nullptr);
    auto *box = qobject_cast<QMessageBox *>(gallery->recoveryPrompt());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(buttonTitles(box), (QStringList{"Contact Support", "Ignore", "Remind Me Later", "Show in Files"}));
    QAbstractButton *support = nullptr;
    for (auto *b : box->buttons())
        if (b->text() == "Contact Support")
            support = b;
    ASSERT_NE(support, nullptr);
    QTest::mouseClick(support, Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return !gallery || !gallery->isVisible(); }, 2)) << "the gallery stays";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gallery.isNull()) << "the closed gallery is kept";
    ASSERT_NE(screen_->settingsMenu(), nullptr);
    EXPECT_TRUE(screen_->settingsMenu()->isVisible());
    ASSERT_NE(centre, nullptr) << "the support centre was not made";
    EXPECT_EQ(screen_->settingsMenu()->topPage(), centre);
    EXPECT_EQ(screen_->settingsMenu()->titleLabel()->text(), QStringLiteral("App Support"));
    EXPECT_EQ(settings_->gallery().lastDismissedRecoveredMediaHash(), std::nullopt);
    tapBack();
    tapBack();
    ASSERT_TRUE(runCamera([&] { return screen_->settingsMenu() == nullptr; }, 1));

    // Without a presenter the prompt has no way there: three answers.
    GalleryViewController alone(PhotosModel::shared());
    alone.settingsProvider = &settings_->gallery();
    alone.recoveryFolder = folder;
    alone.contactSupport = [] { ADD_FAILURE() << "no presenter: no support"; };
    alone.show();
    box = qobject_cast<QMessageBox *>(alone.recoveryPrompt());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(buttonTitles(box), (QStringList{"Ignore", "Remind Me Later", "Show in Files"}));
}

// The general section's gimbal row opens the gimbal's devices page inside the settings
// screen's navigation: under the screen's own bar and back button (not a second bar
// of the page's), listing what the manager finds; its zoom list is pushed one level
// deeper; back returns one level at a time.
TEST_F(SettingsMenuScreenTest, TheGimbalRowOpensTheDevicesPageInTheSettingsNavigation)
{
    OsmoDevicesViewController *page = openGimbalDevicesPage(1);
    auto *menu = screen_->settingsMenu();
    ASSERT_TRUE(page) << "the row opened no devices page";
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(page->backButton()->isVisible()) << "a second back button inside the settings screen";
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("Osmo Mobile"));
    save(menu, "settings-gimbal-devices.png");
    // The zoom rocker's list is one level deeper: back comes back to the devices page.
    page->showZoomButtonSettings();
    ASSERT_TRUE(runCamera([&] { return menu->topPage() == page->zoomOptions(); }, 1));
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("Osmo Mobile Settings"));
    EXPECT_EQ(menu->pageCount(), 3);
    tapBack();
    EXPECT_TRUE(runCamera([&] { return menu->topPage() == page; }, 1)) << "back left the devices page";
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("Osmo Mobile"));
    EXPECT_TRUE(screen_->settingsMenu() != nullptr && menu->isVisible());
    tapBack();
    EXPECT_TRUE(runCamera([&] { return menu->topPage() != page; }, 1));
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("Settings"));
}

// A devices page the gimbal row has just made opens its zoom-button list a second later,
// one level deeper in the settings navigation.
TEST_F(SettingsMenuScreenTest, ANewDevicesPageOpensItsZoomListASecondLater)
{
    OsmoDevicesViewController *page = openGimbalDevicesPage(0.3);
    auto *menu = screen_->settingsMenu();
    ASSERT_TRUE(page) << "the row opened no devices page";
    const auto listShown = [&] { return page->zoomOptions() && menu->topPage() == page->zoomOptions(); };
    EXPECT_FALSE(runCamera(listShown, 0.8)) << "the list came before the second was up";
    ASSERT_TRUE(runCamera(listShown, 0.5)) << "the list did not come";
    EXPECT_EQ(menu->titleLabel()->text(), QStringLiteral("Osmo Mobile Settings"));
    EXPECT_EQ(menu->pageCount(), 3);
}

// The help and feedback rows that open screens of their own: "What's New" shows the
// running version's notes over the settings (opaque, the update-history link, no
// newsletter box) and closes again; a version without notes opens the public
// changelog page instead; "Subscribe to Our Newsletter" lays the sign-up over them.
TEST_F(SettingsMenuScreenTest, WhatsNewAndTheNewsletterRowsOpenTheirScreens)
{
    std::vector<std::string> opened;
    const auto relaunch = [&](const std::string &version) {
        closeScreen();
        presenterVersion_ = version;
        makeScreen();
        screen_->settingsHooks.openURL = [&opened](const std::string &url) { opened.push_back(url); };
        ASSERT_TRUE(loadAndWaitForMode());
    };
    const auto whatsNew = [&]() -> WhatsNewView * {
        return screen_->settingsMenu()
                   ? screen_->settingsMenu()->findChild<WhatsNewView *>(QStringLiteral("SettingsWhatsNewView"))
                   : nullptr;
    };

    // The version whose notes the app carries.
    relaunch("0.1.0");
    clickSettingsButton();
    auto *menu = screen_->settingsMenu();
    clickRow(QStringLiteral("HELP & SUPPORT"), QStringLiteral("What's New"));
    WhatsNewView *view = nullptr;
    ASSERT_TRUE(runCamera([&] { return (view = whatsNew()) && view->geometry() == menu->rect(); }, 2))
        << "no notes slid over the settings";
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(view->sectionTitles().empty());
    ASSERT_NE(view->updateHistoryLink(), nullptr);
    EXPECT_TRUE(view->updateHistoryLink()->isVisible());
    EXPECT_TRUE(view->signUpButton() == nullptr || !view->signUpButton()->isVisible()) << "a newsletter box";
    EXPECT_TRUE(opened.empty());
    // Opaque: the settings' rows do not show through anywhere.
    const QImage shown = menu->grab().toImage();
    const QColor corner = shown.pixelColor(2, shown.height() / 2);
    const QImage alone = view->grab().toImage();
    EXPECT_EQ(corner.rgb(), alone.pixelColor(2, alone.height() / 2).rgb());
    save(menu, "settings-whats-new.png");
    QPointer<WhatsNewView> closing = view;
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(runCamera([&] { return closing.isNull() || !closing->isVisible(); }, 2))
        << "the close button left the notes";
    EXPECT_TRUE(screen_->settingsMenu() != nullptr && menu->isVisible()) << "the settings closed with the notes";

    // A version without notes: the changelog page.
    relaunch("5.0.0");
    clickSettingsButton();
    clickRow(QStringLiteral("HELP & SUPPORT"), QStringLiteral("What's New"));
    runCamera([] { return false; }, 0.5);
    EXPECT_EQ(whatsNew(), nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(web_links::changelog)}));

    clickRow(QStringLiteral("ENJOYING FOTARO?"), QStringLiteral("Subscribe to Our Newsletter"));
    EXPECT_TRUE(runCamera(
        [&] {
            const auto children = screen_->settingsMenu()->findChildren<QWidget *>();
            return std::ranges::any_of(children, [](QWidget *w) {
                return dynamic_cast<PopUpNewsletterViewController *>(w) && w->isVisible();
            });
        },
        2))
        << "the newsletter row showed no sign-up";
}

// The photo case's row of the settings screen, on a phone the case fits and on one it
// does not: "Arkell" opens the case's own page over the camera screen ("VANTOR CASE",
// its status rows); elsewhere there is no such row. The case flags are computed once a
// process from the phone's model, so each phone runs in a test program of its own: the
// case below starts this program with the phone's model for the half that checks the
// screen.
constexpr const char *kPhotoCasePhoneVariable = "VANTOR_PHOTO_CASE_PHONE";  // "fits" or "does not fit"

class PhotoCaseRowOnOnePhone final : public SettingsMenuScreenTest {
public:
    void TestBody() override
    {
        const bool fits = std::string(std::getenv(kPhotoCasePhoneVariable)) == "fits";
        clickSettingsButton();
        auto *menu = screen_->settingsMenu();
        const auto row = menu->indexPathOf(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Arkell"));
        ASSERT_EQ(row.has_value(), fits);
        if (!fits)
            return;
        clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Arkell"));
        CaseSettingsPage *page = nullptr;
        ASSERT_TRUE(runCamera(
            [&] {
                page = screen_->caseRoles()->vantorCaseSettingsPage();
                return page && page->isPresented();
            },
            1));
        EXPECT_EQ(page->heading(), "VANTOR CASE");
        ASSERT_TRUE(page->row("Case connected"));
        EXPECT_EQ(page->row("Case connected")->detail(), "No");
        EXPECT_TRUE(page->row("Battery level"));
        EXPECT_EQ(page->geometry(), screen_->rect());
        save(screen_.get(), "settings-photo-case.png");
    }
};

// Registered only in the program the case below starts (never listed or skipped otherwise).
[[maybe_unused]] const bool kPhotoCaseRowOnOnePhoneRegistered = [] {
    if (!std::getenv(kPhotoCasePhoneVariable))
        return false;
    ::testing::RegisterTest("PhotoCaseRowOnOnePhone", "OpensItsPageWhereTheCaseFits", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> SettingsMenuScreenTest * { return new PhotoCaseRowOnOnePhone; });
    return true;
}();

struct PhotoCasePhone {
    const char *model;
    bool fits;
};
void PrintTo(const PhotoCasePhone &phone, std::ostream *out) { *out << phone.model; }

class PhotoCaseRowTest : public ::testing::TestWithParam<PhotoCasePhone> {};

TEST_P(PhotoCaseRowTest, ThePhotoCaseRowOpensItsPageWhereTheCaseFits)
{
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    testing_support::ChildProcess child;
    ASSERT_TRUE(child.start({program, "--gtest_filter=PhotoCaseRowOnOnePhone.*"},
                            {std::string("VANTOR_DEVICE_MODEL=") + GetParam().model,
                             std::string(kPhotoCasePhoneVariable) + "=" + (GetParam().fits ? "fits" : "does not fit")}));
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(n));
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    child.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Phones, PhotoCaseRowTest,
                         ::testing::Values(PhotoCasePhone{"iPhone 6s", true}, PhotoCasePhone{"iPhone X", false}),
                         [](const auto &info) { return std::string(info.param.fits ? "Fits" : "DoesNotFit"); });

}  // namespace
// "In-App Tutorial" runs the tutorial through the onboarding coordinator: while it runs
// the coordinator is in its tutorial state, so the shutter-speed readouts of the manual
// controls page's dial demonstration put no quick header over the tips; its end
// finishes the tutorial (the coordinator done, the histogram back).
TEST_F(SettingsMenuScreenTest, TheInAppTutorialRowShowsNoQuickHeaderOverItsTipsAndFinishes)
{
    // The shipped content: the tutorial's photos, which its scenes play over.
    app::setContentResourcesDirectory(fs::path(VANTOR_SOURCE_DIR) / "VantorCapture_iOS/content/onboarding/resources");
    struct Reset {
        ~Reset() { app::setContentResourcesDirectory(std::nullopt); }
    } reset;
    settings_->viewfinder().setHistogramEnabled(true);
    ASSERT_TRUE(runCamera([&] { return screen_->histogramView()->isVisibleTo(screen_.get()); }, 1));
    clickSettingsButton();
    clickRow(QStringLiteral("HELP & SUPPORT"), QStringLiteral("In-App Tutorial"));
    ASSERT_TRUE(runCamera([&] { return screen_->tutorialView() && !screen_->settingsMenu(); }, 3));
    const auto coordinator = screen_->cameraPresenter()->onboardingCoordinator();
    ASSERT_NE(coordinator, nullptr);
    EXPECT_EQ(coordinator->state, OnboardingCoordinator::State::tutorial);
    auto *tutorial = screen_->tutorialView();
    for (int page = 0; page <= 2; ++page) {
        ASSERT_TRUE(runCamera(
            [&] {
                return tutorial->numPages() == 4 && tutorial->pageIndex() == page &&
                       tutorial->scenes()[std::size_t(page)]->hasStarted();
            },
            3))
            << page;
        if (page < 2)
            QTest::mouseClick(tutorial->controlsView()->nextButton(), Qt::LeftButton);
    }
    // The demonstration turns the dial through manual shutter speeds for a few seconds.
    bool headerShown = false;
    std::set<std::string> titles;
    runCamera(
        [&] {
            headerShown = headerShown || screen_->quickHeaderView()->isVisibleTo(screen_.get());
            titles.insert(screen_->bottomToolbarView()->buttonTitle(AdjustmentControlType::Kind::shutterSpeed).value_or(""));
            return false;
        },
        4);
    EXPECT_GE(titles.size(), 3u) << "the dial did not turn";
    EXPECT_FALSE(headerShown) << "a quick header over the tutorial's tips";
    QTest::mouseClick(tutorial->controlsView()->skipButton(), Qt::LeftButton);
    ASSERT_TRUE(runCamera([&] { return !screen_->tutorialView(); }, 3));
    EXPECT_EQ(coordinator->state, OnboardingCoordinator::State::finishedOnboarding);
    EXPECT_TRUE(runCamera([&] { return screen_->histogramView()->isVisibleTo(screen_.get()); }, 2))
        << "the histogram stayed hidden after the tutorial";
}

}  // namespace app_test
