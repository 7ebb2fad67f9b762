/*
 * Converts settings documents to bytes and back, as JSON or as a binary property list. A failed
 * encode is logged under the caller's label and returns empty Data, while a failed decode returns
 * nullopt and logs nothing.
 */
#include <App/Settings/Coders.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <Platform/Defaults/PropertyList.h>

#include "SettingsLog.h"

namespace app {

Data JSONCoder::encode(const nlohmann::json &document, std::string_view what)
{
    try {
        // dump throws when a string in the document is not valid UTF-8; the catch below turns that
        // into a log entry.
        const std::string text = document.dump();
        return Data(text.begin(), text.end());
    } catch (const nlohmann::json::exception &e) {
        settings_log::fileIOError(fmt::format("Failed to encode value for {}: {}", what, e.what()));
        return {};
    }
}

std::optional<nlohmann::json> JSONCoder::decode(const Data &bytes)
{
    // With exceptions switched off by the last argument, malformed or empty input gives a
    // discarded value.
    nlohmann::json j = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

Data PropertyListCoder::encode(const SerializedValue &document, std::string_view what)
{
    auto bytes = platform::defaults::encodeBinaryPropertyList(document);
    if (!bytes) {
        settings_log::fileIOError(fmt::format("Failed to encode value for {}: {}", what, bytes.error().text()));
        return {};
    }
    return std::move(*bytes);
}

std::optional<SerializedValue> PropertyListCoder::decode(const Data &bytes)
{
    auto value = platform::defaults::decodePropertyList(bytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

}  // namespace app
