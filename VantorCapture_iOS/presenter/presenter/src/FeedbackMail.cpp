/*
 * Gathers what a support mail says about the app, the phone and a connected battery case, then
 * hands it to the settings delegate, which composes the mail. The subject and body are worked out
 * from the stored fields on request. The system version is not one of those fields, so the caller
 * of body passes it in.
 */
#include <App/Presenter/FeedbackMail.h>

#include <App/Presenter/CameraPresenter.h>

#include <App/Constants/Constants.h>
#include <App/Device/UIDevice.h>
#include <VantorVoltshell/Voltshell.h>
#include <VantorZentrix/Zentrix.h>

namespace app {

std::string FeedbackMailContent::subject() const { return supportMailSubject(emailType); }

std::string FeedbackMailContent::body(const std::string &systemVersion) const
{
    std::string text = deviceModel + " \niOS " + systemVersion + " \nApp Version: " + appVersion +
                       " \n User ID: " + userID.value_or("");
    // Without a revision the line is left out altogether, whereas a missing user ID still leaves
    // its label with nothing after it.
    if (caseFirmware)
        text += "\nBattery Case Firmware: " + *caseFirmware;
    return text;
}

FeedbackMailContent CameraPresenter::feedbackMailContent(AppSupportEmailType type,
                                                         std::optional<std::vector<std::uint8_t>> diagnostics) const
{
    FeedbackMailContent content;
    content.emailType = type;
    content.userID = settingsProvider_->general().userID();
    content.deviceModel = UIDevice::modelName();
    content.appVersion = currentAppVersion() + " (" + currentBuildNumber() + ")";
    content.diagnostics = std::move(diagnostics);
    // True when the first state equals one of the others. A case in the Bootloader state counts as
    // live too. If both cases are live, the second one's revision replaces the first's.
    auto live = [](auto state, auto... states) { return ((state == states) || ...); };
    if (voltshellModel_ && live(voltshellModel_->connectionState(), voltshell::ConnectionState::Connected,
                                voltshell::ConnectionState::Bootloader, voltshell::ConnectionState::SessionOpen))
        if (const auto &facade = voltshellModel_->voltshell())
            content.caseFirmware = facade->firmwareRevision();
    // The second case's revision as the case reported it; no stand-in value is ever
    // put in its place.
    if (zentrixModel_ && live(zentrixModel_->connectionState(), zentrix::ConnectionState::Connected,
                              zentrix::ConnectionState::Bootloader, zentrix::ConnectionState::SessionOpen))
        if (const auto &facade = zentrixModel_->zentrix())
            content.caseFirmware = facade->firmwareRevision();
    return content;
}

void CameraPresenter::composeFeedbackMail(AppSupportEmailType type, std::optional<std::vector<std::uint8_t>> diagnostics)
{
    // Without a delegate nothing is gathered and the diagnostics are dropped.
    if (auto d = settingsDelegate())
        d->composeMail(feedbackMailContent(type, std::move(diagnostics)));
}

}  // namespace app
