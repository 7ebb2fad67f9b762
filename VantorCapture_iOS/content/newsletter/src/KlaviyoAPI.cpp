#include <App/Newsletter/KlaviyoAPI.h>

#include <VantorAppKit/MailList.h>

#include <cstdlib>
#include <mutex>

namespace app {

void to_json(nlohmann::json &json, const KlaviyoProfile &p)
{
    json = nlohmann::json::object();
    if (p.id)
        json["id"] = *p.id;
    json["email"] = p.email;
    if (p.level)
        json["level"] = *p.level;
    if (p.platform)
        json["platform"] = *p.platform;
}

void from_json(const nlohmann::json &json, KlaviyoProfile &p)
{
    p.email = json.at("email").get<std::string>();
    auto optional = [&](const char *key, std::optional<std::string> &field) {
        if (const auto it = json.find(key); it != json.end() && !it->is_null())
            field = it->get<std::string>();
    };
    optional("id", p.id);
    optional("level", p.level);
    optional("platform", p.platform);
}

nlohmann::json SubscribeRequest::toJson() const { return nlohmann::json{{"profiles", profiles}}; }

bool isValidEmailAddress(std::string_view text) { return appkit::emailValidated(text); }

std::optional<std::string> acceptedEmailAddress(std::string_view text) { return appkit::mail_list::acceptedAddress(text); }

MailListSettings MailListSettings::fromEnvironment()
{
    auto env = [](const char *name) -> std::string {
        const char *v = std::getenv(name);
        return v ? v : "";
    };
    MailListSettings settings;
    settings.baseURL = env("VANTOR_MAIL_LIST_BASE_URL");
    if (settings.baseURL.empty())
        settings.baseURL = appkit::mail_list::kDefaultBaseURL;
    settings.listID = env("VANTOR_MAIL_LIST_ID");
    settings.apiKey = env("VANTOR_MAIL_LIST_API_KEY");
    return settings;
}

void KlaviyoAPI::subscribe(const SubscribeRequest &request, std::function<void(bool)> completion) const
{
    auto done = [completion = std::move(completion)](bool ok) {
        if (completion)
            completion(ok);
    };
    if (!isConfigured()) {
        done(false);
        return;
    }
    const appkit::mail_list::Endpoint endpoint{settings_.baseURL, settings_.apiKey, settings_.caFile};
    appkit::mail_list::post(endpoint, appkit::mail_list::subscribeResource(settings_.listID), request.toJson(),
                            [done](std::expected<nlohmann::json, appkit::KlaviyoError> answer) {
                                done(answer && appkit::mail_list::decodeArray<KlaviyoProfile>(*answer).has_value());
                            });
}

namespace {

struct Shared {
    std::mutex mutex;
    std::shared_ptr<KlaviyoAPI> api;
};

Shared &shared()
{
    static Shared &s = *new Shared;
    return s;
}

}  // namespace

std::shared_ptr<KlaviyoAPI> KlaviyoAPI::shared()
{
    auto &s = app::shared();
    std::lock_guard lock(s.mutex);
    if (!s.api)
        s.api = std::make_shared<KlaviyoAPI>(MailListSettings::fromEnvironment());
    return s.api;
}

void KlaviyoAPI::setShared(std::shared_ptr<KlaviyoAPI> api)
{
    auto &s = app::shared();
    std::lock_guard lock(s.mutex);
    s.api = std::move(api);
}

}  // namespace app
