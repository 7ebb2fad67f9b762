/*
 * Splits a URL into scheme, host, path and query items, and decodes percent escapes into checked
 * UTF-8. Parsing narrows one view step by step: the fragment is cut off, then the scheme, then the
 * query, and what is left is authority and path. That order matters, since each step assumes that
 * the earlier parts are gone. Control characters and broken escapes reject the whole URL, wherever
 * they stand.
 */
#include <App/Intents/URLComponents.h>

#include <cstdint>

namespace app {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The lead byte gives the number of continuation bytes and the first bits of the code point; each
// continuation byte adds six more. For C3 A9 that is 0x03 shifted by 6, plus 0x29, giving 0xE9.
bool isUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so a sequence cut short by the end
        // of the text fails here, before the loop would read past it.
        if (i + extra >= s.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and numbers past Unicode.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

// Percent escapes decoded, without the UTF-8 check.
std::optional<std::string> unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "%2B" this is 2 * 16 + 11 = 43, a plus sign. A literal plus is copied as it is and
        // never becomes a space.
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

bool schemeCharacter(char c, bool first)
{
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text)
{
    auto out = unescape(text);
    if (!out || !isUtf8(*out))
        return std::nullopt;
    return out;
}

// The first item of that name wins. An empty result can mean that the name is absent, that it has
// no "=", or that its value did not decode to UTF-8.
std::optional<std::string> URLComponents::queryValue(std::string_view name) const
{
    for (const auto &[itemName, value] : queryItems)
        if (itemName == name)
            return value;
    return std::nullopt;
}

std::optional<URLComponents> parseURL(std::string_view url)
{
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return std::nullopt;
    }
    // Every escape must be whole, wherever it stands.
    if (!unescape(url))
        return std::nullopt;

    URLComponents out;
    std::string_view rest = url;
    // The fragment goes first: nothing after "#" counts.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
        rest = rest.substr(0, hash);
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
        const auto candidate = rest.substr(0, colon);
        bool isScheme = !candidate.empty();
        for (std::size_t i = 0; i < candidate.size() && isScheme; ++i)
            isScheme = schemeCharacter(candidate[i], i == 0);
        // A colon after a slash or question mark belongs to the path or query, so "a/b:c" simply
        // has no scheme. In "1a:b" or ":b" the colon can only end a scheme, and the URL is
        // refused.
        const bool beforeOtherParts = candidate.find_first_of("/?") == std::string_view::npos;
        if (beforeOtherParts && !isScheme)
            return std::nullopt;
        if (isScheme) {
            out.scheme = std::string(candidate);
            rest.remove_prefix(colon + 1);
        }
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const auto query = rest.substr(question + 1);
        out.query = std::string(query);
        rest = rest.substr(0, question);
        std::size_t start = 0;
        // With <= a trailing "&" still yields an item: "a=1&" gives "a" and then one with an empty
        // name. An empty query yields none.
        while (!query.empty() && start <= query.size()) {
            auto end = query.find('&', start);
            if (end == std::string_view::npos)
                end = query.size();
            const auto item = query.substr(start, end - start);
            const auto eq = item.find('=');
            // Decoding comes after the split, so an escaped "&" or "=" stays inside its value:
            // "name=A%26B" is one item with the value "A&B".
            auto name = percentDecoded(item.substr(0, eq));
            std::optional<std::string> value;
            if (eq != std::string_view::npos)
                value = percentDecoded(item.substr(eq + 1));
            out.queryItems.emplace_back(name.value_or(""), std::move(value));
            start = end + 1;
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        out.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
        // User information goes before the port is looked for, because it may contain a colon too:
        // "u:p@host:80" becomes "host:80" and then "host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        // A bracketed address contains colons of its own, so it is cut after the closing bracket,
        // which stays in the host.
        if (authority.starts_with("[")) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            authority = authority.substr(0, close + 1);
        } else if (const auto port = authority.find(':'); port != std::string_view::npos) {
            authority = authority.substr(0, port);
        }
        auto host = percentDecoded(authority);
        if (!host)
            return std::nullopt;
        out.host = std::move(*host);
    } else {
        out.path = std::string(rest);
    }
    return out;
}

}  // namespace app
