#pragma once
// The parts of a URL as the router reads them: scheme, host and query items, with
// percent escapes decoded ("+" stays "+"). A URL with a bad escape ("%4", "%zz"),
// a control character or a scheme that is no scheme has no components; a query
// item whose decoded value is not UTF-8 has no value.
//
// Thread rules: pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

struct URLComponents {
    std::string scheme;
    std::optional<std::string> host;  // none without an authority ("//…")
    std::string path;
    std::optional<std::string> query;
    // In order; an item without "=" has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems;

    // The value of the first item named exactly `name`; none when there is no such
    // item or it has no value.
    std::optional<std::string> queryValue(std::string_view name) const;
};

std::optional<URLComponents> parseURL(std::string_view url);
// Percent escapes decoded; none for a bad escape or text that is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace app
