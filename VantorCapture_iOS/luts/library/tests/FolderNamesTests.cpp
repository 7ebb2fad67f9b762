/*
 * Checks how a new folder gets a proposed name and how a typed name is judged against the folders
 * on disk. Each test starts from its own temporary library, fills lutRoot() with entries and
 * passes manager() to the functions. With a null manager there is no directory to look in, so no
 * name counts as taken.
 */
#include <App/LutLibrary/FolderNames.h>

#include "LutTestSupport.h"

namespace {

namespace fs = std::filesystem;
using app::FolderNameStatus;

class FolderNames : public lut_test::TempLibrary {};

TEST_F(FolderNames, ProposalSkipsTakenNames)
{
    EXPECT_EQ(app::nextNewFolderName(nullptr), "New Folder");
    EXPECT_EQ(app::nextNewFolderName(&manager()), "New Folder");
    fs::create_directories(lutRoot() / "New Folder 1");
    EXPECT_EQ(app::nextNewFolderName(&manager()), "New Folder");
    // With "New Folder" now taken by a plain file and "New Folder 1" by the earlier directory, the
    // search moves on to 2.
    lut_test::writeFile(lutRoot() / "New Folder", "a file takes the name too");
    EXPECT_EQ(app::nextNewFolderName(&manager()), "New Folder 2");
    // The link's target doesn't exist, so a check that follows links would call this name free.
    // The entry itself has to count.
    fs::create_symlink(root_ / "nowhere", lutRoot() / "New Folder 2");
    EXPECT_EQ(app::nextNewFolderName(&manager()), "New Folder 3");
}

TEST_F(FolderNames, ValidationTable)
{
    fs::create_directories(lutRoot() / "Looks");
    struct Case {
        std::string name;
        FolderNameStatus expected;
    };
    // The NUL case passes its length, as a plain literal would end at "nul" and be available. The
    // 300-character name shows that length isn't judged here, though many file systems stop at 255
    // bytes.
    const Case cases[] = {
        {"", FolderNameStatus::invalid},
        {"a:b", FolderNameStatus::invalid},
        {"a/b", FolderNameStatus::invalid},
        {"tab\there", FolderNameStatus::invalid},
        {"line\nbreak", FolderNameStatus::invalid},
        {"carriage\rreturn", FolderNameStatus::invalid},
        {"next\xC2\x85line", FolderNameStatus::invalid},         // U+0085
        {"para\xE2\x80\xA9graph", FolderNameStatus::invalid},    // U+2029
        {"zero\xE2\x80\x8Bwidth", FolderNameStatus::invalid},    // U+200B, a format character
        {"bom\xEF\xBB\xBF", FolderNameStatus::invalid},          // U+FEFF
        {"non\xEF\xBF\xBE", FolderNameStatus::invalid},          // U+FFFE, a non-character
        {"new \xF0\x9F\x98\x80", FolderNameStatus::invalid},     // U+1F600, assigned after Unicode 3.2
        {"bad \xFF utf8", FolderNameStatus::invalid},
        {std::string("nul\0x", 5), FolderNameStatus::invalid},
        {"Looks", FolderNameStatus::alreadyExists},
        {"looks", FolderNameStatus::available},  // a case-sensitive file system
        {"   ", FolderNameStatus::available},
        {".hidden", FolderNameStatus::available},
        {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", FolderNameStatus::available},
        {std::string(300, 'x'), FolderNameStatus::available},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::validateFolderName(c.name, &manager()), c.expected) << c.name;
    EXPECT_EQ(app::validateFolderName("Looks", nullptr), FolderNameStatus::available);
}

}  // namespace
