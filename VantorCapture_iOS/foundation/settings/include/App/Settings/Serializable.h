#pragma once
// Serializable: how a setting's value turns into one serialisation type and back.
//
// Specialise `Serializable<T>` with
//     using SerializedType = <one of the serialisation types>;
//     static SerializedType serialized(const T &);          // never fails
//     static std::optional<T> deserialize(const SerializedType &);  // none: no valid value
// The helpers below cover the common kinds: the serialisation types themselves,
// arrays, enumerations stored by an integer or text raw value, and records stored
// as JSON or binary property-list bytes (see Coders.h).

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <App/Settings/SerializationType.h>

namespace app {

template<typename T>
struct Serializable;

// The serialisation types are their own stored form.
template<typename S>
struct IdentitySerializable {
    using SerializedType = S;
    static S serialized(const S &v) { return v; }
    static std::optional<S> deserialize(const S &v) { return v; }
};
template<> struct Serializable<std::string> : IdentitySerializable<std::string> {};
template<> struct Serializable<bool> : IdentitySerializable<bool> {};
template<> struct Serializable<std::int64_t> : IdentitySerializable<std::int64_t> {};
template<> struct Serializable<float> : IdentitySerializable<float> {};
template<> struct Serializable<double> : IdentitySerializable<double> {};
template<> struct Serializable<Data> : IdentitySerializable<Data> {};
template<> struct Serializable<Date> : IdentitySerializable<Date> {};

// An array stores each element's form; elements that do not read back are dropped
// (the array itself always reads).
template<typename T>
struct Serializable<std::vector<T>> {
    using SerializedType = std::vector<typename Serializable<T>::SerializedType>;
    static SerializedType serialized(const std::vector<T> &values)
    {
        SerializedType out;
        out.reserve(values.size());
        for (const T &v : values)
            out.push_back(Serializable<T>::serialized(v));
        return out;
    }
    static std::optional<std::vector<T>> deserialize(const SerializedType &stored)
    {
        std::vector<T> out;
        out.reserve(stored.size());
        for (const auto &s : stored) {
            if (auto v = Serializable<T>::deserialize(s))
                out.push_back(std::move(*v));
        }
        return out;
    }
};

// An enumeration stored as its integer raw value; `AllCases` lists every case, so
// that an integer that names no case reads as none.
template<typename E, const auto &AllCases>
struct IntRawValueSerializable {
    using SerializedType = std::int64_t;
    static std::int64_t serialized(E e) { return static_cast<std::int64_t>(e); }
    static std::optional<E> deserialize(std::int64_t raw)
    {
        for (E e : AllCases) {
            if (static_cast<std::int64_t>(e) == raw)
                return e;
        }
        return std::nullopt;
    }
};

// A platform enumeration stored as its integer: any integer that fits the
// enumeration's 32-bit raw type is taken unchanged (never none within that range).
template<typename E>
struct OpenIntRawValueSerializable {
    using SerializedType = std::int64_t;
    static std::int64_t serialized(E e) { return static_cast<std::int64_t>(e); }
    static std::optional<E> deserialize(std::int64_t raw)
    {
        if (raw < std::numeric_limits<std::int32_t>::min() || raw > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<E>(raw);
    }
};

// An enumeration stored as its text raw value. `Table` is an array of
// {case, raw text} pairs covering every case.
template<typename E, const auto &Table>
struct StringRawValueSerializable {
    using SerializedType = std::string;
    static std::string serialized(E e)
    {
        for (const auto &[c, raw] : Table) {
            if (c == e)
                return std::string(raw);
        }
        return {};
    }
    static std::optional<E> deserialize(const std::string &raw)
    {
        for (const auto &[c, text] : Table) {
            if (text == raw)
                return c;
        }
        return std::nullopt;
    }
};

}  // namespace app
