#include <App/Coding/DecodingError.h>

#include <nlohmann/json.hpp>

namespace app {

std::string DecodingError::description() const
{
    std::string kindText;
    switch (kind) {
    case Kind::keyNotFound: kindText = "key not found"; break;
    case Kind::typeMismatch: kindText = "type mismatch"; break;
    case Kind::dataCorrupted: kindText = "data corrupted"; break;
    }
    std::string out = kindText;
    if (!codingPath.empty())
        out += " at \"" + codingPath + "\"";
    if (!message.empty())
        out += ": " + message;
    return out;
}

Decoded<JsonObjectReader> JsonObjectReader::of(const nlohmann::json &json, std::string path)
{
    if (!json.is_object())
        return std::unexpected(DecodingError{DecodingError::Kind::typeMismatch, path, "expected an object"});
    return JsonObjectReader(json, std::move(path));
}

std::string JsonObjectReader::pathOf(std::string_view key) const
{
    return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

DecodingError JsonObjectReader::error(DecodingError::Kind kind, std::string_view key, std::string message) const
{
    return DecodingError{kind, pathOf(key), std::move(message)};
}

Decoded<const nlohmann::json *> JsonObjectReader::member(std::string_view key) const
{
    auto it = json_->find(key);
    if (it == json_->end())
        return std::unexpected(error(DecodingError::Kind::keyNotFound, key, "no value"));
    return &*it;
}

bool JsonObjectReader::has(std::string_view key) const
{
    auto it = json_->find(key);
    return it != json_->end() && !it->is_null();
}

Decoded<bool> JsonObjectReader::boolean(std::string_view key) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!(*m)->is_boolean())
        return std::unexpected(error(DecodingError::Kind::typeMismatch, key, "expected a boolean"));
    return (*m)->get<bool>();
}

Decoded<std::int64_t> JsonObjectReader::integer(std::string_view key) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    const nlohmann::json &j = **m;
    if (j.is_number_integer()) {
        if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::unexpected(error(DecodingError::Kind::typeMismatch, key, "integer out of range"));
        return j.get<std::int64_t>();
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        if (d == static_cast<double>(static_cast<std::int64_t>(d)) && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::unexpected(error(DecodingError::Kind::typeMismatch, key, "expected an integer"));
}

Decoded<double> JsonObjectReader::number(std::string_view key) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!(*m)->is_number())
        return std::unexpected(error(DecodingError::Kind::typeMismatch, key, "expected a number"));
    return (*m)->get<double>();
}

Decoded<std::string> JsonObjectReader::string(std::string_view key) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!(*m)->is_string())
        return std::unexpected(error(DecodingError::Kind::typeMismatch, key, "expected a string"));
    return (*m)->get<std::string>();
}

Decoded<nlohmann::json> parseJson(std::string_view text)
{
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::unexpected(DecodingError{DecodingError::Kind::dataCorrupted, "", "not valid JSON"});
    return j;
}

}  // namespace app
