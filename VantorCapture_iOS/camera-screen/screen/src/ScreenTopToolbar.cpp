// The camera screen's side of the top toolbar: a button's tap and a menu's choice
// go to the presenter; the presenter's request to show a menu builds it from the
// current mode and places it under the toolbar.

#include <App/CameraScreen/CameraViewController.h>

#include <App/AudioModel/AudioModel.h>
#include <App/AudioModel/MotivMicrophoneManager.h>
#include <App/Analytics/Analytics.h>
#include <App/CaptureModes/CaptureModes.h>
#include <App/Logging/OSLogging.h>

#include <QApplication>
#include <algorithm>
#include <QMouseEvent>
#include <QPointer>

namespace app {

void CameraViewController::topToolbarButtonTapped(TopToolbarButtonType type)
{
    // Taps are dropped, not queued, until the screen is ready; the presenter is used without a
    // null test below, so this check has to come first.
    if (!readyForInput())
        return;
    cameraPresenter_->selectTopToolButton(type);
}

void CameraViewController::topToolbarMenuDidSelect(const TopSelectionOption &option, TopToolbarButtonType type)
{
    if (!readyForInput())
        return;
    cameraPresenter_->topToolbarOptionSelected(option, type);
}

namespace {
// The menu of a button for the mode, or none when the mode has nothing to offer.
TopToolbarMenu *makeMenu(TopToolbarButtonType type, CaptureMode &mode, const AppSettingsProvider &settings,
                         const CameraPresenter &presenter, QWidget *parent)
{
    using T = TopToolbarButtonType;
    auto &cameraModel = *mode.cameraModel();
    switch (type) {
    case T::timer: return SingleRowMenu::timerMenu(settings.shared().shotTimerState(), parent);
    case T::flash: return SingleRowMenu::flashMenu(settings.shared().flashMode(), parent);
    case T::photoFormat: {
        // Used only for modes that are not PhotoCapturable; the others supply their own list.
        std::vector<camera::PhotoCodecType> codecs{camera::PhotoCodecType::jpeg, camera::PhotoCodecType::heif};
        if (auto *photo = dynamic_cast<PhotoCapturable *>(&mode))
            codecs = photo->photoCodecTypesToDisplayInTopToolbar();
        return SingleRowMenu::photoCodecMenu(codecs, mode.currentPhotoCodec().type(), parent);
    }
    case T::color: {
        const auto profile = settings.video().colorProfile();
        // A colour profile other than none takes precedence over the active colour space as the
        // marked option. With neither, standard is marked.
        TopSelectionOption selected = cameraModel.activeColorSpace().value_or(ColorSpace::standard);
        if (profile != patinor::ColorProfile::none)
            selected = profile;
        // The profiles the video mode offers now (other modes offer none).
        std::vector<patinor::ColorProfile> profiles;
        if (const auto *video = dynamic_cast<const VideoCaptureMode *>(&mode))
            profiles = video->supportedColorProfiles();
        return SingleRowMenu::colorMenu(cameraModel.supportedColorSpaces(), profiles, selected, parent);
    }
    case T::resolution: {
        // All presets are offered unless the mode can name the resolutions it supports.
        const auto presets = camera::Resolution::allResolutionPresets();
        std::vector<camera::Resolution> offered{presets.begin(), presets.end()};
        if (const auto *configurable = dynamic_cast<const ResolutionConfigurable *>(&mode))
            offered = configurable->supportedResolutions();
        auto current = mode.currentVideoResolution();
        // A photo-format session runs at the full photo resolution.
        const camera::Resolution full(0, 0);
        // Marks the full resolution only if it is on offer. Otherwise a mode without a current
        // video resolution gets no menu.
        if (!current && std::find(offered.begin(), offered.end(), full) != offered.end())
            current = full;
        if (!current || offered.empty())
            return nullptr;
        return SingleRowMenu::resolutionMenu(offered, *current, parent);
    }
    case T::fps: {
        const auto current = mode.currentFrameRate();
        // Without a current frame rate there is nothing to mark, so no menu is made. The rates
        // listed depend on whether the PAL setting is on.
        if (!current)
            return nullptr;
        return SingleRowMenu::fpsMenu(cameraModel.supportedFrameRates(settings.video().fpsMode() == FPSMode::PAL),
                                      VideoFrameRate(*current), parent);
    }
    case T::gimbal: return new GimbalMenu(parent, presenter.gimbalMenuName());
    case T::shureMOTIV: {
        // Needs both an audio model and its microphone model. A missing microphone does not
        // prevent the menu; the reads below are just skipped.
        const auto &audio = presenter.audioModel();
        if (!audio || !audio->motivModel())
            return nullptr;
        auto *menu = new ShureMOTIVMenu(parent);
        // The microphone's answers come back as its property reports and fill in
        // the menu's rows.
        if (const auto microphone = audio->motivModel()->currentMicrophone()) {
            if (auto *modes = microphone->dspModes())
                modes->readDspMode();
            if (auto *widths = microphone->stereoWidths(); widths && widths->answersReadStereoWidth())
                widths->readStereoWidth();
            if (auto *patterns = microphone->polarPatterns())
                patterns->readPolarPattern();
        }
        return menu;
    }
    case T::none: return nullptr;
    }
    return nullptr;
}
}  // namespace

void CameraViewController::showTopToolbarMenu(TopToolbarButtonType type)
{
    // Closes the previous menu first, so at most one is current and its event filter is gone even
    // if no new menu can be made.
    hideTopToolbarMenu();
    if (!cameraPresenter_)
        return;
    auto mode = cameraPresenter_->currentCaptureMode();
    topToolbarMenu_ = makeMenu(type, *mode, *settingsProvider_, *cameraPresenter_, nonRotatingView_);
    if (!topToolbarMenu_) {
        OSLogging::ui().info("No menu for top toolbar button {}", int(type));
        return;
    }
    topToolbarMenu_->setDelegate(this);
    // Placed before it is shown, so it first appears in its proper spot; the connection below
    // places it again whenever its heights change.
    placeTopToolbarMenu();
    connect(topToolbarMenu_, &TopToolbarMenu::containerHeightsChanged, this, &CameraViewController::placeTopToolbarMenu);
    topToolbarMenu_->show();
    topToolbarMenu_->raise();
    if (auto *drawer = qobject_cast<GimbalMenu *>(topToolbarMenu_)) {
        drawer->open();
        logGimbalMenuEvent(drawer->osmoName(), GimbalMenuEvent::opened);
    }
    // Installed on the whole application because a press outside the menu goes to other widgets.
    // hideTopToolbarMenu() takes it off again.
    qApp->installEventFilter(this);
}

void CameraViewController::placeTopToolbarMenu()
{
    if (!topToolbarMenu_)
        return;
    const QRectF toolbar = layout_.topToolbar;
    topToolbarMenu_->setGeometry(
        QRectF(toolbar.left(), toolbar.bottom(), toolbar.width(), topToolbarMenu_->containerHeights().second)
            .toAlignedRect());
    // The audio meter is placed anew with the menu here, and once more when the menu goes.
    placeAudioMeter();
}

ShureMOTIVMenu *CameraViewController::microphoneMenu() const { return qobject_cast<ShureMOTIVMenu *>(topToolbarMenu_); }

void CameraViewController::hideTopToolbarMenu()
{
    if (!topToolbarMenu_)
        return;
    qApp->removeEventFilter(this);
    if (auto *drawer = qobject_cast<GimbalMenu *>(topToolbarMenu_)) {
        // The drawer slides up under the toolbar, then goes.
        logGimbalMenuEvent(drawer->osmoName(), GimbalMenuEvent::closed);
        // The drawer outlives this call while it slides, and may be destroyed with its parent
        // before the slide ends, hence the guarded pointer.
        drawer->close([gone = QPointer<GimbalMenu>(drawer)] {
            if (gone)
                gone->deleteLater();
        });
    } else {
        topToolbarMenu_->hide();
        topToolbarMenu_->deleteLater();
    }
    // Cleared at once, even with a drawer still sliding, so that a new menu can open meanwhile and
    // the meter is placed with no menu current.
    topToolbarMenu_ = nullptr;
    placeAudioMeter();
}

bool CameraViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A press outside the open menu and the toolbar closes the menu; the press goes
    // on to where it was made.
    if (topToolbarMenu_ && event->type() == QEvent::MouseButtonPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // The toolbar counts as inside: a press on one of its buttons leaves the menu to that
        // button's tap, which goes through the presenter.
        const bool inside = widget && (widget == topToolbarMenu_ || topToolbarMenu_->isAncestorOf(widget) ||
                                       widget == topToolbar_ || topToolbar_->isAncestorOf(widget));
        // The application's filter also sees objects that are not widgets and presses in other
        // windows; neither closes the menu.
        if (widget && widget->window() == window() && !inside) {
            // The presenter is told before the view hides the menu. Should the menu already be
            // gone by then, the call to hide it returns without doing anything.
            if (cameraPresenter_)
                cameraPresenter_->closeTopToolbarMenu();
            hideTopToolbarMenu();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
