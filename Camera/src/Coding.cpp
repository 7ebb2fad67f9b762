/*
 * Converts camera settings to and from JSON, and a resolution also to and from a binary property
 * list. Decoders return either the value or a DecodingError, and stop at the first check that
 * fails. For JSON text, the parsed document goes to a record decoder, which looks up a key, then
 * checks its type and range, handing each helper the dotted path to report. The property list
 * route shares the error type but has its own integer reader and a flat layout. No state is kept
 * between calls.
 */
#include <Camera/Coding.h>

#include <limits>
#include <memory>

#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <Platform/Defaults/PropertyList.h>

namespace camera {

using nlohmann::json;

std::string DecodingError::description() const
{
    // This local hides the member of the same name, hence this->kind in the switch. Its starting
    // text also serves dataCorrupted, whose case only breaks.
    const char *kind = "data corrupted";
    switch (this->kind) {
    case Kind::keyNotFound: kind = "key not found"; break;
    case Kind::typeMismatch: kind = "type mismatch"; break;
    case Kind::dataCorrupted: break;
    }
    // With a path the text reads: type mismatch at "dimensions.width": the integer does not fit.
    // An empty path, meaning the top-level value, drops the "at" part.
    return std::string(kind) + (codingPath.empty() ? "" : " at \"" + codingPath + "\"") + ": " + message;
}

namespace {

template<typename T>
using Decoded = std::expected<T, DecodingError>;

std::unexpected<DecodingError> failure(DecodingError::Kind kind, std::string path, std::string message)
{
    return std::unexpected(DecodingError{kind, std::move(path), std::move(message)});
}

std::string join(const std::string &parent, const char *key)
{
    // An empty parent adds no dot: "" and "width" give "width", while "dimensions" and "width"
    // give "dimensions.width".
    return parent.empty() ? std::string(key) : parent + "." + key;
}

// The returned pointer refers into object, so it must not outlive it. A key holding JSON null
// counts as found; the typed reader called next rejects it.
Decoded<const json *> member(const json &object, const char *key, const std::string &path)
{
    // find() on an array or number returns end(), so without this test a wrong type would be
    // reported as a missing key.
    if (!object.is_object())
        return failure(DecodingError::Kind::typeMismatch, path, "expected a keyed record");
    auto it = object.find(key);
    if (it == object.end())
        return failure(DecodingError::Kind::keyNotFound, join(path, key), "no value for the key");
    return &*it;
}

Decoded<std::int64_t> integer(const json &value, const std::string &path, std::int64_t min, std::int64_t max)
{
    std::int64_t number = 0;
    // Unsigned is tested first because is_number_integer() is also true for unsigned values.
    // Parsed non-negative numbers arrive here, negative ones in the next branch, and 3.0 is a
    // float, so it is refused.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775808 is one above the signed maximum and would turn negative in the cast
        // below.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return failure(DecodingError::Kind::typeMismatch, path, "the integer does not fit");
        number = std::int64_t(u);
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else {
        return failure(DecodingError::Kind::typeMismatch, path, "expected an integer");
    }
    // Both bounds are inclusive: for int32, 2147483647 passes and 2147483648 fails.
    if (number < min || number > max)
        return failure(DecodingError::Kind::typeMismatch, path, "the integer does not fit");
    return number;
}

Decoded<std::int32_t> int32(const json &value, const std::string &path)
{
    auto number = integer(value, path, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::max());
    if (!number)
        return std::unexpected(number.error());
    return std::int32_t(*number);
}

// Separates two failures: a value that is no 64-bit integer is a typeMismatch from integer(),
// while an integer that fromRaw does not recognise is dataCorrupted, with the number in the
// message.
template<typename T, typename FromRaw>
Decoded<T> rawValue(const json &value, const std::string &path, FromRaw fromRaw)
{
    auto number = integer(value, path, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
    if (!number)
        return std::unexpected(number.error());
    if (auto result = fromRaw(*number))
        return *result;
    return failure(DecodingError::Kind::dataCorrupted, path,
                   "cannot initialize from invalid raw value " + std::to_string(*number));
}

Decoded<bool> boolean(const json &value, const std::string &path)
{
    // No conversion from numbers: 0 and 1 are type mismatches.
    if (!value.is_boolean())
        return failure(DecodingError::Kind::typeMismatch, path, "expected a Boolean");
    return value.get<bool>();
}

Decoded<json> parse(std::string_view text)
{
    // The last argument turns exceptions off, so bad input, including empty text or trailing
    // characters, yields a discarded value that is tested next.
    json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return failure(DecodingError::Kind::dataCorrupted, "", "the data is not valid JSON");
    return parsed;
}

}  // namespace

// Produces the nested form {"dimensions":{"height":1080,"width":1920}}; resolutionFromJson depends
// on the same nesting and key names.
json toJson(const Resolution &resolution)
{
    json dimensions = json::object();
    dimensions["width"] = resolution.dimensions.width;
    dimensions["height"] = resolution.dimensions.height;
    return json{{"dimensions", std::move(dimensions)}};
}

// Width is fully checked before height is looked up, so if both are bad only width is reported.
// {"dimensions":{"width":1920}} fails with keyNotFound at "dimensions.height".
Decoded<Resolution> resolutionFromJson(const json &value)
{
    auto dimensions = member(value, "dimensions", "");
    if (!dimensions)
        return std::unexpected(dimensions.error());
    // The first star unwraps the expected, the second follows the pointer into value.
    auto width = member(**dimensions, "width", "dimensions");
    if (!width)
        return std::unexpected(width.error());
    auto w = int32(**width, "dimensions.width");
    if (!w)
        return std::unexpected(w.error());
    auto height = member(**dimensions, "height", "dimensions");
    if (!height)
        return std::unexpected(height.error());
    auto h = int32(**height, "dimensions.height");
    if (!h)
        return std::unexpected(h.error());
    return Resolution(*w, *h);
}

// Enumerations are written as their bare raw value, without a surrounding object, so their
// decoders pass an empty path.
json toJson(PhotoCodecType type) { return photo_codec_type::rawValue(type); }
Decoded<PhotoCodecType> photoCodecTypeFromJson(const json &value)
{
    return rawValue<PhotoCodecType>(value, "", photo_codec_type::fromRawValue);
}
json toJson(BitDepth depth) { return std::int32_t(depth); }
Decoded<BitDepth> bitDepthFromJson(const json &value) { return rawValue<BitDepth>(value, "", bit_depth::fromRawValue); }
json toJson(SampleRate rate) { return std::int32_t(rate); }
Decoded<SampleRate> sampleRateFromJson(const json &value)
{
    return rawValue<SampleRate>(value, "", sample_rate::fromRawValue);
}
json toJson(MicrophoneLocation location) { return std::int32_t(location); }
Decoded<MicrophoneLocation> microphoneLocationFromJson(const json &value)
{
    return rawValue<MicrophoneLocation>(value, "", microphone_location::fromRawValue);
}

// The keys here must stay the same as those read by audioConfigurationFromJson, which requires all
// five.
json toJson(const AudioConfiguration &c)
{
    return json{{"bitDepth", std::int32_t(c.bitDepth)},
                {"sampleRate", std::int32_t(c.sampleRate)},
                {"stereo", c.stereo},
                {"allowBluetooth", c.allowBluetooth},
                {"preferMicLocation", std::int32_t(c.preferMicLocation)}};
}

// There are no defaults: one absent key fails the whole record. Extra keys are ignored.
Decoded<AudioConfiguration> audioConfigurationFromJson(const json &value)
{
    auto bitDepthValue = member(value, "bitDepth", "");
    if (!bitDepthValue)
        return std::unexpected(bitDepthValue.error());
    auto bitDepth = rawValue<BitDepth>(**bitDepthValue, "bitDepth", bit_depth::fromRawValue);
    if (!bitDepth)
        return std::unexpected(bitDepth.error());
    auto sampleRateValue = member(value, "sampleRate", "");
    if (!sampleRateValue)
        return std::unexpected(sampleRateValue.error());
    auto sampleRate = rawValue<SampleRate>(**sampleRateValue, "sampleRate", sample_rate::fromRawValue);
    if (!sampleRate)
        return std::unexpected(sampleRate.error());
    auto stereoValue = member(value, "stereo", "");
    if (!stereoValue)
        return std::unexpected(stereoValue.error());
    auto stereo = boolean(**stereoValue, "stereo");
    if (!stereo)
        return std::unexpected(stereo.error());
    auto bluetoothValue = member(value, "allowBluetooth", "");
    if (!bluetoothValue)
        return std::unexpected(bluetoothValue.error());
    auto bluetooth = boolean(**bluetoothValue, "allowBluetooth");
    if (!bluetooth)
        return std::unexpected(bluetooth.error());
    auto locationValue = member(value, "preferMicLocation", "");
    if (!locationValue)
        return std::unexpected(locationValue.error());
    auto location =
        rawValue<MicrophoneLocation>(**locationValue, "preferMicLocation", microphone_location::fromRawValue);
    if (!location)
        return std::unexpected(location.error());
    // The values are matched by position, and stereo and bluetooth are both bool, so swapping them
    // would still compile.
    return AudioConfiguration{*bitDepth, *sampleRate, *stereo, *bluetooth, *location};
}

std::string toJsonText(const Resolution &resolution) { return toJson(resolution).dump(); }
std::string toJsonText(const AudioConfiguration &configuration) { return toJson(configuration).dump(); }

Decoded<Resolution> resolutionFromJsonText(std::string_view text)
{
    auto parsed = parse(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    // The member pointers used while decoding refer into parsed, which lives until the result has
    // been built by value.
    return resolutionFromJson(*parsed);
}

Decoded<AudioConfiguration> audioConfigurationFromJsonText(std::string_view text)
{
    auto parsed = parse(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    return audioConfigurationFromJson(*parsed);
}

namespace {
// plist_free releases a whole tree, so only the root goes into a PlistPtr; nodes obtained from a
// dictionary stay owned by it.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// The dictionary is flat, so the key alone serves as the error path.
Decoded<std::int32_t> plistInt32(plist_t dict, const char *key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (!node)
        return failure(DecodingError::Kind::keyNotFound, key, "no value for the key");
    if (plist_get_node_type(node) != PLIST_UINT)
        return failure(DecodingError::Kind::typeMismatch, key, "expected an integer");
    std::uint64_t raw = 0;
    plist_get_uint_val(node, &raw);
    // Negative integers are kept as their 64-bit two's complement.
    const auto value = static_cast<std::int64_t>(raw);
    // A stored 18446744073709551615 has become -1 by now and passes; 4294967295 is still positive
    // and is refused.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return failure(DecodingError::Kind::typeMismatch, key, "the integer does not fit");
    return std::int32_t(value);
}
}  // namespace

std::vector<std::uint8_t> toPropertyList(const Resolution &resolution)
{
    PlistPtr dict(plist_new_dict());
    // The dictionary takes ownership of each new node, so freeing dict frees them too. A negative
    // side is sign-extended to 64 bits, the form plistInt32 turns back.
    plist_dict_set_item(dict.get(), "width",
                        plist_new_uint(static_cast<std::uint64_t>(std::int64_t(resolution.dimensions.width))));
    plist_dict_set_item(dict.get(), "height",
                        plist_new_uint(static_cast<std::uint64_t>(std::int64_t(resolution.dimensions.height))));
    // The library allocates the buffer, so it is copied out and then released with the library's
    // own function. Should nothing be written, the null pointer and zero length give an empty
    // vector.
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict.get(), &bytes, &length);
    std::vector<std::uint8_t> out(bytes, bytes + length);
    plist_to_bin_free(bytes);
    return out;
}

Decoded<Resolution> resolutionFromPropertyList(std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view magic = "bplist00";
    // The size is tested first, so that reading the 8 magic bytes stays in bounds; the shortest
    // input let through is 40 bytes. The upper limit keeps the 32-bit length passed to the parser
    // from being cut off.
    if (bytes.size() < magic.size() + 32 || bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
        std::string_view(reinterpret_cast<const char *>(bytes.data()), magic.size()) != magic)
        return failure(DecodingError::Kind::dataCorrupted, "", "the data is not a binary property list");
    // The parser recurses once per level of nesting: its structure is checked first.
    if (auto checked = platform::defaults::checkBinaryPropertyList(bytes); !checked)
        return failure(DecodingError::Kind::dataCorrupted, "", checked.error().text());
    // Stays null if parsing fails, which the test on root catches. Handing it to root at once
    // means the later early returns free the tree.
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char *>(bytes.data()), std::uint32_t(bytes.size()), &parsed);
    PlistPtr root(parsed);
    if (!root)
        return failure(DecodingError::Kind::dataCorrupted, "", "the data is not a binary property list");
    // plistInt32 looks keys up in a dictionary, so a top-level array or number is turned away here
    // as a type mismatch.
    if (plist_get_node_type(root.get()) != PLIST_DICT)
        return failure(DecodingError::Kind::typeMismatch, "", "expected a keyed record");
    auto width = plistInt32(root.get(), "width");
    if (!width)
        return std::unexpected(width.error());
    auto height = plistInt32(root.get(), "height");
    if (!height)
        return std::unexpected(height.error());
    return Resolution(*width, *height);
}

}  // namespace camera
