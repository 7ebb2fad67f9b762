// The camera screen's viewfinder aids: the guides and their level, the luminance
// histogram fed by the viewfinder engine, and the video tools panel with the
// engine's RGB histogram and waveform.

#include <App/CameraScreen/CameraViewController.h>

#include <App/ViewfinderAids/GuidesView.h>
#include <App/ViewfinderAids/HeaderViews.h>
#include <App/ViewfinderAids/HistogramBarsView.h>
#include <App/ViewfinderAids/VideoToolsView.h>

#include <Patinor/ViewfinderEngine.h>

namespace app {

namespace {

// The engine's 16-bin histogram, on its render thread, to the model's histogram view.
class HistogramRelay final : public patinor::ViewfinderEngineDelegate {
public:
    explicit HistogramRelay(std::weak_ptr<ImageProcessingModel> model) : model_(std::move(model)) {}
    void didUpdateHistogram(const std::vector<float> &histogram) override
    {
        if (auto model = model_.lock())
            model->didUpdateHistogram(histogram);
    }

private:
    std::weak_ptr<ImageProcessingModel> model_;
};

bool hasLevel(CameraFeedGuides style)
{
    return style == CameraFeedGuides::square || style == CameraFeedGuides::thirds || style == CameraFeedGuides::golden;
}

}  // namespace

bool CameraViewController::histogramShown() const
{
    return histogramWanted_ && settingsProvider_ && settingsProvider_->viewfinder().histogramEnabled();
}

void CameraViewController::setHistogramVisible(bool visible)
{
    histogramWanted_ = visible;
    histogramView_->setVisible(histogramShown());
}

void CameraViewController::setUpViewfinderAids()
{
    const auto options = patinor::DevicePerformance::metalOptions();
    using Pass = patinor::DevicePerformance::MetalOptions::MetalPass;
    videoToolsView_ = new VideoToolsView(options.has(Pass::rgbHistogram), options.has(Pass::waveform), nonRotatingView_);
    videoToolsView_->hide();
    videoToolsView_->deviceOrientation = [] { return OrientationManager::shared().deviceOrientation.load(); };
    // Another screen over the camera screen (the storage location's) plays no haptics.
    guidesView_->isCovered = [this] {
        return findChild<QWidget *>("mediaLocationScreen") != nullptr || settingsMenu() != nullptr;
    };
    histogramView_->setVisible(histogramShown());
    if (settingsProvider_)
        updateGuides(settingsProvider_->viewfinder().guidesMode());

    // Header messages: under the top toolbar (the audio meter in video), centred on
    // the viewfinder.
    headers_ = new HeaderMessages(nonRotatingView_);
    headers_->placement = [this] {
        HeaderMessages::Placement where;
        const auto type = captureMode_ ? captureMode_->captureModeType() : CaptureModeType::photo;
        where.anchor = type == CaptureModeType::video ? layout_.audioMeter : layout_.topToolbar;
        where.viewfinder = layout_.viewfinderContainer;
        where.timelapse = type == CaptureModeType::timelapse;
        where.notched = metrics().notched;
        where.orientation = captureOrientation_;
        where.angle = shownAngle_;
        where.hardwareControlsWidth = layout_.hardwareControls.width();
        where.bottomToolbarHeight = layout_.bottomToolbar.height();
        return where;
    };
    headers_->cameraLoaded = [this] { return cameraLoaded_; };
    headers_->inTutorial = [this] {
        const auto coordinator = cameraPresenter_ ? cameraPresenter_->onboardingCoordinator() : nullptr;
        return coordinator && coordinator->state == OnboardingCoordinator::State::tutorial;
    };
    headers_->gimbalConnected = [this] {
        return cameraPresenter_ && cameraPresenter_->gimbalConnected();
    };
    headers_->deviceOrientation = [] { return OrientationManager::shared().deviceOrientation.load(); };
    headers_->retry = [this] {
        if (cameraPresenter_)
            cameraPresenter_->reloadCaseSettings();
    };
}

QuickHeaderView *CameraViewController::quickHeaderView() const { return headers_->quickHeaderView(); }

void CameraViewController::showHeaderMessage(const QString &text) { headers_->showHeaderMessage(text); }

void CameraViewController::showActionableHeader(HeaderType type, const QString &text)
{
    headers_->showActionableHeader(type, text);
}

void CameraViewController::removeWideHeader() { headers_->removeWideHeader(); }

void CameraViewController::layOutViewfinderAids()
{
    // The histogram: over the viewfinder on notched phones, turned with the controls in
    // the strip of floating elements on the others. The strip is shorter than the
    // turned histogram: the histogram lies on the strip's level, just over it, rather
    // than in it.
    const bool notched = metrics().notched;
    if (histogramNotched_ != notched) {
        histogramNotched_ = notched;
        if (notched)
            histogramView_->raise();
        else
            histogramView_->stackUnder(viewfinderView_);
    }
    histogramView_->place(layout_.histogram.toAlignedRect(), notched ? 0 : shownAngle_);
    // While the system's capture controls show, the histogram stays as they left it.
    if (!systemControlsActive_)
        histogramView_->setVisible(histogramShown());
    // The video tools: above the capture bar in portrait, a strip along the side in
    // landscape, turned with the interface.
    videoToolsView_->place(videoToolsFrame(layoutInput_, layout_, recordingLayout_, bottomToolbarShowing_), shownAngle_);
    const bool video = captureMode_ && captureMode_->captureModeType() == CaptureModeType::video;
    videoToolsView_->setVisible(video && !carouselOpen_ && !systemControlsActive_);
    if (headers_)
        headers_->layOut();
}

void CameraViewController::turnViewfinderAids(double angle)
{
    videoToolsView_->setTurn(angle);
    if (headers_)
        headers_->layOut();
}

void CameraViewController::connectViewfinderAids()
{
    auto model = cameraPresenter_ ? cameraPresenter_->imageProcessingModel() : nullptr;
    if (!model)
        return;
    auto engine = model->viewfinderEngine();
    // The luminance histogram: the engine's statistics to the bars, latest-wins.
    histogramFeed_ = HistogramFeed::make(histogramView_);
    model->setHistogramView(histogramFeed_);
    histogramRelay_ = std::make_shared<HistogramRelay>(model);
    engine->setDelegate(histogramRelay_);
    engine->enableHistogram(settingsProvider_->viewfinder().histogramEnabled());
    // The panel's render views.
    if (videoToolsView_->rgbHistogramTool()) {
        engine->addScreenRenderer(patinor::ScreenRendererView::rgbHistogram(videoToolsView_->rgbView()->view()));
        videoToolsView_->rgbView()->relayoutForRenderer();
    }
    if (videoToolsView_->waveformTool()) {
        engine->addScreenRenderer(patinor::ScreenRendererView::waveform(videoToolsView_->waveformView()->view()));
        videoToolsView_->waveformView()->relayoutForRenderer();
    }
    if (settingsProvider_)
        updateGuides(settingsProvider_->viewfinder().guidesMode());
}

void CameraViewController::updateGuides(CameraFeedGuides style)
{
    guidesView_->currentStyle = style;
    guidesView_->drawGuides(style);
    if (cameraPresenter_)
        cameraPresenter_->setLevelWanted(hasLevel(style));
}

void CameraViewController::showTenByTenGuides()
{
    guidesView_->removeLevel();
    guidesView_->drawTenByTen();
}

void CameraViewController::showDistortionGrid()
{
    OrientationManager::shared().setWantsDeviceMotionUpdates(true);
    guidesView_->currentStyle = CameraFeedGuides::tenByTen;
    showTenByTenGuides();
}

void CameraViewController::updateLevel(double roll, double gravityZ) { guidesView_->redraw(roll, gravityZ); }

void CameraViewController::setVideoToolShown(VideoToolType type, bool shown)
{
    if (type == VideoToolType::timer && recordingLayout_ != shown) {
        recordingLayout_ = shown;
        layOutViewfinderAids();
    }
    if (const auto tool = videoToolsView_->tool(type))
        videoToolsView_->setTool(*tool, shown);
}

void CameraViewController::showVideoToolsInfo(const camera::Resolution &resolution, std::int32_t frameRate)
{
    videoToolsView_->updateResolutionIcon(resolution);
    videoToolsView_->updateFrameRateIcon(frameRate);
}

}  // namespace app
