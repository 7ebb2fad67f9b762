// The settings screen's operations: store, apply, mirror into the open screen.
#include <App/Presenter/CameraPresenter.h>

#include <App/Analytics/Analytics.h>
#include <App/CaptureModes/CaptureMode.h>
#include <App/CaptureModes/VideoCaptureMode.h>
#include <App/Constants/Constants.h>
#include <App/Location/LocationManager.h>
#include <App/Services/OutsideServices.h>
#include <Camera/Camera.h>
#include <Patinor/MetalEngine.h>

#include <cstdlib>

namespace app {

void CameraPresenter::setGridState(CameraFeedGuides guides)
{
    settingsProvider_->viewfinder().setGuidesMode(guides);
    // The screen's guides and the open settings' grid row.
    if (auto d = settingsDelegate())
        d->updateGuides(guides);
}

// Stored for later and given to the camera at once, so the choice takes effect without a change of
// mode.
void CameraPresenter::setPhotoQuality(QualityPrioritization quality)
{
    settingsProvider_->shared().setPhotoQuality(quality);
    cameraModel_->camera()->setPhotoQuality(quality);
    if (auto d = settingsDelegate()) {
        const int raw = int(quality);
        // The same numbers and texts appear in refreshSettingsMenu; both must change together, or
        // the row would read differently after the screen is reopened.
        d->setSettingsPhotoQuality(raw == 1 ? "Speed" : raw == 2 ? "Balanced" : raw == 3 ? "Quality" : "Unknown");
    }
}

// The choice is kept in two places, as the standard codec and as the photo settings' codec, and
// both must agree.
void CameraPresenter::setStandardPhotoCodec(bool isJPEG)
{
    settingsProvider_->shared().setStandardPhotoCodec(isJPEG ? StandardPhotoCodec::jpeg : StandardPhotoCodec::heif);
    const auto codec = isJPEG ? camera::PhotoCodecType::jpeg : camera::PhotoCodecType::heif;
    settingsProvider_->photo().setPhotoCodec(codec);
    // The row asks whether HEIF is on, hence the negation: choosing JPEG passes false.
    if (auto d = settingsDelegate())
        d->setSettingsPhotoFormatHEIF(!isJPEG);
    // A mode that takes no photos is left alone; the stored settings already hold the choice.
    if (auto *photo = dynamic_cast<PhotoCapturable *>(currentCaptureMode().get()))
        photo->setPhotoCodec(codec, {});
}

void CameraPresenter::setRAWFormat(RAWPhotoFormat format)
{
    if (auto d = settingsDelegate())
        d->updateRAWFormatSetting(format);
    settingsProvider_->shared().setRawFormat(format);
    closeTopToolbarMenu();
    // Any format other than rawPlusJpg turns the processed counterpart off, so changing the format
    // does not leave an extra file switched on.
    if (auto *photo = dynamic_cast<PhotoCapturable *>(currentCaptureMode().get()))
        photo->setRawProcessedCounterpartEnabled(format == RAWPhotoFormat::rawPlusJpg);
}

void CameraPresenter::setProRAWFormat(ProRAWPhotoFormat format)
{
    if (auto d = settingsDelegate())
        d->updateProRAWFormatSetting(format);
    settingsProvider_->shared().setProRAWFormat(format);
    closeTopToolbarMenu();
    // Works as in setRAWFormat, but with the mode's separate ProRAW switch, so the two formats do
    // not change each other's counterpart.
    if (auto *photo = dynamic_cast<PhotoCapturable *>(currentCaptureMode().get()))
        photo->setProRawProcessedCounterpartEnabled(format == ProRAWPhotoFormat::proRawPlusJpg);
}

// The comparison is strict, so on a tie the earlier rate wins: from 24 and 30 with 27 running, 24
// is chosen. An empty list gives nullopt.
std::optional<VideoFrameRate> CameraPresenter::nearestFrameRate(const std::vector<VideoFrameRate> &rates,
                                                                std::int32_t current)
{
    std::optional<VideoFrameRate> best;
    for (const auto &rate : rates)
        if (!best || std::abs(rate.fps - current) < std::abs(best->fps - current))
            best = rate;
    return best;
}

// The mode is stored and shown in any case. The running frame rate changes only in a video mode
// that is not busy and only if the camera reports a rate.
void CameraPresenter::setFPSMode(FPSMode mode)
{
    settingsProvider_->video().setFpsMode(mode);
    closeTopToolbarMenu();
    if (auto d = settingsDelegate())
        d->setSettingsFpsModeNTSC(mode == FPSMode::NTSC);
    auto video = std::dynamic_pointer_cast<VideoCaptureMode>(currentCaptureMode());
    const auto current = cameraModel_->camera()->frameRate();
    if (!video || !current || video->isBusyForSettings())
        return;
    // If PAL offers 25 and 50 while 30 is running, the distances are 5 and 20 and the rate becomes
    // 25. If the running rate is in the new list, the distance is 0 and the camera is not set up
    // again.
    if (const auto rate = nearestFrameRate(cameraModel_->supportedFrameRates(mode == FPSMode::PAL), *current);
        rate && rate->fps != *current)
        video->setFrameRate(*rate);
}

// Switches the running video mode to the codec and clears the colour profile if it is ProRes. The
// codec itself comes from setting; isProRes must fit it, as it alone decides about the profile.
void CameraPresenter::applyVideoCodecSetting(bool isProRes, const VideoCodecSetting &setting)
{
    auto mode = currentCaptureMode();
    const bool isVideo = mode && mode->captureModeType() == CaptureModeType::video;
    // Outside video only ProRes has something to do, since it clears the stored colour profile.
    if (!isVideo && !isProRes)
        return;
    // Comes before the codec is applied, so the mode does not start on ProRes with a profile still
    // active.
    if (isProRes) {
        // ProRes records without a colour profile; the running video mode drops its own.
        resetVideoColorProfile();
        settingsProvider_->video().setColorProfile(patinor::ColorProfile::none);
    }
    // The running video mode records with the new codec from now on; ProRes (and the
    // log colour space) needs a 4:2:2 format.
    if (auto video = std::dynamic_pointer_cast<VideoCaptureMode>(mode)) {
        const bool needs422 = isProRes || settingsProvider_->video().colorSpace() == ColorSpace::appleLog;
        // The setting is a variant; the visitor turns whichever codec it holds into a codec type.
        video->applyVideoCodec(std::visit([](const auto &value) { return codecType(value); }, setting),
                               needs422 ? camera::ChromaSubsamplingType::s422 : camera::ChromaSubsamplingType::s420);
    }
}

void CameraPresenter::setDesqueezeSavedFiles(bool enabled)
{
    settingsProvider_->shared().setDesqueezeSavedFiles(enabled);
    if (auto d = settingsDelegate())
        d->setSettingsSwitch(SettingsSwitch::desqueeze, enabled);
}

// The setting is stored whatever the mode, and a running photo mode is told at once.
void CameraPresenter::setBracketingEnabled(bool enabled)
{
    settingsProvider_->shared().setBracketingEnabled(enabled);
    if (auto *photo = dynamic_cast<PhotoCapturable *>(currentCaptureMode().get()))
        photo->setBracketingEnabled(enabled);
    // Bracketing and burst share the shutter: bracketing on takes burst off; turning
    // bracketing off leaves burst as the user had it.
    if (enabled)
        setBurstMode(false);
    updateBracketingButton();
}

// Fills the whole open screen from the stored settings and changes none of them. A setting that
// gets a new row needs its line here as well, or the row would not show the stored value.
void CameraPresenter::refreshSettingsMenu()
{
    auto d = settingsDelegate();
    if (!d)
        return;
    auto &shared = settingsProvider_->shared();
    auto &vf = settingsProvider_->viewfinder();
    auto &video = settingsProvider_->video();
    d->updateAppVersionCell(currentAppVersion() + " (" + currentBuildNumber() + ")");
    d->setSettingsFilenameFormat(shared.filenameFormat());
    d->setSettingsSwitch(SettingsSwitch::desqueeze, shared.desqueezeSavedFiles());
    d->setSettingsSwitch(SettingsSwitch::shutter, shared.forceTouchEnabled());
    // Geotagging shows on only while the app may read the location.
    const auto status = LocationManager::shared().delegate().authStatus;
    // With geotagging on but permission refused, the switch shows off while the stored choice
    // stays on, so it shows on again once permission is given.
    const bool authorized =
        status == AuthorizationStatus::authorizedWhenInUse || status == AuthorizationStatus::authorizedAlways;
    d->setSettingsSwitch(SettingsSwitch::location, authorized && shared.geotaggingEnabled());
    d->setSettingsSwitch(SettingsSwitch::histogram, vf.histogramEnabled());
    // Only the automatic mode counts as on; any other stabilization mode shows as off.
    d->setSettingsSwitch(SettingsSwitch::stabilization,
                         video.stabilization() == platform::capture::VideoStabilizationMode::automatic);
    d->setSettingsSwitch(SettingsSwitch::audioLevels, video.audioMeteringEnabled());
    d->setSettingsSwitch(SettingsSwitch::rgbHistogram, video.rgbHistogramEnabled());
    d->setSettingsSwitch(SettingsSwitch::waveform, video.waveformEnabled());
    d->setSettingsSwitch(SettingsSwitch::focusPeaking, vf.focusPeakingEnabled());
    d->setSettingsSwitch(SettingsSwitch::highlightClipping, vf.highlightClippingEnabled());
    d->setSettingsSwitch(SettingsSwitch::shadowClipping, vf.shadowClippingEnabled());
    d->updateGuides(vf.guidesMode());
    d->setVolumeButtonAction(shared.volumeHoldMode());
    // A missing model counts as disconnected. Any state other than Disconnected counts as present,
    // which includes any step on the way to a connection.
    d->setSettingsCaseStates(voltshellModel_ && voltshellModel_->connectionState() != voltshell::ConnectionState::Disconnected,
                             zentrixModel_ && zentrixModel_->connectionState() != zentrix::ConnectionState::Disconnected);
    d->setSettingsAnnouncementsDisabled(settingsProvider_->general().announcementsDisabled());
    // Tested against JPEG, so anything else shows as HEIF. The frame rate row below works the same
    // way: anything but PAL shows as NTSC.
    d->setSettingsPhotoFormatHEIF(shared.standardPhotoCodec() != StandardPhotoCodec::jpeg);
    d->updateRAWFormatSetting(shared.rawFormat());
    d->updateProRAWFormatSetting(shared.proRAWFormat());
    d->setSettingsFpsModeNTSC(video.fpsMode() != FPSMode::PAL);
    d->setSettingsBitrate(video.videoBitrate());
    d->setSettingsFocusPeakingColor(vf.focusPeakingColor());
    const int quality = int(shared.photoQuality());
    d->setSettingsPhotoQuality(quality == 1 ? "Speed" : quality == 2 ? "Balanced" : quality == 3 ? "Quality" : "Unknown");
}

// Reports the settings as they stand on closing, one event for each, so a switch flipped back and
// forth counts once with its final state.
void CameraPresenter::closeSettingsMenu()
{
    if (auto d = settingsDelegate())
        d->closeSettingsScreen();
    auto analytics = OutsideServices::analytics();
    // The screen is closed by now, so missing analytics costs nothing but the events.
    if (!analytics)
        return;
    auto &shared = settingsProvider_->shared();
    auto onOff = [](bool on) { return AnalyticsValue(std::string(on ? "On" : "Off")); };
    analytics->logEvent("settings_force_shutter", {{"state", onOff(shared.forceTouchEnabled())}});
    analytics->logEvent("settings_histogram", {{"state", onOff(settingsProvider_->viewfinder().histogramEnabled())}});
    // Reports the stored choice without looking at the permission, so it can say On where the
    // screen's switch showed off.
    analytics->logEvent("settings_location", {{"state", onOff(shared.geotaggingEnabled())}});
    analytics->logEvent("settings_standard_photo_format",
                        {{"state", AnalyticsValue(std::string(
                                       shared.standardPhotoCodec() == StandardPhotoCodec::jpeg ? "JPG" : "HEIF"))}});
    analytics->logEvent("settings_standard_video_format",
                        {{"state", AnalyticsValue(std::string(settingsProvider_->video().standardVideoFormat() ==
                                                                      StandardVideoFormat::h264
                                                                  ? "H264"
                                                                  : "HEVC"))}});
    analytics->logEvent("settings_apply_anamorphic_desqueeze",
                        {{"state", AnalyticsValue(std::string(shared.desqueezeSavedFiles() ? "Yes" : "No"))}});
}

}  // namespace app
