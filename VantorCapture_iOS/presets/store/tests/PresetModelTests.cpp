// The preset store over a folder of its own per case: what it writes is read back
// with jq, against files written by hand from the Parts.
#include <App/PresetStore/PresetModel.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using app::Preset;
using app::PresetModel;

// A missing file reads as empty text.
std::string readText(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes past the store, which lets a test plant files the store itself would refuse to make.
void writeText(const fs::path &path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// What a command prints on its standard output.
std::string output(const std::string &command)
{
    std::string out;
    // If the shell cannot be started the result stays empty.
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // fread gives the number of bytes it got and 0 at the end. That count is passed on,
        // because the buffer has no terminator.
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Single quotes keep "Slow Mo.json" one word for the shell. The path must not hold a single quote
// itself.
std::string quoted(const fs::path &path) { return "'" + path.string() + "'"; }

// Starts from a draft, so iso is unset and jq shows it as null. The order given here counts only
// for direct saves and updates; add with isUpdate false and replacePresets set their own.
Preset named(std::string name, std::int64_t order = 0)
{
    Preset p = Preset::draft();
    p.name = std::move(name);
    p.order = order;
    return p;
}

std::vector<std::string> names(const std::vector<Preset> &presets)
{
    std::vector<std::string> out;
    for (const auto &p : presets)
        out.push_back(p.name);
    return out;
}

// Copies the names at each call, so later changes to the list do not alter what was recorded. The
// size of updates is the number of notices received.
class RecordingObserver final : public app::PresetObserver {
public:
    void presetsDidUpdate(const std::vector<Preset> &presets) override { updates.push_back(names(presets)); }
    std::vector<std::vector<std::string>> updates;
};

// Each case starts with no folder at all, so the first save of a store also has to create it.
class PresetModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / "presets";
        fs::remove_all(folder_);
    }
    // The plain files the folder holds, hidden ones too.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        // With an error code a missing folder gives an empty list instead of an exception.
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder_, ec))
            out.push_back(entry.path().filename().string());
        // Sorted because a directory is listed in no fixed order; expected lists must be
        // alphabetical too.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path folder_;
};

// Checks the list in preset order, the folder in alphabetical order, then each file against its
// fixture.
TEST_F(PresetModelTest, TheDefaultsAreWrittenAsThePartsGiveThemInThePinnedOrder)
{
    PresetModel model(folder_);
    EXPECT_TRUE(model.currentPresets().empty()) << "no folder yet";
    model.installDefaultPresets();
    EXPECT_EQ(names(model.currentPresets()),
              (std::vector<std::string>{"Cinematic Video", "Hyperlapse", "Slow Mo", "Bulb Light Trails"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"Bulb Light Trails.json", "Cinematic Video.json", "Hyperlapse.json",
                                                 "Slow Mo.json"}));
    for (const std::string name : {"Cinematic Video", "Hyperlapse", "Slow Mo", "Bulb Light Trails"}) {
        SCOPED_TRACE(name);
        const fs::path written = folder_ / (name + ".json");
        const fs::path fixture = fs::path(PRESET_FIXTURES) / ("default-" + name + ".json");
        // keys_unsorted keeps the order in the file, which jq's plain keys would sort away.
        EXPECT_EQ(output("jq -c keys_unsorted " + quoted(written)), output("jq -c keys_unsorted " + quoted(fixture)));
        // Every value as the Part says, but for the moment it was made.
        EXPECT_EQ(output("jq -cS 'del(.id)' " + quoted(written)), output("jq -cS 'del(.id)' " + quoted(fixture)));
        // The id is the time of writing and cannot match a fixture, so only its type is checked.
        EXPECT_EQ(output("jq -r '.id | type' " + quoted(written)), "number\n");
    }
    // A store made later reads them back in their order.
    PresetModel again(folder_);
    EXPECT_EQ(names(again.currentPresets()), names(model.currentPresets()));
}

TEST_F(PresetModelTest, TheDefaultsNeverOverwriteAUsersPresetOfTheSameName)
{
    fs::create_directories(folder_);
    // 120 frames a second against the default's 240 tells at the end which of the two was loaded.
    const std::string mine = R"({"name":"Slow Mo","id":1,"order":0,"captureMode":1,"frameRate":{"fps":120},"timerState":0,"flash":0})";
    writeText(folder_ / "Slow Mo.json", mine);
    PresetModel model(folder_);
    model.installDefaultPresets();
    // Compared as raw text: even writing the same preset again in another layout would fail.
    EXPECT_EQ(readText(folder_ / "Slow Mo.json"), mine);
    const auto &presets = model.currentPresets();
    ASSERT_EQ(presets.size(), 4u);
    // Equality looks at the name alone, so a fresh preset of that name serves as the search key.
    const auto slowMo = std::ranges::find(presets, named("Slow Mo"));
    ASSERT_NE(slowMo, presets.end());
    EXPECT_EQ(slowMo->frameRate, app::VideoFrameRate(120));
}

// Plants one example of each thing a load must pass over among two real presets.
TEST_F(PresetModelTest, FilesThatAreNoPresetHideNoPreset)
{
    PresetModel writer(folder_);
    ASSERT_TRUE(writer.add(named("First"), false));
    ASSERT_TRUE(writer.add(named("Second"), false));
    writeText(folder_ / "notes.txt", "a stray text file\n");
    writeText(folder_ / "NoTimer.json", R"({"name":"NoTimer","flash":0})");
    writeText(folder_ / ".hidden.json", R"({"name":"Hidden","timerState":0,"flash":0})");
    // The name ends like a preset's, but a folder is no regular file and the load does not go down
    // into it.
    fs::create_directories(folder_ / "Subfolder.json");
    writeText(folder_ / "Subfolder.json" / "Inner.json", R"({"name":"Inner","timerState":0,"flash":0})");
    // One byte over the limit, so it is refused for its size before its content is looked at.
    writeText(folder_ / "Huge.json", std::string(app::kMaxPresetFileBytes + 1, ' '));
    // /dev/zero has no end. The link must be passed over by its type, before any attempt to read
    // it.
    fs::create_symlink("/dev/zero", folder_ / "Device.json");

    PresetModel reader(folder_);
    EXPECT_EQ(names(reader.currentPresets()), (std::vector<std::string>{"First", "Second"}));
    const auto loaded = reader.loadStoredPresets();
    // The first test is for an error, the second for a folder that could not be opened.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->size(), 2u);
    // Each regular file that was not listed is named with its reason (hidden files and
    // what is no regular file are not the user's presets).
    std::vector<std::string> skipped;
    for (const auto &file : reader.skippedFiles())
        skipped.push_back(file.fileName);
    std::sort(skipped.begin(), skipped.end());
    // notes.txt is here for its content, not its ending: the load does not look at extensions. The
    // hidden file, the folder and the device link are passed over without a report.
    EXPECT_EQ(skipped, (std::vector<std::string>{"Huge.json", "NoTimer.json", "notes.txt"}));
    // The prefix tells which step refused the file: the reading for the oversized one, the
    // decoding for the others.
    for (const auto &file : reader.skippedFiles())
        EXPECT_TRUE(file.reason.starts_with(file.fileName == "Huge.json" ? "it cannot be read: " : "it is no preset: "))
            << file.fileName << ": " << file.reason;
}

// A save cut short by a kill leaves its temporary beside the presets: the next load
// takes it away (a writer still running keeps its own).
TEST_F(PresetModelTest, ALoadTakesAwayTheTemporaryOfASaveAKillCutShort)
{
    PresetModel writer(folder_);
    ASSERT_TRUE(writer.add(named("First"), false));
    // Makes a process id that belongs to no running process: the child ends at once, and waitpid
    // collects it so that the id is released. The child calls _exit to leave without running the
    // test program's exit handlers.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
        ::_exit(0);
    ::waitpid(killed, nullptr, 0);
    // A temporary's name carries the id of the process that writes it, which is how a load tells
    // an abandoned one from one in use.
    const auto cutShort = ".preset-" + std::to_string(killed) + "-0.tmp";
    const auto beingWritten = ".preset-" + std::to_string(::getpid()) + "-7.tmp";
    writeText(folder_ / cutShort, R"({"name":"Half)");
    // Holds a complete preset on purpose: it stays out of the list for its leading dot, not for
    // broken content.
    writeText(folder_ / beingWritten, R"({"name":"Whole","timerState":0,"flash":0})");
    PresetModel reader(folder_);
    EXPECT_EQ(names(reader.currentPresets()), (std::vector<std::string>{"First"}));
    EXPECT_FALSE(fs::exists(folder_ / cutShort));
    EXPECT_TRUE(fs::exists(folder_ / beingWritten));
}

TEST_F(PresetModelTest, NamesThatCannotNameAFileAreRefused)
{
    PresetModel model(folder_);
    const std::string longest(app::kMaxPresetNameBytes, 'n');
    // The NUL case gives its length, 3, because a string built from the literal alone would stop
    // after "a". The longest name is tested at the limit and one byte above it.
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
        {".hidden", false},
        {"..", false},
        {longest + "n", false},
        {longest, true},
        {"Slow Mo", true},
        {"Zürich 4K", true},
    };
    for (const auto &[name, accepted] : cases) {
        SCOPED_TRACE(name);
        Preset p = named(name);
        const auto saved = model.save(p);
        EXPECT_EQ(saved.has_value(), accepted);
        if (!saved) {
            EXPECT_EQ(saved.error().kind, app::PresetError::Kind::failedToSave);
            EXPECT_FALSE(saved.error().message.empty());
            // add must refuse as well, since it stores through save.
            EXPECT_FALSE(model.add(p, false));
        }
    }
    EXPECT_EQ(files().size(), 3u) << "only the accepted names are files";
    PresetModel reader(folder_);
    // The accepted names must also be readable again, the longest one and the one with an umlaut
    // included.
    EXPECT_EQ(reader.currentPresets().size(), 3u);
}

// Covers both outcomes of a write: a full replacement, and a refusal that changes nothing.
TEST_F(PresetModelTest, WritesLeaveTheWholeOldFileOrTheWholeNewOne)
{
    PresetModel model(folder_);
    Preset p = named("Kept");
    ASSERT_TRUE(model.save(p));
    const std::string before = readText(folder_ / "Kept.json");
    p.iso = 800;
    ASSERT_TRUE(model.save(p));
    EXPECT_EQ(files(), std::vector<std::string>{"Kept.json"}) << "no temporary file stays";
    EXPECT_EQ(output("jq '.iso' " + quoted(folder_ / "Kept.json")), "800\n");

    // A file that cannot take the new version keeps what it holds, and no
    // temporary file stays beside it.
    fs::create_directories(folder_ / "Blocked.json" / "inside");
    Preset blocked = named("Blocked");
    const auto refused = model.save(blocked);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, app::PresetError::Kind::failedToSave);
    EXPECT_TRUE(fs::is_directory(folder_ / "Blocked.json" / "inside"));
    EXPECT_EQ(files(), (std::vector<std::string>{"Blocked.json", "Kept.json"}));
    EXPECT_NE(readText(folder_ / "Kept.json"), before);
}

TEST_F(PresetModelTest, AddRemoveAndReplace)
{
    PresetModel model(folder_);
    auto observer = std::make_shared<RecordingObserver>();
    model.addObserver(observer);
    ASSERT_TRUE(model.add(named("A"), false));
    ASSERT_TRUE(model.add(named("B"), false));
    EXPECT_EQ(model.currentPresets()[1].order, 1) << "a new preset goes to the end";
    Preset again = named("A");
    again.iso = 100;
    EXPECT_FALSE(model.add(again, false)) << "the name is taken";
    // The null shows that the refused add did not write its iso of 100 over the stored file.
    EXPECT_EQ(output("jq '.iso' " + quoted(folder_ / "A.json")), "null\n");
    EXPECT_TRUE(model.add(named("a"), false)) << "another letter case is another preset";

    // An edit: the old version goes, the new one keeps its place.
    Preset edited = model.currentPresets()[0];
    // Removing leaves B with order 1 and a with order 2. The edited A still carries 0, so adding
    // it as an update puts it at the end and then sorts it back to the front.
    ASSERT_TRUE(model.remove(edited));
    edited.iso = 64;
    ASSERT_TRUE(model.add(edited, true));
    EXPECT_EQ(names(model.currentPresets()), (std::vector<std::string>{"A", "B", "a"}));
    EXPECT_FALSE(model.remove(named("Missing")));

    // The third save fails: the first two are written with their new orders, the
    // list and the observers are left as they were.
    const auto updatesBefore = observer->updates.size();
    // B and A are saved with orders 0 and 1 before the slash in the third name stops the run.
    EXPECT_FALSE(model.replacePresets({named("B"), named("A"), named("bad/name")}));
    EXPECT_EQ(names(model.currentPresets()), (std::vector<std::string>{"A", "B", "a"}));
    EXPECT_EQ(observer->updates.size(), updatesBefore);
    EXPECT_EQ(output("jq '.order' " + quoted(folder_ / "B.json")), "0\n");
    EXPECT_EQ(output("jq '.order' " + quoted(folder_ / "A.json")), "1\n");

    EXPECT_TRUE(model.replacePresets({named("B"), named("A")}));
    EXPECT_EQ(observer->updates.back(), (std::vector<std::string>{"B", "A"}));
}

// Each row edits the middle one of three presets, then checks the result, the list, the folder,
// the notices and the stored file.
TEST_F(PresetModelTest, AnUpdateOrRenameThatCannotBeStoredLeavesTheStoredPreset)
{
    struct Case {
        const char *what;
        std::string newName;
        bool blockNewFile;  // a folder where the new file would go: its write fails
        bool stored;
        std::vector<std::string> names, files;
    };
    const std::vector<Case> cases = {
        {"same name", "B", false, true, {"A", "B", "C"}, {"A.json", "B.json", "C.json"}},
        {"a free name", "Night", false, true, {"A", "Night", "C"}, {"A.json", "C.json", "Night.json"}},
        {"a taken name", "C", false, false, {"A", "B", "C"}, {"A.json", "B.json", "C.json"}},
        {"a file that cannot be written", "Night", true, false, {"A", "B", "C"}, {"A.json", "B.json", "C.json", "Night.json"}},
        {"a name that names no file", "a/b", false, false, {"A", "B", "C"}, {"A.json", "B.json", "C.json"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every row needs an empty folder, as SetUp runs only once for the whole test.
        fs::remove_all(folder_);
        PresetModel model(folder_);
        for (const char *name : {"A", "B", "C"})
            ASSERT_TRUE(model.add(named(name), false));
        // Done after the three adds, so that only the update meets the obstacle.
        if (c.blockNewFile)
            fs::create_directories(folder_ / (c.newName + ".json"));
        // Added after the presets, so the count starts at zero and a stored update must give
        // exactly one notice.
        auto observer = std::make_shared<RecordingObserver>();
        model.addObserver(observer);
        Preset edited = model.currentPresets()[1];
        edited.name = c.newName;
        edited.iso = 400;
        EXPECT_EQ(model.update(model.currentPresets()[1], edited), c.stored);
        EXPECT_EQ(names(model.currentPresets()), c.names);
        // In the blocked row Night.json is the folder put there above; files() lists it along with
        // the real files.
        EXPECT_EQ(files(), c.files);
        EXPECT_EQ(observer->updates.size(), c.stored ? 1u : 0u);
        const fs::path kept = folder_ / (c.names[1] + ".json");
        // The order stays 1 in both outcomes. The iso is 400 if the edit was stored, and null if
        // the old file is untouched.
        EXPECT_EQ(output("jq -c '[.order, .iso]' " + quoted(kept)), c.stored ? "[1,400]\n" : "[1,null]\n");
    }
}

TEST_F(PresetModelTest, ObserversAreHeldWeakly)
{
    PresetModel model(folder_);
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    model.addObserver(first);
    model.addObserver(second);
    model.addObserver(second);
    ASSERT_TRUE(model.add(named("A"), false));
    EXPECT_EQ(first->updates.size(), 1u);
    EXPECT_EQ(second->updates.size(), 2u) << "added twice, told twice";
    // Drops the last owner. The model's box does not keep the observer alive, so it must disappear
    // from observers() without being removed.
    first.reset();
    // Both entries belong to the second observer, which was added twice; the single removal below
    // has to clear them both.
    EXPECT_EQ(model.observers().size(), 2u);
    model.removeObserver(second.get());
    EXPECT_TRUE(model.observers().empty());
}

}  // namespace
