#include <App/Settings/SerializationType.h>

#include <cmath>
#include <limits>

namespace app {

namespace {

bool conformsScalar(const SerializedValue &v, SerializationKind kind)
{
    switch (kind) {
    case SerializationKind::string: return v.string() != nullptr;
    case SerializationKind::boolean: return v.boolean().has_value();
    case SerializationKind::integer: return v.integer().has_value();
    case SerializationKind::float32: {
        auto r = v.real();
        return r && (!std::isfinite(*r) || std::abs(*r) <= std::numeric_limits<float>::max());
    }
    case SerializationKind::float64: return v.real().has_value();
    case SerializationKind::data: return v.data() != nullptr;
    case SerializationKind::date: return v.date().has_value();
    }
    return false;
}

}  // namespace

std::string name(SerializationType type)
{
    std::string n;
    switch (type.kind) {
    case SerializationKind::string: n = "String"; break;
    case SerializationKind::boolean: n = "Bool"; break;
    case SerializationKind::integer: n = "Int"; break;
    case SerializationKind::float32: n = "Float"; break;
    case SerializationKind::float64: n = "Double"; break;
    case SerializationKind::data: n = "Data"; break;
    case SerializationKind::date: n = "Date"; break;
    }
    return type.isArray ? "[" + n + "]" : n;
}

bool conforms(const SerializedValue &value, SerializationType type)
{
    if (!type.isArray)
        return conformsScalar(value, type.kind);
    const SerializedValue::Array *items = value.array();
    if (!items)
        return false;
    for (const SerializedValue &item : *items) {
        if (!conformsScalar(item, type.kind))
            return false;
    }
    return true;
}

SerializedValue SerializationTraits<std::string>::toValue(const std::string &v) { return SerializedValue(v); }
std::optional<std::string> SerializationTraits<std::string>::fromValue(const SerializedValue &v)
{
    if (const std::string *s = v.string())
        return *s;
    return std::nullopt;
}

SerializedValue SerializationTraits<bool>::toValue(const bool &v) { return SerializedValue(v); }
std::optional<bool> SerializationTraits<bool>::fromValue(const SerializedValue &v) { return v.boolean(); }

SerializedValue SerializationTraits<std::int64_t>::toValue(const std::int64_t &v) { return SerializedValue(v); }
std::optional<std::int64_t> SerializationTraits<std::int64_t>::fromValue(const SerializedValue &v)
{
    return v.integer();
}

SerializedValue SerializationTraits<float>::toValue(const float &v) { return SerializedValue(double(v)); }
std::optional<float> SerializationTraits<float>::fromValue(const SerializedValue &v)
{
    if (!conformsScalar(v, SerializationKind::float32))
        return std::nullopt;
    return static_cast<float>(*v.real());
}

SerializedValue SerializationTraits<double>::toValue(const double &v) { return SerializedValue(v); }
std::optional<double> SerializationTraits<double>::fromValue(const SerializedValue &v) { return v.real(); }

SerializedValue SerializationTraits<Data>::toValue(const Data &v) { return SerializedValue(v); }
std::optional<Data> SerializationTraits<Data>::fromValue(const SerializedValue &v)
{
    if (const Data *d = v.data())
        return *d;
    return std::nullopt;
}

SerializedValue SerializationTraits<Date>::toValue(const Date &v) { return SerializedValue(v); }
std::optional<Date> SerializationTraits<Date>::fromValue(const SerializedValue &v) { return v.date(); }

}  // namespace app
