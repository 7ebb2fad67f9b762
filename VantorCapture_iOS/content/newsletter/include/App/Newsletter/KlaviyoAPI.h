#pragma once
// The app's mail-list client: subscribes a profile to the maker's newsletter list on
// the mail-list service, and the address check that decides whether a sign-up may be
// submitted. The request form, the answer's reading and the check are the kit's
// (VantorAppKit/MailList.h), shared with its own client.
//
// The service's base address, the list identifier and the API key are deployment
// settings (MailListSettings): never in the sources, never logged.
//
// Thread rules: any thread. The completion runs exactly once: before subscribe()
// returns when no request can be built, else on a global queue; callers that touch
// the interface move to the main thread themselves.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

struct KlaviyoProfile {
    std::optional<std::string> id;
    std::string email;
    std::optional<std::string> level;
    std::optional<std::string> platform;
    bool operator==(const KlaviyoProfile &) const = default;
};
// Absent fields are left out; "email" is required when read.
void to_json(nlohmann::json &json, const KlaviyoProfile &profile);
void from_json(const nlohmann::json &json, KlaviyoProfile &profile);

struct SubscribeRequest {
    std::vector<KlaviyoProfile> profiles;
    nlohmann::json toJson() const;  // {"profiles": [...]}
};

// Whether `text` is one e-mail address.
bool isValidEmailAddress(std::string_view text);
// The address the check accepted in `text`, trimmed of white space and line breaks;
// none when the check refuses it. The only form that is ever sent.
std::optional<std::string> acceptedEmailAddress(std::string_view text);

struct MailListSettings {
    std::string baseURL;  // https, ending in "/api/"
    std::string listID;
    std::string apiKey;
    std::optional<std::string> caFile;

    // VANTOR_MAIL_LIST_BASE_URL (default the service's), VANTOR_MAIL_LIST_ID and
    // VANTOR_MAIL_LIST_API_KEY of the environment.
    static MailListSettings fromEnvironment();
};

class KlaviyoAPI {
public:
    explicit KlaviyoAPI(MailListSettings settings) : settings_(std::move(settings)) {}

    // True only when the service accepted the subscription. Without a list or a key
    // nothing is sent and the answer is false.
    void subscribe(const SubscribeRequest &request, std::function<void(bool)> completion) const;
    // Whether a list and a key are set, so that a subscription can be sent at all.
    bool isConfigured() const { return !settings_.listID.empty() && !settings_.apiKey.empty(); }

    // The process's client (from the environment's settings unless one was set).
    static std::shared_ptr<KlaviyoAPI> shared();
    static void setShared(std::shared_ptr<KlaviyoAPI> api);

private:
    MailListSettings settings_;
};

}  // namespace app
