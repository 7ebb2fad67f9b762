#pragma once
// The mail-list service's list-subscribe exchange, and the client the kit offers an app.
//
// One request form for every caller: the address is the service's API base (an https
// address ending in "/api/") followed by the request's resource name; the body is the
// request's own JSON object with "api_key" set to the account's key, written compact
// with the member names sorted at every level, "/" inside texts written as "\/" and
// other characters as UTF-8. One response reading: an HTTP 200 whose body is a JSON
// array is an answer; anything else is a failure (see KlaviyoError). And one address
// check: a text is an e-mail address when, trimmed of white space and line breaks at
// both ends, it holds exactly one link and that link is a mail address.
//
// The API key is a deployment setting: it travels only in request bodies and is never
// logged or shown by anything here.
//
// Thread rules: no shared state; any thread may call. A subscription completes exactly
// once: at once on the caller's thread when no request can be formed (invalidURL,
// invalidData), otherwise on a global queue when the exchange ends.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace appkit {

enum class KlaviyoError : std::uint8_t { invalidURL, invalidData, serverError, parseError };
std::string_view text(KlaviyoError error);

namespace mail_list {

inline constexpr std::string_view kDefaultBaseURL = "https://a.klaviyo.com/api/";

// "v2/list/<listID>/subscribe".
std::string subscribeResource(std::string_view listID);

// The request body: `encoded` (a JSON object) with "api_key" set to `apiKey`, sorted and
// compact as described above. None when `encoded` is not an object or holds text that is
// not UTF-8.
std::optional<std::string> requestBody(const nlohmann::json &encoded, std::string_view apiKey);

// The outcome of one exchange as the network layer saw it.
struct Exchange {
    std::optional<int> httpStatus;  // none: no HTTP response at all
    bool transportError = false;    // reported alongside a response
    std::optional<std::string> body;
};

// The answer's array (its elements not yet decoded), or why there is none.
std::expected<nlohmann::json, KlaviyoError> readResponse(const Exchange &exchange);

// Every element of `array` decoded as T (nlohmann's from_json), or parseError.
template <typename T>
std::expected<std::vector<T>, KlaviyoError> decodeArray(const nlohmann::json &array)
{
    if (!array.is_array())
        return std::unexpected(KlaviyoError::parseError);
    std::vector<T> out;
    out.reserve(array.size());
    try {
        for (const auto &element : array)
            out.push_back(element.get<T>());
    } catch (const nlohmann::json::exception &) {
        return std::unexpected(KlaviyoError::parseError);
    }
    return out;
}

// Where a request goes and with which key.
struct Endpoint {
    std::string baseURL{kDefaultBaseURL};
    std::string apiKey;
    // A CA file to trust instead of the system's (tests' https peers).
    std::optional<std::string> caFile;
};

// Posts `encoded` to base + `resourceName` once (60 s time-out, no retry). Plain http is
// refused unless the base address is on the loopback interface (the tests' peer).
void post(const Endpoint &endpoint, std::string_view resourceName, const nlohmann::json &encoded,
          std::function<void(std::expected<nlohmann::json, KlaviyoError>)> completion);

// The address the check accepts in `text` (as the link detector found it, without its
// surroundings), or none: the text must hold exactly one link and that one a mail link.
std::optional<std::string> acceptedAddress(std::string_view text);

}  // namespace mail_list

// Whether `text` is one e-mail address (see mail_list::acceptedAddress).
bool emailValidated(std::string_view text);

// A list-subscribe request of the kit's client: the profiles and the list they join.
// Coded as {"profiles": [...], "listID": "..."}; both keys required when read.
template <typename Profile>
struct SubscribeRequest {
    std::vector<Profile> profiles;
    std::string listID;

    std::string resourceName() const { return mail_list::subscribeResource(listID); }
    nlohmann::json toJson() const
    {
        nlohmann::json json = nlohmann::json::object();
        json["profiles"] = profiles;
        json["listID"] = listID;
        return json;
    }
};

// The kit's client, over an app's profile type (JSON-coded through nlohmann's
// to_json/from_json). The answer of a subscription is the array of the profiles the
// service subscribed.
template <typename Profile>
class KlaviyoAPI {
public:
    KlaviyoAPI(std::string listID, std::string apiKey, std::string baseURL = std::string(mail_list::kDefaultBaseURL))
        : listID_(std::move(listID)), endpoint_{std::move(baseURL), std::move(apiKey), std::nullopt}
    {
    }

    const std::string &listID() const { return listID_; }
    void setCAFile(std::optional<std::string> caFile) { endpoint_.caFile = std::move(caFile); }

    // The completion receives no error on success.
    void subscribe(const Profile &profile, std::function<void(std::optional<KlaviyoError>)> completion) const
    {
        send(SubscribeRequest<Profile>{{profile}, listID_},
             [completion = std::move(completion)](std::optional<std::vector<Profile>>, std::optional<KlaviyoError> e) {
                 if (completion)
                     completion(e);
             });
    }

private:
    template <typename Request>
    void send(const Request &request,
              std::function<void(std::optional<std::vector<Profile>>, std::optional<KlaviyoError>)> completion) const
    {
        mail_list::post(endpoint_, request.resourceName(), request.toJson(),
                        [completion = std::move(completion)](std::expected<nlohmann::json, KlaviyoError> answer) {
                            if (!answer) {
                                completion(std::nullopt, answer.error());
                                return;
                            }
                            auto profiles = mail_list::decodeArray<Profile>(*answer);
                            if (!profiles)
                                completion(std::nullopt, profiles.error());
                            else
                                completion(std::move(*profiles), std::nullopt);
                        });
    }

    std::string listID_;
    mail_list::Endpoint endpoint_;
};

}  // namespace appkit
