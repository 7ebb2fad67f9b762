// What a switch or an option choice of the settings screen writes and whom it tells.
#include <App/Location/LocationManager.h>
#include <App/Presenter/CameraPresenter.h>

#include "QtStrings.h"

#include <App/ImageProcessing/ImageProcessingModel.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/ThemeManager.h>
#include <Camera/AudioController.h>
#include <Camera/Camera.h>
#include <App/CameraModel/CameraModel.h>
#include <Patinor/ViewfinderEngine.h>

#include <App/SettingsScreen/AlternateAppIcon.h>
#include <App/SettingsScreen/SettingsViewController.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

namespace {

// Indexed by the row chosen in the bitrate list, so the order must match the rows: 0 is suggested,
// 1 is high and 2 is extreme.
constexpr std::array<VideoBitrate, 3> kBitrates = {VideoBitrate::suggested, VideoBitrate::high, VideoBitrate::extreme};
}  // namespace

// ---- the delegate's shared handlers -------------------------------------------------------

void SettingsViewDelegate::settingsDidChangeGridState(CameraFeedGuides guides)
{
    // The presenter may be absent. The handlers that set a crash key still do so then, so the key
    // tells what was chosen even if no camera took it.
    if (auto p = cameraPresenter())
        p->setGridState(guides);
    setCrashKey("grids", guidesTitle(guides));
}

void SettingsViewDelegate::settingsDidChangeBitrate(VideoBitrate bitrate)
{
    if (auto p = cameraPresenter())
        p->setCustomVideoBitrate(bitrate);
    // The recorded words differ from the enumerator names: high is written as "Medium", extreme as
    // "High" and the rest as "Standard".
    setCrashKey("bitrate", std::string(bitrate == VideoBitrate::high      ? "Medium"
                                       : bitrate == VideoBitrate::extreme ? "High"
                                                                          : "Standard"));
}

// Stores the switch first and then passes the stored value, read back from the settings, to the
// live overlay. Without an image processing model only the setting changes.
void SettingsViewDelegate::settingsDidToggleFocusPeaking(bool on)
{
    if (auto p = cameraPresenter()) {
        auto &vf = p->settingsProvider()->viewfinder();
        vf.setFocusPeakingEnabled(on);
        if (p->imageProcessingModel())
            p->imageProcessingModel()->viewfinderOverlays()->enableFocusPeaking(vf.focusPeakingEnabled());
    }
    setCrashKey("focus_peaking_enabled", on);
}

// Works like the focus peaking handler: store, read back, then update the overlay if there is one.
void SettingsViewDelegate::settingsDidToggleHighlightClipping(bool on)
{
    if (auto p = cameraPresenter()) {
        auto &vf = p->settingsProvider()->viewfinder();
        vf.setHighlightClippingEnabled(on);
        if (p->imageProcessingModel())
            p->imageProcessingModel()->viewfinderOverlays()->enableHighlightClipping(vf.highlightClippingEnabled());
    }
    setCrashKey("highlights_enabled", on);
}

// The same store and read back sequence, for the shadow overlay.
void SettingsViewDelegate::settingsDidToggleShadowClipping(bool on)
{
    if (auto p = cameraPresenter()) {
        auto &vf = p->settingsProvider()->viewfinder();
        vf.setShadowClippingEnabled(on);
        if (p->imageProcessingModel())
            p->imageProcessingModel()->viewfinderOverlays()->enableShadowClipping(vf.shadowClippingEnabled());
    }
    setCrashKey("shadows_enabled", on);
}

void SettingsViewDelegate::settingsDidToggleHistogram(bool on)
{
    if (auto p = cameraPresenter()) {
        // The setting is written before the presenter is told to update, since that call carries
        // no value of its own.
        p->settingsProvider()->viewfinder().setHistogramEnabled(on);
        p->updateHistogramVisibility();
    }
    setCrashKey("histogram_enabled", on);
}

// The colour itself is not used here. didSelectOption calls setFocusPeakingColor before this
// handler, and the presenter is only told to update.
void SettingsViewDelegate::settingsDidChangeFocusPeakingColor(FocusPeakingColor)
{
    if (auto p = cameraPresenter())
        p->updateFocusPeakingColor();
}

void SettingsViewDelegate::settingsDidChangeStandardPhotoFormat(bool isJPEG)
{
    if (auto p = cameraPresenter())
        p->setStandardPhotoCodec(isJPEG);
    setCrashKey("standard_image_format", std::string(isJPEG ? "JPEG" : "HEIF"));
}

void SettingsViewDelegate::settingsDidChangeFPSMode(FPSMode mode)
{
    if (auto p = cameraPresenter())
        p->setFPSMode(mode);
    setCrashKey("frame_rates_format", std::string(mode == FPSMode::NTSC ? "NTSC" : "PAL"));
}

// The setting is a variant that holds either a ProRes or a standard format, and isProRes must
// agree with the alternative it holds. The crash key gets the same title that codecChosen shows in
// the row.
void SettingsViewDelegate::settingsDidChangeVideoCodec(bool isProRes, const VideoCodecSetting &setting)
{
    if (auto p = cameraPresenter())
        p->applyVideoCodecSetting(isProRes, setting);
    setCrashKey("standard_video_format", title(setting));
}

void SettingsViewDelegate::settingsDidChangeAudioConfiguration(const camera::AudioConfiguration &configuration)
{
    // Without a presenter there are no settings to write to, so the audio controller is not asked
    // either.
    auto p = cameraPresenter();
    if (!p)
        return;
    // Stored only when the audio controller takes it.
    if (camera::AudioController::shared()->configure(configuration))
        p->settingsProvider()->video().setAudioConfiguration(configuration);
}

// ---- the screen's own ------------------------------------------------------------------------

void SettingsViewController::applyToggle(bool on, void (CameraPresenter::*operation)(bool), const std::string &crashKey)
{
    // Without a delegate nothing happens at all, while a delegate without a presenter still leaves
    // the crash key set.
    auto d = delegate.lock();
    if (!d)
        return;
    if (auto p = d->cameraPresenter())
        ((*p).*operation)(on);
    setCrashKey(crashKey, on);
}

void SettingsViewController::sendSupportFeedback(AppSupportEmailType type,
                                                 std::optional<std::vector<std::uint8_t>> diagnostics)
{
    QPointer<SettingsViewController> self(this);
    // The mail is composed on a later turn of the event loop, after the current handler has
    // returned. Passing this as context drops the call if the screen is destroyed first. The
    // lambda is mutable so that the diagnostics can be moved on to the presenter.
    QTimer::singleShot(0, this, [self, type, diagnostics = std::move(diagnostics)]() mutable {
        if (!self)
            return;
        if (auto p = self->presenter())
            p->composeFeedbackMail(type, std::move(diagnostics));
    });
}

void SettingsViewController::sendCaseFeedback()
{
    // Composed at once and without diagnostics, unlike sendSupportFeedback.
    if (auto p = presenter())
        p->composeFeedbackMail(AppSupportEmailType::question, std::nullopt);
}

void SettingsViewController::applyAudioConfiguration(const camera::AudioConfiguration &configuration)
{
    // The controller decides first. If it refuses, the stored setting, the copy in audioSettings_
    // and the rows all keep their old values, so the three stay in step.
    if (!camera::AudioController::shared()->configure(configuration))
        return;
    settings_->video().setAudioConfiguration(configuration);
    audioSettings_ = configuration;
    refreshAudioRows();
}

void SettingsViewController::openGridList()
{
    // The other guides use their enumerator value as the row index. The ten by ten grid gets -1,
    // which matches no row.
    const int selected = gridState_ == CameraFeedGuides::tenByTen ? -1 : int(gridState_);
    showOptions({gridOptionTitles().begin(), gridOptionTitles().end()},
                std::vector<QPixmap>{gridIcon(CameraFeedGuides::none), gridIcon(CameraFeedGuides::square),
                                     gridIcon(CameraFeedGuides::thirds), gridIcon(CameraFeedGuides::golden)},
                std::nullopt, QStringLiteral("Grid"), std::nullopt, SettingsType::grid, selected);
}

void SettingsViewController::openCodecList()
{
    // The stored mode decides which of two lists opens. In both, the row order must follow the
    // enumerator values, because the stored format is cast to the selected row here and
    // codecChosen casts the row back to a format.
    const bool proRes = settings_->video().videoCodecMode() == VideoCodecMode::proRes;
    if (proRes)
        showOptions({QStringLiteral("ProRes 422 HQ"), QStringLiteral("ProRes 422"), QStringLiteral("ProRes 422 LT"),
                     QStringLiteral("ProRes 422 Proxy")},
                    std::nullopt, std::nullopt, QStringLiteral("Preferred Video Codec"), std::nullopt,
                    SettingsType::proResVideoCodec, int(settings_->video().proResVideoFormat()));
    else
        showOptions({QStringLiteral("HEVC"), QStringLiteral("H.264")}, std::nullopt, std::nullopt,
                    QStringLiteral("Preferred Video Codec"), std::nullopt, SettingsType::standardVideoCodec,
                    int(settings_->video().standardVideoFormat()));
}

// Builds the rows for one audio setting and finds the current one on the way. Row order is a
// contract with audioChange, which looks up the chosen index in the same sequences.
void SettingsViewController::openAudioList(SettingsType type)
{
    const auto audio = audioSettings();
    std::vector<QString> titles;
    int selected = 0;
    std::optional<QString> footer;
    QString title;
    switch (type) {
    case SettingsType::sampleRate:
        title = QStringLiteral("Sample Rate");
        for (auto r : camera::sample_rate::allCases) {
            // The size before the push is the index the title is about to get. If the third rate
            // matches, two titles are already present and selected becomes 2. With no match it
            // stays 0.
            if (r == audio.sampleRate)
                selected = int(titles.size());
            titles.push_back(QString::fromLatin1(camera::displayableTitle(r)));
        }
        break;
    case SettingsType::bitDepth:
        title = QStringLiteral("Bit Depth");
        for (auto b : camera::bit_depth::allCases) {
            if (b == audio.bitDepth)
                selected = int(titles.size());
            titles.push_back(QString::fromLatin1(camera::displayableTitle(b)));
        }
        break;
    case SettingsType::stereoAudio:
        title = QStringLiteral("Audio Channels");
        // Stereo has to stay first, since audioChange reads index 0 as stereo.
        titles = {QStringLiteral("Stereo"), QStringLiteral("Mono")};
        selected = audio.stereo ? 0 : 1;
        break;
    case SettingsType::micLocation:
        title = QStringLiteral("Built-In Mic");
        footer = QStringLiteral("The mic selected here will only be used when recording in mono; stereo recording "
                                "requires that the system choose which microphones are used.");
        // The locations come from the device's capabilities and are optional at two levels, so
        // both are checked before the list is read.
        if (capabilities_.audioOptions && capabilities_.audioOptions->micLocations)
            for (auto m : *capabilities_.audioOptions->micLocations) {
                if (m == audio.preferMicLocation)
                    selected = int(titles.size());
                titles.push_back(QString::fromLatin1(camera::displayableTitle(m)));
            }
        break;
    // Types that are not audio settings open no list.
    default: return;
    }
    showOptions(titles, std::nullopt, std::nullopt, title, footer, type, selected);
}

void SettingsViewController::openAppearanceList(SettingsType type)
{
    if (type == SettingsType::appIcon) {
        std::vector<QString> titles;
        std::vector<QPixmap> images;
        std::vector<std::optional<QString>> subtitles;
        const auto current = AlternateAppIcon::current();
        int selected = 0;
        for (const auto &icon : AlternateAppIcon::allCases()) {
            // Icons are compared by kind, and the match gives the row to mark. Titles, images and
            // subtitles are filled in the same pass so that they share one index.
            if (icon.kind() == current.kind())
                selected = int(titles.size());
            titles.push_back(QString::fromLatin1(icon.title()));
            images.push_back(icon.preview(44));
            subtitles.push_back(icon.isPrimary() ? std::optional<QString>(QStringLiteral("Designed by Mira Holt"))
                                                 : std::nullopt);
        }
        showOptions(titles, images, subtitles, QStringLiteral("App Icon"), std::nullopt, SettingsType::appIcon, selected);
    } else if (type == SettingsType::appTheme) {
        std::vector<QPixmap> images;
        // The squares, the titles below and the values of ColorThemeKey have to keep one order,
        // because didSelectOption casts the chosen row straight to a key.
        for (auto key : {ColorThemeKey::green, ColorThemeKey::orange, ColorThemeKey::blue, ColorThemeKey::classic})
            images.push_back(colorSquare(qColor(ColorTheme::forKey(key).accentColor)));
        // A stored value outside 0 to 3 marks the first row, so a stored 5 selects Green.
        const int stored = int(settings_->general().colorTheme());
        showOptions({QStringLiteral("Green"), QStringLiteral("Orange"), QStringLiteral("Blue"), QStringLiteral("Classic")},
                    images, std::nullopt, QStringLiteral("App Theme"), std::nullopt, SettingsType::appTheme,
                    stored >= 0 && stored <= 3 ? stored : 0);
    } else if (type == SettingsType::focusPeakingColor) {
        // Six colours in the order of the six titles below. The last is the accent colour of the
        // theme in use when the list opens, so it is read afresh each time.
        std::vector<QPixmap> images{colorSquare(QColor(0, 255, 0)), colorSquare(QColor(0, 0, 255)),
                                    colorSquare(QColor(255, 0, 0)), colorSquare(QColor(255, 255, 0)),
                                    colorSquare(QColor(255, 255, 255)),
                                    colorSquare(qColor(AppThemeManager::shared().colorTheme().accentColor))};
        showOptions({QStringLiteral("Green"), QStringLiteral("Blue"), QStringLiteral("Red"), QStringLiteral("Yellow"),
                     QStringLiteral("White"), QStringLiteral("Match Theme")},
                    images, std::nullopt, QStringLiteral("Focus Peaking Color"), std::nullopt,
                    SettingsType::focusPeakingColor, int(settings_->viewfinder().focusPeakingColor()));
    }
}

void SettingsViewController::codecChosen(int index)
{
    // The list's meaning follows the stored mode, not the list's type.
    const bool proRes = settings_->video().videoCodecMode() == VideoCodecMode::proRes;
    // The index is checked before the cast, since casting would accept any number. Index 1 becomes
    // the second ProRes format in ProRes mode and the second standard format otherwise, and
    // anything past the end of the list is dropped before anyone is told.
    VideoCodecSetting setting;
    if (proRes) {
        if (index < 0 || index > 3)
            return;
        setting = ProResVideoFormat(index);
    } else {
        if (index < 0 || index > 1)
            return;
        setting = StandardVideoFormat(index);
    }
    if (auto d = delegate.lock())
        d->settingsDidChangeVideoCodec(proRes, setting);
    // The row may not exist at the moment, in which case only its text is skipped.
    if (auto row = cells_[QStringLiteral("videoCodecCell")])
        row->setDetailText(q(title(setting)));
    // std::get throws if the variant holds the other alternative. The same proRes flag chose the
    // alternative above, so the two branches must be kept in agreement.
    if (proRes)
        settings_->video().setProResVideoFormat(std::get<ProResVideoFormat>(setting));
    else
        settings_->video().setStandardVideoFormat(std::get<StandardVideoFormat>(setting));
    refreshList(SettingsType::standardVideoCodec, index);
}

void SettingsViewController::audioChange(SettingsType type, int index)
{
    // Starts from the stored configuration and changes a single field, so the other audio settings
    // are carried over as they are.
    auto configuration = settings_->video().audioConfiguration();
    // The event and the crash key get separate texts because they differ in case for stereo:
    // "stereo" in the event but "Stereo" in the key. The other settings use one title for both.
    std::string event, key, value, keyValue;
    switch (type) {
    case SettingsType::bitDepth:
        if (index < 0 || index >= int(camera::bit_depth::allCases.size()))
            return;
        configuration.bitDepth = camera::bit_depth::allCases[std::size_t(index)];
        event = "audio_depth_changed", key = "bit_depth";
        value = keyValue = camera::displayableTitle(configuration.bitDepth);
        break;
    case SettingsType::sampleRate:
        if (index < 0 || index >= int(camera::sample_rate::allCases.size()))
            return;
        configuration.sampleRate = camera::sample_rate::allCases[std::size_t(index)];
        event = "audio_stream_rate_changed", key = "sample_rate";
        value = keyValue = camera::displayableTitle(configuration.sampleRate);
        break;
    case SettingsType::micLocation: {
        // The choice is looked up in the same list that openAudioList showed. Without one, an
        // index has no meaning and nothing is changed or logged.
        if (!capabilities_.audioOptions || !capabilities_.audioOptions->micLocations)
            return;
        const auto &locations = *capabilities_.audioOptions->micLocations;
        if (index < 0 || index >= int(locations.size()))
            return;
        configuration.preferMicLocation = locations[std::size_t(index)];
        event = "audio_mic_location_changed", key = "built_in_mic";
        value = keyValue = camera::displayableTitle(configuration.preferMicLocation);
        break;
    }
    case SettingsType::stereoAudio:
        // Any index other than 0 means mono, so there is no range check as in the other cases.
        configuration.stereo = index == 0;
        event = "audio_stereo_changed", key = "recording";
        value = configuration.stereo ? "stereo" : "mono";
        keyValue = configuration.stereo ? "Stereo" : "Mono";
        break;
    default: return;
    }
    applyAudioConfiguration(configuration);
    // Logged and kept whether or not the audio controller took the change.
    logSettingsEvent(event, "value", value);
    setCrashKey(key, keyValue);
}

namespace {

// A two-button question over the settings screen ("No" closes it, "Yes" acts).
void offer(QWidget *screen, const QString &title, std::function<void()> yes)
{
    // The alert is a child of the screen and is destroyed with it. This function does not wait for
    // an answer: it returns once the alert is up, and the answer arrives later through the button
    // handlers.
    auto *alert = new QWidget(screen);
    alert->setObjectName(QStringLiteral("settingsAlert"));
    alert->setAutoFillBackground(true);
    QPalette pal = alert->palette();
    pal.setColor(QPalette::Window, QColor(44, 44, 46));
    alert->setPalette(pal);
    auto *layout = new QVBoxLayout(alert);
    layout->addWidget(makeTitleLabel(title, alert), 0, Qt::AlignCenter);
    auto *buttons = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("No"), alert);
    auto *ok = new QPushButton(QStringLiteral("Yes"), alert);
    no->setObjectName(QStringLiteral("alertNo"));
    ok->setObjectName(QStringLiteral("alertYes"));
    buttons->addWidget(no);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, alert, [alert] { alert->deleteLater(); alert->hide(); });
    // The alert is put away before the action runs, so whatever the action shows is not covered by
    // it. Deletion is only scheduled, which keeps the button and the stored callback alive until
    // the handler has returned.
    QObject::connect(ok, &QPushButton::clicked, alert, [alert, yes = std::move(yes)] {
        alert->hide();
        alert->deleteLater();
        yes();
    });
    // At most 300 wide, with at least 10 on each side on narrow screens. A screen 375 wide gives a
    // width of 300 at x 37, and one 280 wide gives 260 at x 10.
    alert->resize(std::min(300, screen->width() - 20), 110);
    alert->move((screen->width() - alert->width()) / 2, (screen->height() - alert->height()) / 2);
    alert->show();
    // Lifts the alert above sibling widgets that would otherwise overlap it.
    alert->raise();
}

const char *themeTitle(ColorThemeKey key)
{
    static const char *titles[] = {"Green", "Orange", "Blue", "Classic"};
    // The clamp keeps the lookup inside the table: a key below 0 reads as "Green" and one above 3
    // as "Classic".
    return titles[std::clamp(int(key), 0, 3)];
}

}  // namespace

// Receives the chosen row of an option list and carries out the choice for that list's type. The
// index is only a position, so each case that casts it or uses it for a lookup first checks it
// against its own range and ignores a row outside it.
void SettingsViewController::didSelectOption(const SettingsOptionCellModel &option, int i, SettingsType type)
{
    // Either may be null. Cases that work through them then skip that step, while those that write
    // to settings_ still store the choice.
    auto d = delegate.lock();
    auto p = presenter();
    switch (type) {
    case SettingsType::photoFormat:
        // Row 0 stands for HEIF, any other row for JPEG.
        if (d)
            d->settingsDidChangeStandardPhotoFormat(i != 0);
        return;
    case SettingsType::RAWFormat: {
        // The options are fetched again here, so the index is checked against the list as it is
        // now. Each entry pairs a label with the value, and the value is the second part.
        const auto options = rawFormatOptions();
        if (p && i >= 0 && i < int(options.size()))
            p->setRAWFormat(options[std::size_t(i)].second);
        return;
    }
    case SettingsType::proRAWFormat: {
        const auto options = proRAWFormatOptions();
        if (p && i >= 0 && i < int(options.size()))
            p->setProRAWFormat(options[std::size_t(i)].second);
        return;
    }
    case SettingsType::standardVideoCodec:
    case SettingsType::proResVideoCodec:
        codecChosen(i);
        return;
    case SettingsType::fpsMode:
        if (d)
            d->settingsDidChangeFPSMode(i == 0 ? FPSMode::NTSC : FPSMode::PAL);
        return;
    case SettingsType::bitrate:
        if (i >= 0 && i < 3 && d)
            d->settingsDidChangeBitrate(kBitrates[std::size_t(i)]);
        return;
    case SettingsType::grid:
        if (i >= 0 && i <= 4 && d)
            d->settingsDidChangeGridState(CameraFeedGuides(i));
        return;
    case SettingsType::photoQuality: {
        // The choice is recognised by the row's title, not its index, so changing a title in the
        // list changes the result. A title that is neither "Speed" nor "Quality" means balanced.
        const std::string t = option.title.toStdString();
        const auto quality = t == "Speed"     ? QualityPrioritization::speed
                             : t == "Quality" ? QualityPrioritization::quality
                                              : QualityPrioritization::balanced;
        if (p)
            p->setPhotoQuality(quality);
        setCrashKey("processed_photo_quality", t);
        return;
    }
    case SettingsType::photoCompression: {
        const auto &choices = PhotoCompressionQuality::options();
        if (i < 0 || i >= int(choices.size()))
            return;
        // An entry may be empty, which stands for the default: the camera then gets no quality
        // value and the row reads "Default". The choice is stored even when no camera is running.
        const auto choice = choices[std::size_t(i)];
        settings_->shared().setPhotoCompression(choice);
        if (auto camera = runningCamera())
            camera->setPhotoCompressionQuality(
                choice ? std::optional<double>(choice->compressionQuality) : std::nullopt);
        if (auto row = cells_[QStringLiteral("photoCompressionCell")])
            row->setDetailText(choice ? q(choice->percentageText()) : QStringLiteral("Default"));
        refreshList(SettingsType::photoCompression, i);
        return;
    }
    case SettingsType::osmoSettings: return;
    case SettingsType::appIcon: {
        if (i < 0 || i >= int(AlternateAppIcon::allCases().size()))
            return;
        const auto icon = AlternateAppIcon::allCases()[std::size_t(i)];
        // The icon change reports its result through a callback, and the screen may be gone by
        // then, so the callback holds a guarded pointer instead of this.
        QPointer<SettingsViewController> self(this);
        // The primary icon is asked for by passing no name.
        setAlternateAppIcon(icon.isPrimary() ? std::nullopt : std::optional<std::string>(icon.iconName()),
                            [self, icon, i](std::optional<std::string> error) {
                                // On an error the list and the row keep showing the old icon,
                                // since they are updated only further down.
                                if (error) {
                                    OSLogging::ui().error("Failed to set alternate icon ({}): {}",
                                                          icon.isPrimary() ? "" : icon.iconName(), *error);
                                    return;
                                }
                                // Logged before the check on the screen, so a successful change is
                                // counted even if the screen has closed.
                                if (auto analytics = OutsideServices::analytics())
                                    analytics->logEvent("settings_app_icon", {{"icon", AnalyticsValue(std::string(icon.title()))}});
                                if (!self)
                                    return;
                                self->refreshList(SettingsType::appIcon, i);
                                if (auto row = self->cells_[QStringLiteral("appIconCell")]) {
                                    row->image = icon.preview(28);
                                    row->reloadRow(RowAnimation::none);
                                }
                                // Icons 1 to 4 pair with themes 0 to 3, so icon 3 offers theme 2,
                                // which is blue. Other icons have no matching theme and raise no
                                // question.
                                if (i >= 1 && i <= 4)
                                    offer(self, QStringLiteral("Change app theme to match?"), [self, i] {
                                        if (self)
                                            self->applyTheme(ColorThemeKey(i - 1));
                                    });
                            });
        return;
    }
    case SettingsType::appTheme: {
        if (i < 0 || i > 3)
            return;
        const auto key = ColorThemeKey(i);
        // The theme takes effect at once, and the question that follows is only about the icon.
        applyTheme(key);
        if (auto analytics = OutsideServices::analytics())
            analytics->logEvent("settings_app_theme", {{"color", AnalyticsValue(std::string(themeTitle(key)))}});
        QPointer<SettingsViewController> self(this);
        offer(this, QStringLiteral("Change app icon to match?"), [self, i] {
            // The reverse of the pairing in the app icon case: theme 1, orange, leads to the icon
            // at position 2. The icon is set directly and not through didSelectOption, so a Yes
            // does not bring up the question about the theme in return.
            const auto icon = AlternateAppIcon::allCases()[std::size_t(i + 1)];
            setAlternateAppIcon(std::string(icon.iconName()));
            if (!self)
                return;
            self->refreshList(SettingsType::appIcon, i + 1);
            if (auto row = self->cells_[QStringLiteral("appIconCell")]) {
                row->image = icon.preview(28);
                row->reloadRow(RowAnimation::none);
            }
            if (auto analytics = OutsideServices::analytics())
                analytics->logEvent("settings_app_icon", {{"icon", AnalyticsValue(std::string(icon.title()))}});
        });
        return;
    }
    case SettingsType::bitDepth:
    case SettingsType::micLocation:
    case SettingsType::sampleRate:
    case SettingsType::stereoAudio:
        audioChange(type, i);
        return;
    case SettingsType::volumeHold:
        if (i < 0 || i > 2)
            return;
        // The mode is stored whether or not there is a presenter to pass it to.
        settings_->shared().setVolumeHoldMode(VolumeButtonHoldMode(i));
        setVolumeHoldMode(VolumeButtonHoldMode(i));
        if (p)
            p->setVolumeHoldMode(VolumeButtonHoldMode(i));
        return;
    case SettingsType::filename:
        if (i < 0 || i > 1)
            return;
        settings_->shared().setFilenameFormat(CameraRollFilenameFormat(i));
        setFilenamePreference(CameraRollFilenameFormat(i));
        return;
    case SettingsType::focusPeakingColor:
        if (i < 0 || i > 5)
            return;
        // This runs before the delegate is told, because the delegate's handler passes no colour
        // on to the presenter.
        setFocusPeakingColor(FocusPeakingColor(i));
        if (d)
            d->settingsDidChangeFocusPeakingColor(FocusPeakingColor(i));
        return;
    case SettingsType::locationAccuracy:
        if (i < 0 || i > 1)
            return;
        settings_->shared().setGeotaggingAccuracy(LocationAccuracyMode(i));
        // A hook, when set, takes the place of the shared location manager, so only one of them is
        // configured. Row 1 is high accuracy and row 0 is low.
        if (hooks_.configureLocationAccuracy)
            hooks_.configureLocationAccuracy(i == 1);
        else
            LocationManager::shared().configure(i == 1);
        refreshList(SettingsType::locationAccuracy, i);
        if (auto row = cells_[QStringLiteral("locationAccuracyCell")])
            row->setDetailText(i == 1 ? QStringLiteral("High") : QStringLiteral("Low"));
        return;
    }
}

// Used both for a choice in the theme list and for a Yes to the matching question after an icon
// change. The key is stored and given to the theme manager before the optional widget hook runs,
// so code called from the hook already finds the new theme in both places.
void SettingsViewController::applyTheme(ColorThemeKey key)
{
    settings_->general().setColorTheme(key);
    AppThemeManager::shared().setColorTheme(key);
    if (hooks_.reloadWidgetTimelines)
        hooks_.reloadWidgetTimelines();
    setColorTheme(key);
}

}  // namespace app
