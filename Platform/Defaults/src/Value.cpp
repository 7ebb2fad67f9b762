/*
 * Converts dates between clock time and seconds from the reference date, and reads the variant in
 * Value by exact type, giving an empty optional on a mismatch rather than converting.
 */
#include <Platform/Defaults/Value.h>

#include <cmath>

namespace platform::defaults {

Date Date::fromTimePoint(std::chrono::system_clock::time_point t)
{
    // Finer clock ticks are cut to whole microseconds here, before the division to seconds.
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    return Date{static_cast<double>(us) / 1e6 - kReferenceDateUnixSeconds};
}

std::chrono::system_clock::time_point Date::toTimePoint() const
{
    // Rounds because the product may land just under a whole microsecond, and the cast would then
    // lose one. The result must fit int64_t, so callers need a finite, in-range date.
    const double us = std::round((secondsSinceReferenceDate + kReferenceDateUnixSeconds) * 1e6);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds(static_cast<std::int64_t>(us))));
}

std::optional<bool> Value::boolean() const
{
    if (const bool *b = std::get_if<bool>(&v_))
        return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const
{
    if (const std::int64_t *i = std::get_if<std::int64_t>(&v_))
        return *i;
    return std::nullopt;
}

std::optional<double> Value::real() const
{
    if (const double *d = std::get_if<double>(&v_))
        return *d;
    return std::nullopt;
}

std::optional<Date> Value::date() const
{
    if (const Date *d = std::get_if<Date>(&v_))
        return *d;
    return std::nullopt;
}

std::string_view typeName(Value::Type type)
{
    switch (type) {
    case Value::Type::string: return "string";
    case Value::Type::boolean: return "boolean";
    case Value::Type::integer: return "integer";
    case Value::Type::real: return "real";
    case Value::Type::data: return "data";
    case Value::Type::date: return "date";
    case Value::Type::array: return "array";
    case Value::Type::dictionary: return "dictionary";
    }
    // Reached for a number that matches no enumerator above.
    return "unknown";
}

}  // namespace platform::defaults
