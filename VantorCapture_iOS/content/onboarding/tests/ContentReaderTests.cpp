// The page-list and release-notes readers: one list that must read, then one change
// a row; the shipped files of the content folder; the folder's image lookup.
#include <App/OnboardingContent/ContentResources.h>
#include <App/OnboardingContent/OnboardingContent.h>
#include <App/OnboardingContent/ReleaseNotes.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using app::ContentReadError;
using Kind = ContentReadError::Kind;
namespace fs = std::filesystem;

// A view, not a copy: the text must outlive the span. A temporary passed inside a reader call
// lives until that call's full expression ends, which is long enough here.
std::span<const std::uint8_t> bytesOf(const std::string &text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The body goes straight into the root dictionary, so it must be a run of key and value elements.
std::string plist(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// Items are not escaped, so a text with "&" or "<" would break the XML. An empty item still
// becomes an element and keeps its place in the array.
std::string strings(std::initializer_list<const char *> items)
{
    std::string out = "<array>";
    for (const char *item : items)
        out += std::string("<string>") + item + "</string>";
    return out + "</array>";
}

// The value is raw plist XML with its own tags, which lets a test swap in a number or an array
// where a text belongs.
struct PageListField {
    std::string key, value;
};

// A valid list of two pages unless told otherwise. A key in `drop` is left out even if `replace`
// names it too, and a replacement for a key that is not among the fields has no effect.
std::string pageList(std::vector<PageListField> replace = {}, std::vector<std::string> drop = {})
{
    std::vector<PageListField> fields = {
        {"Onboarding Title", "<string>Audio Controls</string>"},
        {"Title", strings({"Choose", "Set"})},
        {"Surtitle", strings({"NEW", ""})},
        {"ImageName", strings({"", "no-such-image"})},
        {"Description", strings({"", "Rates"})},
        {"ButtonTitle", strings({"", "Learn"})},
        {"ButtonURL", strings({"", "https://vantor.com/a"})},
    };
    std::string body;
    for (auto &f : fields) {
        if (std::find(drop.begin(), drop.end(), f.key) != drop.end())
            continue;
        for (auto &r : replace)
            if (r.key == f.key)
                f.value = r.value;
        body += "<key>" + f.key + "</key>" + f.value;
    }
    return plist(body);
}

// Page i takes entry i of every array, while the list's one title is repeated on each page as its
// campaign name. The defaults put an empty text on one page and a filled one on the other for most
// keys, so both outcomes show.
TEST(PageListReader, ReadsParallelArraysIntoPagesWithEmptyTextsAsNone)
{
    const auto pages = app::OnboardingContent::read(bytesOf(pageList()));
    ASSERT_TRUE(pages) << pages.error().text();
    ASSERT_EQ(pages->size(), 2u);
    const auto &a = (*pages)[0];
    const auto &b = (*pages)[1];
    EXPECT_EQ(a.campaignName, "Audio Controls");
    EXPECT_EQ(b.campaignName, "Audio Controls");
    EXPECT_EQ(a.title, "Choose");
    EXPECT_EQ(a.surtitle, "NEW");
    EXPECT_EQ(b.surtitle, std::nullopt);
    EXPECT_EQ(a.description, std::nullopt);
    EXPECT_EQ(b.description, "Rates");
    EXPECT_EQ(a.buttonTitle, std::nullopt);
    EXPECT_EQ(a.buttonUrl, std::nullopt) << "an empty address is none";
    EXPECT_EQ(b.buttonUrl, "https://vantor.com/a");
    EXPECT_EQ(b.image, std::nullopt) << "a name without a file gives no image";
    // The list has no keys for these three, so they must stay unset.
    EXPECT_FALSE(a.couponCode || a.copyCouponText || a.expirationText);
}

// Each row breaks one thing, so the kind and detail can come only from that. The last row gives
// one surtitle for two titles, which is refused rather than filled up.
TEST(PageListReader, RefusesEachBrokenPartWithItsKind)
{
    // `detail` need only occur somewhere in the error's detail; an empty one matches whatever the
    // reader says.
    const struct {
        const char *name;
        std::string text;
        Kind kind;
        const char *detail;
    } rows[] = {
        {"not a property list", "not a plist", Kind::notADictionary, ""},
        {"root is an array", "<plist version=\"1.0\"><array/></plist>", Kind::notADictionary, "root is array"},
        {"no list title", pageList({}, {"Onboarding Title"}), Kind::missingKey, "Onboarding Title"},
        {"no addresses", pageList({}, {"ButtonURL"}), Kind::missingKey, "ButtonURL"},
        {"title is a number", pageList({{"Onboarding Title", "<integer>4</integer>"}}), Kind::wrongType,
         "Onboarding Title"},
        {"titles not an array", pageList({{"Title", "<string>x</string>"}}), Kind::wrongType, "Title"},
        {"a number among texts", pageList({{"Description", "<array><string/><integer>1</integer></array>"}}),
         Kind::wrongType, "Description[1]"},
        {"short array", pageList({{"Surtitle", strings({"only one"})}}), Kind::badValue, "Surtitle: 1 entries for 2"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto pages = app::OnboardingContent::read(bytesOf(row.text));
        // Must stop the test here: error() may not be called on a result that holds pages.
        ASSERT_FALSE(pages);
        EXPECT_EQ(pages.error().kind, row.kind) << pages.error().text();
        EXPECT_NE(pages.error().detail.find(row.detail), std::string::npos) << pages.error().text();
    }
}

// The titles set the number of pages. Other arrays may be longer, and with no titles the result is
// an empty list, not an error.
TEST(PageListReader, LongerArraysAndNoTitlesAreFine)
{
    // Three addresses for two titles: "extra" belongs to no page and is ignored.
    auto longer = app::OnboardingContent::read(bytesOf(pageList({{"ButtonURL", strings({"", "", "extra"})}})));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->size(), 2u);
    // Only the list's own title keeps its text here; the six arrays are all empty.
    const auto empty = pageList({{"Title", "<array/>"},
                                 {"Surtitle", "<array/>"},
                                 {"ImageName", "<array/>"},
                                 {"Description", "<array/>"},
                                 {"ButtonTitle", "<array/>"},
                                 {"ButtonURL", "<array/>"}});
    auto none = app::OnboardingContent::read(bytesOf(empty));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Points the content lookup at a temporary folder. That setting is shared by the whole process, so
// it has to be taken back after each test.
class ContentFolderTest : public ::testing::Test {
protected:
    // The folder is not emptied first, and files of an earlier test may still be in it. New tests
    // should use file names that no other test relies on being absent.
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / "content";
        fs::create_directories(folder_ / "images");
        app::setContentResourcesDirectory(folder_);
    }
    // Without this the ShippedContent tests, run later in the same process, would look for the
    // shipped lists in the temporary folder.
    void TearDown() override { app::setContentResourcesDirectory(std::nullopt); }
    // `name` is relative to the folder, and its parent must already exist. The stream is a
    // temporary, so the file is closed and complete when the call returns.
    void write(const fs::path &name, const std::string &text)
    {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    fs::path folder_;
};

// load() gives nothing for a missing list and for a broken one alike; the kind of error is seen
// only through read().
TEST_F(ContentFolderTest, LoadsByNameFindsImagesAndGivesNothingForMissingOrBrokenLists)
{
    write("images/mic.png", "png");
    write("Audio.plist", pageList({{"ImageName", strings({"mic", ""})}}));
    write("Broken.plist", pageList({}, {"Title"}));
    const auto pages = app::OnboardingContent::load("Audio");
    ASSERT_TRUE(pages);
    // The list says "mic", and the page holds the full path of the file found for it.
    EXPECT_EQ((*pages)[0].image, (folder_ / "images/mic.png").string());
    EXPECT_EQ((*pages)[1].image, std::nullopt);
    EXPECT_EQ(app::OnboardingContent::load("Broken"), std::nullopt);
    EXPECT_EQ(app::OnboardingContent::load("Missing"), std::nullopt);
    // Names stay inside the folder.
    write("../Outside.plist", pageList());
    // The file just written is a valid list and does exist one level up, so only the form of the
    // name can make this fail.
    EXPECT_EQ(app::OnboardingContent::load("../Outside"), std::nullopt);
    // This path leads back to the mic.png written above, as the folder itself is called "content".
    // It is refused all the same.
    EXPECT_EQ(app::contentImage("../content/images/mic"), std::nullopt);
}

// A name finds its PNG first, then a JPEG; the plain file before its "@2x" and "@3x".
TEST_F(ContentFolderTest, AnImageNameFindsItsFileInOrder)
{
    // The "photo" row shows that the type counts before the scale: a PNG at "@3x" beats a plain
    // JPEG. The "other" row lists endings that are not looked for: ".gif", "@4x" and ".jpeg".
    const struct {
        const char *name;
        std::vector<const char *> files;
        const char *found;  // nullptr: none
    } rows[] = {
        {"plain", {"plain.png", "plain@2x.jpg"}, "plain.png"},
        {"scaled", {"scaled@3x.png", "scaled@2x.png"}, "scaled@2x.png"},
        {"photo", {"photo.jpg", "photo@3x.png"}, "photo@3x.png"},
        {"page", {"page@2x.jpg"}, "page@2x.jpg"},
        {"other", {"other.gif", "other@4x.jpg", "other.jpeg"}, nullptr},
    };
    for (const auto &row : rows) {
        // Each row has a stem of its own, so files left by the rows before it cannot match.
        for (const char *file : row.files)
            write(fs::path("images") / file, "x");
        const auto found = app::contentImage(row.name);
        if (row.found)
            EXPECT_EQ(found, folder_ / "images" / row.found) << row.name;
        else
            EXPECT_EQ(found, std::nullopt) << row.name;
    }
}

// The other lists here are XML; this one checks that the same load() also takes the binary form.
TEST_F(ContentFolderTest, ReadsABinaryListWrittenByPythonsPlistlib)
{
    // Copied into the folder because load() looks a list up by name there.
    fs::copy_file(fs::path(VANTOR_TEST_DATA_DIR) / "BinaryList.plist", folder_ / "BinaryList.plist");
    const auto pages = app::OnboardingContent::load("BinaryList");
    ASSERT_TRUE(pages);
    ASSERT_EQ(pages->size(), 2u);
    EXPECT_EQ((*pages)[0].campaignName, "Binary List");
    EXPECT_EQ((*pages)[0].description, "first");
    EXPECT_EQ((*pages)[1].buttonUrl, "https://example.com/b");
}

// Runs without a folder override, on the content the program finds by itself. A list that no
// longer reads fails here, though in the app it would just show nothing.
TEST(ShippedContent, EveryPageListAndTheRunningVersionsNotesRead)
{
    for (const char *name : {"NewFeature_iOS14Audio", "NewFeature_SlowShutter", "NewFeature_Timelapse",
                             "NewFeature_Presets", "NewFeature_Osmo"}) {
        const auto pages = app::OnboardingContent::load(name);
        ASSERT_TRUE(pages) << name;
        EXPECT_FALSE(pages->empty()) << name;
    }
    // Ties the notes to the version: raising VANTOR_APP_VERSION needs a matching list, for example
    // 5_7_1 for 5.7.1, or this fails.
    EXPECT_TRUE(app::loadReleaseInfo(app::releaseNotesName(VANTOR_APP_VERSION)))
        << "release notes for " << VANTOR_APP_VERSION;
    EXPECT_EQ(app::OnboardingContent::osmoTroubleshooting().size(), 1u);
    EXPECT_EQ(app::OnboardingContent::osmoTroubleshooting()[0].surtitle, "OSMO TROUBLESHOOTING");
}

// Follows the same rules for `replace` and `drop` as pageList. The default notes hold both "video"
// and "Video" to show that category keys are matched by exact case.
std::string releaseNotes(std::vector<PageListField> replace = {}, std::vector<std::string> drop = {})
{
    std::vector<PageListField> fields = {
        {"Version", "<string>5.7.1</string>"},
        {"Timestamp", "<string>2026-05-01T09:30:00Z</string>"},
        {"Announcer", "<string>Jonas</string>"},
        {"Notification", "<string>Headline</string>"},
        {"Blurb", "<string>Intro</string>"},
        {"Notes", "<dict><key>bugfix</key>" + strings({"fixed"}) + "<key>video</key>" + strings({"v1", "v2"}) +
                      "<key>Video</key>" + strings({"dropped"}) + "</dict>"},
    };
    std::string body;
    for (auto &f : fields) {
        if (std::find(drop.begin(), drop.end(), f.key) != drop.end())
            continue;
        for (auto &r : replace)
            if (r.key == f.key)
                f.value = r.value;
        body += "<key>" + f.key + "</key>" + f.value;
    }
    return plist(body);
}

// An installed program (<prefix>/bin) reads <prefix>/share/vantor-capture/content;
// one in a build tree, with no such folder beside it, falls back.
TEST(ShippedContent, AnInstalledProgramFindsItsPrefixsCopy)
{
    namespace fs = std::filesystem;
    const fs::path prefix = fs::temp_directory_path() / "content-prefix";
    // A run that was cut short may have left the share folder behind, which would make the first
    // check below fail.
    fs::remove_all(prefix);
    fs::create_directories(prefix / "bin");
    // No program file is ever created in bin; the lookup works from the path it is given.
    EXPECT_EQ(app::installedContentDirectory(prefix / "bin" / "VantorCapture"), std::nullopt);
    fs::create_directories(prefix / "share/vantor-capture/content");
    EXPECT_EQ(app::installedContentDirectory(prefix / "bin" / "VantorCapture"),
              (prefix / "share/vantor-capture/content").lexically_normal());
    fs::remove_all(prefix);
}

// The expected time is written out as days, hours and minutes, so it does not depend on the parser
// under test.
TEST(ReleaseNotesReader, ReadsTheRecordAndDropsUnknownCategories)
{
    const auto info = app::readReleaseInfo(bytesOf(releaseNotes()));
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->version, "5.7.1");
    EXPECT_EQ(info->announcer, app::ReleaseAnnouncer::jonas);
    EXPECT_EQ(info->notificationText, "Headline");
    EXPECT_EQ(info->blurb, "Intro");
    // 2026-05-01T09:30:00Z, counted apart: 20574 days after 1970-01-01.
    EXPECT_DOUBLE_EQ(info->releaseTimestamp, 20574.0 * 86400 + 9 * 3600 + 30 * 60);
    ASSERT_EQ(info->notes.size(), 2u) << "\"Video\" names no category";
    // Display order is the enumeration's: video before bug fixes.
    EXPECT_EQ(info->notes.begin()->first, app::AppFeatureType::video);
    EXPECT_EQ(info->notes.at(app::AppFeatureType::video), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_EQ(app::releaseNotesName("5.7.1"), "5_7_1");
}

// No part is optional: one bad value, wrong type or missing key loses the record. A timestamp must
// be a text, so even a correct plist date element is the wrong type.
TEST(ReleaseNotesReader, RefusesTheWholeRecordForOneBrokenPart)
{
    const struct {
        const char *name;
        std::string text;
        Kind kind;
    } rows[] = {
        {"unknown announcer", releaseNotes({{"Announcer", "<string>Nobody</string>"}}), Kind::badValue},
        {"date without zone", releaseNotes({{"Timestamp", "<string>2026-05-01T09:30:00</string>"}}), Kind::badValue},
        {"no such day", releaseNotes({{"Timestamp", "<string>2026-02-30T09:30:00Z</string>"}}), Kind::badValue},
        {"date as a plist date", releaseNotes({{"Timestamp", "<date>2026-05-01T09:30:00Z</date>"}}), Kind::wrongType},
        {"no blurb", releaseNotes({}, {"Blurb"}), Kind::missingKey},
        {"no notes", releaseNotes({}, {"Notes"}), Kind::missingKey},
        {"notes an array", releaseNotes({{"Notes", strings({"x"})}}), Kind::wrongType},
        {"a note list of numbers", releaseNotes({{"Notes", "<dict><key>photo</key><array><integer>1</integer></array></dict>"}}),
         Kind::wrongType},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto info = app::readReleaseInfo(bytesOf(row.text));
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().kind, row.kind) << info.error().text();
    }
}

// The first three rows are one instant written in three zones: 01:00 at -08:30 is 09:30 UTC, as is
// 11:30 at +02:00.
TEST(ReleaseNotesReader, InternetDateTimesAgainstTheCalendar)
{
    using namespace std::chrono;
    // Seconds since 1970 for a UTC date and time, taken from the standard calendar types.
    const auto at = [](int y, unsigned m, unsigned d, int h, int min, int s) {
        return double(sys_days(year(y) / month(m) / day(d)).time_since_epoch().count()) * 86400 + h * 3600 + min * 60 + s;
    };
    const struct {
        const char *text;
        std::optional<double> seconds;
    } rows[] = {
        {"2026-05-01T09:30:00Z", at(2026, 5, 1, 9, 30, 0)},
        {"2026-05-01T11:30:00+02:00", at(2026, 5, 1, 9, 30, 0)},
        {"2026-05-01T01:00:00-08:30", at(2026, 5, 1, 9, 30, 0)},
        {"2024-02-29T00:00:00.25Z", at(2024, 2, 29, 0, 0, 0) + 0.25},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2026-05-01 09:30:00Z", std::nullopt},
        {"2026-05-01T24:00:00Z", std::nullopt},
        {"2026-05-01T09:30:00Zjunk", std::nullopt},
        {"2026-05-01T09:30:00.Z", std::nullopt},
        {"", std::nullopt},
    };
    // Exact comparison works here because whole seconds of this size and the fraction 0.25 have
    // exact double values.
    for (const auto &row : rows)
        EXPECT_EQ(app::parseInternetDateTime(row.text), row.seconds) << row.text;
}

}  // namespace
