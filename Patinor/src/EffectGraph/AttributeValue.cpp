/*
 * Turns typed attributes into JSON and back, and fits decoded ones to the defaults of their class.
 * Text passes a nesting check and the parser, then the "type" name picks the kind and
 * decodePayload reads "value" accordingly. The JSON holds no ranges, so decoded numbers get a
 * fixed range per kind until checkedAttributes puts in the one from the class. Child nodes go
 * through callbacks kept behind a mutex, and setChildNodeCoding has to supply them before such a
 * list can be decoded. Failures found here are returned as values, not thrown.
 */
#include <Patinor/EffectGraph/AttributeValue.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

namespace patinor {

using json = nlohmann::json;

namespace {

// The position of each name must equal the numeric value of its AttributeKind: typeName indexes
// the table by kind, and attributeValueFromJson turns a position back into a kind. The names are
// also what is written to JSON, so renaming one makes stored data with the old name unreadable.
constexpr std::string_view kTypeNames[] = {"float", "float2", "float4", "int", "int2",
                                           "int3", "bool", "grid", "childNodes", "colorSelector"};

// Merges several lambdas into one visitor for std::visit. Where two generic lambdas both fit, the
// one with the requires clause wins, which lets the visitors below single out the alternatives
// that carry a range.
template<class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template<class... F>
Overloaded(F...) -> Overloaded<F...>;

// A static inside a function is built on first use, so the coding can be set even while other
// static objects are still being initialised.
std::mutex &codingMutex()
{
    static std::mutex m;
    return m;
}
ChildNodeCoding &childCoding()
{
    static ChildNodeCoding c;
    return c;
}
// Returns a copy, so the callbacks run after the lock is released. A decode callback may meet
// nested child nodes and come back here; with the mutex still held, that second lock on the same
// thread would be undefined behaviour.
ChildNodeCoding currentChildCoding()
{
    const std::lock_guard lock(codingMutex());
    return childCoding();
}

bool finite(float v) { return std::isfinite(v); }
bool finite(Float2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(Float4 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }
bool finite(const RGBAColor &c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// std::clamp is undefined when the lower bound exceeds the upper, so reversed bounds are swapped
// first: 7 with bounds 5 and 1 is clamped to 1..5 and gives 5.
std::int64_t clampInt(std::int64_t v, std::int64_t lo, std::int64_t hi)
{
    if (lo > hi)
        std::swap(lo, hi);
    return std::clamp(v, lo, hi);
}
// These overloads share one name so that checkedAgainst can clamp each integer kind with the same
// call; the vector forms clamp each component on its own.
std::int64_t clamped(std::int64_t v, std::int64_t lo, std::int64_t hi) { return clampInt(v, lo, hi); }
Int2 clamped(Int2 v, Int2 lo, Int2 hi) { return {clampInt(v.x, lo.x, hi.x), clampInt(v.y, lo.y, hi.y)}; }
Int3 clamped(Int3 v, Int3 lo, Int3 hi)
{
    return {clampInt(v.x, lo.x, hi.x), clampInt(v.y, lo.y, hi.y), clampInt(v.z, lo.z, hi.z)};
}

// JSON numbers as the payload fields need them.
std::optional<float> readFloat(const json &j)
{
    if (!j.is_number())
        return std::nullopt;
    const double d = j.get<double>();
    // The size test comes before the cast because converting a double beyond the float range is
    // undefined. A value such as 1e39 is refused, not turned into infinity.
    if (!std::isfinite(d) || std::fabs(d) > FLT_MAX)
        return std::nullopt;
    return static_cast<float>(d);
}
std::optional<double> readDouble(const json &j)
{
    if (!j.is_number())
        return std::nullopt;
    const double d = j.get<double>();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
}
std::optional<std::int64_t> readInt(const json &j)
{
    // nlohmann::json reports unsigned numbers as integers too, so they are excluded here and get
    // their own range test below. The parser stores a non-negative literal such as 5 as unsigned.
    if (j.is_number_integer() && !j.is_number_unsigned())
        return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        // Anything above 9223372036854775807 has no signed 64-bit form and is refused, where a
        // plain cast would make it negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // A whole number within range reads as an integer, as the platform's decoder does.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Reads the named members in the order of keys, so result[i] belongs to the i-th key. One missing
// or unreadable member fails the whole read, and callers can therefore index the result without
// checking its size. Members not named in keys are ignored.
template<typename T, typename Read>
std::optional<std::vector<T>> readFields(const json &j, std::initializer_list<const char *> keys, Read read)
{
    if (!j.is_object())
        return std::nullopt;
    std::vector<T> out;
    for (const char *k : keys) {
        const auto it = j.find(k);
        if (it == j.end())
            return std::nullopt;
        const auto v = read(*it);
        if (!v)
            return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// Reads the payload strictly by kind and returns nothing on a mismatch. The bounds given to the
// make functions are per-kind defaults, such as 0 to 1 for floats and 1 to 5 for a single integer;
// checkedAgainst replaces them with those of the class default.
std::optional<AttributeValue> decodePayload(AttributeKind kind, const json &v)
{
    switch (kind) {
    case AttributeKind::float1:
        if (const auto f = readFloat(v))
            return AttributeValue::makeFloat(*f, 0, 1);
        return std::nullopt;
    case AttributeKind::float2:
        if (const auto f = readFields<float>(v, {"x", "y"}, readFloat))
            return AttributeValue::makeFloat2({(*f)[0], (*f)[1]}, {0, 0}, {1, 1});
        return std::nullopt;
    case AttributeKind::float4:
        if (const auto f = readFields<float>(v, {"x", "y", "z", "w"}, readFloat))
            return AttributeValue::makeFloat4({(*f)[0], (*f)[1], (*f)[2], (*f)[3]}, {0, 0, 0, 0}, {1, 1, 1, 1});
        return std::nullopt;
    case AttributeKind::int1:
        if (const auto i = readInt(v))
            return AttributeValue::makeInt(*i, 1, 5);
        return std::nullopt;
    case AttributeKind::int2:
        if (const auto i = readFields<std::int64_t>(v, {"x", "y"}, readInt))
            return AttributeValue::makeInt2({(*i)[0], (*i)[1]}, {1, 1}, {5, 5});
        return std::nullopt;
    case AttributeKind::int3:
        if (const auto i = readFields<std::int64_t>(v, {"x", "y", "z"}, readInt))
            return AttributeValue::makeInt3({(*i)[0], (*i)[1], (*i)[2]}, {0, 0, 0}, {10, 10, 10});
        return std::nullopt;
    case AttributeKind::boolean:
        if (v.is_boolean())
            return AttributeValue::makeBool(v.get<bool>());
        return std::nullopt;
    case AttributeKind::grid: {
        if (!v.is_array())
            return std::nullopt;
        Grid rows;
        rows.reserve(v.size());
        // Rows may differ in length and may be empty, but one cell that is not a whole number
        // rejects the entire grid.
        for (const auto &row : v) {
            if (!row.is_array())
                return std::nullopt;
            std::vector<std::int64_t> cells;
            cells.reserve(row.size());
            for (const auto &cell : row) {
                const auto i = readInt(cell);
                if (!i)
                    return std::nullopt;
                cells.push_back(*i);
            }
            rows.push_back(std::move(cells));
        }
        return AttributeValue::makeGrid(std::move(rows));
    }
    case AttributeKind::childNodes: {
        const auto coding = currentChildCoding();
        // With no decoder set, even an empty array is refused.
        if (!v.is_array() || !coding.decode)
            return std::nullopt;
        ChildNodes nodes;
        for (const auto &n : v) {
            auto node = coding.decode(n);
            // A single node that cannot be decoded rejects the list, so no shortened list is
            // returned.
            if (!node)
                return std::nullopt;
            nodes.push_back(std::move(node));
        }
        return AttributeValue::makeChildNodes(std::move(nodes));
    }
    case AttributeKind::colorSelector:
        if (const auto c = readFields<double>(v, {"r", "g", "b", "a"}, readDouble))
            return AttributeValue::makeColorSelector((*c)[0], (*c)[1], (*c)[2], (*c)[3]);
        return std::nullopt;
    }
    return std::nullopt;
}

// Deepest nesting of arrays and objects in a JSON text (strings skipped).
std::size_t nestingDepth(std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

}  // namespace

std::string_view typeName(AttributeKind kind)
{
    // There is no bounds check, so kind must be one of the enumerators that has a name in the
    // table.
    return kTypeNames[static_cast<std::size_t>(kind)];
}

const char *text(AttributeCheckError error)
{
    switch (error) {
    case AttributeCheckError::kindMismatch: return "The attribute is not of the kind its node expects.";
    case AttributeCheckError::notFinite: return "The attribute holds a number that is not finite.";
    }
    // Reached only by a value outside the enumerators listed above.
    return "Unknown attribute error.";
}

const char *text(AttributeEncodingError error)
{
    switch (error) {
    case AttributeEncodingError::notFinite: return "An attribute holds a number that JSON cannot hold.";
    case AttributeEncodingError::childNodesNotCodable: return "Child nodes cannot be written.";
    }
    return "Unknown attribute encoding error.";
}

// Returns the bare value and drops any range: alternatives with a value member give that member,
// and the others are returned whole.
AttributePayload AttributeValue::unwrap() const
{
    return std::visit(Overloaded{
                          [](const auto &ranged) -> AttributePayload
                              requires requires { ranged.value; }
                          { return ranged.value; },
                          [](const auto &plain) -> AttributePayload { return plain; },
                      },
                      storage_);
}

std::optional<std::pair<AttributeBound, AttributeBound>> AttributeValue::valueRange() const
{
    return std::visit(Overloaded{
                          [](const auto &ranged) -> std::optional<std::pair<AttributeBound, AttributeBound>>
                              requires requires { ranged.min; }
                          { return std::pair<AttributeBound, AttributeBound>{ranged.min, ranged.max}; },
                          [](const RGBAColor &) -> std::optional<std::pair<AttributeBound, AttributeBound>> {
                              // Colours store no bounds of their own, so the range 0 to 1 is
                              // supplied here.
                              return std::pair<AttributeBound, AttributeBound>{0.0, 1.0};
                          },
                          [](const auto &) -> std::optional<std::pair<AttributeBound, AttributeBound>> {
                              return std::nullopt;
                          },
                      },
                      storage_);
}

std::optional<std::pair<double, double>> AttributeValue::point() const
{
    if (const auto *v = std::get_if<Ranged<Float2>>(&storage_))
        return std::pair<double, double>{v->value.x, v->value.y};
    return std::nullopt;
}

std::optional<Grid> AttributeValue::grid() const
{
    if (const auto *g = std::get_if<Grid>(&storage_))
        return *g;
    return std::nullopt;
}

// Combines this value with the range of the class default, discarding the range it carried.
// Integers are clamped, so 9 against 1..5 becomes 5. Floats are only tested for being finite, so
// 1.7 against 0..1 stays 1.7. Colours get the same finite test, and the remaining kinds pass
// unchanged.
std::expected<AttributeValue, AttributeCheckError> AttributeValue::checkedAgainst(
    const AttributeValue &classDefault) const
{
    // The kinds have to agree before the visit, because std::get on the class default throws when
    // it holds another alternative.
    if (kind() != classDefault.kind())
        return std::unexpected(AttributeCheckError::kindMismatch);
    return std::visit(
        Overloaded{
            [&](const auto &ranged) -> std::expected<AttributeValue, AttributeCheckError>
                requires requires { ranged.min; }
            {
                using R = std::decay_t<decltype(ranged)>;
                const auto &cls = std::get<R>(classDefault.storage_);
                R out{ranged.value, cls.min, cls.max};
                if constexpr (std::is_same_v<R, Ranged<float>> || std::is_same_v<R, Ranged<Float2>> ||
                              std::is_same_v<R, Ranged<Float4>>) {
                    if (!finite(ranged.value))
                        return std::unexpected(AttributeCheckError::notFinite);
                } else {
                    out.value = clamped(ranged.value, cls.min, cls.max);
                }
                return AttributeValue(Storage{out});
            },
            [&](const RGBAColor &c) -> std::expected<AttributeValue, AttributeCheckError> {
                if (!finite(c))
                    return std::unexpected(AttributeCheckError::notFinite);
                return *this;
            },
            [&](const auto &) -> std::expected<AttributeValue, AttributeCheckError> { return *this; },
        },
        storage_);
}

// Replaces both callbacks together under the lock. A list already being read or written carries on
// with the copy it took.
void setChildNodeCoding(ChildNodeCoding coding)
{
    const std::lock_guard lock(codingMutex());
    childCoding() = std::move(coding);
}

// Writes the type name and the bare value; the range is left out. The visitor has to return json
// in every case, so an error is noted in failure and turned into the result after the visit.
std::expected<json, AttributeEncodingError> toJson(const AttributeValue &value)
{
    json out = json::object();
    out["type"] = std::string(typeName(value.kind()));
    const auto payload = value.unwrap();
    std::optional<AttributeEncodingError> failure;
    // JSON has no NaN or infinity, and nlohmann::json would write them as null, so they are caught
    // here. Widening a float to double is exact, so a finite value reads back as the same float.
    const auto number = [&](double d) -> json {
        if (!std::isfinite(d))
            failure = AttributeEncodingError::notFinite;
        return d;
    };
    out["value"] = std::visit(
        Overloaded{
            [&](float f) -> json { return number(f); },
            [&](Float2 f) -> json { return {{"x", number(f.x)}, {"y", number(f.y)}}; },
            [&](Float4 f) -> json {
                return {{"x", number(f.x)}, {"y", number(f.y)}, {"z", number(f.z)}, {"w", number(f.w)}};
            },
            [](std::int64_t i) -> json { return i; },
            [](Int2 i) -> json { return {{"x", i.x}, {"y", i.y}}; },
            [](Int3 i) -> json { return {{"x", i.x}, {"y", i.y}, {"z", i.z}}; },
            [](bool b) -> json { return b; },
            [](const Grid &g) -> json { return g; },
            [&](const ChildNodes &nodes) -> json {
                const auto coding = currentChildCoding();
                // Starting from an explicit array makes an empty list come out as [] and not as
                // null.
                json array = json::array();
                for (const auto &n : nodes) {
                    std::optional<json> j;
                    // A null node or a missing encoder leaves j empty, which counts as a node that
                    // cannot be written.
                    if (coding.encode && n)
                        j = coding.encode(*n);
                    if (!j) {
                        failure = AttributeEncodingError::childNodesNotCodable;
                        break;
                    }
                    array.push_back(std::move(*j));
                }
                return array;
            },
            [&](const RGBAColor &c) -> json {
                return {{"r", number(c.r)}, {"g", number(c.g)}, {"b", number(c.b)}, {"a", number(c.a)}};
            },
        },
        payload);
    if (failure)
        return std::unexpected(*failure);
    return out;
}

// A non-object, a missing or non-string type and an unlisted name all give unknownType. Once the
// name is known, a missing value and an unreadable one both give invalidValue, with the type name
// in the message.
std::expected<AttributeValue, AttributeDecodingError> attributeValueFromJson(const json &j)
{
    const auto unknown = std::unexpected(AttributeDecodingError{AttributeDecodingFailure::unknownType, {}});
    if (!j.is_object())
        return unknown;
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string())
        return unknown;
    const auto &name = type->get_ref<const std::string &>();
    const auto found = std::find(std::begin(kTypeNames), std::end(kTypeNames), name);
    if (found == std::end(kTypeNames))
        return unknown;
    // The distance from the start of the table is the kind's number: "int" stands at position 3.
    const auto kind = static_cast<AttributeKind>(found - std::begin(kTypeNames));
    const auto value = j.find("value");
    std::optional<AttributeValue> decoded;
    if (value != j.end())
        decoded = decodePayload(kind, *value);
    if (!decoded)
        return std::unexpected(AttributeDecodingError{AttributeDecodingFailure::invalidValue,
                                                      "Invalid AttributeValue " + name + " value"});
    return *decoded;
}

std::expected<AttributeValue, AttributeDecodingError> attributeValueFromJsonText(std::string_view text)
{
    const auto malformed = std::unexpected(AttributeDecodingError{AttributeDecodingFailure::malformedJson,
                                                                  "The data is not valid JSON."});
    const auto j = parseJsonText(text);
    if (!j)
        return malformed;
    return attributeValueFromJson(*j);
}

std::optional<json> parseJsonText(std::string_view text)
{
    // The depth is tested before parsing, so text that is nested too deeply is refused before a
    // tree is built. A depth equal to the limit is still accepted.
    if (nestingDepth(text) > kMaxJsonDepth)
        return std::nullopt;
    // The last argument turns off exceptions; a syntax error, or empty text, gives a discarded
    // value instead.
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

// Starts from the class defaults and lays the decoded values over them, so a key missing from the
// decoded map keeps its default.
AttributeMap checkedAttributes(const AttributeMap &decoded, const AttributeMap &classDefaults)
{
    AttributeMap out = classDefaults;
    for (const auto &[key, value] : decoded) {
        const auto def = classDefaults.find(key);
        // A key unknown to the class has no default to be checked against and is kept as decoded.
        if (def == classDefaults.end()) {
            out.insert_or_assign(key, value);
            continue;
        }
        // A value of the wrong kind or one that is not finite is dropped without an error, which
        // leaves the class default in place.
        if (auto checked = value.checkedAgainst(def->second))
            out.insert_or_assign(key, std::move(*checked));
    }
    return out;
}

}  // namespace patinor
