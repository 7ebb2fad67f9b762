#pragma once
// The support mail handed to the user's mail client: `xdg-email` started with an
// argument vector (never through a shell), the diagnostics written as
// "diagnostics.zip" into a private temporary folder and attached.
//
// Thread rules: the main thread.

#include <App/Presenter/FeedbackMail.h>

#include <expected>
#include <string>
#include <vector>

namespace app {

enum class FeedbackMailError { noMailClient, attachmentNotWritten, launchFailed };
// "No Mail Accounts" and its kin.
std::string text(FeedbackMailError error);

class SettingsFeedbackMailer {
public:
    // Starts the mail client; gives the arguments it was started with.
    static std::expected<std::vector<std::string>, FeedbackMailError> composeMail(const FeedbackMailContent &content,
                                                                               const std::string &systemVersion);
    // "Please set up a Mail account in order to send us feedback, or contact us at …".
    static std::string noMailAccountMessage();
};

}  // namespace app
