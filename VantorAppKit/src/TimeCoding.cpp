/*
 * Writes media times and time ranges as JSON and reads them back. Writing builds ordered objects,
 * and the text forms only dump or parse around the JSON forms. Reading goes down field by field,
 * stops at the first problem and returns it as an error that carries the dotted path to the field,
 * such as "start.timescale". A range is stored by its start and end, not its duration, and is
 * rebuilt from those two.
 */
#include <VantorAppKit/TimeCoding.h>

#include <limits>

#include <fmt/format.h>

namespace appkit {
namespace {

// At the root the path is empty and the key stands alone; below it "start" and "value" make
// "start.value".
std::string joined(std::string_view path, std::string_view key)
{
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// Returned as unexpected, the error converts to the expected type of whichever reader calls this.
std::unexpected<DecodingError> failure(DecodingError::Kind kind, std::string path, std::string message)
{
    return std::unexpected(DecodingError{kind, std::move(path), std::move(message)});
}

// The pointer leads into `json`, so it holds only as long as that document does. A key present
// with a null value counts as found; integer() then rejects it by type.
std::expected<const nlohmann::json *, DecodingError> member(const nlohmann::json &json, std::string_view path,
                                                           const char *key)
{
    const auto it = json.find(key);
    if (it == json.end())
        return failure(DecodingError::Kind::keyNotFound, joined(path, key), fmt::format("no value for \"{}\"", key));
    return &*it;
}

// An integer member that must fit in T.
template <typename T>
std::expected<T, DecodingError> integer(const nlohmann::json &json, std::string_view path, const char *key)
{
    auto value = member(json, path, key);
    if (!value)
        return std::unexpected(value.error());
    const nlohmann::json &number = **value;
    const std::string where = joined(path, key);
    // Floating-point numbers fail here, even whole ones such as 1.0.
    if (!number.is_number_integer())
        return failure(DecodingError::Kind::typeMismatch, where, fmt::format("\"{}\" is no integer", key));
    bool fits = false;
    T result{};
    // The parser keeps numbers without a minus sign as unsigned. They are read as such because
    // values above the int64 maximum would otherwise wrap before the check. For a 32-bit
    // timescale, 3000000000 is over 2147483647 and is refused.
    if (number.is_number_unsigned()) {
        const auto raw = number.get<std::uint64_t>();
        fits = raw <= std::uint64_t(std::numeric_limits<T>::max());
        result = T(raw);
    } else {
        const auto raw = number.get<std::int64_t>();
        // Negative values must not reach the unsigned comparison, where -1 would turn into the
        // largest number. For an unsigned T the minimum is 0, so the first test already refuses
        // them.
        fits = raw >= std::int64_t(std::numeric_limits<T>::min()) &&
               (raw < 0 || std::uint64_t(raw) <= std::uint64_t(std::numeric_limits<T>::max()));
        result = T(raw);
    }
    if (!fits)
        return failure(DecodingError::Kind::typeMismatch, where,
                       fmt::format("\"{}\" does not fit in its field", key));
    // The cast above may have cut the value, but it is returned only when it fits.
    return result;
}

// Checks the presence, type and size of each field, not whether the four make sense together. With
// several bad fields the first in reading order is reported.
std::expected<MediaTime, DecodingError> readTime(const nlohmann::json &json, std::string_view path)
{
    if (!json.is_object())
        return failure(DecodingError::Kind::typeMismatch, std::string(path), "a time is no keyed record");
    auto value = integer<std::int64_t>(json, path, "value");
    if (!value)
        return std::unexpected(value.error());
    auto timescale = integer<std::int32_t>(json, path, "timescale");
    if (!timescale)
        return std::unexpected(timescale.error());
    auto flags = integer<std::uint32_t>(json, path, "flags");
    if (!flags)
        return std::unexpected(flags.error());
    auto epoch = integer<std::int64_t>(json, path, "epoch");
    if (!epoch)
        return std::unexpected(epoch.error());
    return MediaTime{*value, *timescale, *flags, *epoch};
}

// Each end is read with its own name as the path, so errors tell the start's fields from the
// end's.
std::expected<TimeRange, DecodingError> readRange(const nlohmann::json &json)
{
    if (!json.is_object())
        return failure(DecodingError::Kind::typeMismatch, "", "a time range is no keyed record");
    auto startJson = member(json, "", "start");
    if (!startJson)
        return std::unexpected(startJson.error());
    auto start = readTime(**startJson, "start");
    if (!start)
        return std::unexpected(start.error());
    auto endJson = member(json, "", "end");
    if (!endJson)
        return std::unexpected(endJson.error());
    auto end = readTime(**endJson, "end");
    if (!end)
        return std::unexpected(end.error());
    return TimeRange::fromStartEnd(*start, *end);
}

// Parses without exceptions: bad text, empty text included, gives a discarded value. The document
// lives only during this call, so `read` must return its result by value.
template <typename T, typename Read>
std::expected<T, DecodingError> fromText(std::string_view text, Read read)
{
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return failure(DecodingError::Kind::dataCorrupted, "", "the text is no JSON document");
    return read(json);
}

}  // namespace

// For example: key not found at start.epoch: no value for "epoch". An error at the root leaves out
// the "at" part.
std::string DecodingError::description() const
{
    const char *what = kind == Kind::keyNotFound    ? "key not found"
                       : kind == Kind::typeMismatch ? "type mismatch"
                                                    : "data corrupted";
    return codingPath.empty() ? fmt::format("{}: {}", what, message)
                              : fmt::format("{} at {}: {}", what, codingPath, message);
}

std::string EncodingError::description() const
{
    return codingPath.empty() ? fmt::format("cannot encode: {}", message)
                              : fmt::format("cannot encode {}: {}", codingPath, message);
}

// The ordered type keeps the keys as inserted; the plain one would sort them by name.
nlohmann::ordered_json toJson(const MediaTime &time)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["value"] = time.value;
    json["timescale"] = time.timescale;
    json["flags"] = time.flags;
    json["epoch"] = time.epoch;
    return json;
}

// The end is worked out from the range here, and readRange() expects just these two keys.
nlohmann::ordered_json toJson(const TimeRange &range)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["start"] = toJson(range.start);
    json["end"] = toJson(range.end());
    return json;
}

std::expected<MediaTime, DecodingError> mediaTimeFromJson(const nlohmann::json &json)
{
    return readTime(json, "");
}

std::expected<TimeRange, DecodingError> timeRangeFromJson(const nlohmann::json &json)
{
    return readRange(json);
}

// Compact text on one line, as dump() gets no indent.
std::string toJsonText(const MediaTime &time)
{
    return toJson(time).dump();
}

std::string toJsonText(const TimeRange &range)
{
    return toJson(range).dump();
}

std::expected<MediaTime, DecodingError> mediaTimeFromJsonText(std::string_view text)
{
    return fromText<MediaTime>(text, mediaTimeFromJson);
}

std::expected<TimeRange, DecodingError> timeRangeFromJsonText(std::string_view text)
{
    return fromText<TimeRange>(text, timeRangeFromJson);
}

}  // namespace appkit
