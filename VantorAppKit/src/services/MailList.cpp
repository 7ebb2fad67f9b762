// The mail-list exchange: request address and body, the answer's reading, the address
// check, and the post over Platform/Net on a global queue.
#include <VantorAppKit/MailList.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Net/Http.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

}  // namespace

std::string subscribeResource(std::string_view listID)
{
    std::string out = "v2/list/";
    out += listID;
    out += "/subscribe";
    return out;
}

namespace {

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUTF8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int n;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// A JSON text as the body writes it: '"', '\\' and '/' escaped, control characters as
// their short escapes or \u00xx, everything else as it stands (UTF-8).
bool writeString(std::string_view s, std::string &out)
{
    if (!isUTF8(s))
        return false;
    out += '"';
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return true;
}

// Compact, members in key order (nlohmann::json keeps objects in a sorted map).
bool writeValue(const nlohmann::json &j, std::string &out)
{
    switch (j.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, value] : j.items()) {
            if (!first)
                out += ',';
            first = false;
            if (!writeString(key, out))
                return false;
            out += ':';
            if (!writeValue(value, out))
                return false;
        }
        out += '}';
        return true;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &value : j) {
            if (!first)
                out += ',';
            first = false;
            if (!writeValue(value, out))
                return false;
        }
        out += ']';
        return true;
    }
    case nlohmann::json::value_t::string: return writeString(j.get_ref<const std::string &>(), out);
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(j.get<double>()))
            return false;  // JSON has no such number
        out += j.dump();
        return true;
    case nlohmann::json::value_t::binary: return false;
    default: out += j.dump(); return true;  // null, Boolean, integer
    }
}

}  // namespace

std::optional<std::string> requestBody(const nlohmann::json &encoded, std::string_view apiKey)
{
    if (!encoded.is_object())
        return std::nullopt;
    std::string body;
    body.reserve(256);
    // The members in order with "api_key" in its place: the request's own entry of that
    // name (if any) is replaced.
    body += '{';
    bool first = true, keyWritten = false;
    auto writeKey = [&] {
        if (!first)
            body += ',';
        first = false;
        keyWritten = true;
        return writeString("api_key", body) && (body += ':', writeString(apiKey, body));
    };
    for (const auto &[key, value] : encoded.items()) {
        if (!keyWritten && key >= std::string_view("api_key")) {
            if (!writeKey())
                return std::nullopt;
            if (key == "api_key")
                continue;
        }
        if (!first)
            body += ',';
        first = false;
        if (!writeString(key, body))
            return std::nullopt;
        body += ':';
        if (!writeValue(value, body))
            return std::nullopt;
    }
    if (!keyWritten && !writeKey())
        return std::nullopt;
    body += '}';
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
    options.httpsOnly = !platform::net::isLoopbackURL(request.url);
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
