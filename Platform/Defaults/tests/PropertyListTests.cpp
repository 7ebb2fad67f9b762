/*
 * Pins what the property list codec accepts, refuses and writes. Values go out through
 * encodeBinaryPropertyList and back through decodePropertyList, and one small dictionary is
 * compared byte by byte. Where the reason for a refusal matters, the error kind tells a size limit
 * from malformed structure or a value that cannot be stored. Binary input with damaged or unusual
 * structure comes from HandMadePropertyList, whose objects refer to one another by the index at
 * which they were added.
 */
#include <Platform/Defaults/PropertyList.h>

#include <gtest/gtest.h>

#include "HandMadePropertyList.h"

using namespace platform::defaults;

namespace {

Data bytesOf(std::string_view s)
{
    return Data(s.begin(), s.end());
}

}  // namespace

TEST(PropertyList, EveryTypeRoundTripsThroughTheBinaryForm)
{
    const Value::Dictionary nested{{"inner", Value(std::int64_t{-7})}};
    // The list takes in edges where an encoding may change or fail: empty text and data, a
    // four-byte UTF-8 character, the smallest and largest int64_t, a date before the reference
    // date, and containers inside containers.
    const std::vector<Value> cases = {
        Value("text"),
        Value("h\xc3\xa9llo \xf0\x9f\x93\xb7"),
        Value(""),
        Value(true),
        Value(false),
        Value(std::int64_t{0}),
        Value(std::int64_t{-1}),
        Value(std::int64_t{1} << 40),
        Value(std::numeric_limits<std::int64_t>::min()),
        Value(std::numeric_limits<std::int64_t>::max()),
        Value(0.1),
        Value(-2.5e300),
        Value(Data{}),
        Value(Data{0x00, 0xff, 0x10}),
        Value(Date{0.0}),
        Value(Date{757382400.25}),
        Value(Date{-4.5}),
        Value(Value::Array{Value("a"), Value(std::int64_t{2}), Value(Value::Array{})}),
        Value(Value::Dictionary{{"k", Value(nested)}, {"b", Value(true)}}),
    };
    for (const Value &v : cases) {
        auto bytes = encodeBinaryPropertyList(v);
        ASSERT_TRUE(bytes.has_value()) << typeName(v.type());
        ASSERT_GE(bytes->size(), 8u);
        EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
        auto back = decodePropertyList(*bytes);
        ASSERT_TRUE(back.has_value()) << back.error().text();
        EXPECT_EQ(*back, v) << typeName(v.type());
    }
}

// The offsets follow from the sizes: the header ends at 0x08, the dictionary takes 5 bytes to
// 0x0D, "height" 7 to 0x14, 1080 (0x0438) 3 to 0x17, "width" 6 to 0x1D and 1920 (0x0780) 3 to
// 0x20, where the table starts.
TEST(PropertyList, BinaryLayoutOfASmallDictionaryIsPinned)
{
    // Worked out by hand from the binary format: header, objects (dictionary, then each
    // key followed by its value, keys in ascending order), one-byte offset table, trailer.
    const Data expected = {
        'b', 'p', 'l', 'i', 's', 't', '0', '0',
        0xD2, 0x01, 0x03, 0x02, 0x04,                      // dict of 2: keys 1, 3; values 2, 4
        0x56, 'h', 'e', 'i', 'g', 'h', 't',                // "height"
        0x11, 0x04, 0x38,                                  // 1080
        0x55, 'w', 'i', 'd', 't', 'h',                     // "width"
        0x11, 0x07, 0x80,                                  // 1920
        0x08, 0x0D, 0x14, 0x17, 0x1D,                      // offsets
        0, 0, 0, 0, 0, 0, 0x01, 0x01,                      // trailer: sizes
        0, 0, 0, 0, 0, 0, 0, 5,                            // 5 objects
        0, 0, 0, 0, 0, 0, 0, 0,                            // top object 0
        0, 0, 0, 0, 0, 0, 0, 0x20,                         // offset table at 32
    };
    // width is given first here, yet height comes first in the bytes: the order comes from the
    // keys, not from the caller.
    auto bytes = encodeBinaryPropertyList(
        Value(Value::Dictionary{{"width", Value(1920)}, {"height", Value(1080)}}));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, expected);
}

TEST(PropertyList, ReadsTheXmlForm)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CaptureModeType</key><integer>1</integer>
  <key>Name</key><string>wide</string>
  <key>On</key><true/>
  <key>Interval</key><real>2.5</real>
</dict></plist>)";
    // The same entry point as for binary input: the decoder has to tell the form from the bytes.
    auto v = decodePropertyList(bytesOf(xml));
    ASSERT_TRUE(v.has_value()) << v.error().text();
    const auto &d = *v->dictionary();
    EXPECT_EQ(d.at("CaptureModeType"), Value(1));
    EXPECT_EQ(d.at("Name"), Value("wide"));
    EXPECT_EQ(d.at("On"), Value(true));
    EXPECT_EQ(d.at("Interval"), Value(2.5));
}

TEST(PropertyList, DamagedInputIsRefusedWithoutCrashing)
{
    auto good = encodeBinaryPropertyList(Value(Value::Dictionary{
        {"a", Value("some text")}, {"b", Value(Value::Array{Value(1), Value(2.0)})}, {"c", Value(Data{1, 2, 3})}}));
    ASSERT_TRUE(good.has_value());
    // The trailer that locates the objects sits at the end, so each prefix, from 0 bytes to one
    // short of the whole, lacks a complete one.
    for (std::size_t n = 0; n < good->size(); ++n) {
        auto v = decodePropertyList(std::span(good->data(), n));
        EXPECT_FALSE(v.has_value()) << "prefix of " << n << " bytes parsed";
    }
    for (std::string_view bad : {"not a plist", "bplist00", "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
                                 "{\"json\": true}"}) {
        auto v = decodePropertyList(bytesOf(bad));
        ASSERT_FALSE(v.has_value()) << bad;
        EXPECT_EQ(v.error().kind, PropertyListError::Kind::malformed);
    }
}

TEST(PropertyList, OversizedInputIsRefusedBeforeParsing)
{
    // Zero bytes would be malformed too, so getting tooLarge shows that the length is checked
    // first.
    Data huge(kMaxPropertyListBytes + 1, 0);
    auto v = decodePropertyList(huge);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().kind, PropertyListError::Kind::tooLarge);
}

TEST(PropertyList, ValuesTheFormatCannotHoldAreRefused)
{
    struct Case {
        const char *name;
        Value value;
        PropertyListError::Kind kind;
    };
    // The explicit length 3 keeps the NUL inside the text; ED A0 80 spells the surrogate U+D800,
    // and C0 AF is "/" (0x2F) stretched to two bytes. The dictionary case shows that keys are
    // checked as well as values.
    const Case cases[] = {
        {"invalid UTF-8", Value(std::string("a\xff")), PropertyListError::Kind::invalidString},
        {"embedded NUL", Value(std::string("a\0b", 3)), PropertyListError::Kind::invalidString},
        {"surrogate", Value(std::string("\xed\xa0\x80")), PropertyListError::Kind::invalidString},
        {"overlong", Value(std::string("\xc0\xaf")), PropertyListError::Kind::invalidString},
        {"bad key", Value(Value::Dictionary{{std::string("k\xfe"), Value(1)}}), PropertyListError::Kind::invalidString},
        {"date too late", Value(Date{3.0e9}), PropertyListError::Kind::dateOutOfRange},
        {"date not finite", Value(Date{std::numeric_limits<double>::infinity()}),
         PropertyListError::Kind::dateOutOfRange},
    };
    for (const Case &c : cases) {
        auto bytes = encodeBinaryPropertyList(c.value);
        ASSERT_FALSE(bytes.has_value()) << c.name;
        EXPECT_EQ(bytes.error().kind, c.kind) << c.name;
    }
}

TEST(PropertyList, DeepNestingIsRefused)
{
    // 300 wraps around this first array give 301 levels, built from the inside out.
    Value v(Value::Array{});
    for (int i = 0; i < 300; ++i)
        v = Value(Value::Array{v});
    auto bytes = encodeBinaryPropertyList(v);
    ASSERT_FALSE(bytes.has_value());
    EXPECT_EQ(bytes.error().kind, PropertyListError::Kind::malformed);
}

TEST(PropertyList, BinaryStructureIsCheckedBeforeTheParserSeesIt)
{
    using Kind = PropertyListError::Kind;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        std::optional<Kind> refused;  // none: decodes
    };
    auto selfReference = [] {
        HandMadePropertyList l;
        l.array({0});
        return l.bytes(0);
    }();
    auto sharedLevels = [] {
        // 40 levels of arrays holding the next level twice: 2^40 nodes when expanded.
        HandMadePropertyList l;
        // Objects 0 to 39 point twice at the next one and object 40 is an integer. That is just 41
        // stored objects, so a limit on their number would not notice; the expanded nodes have to
        // be counted.
        for (std::uint64_t i = 0; i < 40; ++i)
            l.array({i + 1, i + 1});
        l.integer(1);
        return l.bytes(0);
    }();
    auto referenceOutOfRange = [] {
        HandMadePropertyList l;
        l.array({7});
        return l.bytes(0);
    }();
    auto wideDictionary = [] {
        HandMadePropertyList l;
        std::vector<std::uint64_t> keys, values;
        // Twenty entries exceed the 14 that fit in the marker byte, so the count goes into an
        // integer after it. Keys land at indexes 0, 2 to 38, values at 1, 3 to 39, and the
        // dictionary at 40.
        for (int i = 0; i < 20; ++i) {
            std::string key = "k";
            key += std::to_string(i);
            keys.push_back(l.text(key));
            values.push_back(l.integer(std::uint8_t(i)));
        }
        const auto top = l.dictionary(keys, values);
        return l.bytes(top);
    }();
    auto offsetPastTheTable = [] {
        HandMadePropertyList l;
        l.array({1});
        l.integer(3);
        // Object 1 gets a recorded offset 1000 past the start of the table; the table's own
        // position stays right.
        return l.bytes(0, 0, 1);
    }();
    auto tableInTheHeader = [] {
        HandMadePropertyList l;
        l.integer(3);
        // The 8-byte header plus a 2-byte integer puts the table at 10; moved by -6 it is recorded
        // at 4, inside the header.
        return l.bytes(0, -6);
    }();
    auto integerKey = [] {
        // The parser takes it for a key and its dictionary walk aborts the process.
        HandMadePropertyList l;
        const auto key = l.integer(1);
        const auto value = l.integer(2);
        return l.bytes(l.dictionary({key}, {value}));
    }();
    auto arrayKey = [] {
        HandMadePropertyList l;
        const auto value = l.text("v");
        // Object 0 serves both as the array's item and as the dictionary's value, so the key's
        // type is what remains to refuse.
        const auto key = l.array({value});
        return l.bytes(l.dictionary({key}, {value}));
    }();
    const auto utf16Key = [](std::u16string key) {
        HandMadePropertyList l;
        const auto k = l.utf16Text(key);
        const auto value = l.integer(2);
        return l.bytes(l.dictionary({k}, {value}));
    };
    // The two depth cases pin the limit as inclusive: kMaxPropertyListDepth levels decode and one
    // more is refused. The surrogate pair D83D DE00 is accepted, where a lone high or low
    // surrogate is not.
    const Case cases[] = {
        {"a dictionary keyed by an integer", integerKey, Kind::malformed},
        {"a UTF-16 key with a lone high surrogate", utf16Key(u"k\xD800"), Kind::malformed},
        {"a UTF-16 key with a lone low surrogate", utf16Key(u"\xDC00k"), Kind::malformed},
        {"a UTF-16 key with a NUL", utf16Key(std::u16string(u"k\0\x00E9", 3)), Kind::malformed},
        {"a UTF-16 key with a pair", utf16Key(u"\xD83D\xDE00 \x00E9"), std::nullopt},
        {"a dictionary keyed by an array", arrayKey, Kind::malformed},
        {"100,000 nested one-element arrays", HandMadePropertyList::nestedArrays(100000), Kind::malformed},
        {"nesting one level too deep", HandMadePropertyList::nestedArrays(kMaxPropertyListDepth + 1), Kind::malformed},
        {"nesting as deep as allowed", HandMadePropertyList::nestedArrays(kMaxPropertyListDepth), std::nullopt},
        {"an array holding itself", selfReference, Kind::malformed},
        {"shared objects expanding past the node limit", sharedLevels, Kind::tooLarge},
        {"a reference past the object count", referenceOutOfRange, Kind::malformed},
        {"an object offset past the offset table", offsetPastTheTable, Kind::malformed},
        {"the offset table inside the header", tableInTheHeader, Kind::malformed},
        {"a dictionary whose count follows its marker", wideDictionary, std::nullopt},
    };
    for (const Case &c : cases) {
        // Both entry points must agree on the outcome, so the decoder cannot skip a rule that the
        // checker has.
        const auto checked = checkBinaryPropertyList(c.bytes);
        const auto decoded = decodePropertyList(c.bytes);
        if (c.refused) {
            ASSERT_FALSE(checked.has_value()) << c.name;
            EXPECT_EQ(checked.error().kind, *c.refused) << c.name;
            ASSERT_FALSE(decoded.has_value()) << c.name;
            EXPECT_EQ(decoded.error().kind, *c.refused) << c.name;
        } else {
            // The streamed text is evaluated only on failure, which matters because error() may
            // not be called on a result that holds a value.
            EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().text();
            EXPECT_TRUE(decoded.has_value()) << c.name << ": " << decoded.error().text();
        }
    }
    // The references list the 20 keys and then the 20 values; looking up k19 shows that the second
    // half is paired with the right keys.
    const auto wide = decodePropertyList(wideDictionary);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->dictionary()->size(), 20u);
    EXPECT_EQ(wide->dictionary()->at("k19"), Value(19));
}

TEST(PropertyList, DeeplyNestedXmlIsRefusedBeforeParsing)
{
    auto nested = [](std::size_t depth, std::string_view inner = "") {
        std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (std::size_t i = 0; i < depth; ++i)
            xml += "<array>";
        xml += inner;
        for (std::size_t i = 0; i < depth; ++i)
            xml += "</array>";
        return xml + "</plist>";
    };
    // The first depth pins the limit; the second would strain the stack of a recursive parser.
    for (const std::size_t depth : {std::size_t(kMaxPropertyListDepth + 1), std::size_t(200000)}) {
        const auto v = decodePropertyList(bytesOf(nested(depth)));
        ASSERT_FALSE(v.has_value()) << depth;
        EXPECT_EQ(v.error().kind, PropertyListError::Kind::malformed) << depth;
    }
    // Markup that only looks like nesting does not count.
    std::string lookalikes = "<array/><dict/><!-- ";
    // If text in comments were counted, these and the 10 real arrays would make 310 levels, past
    // the 301 that DeepNestingIsRefused sees refused.
    for (int i = 0; i < 300; ++i)
        lookalikes += "<array>";
    lookalikes += " --><string><![CDATA[<dict><dict>]]></string>";
    const auto v = decodePropertyList(bytesOf(nested(10, lookalikes)));
    ASSERT_TRUE(v.has_value()) << v.error().text();
}
