#pragma once
// The two coders of records kept as bytes in the settings store.
//
// JSONCoder: compact JSON, keys in the records' coding keys (written in ascending
// order), dates as seconds since 2001-01-01 00:00:00 UTC, bytes as Base64 text.
// PropertyListCoder: binary property lists ("bplist00").
//
// Encoding never fails toward the caller: a record that cannot be encoded (for
// example a text that is not UTF-8) is logged to the file-I/O log as "Failed to
// encode value for <what>: <error>" and stored as empty bytes, which then read
// back as the setting's default. Decoding failures give none and log nothing.

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <App/Settings/SerializationType.h>

namespace app {

struct JSONCoder {
    // `what` names the value in the failure message.
    static Data encode(const nlohmann::json &document, std::string_view what);
    static std::optional<nlohmann::json> decode(const Data &bytes);
};

struct PropertyListCoder {
    static Data encode(const SerializedValue &document, std::string_view what);
    static std::optional<SerializedValue> decode(const Data &bytes);
};

// Declares Serializable<T> for a record stored as bytes; the two functions are
// defined where the record's coder is chosen.
#define APP_DECLARE_DATA_SERIALIZABLE(T)                            \
    template<>                                                      \
    struct Serializable<T> {                                        \
        using SerializedType = Data;                                \
        static Data serialized(const T &value);                     \
        static std::optional<T> deserialize(const Data &stored);   \
    }

}  // namespace app
