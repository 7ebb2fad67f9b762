#pragma once
// The support mail: the kind of message, and the content the presenter gathers for
// the mailer (subject by kind, a plain-text body of facts, the diagnostics archive).
//
// Thread rules: values; any thread.

#include <App/Support/SupportMail.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The kind of message and the support address are the support centre's
// (App/Support/SupportMail.h).
struct FeedbackMailContent {
    AppSupportEmailType emailType = AppSupportEmailType::question;
    std::optional<std::string> userID;
    std::string deviceModel;
    std::string appVersion;
    std::optional<std::vector<std::uint8_t>> diagnostics;
    std::optional<std::string> caseFirmware;

    // "Question – Fotaro App", "Feature Request – Fotaro App", "Bug Report – Fotaro App".
    std::string subject() const;
    // The device, the system version, the app version, the user and the case firmware.
    std::string body(const std::string &systemVersion) const;
};

}  // namespace app
