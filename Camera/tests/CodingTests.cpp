/*
 * Checks that resolutions, audio configurations and enumerations stored as integers survive
 * encoding and decoding, as JSON and, for resolutions, as binary property lists too. Round trips
 * show that both directions agree, while comparisons with literal JSON pin the stored keys and
 * numbers. The failure tables break the input in one way per row and expect a DecodingError of a
 * given kind; the JSON tables also check the path to the offending key. A successful decode of
 * sound input stands beside the tables, so their failures come from the fault in the row.
 */
#include <Camera/Coding.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <HandMadePropertyList.h>

using namespace camera;
using nlohmann::json;

TEST(ResolutionCoding, JsonRoundTripWithExactKeys)
{
    // The last value uses both ends of the 32-bit range, which must pass unchanged.
    for (const Resolution r : {Resolution(3840, 2160), Resolution(1920, 1080), Resolution(0, 0),
                               Resolution(INT32_MAX, INT32_MIN)}) {
        const json encoded = toJson(r);
        EXPECT_EQ(resolutionFromJson(encoded), r);
        EXPECT_EQ(resolutionFromJsonText(toJsonText(r)), r);
    }
    const json encoded = toJson(Resolution(1920, 1080));
    // A round trip alone would still pass if a key were renamed on both sides; this literal would
    // not.
    EXPECT_EQ(encoded, json::parse(R"({"dimensions":{"width":1920,"height":1080}})"));
    ASSERT_EQ(encoded.size(), 1u);
    EXPECT_EQ(encoded["dimensions"].size(), 2u);
}

TEST(ResolutionCoding, DecodingFailures)
{
    const std::string good = R"({"dimensions":{"width":1920,"height":1080},"extra":true})";
    ASSERT_EQ(resolutionFromJsonText(good), Resolution(1920, 1080)) << "other keys are ignored";
    struct Case {
        const char *text;
        DecodingError::Kind kind;
        const char *path;
    };
    // A number must be whole and fit 32 bits: 2147483648 is one above the largest value and
    // -2147483649 one below the smallest, and both are type mismatches, not clamped. The path
    // names the deepest key reached, so a fault at the root, or text that does not parse, has an
    // empty path.
    const Case cases[] = {
        {R"({"dimensions":{"height":1080}})", DecodingError::Kind::keyNotFound, "dimensions.width"},
        {R"({"dimensions":{"width":1920}})", DecodingError::Kind::keyNotFound, "dimensions.height"},
        {R"({"width":1920,"height":1080})", DecodingError::Kind::keyNotFound, "dimensions"},
        {R"({"dimensions":{"width":"1920","height":1080}})", DecodingError::Kind::typeMismatch, "dimensions.width"},
        {R"({"dimensions":{"width":1920.5,"height":1080}})", DecodingError::Kind::typeMismatch, "dimensions.width"},
        {R"({"dimensions":{"width":1920,"height":2147483648}})", DecodingError::Kind::typeMismatch,
         "dimensions.height"},
        {R"({"dimensions":{"width":1920,"height":-2147483649}})", DecodingError::Kind::typeMismatch,
         "dimensions.height"},
        {R"({"dimensions":[1920,1080]})", DecodingError::Kind::typeMismatch, "dimensions"},
        {R"([1])", DecodingError::Kind::typeMismatch, ""},
        {R"({"dimensions":{"width":1920,"height":10)", DecodingError::Kind::dataCorrupted, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = resolutionFromJsonText(c.text);
        // error() may only be read when there is no value, so the test must stop here if decoding
        // succeeded.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
        EXPECT_EQ(decoded.error().codingPath, c.path);
        EXPECT_FALSE(decoded.error().description().empty());
    }
}

TEST(AudioConfigurationCoding, StoredRecord)
{
    const AudioConfiguration configuration{BitDepth::b24, SampleRate::k48, true, false, MicrophoneLocation::bottom};
    const json encoded = toJson(configuration);
    // The enumerations are stored as their raw integers: 24 bits as 1, 48 kHz as 1 and the bottom
    // microphone as 2. Changing those numbers would change the meaning of records already stored.
    EXPECT_EQ(encoded, json::parse(R"({"bitDepth": 1, "sampleRate": 1, "stereo": true, "allowBluetooth": false,
                                       "preferMicLocation": 2})"));
    EXPECT_EQ(audioConfigurationFromJson(encoded), configuration);
    for (auto depth : bit_depth::allCases)
        for (auto rate : sample_rate::allCases)
            for (auto location : microphone_location::allCases) {
                // The two flags are the reverse of those in the record above, so an encoder or
                // decoder with a fixed flag would be caught.
                const AudioConfiguration c{depth, rate, false, true, location};
                EXPECT_EQ(audioConfigurationFromJsonText(toJsonText(c)), c);
            }
}

TEST(AudioConfigurationCoding, EveryKeyIsRequiredAndChecked)
{
    const json good = json::parse(R"({"bitDepth": 1, "sampleRate": 1, "stereo": true, "allowBluetooth": false,
                                      "preferMicLocation": 2})");
    // The unchanged record must decode, or the failures below would prove nothing.
    ASSERT_TRUE(audioConfigurationFromJson(good));
    struct Case {
        const char *key;
        json value;  // null: remove the key
        DecodingError::Kind kind;
    };
    // An integer outside the enumeration, such as sample rate 2, is corrupted data; a value of
    // another JSON type is a mismatch. Nothing is converted: 1 is not taken for true, true not for
    // 1, and 1.0 is refused although it is whole.
    const Case cases[] = {
        {"allowBluetooth", nullptr, DecodingError::Kind::keyNotFound},
        {"bitDepth", nullptr, DecodingError::Kind::keyNotFound},
        {"preferMicLocation", nullptr, DecodingError::Kind::keyNotFound},
        {"sampleRate", 2, DecodingError::Kind::dataCorrupted},
        {"bitDepth", -1, DecodingError::Kind::dataCorrupted},
        {"preferMicLocation", 5, DecodingError::Kind::dataCorrupted},
        {"stereo", 1, DecodingError::Kind::typeMismatch},
        {"allowBluetooth", "false", DecodingError::Kind::typeMismatch},
        {"sampleRate", 1.0, DecodingError::Kind::typeMismatch},
        {"bitDepth", true, DecodingError::Kind::typeMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.dump());
        // Every row starts from a new copy, so one change never carries over to the next.
        json changed = good;
        if (c.value.is_null())
            changed.erase(c.key);
        else
            changed[c.key] = c.value;
        const auto decoded = audioConfigurationFromJson(changed);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
        EXPECT_EQ(decoded.error().codingPath, c.key);
    }
}

TEST(RawValueCoding, IntegersOfTheEnumerations)
{
    EXPECT_EQ(toJson(PhotoCodecType::heif), json(1));
    // Raw values 0 to 4 are all codecs and come back as the same number; 5, just past them, is
    // refused below.
    for (std::int64_t raw = 0; raw < 5; ++raw)
        EXPECT_EQ(toJson(*photoCodecTypeFromJson(json(raw))), json(raw));
    EXPECT_EQ(photoCodecTypeFromJson(json(5)).error().kind, DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(photoCodecTypeFromJson(json("1")).error().kind, DecodingError::Kind::typeMismatch);
    EXPECT_EQ(bitDepthFromJson(toJson(BitDepth::b24)), BitDepth::b24);
    EXPECT_EQ(sampleRateFromJson(toJson(SampleRate::k44_1)), SampleRate::k44_1);
    // Just past the last sample rate, as 0 and 1 are the two that exist.
    EXPECT_FALSE(sampleRateFromJson(json(2)));
    EXPECT_EQ(microphoneLocationFromJson(toJson(MicrophoneLocation::none)), MicrophoneLocation::none);
    EXPECT_FALSE(microphoneLocationFromJson(json(-1)));
}

TEST(ResolutionPropertyList, BinaryRoundTrip)
{
    // Includes negative numbers, which a property list stores differently from small positive
    // ones.
    for (const Resolution r : {Resolution(3840, 2160), Resolution(1080, 1920), Resolution(0, 0),
                               Resolution(-5, INT32_MIN), Resolution(INT32_MAX, 1)}) {
        const auto bytes = toPropertyList(r);
        // Makes sure the eight header bytes can be read. "bplist00" is the signature of a binary
        // property list.
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
        EXPECT_EQ(resolutionFromPropertyList(bytes), r);
    }
}

TEST(ResolutionPropertyList, BadBytesFailWithoutAValue)
{
    const auto good = toPropertyList(Resolution(1920, 1080));
    // An empty input, a header with nothing after it, the first half of a good list, and filler
    // without a header. The fifth, added below, keeps its length and header and has one byte
    // changed.
    std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
        std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2),
        std::vector<std::uint8_t>(64, 0xff),
    };
    auto corrupted = good;
    ASSERT_GE(corrupted.size(), 40u);  // header, objects, offset table, 32-byte trailer
    corrupted[corrupted.size() - 10] ^= 0x5a;  // offset-table size bytes of the trailer
    bad.push_back(corrupted);
    for (const auto &bytes : bad) {
        const auto decoded = resolutionFromPropertyList(bytes);
        // This holds for all five: whatever the decoder makes of damaged bytes, it must not be the
        // original resolution.
        EXPECT_FALSE(decoded && *decoded == Resolution(1920, 1080) && bytes != good);
    }
    // The first four must fail outright. The list with the changed byte is held only to the weaker
    // check above.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(resolutionFromPropertyList(bad[i]));
}

TEST(ResolutionPropertyList, DeepNestingIsRefusedWithoutCrashing)
{
    // 100,000 nested arrays overflow the stack of the recursive parser.
    const auto decoded = resolutionFromPropertyList(HandMadePropertyList::nestedArrays(100000));
    // The depth has to be refused before the recursive parser goes down it, because a stack
    // overflow would end the whole test process and not just fail this test.
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().kind, DecodingError::Kind::dataCorrupted);
}

namespace {
// Takes over the tree and frees it, so a root may be passed only once. The bytes are copied into
// the vector before the library's buffer is released with its own free function.
std::vector<std::uint8_t> binary(plist_t root)
{
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::vector<std::uint8_t> out(bytes, bytes + length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}
}  // namespace

TEST(ResolutionPropertyList, KeysAndTypesAreChecked)
{
    struct Case {
        const char *name;
        plist_t root;
        DecodingError::Kind kind;
    };
    // A null argument leaves that key out. The dictionary takes ownership of the nodes put into
    // it, so freeing the root frees them too.
    auto dict = [](plist_t width, plist_t height) {
        plist_t d = plist_new_dict();
        if (width)
            plist_dict_set_item(d, "width", width);
        if (height)
            plist_dict_set_item(d, "height", height);
        return d;
    };
    // A real is refused even when whole, like 1080.0. 2 to the power of 40 is a valid
    // property-list integer but does not fit 32 bits, so it is a mismatch, as in JSON.
    const Case cases[] = {
        {"missing height", dict(plist_new_uint(1920), nullptr), DecodingError::Kind::keyNotFound},
        {"missing width", dict(nullptr, plist_new_uint(1080)), DecodingError::Kind::keyNotFound},
        {"text width", dict(plist_new_string("1920"), plist_new_uint(1080)), DecodingError::Kind::typeMismatch},
        {"real height", dict(plist_new_uint(1920), plist_new_real(1080.0)), DecodingError::Kind::typeMismatch},
        {"too large", dict(plist_new_uint(1920), plist_new_uint(1ull << 40)), DecodingError::Kind::typeMismatch},
        {"array root", plist_new_array(), DecodingError::Kind::typeMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = resolutionFromPropertyList(binary(c.root));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
    }
    // The same helpers with two sound numbers decode properly, which shows that the rows above
    // fail through their own fault and not through how the trees are built.
    EXPECT_EQ(resolutionFromPropertyList(binary(dict(plist_new_uint(4032), plist_new_uint(3024)))),
              Resolution(4032, 3024));
}
