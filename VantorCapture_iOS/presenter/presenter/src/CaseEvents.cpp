// The presenter's reactions to the cases on the accessory port: their shutter
// buttons drive the current capture mode like the screen's capture button; the
// battery case's connection and firmware results become header messages.

#include <App/Presenter/CameraPresenter.h>

#include <App/Services/OutsideServices.h>
#include <Platform/Dispatch/Dispatch.h>

#include <chrono>

namespace app {

namespace {

// How long an attached battery case may take to open its session.
constexpr auto kCaseConnectionWait = std::chrono::seconds(11);

}  // namespace

void CameraPresenter::voltshellConnectionChanged(voltshell::ConnectionState state)
{
    using C = voltshell::ConnectionState;
    const bool updating = voltshellModel_->caseIsUpdating();
    const auto header = headerMessagingDelegate();
    const auto stopConnectionTimer = [this] {
        if (caseConnectionTimer_)
            caseConnectionTimer_->cancel();
        caseConnectionTimer_.reset();
    };
    if (state == C::Disconnected) {
        stopConnectionTimer();
        if (!updating && header)
            header->showQuickHeaderMessage("BATTERY CASE DISCONNECTED");
    } else {
        settingsProvider_->hardware().setVoltshellExists(true);
        if (auto tracker = OutsideServices::usageTracker())
            tracker->setCustomDimension(4, "1");
        if (state == C::Bootloader || state == C::SessionOpen) {
            if (!updating && header)
                header->showQuickHeaderMessage("BATTERY CASE CONNECTED");
            stopConnectionTimer();
        } else if (!updating && !caseConnectionTimer_) {
            // Connected or SessionClosed: the session has this long to open. The
            // timer goes once it fired, so a case attached later is waited for too.
            caseConnectionTimer_ = platform::dispatch::Timer::make(nullptr);
            caseConnectionTimer_->setEventHandler([weak = weak_from_this()] {
                auto self = weak.lock();
                if (!self)
                    return;
                self->caseConnectionTimer_.reset();
                if (auto d = self->headerMessagingDelegate())
                    d->showQuickHeaderMessage("UNABLE TO CONNECT BATTERY CASE");
            });
            caseConnectionTimer_->schedule(kCaseConnectionWait);
            caseConnectionTimer_->resume();
        }
    }
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("battery_case_connection", {{"state", std::string(connectionText(state))}});
}

void CameraPresenter::voltshellFirmwareUpdateFinished(voltshell::FirmwareUpdateState state)
{
    using F = voltshell::FirmwareUpdateState;
    if (state != F::UpdateFinished && state != F::UpdateFailed)
        return;
    if (auto settings = settingsDelegate())
        settings->dismissPresentedScreens();
    const auto header = headerMessagingDelegate();
    if (!header)
        return;
    if (state == F::UpdateFinished)
        header->showQuickHeaderMessage("BATTERY CASE FIRMWARE UPDATED");
    else if (voltshellModel_->connectionState() != voltshell::ConnectionState::Disconnected)
        header->showActionableHeader(HeaderType::batteryCaseFWUpdateFailed, "BATTERY CASE UPDATED FAILED");
    else
        header->showQuickHeaderMessage("BATTERY CASE DISCONNECTED");
}

void CameraPresenter::voltshellShutterStateChanged(voltshell::ShutterButtonState state)
{
    caseShutterStateChanged(state, 2);
}

void CameraPresenter::zentrixShutterStateChanged(zentrix::ShutterButtonState state)
{
    caseShutterStateChanged(state, 2);
}

void CameraPresenter::caseShutterStateChanged(voltshell::ShutterButtonState state, int source)
{
    using S = voltshell::ShutterButtonState;
    switch (state) {
    case S::Up:
        releaseHalfPressCrosshairLocks();
        currentCaptureMode()->captureButtonTouchUp(source);
        break;
    case S::HalfPress: lockCrosshairsForHalfPress(); break;
    case S::FullPress: logShutterPressed(source); break;
    case S::None: break;
    }
}

}  // namespace app
