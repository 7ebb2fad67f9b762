/*
 * Exercises renaming, folder listings, type lookup, clean-up of temporaries and volume queries
 * against real files. The fixture gives each test its own empty folder under the system's
 * temporary one and deletes it afterwards. Tests fill it through write, then compare listings as
 * sets of relative paths through names, so the order of a listing does not matter. The conformance
 * test needs no files and runs without the fixture.
 */
#include <App/Files/FileHelpers.h>
#include <App/Files/WholeFile.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;
using app::UniformType;

namespace {

class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run in parallel processes out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("vantor-files-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run that ended before TearDown may have left under the same id.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path write(const fs::path &relative, const std::string &contents = "x")
    {
        // Parent folders are made on demand, so "sub/deeper/two.cube" needs no preparation. An
        // existing file is overwritten.
        const fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << contents;
        return p;
    }
    static std::string read(const fs::path &p)
    {
        // A file that cannot be opened reads as an empty string, so a comparison with real
        // contents still fails.
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::set<std::string> names(std::optional<app::PathSequence> sequence) const
    {
        std::set<std::string> out;
        // EXPECT rather than ASSERT, since ASSERT cannot return from a function that yields a
        // value. The check below then keeps an absent listing from being dereferenced.
        EXPECT_TRUE(sequence.has_value());
        if (sequence) {
            for (const auto &p : *sequence)
                out.insert(fs::relative(p, root_).string());
        }
        return out;
    }

    fs::path root_;
};

}  // namespace

TEST_F(FileHelpers, RenameKeepsTheExtension)
{
    const auto look = write("look.cube", "look");
    EXPECT_EQ(app::moveItemKeepingExtension(look, "warm"), root_ / "warm.cube");
    EXPECT_FALSE(fs::exists(look));
    EXPECT_EQ(read(root_ / "warm.cube"), "look");

    const auto plain = write("a", "a");
    EXPECT_EQ(app::moveItemKeepingExtension(plain, "b"), root_ / "b");
    const auto archive = write("x.tar.gz", "gz");
    // Only the last extension is carried over: "x.tar.gz" renamed to "y" becomes "y.gz", not
    // "y.tar.gz".
    EXPECT_EQ(app::moveItemKeepingExtension(archive, "y"), root_ / "y.gz");
}

TEST_F(FileHelpers, RenameNeverReplacesAFile)
{
    const auto look = write("look.cube", "look");
    write("warm.cube", "warm");
    EXPECT_EQ(app::moveItemKeepingExtension(look, "warm"), std::nullopt);
    // Both files are read back, because a refusal must leave source and target untouched.
    EXPECT_EQ(read(look), "look");
    EXPECT_EQ(read(root_ / "warm.cube"), "warm");

    // A folder of that name is not replaced either.
    fs::create_directory(root_ / "cool.cube");
    EXPECT_EQ(app::moveItemKeepingExtension(look, "cool"), std::nullopt);
    EXPECT_EQ(read(look), "look");
}

TEST_F(FileHelpers, RenameRefusesNamesThatLeaveTheFolder)
{
    // The file lies in a subfolder so that "../escaped" would land inside root_, where the check
    // below can see it.
    const auto look = write("sub/look.cube", "look");
    for (const char *name : {"", ".", "..", "../escaped", "a/b"})
        EXPECT_EQ(app::moveItemKeepingExtension(look, name), std::nullopt) << '"' << name << '"';
    // The explicit length keeps the embedded null; built from a plain C string, the name would end
    // at "nul" and be acceptable.
    EXPECT_EQ(app::moveItemKeepingExtension(look, std::string_view("nul\0x", 5)), std::nullopt);
    EXPECT_EQ(read(look), "look");
    EXPECT_FALSE(fs::exists(root_ / "escaped.cube"));
    EXPECT_EQ(app::moveItemKeepingExtension(root_ / "missing.cube", "x"), std::nullopt);
}

TEST_F(FileHelpers, SubdirectoriesOnlyOneLevel)
{
    write("one/inner/file.cube");
    write("two/file.jpg");
    write("top.cube");
    write(".hidden/file.cube");
    // The link leads to a real folder, yet it is missing from the expected sets: links are not
    // listed as subfolders.
    fs::create_directory_symlink(root_ / "one", root_ / "link");
    // "inner" is absent because it lies a level deeper, and ".hidden" is present because hidden
    // folders are skipped only on request.
    EXPECT_EQ(names(app::subdirectoryURLs(root_)), (std::set<std::string>{"one", "two", ".hidden"}));
    EXPECT_EQ(names(app::subdirectoryURLs(root_, app::EnumerationOptions::skipsHiddenFiles)),
              (std::set<std::string>{"one", "two"}));
    EXPECT_EQ(app::subdirectoryURLs(root_ / "missing"), std::nullopt);
}

TEST_F(FileHelpers, FilesOfATypeOneLevel)
{
    write("a.cube");
    write("B.CUBE");
    write("photo.jpg");
    write("noextension");
    write("sub/deep.cube");
    fs::create_directory(root_ / "folder.cube");  // a folder is never a file
    EXPECT_EQ(names(app::fileURLs(root_, UniformType::cubeLUT)), (std::set<std::string>{"a.cube", "B.CUBE"}));
    // "noextension" is missing even for the broad data type: without an extension it has no type
    // that could conform.
    EXPECT_EQ(names(app::fileURLs(root_, UniformType::data)), (std::set<std::string>{"a.cube", "B.CUBE", "photo.jpg"}));
    EXPECT_EQ(names(app::fileURLs(root_, UniformType::image)), (std::set<std::string>{"photo.jpg"}));
    EXPECT_EQ(app::fileURLs(root_ / "missing", UniformType::data), std::nullopt);
}

TEST_F(FileHelpers, FilesByDepth)
{
    write("top.cube");
    write("sub/one.cube");
    write("sub/deeper/two.cube");
    write("sub/.hidden.cube");
    write(".hiddenfolder/three.cube");
    write("sub/notes.txt");
    // Depth 1 reaches into "sub" but not "sub/deeper". The hidden file and the hidden folder's
    // contents are left out at every depth tried here.
    EXPECT_EQ(names(app::fileURLs(root_, UniformType::cubeLUT, 1, false)),
              (std::set<std::string>{"top.cube", "sub/one.cube"}));
    EXPECT_EQ(names(app::fileURLs(root_, UniformType::cubeLUT, 0, false)), (std::set<std::string>{"top.cube"}));
    // With the last argument true, "sub/deeper/two.cube" appears although the depth is still 1.
    EXPECT_EQ(names(app::fileURLs(root_, UniformType::cubeLUT, 1, true)),
              (std::set<std::string>{"top.cube", "sub/one.cube", "sub/deeper/two.cube"}));
}

TEST_F(FileHelpers, ListingsAreLazy)
{
    fs::create_directory(root_ / "sub");
    // The folder is still empty here, so a listing collected up front would find nothing.
    auto sequence = app::fileURLs(root_, UniformType::cubeLUT, 3, false);
    ASSERT_TRUE(sequence.has_value());
    // Written after the walk began, before it reached the folder: the folder is read
    // when the walk gets there.
    write("sub/late.cube");
    EXPECT_EQ(sequence->next(), root_ / "sub" / "late.cube");
    EXPECT_EQ(sequence->next(), std::nullopt);
    EXPECT_EQ(sequence->next(), std::nullopt);  // stays at its end
}

TEST(UniformTypes, Conformance)
{
    const struct {
        const char *file;
        // References to the library's constants, bound when the test runs and therefore after
        // static initialization.
        const UniformType &type;
        bool conforms;
    } cases[] = {
        {"a.jpg", UniformType::image, true},     {"a.JPEG", UniformType::data, true},
        {"a.heic", UniformType::heif, true},     {"a.heic", UniformType::image, true},
        {"a.dng", UniformType::image, true},     {"a.mov", UniformType::movie, true},
        {"a.mp4", UniformType::image, false},    {"a.mov", UniformType::content, true},
        {"a.cube", UniformType::content, false}, {"a.cube", UniformType::item, true},
        {"a.json", UniformType::text, true},     {"a.png", UniformType::movie, false},
    };
    // Two rows show the second parent: a .mov is content by way of movie, while a .cube climbs
    // through data to item and never meets content.
    for (const auto &c : cases) {
        const auto type = UniformType::forFilename(c.file);
        ASSERT_TRUE(type.has_value()) << c.file;
        EXPECT_EQ(type->conforms(c.type), c.conforms) << c.file << " ~ " << c.type.identifier();
    }
    EXPECT_EQ(UniformType::forFilename("noext"), std::nullopt);
    EXPECT_EQ(UniformType::forFilename(".cube"), std::nullopt);
    EXPECT_EQ(UniformType::forFilename("a.unknownext"), std::nullopt);
}

// The temporary a whole-file write leaves when its process is killed before the rename
// goes; one of a process still running (this one, which may be writing it now, and
// init) stays, as does everything not named as those temporaries are.
TEST_F(FileHelpers, LeftoverTemporariesOfEndedWritersGo)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stream flushing the child inherited from the test program.
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // The child has to be reaped first: until then it is a zombie, its id still exists, and kill
    // with signal 0 would report it as running.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string ended = std::to_string(child), mine = std::to_string(::getpid());
    write(".p-" + ended + "-0.tmp", "half a preset");
    // In order: this process, init, an id that is no number, a wrong suffix, no counter, two wrong
    // prefixes and an unrelated file.
    const std::set<std::string> kept = {".p-" + mine + "-1.tmp", ".p-1-2.tmp", ".p-x-3.tmp", ".p-" + ended + "-4.txt",
                                        ".p-" + ended + ".tmp", ".other-" + ended + "-5.tmp", "p-" + ended + "-6.tmp",
                                        "picture.jpg"};
    for (const auto &name : kept)
        write(name);
    fs::create_directories(root_ / (".p-" + ended + "-7.tmp"));  // a folder of that name is no temporary

    EXPECT_EQ(app::removeLeftoverTemporaries(root_, ".p"), 1u);
    std::set<std::string> left;
    // Folders are left out of the set and the one made above is checked separately, so left can
    // equal kept exactly.
    for (const auto &entry : fs::directory_iterator(root_))
        if (entry.is_regular_file())
            left.insert(entry.path().filename().string());
    EXPECT_EQ(left, kept);
    EXPECT_TRUE(fs::is_directory(root_ / (".p-" + ended + "-7.tmp")));
    EXPECT_EQ(app::removeLeftoverTemporaries(root_ / "missing", ".p"), 0u);
}

TEST_F(FileHelpers, AccessDateAndCapacities)
{
    const auto file = write("a.txt");
    EXPECT_GT(app::contentAccessDate(file), app::kDistantPast);
    // A missing file gives the distant past rather than an absent value, so it sorts as the
    // oldest.
    EXPECT_EQ(app::contentAccessDate(root_ / "missing"), app::kDistantPast);
    const auto total = app::volumeTotalCapacity(root_);
    const auto available = app::volumeAvailableCapacity(root_);
    ASSERT_TRUE(total && available);
    EXPECT_GT(*total, 0);
    EXPECT_LE(*available, *total);
    EXPECT_EQ(app::volumeTotalCapacity(root_ / "missing"), std::nullopt);
}
