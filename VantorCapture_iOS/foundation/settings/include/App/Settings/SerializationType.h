#pragma once
// What a settings store may hold: text, boolean, 64-bit integer, 32- and 64-bit
// floating point, bytes, date, and arrays of one of these. Stores keep them as
// property-list values (platform::defaults::Value).
//
// C++ types of the serialisation types: std::string, bool, std::int64_t, float,
// double, Data, Date and std::vector of one of them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Platform/Defaults/Value.h>

namespace app {

using Data = platform::defaults::Data;
using Date = platform::defaults::Date;
// One stored value of some serialisation type.
using SerializedValue = platform::defaults::Value;

enum class SerializationKind : std::uint8_t { string, boolean, integer, float32, float64, data, date };

struct SerializationType {
    SerializationKind kind = SerializationKind::string;
    bool isArray = false;  // an array whose elements are of `kind`

    friend bool operator==(const SerializationType &, const SerializationType &) = default;
};

// "String", "Bool", "Int", "Float", "Double", "Data", "Date", "[String]"…
std::string name(SerializationType type);

// Whether `value` is a value of `type`. No conversion: an integer is not a boolean, a
// real is not an integer; a Float is a real that fits a 32-bit float; an array
// conforms when every element does.
bool conforms(const SerializedValue &value, SerializationType type);

template<typename S>
struct SerializationTraits;

#define APP_SERIALIZATION_TRAITS(Cpp, Kind)                                       \
    template<>                                                                    \
    struct SerializationTraits<Cpp> {                                             \
        static constexpr SerializationType type{SerializationKind::Kind, false};  \
        static SerializedValue toValue(const Cpp &v);                             \
        static std::optional<Cpp> fromValue(const SerializedValue &v);            \
    };
APP_SERIALIZATION_TRAITS(std::string, string)
APP_SERIALIZATION_TRAITS(bool, boolean)
APP_SERIALIZATION_TRAITS(std::int64_t, integer)
APP_SERIALIZATION_TRAITS(float, float32)
APP_SERIALIZATION_TRAITS(double, float64)
APP_SERIALIZATION_TRAITS(Data, data)
APP_SERIALIZATION_TRAITS(Date, date)
#undef APP_SERIALIZATION_TRAITS

template<typename S>
struct SerializationTraits<std::vector<S>> {
    static constexpr SerializationType type{SerializationTraits<S>::type.kind, true};
    static SerializedValue toValue(const std::vector<S> &v)
    {
        SerializedValue::Array items;
        items.reserve(v.size());
        for (const S &s : v)
            items.push_back(SerializationTraits<S>::toValue(s));
        return SerializedValue(std::move(items));
    }
    // Absent unless every element is of the element type.
    static std::optional<std::vector<S>> fromValue(const SerializedValue &v)
    {
        const SerializedValue::Array *items = v.array();
        if (!items)
            return std::nullopt;
        std::vector<S> out;
        out.reserve(items->size());
        for (const SerializedValue &item : *items) {
            auto s = SerializationTraits<S>::fromValue(item);
            if (!s)
                return std::nullopt;
            out.push_back(std::move(*s));
        }
        return out;
    }
};

}  // namespace app
