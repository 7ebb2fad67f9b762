// The settings screen as a real widget on the offscreen platform, over a settings
// store kept in a property list (read back with plistutil) and the local analytics
// and crash sinks (read back with jq): its sections per device profile, what each
// choice and switch writes, and the rules that keep the store the truth.

#include <App/SettingsScreen/AlternateAppIcon.h>
#include <App/SettingsScreen/SettingsViewController.h>
#include <App/WebLinks/LaunchWebLink.h>
#include <App/SettingsScreen/SiriIntentsViewController.h>
#include <App/SettingsScreen/CaptureControlsSettingsPage.h>
#include <App/Intents/ShortcutActivities.h>

#include <App/Services/LocalSinks.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Theme/ThemeManager.h>
#include <Platform/Defaults/Suite.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <Testing/ApplicationMain.h>

using namespace app;
namespace fs = std::filesystem;

namespace {

// Runs a command through the shell and returns what it prints on standard output. The exit status
// is dropped and error text is not captured, so a command that fails without output gives the same
// empty string as one that has nothing to say.
std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread returns a short count for the last block and 0 at the end, which ends the loop.
        // Appending exactly n bytes matters because the buffer carries no terminator.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The screen's delegate without a presenter: it records the calls that would go on.
class RecordingSettingsDelegate final : public SettingsViewDelegate {
public:
    // The calls in the order they came, one string each, such as "grid Golden ratio", "fps PAL" or
    // "standard H.264". The tests look at back(), so a call must have been made before they read
    // it.
    std::vector<std::string> calls;
    std::shared_ptr<CameraPresenter> cameraPresenter() const override { return nullptr; }
    // Records first and then runs the base class's handler, so the base behaviour stays part of
    // what is tested. The two overrides below follow the same pattern; leaving out the base call
    // would test the recorder instead of the real delegate.
    void settingsDidChangeGridState(CameraFeedGuides g) override
    {
        calls.push_back("grid " + guidesTitle(g));
        SettingsViewDelegate::settingsDidChangeGridState(g);
    }
    void settingsDidChangeFPSMode(FPSMode m) override
    {
        calls.push_back(m == FPSMode::NTSC ? "fps NTSC" : "fps PAL");
        SettingsViewDelegate::settingsDidChangeFPSMode(m);
    }
    void settingsDidChangeVideoCodec(bool isProRes, const VideoCodecSetting &s) override
    {
        calls.push_back(std::string(isProRes ? "prores " : "standard ") + title(s));
        SettingsViewDelegate::settingsDidChangeVideoCodec(isProRes, s);
    }
};

// Each test gets a new fixture with an empty folder and no property list. The screen is not built
// in SetUp: a test calls make() itself, so it can first write to the store or choose capabilities
// and hooks.
class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / "settings-screen";
        // The folder has a fixed name, so files left by a run that ended before TearDown are
        // removed first. On a missing folder remove_all does nothing.
        fs::remove_all(folder_);
        // This also creates folder_ itself, where the property list is written.
        fs::create_directories(folder_ / "caches");
        // The path has to be set before the next statement, which hands it to the store. stored()
        // reads the same file from outside the app's code.
        plist_ = folder_ / "group.com.vantor.capture.plist";
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<UserDefaultsKeyValueStore>(
            std::make_shared<platform::defaults::FileSuite>(plist_)));
        installLocalServices(folder_ / "sinks");
        delegate_ = std::make_shared<RecordingSettingsDelegate>();
    }
    void TearDown() override
    {
        // The screen goes first, while the services and the folder it was built on still exist.
        // Removing the folder comes last.
        screen_.reset();
        OutsideServices::reset();
        fs::remove_all(folder_);
    }
    // Builds and shows the screen over the fixture's store. It fills in just the hooks the test
    // left empty. A test may call it again: the new screen replaces the old one, while store,
    // sinks and delegate carry over.
    void make(SettingsCapabilities capabilities = {}, SettingsScreenHooks hooks = {})
    {
        if (!hooks.cachesDirectory)
            hooks.cachesDirectory = [this] { return folder_ / "caches"; };
        // A fixed free space of 2,500,000,000 bytes keeps the cache row's text the same on every
        // machine: it reads "2.50 GB".
        if (!hooks.availableCapacity)
            hooks.availableCapacity = [] { return std::uintmax_t(2'500'000'000); };
        screen_ = SettingsViewController::make(settings_, std::move(capabilities), nullptr,
                                               VoltshellConnectionSettingsState::disconnected, false, std::move(hooks));
        // The delegate is in place before the screen is shown and loaded. The fixture keeps its
        // own reference in delegate_, so a test can reset the screen's one without destroying the
        // recorder.
        screen_->delegate = delegate_;
        screen_->resize(390, 844);
        screen_->show();
        // Called by hand, since no view controller framework drives the screen here. The tests
        // that need viewWillAppear() call it themselves too.
        screen_->viewDidLoad();
    }
    // The stored value of a key as plistutil prints it ("<integer>3</integer>").
    std::string stored(const std::string &key)
    {
        // The file is read rather than settings_, so a value that was changed in memory but not
        // written does not count as stored. A file that does not exist yet gives no XML and ends
        // as "(absent)".
        const std::string xml = run("plistutil -i '" + plist_.string() + "' -f xml");
        // The key goes into the pattern as it is, so it must hold no characters special to a
        // regular expression. The capture takes the whole element with its tags, which checks the
        // stored type as well as the value. It matches simple values and the two booleans, but not
        // an array with elements; the camera button test has its own reader for those.
        const std::regex entry("<key>com\\.vantor\\.userdefaults\\." + key + "</key>\\s*(<true/>|<false/>|<[a-z]+>[^<]*</[a-z]+>)");
        std::smatch m;
        return std::regex_search(xml, m, entry) ? m[1].str() : std::string("(absent)");
    }
    // The sinks' lines as jq selects them.
    std::string jq(const std::string &file, const std::string &filter)
    {
        // With -c each selected result is one line, and strings keep their quotes, so the text
        // Mono comes back as "Mono" in quotes plus a newline. The filter stands in single quotes
        // for the shell and therefore must not contain one. No match gives the empty string.
        return run("jq -c '" + filter + "' '" + (folder_ / "sinks" / file).string() + "'");
    }
    std::string crashKey(const std::string &key)
    {
        // Selects every record of the key, not just the latest. An expectation of a single line
        // therefore also says that the key was recorded once during the test.
        return jq("crash-reporter.jsonl", "select(.key == \"" + key + "\") | .value");
    }
    void clickRow(const QString &section, const QString &title)
    {
        // The row is looked up by section and title at each click, so a rebuilt table does not
        // leave a stale position. A failed ASSERT here leaves this helper only; the calling test
        // goes on.
        const auto ip = screen_->indexPathOf(section, title);
        ASSERT_TRUE(ip) << title.toStdString();
        // Brings the row into the visible part before its cell is fetched and clicked; the screen
        // is taller than the window for the lower sections.
        screen_->tableView()->scrollToRow(*ip);
        auto *cell = dynamic_cast<SettingsCellWithImage *>(screen_->tableView()->cellForRow(*ip));
        ASSERT_NE(cell, nullptr);
        // The click is sent to the text label, so the row reacts only if the event gets from the
        // label to the cell, as a user's tap on the title would.
        QTest::mouseClick(cell->textLabel(), Qt::LeftButton);
    }
    // Taps an option by its zero-based row on the list that is on top. A row must have been
    // clicked open before, and the option must exist. The list stays on the stack afterwards, so
    // the caller pops it before clicking another row of the table.
    void chooseOption(int row)
    {
        auto *list = qobject_cast<SettingsOptionsController *>(screen_->topPage());
        ASSERT_NE(list, nullptr) << "an option list is on top";
        QTest::mouseClick(list->optionCell(row)->textLabel(), Qt::LeftButton);
    }
    // Collects the titles in display order from the view models, not from the widgets. Rows whose
    // model is not a SettingsCellModel are left out, and a section without a title is treated as
    // having an empty one.
    std::vector<QString> rowsOf(const QString &section)
    {
        std::vector<QString> titles;
        for (const auto &s : screen_->sectionViewModels())
            if (s.sectionTitle.value_or(QString()) == section)
                for (const auto &row : *s.cellModels)
                    if (auto *m = dynamic_cast<SettingsCellModel *>(row.get()))
                        titles.push_back(m->title);
        return titles;
    }

    // Everything a test writes lies below folder_, so removing it in TearDown removes the property
    // list, the sinks and the caches together.
    fs::path folder_, plist_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<RecordingSettingsDelegate> delegate_;
    // Null until make() has run; the helpers that click or list rows use it without checking.
    std::shared_ptr<SettingsViewController> screen_;
};

// The thirteen sections without announcements, in order and with their exact letter case. The last
// one has an empty title and holds the "Clear Cache" row; this differs from the banner section,
// which sectionTitles() reports as "<untitled>".
const std::vector<QString> kSectionOrder = {
    QStringLiteral("HELP & SUPPORT"), QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Viewfinder Settings"),
    QStringLiteral("HDMI Output Settings"), QStringLiteral("EXPOSURE AND FOCUS"), QStringLiteral("PHOTO SETTINGS"),
    QStringLiteral("VIDEO SETTINGS"), QStringLiteral("AUDIO SETTINGS"), QStringLiteral("ANAMORPHIC LENS"),
    QStringLiteral("GALLERY SETTINGS"), QStringLiteral("Vantor"), QStringLiteral("ENJOYING FOTARO?"), QString(),
};

TEST_F(SettingsScreenTest, SectionsAndRowsPerProfile)
{
    struct Profile {
        const char *name;
        bool x422, pressure;
        std::vector<QString> general, video;
    };
    // The general rows of a device without pressure and without the battery case. "Battery Case"
    // is missing on purpose: it is expected only in the picture test, which first sets
    // setVoltshellExists(true).
    const std::vector<QString> general = {QStringLiteral("Geotagging"), QStringLiteral("Location Accuracy"),
                                          QStringLiteral("Add Siri Shortcut"), QStringLiteral("Osmo Mobile"),
                                          QStringLiteral("App Icon"), QStringLiteral("App Theme")};
    std::vector<QString> generalPressure = general;
    // The extra row comes first and shifts the rest down, giving seven rows instead of six. The
    // ProRes row does the same in the video section.
    generalPressure.insert(generalPressure.begin(), QStringLiteral("3D Shutter"));
    const std::vector<QString> video = {QStringLiteral("Video Codec"), QStringLiteral("Stabilization"),
                                        QStringLiteral("Frame Rates"), QStringLiteral("Bitrate"),
                                        QStringLiteral("RGB Histogram"), QStringLiteral("Waveform")};
    std::vector<QString> videoProRes = video;
    videoProRes.insert(videoProRes.begin(), QStringLiteral("Use Apple ProRes"));
    const std::vector<Profile> profiles = {
        {"plain", false, false, general, video},
        {"4:2:2 10-bit", true, false, general, videoProRes},
        {"pressure", false, true, generalPressure, video},
        {"both", true, true, generalPressure, videoProRes},
    };
    // The four profiles are the combinations of the two flags, run over one store. The order also
    // shows that nothing sticks: "pressure" follows "4:2:2 10-bit" and must be without the ProRes
    // row again.
    for (const auto &p : profiles) {
        SettingsCapabilities c;
        c.proResPixelFormat = p.x422;
        c.forceTouchAvailable = p.pressure;
        make(c);
        EXPECT_EQ(screen_->sectionTitles(), kSectionOrder) << p.name;
        EXPECT_EQ(rowsOf(QStringLiteral("GENERAL SETTINGS")), p.general) << p.name;
        EXPECT_EQ(rowsOf(QStringLiteral("VIDEO SETTINGS")), p.video) << p.name;
        // The table's own count is compared too, because the titles above come from the models and
        // would not show a table that was not loaded from them.
        EXPECT_EQ(screen_->tableView()->numberOfSections(), int(kSectionOrder.size()));
    }
}

TEST_F(SettingsScreenTest, OpeningWithoutProResKeepsTheStoredCodecMode)
{
    settings_->video().setVideoCodecMode(VideoCodecMode::proRes);
    // Taken after the mode is set and before the screen exists, so a later difference can only
    // come from opening the screen.
    const std::string before = stored("VideoCodecMode");
    make();  // a camera without the 4:2:2 10-bit format
    // The ProRes switch would be the first video row. Hiding it must not turn the stored mode back
    // to standard: the choice would then be lost when a camera with the format is used again.
    EXPECT_TRUE(rowsOf(QStringLiteral("VIDEO SETTINGS"))[0] != QStringLiteral("Use Apple ProRes"));
    EXPECT_EQ(stored("VideoCodecMode"), before) << "opening the settings wrote the store";
    EXPECT_EQ(settings_->video().videoCodecMode(), VideoCodecMode::proRes);
}

TEST_F(SettingsScreenTest, PressureAppearingRebuildsTheTable)
{
    make();
    EXPECT_FALSE(screen_->indexPathOf(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("3D Shutter")));
    // Reports pressure on a screen that is already open, unlike the profiles above, where the
    // capability is known when it is built.
    screen_->traitCollectionDidChange(true);
    const auto ip = screen_->indexPathOf(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("3D Shutter"));
    ASSERT_TRUE(ip);
    // Finding the index path proves just that the models have the row. A cell at that position
    // exists only if the table was loaded again from them.
    EXPECT_NE(screen_->tableView()->cellForRow(*ip), nullptr) << "the table was reloaded with the row";
}

// Each choice through its list: the stored value as plistutil reads it and, where it
// has one, the crash key as jq reads it from the sink.
TEST_F(SettingsScreenTest, OptionChoicesWriteTheirKeys)
{
    SettingsCapabilities c;
    c.audioOptions = camera::AvailableAudioOptions{std::vector<camera::MicrophoneLocation>{
                                                       camera::MicrophoneLocation::front, camera::MicrophoneLocation::back},
                                                   true};
    make(c);
    struct Choice {
        QString section, row;
        int option;
        std::string key, value;
    };
    // The option is the zero-based row in the list. For five of these keys the stored integer is
    // that index. The compression quality stores the factor itself: option 2 is 0.9, which
    // plistutil prints with 17 digits as 0.90000000000000002.
    const std::vector<Choice> choices = {
        {QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Filename"), 1, "CameraRollFilenameFormat", "<integer>1</integer>"},
        {QStringLiteral("Viewfinder Settings"), QStringLiteral("Volume Button Burst"), 2, "VolumeBurstMode", "<integer>2</integer>"},
        {QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Location Accuracy"), 1, "LocationAccuracyMode", "<integer>1</integer>"},
        {QStringLiteral("EXPOSURE AND FOCUS"), QStringLiteral("Focus Peaking Color"), 3, "FocusPeakingColor", "<integer>3</integer>"},
        {QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Compression Quality"), 2, "PhotoCompressionQuality", "<real>0.90000000000000002</real>"},
        {QStringLiteral("GENERAL SETTINGS"), QStringLiteral("App Theme"), 1, "ColorThemeKey", "<integer>1</integer>"},
    };
    for (const auto &ch : choices) {
        // Each pass starts and ends at the settings table: click the row, choose, check the file,
        // answer an alert if there is one, pop the list. "No" is the answer so that an offer does
        // not change a second setting.
        clickRow(ch.section, ch.row);
        chooseOption(ch.option);
        EXPECT_EQ(stored(ch.key), ch.value) << ch.row.toStdString();
        // An offer may stand over the list; the list stays until popped.
        if (auto *alert = screen_->findChild<QWidget *>(QStringLiteral("settingsAlert")))
            QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("alertNo")), Qt::LeftButton);
        screen_->pop();
    }
    EXPECT_EQ(rowsOf(QStringLiteral("PHOTO SETTINGS")).size(), 6u);
    // The stored 0.9 has to show as "90%" on the row behind the list, without the screen being
    // built again.
    EXPECT_EQ(screen_->row(QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Compression Quality"))->detailText(),
              QStringLiteral("90%"));
    // The store keeps the theme as 1, while the event carries its name. A single line also means
    // that one choice logged one event.
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"settings_app_theme\") | .parameters.color"), "\"Orange\"\n");
    // The theme manager is shared by the whole process and outlives the fixture, so the theme is
    // set to green again for the tests that follow.
    AppThemeManager::shared().setColorTheme(ColorThemeKey::green);

    // The audio lists: the key and the event are set even when the audio controller
    // refuses the configuration (no audio session in a test).
    clickRow(QStringLiteral("AUDIO SETTINGS"), QStringLiteral("Audio Channels"));
    chooseOption(1);
    // The same choice is reported in two spellings: "Mono" to the crash reporter and "mono" to
    // analytics. The bit depth below uses "24 Bit" for both.
    EXPECT_EQ(crashKey("recording"), "\"Mono\"\n");
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"audio_stereo_changed\") | .parameters.value"), "\"mono\"\n");
    screen_->pop();
    clickRow(QStringLiteral("AUDIO SETTINGS"), QStringLiteral("Bit Depth"));
    chooseOption(1);
    EXPECT_EQ(crashKey("bit_depth"), "\"24 Bit\"\n");
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"audio_depth_changed\") | .parameters.value"), "\"24 Bit\"\n");
}

TEST_F(SettingsScreenTest, SwitchesWriteTheirKeys)
{
    SettingsCapabilities c;
    c.tallScreen = true;
    make(c);
    struct Switch {
        QString section, row;
        std::string key;
        std::string crashKey;
    };
    // An empty crashKey means that the test does not look for one; it does not claim that the
    // switch sets none.
    const std::vector<Switch> switches = {
        {QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid Level Haptics"), "GridLevelHapticsEnabled", ""},
        {QStringLiteral("Viewfinder Settings"), QStringLiteral("Volume Button Shutter"), "UserDefinedVolumeShutterState",
         "volume_button_shutter_enabled"},
        {QStringLiteral("Viewfinder Settings"), QStringLiteral("Prevent Accidental Exits"), "DeferSystemGestures", ""},
        {QStringLiteral("Viewfinder Settings"), QStringLiteral("Limit to 30 FPS"), "LimitVFFrameRate", ""},
        {QStringLiteral("HDMI Output Settings"), QStringLiteral("HDMI Clean Feed"), "CleanFeedEnabled", ""},
        {QStringLiteral("HDMI Output Settings"), QStringLiteral("Limit Clean Feed to HD"), "LimitCleanFeedRes", ""},
        {QStringLiteral("GALLERY SETTINGS"), QStringLiteral("Display HDR Images"), "HDRImageDisplay", ""},
        {QStringLiteral("PHOTO SETTINGS"), QStringLiteral("Mirror Front Camera"), "MirrorFrontCameraEnabled", ""},
    };
    for (const auto &sw : switches) {
        // The model is held across the click and read again afterwards, so the tap has to change
        // this very object. Replacing it with a new model would leave toggleIsOn here as it was.
        auto row = std::dynamic_pointer_cast<SettingsToggleCellModel>(screen_->row(sw.section, sw.row));
        ASSERT_TRUE(row) << sw.row.toStdString();
        // The expectation is relative to the starting state, so the table above needs no defaults.
        // A switch that starts on must end as an explicit <false/> in the file; a key that is
        // removed or never written would read "(absent)" and fail.
        const bool before = row->toggleIsOn;
        clickRow(sw.section, sw.row);
        EXPECT_EQ(row->toggleIsOn, !before) << sw.row.toStdString();
        const std::string value = stored(sw.key);
        EXPECT_EQ(value, !before ? "<true/>" : "<false/>") << sw.row.toStdString() << " key " << sw.key;
        if (!sw.crashKey.empty()) {
            EXPECT_EQ(crashKey(sw.crashKey), !before ? "\"true\"\n" : "\"false\"\n");
        }
    }
}

// The presenter's switches: without a presenter the screen writes no key of theirs
// (the presenter stores them) and sets no crash key while it has no delegate.
TEST_F(SettingsScreenTest, PresenterSwitchesWaitForTheirPresenter)
{
    make();
    // The delegate is present but its cameraPresenter() is null, so the tap gets as far as the
    // crash key and no further. Bracketing starts off, hence "true".
    clickRow(QStringLiteral("EXPOSURE AND FOCUS"), QStringLiteral("Bracketing"));
    EXPECT_EQ(stored("BracketingModeEnabled"), "(absent)");
    EXPECT_EQ(crashKey("bracketing_enabled"), "\"true\"\n") << "the delegate exists: the key is set";
    // Clears the screen's reference only. The next tap must cope with having no delegate, and the
    // empty result below means that not one record was made for the key.
    screen_->delegate.reset();
    clickRow(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Stabilization"));
    EXPECT_EQ(crashKey("stabilization_enabled"), "") << "no delegate: no key";
}

TEST_F(SettingsScreenTest, GridOptionsAndCodecChoicesFollowTheStore)
{
    make();
    clickRow(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"));
    chooseOption(3);
    // Option 3 reaches the delegate as an enum value and is recorded by its title, the same text
    // that the crash key gets.
    EXPECT_EQ(delegate_->calls.back(), "grid Golden ratio");
    EXPECT_EQ(crashKey("grids"), "\"Golden ratio\"\n");
    screen_->pop();
    // The row names each choice as its page does.
    for (int r = 0; r < 4; ++r) {
        clickRow(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"));
        auto *page = qobject_cast<SettingsOptionsController *>(screen_->topPage());
        ASSERT_TRUE(page);
        // The text is copied before the choice and the pop, because the page may be gone by the
        // time it is compared with the row.
        const QString option = page->optionCell(r)->textLabel()->text();
        chooseOption(r);
        screen_->pop();
        // There is no presenter to report the new grid back, so the test does it. The cast relies
        // on the first four enum values having the order of the options, for example 3 for "Golden
        // ratio".
        screen_->setGridState(CameraFeedGuides(r));  // as the presenter answers the choice
        screen_->refreshGridRow();
        EXPECT_EQ(screen_->row(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"))->detailText(), option);
    }
    // A ten by ten grid marks no option and shows "10x10".
    screen_->setGridState(CameraFeedGuides::tenByTen);
    screen_->refreshGridRow();
    EXPECT_EQ(screen_->row(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"))->detailText(),
              QStringLiteral("10x10"));
    clickRow(QStringLiteral("Viewfinder Settings"), QStringLiteral("Grid"));
    auto *grid = qobject_cast<SettingsOptionsController *>(screen_->topPage());
    // The ten by ten value lies outside the four options, so the list must leave all of them
    // unmarked rather than fall back to a default.
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(grid->optionCell(r)->isChecked());
    screen_->pop();

    // A list built for ProRes, answered after the mode went back to standard: index 1
    // is H.264.
    settings_->video().setVideoCodecMode(VideoCodecMode::proRes);
    clickRow(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Video Codec"));
    // The mode changes in the store while the list is open. The choice must be read against the
    // mode at the time of the tap: index 1 then gives "standard H.264" and writes
    // StandardVideoFormat, where the mode at opening would have made it a ProRes choice.
    settings_->video().setVideoCodecMode(VideoCodecMode::standard);
    chooseOption(1);
    EXPECT_EQ(delegate_->calls.back(), "standard H.264");
    EXPECT_EQ(stored("StandardVideoFormat"), "<integer>1</integer>");
    EXPECT_EQ(crashKey("standard_video_format"), "\"H.264\"\n");
    EXPECT_EQ(screen_->row(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Video Codec"))->detailText(),
              QStringLiteral("H.264"));
    screen_->pop();
    clickRow(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Frame Rates"));
    chooseOption(1);
    EXPECT_EQ(delegate_->calls.back(), "fps PAL");
    EXPECT_EQ(crashKey("frame_rates_format"), "\"PAL\"\n");
}

TEST_F(SettingsScreenTest, ListsFollowLaterChangesAndIgnoreIndexesOutOfRange)
{
    make();
    clickRow(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Frame Rates"));
    auto *first = qobject_cast<SettingsOptionsController *>(screen_->topPage());
    screen_->pop();
    clickRow(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Frame Rates"));
    auto *second = qobject_cast<SettingsOptionsController *>(screen_->topPage());
    // After the pop, first serves only as an address to compare and is not dereferenced, since its
    // page may already be deleted.
    EXPECT_NE(first, second);
    // Changes the mode from outside while the second list is open. Both places have to follow: the
    // mark moves to option 1 in the list, and the row behind it reads "PAL".
    screen_->setFpsModeNTSC(false);  // the presenter's mirror
    // The screen keeps one list per setting type. Opening the second must replace the first, and
    // the first one going away must not clear the entry, or later changes would not reach the page
    // that the user sees.
    EXPECT_EQ(screen_->optionsList(SettingsType::fpsMode), second) << "the newest list is kept";
    EXPECT_TRUE(second->optionCell(1)->isChecked());
    EXPECT_EQ(screen_->row(QStringLiteral("VIDEO SETTINGS"), QStringLiteral("Frame Rates"))->detailText(),
              QStringLiteral("PAL"));
    // A checksum of the whole file notices a change to any key, not just to the six settings tried
    // below.
    const std::string before = run("cat '" + plist_.string() + "' | md5sum");
    // The handler is called directly because no row in a list could produce these indexes. Each
    // type gets one index below the range and one beyond its end, twelve calls in all, and none
    // may write a clamped or default value.
    for (auto type : {SettingsType::volumeHold, SettingsType::filename, SettingsType::focusPeakingColor,
                      SettingsType::locationAccuracy, SettingsType::photoCompression, SettingsType::appTheme})
        for (int i : {-1, 9})
            screen_->didSelectOption({QStringLiteral("x"), std::nullopt}, i, type);
    EXPECT_EQ(run("cat '" + plist_.string() + "' | md5sum"), before) << "an index out of range wrote the store";
}

// The location accuracy choice stores the mode and reconfigures the location manager at
// once, so the next capture's location comes at the new accuracy.
TEST_F(SettingsScreenTest, LocationAccuracyReconfiguresTheLocationManager)
{
    std::vector<bool> configured;
    SettingsScreenHooks hooks;
    // The hook refers to a local vector, while the screen lives until TearDown. Nothing may
    // therefore trigger the hook after the test body has ended. The same holds for the other tests
    // whose hooks capture locals by reference.
    hooks.configureLocationAccuracy = [&](bool high) { configured.push_back(high); };
    make({}, hooks);
    struct Case {
        int index;
        LocationAccuracyMode stored;
        std::vector<bool> configured;
    };
    // The order of the cases matters. Index 1 stores high and configures with true, index 0 stores
    // low and configures with false. Index 2 is out of range: the mode stays low from the case
    // before, and the location manager is not touched.
    for (const auto &c : {Case{1, LocationAccuracyMode::high, {true}}, Case{0, LocationAccuracyMode::low, {false}},
                          Case{2, LocationAccuracyMode::low, {}}}) {
        SCOPED_TRACE(c.index);
        // Emptied for each case, so the comparison covers the calls of that one choice, including
        // the case that expects none.
        configured.clear();
        screen_->didSelectOption({QStringLiteral("x"), std::nullopt}, c.index, SettingsType::locationAccuracy);
        EXPECT_EQ(settings_->shared().geotaggingAccuracy(), c.stored);
        EXPECT_EQ(configured, c.configured);
    }
}

// The general rows that carry a picture show it: the 3D shutter, geotagging, the voice
// shortcut and the gimbal rows, each a picture of its own.
TEST_F(SettingsScreenTest, TheGeneralRowsShowTheirPictures)
{
    SettingsCapabilities capabilities;
    capabilities.forceTouchAvailable = true;
    // Set before the screen is built, so that the "Battery Case" row is there to be checked.
    settings_->hardware().setVoltshellExists(true);
    make(capabilities);
    std::vector<QImage> seen;
    for (const char *title : {"3D Shutter", "Geotagging", "Battery Case", "Add Siri Shortcut", "Osmo Mobile"}) {
        SCOPED_TRACE(title);
        auto row = screen_->row(QStringLiteral("GENERAL SETTINGS"), QString::fromUtf8(title));
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->image && !row->image->isNull());
        EXPECT_EQ(row->image->size(), QSize(28, 28));
        const QImage image = row->image->toImage();
        // Counts the pixels that are more than half opaque. A picture has 28 x 28 = 784 pixels, so
        // the count must lie above 20 and below 392: neither blank nor a solid tile.
        int lit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lit += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(lit, 20) << "an empty picture";
        // The badge draws the picture's outline in black on the accent: one that fills
        // its square comes out as a black tile.
        EXPECT_LT(lit, 28 * 28 / 2) << "a picture that fills its square";
        // Each picture is compared with all those before it, which makes ten comparisons for the
        // five rows. Two rows sharing one picture by mistake would fail here.
        for (const auto &other : seen)
            EXPECT_NE(image, other) << "the same picture as another row";
        seen.push_back(image);
    }
}

// The help and shop rows open the app's catalogue pages; the getting-started and shop
// pages report where the user came from, the courses page reports nothing.
TEST_F(SettingsScreenTest, HelpAndShopRowsOpenTheCataloguePagesAndLogTheReferral)
{
    // Stands in for the process-wide opener: it keeps the addresses and starts no browser. It
    // accepts every address.
    struct Opener final : UrlOpener {
        std::vector<std::string> opened;
        void open(const std::string &url) override { opened.push_back(url); }
        bool canOpen(const std::string &) override { return true; }
    };
    auto opener = std::make_shared<Opener>();
    // The former opener is put back at the end of the test. The body uses only EXPECT checks, and
    // a failed ASSERT inside clickRow() returns from that helper alone, so the last line is still
    // reached.
    const auto previous = UrlOpener::shared();
    UrlOpener::setShared(opener);
    make();
    struct Case {
        const char *section, *row;
        std::string_view url;
        const char *event;   // the referral event, or none
        const char *fields;  // its parameters as jq prints them
    };
    // jq prints an object's fields in the order of the file, so "destination" before "location" is
    // part of what is expected. A null event means that the check of the parameters is skipped for
    // that row.
    const Case cases[] = {
        {"HELP & SUPPORT", "Getting Started", web_links::gettingStartedArticle, "referral_getting_started",
         "{\"location\":\"settings\"}"},
        {"Vantor", "Shop Mobile Gear", web_links::shop, "referral_store",
         "{\"destination\":\"general\",\"location\":\"settings\"}"},
        {"Vantor", "Mobile Courses", web_links::courses, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        opener->opened.clear();
        clickRow(QString::fromUtf8(c.section), QString::fromUtf8(c.row));
        EXPECT_EQ(opener->opened, std::vector<std::string>{std::string(c.url)});
        if (c.event)
            EXPECT_EQ(jq("analytics.jsonl", std::string("select(.name == \"") + c.event + "\") | .parameters"),
                      std::string(c.fields) + "\n");
    }
    // This covers the row without an event: it lists every event whose name starts with "referral"
    // over all three clicks, so a third line would show up.
    EXPECT_EQ(jq("analytics.jsonl", "select(.name | startswith(\"referral\")) | .name"),
              "\"referral_getting_started\"\n\"referral_store\"\n")
        << "one event for each of the two pages, none for the courses";
    UrlOpener::setShared(previous);
}

// The Caches folder's own files are counted and cleared; a sub-folder and what it
// holds stay, and are not counted.
TEST_F(SettingsScreenTest, CacheRowCountsAndClearsFiles)
{
    bool lutCleared = false;
    SettingsScreenHooks hooks;
    hooks.clearLutPreviewCaches = [&] { lutCleared = true; };
    make({}, hooks);
    // An empty section title finds the last section. The row is fetched once and read again after
    // the clearing, so its model has to be updated in place.
    auto row = screen_->row(QString(), QStringLiteral("Clear Cache"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detailText(), QStringLiteral("Used: 0 KB, Available: 2.50 GB")) << "an empty folder reads zero";
    fs::create_directories(folder_ / "caches" / "sub");
    // Each stream is a temporary that is closed at the end of its statement, so the bytes are in
    // the file before any size is measured.
    std::ofstream(folder_ / "caches" / "a.bin") << std::string(300'000, 'x');
    std::ofstream(folder_ / "caches" / "sub" / "b.bin") << std::string(1'200'000, 'y');
    const auto du = run("du -sb --apparent-size '" + (folder_ / "caches").string() + "' | cut -f1");
    // folderSize() goes into sub-folders: 300,000 + 1,200,000 = 1,500,000 bytes. The row's text
    // does not, as the check of storageText() shows.
    const auto counted = SettingsViewController::folderSize(folder_ / "caches");
    // du counts the folders' own sizes too; the files alone are 1,500,000 bytes.
    EXPECT_EQ(counted, 1'500'000u);
    EXPECT_GE(std::stoull(du), counted);
    // Only a.bin counts here. Units are decimal: 300,000 bytes read as 300 KB. The text thus
    // promises just what clearCache() will free, since the sub-folder stays.
    EXPECT_EQ(screen_->storageText(), QStringLiteral("Used: 300 KB, Available: 2.50 GB"));
    // Clears the files directly in the folder and calls the hook for the LUT previews, which are
    // not part of this folder's count.
    screen_->clearCache();
    EXPECT_TRUE(lutCleared);
    EXPECT_TRUE(fs::exists(folder_ / "caches" / "sub")) << "folders stay";
    EXPECT_TRUE(fs::exists(folder_ / "caches" / "sub" / "b.bin")) << "with what they hold";
    EXPECT_FALSE(fs::exists(folder_ / "caches" / "a.bin"));
    EXPECT_EQ(row->detailText(), QStringLiteral("Used: 0 KB, Available: 2.50 GB"));
}

TEST_F(SettingsScreenTest, AnnouncementBannersComeFirstAndAreLoggedOncePerBuild)
{
    SettingsScreenHooks hooks;
    std::vector<QString> shown;
    hooks.availableAnnouncements = [] {
        return std::vector<SettingsAnnouncement>{
            {QStringLiteral("42"), QStringLiteral("Spring Sale"), {QString(), QStringLiteral("New"), QStringLiteral("Sale"), QString(), {}}},
            {QStringLiteral("7"), QStringLiteral("Lens Drop"), {QString(), QStringLiteral("New"), QStringLiteral("Lens"), QString(), {}}}};
    };
    hooks.showAnnouncement = [&](const QString &id, QWidget *) { shown.push_back(id); };
    make({}, hooks);
    // The banner section has no title at all, which sectionTitles() shows as "<untitled>", and it
    // comes before the thirteen others.
    ASSERT_EQ(screen_->sectionTitles().front(), QStringLiteral("<untitled>"));
    EXPECT_EQ(screen_->tableView()->numberOfRows(0), 2);
    // The events follow the order of the banners, and the titles are turned into lower case with
    // underscores: "Spring Sale" becomes "spring_sale". Two lines for two banners mean that each
    // was logged once.
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"announcement_banner_seen\") | .parameters.value"),
              "\"spring_sale\"\n\"lens_drop\"\n");
    // Section 0, row 1 is the second banner. Its button must pass on that announcement's own id,
    // "7", and not the row number.
    auto *banner = qobject_cast<SettingsAnnouncementBannerCell *>(screen_->tableView()->cellForRow({0, 1}));
    ASSERT_NE(banner, nullptr);
    QTest::mouseClick(banner->button(), Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("7")});
    // Announcements turned off: the banner section goes.
    settings_->general().setAnnouncementsDisabled(true);
    // The store is changed first and the screen is told afterwards, because the setter on the
    // screen stands for the switch's mirror. The table then has to drop the section too, not just
    // the models.
    screen_->setDisableAnnouncementsSwitchOn(true);
    EXPECT_EQ(screen_->sectionTitles().front(), QStringLiteral("HELP & SUPPORT"));
    EXPECT_EQ(screen_->tableView()->numberOfSections(), int(kSectionOrder.size()));
}

TEST_F(SettingsScreenTest, IconChoiceChangesTheWindowIconAndOffersTheTheme)
{
    make();
    // The window icon belongs to the application, not to the screen, so it is compared as pixels
    // before and after the choice.
    const QImage before = QGuiApplication::windowIcon().pixmap(64).toImage();
    clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("App Icon"));
    chooseOption(2);  // "Orange"
    // One choice goes by two names: the icon is set as "OrangeTheme", while the event reports
    // "Orange".
    EXPECT_EQ(alternateIconName(), std::optional<std::string>("OrangeTheme"));
    EXPECT_NE(QGuiApplication::windowIcon().pixmap(64).toImage(), before);
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"settings_app_icon\") | .parameters.icon"), "\"Orange\"\n");
    auto *alert = screen_->findChild<QWidget *>(QStringLiteral("settingsAlert"));
    ASSERT_NE(alert, nullptr);
    // Accepting the offer stores the same value as the second option of the App Theme list and
    // applies the theme at once. It is a separate path: unlike the list, it logs no
    // "settings_app_theme" event.
    QTest::mouseClick(alert->findChild<QPushButton *>(QStringLiteral("alertYes")), Qt::LeftButton);
    EXPECT_EQ(stored("ColorThemeKey"), "<integer>1</integer>");
    EXPECT_EQ(AppThemeManager::shared().colorTheme(), ColorTheme::orange());
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"settings_app_theme\")"), "") << "the offer logs no theme event";
    // Theme and icon are both process-wide, so both are put back for the tests that follow.
    AppThemeManager::shared().setColorTheme(ColorThemeKey::green);
    setAlternateAppIcon(std::nullopt);
}

// The App Icon row shows the icon in use each time the screen appears, also after it
// was changed while the screen was away.
TEST_F(SettingsScreenTest, TheAppIconRowShowsTheCurrentIconWhenTheScreenAppears)
{
    make();
    screen_->viewWillAppear();
    auto row = screen_->row(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("App Icon"));
    ASSERT_TRUE(row && row->image);
    const QImage primary = row->image->toImage();
    setAlternateAppIcon(std::string("BlueHour"));
    // The icon was changed past the screen, which is not told about it. Only the next appearance
    // has to pick it up, and the row is fetched again because its model may have been replaced.
    screen_->viewWillAppear();
    row = screen_->row(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("App Icon"));
    ASSERT_TRUE(row && row->image);
    EXPECT_NE(row->image->toImage(), primary);
    // Being different from the first picture is not enough: the row must show exactly the preview
    // of the icon in use, at the row's size of 28.
    EXPECT_EQ(row->image->toImage(), AlternateAppIcon::current().preview(28).toImage());
    setAlternateAppIcon(std::nullopt);
    screen_->viewWillAppear();
    EXPECT_EQ(screen_->row(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("App Icon"))->image->toImage(), primary);
}

// The camera button's add/remove list: only on a phone with the button; each add and
// remove is stored at once (plistutil reads the mode's list back); the least and the
// most number of controls refuse with their texts and store nothing.
TEST_F(SettingsScreenTest, CameraButtonListAddsAndRemovesWithinItsLimits)
{
    make();
    EXPECT_FALSE(screen_->indexPathOf(QStringLiteral("EXPOSURE AND FOCUS"), QStringLiteral("Camera Button")));
    SettingsCapabilities c;
    // The number is the upper limit for active controls, and the refusal text below repeats it.
    // With the default capabilities above, the row is absent.
    c.cameraButtonControls = 5;
    make(c);
    // Set before the row is clicked, because the page opens on the list of the current capture
    // mode.
    screen_->currentCaptureModeType = CaptureModeType::photo;
    clickRow(QStringLiteral("EXPOSURE AND FOCUS"), QStringLiteral("Camera Button"));
    auto *page = qobject_cast<CaptureControlsSettingsPage *>(screen_->topPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->listTitle()->text(), QStringLiteral("Active Controls (Photo)"));
    // Reads a mode's list from the file as names joined by commas, in stored order. The pattern
    // uses [\s\S] because a dot does not match line breaks, and it stops at the first closing tag
    // so that it cannot run into another mode's array.
    const auto storedList = [&](const std::string &key) {
        const std::string xml = run("plistutil -i '" + plist_.string() + "' -f xml");
        const std::regex entry("<key>com\\.vantor\\.userdefaults\\." + key + "</key>\\s*<array>([\\s\\S]*?)</array>");
        std::smatch m;
        if (!std::regex_search(xml, m, entry))
            return std::string("(absent)");
        // The iterators below point into body, so it has to be a named string that outlives the
        // loop.
        std::string list, body = m[1].str();
        const std::regex item("<string>([^<]*)</string>");
        for (auto it = std::sregex_iterator(body.begin(), body.end(), item); it != std::sregex_iterator(); ++it)
            list += (list.empty() ? "" : ",") + (*it)[1].str();
        return list;
    };
    // The defaults: four active, EV and white balance offered.
    ASSERT_EQ(page->removeButtons().size(), 4u);
    ASSERT_EQ(page->addButtons().size(), 2u);
    // Buttons are fetched anew for each click, since every add or remove changes both lists.
    // Removing the second of four leaves three active and makes three available.
    QTest::mouseClick(page->removeButtons()[1], Qt::LeftButton);  // ISO
    EXPECT_EQ(storedList("CaptureControls_photo"), "shutterSpeed,focus,zoom");
    ASSERT_EQ(page->addButtons().size(), 3u);
    EXPECT_EQ(page->addButtons()[0]->objectName(), QStringLiteral("iso")) << "back in the offered order";
    // The last offered control is added before the first, so index 0 still means ISO for the next
    // click. Added controls go to the end of the active list: temperature, then iso, not back to
    // ISO's old place.
    QTest::mouseClick(page->addButtons()[2], Qt::LeftButton);  // White Balance
    QTest::mouseClick(page->addButtons()[0], Qt::LeftButton);  // ISO
    EXPECT_EQ(storedList("CaptureControls_photo"), "shutterSpeed,focus,zoom,temperature,iso");
    EXPECT_FALSE(page->alertLabel()->isVisible());
    // Five is the most: EV is refused.
    ASSERT_EQ(page->addButtons().size(), 1u);
    // Three controls plus the two added make five, the limit. A sixth must show the text and leave
    // both the active list and the file as they were.
    QTest::mouseClick(page->addButtons()[0], Qt::LeftButton);
    EXPECT_TRUE(page->alertLabel()->isVisible());
    EXPECT_EQ(page->alertLabel()->text(), QStringLiteral("The camera button cannot have more than 5 controls"));
    EXPECT_EQ(storedList("CaptureControls_photo"), "shutterSpeed,focus,zoom,temperature,iso");

    // The time-lapse list offers its own two; at one control the last stays.
    QTest::mouseClick(page->modeButton(CaptureModeType::timelapse), Qt::LeftButton);
    EXPECT_EQ(page->listTitle()->text(), QStringLiteral("Active Controls (Timelapse)"));
    EXPECT_EQ(page->addButtons().size(), 2u) << "EV and white balance";
    // Removes the first control until one is left. The list is asked again on each pass, so every
    // click has to take one button away for the loop to end.
    while (page->removeButtons().size() > 1)
        QTest::mouseClick(page->removeButtons()[0], Qt::LeftButton);
    EXPECT_EQ(storedList("CaptureControls_timelapse"), "zoom");
    QTest::mouseClick(page->removeButtons()[0], Qt::LeftButton);
    EXPECT_EQ(page->alertLabel()->text(), QStringLiteral("Each mode must have at least 1 control."));
    EXPECT_EQ(storedList("CaptureControls_timelapse"), "zoom");
    // The two controls of this mode are offered ahead of EV and white balance, although they
    // joined the list later: the offered order is fixed and does not follow the order of removal.
    EXPECT_EQ(page->addButtons()[0]->objectName(), QStringLiteral("interval"));
    EXPECT_EQ(page->addButtons()[1]->objectName(), QStringLiteral("frameCount"));
    EXPECT_EQ(storedList("CaptureControls_photo"), "shutterSpeed,focus,zoom,temperature,iso") << "the photo list kept";
}

// The voice-shortcut page: the row opens the shortcut list, its button the setup
// steps, which donate the two activities (photo first, video left current).
TEST_F(SettingsScreenTest, VoiceShortcutSetupDonatesBothActivities)
{
    make();
    clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Add Siri Shortcut"));
    EXPECT_EQ(screen_->titleLabel()->text(), QStringLiteral("Add Siri Shortcut"));
    auto *button = screen_->topPage()->findChild<QPushButton *>(QStringLiteral("siriSetupButton"));
    ASSERT_NE(button, nullptr);
    // An absent donations file also gives the empty string, since jq reports that on its error
    // output, which run() does not collect.
    EXPECT_EQ(jq("donations.jsonl", ".intent"), "") << "nothing donated before the steps load";
    QTest::mouseClick(button, Qt::LeftButton);
    auto *steps = qobject_cast<SiriIntentsViewController *>(screen_->topPage());
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(screen_->titleLabel()->text(), QStringLiteral("SIRI SHORTCUTS SETUP"));
    // Loading the steps page is what donates, without a further tap. The file order shows photo
    // first; the activity checked next is video, the one made current last.
    EXPECT_EQ(jq("donations.jsonl", "[.intent, .suggestedInvocationPhrase]"),
              "[\"com.vantor.capture.siri.takephoto\",\"take a photo\"]\n"
              "[\"com.vantor.capture.siri.takevideo\",\"take a video\"]\n");
    ASSERT_NE(steps->userActivity(), nullptr);
    EXPECT_EQ(steps->userActivity()->activity.activityType, "com.vantor.capture.siri.takevideo");
    EXPECT_EQ(steps->shortcutsLabel()->text(),
              QStringLiteral("Tap \u2018Shortcuts\u2019 to set up specific Siri shortcuts and phrases"));
    // Back twice: the settings table again, the setup page gone.
    QPointer<QWidget> gone(steps);
    // Two pages lie above the table, the steps and the shortcut list, so two pops bring the count
    // back to 1, the table itself.
    screen_->pop();
    screen_->pop();
    EXPECT_EQ(screen_->pageCount(), 1);
    // Objects released with deleteLater() are destroyed by the event loop, which does not run
    // here. Sending the pending delete events by hand lets the pointer show whether the page is
    // really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// The setup steps' "OPEN VANTOR SETTINGS" opens this screen at its shortcuts: the
// table scrolled to the row with the shortcut list pushed on it. Each tap logs
// "siri_shortcut_setup_tapped", also a tap on a page with nothing to open.
TEST_F(SettingsScreenTest, TheSetupButtonOpensTheShortcutSettingsAndLogsEachTap)
{
    make();
    clickRow(QStringLiteral("GENERAL SETTINGS"), QStringLiteral("Add Siri Shortcut"));
    // Goes from the shortcut list to the steps and returns null if the button or the page is not
    // there. A lambda with a return value cannot use ASSERT, so the caller checks the result.
    const auto openSteps = [&]() -> SiriIntentsViewController * {
        auto *setup = screen_->topPage()->findChild<QPushButton *>(QStringLiteral("siriSetupButton"));
        if (!setup)
            return nullptr;
        QTest::mouseClick(setup, Qt::LeftButton);
        return qobject_cast<SiriIntentsViewController *>(screen_->topPage());
    };
    // The second round proves that the first left a usable stack: the steps page must have been
    // replaced by the shortcut list, not covered by it. The count is 2 each time, the table and
    // the list.
    for (int tap = 1; tap <= 2; ++tap) {
        SCOPED_TRACE(tap);
        auto *steps = openSteps();
        ASSERT_NE(steps, nullptr);
        auto *button = steps->siriButton();
        EXPECT_EQ(button->text(), QStringLiteral("OPEN VANTOR SETTINGS"));
        EXPECT_EQ(button->size(), QSize(250, 45));
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the first one
        // below it before the spacing is counted.
        EXPECT_EQ(button->y(), steps->settingsLabel()->geometry().bottom() + 1 + steps->smallSpacing());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(screen_->pageCount(), 2);
        EXPECT_EQ(screen_->topPage()->objectName(), QStringLiteral("voiceShortcutsPage"));
        EXPECT_EQ(screen_->titleLabel()->text(), QStringLiteral("Add Siri Shortcut"));
        EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"siri_shortcut_setup_tapped\") | .parameters"),
                  std::string(tap == 1 ? "{}\n" : "{}\n{}\n"));
    }
    // A steps page without a settings screen behind it: the tap has nothing to open but is still
    // logged, as the third event after the two above.
    SiriIntentsViewController alone;
    alone.resize(390, 700);
    alone.show();
    alone.viewDidLoad();
    QTest::mouseClick(alone.siriButton(), Qt::LeftButton);
    EXPECT_EQ(jq("analytics.jsonl", "select(.name == \"siri_shortcut_setup_tapped\") | .name"),
              "\"siri_shortcut_setup_tapped\"\n\"siri_shortcut_setup_tapped\"\n\"siri_shortcut_setup_tapped\"\n");
}

// The steps' spacing on the oldest phones and on the others, each item placed under
// the one before it and inset from both sides.
TEST(SiriIntentsPage, StepsFollowTheSpacingOfTheDevice)
{
    // The expected margins: at the sides, between items of one step, and between steps. Only these
    // differ between the two kinds of device; sizes such as the 250 x 45 button are the same.
    struct Case {
        bool legacy;
        int side, small, large;
    };
    for (const Case c : {Case{true, 16, 8, 24}, Case{false, 32, 16, 40}}) {
        SiriIntentsViewController page(nullptr, c.legacy);
        page.resize(390, 700);
        page.show();
        page.viewDidLoad();
        SCOPED_TRACE(c.legacy ? "legacy" : "current");
        EXPECT_EQ(page.sideMargin(), c.side);
        EXPECT_EQ(page.smallSpacing(), c.small);
        EXPECT_EQ(page.largeSpacing(), c.large);
        // Taken from the content view instead of the 390 of the page, so the expected positions
        // hold also if the content is narrower than the page.
        const int width = page.contentView()->width();
        EXPECT_EQ(page.stepOneImageView()->geometry(), QRect((width - 30) / 2, 24, 30, 30));
        // Worked through for the two cases: the picture ends at 24 + 30 = 54, so the label starts
        // at 62 or 70. It is 20 high, which puts the button at 82 + 8 = 90 or 90 + 16 = 106.
        EXPECT_EQ(page.settingsLabel()->geometry(),
                  QRect(c.side, 24 + 30 + c.small, width - 2 * c.side, 20));
        EXPECT_EQ(page.siriButton()->geometry(),
                  QRect((width - 250) / 2, page.settingsLabel()->geometry().bottom() + 1 + c.small, 250, 45));
        // A new step starts after the large gap: 90 + 45 + 24 = 159 on the oldest phones, 106 + 45
        // + 40 = 191 on the others.
        EXPECT_EQ(page.stepTwoImageView()->y(), page.siriButton()->geometry().bottom() + 1 + c.large);
        EXPECT_EQ(page.fakeSiriCell()->geometry(),
                  QRect(c.side, page.siriLabel()->geometry().bottom() + 1 + c.small, width - 2 * c.side, 60));
        EXPECT_EQ(page.stepThreeImageView()->y(), page.fakeSiriCell()->geometry().bottom() + 1 + c.large);
        EXPECT_EQ(page.fakeShortcutsCell()->height(), 50);
        EXPECT_EQ(page.fakeShortcutsCell()->y(), page.shortcutsLabel()->geometry().bottom() + 1 + c.small);
        // The content ends exactly at the last cell, with no margin below. An item added after
        // that cell has to move this end along.
        EXPECT_EQ(page.contentView()->height(), page.fakeShortcutsCell()->geometry().bottom() + 1);
    }
}

}  // namespace

// The tests build real widgets, which need a QApplication; a plain QGuiApplication would not do.
// That is why this program has its own main.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
