// Stored records of looks and clip edits, and records kept in a defaults suite.

#include <VantorAppKit/Composition.h>
#include <VantorAppKit/CustomObjects.h>
#include <VantorAppKit/Edit.h>
#include <VantorAppKit/Filter.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Clips.h"

namespace appkit {
namespace {

using Json = nlohmann::json;

// Written in upper case because the golden text below is compared byte for byte, so an identifier
// has to come out in this form whatever case it was read in.
const char *kUUIDText = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Compares the dumped text and not the parsed value, so the order of the keys counts. A plain
// nlohmann::json sorts its keys and would put "identifier" before "name"; toJson has to return a
// value that keeps the order of insertion.
TEST(FilterInfoRecord, WritesItsKeysInOrderAndReadsBack)
{
    const FilterInfo info{"Sepia", UUID::fromString(kUUIDText), 0.75, false};
    auto json = toJson(info);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(json->dump(), std::string(R"({"name":"Sepia","identifier":")") + kUUIDText +
                                R"(","intensity":0.75,"isPreapplied":false})");
    // Parsing into the plain Json type sorts the keys again, so the read also shows that decoding
    // looks keys up by name and not by position.
    const auto read = filterInfoFromJson(Json::parse(json->dump()));
    ASSERT_TRUE(read.has_value()) << read.error().description();
    EXPECT_EQ(*read, info);
}

// Runs one table of records through filterInfoFromJson. The "identifier" key has two meanings
// there: text that parses as a UUID is the identifier and then needs a "name" beside it, while
// other text, such as "Sepia", is itself the name and leaves the identifier empty.
TEST(FilterInfoRecord, ReadsEachFormAndRefusesBrokenOnes)
{
    struct Case {
        const char *name;
        const char *record;
        std::optional<FilterInfo> expected;  // none: the read fails
        // Compared just for records that fail. The default lets the cases with a missing key leave
        // it out; those with a wrong type have to name typeMismatch.
        DecodingError::Kind kind = DecodingError::Kind::keyNotFound;
    };
    const auto id = UUID::fromString(kUUIDText);
    // The values also fix what is not checked: an intensity of -3 is read as it stands, without
    // clamping, and the whole number 1 is accepted where a fraction could stand.
    const std::vector<Case> cases = {
        {"identifier in lower case", R"({"name":"A","identifier":"0f8fad5b-d9cb-469f-a165-70867728950e","intensity":1,"isPreapplied":true})",
         FilterInfo{"A", id, 1, true}},
        {"older form: the name under identifier",
         R"({"identifier":"Sepia","intensity":0.5,"isPreapplied":false})", FilterInfo{"Sepia", std::nullopt, 0.5, false}},
        {"no identifier: the name under name", R"({"name":"Mono","intensity":0.25,"isPreapplied":false})",
         FilterInfo{"Mono", std::nullopt, 0.25, false}},
        {"keys in any order, unknown keys ignored",
         R"({"isPreapplied":false,"x":1,"intensity":-3,"identifier":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"B"})",
         FilterInfo{"B", id, -3, false}},
        {"a UUID identifier needs a name", R"({"identifier":"0F8FAD5B-D9CB-469F-A165-70867728950E","intensity":1,"isPreapplied":false})",
         std::nullopt},
        {"no intensity", R"({"name":"A","isPreapplied":false})", std::nullopt},
        {"no isPreapplied", R"({"name":"A","intensity":1})", std::nullopt},
        {"intensity of the wrong type", R"({"name":"A","intensity":"1","isPreapplied":false})", std::nullopt,
         DecodingError::Kind::typeMismatch},
        {"not a record", R"([1,2])", std::nullopt, DecodingError::Kind::typeMismatch},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Json::parse throws on malformed text, so each record in the table must be valid JSON.
        // Even the "not a record" case is a well-formed array, refused by filterInfoFromJson and
        // not by the parser.
        const auto read = filterInfoFromJson(Json::parse(c.record));
        if (c.expected) {
            // ASSERT leaves the test at once, which keeps the next line from dereferencing a
            // result that holds no value. It also means that the cases after a failing one do not
            // run.
            ASSERT_TRUE(read.has_value()) << read.error().description();
            EXPECT_EQ(*read, *c.expected);
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind, c.kind) << read.error().description();
        }
    }
}

// Feeds the result of each save into the next. A name written back under "identifier", or an
// identifier made up on reading, would show at the latest in the second round.
TEST(FilterInfoRecord, AReferenceWithoutIdentifierKeepsItsLookOverTwoSaves)
{
    FilterInfo info{"Sepia", std::nullopt, 0.5, false};
    for (int save = 0; save < 2; ++save) {
        auto json = toJson(info);
        ASSERT_TRUE(json.has_value());
        // The key has to be absent, not null: a missing identifier is left out of the record,
        // unlike the empty optional fields of an edit, which are written as null.
        EXPECT_FALSE(json->contains("identifier"));
        auto read = filterInfoFromJson(Json::parse(json->dump()));
        ASSERT_TRUE(read.has_value()) << read.error().description();
        EXPECT_EQ(*read, info);
        info = *read;
    }
}

// JSON has no form for NaN, and nlohmann would quietly dump it as null, which could not be read
// back as an intensity. The encoder has to report it first and name the key in codingPath.
TEST(FilterInfoRecord, ANumberWithoutStoredFormIsReported)
{
    const auto json = toJson(FilterInfo{"A", std::nullopt, std::numeric_limits<double>::quiet_NaN(), false});
    ASSERT_FALSE(json.has_value());
    EXPECT_EQ(json.error().codingPath, "intensity");
}

// With no fields given, the end comes from the length of the asset, here the 4 s of the clip, and
// the start is zero. The other optional fields stay empty, which is distinct from a set value such
// as a scale of 1.
TEST(EditRecord, ANewEditSpansTheWholeAssetWithDefaults)
{
    const auto asset = URLAsset::make(testing::clip(testing::kClip30WithSine));
    const auto edit = Edit::make(asset);
    EXPECT_EQ(edit->start(), MediaTime::zero());
    EXPECT_EQ(edit->end(), MediaTime::make(4, 1));
    EXPECT_FALSE(edit->slowMoRange());
    EXPECT_FALSE(edit->mute());
    EXPECT_FALSE(edit->transform());
    EXPECT_EQ(edit->previewScale(), 1.0);
    EXPECT_EQ(edit->previewTranslation(), Point{});
    EXPECT_FALSE(edit->cropSize());
    EXPECT_FALSE(edit->filter());
}

// An empty field in the change means "keep the value of the source edit". Just end is set, so it
// moves from 3 s to 5 s while the rest, the same shared asset included, is carried over.
TEST(EditRecord, ACopyReplacesOnlyTheGivenFields)
{
    EditFields fields;
    fields.start = MediaTime::make(1, 1);
    fields.end = MediaTime::make(3, 1);
    fields.slowMoRange = TimeRange{MediaTime::make(2, 1), MediaTime::make(1, 2)};
    fields.mute = true;
    fields.transform = AffineTransform{0, 1, -1, 0, 10, 0};
    fields.cropSize = Size{100, 50};
    fields.filter = FilterInfo{"Look", std::nullopt, 1, false};
    // No file is needed at this path, because start and end are both given and the length of the
    // asset does not enter the result.
    const auto asset = URLAsset::make("/nowhere/clip.mov");
    const auto edit = Edit::make(asset, fields);
    EditFields change;
    change.end = MediaTime::make(5, 1);
    const auto copy = Edit::copy(*edit, change);
    EXPECT_EQ(copy->asset(), asset);
    EXPECT_EQ(copy->start(), MediaTime::make(1, 1));
    EXPECT_EQ(copy->end(), MediaTime::make(5, 1));
    EXPECT_EQ(copy->slowMoRange(), fields.slowMoRange);
    EXPECT_TRUE(copy->mute());
    EXPECT_EQ(copy->transform(), fields.transform);
    EXPECT_EQ(copy->cropSize(), fields.cropSize);
    EXPECT_EQ(copy->filter(), fields.filter);
}

// Fixes the stored form in both directions. Whole numbers in "transform" and "previewTranslation"
// must be written without a fraction, as 4 and not the 4.0 that nlohmann prints for a double, or
// the final text comparison fails.
TEST(EditRecord, GoldenRecordReadsAndWritesByteExact)
{
    const std::string golden =
        R"({"startTime":{"value":600,"timescale":600,"flags":1,"epoch":0},)"
        R"("endTime":{"value":2400,"timescale":600,"flags":1,"epoch":0},)"
        R"("slowMoRange":{"start":{"value":900,"timescale":600,"flags":1,"epoch":0},"end":{"value":1500,"timescale":600,"flags":1,"epoch":0}},)"
        R"("mute":true,"transform":[0,1,-1,0,1080,0],"previewScale":1.5,"previewTranslation":[-12.25,4],)"
        R"("cropSize":null,"filter":{"name":"Sepia","intensity":0.5,"isPreapplied":false},)"
        R"("url":"file:///data/Edited%20Videos/a%23b.mov"})";
    const auto edit = editFromJson(Json::parse(golden));
    ASSERT_TRUE(edit.has_value()) << edit.error().description();
    // The raw pointer does not share ownership; the edit held in this scope keeps the asset alive
    // while file is used.
    const auto *file = asURLAsset((*edit)->asset().get());
    ASSERT_NE(file, nullptr);
    // The stored URL is percent-decoded into a path: %20 becomes a space and %23 becomes "#".
    // Writing has to escape both again to give the same bytes.
    EXPECT_EQ(file->url(), "/data/Edited Videos/a#b.mov");
    // The record holds start and end, the edit start and duration: 1500/600 minus 900/600 is
    // 600/600. It equals 1/1 because == compares the times and not their fields.
    EXPECT_EQ((*edit)->slowMoRange()->duration, MediaTime::make(1, 1));
    const auto written = toJson(**edit);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->dump(), golden);
}

TEST(EditRecord, AnEditOfACompositionWritesNoURL)
{
    const auto edit = Edit::make(Composition::make());
    const auto json = toJson(*edit);
    ASSERT_TRUE(json.has_value());
    EXPECT_FALSE(json->contains("url"));
    // The golden record above has "filter" right before "url", so leaving "url" out puts "filter"
    // at the back. This relies on the ordered JSON type, whose back() is the key inserted last.
    EXPECT_EQ(json->back(), nullptr);  // "filter" is last, as null
}

// Separates two kinds of keys. "mute", "previewScale" and "previewTranslation" make the whole read
// fail when missing or malformed, as the cases show; a damaged time, transform, crop size or look
// costs just that field.
TEST(EditRecord, DamagedOptionalKeysTakeDefaultsAndRequiredOnesFail)
{
    const std::string clip = testing::clip(testing::kClip120).string();
    // Holds the three required keys and nothing else, so a case without a patch is the smallest
    // record that reads.
    const Json base = Json::parse(R"({"mute":false,"previewScale":1,"previewTranslation":[0,0]})");
    struct Case {
        const char *name;
        Json patch;  // merged into the base record
        bool reads;
        // Does nothing by default, so the cases that must fail can leave it out.
        std::function<void(const Edit &)> check = [](const Edit &) {};
    };
    // nlohmann turns a list of pairs that begin with strings into an object, so {{"url", x}} is a
    // patch with one key, while {1, 2} stays an array and is too short for a transform.
    const std::vector<Case> cases = {
        {"minimal: end zero without a file", Json::object(), true,
         [](const Edit &e) {
             EXPECT_EQ(e.end(), MediaTime::zero());
             EXPECT_EQ(e.asset(), nullptr);
         }},
        {"no endTime: the file's duration", {{"url", fileURLString(clip)}}, true,
         [](const Edit &e) { EXPECT_EQ(e.end(), MediaTime::make(2, 1)); }},
        {"slowMoRange null", {{"slowMoRange", nullptr}}, true, [](const Edit &e) { EXPECT_FALSE(e.slowMoRange()); }},
        {"damaged times and transform are defaults",
         {{"startTime", {{"value", 1}}}, {"transform", {1, 2}}, {"cropSize", "big"}}, true,
         [](const Edit &e) {
             EXPECT_EQ(e.start(), MediaTime::zero());
             EXPECT_FALSE(e.transform());
             EXPECT_FALSE(e.cropSize());
         }},
        {"an unreadable look is dropped, the rest kept",
         {{"filter", {{"name", "A"}, {"isPreapplied", false}}}, {"mute", true}}, true,
         [](const Edit &e) {
             EXPECT_FALSE(e.filter());
             EXPECT_TRUE(e.mute());
         }},
        {"a URL of another scheme opens nothing", {{"url", "http://example.com/a.mov"}}, true,
         [](const Edit &e) { EXPECT_EQ(e.asset(), nullptr); }},
        {"no mute", {{"mute", nullptr}}, false},
        {"previewScale of the wrong type", {{"previewScale", "1"}}, false},
        {"previewTranslation of three numbers", {{"previewTranslation", {1, 2, 3}}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Copied afresh for each case, so that patches do not add up from one case to the next.
        Json record = base;
        for (const auto &[key, value] : c.patch.items()) {
            // A null "mute" in a patch stands for removing the key. Other nulls, as for
            // "slowMoRange", are stored in the record as null, since that is the input under test.
            if (key == "mute" && value.is_null())
                record.erase("mute");
            else
                record[key] = value;
        }
        const auto edit = editFromJson(record);
        // error() may be called only on a result without a value, hence the choice inside the
        // message.
        ASSERT_EQ(edit.has_value(), c.reads) << (edit ? "" : edit.error().description());
        if (edit)
            c.check(**edit);
    }
}

TEST(FileURL, PathsRoundTripAndOtherURLsAreRefused)
{
    // These paths hold characters with a meaning in URLs. The literal "%41" must be written with
    // its percent sign escaped, or it would read back as "A"; unescaped "?" and "#" would start a
    // query or a fragment.
    for (const char *path : {"/a/b c.mov", "/x/%41/ü.mov", "/p?q#r"})
        EXPECT_EQ(pathFromFileURL(fileURLString(path)), std::filesystem::path(path)) << path;
    // Refused in turn: no path, a host where the path should begin with a slash, another scheme, a
    // cut-off escape, an encoded zero byte, and a plain path without a scheme.
    for (const char *url : {"file://", "file://relative/x", "ftp:///x", "file:///a%2", "file:///a%00b", "/plain"})
        EXPECT_FALSE(pathFromFileURL(url)) << url;
}

// A small value type for storing custom objects. A negative count is legal here but refused by the
// encoder, which gives the tests a way to make a store fail.
struct Note {
    std::string title;
    int count = 0;
    std::optional<std::string> tag;
    bool operator==(const Note &) const = default;
};

}  // namespace

// A specialization has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed before it and opened again after it. It must also come before the first use
// of the template with Note.
template <>
struct CustomObjectCoding<Note> {
    static std::expected<nlohmann::ordered_json, EncodingError> encode(const Note &note)
    {
        if (note.count < 0)
            return std::unexpected(EncodingError{"count", "negative"});
        nlohmann::ordered_json json;
        json["title"] = note.title;
        json["count"] = note.count;
        // Both branches are wrapped in the same JSON type because the conditional operator finds
        // no common type for a string and nullptr.
        json["tag"] = note.tag ? nlohmann::ordered_json(*note.tag) : nlohmann::ordered_json(nullptr);
        return json;
    }
    static std::expected<Note, DecodingError> decode(const nlohmann::json &json)
    {
        // The order of the checks matters: contains must come before [], since reading a missing
        // key of a const nlohmann object is undefined. A count of 1.5 is refused as well, because
        // it is not an integer.
        if (!json.is_object() || !json.contains("title") || !json["title"].is_string() || !json.contains("count") ||
            !json["count"].is_number_integer())
            return std::unexpected(DecodingError{DecodingError::Kind::keyNotFound, "", "missing"});
        Note note{json["title"].get<std::string>(), json["count"].get<int>(), std::nullopt};
        // A null or a value of another type leaves the tag empty and does not fail the read.
        if (json.contains("tag") && json["tag"].is_string())
            note.tag = json["tag"].get<std::string>();
        return note;
    }
};

// Forwards to the record functions tested above, so a look kept in a suite goes through the same
// encoding rules as one inside an edit.
template <>
struct CustomObjectCoding<FilterInfo> {
    static auto encode(const FilterInfo &info) { return toJson(info); }
    static auto decode(const nlohmann::json &json) { return filterInfoFromJson(json); }
};

namespace {

TEST(CustomObjects, StoreAsBinaryPropertyListsAndReadBack)
{
    platform::defaults::MemorySuite defaults;
    const Note note{"first", 3, std::nullopt};
    ASSERT_TRUE(setCustomObject(defaults, note, "note").has_value());
    const auto bytes = defaults.data("note");
    ASSERT_TRUE(bytes.has_value());
    // A binary property list starts with these eight characters, which tells it from the XML form
    // and from bare JSON text.
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
    EXPECT_EQ(customObject<Note>(defaults, "note"), note);

    // Replacing; a failed store leaves the old value readable.
    const Note second{"second", 4, "t"};
    ASSERT_TRUE(setCustomObject(defaults, second, "note").has_value());
    // The count of -1 makes encode fail. The suite may be written only after encoding has
    // succeeded, or the next check would not find the second note.
    EXPECT_FALSE(setCustomObject(defaults, Note{"bad", -1, std::nullopt}, "note").has_value());
    EXPECT_EQ(customObject<Note>(defaults, "note"), second);
}

// customObject reports each failure as an empty optional: a missing key, a value that is not data,
// bytes that are no property list, and a record of another type. A caller cannot tell these apart.
TEST(CustomObjects, AnythingElseReadsAsNone)
{
    platform::defaults::MemorySuite defaults;
    ASSERT_TRUE(defaults.set("string", platform::defaults::Value("text")).has_value());
    ASSERT_TRUE(defaults.set("garbage", platform::defaults::Value(platform::defaults::Data{1, 2, 3})).has_value());
    ASSERT_TRUE(setCustomObject(defaults, FilterInfo{"x", std::nullopt, 1, false}, "other").has_value());
    EXPECT_FALSE(customObject<Note>(defaults, "missing"));
    EXPECT_FALSE(customObject<Note>(defaults, "string"));
    EXPECT_FALSE(customObject<Note>(defaults, "garbage"));
    EXPECT_FALSE(customObject<Note>(defaults, "other"));  // required keys missing
}

// The index is signed, so -1 has to be refused before it turns into a huge unsigned number. For
// three elements 2 is the last index inside and 3 the first one outside.
TEST(CustomObjects, SafeIndexGivesNothingOutsideTheList)
{
    std::vector<int> empty;
    const std::vector<int> list = {1, 2, 3};
    EXPECT_EQ(safeIndex(empty, 0), nullptr);
    EXPECT_EQ(safeIndex(list, -1), nullptr);
    EXPECT_EQ(safeIndex(list, 3), nullptr);
    ASSERT_NE(safeIndex(list, 2), nullptr);
    EXPECT_EQ(*safeIndex(list, 2), 3);
}

}  // namespace

}  // namespace appkit
