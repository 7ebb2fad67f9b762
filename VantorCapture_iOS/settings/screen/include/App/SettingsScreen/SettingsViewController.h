#pragma once

#include <array>
// The settings screen: one table of titled sections whose rows show, switch or open
// a setting, with its pages (option lists, the media-location page, the case pages)
// pushed on a stack inside the screen. The camera screen makes it on demand and is
// its delegate; through the delegate's presenter the screen reaches the capture side.
// The store is the truth: the screen reads it when it opens, writes through it and
// the presenter, and mirrors what the presenter pushes back.
//
// Thread rules: the main thread.

#include <App/SettingsKit/SettingsFooters.h>
#include <App/SettingsKit/SettingsKit.h>
#include <App/SettingsKit/SettingsOptions.h>
#include <App/Presenter/FeedbackMail.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/PhotoSettingValues.h>
#include <App/Settings/VideoSettingValues.h>
#include <App/Settings/ViewfinderSettingValues.h>
#include <App/UiKitValues/UiKitValues.h>
#include <App/CaptureModeValues/CaptureModeValues.h>
#include <Camera/AudioController.h>
#include <Camera/AudioValues.h>
#include <Camera/CaptureConfiguration.h>

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class QLabel;
namespace camera {
class Camera;
}
class QPushButton;
class QStackedWidget;

namespace app {

class CameraPresenter;
class CameraModel;
class CustomStorageManager;
class VideoEventLog;

// The option lists of the screen, as their delegate calls name them.
enum class SettingsType : int {
    photoFormat = 0, RAWFormat, proRAWFormat, standardVideoCodec, proResVideoCodec, fpsMode, bitrate, grid,
    photoQuality, photoCompression, osmoSettings, appIcon, appTheme, bitDepth, micLocation, sampleRate, stereoAudio,
    volumeHold, filename, focusPeakingColor, locationAccuracy,
};

enum class VoltshellConnectionSettingsState { connected, disconnected };
enum class ZentrixConnectionSettingsState { connected, disconnected, updateAvailable, none };

// "HEVC", "H.264", "ProRes 422 HQ", "ProRes 422", "ProRes 422 LT", "ProRes 422 Proxy".
std::string title(const VideoCodecSetting &setting);
// "None", "Square", "Thirds", "Golden ratio", "10x10".
std::string guidesTitle(CameraFeedGuides guides);
// The grid page's options ("Off", "Square", "Thirds", "Golden ratio", by guides raw value)
// and the Grid row's detail, which names the choice as the page does.
const std::array<QString, 4> &gridOptionTitles();
QString gridRowDetail(CameraFeedGuides guides);
// "Speed", "Balanced", "Quality" for 1…3, "Unknown" otherwise.
std::string photoQualityTitle(std::int32_t rawValue);

// The guides' icon ("ico_grid_off", "ico_grid_square", "ico_grid_3rds", "ico_grid_golden",
// the ten by ten grid), 28 × 28 in white.
QPixmap gridIcon(CameraFeedGuides guides);
// A 28 × 28 opaque square of one colour.
QPixmap colorSquare(const QColor &color);
// The general rows' pictures by name ("ico_settings_3d_shutter", "ico_settings_location",
// "ico_siri_shortcuts_blue", "ico_bluetooth"), 28 × 28; a null picture for another name.
QPixmap settingsRowIcon(std::string_view name);

// What the screen learns of the device when it is made (the camera's codecs and
// pixel formats, the pressure input, the rows a platform feature decides).
struct SettingsCapabilities {
    bool heifSupported = true;
    bool proResPixelFormat = false;  // the 10-bit 4:2:2 bi-planar video-range format ("x422")
    bool rawSupported = false;
    bool proRawSupported = false;
    bool widePhoto48MP = false;      // the back wide camera offers 8064 × 6048 photos
    bool forceTouchAvailable = false;
    bool metalPerformanceShaders = true;
    bool rgbHistogramPass = true;
    bool waveformPass = true;
    bool alternateIcons = true;
    bool tallScreen = false;
    bool vantorCaseFits = false;
    bool fastCapturePrioritization = true;  // the platform feature of "Prioritize Faster Shooting"
    bool galleryHDR = true;                  // the platform feature of "GALLERY SETTINGS"
    int cameraButtonControls = 0;            // the most controls the camera button takes (0: no button)
    std::optional<camera::AvailableAudioOptions> audioOptions;

    // The camera model's codecs and formats, the audio controller's options.
    static SettingsCapabilities read(const CameraModel &model, bool forceTouchAvailable);
};

// An announcement the banner row shows.
struct SettingsAnnouncement {
    QString id;
    QString campaignName;
    SettingsBannerContents banner;
};

// What the screen opens elsewhere: the announcements, the support centre, the
// newsletter, the tutorial, web pages. Each hook is optional; a missing one is logged.
struct SettingsScreenHooks {
    std::function<std::vector<SettingsAnnouncement>()> availableAnnouncements;
    std::function<void(const QString &id, QWidget *settingsScreen)> showAnnouncement;
    // The support centre's page, pushed on the screen's stack (none: a stand-in page),
    // made with its send-feedback handler.
    using SendFeedback = std::function<void(AppSupportEmailType, std::optional<std::vector<std::uint8_t>>)>;
    std::function<QWidget *(QWidget *parent, SendFeedback sendFeedback)> makeSupportCentre;
    std::function<void(QWidget *settingsScreen)> showNewsletter;
    std::function<void(const std::string &url)> openURL;
    std::function<void(QWidget *settingsScreen)> showWhatsNew;
    // The media-location page (the landed storage page); called with its close action.
    std::function<QWidget *(QWidget *parent, std::function<void()> closed)> makeMediaLocationPage;
    // The cases' settings pages (the landed case pages, laid over the settings).
    std::function<void()> showVoltshellSettings;
    std::function<void()> showZentrixSettings;
    std::function<void()> showVantorCaseSettings;
    std::function<QWidget *(QWidget *parent)> makeAddToSiriPage;
    std::function<QWidget *(QWidget *parent)> makeOsmoDevicesPage;
    std::function<std::filesystem::path()> cachesDirectory;
    std::function<std::uintmax_t()> availableCapacity;
    std::function<void()> clearLutPreviewCaches;
    // The widgets show the theme: their timelines are reloaded after a theme change.
    std::function<void()> reloadWidgetTimelines;
    // The location manager takes a new accuracy (none: the shared manager is configured).
    std::function<void(bool highAccuracy)> configureLocationAccuracy;
};

// The camera screen, as the settings screen's delegate. The handlers' bodies are
// the shared ones below; the camera screen gives the presenter and its own steps.
class SettingsViewDelegate {
public:
    virtual ~SettingsViewDelegate() = default;
    virtual std::shared_ptr<CameraPresenter> cameraPresenter() const = 0;
    virtual void settingsDidChangeGridState(CameraFeedGuides guides);
    virtual void settingsDidChangeBitrate(VideoBitrate bitrate);
    virtual void settingsDidToggleFocusPeaking(bool on);
    virtual void settingsDidToggleHighlightClipping(bool on);
    virtual void settingsDidToggleShadowClipping(bool on);
    virtual void settingsDidToggleHistogram(bool on);
    virtual void settingsDidChangeFocusPeakingColor(FocusPeakingColor color);
    virtual void settingsDidChangeStandardPhotoFormat(bool isJPEG);
    virtual void settingsDidChangeFPSMode(FPSMode mode);
    virtual void settingsDidChangeVideoCodec(bool isProRes, const VideoCodecSetting &setting);
    virtual void settingsDidChangeAudioConfiguration(const camera::AudioConfiguration &configuration);
    virtual void showZentrixSettingsIfConnected() {}
    virtual void setForceTouchShutter(bool) {}
    virtual void updateDeferredSystemGestures() {}
};

// Sets a crash-reporter key (Booleans as "true"/"false").
void setCrashKey(const std::string &key, bool value);
void setCrashKey(const std::string &key, const std::string &value);
// Logs an analytics event with one parameter, the name normalised.
void logSettingsEvent(const std::string &name, const std::string &parameter, const std::string &value);

class SettingsViewController final : public QWidget,
                                     public SettingsTableDataSource,
                                     public std::enable_shared_from_this<SettingsViewController> {
    Q_OBJECT
public:
    // Made through `make` (the option lists hold the screen weakly as their delegate).
    static std::shared_ptr<SettingsViewController> make(std::shared_ptr<AppSettingsProvider> settings,
                                                        SettingsCapabilities capabilities,
                                                        std::shared_ptr<CustomStorageManager> customStorageManager,
                                                        VoltshellConnectionSettingsState voltshell,
                                                        std::optional<bool> zentrixConnected,
                                                        SettingsScreenHooks hooks = {});
    ~SettingsViewController() override;

    std::weak_ptr<SettingsViewDelegate> delegate;
    std::optional<CaptureModeType> currentCaptureModeType;
    std::shared_ptr<VideoEventLog> videoEventLog;

    // ---- the loaded screen -----------------------------------------------------
    // Asks the presenter to fill the screen and builds the table (the view's load).
    void viewDidLoad();
    // The screen shown again: the rows that are renewed each time.
    void viewWillAppear();
    // The pressure input appeared or went: rebuild, reload, refill.
    void traitCollectionDidChange(bool forceTouchAvailable);
    void onBack();

    // ---- sections --------------------------------------------------------------
    void buildSections();
    const std::vector<SettingsSectionViewModel> &sectionViewModels() const { return sections_; }
    std::vector<QString> sectionTitles() const;
    SettingsTableView *tableView() const { return table_; }
    // The row titled `title` in the section titled `section` (none when absent).
    std::shared_ptr<SettingsCellModel> row(const QString &section, const QString &title) const;
    std::optional<IndexPath> indexPathOf(const QString &section, const QString &title) const;

    // ---- navigation ------------------------------------------------------------
    void push(QWidget *page, const QString &title);
    void pop();
    QWidget *topPage() const;
    int pageCount() const;
    QLabel *titleLabel() const { return title_; }
    QPushButton *backButton() const { return back_; }
    void showBluetoothDevices();
    void showVoltshellSettings();
    void showZentrixSettings();
    void showVantorCaseSettings();
    void showMediaLocation();
    void showAppSupport();
    // The voice-shortcut page: the add-to-assistant list and, under it, the button
    // that pushes the assistant's setup steps (`showSiriShortcutsSetup`).
    void setUpSiriShortcuts();
    void showSiriShortcutsSetup();
    // The table at its "Add Siri Shortcut" row with the shortcut list pushed on it.
    void showShortcutSettings();
    // The camera button's add/remove list, on the current mode's controls.
    void showCaptureControls();
    SettingsOptionsController *optionsList(SettingsType type) const;

    // ---- displayed state ---------------------------------------------------------
    void refreshGridRow();
    void refreshVoltshellRow();
    void refreshZentrixRow();
    void refreshBitrateRow();
    void refreshAudioRows();
    void setGridState(CameraFeedGuides guides) { gridState_ = guides; }
    CameraFeedGuides gridState() const { return gridState_; }
    void setFocusPeakingColor(FocusPeakingColor color);
    FocusPeakingColor focusPeakingColor() const { return focusPeakingColor_; }
    void setColorTheme(ColorThemeKey key);
    void setFilenamePreference(CameraRollFilenameFormat format);
    void setPhotoCaptureFormatHEIF(bool heif);
    bool photoCaptureFormatHEIF() const { return photoCaptureFormatHEIF_; }
    void setRawFormat(RAWPhotoFormat format);
    void setProRawFormat(ProRAWPhotoFormat format);
    void setPhotoQuality(const std::string &title);
    void setFpsModeNTSC(bool ntsc);
    bool fpsModeNTSC() const { return fpsModeNTSC_; }
    void setBitrate(VideoBitrate bitrate) { bitrate_ = bitrate; }
    VideoBitrate bitrate() const { return bitrate_; }
    VolumeButtonHoldMode volumeHoldMode();
    void setVolumeHoldMode(VolumeButtonHoldMode mode);
    camera::AudioConfiguration audioSettings();
    void setAudioSettings(const camera::AudioConfiguration &configuration) { audioSettings_ = configuration; }
    void setVoltshellConnectionState(VoltshellConnectionSettingsState state) { voltshellState_ = state; }
    void setZentrixConnectionState(ZentrixConnectionSettingsState state) { zentrixState_ = state; }
    void setDisableAnnouncementsSwitchOn(bool on);
    void setAppVersionString(const QString &version);
    const QString &appVersionString() const { return appVersionString_; }

    // The switches the camera screen and presenter keep in step.
    enum class Switch {
        shutter, location, focusPeaking, highlightClipping, shadowClipping, histogram, stabilization, rgbHistogram,
        waveform, desqueeze, audioLevels, volumeShutter,
    };
    // The value stored and the row's switch moved when it differs.
    void setSwitch(Switch which, bool on);
    bool switchOn(Switch which) const;

    std::vector<std::pair<QString, RAWPhotoFormat>> rawFormatOptions() const;
    std::vector<std::pair<QString, ProRAWPhotoFormat>> proRAWFormatOptions() const;
    VideoCodecSetting currentVideoCodecSetting() const;
    // "Used: …, Available: …".
    QString storageText() const;
    void clearCache();

    // ---- changes -----------------------------------------------------------------
    void didSelectOption(const SettingsOptionCellModel &option, int index, SettingsType type);
    void applyToggle(bool on, void (CameraPresenter::*operation)(bool), const std::string &crashKey);
    void applyAudioConfiguration(const camera::AudioConfiguration &configuration);
    void storageSelectionClosed();
    // The support centre's send-feedback handler: on a later pass of the main queue,
    // the presenter's mail of that kind with those diagnostics.
    void sendSupportFeedback(AppSupportEmailType type, std::optional<std::vector<std::uint8_t>> diagnostics);
    // The case settings pages' feedback: a question without diagnostics.
    void sendCaseFeedback();

    // ---- table data source ---------------------------------------------------------
    int numberOfSections() const override { return int(sections_.size()); }
    int numberOfRows(int section) const override;
    QWidget *cellForRow(SettingsTableView &table, IndexPath indexPath) override;
    std::optional<QString> titleForHeader(int section) const override;
    QWidget *footerView(int section) const override;
    double footerHeight(int section) const override;
    void didSelectRow(SettingsTableView &table, IndexPath indexPath) override;

    // The size of a folder's files (the cache row), counted on a pool thread.
    static std::uintmax_t folderSize(const std::filesystem::path &folder);

private:
    SettingsViewController(std::shared_ptr<AppSettingsProvider> settings, SettingsCapabilities capabilities,
                           std::shared_ptr<CustomStorageManager> customStorageManager,
                           VoltshellConnectionSettingsState voltshell, std::optional<bool> zentrixConnected,
                           SettingsScreenHooks hooks);
    class OptionsRelay;
    friend class OptionsRelay;

    std::shared_ptr<CameraPresenter> presenter() const;
    // The presenter's camera (none without a delegate, a presenter or its model).
    std::shared_ptr<camera::Camera> runningCamera() const;
    std::shared_ptr<SettingsDisclosureCellModel> disclosure(const QString &title, TableCellStyle style,
                                                            std::optional<QString> detail,
                                                            std::function<void(SettingsViewController &)> action,
                                                            std::optional<QPixmap> image = std::nullopt);
    std::shared_ptr<SettingsToggleCellModel> toggle(const QString &title, bool on,
                                                    std::function<void(SettingsViewController &, bool)> action,
                                                    std::optional<QString> detail = std::nullopt,
                                                    TableCellStyle style = TableCellStyle::defaultStyle,
                                                    std::optional<QPixmap> image = std::nullopt);
    void showOptions(std::vector<QString> titles, std::optional<std::vector<QPixmap>> images,
                     std::optional<std::vector<std::optional<QString>>> subtitles, const QString &title,
                     std::optional<QString> footer, SettingsType type, int selectedIndex);
    void refreshList(SettingsType type, int index);
    void updateAnnouncementSection();
    void reloadTable();

    std::optional<SettingsSectionViewModel> makeAnnouncementSection();
    SettingsSectionViewModel makeHelpSection();
    SettingsSectionViewModel makeGeneralSection();
    SettingsSectionViewModel makeViewfinderSection();
    SettingsSectionViewModel makeHDMISection();
    SettingsSectionViewModel makeExposureAndFocusSection();
    SettingsSectionViewModel makePhotoSection();
    SettingsSectionViewModel makeVideoSection();
    SettingsSectionViewModel makeAudioSection();
    SettingsSectionViewModel makeAnamorphicSection();
    std::optional<SettingsSectionViewModel> makeGallerySection();
    SettingsSectionViewModel makeShopSection();
    SettingsSectionViewModel makeFeedbackSection();
    SettingsSectionViewModel makeVersionSection();

    void openGridList();
    void openCodecList();
    void openAudioList(SettingsType type);
    void openAppearanceList(SettingsType type);
    void codecChosen(int index);
    void applyTheme(ColorThemeKey key);
    void audioChange(SettingsType type, int index);

    std::shared_ptr<AppSettingsProvider> settings_;
    SettingsCapabilities capabilities_;
    std::shared_ptr<CustomStorageManager> customStorageManager_;
    SettingsScreenHooks hooks_;
    std::shared_ptr<OptionsRelay> relay_;

    bool showVoltshellCell_ = false, showZentrixCell_ = false;
    bool isProResAvailable_ = false;

    bool showStatusBar_ = false;
    std::map<Switch, bool> switches_;
    bool disableAnnouncementsSwitchOn_ = false;
    FocusPeakingColor focusPeakingColor_ = FocusPeakingColor::green;
    CameraFeedGuides gridState_ = CameraFeedGuides::none;
    VoltshellConnectionSettingsState voltshellState_ = VoltshellConnectionSettingsState::disconnected;
    ZentrixConnectionSettingsState zentrixState_ = ZentrixConnectionSettingsState::disconnected;
    bool zentrixConnected_ = false;
    ColorThemeKey colorTheme_ = ColorThemeKey::green;
    CameraRollFilenameFormat filenamePreference_ = CameraRollFilenameFormat::standardiOS;
    bool photoCaptureFormatHEIF_ = true;
    RAWPhotoFormat rawFormat_ = RAWPhotoFormat::raw;
    ProRAWPhotoFormat proRawFormat_ = ProRAWPhotoFormat::proRaw;
    std::string photoQuality_;
    bool fpsModeNTSC_ = true;
    VideoBitrate bitrate_ = VideoBitrate::suggested;
    std::optional<VolumeButtonHoldMode> volumeHoldMode_;
    std::optional<camera::AudioConfiguration> audioSettings_;
    std::optional<bool> bluetoothMicSwitchOn_;
    QString appVersionString_;

    std::map<QString, std::shared_ptr<SettingsCellModel>> cells_;  // the kept rows, by their property name
    std::map<SettingsType, QPointer<SettingsOptionsController>> lists_;
    std::map<QString, QPointer<QWidget>> pages_;  // the kept sub-screens

    std::vector<SettingsSectionViewModel> sections_;
    std::optional<std::size_t> announcementSection_;
    QPointer<SettingsFooterView> footerView_;
    QPointer<SettingsTableFooterView> anamorphicFooterView_, fastCaptureFooterView_;

    QStackedWidget *stack_;
    QLabel *title_;
    QPushButton *back_;
    std::vector<QString> titles_;
    SettingsTableView *table_;
};

}  // namespace app
