#pragma once
// The value of an effect parameter ("attribute"): a tagged union of ten cases, the
// ranged ones carrying their own (descriptive) range, and its JSON form
// {"type": <case name>, "value": <payload>} (the range is never written).
//
// A value read from JSON has placeholder ranges (float 0…1, int 1…5, …). Before a node
// keeps a decoded value, checkedAgainst() holds it against the node class's default
// of the same key: the case must match, floats must be finite, the class's range
// replaces the placeholder, and integers (they size grids, harmonics and caches) are
// clamped into it.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace patinor {

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2 &) const = default;
};
struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const Float4 &) const = default;
};
struct Int2 {
    std::int64_t x = 0, y = 0;
    bool operator==(const Int2 &) const = default;
};
struct Int3 {
    std::int64_t x = 0, y = 0, z = 0;
    bool operator==(const Int3 &) const = default;
};
struct RGBAColor {
    double r = 0, g = 0, b = 0, a = 0;
    bool operator==(const RGBAColor &) const = default;
};

// A node of an effect chain (made and coded by the effect catalogue).
class EffectNode;
using Grid = std::vector<std::vector<std::int64_t>>;
using ChildNodes = std::vector<std::shared_ptr<EffectNode>>;

template<typename T>
struct Ranged {
    T value;
    T min;
    T max;
};

enum class AttributeKind : std::uint8_t {
    float1,
    float2,
    float4,
    int1,
    int2,
    int3,
    boolean,
    grid,
    childNodes,
    colorSelector,
};
// The JSON type name of a case: "float", "float2", …, "colorSelector".
std::string_view typeName(AttributeKind kind);

// The bare payload of a value (unwrap()), and one end of a range (valueRange()).
using AttributePayload = std::variant<float, Float2, Float4, std::int64_t, Int2, Int3, bool, Grid, ChildNodes, RGBAColor>;
using AttributeBound = std::variant<float, Float2, Float4, std::int64_t, Int2, Int3, double>;

enum class AttributeCheckError {
    kindMismatch,  // the value's case is not the class default's
    notFinite,     // a float component is NaN or infinite
};
const char *text(AttributeCheckError error);

class AttributeValue {
public:
    using Storage = std::variant<Ranged<float>, Ranged<Float2>, Ranged<Float4>, Ranged<std::int64_t>, Ranged<Int2>,
                                 Ranged<Int3>, bool, Grid, ChildNodes, RGBAColor>;

    static AttributeValue makeFloat(float value, float min, float max) { return {Ranged<float>{value, min, max}}; }
    static AttributeValue makeFloat2(Float2 value, Float2 min, Float2 max) { return {Ranged<Float2>{value, min, max}}; }
    static AttributeValue makeFloat4(Float4 value, Float4 min, Float4 max) { return {Ranged<Float4>{value, min, max}}; }
    static AttributeValue makeInt(std::int64_t value, std::int64_t min, std::int64_t max)
    {
        return {Ranged<std::int64_t>{value, min, max}};
    }
    static AttributeValue makeInt2(Int2 value, Int2 min, Int2 max) { return {Ranged<Int2>{value, min, max}}; }
    static AttributeValue makeInt3(Int3 value, Int3 min, Int3 max) { return {Ranged<Int3>{value, min, max}}; }
    static AttributeValue makeBool(bool value) { return {value}; }
    static AttributeValue makeGrid(Grid rows) { return {std::move(rows)}; }
    static AttributeValue makeChildNodes(ChildNodes nodes) { return {std::move(nodes)}; }
    static AttributeValue makeColorSelector(double r, double g, double b, double a) { return {RGBAColor{r, g, b, a}}; }

    AttributeKind kind() const { return static_cast<AttributeKind>(storage_.index()); }
    const Storage &storage() const { return storage_; }

    // The payload without its range.
    AttributePayload unwrap() const;
    // The payload as T, or none when the case holds another type.
    template<typename T>
    std::optional<T> as() const
    {
        const auto payload = unwrap();
        if (const T *v = std::get_if<T>(&payload))
            return *v;
        return std::nullopt;
    }
    // (min, max) of the ranged cases; (0.0, 1.0) for colorSelector; none otherwise.
    std::optional<std::pair<AttributeBound, AttributeBound>> valueRange() const;
    // float2 as a double-precision point; none for every other case.
    std::optional<std::pair<double, double>> point() const;
    // The rows of the grid case; none otherwise.
    std::optional<Grid> grid() const;

    // This value made fit for a node whose class default for the key is `classDefault`.
    std::expected<AttributeValue, AttributeCheckError> checkedAgainst(const AttributeValue &classDefault) const;

private:
    AttributeValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

using AttributeMap = std::unordered_map<std::string, AttributeValue>;

// Decoding failures: an unknown or missing "type" (no message), or a "value" of the
// wrong shape ("Invalid AttributeValue <type> value").
enum class AttributeDecodingFailure { unknownType, invalidValue, malformedJson };
struct AttributeDecodingError {
    AttributeDecodingFailure failure;
    std::string description;  // empty for unknownType
};

enum class AttributeEncodingError {
    notFinite,            // a float that JSON cannot hold
    childNodesNotCodable, // no coding for child nodes is installed
};
const char *text(AttributeEncodingError error);

// How child nodes are written and read; the effect catalogue installs it. Without
// it, child nodes neither encode nor decode.
struct ChildNodeCoding {
    std::function<std::optional<nlohmann::json>(const EffectNode &)> encode;
    std::function<std::shared_ptr<EffectNode>(const nlohmann::json &)> decode;
};
void setChildNodeCoding(ChildNodeCoding coding);

std::expected<nlohmann::json, AttributeEncodingError> toJson(const AttributeValue &value);
std::expected<AttributeValue, AttributeDecodingError> attributeValueFromJson(const nlohmann::json &json);
// Text input; nesting deeper than kMaxJsonDepth is refused before parsing.
inline constexpr std::size_t kMaxJsonDepth = 256;
std::expected<AttributeValue, AttributeDecodingError> attributeValueFromJsonText(std::string_view text);
// The JSON of a text, or none when it is no JSON or nests deeper than kMaxJsonDepth.
std::optional<nlohmann::json> parseJsonText(std::string_view text);

// Holds every decoded entry against the class defaults: an entry that fails its check
// is replaced by the default; keys the class does not know are kept as decoded.
AttributeMap checkedAttributes(const AttributeMap &decoded, const AttributeMap &classDefaults);

}  // namespace patinor
