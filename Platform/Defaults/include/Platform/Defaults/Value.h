#pragma once
// The values a defaults suite holds: the property-list types (text, boolean, integer,
// real, bytes, date, array, dictionary).
//
// Typed reads never convert: a value of another type reads as absent (an integer is
// not a boolean, a real is not an integer, and so on). See docs/CONVENTIONS.md.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::defaults {

using Data = std::vector<std::uint8_t>;

// A point in time, as seconds since 2001-01-01 00:00:00 UTC (the reference date of
// property lists and of the JSON date form the settings use).
struct Date {
    double secondsSinceReferenceDate = 0.0;

    // Seconds between the Unix epoch and the reference date.
    static constexpr double kReferenceDateUnixSeconds = 978307200.0;

    static Date fromTimePoint(std::chrono::system_clock::time_point t);
    std::chrono::system_clock::time_point toTimePoint() const;

    friend bool operator==(const Date &, const Date &) = default;
};

class Value {
public:
    enum class Type : std::uint8_t { string, boolean, integer, real, data, date, array, dictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;

    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char *v) : v_(std::string(v)) {}
    Value(bool v) : v_(v) {}
    Value(std::int64_t v) : v_(v) {}
    Value(int v) : v_(std::int64_t{v}) {}
    Value(double v) : v_(v) {}
    Value(Data v) : v_(std::move(v)) {}
    Value(Date v) : v_(v) {}
    Value(Array v) : v_(std::move(v)) {}
    Value(Dictionary v) : v_(std::move(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }

    // Typed reads: absent (null) when the value is of another type.
    const std::string *string() const { return std::get_if<std::string>(&v_); }
    std::optional<bool> boolean() const;
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    const Data *data() const { return std::get_if<Data>(&v_); }
    std::optional<Date> date() const;
    const Array *array() const { return std::get_if<Array>(&v_); }
    const Dictionary *dictionary() const { return std::get_if<Dictionary>(&v_); }

    friend bool operator==(const Value &, const Value &) = default;

private:
    // Alternative order matches Type.
    std::variant<std::string, bool, std::int64_t, double, Data, Date, Array, Dictionary> v_;
};

// The name of a type, for messages ("string", "integer", …).
std::string_view typeName(Value::Type type);

}  // namespace platform::defaults
