/*
 * Checks the preset listing, the lookup by name, the creation date, the JSON form and the widget's
 * choice of preset. The fixture writes small files into a presets folder under the temporary
 * directory and reads them back through the library. Dates are passed in as a function where the
 * order matters, so those results do not depend on the file system. One test saves through the
 * app's own store, which ties the reader to the format that store writes.
 */
#include <ExtensionsShared/WidgetPresets.h>

#include <App/PresetStore/PresetModel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using extensions::WidgetPreset;
using Clock = std::chrono::system_clock;

namespace {

class WidgetPresetFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / "presets";
        fs::create_directories(folder_);
    }
    // The name may contain a subfolder, as in "sub/X.json", but that folder must exist already.
    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    // The id is pasted in as JSON text, so "7" makes an integer and "1.5" would make a fraction.
    // The name is not escaped and must hold no quotes. The further keys show that the reader
    // ignores what it does not know.
    static std::string file(const std::string &name, int mode, const std::string &id = "1")
    {
        return R"({"name":")" + name + R"(","order":0,"captureMode":)" + std::to_string(mode) + R"(,"id":)" + id +
               R"(,"timerState":{"off":{}},"flash":0})";
    }
    std::vector<std::string> listedNames(const extensions::CreationDate &dates = extensions::fileCreationDate) const
    {
        std::vector<std::string> names;
        for (const auto &preset : extensions::loadWidgetPresets(folder_, dates))
            names.push_back(preset.name);
        return names;
    }

    fs::path folder_;
};

TEST_F(WidgetPresetFolder, KeepsOnlyFilesThatDecodeWhateverTheirNames)
{
    write("Night.json", file("Night", 0));
    write("NoExtension", file("NoExtension", 1));
    write("IntegerId.json", file("IntegerId", 2, "7"));
    write(".Hidden.json", file("Hidden", 0));
    write("notes.txt", "just text");
    write("NoMode.json", R"({"name":"NoMode","id":1})");
    write("FractionalMode.json", R"({"name":"FractionalMode","captureMode":1.5,"id":1})");
    write("TextMode.json", R"({"name":"TextMode","captureMode":"1","id":1})");
    write("TextId.json", R"({"name":"TextId","captureMode":1,"id":"1"})");
    write("NumberName.json", R"({"name":5,"captureMode":1,"id":1})");
    write("Array.json", R"([{"name":"Array","captureMode":1,"id":1}])");
    // A folder whose name looks like a preset file: it is listed as an entry, then dropped because
    // it is not a regular file.
    fs::create_directory(folder_ / "Folder.json");

    // All entries are undated here, and the map below makes the check independent of their order.
    const auto presets = extensions::loadWidgetPresets(folder_, [](const fs::path &) { return std::nullopt; });
    std::map<std::string, WidgetPreset> byName;
    for (const auto &preset : presets)
        byName[preset.name] = preset;
    ASSERT_EQ(byName.size(), 3u) << ::testing::PrintToString(listedNames());
    EXPECT_EQ(byName.at("Night"), (WidgetPreset{"Night", 0, 1.0}));
    EXPECT_EQ(byName.at("NoExtension").captureMode, 1);
    EXPECT_EQ(byName.at("IntegerId").id, 7.0);
}

TEST_F(WidgetPresetFolder, ListsDatedNewestFirstThenUndatedThenByName)
{
    // The dates are fixed offsets from the clock's epoch: B at 10:10, C at 10:05, A and E at
    // 10:00. That gives B, C, A, E, and then the undated 0, D, F, as the digit sorts before the
    // letters.
    const Clock::time_point ten{std::chrono::hours(10)};
    const std::map<std::string, std::optional<Clock::time_point>> dates = {
        {"A", ten},
        {"B", ten + std::chrono::minutes(10)},
        {"C", ten + std::chrono::minutes(5)},
        {"D", std::nullopt},
        {"E", ten},  // the same date as A: by name after it
        {"F", std::nullopt},
        {"0", std::nullopt},
    };
    for (const auto &[name, date] : dates)
        write(name, file(name, 0));
    // Files are written without an extension, so the file name is the key itself. A path not in
    // the table would throw.
    const auto dateOf = [&](const fs::path &path) { return dates.at(path.filename().string()); };
    EXPECT_EQ(listedNames(dateOf), (std::vector<std::string>{"B", "C", "A", "E", "0", "D", "F"}));
}

TEST_F(WidgetPresetFolder, ReadsTheCreationDateTheFileSystemReports)
{
    write("Day", file("Day", 0));
    const auto date = extensions::fileCreationDate(folder_ / "Day");
    // GNU stat's %W: the birth time in seconds, 0 when the file system keeps none.
    const std::string command = "stat -c %W '" + (folder_ / "Day").string() + "'";
    // The stat command serves as a second source for the birth time, so the expected value does
    // not come from the code under test.
    FILE *pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    long long seconds = -1;
    ASSERT_EQ(std::fscanf(pipe, "%lld", &seconds), 1);
    ::pclose(pipe);
    // On a file system without birth times the right answer is no date at all, and the comparison
    // below does not apply.
    if (seconds == 0) {
        EXPECT_FALSE(date.has_value());
        return;
    }
    ASSERT_TRUE(date.has_value());
    // The cast drops the fraction of a second, matching the whole seconds that stat prints.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count(), seconds);
    EXPECT_FALSE(extensions::fileCreationDate(folder_ / "Missing").has_value());
}

TEST_F(WidgetPresetFolder, ListsWhatTheAppsStoreWrote)
{
    app::PresetModel store(folder_);
    auto preset = app::Preset::draft();
    // The non-ASCII letter checks that the name comes through the store's file and the decoder
    // unchanged.
    preset.name = "Night Sky é";
    preset.captureModeType = app::CaptureModeType::timelapse;
    preset.id = 123.5;
    ASSERT_TRUE(store.save(preset));
    const auto presets = extensions::loadWidgetPresets(folder_);
    ASSERT_EQ(presets.size(), 1u);
    // The time-lapse mode has to arrive as raw value 3, and the fractional id without loss.
    EXPECT_EQ(presets[0], (WidgetPreset{"Night Sky é", 3, 123.5}));
}

TEST_F(WidgetPresetFolder, AMissingFolderListsNothing)
{
    EXPECT_TRUE(extensions::loadWidgetPresets(folder_ / "absent").empty());
    // A folder that exists but holds nothing gives the same empty list as a missing one.
    EXPECT_TRUE(extensions::loadWidgetPresets(folder_).empty());
}

TEST_F(WidgetPresetFolder, ResolvesNamesInTheirOrderAndSkipsNamesTheStoreRefuses)
{
    write("A.json", file("A", 0));
    write("C.json", file("C", 1));
    // The file name and the name inside differ on purpose: the lookup goes by the first and the
    // result carries the second.
    write("Renamed.json", file("Inside", 2));
    write("Broken.json", "{");
    fs::create_directories(folder_ / "sub");
    // This file and the one outside the folder really exist and decode, so an empty result for
    // their names comes from the refusal of the name and not from a missing file.
    write("sub/X.json", file("X", 0));
    fs::create_directories(folder_.parent_path() / "outside");
    std::ofstream(folder_.parent_path() / "outside" / "Y.json") << file("Y", 0);
    write(".Hidden.json", file("Hidden", 0));

    struct Row {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{"A", "B", "C"}, {"A", "C"}},
        {{"C", "A"}, {"C", "A"}},
        {{"A", "A"}, {"A", "A"}},
        {{"Renamed"}, {"Inside"}},
        {{"Broken", "A"}, {"A"}},
        {{"sub/X", "../outside/Y", ".Hidden", "", ".", ".."}, {}},
        {{}, {}},
    };
    for (const Row &row : rows) {
        std::vector<std::string> names;
        for (const auto &preset : extensions::loadWidgetPresets(row.names, folder_))
            names.push_back(preset.name);
        EXPECT_EQ(names, row.expected) << ::testing::PrintToString(row.names);
    }
}

TEST(PresetWidgetModel, SelectsTheExactNameElseTheNewest)
{
    // Position stands for age here: Day comes first and so counts as the newest. The model does
    // not look at the ids.
    const std::vector<WidgetPreset> list = {{"Day", 0, 2}, {"Night", 1, 1}};
    struct Row {
        std::vector<WidgetPreset> presets;
        std::optional<std::string> name;
        std::optional<std::string> expected;
    };
    // A different case ("night") or a trailing space ("Night ") is no match and falls back to Day.
    // With an empty list even a configured name gives nothing.
    const std::vector<Row> rows = {
        {list, "Night", "Night"}, {list, "Day", "Day"},   {list, "night", "Day"}, {list, "Night ", "Day"},
        {list, "Gone", "Day"},    {list, std::nullopt, "Day"}, {{}, "Night", std::nullopt}, {{}, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        extensions::PresetWidgetModel model(row.name);
        model.presets = row.presets;
        EXPECT_EQ(model.numberOfPresetsToShow, 2);
        const auto selected = model.selectedPreset();
        EXPECT_EQ(selected ? std::optional(selected->name) : std::nullopt, row.expected)
            << row.name.value_or("<none>");
    }
}

TEST(WidgetPreset, IconsAndCodingKeys)
{
    const std::vector<std::pair<std::int64_t, std::optional<std::string_view>>> icons = {
        {0, "ico_camera"}, {1, "ico_video"}, {2, "ico_slow_shutter"}, {3, "ico_timelapse"},
        {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto &[mode, icon] : icons)
        EXPECT_EQ(WidgetPreset::icon(mode), icon) << mode;
    // The whole text is compared, so a change in key order or spacing fails too.
    EXPECT_EQ(extensions::encodeWidgetPreset({"N", 2, 1.5}), R"({"name":"N","captureMode":2,"id":1.5})");
    // This number is 2^64 - 1. The parser accepts it as an integer, but it does not fit a signed
    // 64-bit mode, where it would turn into -1.
    EXPECT_EQ(extensions::decodeWidgetPreset(R"({"name":"N","captureMode":18446744073709551615,"id":1})"),
              std::nullopt);
}

}  // namespace
