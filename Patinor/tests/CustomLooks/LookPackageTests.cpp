// The .look package: a full fixture written and read back, jq reading each JSON file,
// the optional parts absorbing damage, and the reader's refusals of hostile packages.

#include <Patinor/CustomLooks/CustomLook.h>
#include <Patinor/CustomLooks/TextOverlay.h>

#include <Platform/Image/PNG.h>

#include "ShellOutput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace patinor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using C = Overlay::Constraint;

// Creates the parent only. What stands at the returned path is up to the caller, which may put a
// package, a plain file or a link there. The tests share one parent folder, so each name should
// belong to one test.
fs::path lookFolder(const std::string &name)
{
    auto folder = fs::temp_directory_path() / "looks" / name;
    fs::create_directories(folder.parent_path());
    return folder;
}

// Replaces the whole content. Binary mode keeps bytes such as 0xFF and line ends as given, and the
// temporary stream closes at the end of the statement, so the file is complete before the package
// is read.
void putFile(const fs::path &file, const std::string &bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string fileText(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators do not skip white space, so the text is the file byte for byte. A
    // file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// Size 2 means 2 × 2 × 2 = 8 entries. Red runs fastest and blue slowest, so the second entry is
// (1, 0, 0) and the fifth is (0, 0, 1); each entry equals its own position, which makes the cube
// an identity.
lutrix::Cube identityCube()
{
    std::vector<lutrix::RGB> values;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r)
                values.push_back({float(r), float(g), float(b), 1});
    return lutrix::Cube(std::string("Identity"), std::nullopt, std::nullopt, 2, {}, values);
}

// Values are rounded to steps of 1/255 so that an 8-bit image file can hold them exactly: at y =
// 1, 1/7 × 255 = 36.4 becomes 36/255. Without this the icon read back would not equal the one
// written.
platform::image::Image checkerIcon()
{
    std::vector<float> pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            for (float v : {float((x + y) % 2), float(x) / 11, float(y) / 7, 1.0f})
                pixels.push_back(std::round(v * 255) / 255);
    return platform::image::Image(12, 8, std::move(pixels), platform::image::ColorSpace::sRGB);
}

// Curves, HSL, tones, sliders, two effects, a cube, a text, a date and a timecode overlay.
CustomLook fixtureLook()
{
    // The intensity of 0.75 is deliberately not 1.0, the value a duplicate gets when the look has
    // none, so a kept value can be told from the filled-in one.
    CustomLook::Metadata metadata{"Kodachrome 64", platform::UUID::random(), std::nullopt, platform::UUID::random(), 0.75};
    CustomLook::ToolGroups tools;
    tools.effects.emplace_back(*EffectNode::make(EffectNodeType::grain), platform::UUID::random());
    tools.effects.emplace_back(*EffectNode::make(EffectNodeType::lightLeak), platform::UUID::random());
    tools.curveData = CustomLook::CurveData{{ColorChoice::rgb(), {{0, 0.05}, {0.5, 0.55}, {1, 0.95}}},
                                            {ColorChoice::red(), {{0, 0}, {1, 0.9}}}};
    tools.hslColorMap = CustomLook::HSLColorMap{{ColorChoice::orange(), {0.02, -0.2, 0.1}}};
    tools.toneValues = CustomLook::ToneValues{{Tones::shadows(), {0.6, 0.3, -0.1}}};
    tools.colorSliderValues = CustomLook::SliderValues{{SliderValue::temperature(), 0.6f}, {SliderValue::contrast(), 0.55f}};
    OverlayMap overlays;
    auto text = TextOverlay::make("ROLL 12", colorFromHex("#FFE500"));
    // Overlay::make takes a function that supplies the content. Here the function returns the
    // object already set up, so what was configured on it belongs to the overlay.
    overlays[Overlay::make([text] { return text; })] = C{C::Left{0.05}, C::Top{0.1}};
    auto date = DateOverlay::make();
    date->setDateFormat(DateOverlay::CustomDateFormat::yearMonthDayDash);
    auto dateOverlay = Overlay::make([date] { return date; });
    dateOverlay->setScale(0.5f);
    overlays[dateOverlay] = C{C::Right{0.05}, C::Bottom{0.05}};
    auto timecode = Timecode::make();
    timecode->setFormat(Timecode::Format::hoursMinutesSecondsFrames);
    auto timecodeOverlay = Overlay::make([timecode] { return timecode; });
    timecodeOverlay->setBlurRadius(1.5f);
    overlays[timecodeOverlay] = C{C::Center{}, C::Bottom{0.2}};
    return CustomLook(metadata, tools, identityCube(), CustomLook::Graphics{checkerIcon(), std::nullopt}, overlays);
}

// A look with no effects, maps, cube, graphics or overlays. Only the name and the intensity vary,
// the latter to give a value that cannot be written.
CustomLook bareLook(const std::string &name, std::optional<double> lutIntensity = std::nullopt)
{
    return CustomLook({name, std::nullopt, std::nullopt, platform::UUID::random(), lutIntensity}, {}, std::nullopt,
                      std::nullopt, {});
}

// Overlay records and placements, as a set of texts (ids are new after reading).
std::multiset<std::string> overlayRecords(const OverlayMap &overlays)
{
    // A multiset disregards the order of the overlays but still counts equal ones, so a lost
    // duplicate would show.
    std::multiset<std::string> out;
    for (const auto &[overlay, constraint] : overlays)
        out.insert(overlay->toJson()->dump() + toJson(constraint).dump());
    return out;
}

TEST(LookPackage, AFullLookWritesAndReadsBackEqual)
{
    auto look = fixtureLook();
    auto folder = lookFolder("full.look");
    ASSERT_TRUE(look.write(folder));
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    // The exact set is checked, so an extra file left in the package fails as well as a missing
    // one.
    EXPECT_EQ(names, (std::set<std::string>{"metadata", "toolGroups", "graphics", "overlays", "cube"}));

    auto read = CustomLook::read(folder);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_TRUE(read->skipped.empty());
    const auto &back = read->look;
    EXPECT_EQ(back.metadata(), look.metadata());
    EXPECT_EQ(back.toolGroups(), look.toolGroups());
    EXPECT_EQ(back.cube(), look.cube());
    EXPECT_EQ(back.graphics(), look.graphics());
    EXPECT_EQ(overlayRecords(back.overlays()), overlayRecords(look.overlays()));
    // The parts match by value, yet the looks as wholes differ. Tests that need to compare
    // overlays therefore go through overlayRecords.
    EXPECT_FALSE(back == look) << "overlays read back are new overlays";
    auto rewritten = lookFolder("rewritten.look");
    ASSERT_TRUE(back.write(rewritten));
    // These three files must come out byte for byte the same from the look read back. toolGroups
    // and overlays are not held to that here; their content is compared by value above.
    for (const char *file : {"metadata", "graphics", "cube"})
        EXPECT_EQ(fileText(rewritten / file), fileText(folder / file)) << file;

    // jq, a JSON reader of its own, reads every JSON file and sees the forms.
    for (const char *file : {"metadata", "toolGroups", "graphics", "overlays"}) {
        // Without -r, jq prints the type as a JSON string, so the quotes are part of the expected
        // output. The path is in single quotes for the shell.
        auto out = look_tests::shellOutput("jq -c type '" + (folder / file).string() + "'");
        EXPECT_EQ(out, std::string(file) == "overlays" ? "\"array\"\n" : "\"object\"\n") << file;
    }
    EXPECT_EQ(look_tests::shellOutput("jq -r .name '" + (folder / "metadata").string() + "'"), "Kodachrome 64\n");
    EXPECT_EQ(look_tests::shellOutput("jq -r '.effects | length' '" + (folder / "toolGroups").string() + "'"), "2\n");
    // The file is one flat array in which each overlay is followed by its constraint, so three
    // overlays give 6 elements.
    EXPECT_EQ(look_tests::shellOutput("jq -r 'length' '" + (folder / "overlays").string() + "'"), "6\n");
    // Keeps the overlay records by their overlayType key, which drops the constraints between
    // them, and sorts the types so that the order of the overlays in the file does not matter.
    EXPECT_EQ(look_tests::shellOutput("jq -r '[.[] | select(type == \"object\" and has(\"overlayType\")) | .overlayType.type] | sort | join(\",\")' '" +
                        (folder / "overlays").string() + "'"),
              "dateoverlay,text,timecode\n");
}

TEST(LookPackage, WritingReplacesAWholePackageOrNothing)
{
    auto folder = lookFolder("replace.look");
    auto look = fixtureLook();
    ASSERT_TRUE(look.write(folder));
    auto bare = bareLook("Bare");
    // Writes a smaller package over a full one. A write that only overwrote matching files would
    // leave the old cube behind, and the bare look would then be read with it.
    ASSERT_TRUE(bare.write(folder));
    EXPECT_FALSE(fs::exists(folder / "cube")) << "the old package's files are gone";
    EXPECT_EQ(CustomLook::fromURL(folder)->name(), "Bare");

    // NaN has no form in JSON, so this look fails while it is being written, with a good package
    // already at the destination.
    auto broken = bareLook("Broken", std::numeric_limits<double>::quiet_NaN());
    auto written = broken.write(folder);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().failure, LookFileError::Failure::unwritable);
    EXPECT_EQ(CustomLook::fromURL(folder)->name(), "Bare") << "a failed write leaves the stored package";
    // Looks through the shared parent folder, since a write that failed must not leave its
    // unfinished package beside the real one.
    for (const auto &entry : fs::directory_iterator(folder.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

TEST(LookPackage, OptionalPartsAbsorbDamage)
{
    auto folder = lookFolder("damaged.look");
    ASSERT_TRUE(fixtureLook().write(folder));
    auto overlays = json::parse(fileText(folder / "overlays"));
    // Element 0 is the first overlay's record and element 1 its constraint. With the type unknown,
    // that pair is dropped and two of the three overlays remain.
    overlays[0]["overlayType"]["type"] = "balloon";  // the first overlay only
    putFile(folder / "overlays", overlays.dump());
    putFile(folder / "cube", std::string("LUT_3D_SIZE 2\n\xff\xfe\n"));
    auto tools = json::parse(fileText(folder / "toolGroups"));
    // The map is stored as alternating keys and values, so one more element leaves a key without a
    // value. The whole hslColorMap is then given up, while toneValues in the same file is still
    // read.
    tools["hslColorMap"].push_back(json::object());  // odd length
    putFile(folder / "toolGroups", tools.dump());
    putFile(folder / "graphics", R"({"icon":"not base64!"})");

    auto read = CustomLook::read(folder);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->look.overlays().size(), 2u) << "only the bad overlay is left out";
    EXPECT_FALSE(read->look.cube());
    EXPECT_FALSE(read->look.toolGroups().hslColorMap);
    EXPECT_TRUE(read->look.toolGroups().toneValues);
    EXPECT_FALSE(read->look.graphics().icon);
    std::string report;
    for (const auto &line : read->skipped)
        report += line + "\n";
    // The index in the report is the position in the stored array, which leads a reader straight
    // to the damaged record.
    EXPECT_NE(report.find("overlays[0]: Invalid overlay type"), std::string::npos) << report;
    EXPECT_NE(report.find("cube"), std::string::npos) << report;
    EXPECT_NE(report.find("graphics.icon"), std::string::npos) << report;
}

// A cube the reader refuses leaves the look without a cube (it is still read), and the
// reason names the line, both in what was left out and as the cube's error.
TEST(LookPackage, ARefusedCubeIsNamedWithItsLine)
{
    const std::string eight = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n";
    const struct {
        const char *name;
        std::string cube;
        lutrix::ReadErrorCode code;
        const char *line;
    } cases[] = {
        {"a NaN", "TITLE \"x\"\nLUT_3D_SIZE 2\n" + eight.substr(0, 12) + "nan 0 0\n" + eight.substr(12),
         lutrix::ReadErrorCode::nonFiniteValue, "line 5: nan 0 0"},
        {"size 0", "LUT_3D_SIZE 0\n", lutrix::ReadErrorCode::sizeZero, "line 1: LUT_3D_SIZE 0"},
        {"size 257", "# big\nLUT_3D_SIZE 257\n" + eight, lutrix::ReadErrorCode::sizeTooLarge, "line 2: LUT_3D_SIZE 257"},
    };
    for (const auto &c : cases) {
        auto folder = lookFolder(std::string("cube-") + c.name + ".look");
        ASSERT_TRUE(fixtureLook().write(folder));
        putFile(folder / "cube", c.cube);
        auto read = CustomLook::read(folder);
        ASSERT_TRUE(read) << c.name;
        EXPECT_FALSE(read->look.cube()) << c.name;
        ASSERT_TRUE(read->cubeError) << c.name;
        EXPECT_EQ(read->cubeError->code, c.code) << c.name;
        EXPECT_NE(read->cubeError->message().find(c.line), std::string::npos) << c.name << ": " << read->cubeError->message();
        // Exactly one entry shows that the refused cube did not take other parts of the package
        // with it.
        ASSERT_EQ(read->skipped.size(), 1u) << c.name;
        EXPECT_EQ(read->skipped[0], "cube: " + read->cubeError->message()) << c.name;
    }
    // A cube that reads carries no error.
    auto folder = lookFolder("cube-fine.look");
    ASSERT_TRUE(fixtureLook().write(folder));
    auto read = CustomLook::read(folder);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->look.cube());
    // cubeError is empty when the cube was read, so callers can use it to tell a refused cube from
    // a good one.
    EXPECT_FALSE(read->cubeError);
}

TEST(LookPackage, RequiredPartsDecideWhetherThereIsALook)
{
    // Each row damages a package that has just been written whole, so the failure it expects can
    // only come from that damage.
    struct Row {
        const char *name;
        std::function<void(const fs::path &)> damage;
        LookFileError::Failure failure;
    };
    // Makes a damage function that parses one file, changes it and writes it back. The returned
    // function captures by value, because it runs after edit has returned and its parameters are
    // gone.
    auto edit = [](const char *file, std::function<void(json &)> change) {
        return [=](const fs::path &folder) {
            auto j = json::parse(fileText(folder / file));
            change(j);
            putFile(folder / file, j.dump());
        };
    };
    // An absent file is missing, but an absent key within a file is malformed. One unknown effect
    // refuses the whole look, unlike an unknown overlay, which is merely left out. The last row
    // holds 1,048,576 spaces, which is not JSON either, yet it must be reported as too large: the
    // size is judged before the content.
    const Row rows[] = {
        {"no toolGroups", [](const fs::path &f) { fs::remove(f / "toolGroups"); }, LookFileError::Failure::missing},
        {"no effects", edit("toolGroups", [](json &j) { j.erase("effects"); }), LookFileError::Failure::malformed},
        {"unknown effect", edit("toolGroups", [](json &j) { j["effects"][0]["effect"]["name"] = "kaleidoscope"; }),
         LookFileError::Failure::malformed},
        {"lutIntensity a text", edit("metadata", [](json &j) { j["lutIntensity"] = "0.5"; }),
         LookFileError::Failure::malformed},
        {"id not a UUID", edit("metadata", [](json &j) { j["id"] = "E621E1F8"; }), LookFileError::Failure::malformed},
        {"metadata not JSON", [](const fs::path &f) { putFile(f / "metadata", "{\"name\":"); },
         LookFileError::Failure::malformed},
        {"metadata nested deep", [](const fs::path &f) { putFile(f / "metadata", std::string(20000, '[')); },
         LookFileError::Failure::malformed},
        {"metadata a folder", [](const fs::path &f) { fs::remove(f / "metadata"); fs::create_directory(f / "metadata"); },
         LookFileError::Failure::notAFile},
        {"metadata too large", [](const fs::path &f) { putFile(f / "metadata", std::string(1 << 20, ' ')); },
         LookFileError::Failure::tooLarge},
    };
    for (const auto &row : rows) {
        auto folder = lookFolder(std::string("required-") + row.name);
        ASSERT_TRUE(fixtureLook().write(folder));
        row.damage(folder);
        auto read = CustomLook::read(folder);
        ASSERT_FALSE(read) << row.name;
        EXPECT_EQ(read.error().failure, row.failure) << row.name << ": " << read.error().description();
    }
    auto null = lookFolder("null-intensity.look");
    ASSERT_TRUE(fixtureLook().write(null));
    // edit returns a function, which is called at once on this folder. A null intensity counts as
    // absent and the look is read, whereas the text "0.5" in the table above makes the metadata
    // malformed.
    edit("metadata", [](json &j) { j["lutIntensity"] = nullptr; })(null);
    auto read = CustomLook::read(null);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->look.metadata().lutIntensity);
}

TEST(LookPackage, LinksAreRefusedWhereverTheyStand)
{
    auto outside = lookFolder("outside-secret");
    // A plain file, not a package. Its content would do as metadata, so when the link to it is
    // refused, the link is the reason and not what it leads to.
    putFile(outside, R"({"name":"secret","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");

    auto linkedFile = lookFolder("linked-file.look");
    ASSERT_TRUE(fixtureLook().write(linkedFile));
    fs::remove(linkedFile / "metadata");
    fs::create_symlink(outside, linkedFile / "metadata");
    auto read = CustomLook::read(linkedFile);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().failure, LookFileError::Failure::symlink);

    fs::remove(linkedFile / "overlays");
    fs::create_symlink(outside, linkedFile / "overlays");
    // The link has to go before the new metadata is written: opening it for writing would follow
    // the link and overwrite the file outside.
    fs::remove(linkedFile / "metadata");
    putFile(linkedFile / "metadata", R"({"name":"mine","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    read = CustomLook::read(linkedFile);
    ASSERT_TRUE(read) << "an optional part that is a link is left out";
    EXPECT_TRUE(read->look.overlays().empty());

    auto linkedFolder = lookFolder("linked-folder.look");
    // The target is the package that was just read with success, so this refusal is due to the
    // package folder itself being a link.
    fs::create_directory_symlink(linkedFile, linkedFolder);
    read = CustomLook::read(linkedFolder);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().failure, LookFileError::Failure::symlink);

    auto regular = lookFolder("regular-file.look");
    putFile(regular, "{}");
    read = CustomLook::read(regular);
    ASSERT_FALSE(read);
    // A plain file where the package should be has a failure of its own, distinct from notAFile,
    // which is for a folder standing in a file's place.
    EXPECT_EQ(read.error().failure, LookFileError::Failure::notAFolder);
}

TEST(LookPackage, AHugeImageHeaderIsRefusedBeforeDecoding)
{
    // A PNG signature and an IHDR of 40,000 × 40,000 (6.4 GB of pixels), then garbage.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width and height follow as four bytes each, highest byte first: 40,000 is 0x9C40, so each
    // side is written as 00 00 9C 40.
    for (std::uint32_t side : {40000u, 40000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(char((side >> shift) & 0xff));
    // Five more bytes complete the 13 the header announces (8 for the sides, 5 here): 8 bits per
    // channel, RGBA, and three zeros. The length is passed because the literal contains zero
    // bytes. Filler stands where the checksum and the pixel data belong, so tooLarge shows that
    // the sides were judged first.
    png += std::string("\x08\x06\0\0\0", 5) + std::string(64, 'x');
    std::vector<std::uint8_t> bytes(png.begin(), png.end());
    auto decoded = platform::image::decodePNG(bytes, platform::image::PNGCaps{});
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), platform::image::PNGError::tooLarge);

    auto folder = lookFolder("huge-icon.look");
    ASSERT_TRUE(fixtureLook().write(folder));
    putFile(folder.parent_path() / "huge.png", png);
    // -w0 keeps the output on one line, so no line breaks get into the text that becomes the icon.
    auto base64 = look_tests::shellOutput("base64 -w0 '" + (folder.parent_path() / "huge.png").string() + "'");
    putFile(folder / "graphics", json{{"icon", base64}}.dump());
    auto read = CustomLook::read(folder);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->look.graphics().icon);
    ASSERT_FALSE(read->skipped.empty());
    // The icon is optional, so the look is still read, and the reason in the report is the size
    // and not damaged data.
    EXPECT_NE(read->skipped.front().find("larger than allowed"), std::string::npos) << read->skipped.front();
}

TEST(LookPackage, AFolderHoldingOnePackageReadsIt)
{
    auto outer = lookFolder("holder");
    fs::create_directories(outer);
    // The package lies one level down, and the outer folder has no files of its own. Reading the
    // outer folder has to find the single package in it.
    ASSERT_TRUE(fixtureLook().write(outer / "Mine.look"));
    auto read = CustomLook::read(outer);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->look.name(), "Kodachrome 64");
}

TEST(LookPackage, OptionalMapsKeepTheirAbsenceAndCurvesComeBackEmpty)
{
    auto bare = bareLook("Bare");
    auto document = bare.document();
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->contains("cube"));
    // The document maps file names to bytes, so the same content can be examined and read back
    // without touching the disk.
    auto tools = json::parse(std::string(document->at("toolGroups").begin(), document->at("toolGroups").end()));
    EXPECT_TRUE(tools.at("colorSliders").is_null());
    EXPECT_TRUE(tools.at("hslColorMap").is_null());
    EXPECT_TRUE(tools.at("toneValues").is_null());
    // An absent curveData is written as an empty array, while the other three maps are written as
    // null.
    EXPECT_EQ(tools.at("curveData"), json::array());
    auto read = CustomLook::fromDocument(*document);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->look.toolGroups().colorSliderValues);
    // The empty array reads back as a map that is present but empty, so the difference between no
    // curves and empty curves does not survive storage. Code after a read must not take a present
    // curveData to mean that there are curves.
    ASSERT_TRUE(read->look.toolGroups().curveData);
    EXPECT_TRUE(read->look.toolGroups().curveData->empty());
    EXPECT_FALSE(read->look.cube());
}

TEST(LookPackage, DuplicatesAreDeepCopiesUnderNewIds)
{
    auto look = fixtureLook();
    auto copy = look.duplicate();
    EXPECT_EQ(copy.name(), "Kodachrome 64-copy");
    // The suffix is added to whatever the name is, so a copy of a copy carries it twice.
    EXPECT_EQ(copy.duplicate().name(), "Kodachrome 64-copy-copy");
    EXPECT_NE(copy.id(), look.id());
    EXPECT_EQ(copy.metadata().lutIntensity, 0.75);
    auto bare = bareLook("Bare");
    // A look without an intensity gets 1.0 in its duplicate, so the duplicate's metadata can
    // differ from the source in more than name and id.
    EXPECT_EQ(bare.duplicate().metadata().lutIntensity, 1.0);
    ASSERT_EQ(copy.toolGroups().effects.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy.toolGroups().effects[i].id(), look.toolGroups().effects[i].id());
        // Compares node pointers. A new id over a shared node would not be enough, since edits to
        // the copy's attributes would then change the original.
        EXPECT_NE(copy.toolGroups().effects[i].effect(), look.toolGroups().effects[i].effect());
    }
    EXPECT_EQ(overlayRecords(copy.overlays()), overlayRecords(look.overlays()));
    // Every copied overlay is checked against every original, 3 × 3 = 9 pairs, so the test does
    // not depend on the two maps listing their overlays in the same order.
    for (const auto &[overlay, constraint] : copy.overlays())
        for (const auto &[original, _] : look.overlays())
            EXPECT_NE(overlay->content(), original->content()) << "editing the copy leaves the look";
}

}  // namespace
}  // namespace patinor
