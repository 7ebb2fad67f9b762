/*
 * Runs the tag editor on real files in a temporary folder and compares the bytes it leaves behind.
 * A table of source texts and expected results drives most cases, once into a separate destination
 * and once in place. Other tests read edited files back with the parser, or provoke refusals and
 * I/O errors and then check that contents and the number of folder entries are as before.
 * Permissions and symbolic links are covered last.
 */
#include <Lutrix/FastLUTFileModifier.h>
#include <Lutrix/FastLutrix.h>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using lutrix::FastLUTFileModifier;
using lutrix::test::readFile;
using lutrix::test::TempDir;

namespace {

const std::string kHeader = "TITLE \"Look\"\nLUT_3D_SIZE 1\n";

// Entries in the folder: a failed or finished call leaves no temporary file.
int fileCount(const TempDir &dir)
{
    // The iterator does not descend, and a subfolder counts as one entry like a file.
    int files = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    return files;
}

// One edit: the tag and value are applied to source, and result is the whole file expected
// afterwards. A value of nullopt asks for removal, whereas an empty string still writes a tag
// line.
struct ModifierRow {
    const char *name;
    std::string source;
    const char *tag;
    std::optional<std::string> value;
    std::string result;
};

std::vector<ModifierRow> modifierRows()
{
    // The written form has no blank after the hash and ends in a bare LF, even where the replaced
    // line ended in CR LF.
    const std::string tagged = "#INPUT_COLOR_SPACE x\n";
    // Setting a tag rewrites the first matching line ahead of the data, or else inserts one before
    // the first line that starts with a digit; with neither, the text stays as it is. Removal
    // drops matching lines everywhere, also after the data. A match is a hash, at most one blank,
    // then the tag as a prefix, so "INPUT" also hits "#INPUT_COLOR_SPACE a" and turns it into
    // "#INPUT y".
    return {
        {"replace a spaced tag", kHeader + "# INPUT_COLOR_SPACE old\n0 0 0\n", "INPUT_COLOR_SPACE", "x",
         kHeader + tagged + "0 0 0\n"},
        {"replace a plain tag", "#INPUT_COLOR_SPACE old\n" + kHeader + "0 0 0\n", "INPUT_COLOR_SPACE", "x",
         tagged + kHeader + "0 0 0\n"},
        {"insert before the first data line", kHeader + "# other\n0 0 0\n1 1 1\n", "INPUT_COLOR_SPACE", "x",
         kHeader + "# other\n" + tagged + "0 0 0\n1 1 1\n"},
        {"only the first tag line before the data is replaced",
         "# INPUT_COLOR_SPACE a\n#INPUT_COLOR_SPACE b\n0 0 0\n#INPUT_COLOR_SPACE c\n", "INPUT_COLOR_SPACE", "x",
         tagged + "#INPUT_COLOR_SPACE b\n0 0 0\n#INPUT_COLOR_SPACE c\n"},
        {"a tag after the data is not the tag line", kHeader + "0 0 0\n#INPUT_COLOR_SPACE c\n", "INPUT_COLOR_SPACE",
         "x", kHeader + tagged + "0 0 0\n#INPUT_COLOR_SPACE c\n"},
        {"remove every tag line", "# INPUT_COLOR_SPACE a\n" + kHeader + "0 0 0\n#INPUT_COLOR_SPACE c\n",
         "INPUT_COLOR_SPACE", std::nullopt, kHeader + "0 0 0\n"},
        {"remove a tag at the end without a line feed", kHeader + "0 0 0\n#INPUT_COLOR_SPACE c", "INPUT_COLOR_SPACE",
         std::nullopt, kHeader + "0 0 0\n"},
        {"remove when there is none", kHeader + "0 0 0\n", "INPUT_COLOR_SPACE", std::nullopt, kHeader + "0 0 0\n"},
        {"a shorter tag matches a longer one", kHeader + "#INPUT_COLOR_SPACE a\n0 0 0\n", "INPUT", "y",
         kHeader + "#INPUT y\n0 0 0\n"},
        {"two blanks and other case do not match", "#  INPUT_COLOR_SPACE a\n#input_color_space b\n0 0 0\n",
         "INPUT_COLOR_SPACE", "x", "#  INPUT_COLOR_SPACE a\n#input_color_space b\n" + tagged + "0 0 0\n"},
        {"data starting with minus or blank is not the first data line", kHeader + "-1 0 0\n 1 0 0\n2 0 0\n",
         "OUTPUT_COLOR_SPACE", "y", kHeader + "-1 0 0\n 1 0 0\n#OUTPUT_COLOR_SPACE y\n2 0 0\n"},
        {"CR LF lines are copied byte for byte", "# INPUT_COLOR_SPACE a\r\nTITLE \"T\"\r\n0 0 0\r\n1 1 1",
         "INPUT_COLOR_SPACE", "x", tagged + "TITLE \"T\"\r\n0 0 0\r\n1 1 1"},
        {"no tag line and no data", "# just a comment\nTITLE \"T\"", "INPUT_COLOR_SPACE", "x",
         "# just a comment\nTITLE \"T\""},
        {"empty value", kHeader + "0 0 0\n", "INPUT_COLOR_SPACE", "", kHeader + "#INPUT_COLOR_SPACE \n0 0 0\n"},
        {"empty file", "", "INPUT_COLOR_SPACE", "x", ""},
        // A byte-order mark stays first and hides no tag line behind it.
        {"replace a tag behind a byte-order mark", "\xEF\xBB\xBF#INPUT_COLOR_SPACE old\n" + kHeader + "0 0 0\n",
         "INPUT_COLOR_SPACE", "x", "\xEF\xBB\xBF" + tagged + kHeader + "0 0 0\n"},
        {"remove a tag behind a byte-order mark", "\xEF\xBB\xBF# INPUT_COLOR_SPACE old\n" + kHeader + "0 0 0\n",
         "INPUT_COLOR_SPACE", std::nullopt, "\xEF\xBB\xBF" + kHeader + "0 0 0\n"},
        {"insert after a byte-order mark before data", "\xEF\xBB\xBF" "0 0 0\n", "INPUT_COLOR_SPACE", "x",
         "\xEF\xBB\xBF" + tagged + "0 0 0\n"},
        {"a lone byte-order mark", "\xEF\xBB\xBF", "INPUT_COLOR_SPACE", "x", "\xEF\xBB\xBF"},
        {"long lines stream through", "# " + std::string(200000, 'c') + "\n" + std::string(100000, '7') + "\n",
         "INPUT_COLOR_SPACE", "x", "# " + std::string(200000, 'c') + "\n" + tagged + std::string(100000, '7') + "\n"},
    };
}

}  // namespace

TEST(FastLUTFileModifier, TableOfEdits)
{
    TempDir dir;
    for (const ModifierRow &row : modifierRows()) {
        // The in-place edit of the previous row changed this file, so it is written anew. The
        // destination is left over from that row, which means the call must also replace an
        // existing file.
        const auto source = dir.write("source.cube", row.source);
        const auto destination = dir.path() / "destination.cube";
        ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(source, destination, row.tag, row.value)) << row.name;
        EXPECT_EQ(readFile(destination), row.result) << row.name;
        // The source is checked before the in-place call below, which is meant to overwrite it.
        EXPECT_EQ(readFile(source), row.source) << row.name;

        // In place: the same file as source and destination.
        ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(source, source, row.tag, row.value)) << row.name;
        EXPECT_EQ(readFile(source), row.result) << row.name;
    }
    // Only source.cube and destination.cube may remain after all rows, so no temporary file was
    // left.
    EXPECT_EQ(fileCount(dir), 2);
}

TEST(FastLUTFileModifier, TagReadsBackAsComment)
{
    TempDir dir;
    const auto file = dir.write("look.cube", kHeader + "# INPUT_COLOR_SPACE old\n0.5 0.5 0.5\n");
    ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(file, file, "INPUT_COLOR_SPACE", "1 2 3"));
    // No OUTPUT_COLOR_SPACE line exists yet, so it is inserted right before the data and lands
    // after the INPUT_COLOR_SPACE line. The order of the comments below follows from that.
    ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(file, file, "OUTPUT_COLOR_SPACE", "4 5 6"));
    const auto cube = lutrix::FastLutrix(file).parse(false);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->comments(), (std::vector<std::string>{"INPUT_COLOR_SPACE 1 2 3", "OUTPUT_COLOR_SPACE 4 5 6"}));
    // The numbers in the tag values sit on comment lines and must not be counted as entries.
    EXPECT_EQ(cube->values().size(), 1u);
}

TEST(FastLUTFileModifier, ATagBehindAByteOrderMarkIsTheOneTheReadersSee)
{
    TempDir dir;
    const auto file = dir.write("look.cube", "\xEF\xBB\xBF# INPUT_COLOR_SPACE old\n" + kHeader + "0.5 0.5 0.5\n");
    ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(file, file, "INPUT_COLOR_SPACE", "new"));
    // If the editor missed the tag behind the mark, it would insert a second one before the data
    // and the reader would report two comments.
    auto cube = lutrix::FastLutrix(file).parse(true);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->comments(), std::vector<std::string>{"INPUT_COLOR_SPACE new"});
    ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(file, file, "INPUT_COLOR_SPACE", std::nullopt));
    cube = lutrix::FastLutrix(file).parse(true);
    ASSERT_TRUE(cube);
    EXPECT_TRUE(cube->comments().empty());
}

TEST(FastLUTFileModifier, LineBreaksCannotInjectLines)
{
    TempDir dir;
    const std::string content = kHeader + "0 0 0\n";
    const auto file = dir.write("look.cube", content);
    const auto destination = dir.path() / "out.cube";
    // A lone CR is refused just like an LF, and so is a value that is nothing but a line break.
    for (const char *value : {"x\nLUT_3D_SIZE 64", "x\r", "\n"})
        EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(file, destination, "INPUT_COLOR_SPACE", value));
    EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(file, destination, "TAG\nLUT_3D_SIZE 64", "x"));
    // The tag is checked for removal too, where no line would be written at all.
    EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(file, destination, "TAG\r", std::nullopt));
    // An empty tag would match every comment line.
    EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(file, destination, "", std::nullopt));
    EXPECT_EQ(readFile(file), content);
    // The refusal has to come before any output is created, so the destination must not even exist
    // as an empty file.
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST(FastLUTFileModifier, FailuresLeaveEverythingUntouched)
{
    TempDir dir;
    // The destination has content beforehand, so a call that truncated it before noticing the
    // failure would be caught below.
    const auto destination = dir.write("dest.cube", "original\n");

    // A source that cannot be opened.
    EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(dir.path() / "missing.cube", destination, "T", "x"));
    // A source that opens but cannot be read (a folder).
    const auto folder = dir.path() / "folder";
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(folder, destination, "T", "x"));
    // A destination in a folder that does not exist.
    const auto source = dir.write("source.cube", "0 0 0\n");
    EXPECT_FALSE(FastLUTFileModifier::modifyLUTFile(source, dir.path() / "nowhere" / "x.cube", "T", "x"));

    EXPECT_EQ(readFile(destination), "original\n");
    EXPECT_EQ(fileCount(dir), 3);  // dest.cube, folder, source.cube
}

TEST(FastLUTFileModifier, WriteErrorLeavesTheOriginalUntouched)
{
    TempDir dir;
    // The long comment line pushes the output far beyond the 4096 bytes allowed below, so writing
    // is bound to fail after the tag line has been replaced.
    const std::string original = "# INPUT_COLOR_SPACE old\n" + std::string(300000, '#') + "\n0 0 0\n";
    const auto file = dir.write("look.cube", original);

    // Files may grow to 4 KiB only: the copy fails part-way with EFBIG.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write returns an error instead,
    // which is the path under test.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit goes down; the hard limit stays, so the process may raise it again
    // afterwards.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is stored and checked later: a failing ASSERT here would leave the test with the
    // limit and the ignored signal still in force for the tests after it.
    const bool result = FastLUTFileModifier::modifyLUTFile(file, file, "INPUT_COLOR_SPACE", "x");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(result);
    EXPECT_EQ(readFile(file), original);
    // One entry means that the partly written output was removed too.
    EXPECT_EQ(fileCount(dir), 1);
}

TEST(FastLUTFileModifier, KeepsPermissionsAndFollowsLinks)
{
    TempDir dir;
    const auto file = dir.write("look.cube", "0 0 0\n");
    // Owner read and write plus group read is 0640, a mode a freshly created file would not
    // normally get, so it shows that the mode was carried over.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    const auto link = dir.path() / "link.cube";
    std::filesystem::create_symlink(file, link);

    ASSERT_TRUE(FastLUTFileModifier::modifyLUTFile(link, link, "T", "x"));
    // Replacing the path itself would turn the link into a regular file; the edit has to reach the
    // target and leave the link in place.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(file), "#T x\n0 0 0\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}
