// The mail-list exchange: request address and body, the answer's reading, the address
// check, and the post over Platform/Net on a global queue.
#include <VantorAppKit/MailList.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Net/Http.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace appkit {

std::string_view text(KlaviyoError error)
{
    switch (error) {
    case KlaviyoError::invalidURL: return "The mail-list address is not a valid URL.";
    case KlaviyoError::invalidData: return "The mail-list request could not be built.";
    case KlaviyoError::serverError: return "The mail-list service did not accept the request.";
    case KlaviyoError::parseError: return "The mail-list service's answer could not be read.";
    }
    return "";
}

namespace mail_list {

namespace {

// White space and line breaks as Unicode has them (the ASCII ones, NEL, NBSP, the
// spaces of U+2000..U+200A, the line and paragraph separators, and the rest of Zs).
std::size_t spaceAt(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
    if (is("\xC2\x85") || is("\xC2\xA0"))
        return 2;
    if (c == 0xE1 && is("\xE1\x9A\x80"))
        return 3;
    if (c == 0xE2 && i + 2 < s.size()) {
        const auto b1 = static_cast<unsigned char>(s[i + 1]), b2 = static_cast<unsigned char>(s[i + 2]);
        if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
            return 3;
        if (b1 == 0x81 && b2 == 0x9F)
            return 3;
    }
    if (c == 0xE3 && is("\xE3\x80\x80"))
        return 3;
    return 0;
}

// The length of the space sequence ending at `end` (exclusive), 0 when none.
std::size_t spaceBefore(std::string_view s, std::size_t end)
{
    for (std::size_t n = 1; n <= 3 && n <= end; ++n)
        if (spaceAt(s, end - n) == n)
            return n;
    return 0;
}

std::string_view trimmed(std::string_view s)
{
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto n = spaceAt(s, begin);
        if (n == 0)
            break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const auto n = spaceBefore(s, end);
        if (n == 0)
            break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isDomain(std::string_view d)
{
    if (d.empty())
        return false;
    int labels = 0;
    std::size_t start = 0;
    std::string_view last;
    while (true) {
        const auto dot = d.find('.', start);
        const auto label = d.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-' || label.size() > 63)
            return false;
        for (char c : label)
            if (!isAlpha(c) && !isDigit(c) && c != '-')
                return false;
        ++labels;
        last = label;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return labels >= 2 && last.size() >= 2 && std::all_of(last.begin(), last.end(), isAlpha);
}

bool isMailAddress(std::string_view a)
{
    const auto at = a.rfind('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const auto local = a.substr(0, at);
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return false;
    static constexpr std::string_view extra = ".!#$%&'*+/=?^_`{|}~-";
    for (char c : local)
        if (!isAlpha(c) && !isDigit(c) && extra.find(c) == std::string_view::npos)
            return false;
    return isDomain(a.substr(at + 1));
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

// A web link as a link detector finds one: a scheme address, "www." or a bare domain,
// each with an optional path.
bool isWebLink(std::string_view t)
{
    for (std::string_view scheme : {"http://", "https://", "ftp://"})
        if (startsWithNoCase(t, scheme))
            return t.size() > scheme.size();
    const auto hostEnd = t.find_first_of("/?#:");
    return isDomain(t.substr(0, hostEnd));
}

enum class Link { none, mail, web };

Link classify(std::string_view token, std::string_view &address)
{
    if (startsWithNoCase(token, "mailto:")) {
        address = token.substr(7);
        return isMailAddress(address) ? Link::mail : Link::none;
    }
    if (token.find('@') != std::string_view::npos) {
        if (isMailAddress(token)) {
            address = token;
            return Link::mail;
        }
        return isWebLink(token) && token.find('/') != std::string_view::npos ? Link::web : Link::none;
    }
    return isWebLink(token) ? Link::web : Link::none;
}

bool isSeparator(char c) { return std::strchr(",;<>()[]{}\"", c) != nullptr && c != '\0'; }

std::string_view hostOf(std::string_view url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return {};
    auto rest = url.substr(scheme + 3);
    if (const auto at = rest.find_first_of("/?#"); at != std::string_view::npos)
        rest = rest.substr(0, at);
    if (const auto user = rest.rfind('@'); user != std::string_view::npos)
        rest = rest.substr(user + 1);
    if (!rest.empty() && rest.front() == '[')
        return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

bool isLoopback(std::string_view url)
{
    const auto host = hostOf(url);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

}  // namespace

std::string subscribeResource(std::string_view listID)
{
    std::string out = "v2/list/";
    out += listID;
    out += "/subscribe";
    return out;
}

std::optional<std::string> requestBody(const nlohmann::json &encoded, std::string_view apiKey)
{
    if (!encoded.is_object())
        return std::nullopt;
    nlohmann::json object = encoded;  // std::map members: sorted at every level
    object["api_key"] = std::string(apiKey);
    std::string compact;
    try {
        compact = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception &) {
        return std::nullopt;
    }
    // "/" only occurs inside texts in JSON, so every one of them is escaped.
    std::string body;
    body.reserve(compact.size() + 8);
    for (char c : compact) {
        if (c == '/')
            body += '\\';
        body += c;
    }
    return body;
}

std::expected<nlohmann::json, KlaviyoError> readResponse(const Exchange &exchange)
{
    if (!exchange.httpStatus || *exchange.httpStatus != 200)
        return std::unexpected(KlaviyoError::serverError);
    if (exchange.transportError || !exchange.body)
        return std::unexpected(KlaviyoError::parseError);
    auto json = nlohmann::json::parse(*exchange.body, nullptr, false);
    if (json.is_discarded() || !json.is_array())
        return std::unexpected(KlaviyoError::parseError);
    return json;
}

void post(const Endpoint &endpoint, std::string_view resourceName, const nlohmann::json &encoded,
          std::function<void(std::expected<nlohmann::json, KlaviyoError>)> completion)
{
    std::string url = endpoint.baseURL;
    url += resourceName;
    if (!platform::net::isValidURL(url)) {
        completion(std::unexpected(KlaviyoError::invalidURL));
        return;
    }
    auto body = requestBody(encoded, endpoint.apiKey);
    if (!body) {
        completion(std::unexpected(KlaviyoError::invalidData));
        return;
    }
    platform::net::Request request;
    request.url = std::move(url);
    request.method = "POST";
    request.body = std::move(*body);
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = std::chrono::seconds(60);
    platform::net::ClientOptions options;
    options.httpsOnly = !isLoopback(request.url);
    options.caFile = endpoint.caFile;
    platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated)
        ->async([request = std::move(request), options = std::move(options), completion = std::move(completion)] {
            const auto answer = platform::net::Client(options).perform(request);
            Exchange exchange;
            if (answer) {
                exchange.httpStatus = answer->statusCode;
                exchange.body = answer->body;
            }
            completion(readResponse(exchange));
        });
}

std::optional<std::string> acceptedAddress(std::string_view text)
{
    const auto t = trimmed(text);
    int links = 0;
    std::optional<std::string> mail;
    std::size_t i = 0;
    while (i < t.size()) {
        if (const auto n = spaceAt(t, i); n > 0 || isSeparator(t[i])) {
            i += n > 0 ? n : 1;
            continue;
        }
        std::size_t end = i;
        while (end < t.size() && spaceAt(t, end) == 0 && !isSeparator(t[end]))
            ++end;
        auto token = t.substr(i, end - i);
        i = end;
        while (!token.empty() && std::strchr(".:!?'", token.back()))
            token.remove_suffix(1);
        std::string_view address;
        switch (classify(token, address)) {
        case Link::none: break;
        case Link::mail:
            ++links;
            mail = std::string(address);
            break;
        case Link::web:
            ++links;
            mail.reset();
            break;
        }
    }
    if (links != 1)
        return std::nullopt;
    return mail;
}

}  // namespace mail_list

bool emailValidated(std::string_view text) { return mail_list::acceptedAddress(text).has_value(); }

}  // namespace appkit
