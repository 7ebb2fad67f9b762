// The overlay record and the constraint record: kinds told apart by their "type",
// bounds on what a file may ask for, identity by id.

#include <Patinor/CustomLooks/Overlay.h>
#include <Patinor/CustomLooks/Sprocket.h>
#include <Patinor/CustomLooks/TextOverlay.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace patinor {
namespace {

using nlohmann::json;
using C = Overlay::Constraint;

// Builds a record around a text content that tests bend to their needs. `type` is set first and
// `extra` is merged last, so a key in `extra` replaces the default of the same name: passing a
// `text` entry overwrites "Hello", and passing `timecodeFormat` simply adds a key the other kinds
// do not have.
json overlayTextRecord(const std::string &type, json extra = json::object())
{
    json content = json::parse(R"({"text":"Hello","font":"NoSuchFont-Regular",
        "color":{"red":1,"green":0.5,"blue":0,"alpha":1},"alignment":2})");
    content["type"] = type;
    content.update(extra);
    // The four outer numbers all differ, so a reader that mixed up two fields would fail the
    // checks on them. Each is also exact in binary, which keeps rounding out of the comparison.
    return json{{"blurRadius", 2.5}, {"scale", 1.5}, {"jitter", 0.25}, {"rotation", 0.5}, {"overlayType", content}};
}

TEST(OverlayRecord, EachKindReadsAsItsOwnContent)
{
    struct Row {
        const char *type;
        json extra;
        const char *title;
    };
    const Row rows[] = {
        {"text", json::object(), "Text"},
        {"dateoverlay", json{{"dateFormat", 3}}, "Date"},
        {"timecode", json{{"timecodeFormat", 2}}, "Timecode"},
    };
    // ASSERT leaves the whole test at the first bad row, since nothing after it could be read from
    // a failed result. EXPECT lets the remaining checks of the row run.
    for (const auto &row : rows) {
        auto overlay = Overlay::fromJson(overlayTextRecord(row.type, row.extra));
        ASSERT_TRUE(overlay) << row.type << ": " << overlay.error().description;
        auto content = (*overlay)->content();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->title(), row.title) << row.type;
        // `content()` returns a shared pointer, so this compares addresses, not values: a second
        // call must not decode again.
        EXPECT_EQ(content, (*overlay)->content()) << "the builder hands out the one decoded object";
        EXPECT_FLOAT_EQ((*overlay)->blurRadius(), 2.5f);
        EXPECT_FLOAT_EQ((*overlay)->scale(), 1.5f);
        EXPECT_FLOAT_EQ((*overlay)->jitter(), 0.25f);
        EXPECT_FLOAT_EQ((*overlay)->rotation(), 0.5f);
    }
    // The sprocket's content comes from its own `toJson()` and not from a handwritten literal, so
    // this also ties the type name the sprocket writes to the one `Overlay::fromJson` accepts.
    auto sprocket = Sprocket::make()->toJson();
    ASSERT_TRUE(sprocket);
    auto overlay = Overlay::fromJson(json{{"blurRadius", 0}, {"scale", 1}, {"jitter", 0}, {"rotation", 0},
                                          {"overlayType", *sprocket}});
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(std::dynamic_pointer_cast<Sprocket>((*overlay)->content()));
}

// The rows pin a split in how failures are reported. For the outer numbers, an absent key is
// `keyNotFound`, while a wrong JSON type or a value out of range is `dataCorrupted`. Whatever goes
// wrong inside `overlayType`, even a bad timecode format or an overlong text, surfaces as
// `typeMismatch` with one common description.
TEST(OverlayRecord, RefusesWhatNoKindReadsAndWhatIsOutOfBounds)
{
    struct Row {
        const char *name;
        json record;
        OverlayDecodingError::Failure failure;
        const char *description;  // empty: any
    };
    // Both helpers take the record by value and return the changed copy, so `good` stays intact
    // and each row differs from it in a single key.
    auto without = [](json j, const char *key) {
        j.erase(key);
        return j;
    };
    auto with = [](json j, const char *key, json value) {
        j[key] = std::move(value);
        return j;
    };
    const auto good = overlayTextRecord("text");
    // The limits have accepted neighbours in other tests: blur -1 is refused but 0 is read for the
    // sprocket above, and scale 0 is refused but 0.05 survives the round trip below. The long text
    // exceeds `kMaxOverlayTextBytes` by a single byte, so it probes the limit itself.
    const Row rows[] = {
        {"foreign type", overlayTextRecord("balloon"), OverlayDecodingError::Failure::typeMismatch, "Invalid overlay type"},
        {"no content", without(good, "overlayType"), OverlayDecodingError::Failure::typeMismatch, "Invalid overlay type"},
        {"no jitter", without(good, "jitter"), OverlayDecodingError::Failure::keyNotFound, ""},
        {"jitter a string", with(good, "jitter", "0"), OverlayDecodingError::Failure::dataCorrupted, ""},
        {"scale 0", with(good, "scale", 0), OverlayDecodingError::Failure::dataCorrupted, ""},
        {"scale 1e9", with(good, "scale", 1e9), OverlayDecodingError::Failure::dataCorrupted, ""},
        {"blur 1e6", with(good, "blurRadius", 1e6), OverlayDecodingError::Failure::dataCorrupted, ""},
        {"negative blur", with(good, "blurRadius", -1), OverlayDecodingError::Failure::dataCorrupted, ""},
        {"timecode format 3", overlayTextRecord("timecode", json{{"timecodeFormat", 3}}),
         OverlayDecodingError::Failure::typeMismatch, "Invalid overlay type"},
        {"timecode without format", overlayTextRecord("timecode"), OverlayDecodingError::Failure::typeMismatch,
         "Invalid overlay type"},
        {"text too long", overlayTextRecord("text", json{{"text", std::string(kMaxOverlayTextBytes + 1, 'x')}}),
         OverlayDecodingError::Failure::typeMismatch, "Invalid overlay type"},
    };
    for (const auto &row : rows) {
        auto overlay = Overlay::fromJson(row.record);
        ASSERT_FALSE(overlay) << row.name;
        EXPECT_EQ(overlay.error().failure, row.failure) << row.name << ": " << overlay.error().description;
        if (*row.description) {
            EXPECT_EQ(overlay.error().description, row.description) << row.name;
        }
    }
}

TEST(OverlayRecord, WritesAndReadsBackItsValuesUnderANewId)
{
    auto text = TextOverlay::make("Roll 36", UIColor{0.25, 0.5, 0.75, 1});
    text->setAlignment(0);
    // The lambda holds its own shared reference to `text` and returns that same object on each
    // call, so changes made through `text` are seen by the overlay.
    auto overlay = Overlay::make([text] { return text; });
    overlay->setBlurRadius(3.5f);
    overlay->setScale(0.05f);
    overlay->setJitter(1.25f);
    overlay->setRotation(-0.3f);
    auto written = overlay->toJson();
    ASSERT_TRUE(written);
    // Widened to double, 0.05f is about 0.0500000007, and dumping that would print the extra
    // digits. Getting "0.05" means the float's own shortest decimal form is what goes into the
    // JSON.
    EXPECT_EQ(written->at("scale").dump(), "0.05") << "floats are written in their shortest form";
    auto read = Overlay::fromJson(*written);
    ASSERT_TRUE(read) << read.error().description;
    // Equality goes by id, so the overlay that was read differs from its source although the
    // values checked below agree.
    EXPECT_FALSE(**read == *overlay);
    // Exact comparison is intended: the shortest form of a float reads back to the very same
    // float, so no tolerance is needed.
    EXPECT_EQ((*read)->scale(), 0.05f);
    EXPECT_EQ((*read)->rotation(), -0.3f);
    auto back = std::dynamic_pointer_cast<TextOverlay>((*read)->content());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), "Roll 36");
    EXPECT_EQ(back->color(), text->color());
    EXPECT_EQ(back->alignment(), 0);
    EXPECT_EQ(back->font().postScriptName, text->font().postScriptName);
    EXPECT_EQ(back->fontSize(), 100);

    // nlohmann::json dumps infinity as null, which could not be read back as a number. The write
    // therefore has to fail as a whole instead of producing such a record.
    overlay->setBlurRadius(std::numeric_limits<float>::infinity());
    EXPECT_FALSE(overlay->toJson()) << "a number JSON cannot hold fails the write";
}

TEST(OverlayRecord, ACopyIsTheSameKeyAndKeepsItsOwnValues)
{
    auto text = TextOverlay::make("a");
    auto overlay = Overlay::make([text] { return text; });
    overlay->setBlurRadius(4);
    auto copy = overlay->copy();
    EXPECT_TRUE(*copy == *overlay);
    EXPECT_EQ(OverlayIdHash{}(copy), OverlayIdHash{}(overlay));
    // The copy shares the content object and only the overlay's own numbers are separate, so an
    // edit made to the content through one is visible through the other.
    EXPECT_EQ(copy->content(), overlay->content());
    copy->setBlurRadius(9);
    EXPECT_EQ(overlay->blurRadius(), 4);
    // `overlay` and `copy` collapse into one key despite blur 4 against 9, and the overlay made
    // with a null builder has an id of its own, which gives 2.
    std::unordered_set<Overlay::Ptr, OverlayIdHash, OverlayIdEqual> keys{overlay, copy, Overlay::make(nullptr)};
    EXPECT_EQ(keys.size(), 2u);

    overlay->setScale(2);
    overlay->setJitter(3);
    // `reset()` clears the blur only; scale and jitter keep the values just set. `resetTo()` then
    // takes the blur of 9 from the copy.
    overlay->reset();
    EXPECT_EQ(overlay->blurRadius(), 0);
    EXPECT_EQ(overlay->scale(), 2);
    EXPECT_EQ(overlay->jitter(), 3);
    overlay->resetTo(*copy);
    EXPECT_EQ(overlay->blurRadius(), 9);
}

TEST(OverlayRecord, AnnouncesAChangeBeforeItTakesEffect)
{
    auto overlay = Overlay::make(nullptr);
    std::vector<float> seenBefore;
    // The callback reads the scale back while being notified, so it records the old value: 1, the
    // default, before the change to 2, then 2 before the change to 3. The publisher delivers the
    // new values and sends nothing on subscription, hence {2, 3}.
    auto watch = overlay->objectWillChange().start([&](const auto &) { seenBefore.push_back(overlay->scale()); });
    std::vector<float> published;
    auto scales = overlay->scalePublisher().start([&](float v) { published.push_back(v); });
    overlay->setScale(2);
    overlay->setScale(3);
    EXPECT_EQ(seenBefore, (std::vector<float>{1, 2}));
    EXPECT_EQ(published, (std::vector<float>{2, 3}));
    // The callbacks refer to local variables, so the subscriptions are ended while those still
    // exist.
    watch.dispose();
    scales.dispose();
}

TEST(OverlayConstraint, WritesOnePlacementPerAxisAndReadsItBack)
{
    struct Row {
        C constraint;
        const char *text;
    };
    // Each axis is an array holding one object with one key. A centre has no offset and is written
    // as 0. Comparing dumped text is reliable because nlohmann::json sorts object keys by default.
    const Row rows[] = {
        {{C::Left{0.05}, C::Center{}}, R"({"horizontal":[{"left":0.05}],"vertical":[{"center":0}]})"},
        {{C::Right{0.1}, C::Top{0.2}}, R"({"horizontal":[{"right":0.1}],"vertical":[{"top":0.2}]})"},
        {{C::Center{}, C::Bottom{0.5}}, R"({"horizontal":[{"center":0}],"vertical":[{"bottom":0.5}]})"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(toJson(row.constraint).dump(), row.text);
        auto read = constraintFromJson(json::parse(row.text));
        ASSERT_TRUE(read) << row.text;
        EXPECT_EQ(*read, row.constraint) << row.text;
    }
    // The number beside `center` is ignored on reading: 7 and -3 both give a plain centre.
    auto centre = constraintFromJson(json::parse(R"({"horizontal":[{"center":7}],"vertical":[{"center":-3}]})"));
    ASSERT_TRUE(centre);
    EXPECT_EQ(*centre, (C{C::Center{}, C::Center{}}));
}

TEST(OverlayConstraint, RefusesEmptyAndUnknownPlacements)
{
    struct Row {
        const char *text;
        const char *description;
    };
    // Valid names depend on the axis: `left` is fine horizontally but unknown vertically. A
    // missing axis, an empty array and an offset that is not a number fail too, with no wording
    // pinned for them.
    const Row rows[] = {
        {R"({"horizontal":[{}],"vertical":[{"center":0}]})", "Invalid Dictionary"},
        {R"({"horizontal":[{"middle":0}],"vertical":[{"center":0}]})", "Invalid Constraint Type"},
        {R"({"horizontal":[{"left":0}],"vertical":[{"left":0}]})", "Invalid Constraint Type"},
        {R"({"horizontal":[{"left":0}]})", ""},
        {R"({"horizontal":[],"vertical":[{"top":0}]})", ""},
        {R"({"horizontal":[{"left":"x"}],"vertical":[{"top":0}]})", ""},
    };
    for (const auto &row : rows) {
        auto read = constraintFromJson(json::parse(row.text));
        ASSERT_FALSE(read) << row.text;
        if (*row.description) {
            EXPECT_EQ(read.error().description, row.description) << row.text;
        }
    }
}

}  // namespace
}  // namespace patinor

namespace patinor {
namespace {

TEST(SprocketOverlay, SettingsLiveInTheNodeAndComeBackFromTheRecord)
{
    auto sprocket = Sprocket::make();
    EXPECT_EQ(sprocket->overlaySize(), (OverlaySize{100, 100}));
    auto size = sprocket->effect()->attribute("sprocket_size");
    ASSERT_TRUE(size);
    // `std::get` throws if the attribute holds another alternative, so the stored type is checked
    // along with the value.
    EXPECT_EQ(std::get<Ranged<Float2>>(size->storage()).value, (Float2{0.9f, 0.9f}));
    sprocket->setBorderColor(UIColor{1, 0, 0, 0.5});
    auto border = std::get<Ranged<Float4>>(sprocket->effect()->attribute("sprocket_borderColor")->storage());
    EXPECT_EQ(border.value, (Float4{1, 0, 0, 1})) << "alpha 1 whatever the colour says";
    // Adjusting changes the current size only. The original size stays 100 by 100, and the
    // adjusted size is not restored from the record, as the decoded sprocket below is back at 100.
    sprocket->adjust(2);
    EXPECT_EQ(sprocket->overlaySize(), (OverlaySize{200, 200}));
    EXPECT_EQ(sprocket->originalSize(), (OverlaySize{100, 100}));
    auto image = sprocket->overlayImage();
    ASSERT_TRUE(image) << "drawn by the sprocket node through the effect filter";
    EXPECT_EQ(image->width(), 200);

    sprocket->setCornerRadius(0.6f);
    auto written = sprocket->toJson();
    ASSERT_TRUE(written);
    auto read = Sprocket::decode(*written);
    ASSERT_TRUE(read);
    auto back = std::dynamic_pointer_cast<Sprocket>(*read);
    EXPECT_EQ(back->cornerRadius(), 0.6f);
    // Unlike the corner radius, the border colour getter still gives white after decoding while
    // the node holds the red that was written. Code that needs a loaded colour has to ask the
    // node's attribute.
    EXPECT_EQ(back->borderColor(), (UIColor{1, 1, 1, 1})) << "decoded colours live in the node only";
    EXPECT_EQ(std::get<Ranged<Float4>>(back->effect()->attribute("sprocket_borderColor")->storage()).value,
              (Float4{1, 0, 0, 1}));
    EXPECT_EQ(back->overlaySize(), (OverlaySize{100, 100}));

    nlohmann::json text = {{"type", "text"}};
    ASSERT_FALSE(Sprocket::decode(text));
    EXPECT_EQ(Sprocket::decode(text).error().description, "This is not a sprocket");
    auto before = back->cornerRadius();
    // Resetting to an overlay of another kind leaves the radius as it was.
    back->resetTo(*TextOverlay::make("x"));
    EXPECT_EQ(back->cornerRadius(), before);
}

// The sprocket's settings announce each change before it takes effect and publish the
// new values, through the setters and the resets alike.
TEST(SprocketOverlay, SettingChangesAreAnnouncedAndPublished)
{
    auto sprocket = Sprocket::make();
    std::vector<float> radiiBefore;
    auto watch = sprocket->objectWillChange().start([&](const auto &) { radiiBefore.push_back(sprocket->cornerRadius()); });
    std::vector<float> radii;
    std::vector<UIColor> borders, backgrounds;
    auto r = sprocket->cornerRadiusPublisher().start([&](float v) { radii.push_back(v); });
    auto b = sprocket->borderColorPublisher().start([&](const UIColor &v) { borders.push_back(v); });
    auto g = sprocket->backgroundColorPublisher().start([&](const UIColor &v) { backgrounds.push_back(v); });
    sprocket->setCornerRadius(0.6f);
    sprocket->setBorderColor(UIColor{1, 0, 0, 1});
    // Reset publishes all three settings, including the background, which no setter touched here;
    // its single entry comes from this call.
    sprocket->reset();
    EXPECT_EQ(radii, (std::vector<float>{0.6f, 0.3f}));
    EXPECT_EQ(borders, (std::vector<UIColor>{{1, 0, 0, 1}, {1, 1, 1, 1}}));
    EXPECT_EQ(backgrounds, (std::vector<UIColor>{{0, 0, 0, 1}}));
    // Two setters and three settings changed by the reset make 5. Stopping here on a mismatch also
    // keeps the indexing below within bounds.
    ASSERT_EQ(radiiBefore.size(), 5u) << "one announcement per change";
    EXPECT_EQ(radiiBefore[0], 0.3f) << "announced before the radius changed";
    EXPECT_EQ(radiiBefore[1], 0.6f);
    for (auto *d : {&watch, &r, &b, &g})
        d->dispose();
}

TEST(SizeFit, FloatAndIntegerSizesFitInside)
{
    // The size functions are handed plain local structs, so `width` and `height` are the only
    // members they can rely on.
    struct FloatSize {
        double width, height;
    };
    struct IntSize {
        long width, height;
    };
    EXPECT_FALSE(isPortrait(FloatSize{1920, 1080}));
    EXPECT_TRUE(isPortrait(swapped(FloatSize{1920, 1080})));
    // A square does not count as portrait; the height must exceed the width.
    EXPECT_FALSE(isPortrait(FloatSize{100, 100}));
    // The smaller of the two side ratios wins: 8/4 = 2 against 8/3, about 2.67.
    EXPECT_EQ(aspectFitRatio(FloatSize{4, 3}, FloatSize{8, 8}), 2);
    auto fitted = aspectFit(FloatSize{3, 4}, FloatSize{8, 8});
    EXPECT_EQ(fitted.width, 6);
    EXPECT_EQ(fitted.height, 8);
    // A zero width sets no limit, so the height alone decides: 10/5 = 2.
    EXPECT_EQ(aspectFitRatio(FloatSize{0, 5}, FloatSize{10, 10}), 2);
    auto zero = aspectFit(FloatSize{0, 5}, FloatSize{10, 10});
    EXPECT_EQ(zero.width, 0);
    EXPECT_EQ(zero.height, 10);
    // 1080 * 1000/1920 is 562.5, and the integer result is 562, not 563, so it stays inside the
    // box.
    auto whole = aspectFit(IntSize{1920, 1080}, IntSize{1000, 1000});
    EXPECT_EQ(whole.width, 1000);
    EXPECT_EQ(whole.height, 562);
    EXPECT_NEAR(aspectFitRatio(IntSize{1920, 1080}, IntSize{1000, 1000}), 0.5208333, 1e-7);
    // In floating point, 10/0 is infinite and 0 times infinity is NaN. C++ leaves converting NaN
    // to an integer undefined, so an empty integer size needs this defined answer.
    auto empty = aspectFit(IntSize{0, 0}, IntSize{10, 10});
    EXPECT_EQ(empty.width, 0) << "a ratio that is no number gives 0";
}

}  // namespace
}  // namespace patinor
