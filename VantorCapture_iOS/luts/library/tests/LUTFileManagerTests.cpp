/*
 * These tests run a LUT library's file operations on real folders: imports, stored references,
 * renames, moves, deletions and the copying of examples. Most plant files with telling text, call
 * the manager and then compare contents as well as names, because a replaced file would still
 * exist under its old name. LUTs and their previews live in parallel trees, so several tests check
 * that a preview follows its LUT on success and stays put on failure. References are followed both
 * ways, from a file to a base and relative path and back, and a stored one must resolve inside its
 * root.
 */
#include <App/LutLibrary/LUTFileManager.h>

#include "LutTestSupport.h"

#include <Lutrix/FastLutrix.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <vector>

namespace {

namespace fs = std::filesystem;
using app::LUTFile;
using app::LUTFolder;
using app::RelativeLUTFile;
using Base = app::RelativeLUTFile::LUTBaseDirectory;
using lut_test::filesBelow;
using lut_test::readFile;
using lut_test::writeFile;

class LUTFileManagerTest : public lut_test::TempLibrary {
protected:
    // Writes the source on the first call and afterwards returns the same path. A 33-point table
    // has 33 * 33 * 33 = 35,937 rows, which makes it large enough for a copy to be cut off
    // part-way.
    fs::path teal33()
    {
        const auto source = root_ / "picked" / "Teal.cube";
        if (!fs::exists(source))
            writeFile(source, lutrix::tools::filmLookCubeText(33));
        return source;
    }
};

TEST_F(LUTFileManagerTest, ConstructionNeedsAllBaseFolders)
{
    app::UserDomainDirectories noCaches{root_ / "Documents", std::nullopt, root_ / "Support"};
    EXPECT_FALSE(app::LUTFileManager::make(noCaches));
    // A LUT root that cannot be created does not stop construction.
    writeFile(root_ / "Blocked", "a file where the Documents folder would be");
    // The Documents path is a regular file here, so no LUT folder can be made below it, and
    // construction must succeed all the same. A missing caches folder, by contrast, is fatal.
    EXPECT_TRUE(app::LUTFileManager::make({root_ / "Blocked", root_ / "Caches", root_ / "Support"}));
    EXPECT_TRUE(fs::is_directory(lutRoot()));
}

TEST_F(LUTFileManagerTest, RepeatedImportsTakeTheNextFreeName)
{
    const auto source = teal33();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const auto imported = manager().importLUT(source, manager().lutDocumentDirectory());
        ASSERT_TRUE(imported);
        names.push_back(imported->url().filename().string());
        EXPECT_EQ(readFile(imported->url()), readFile(source));
    }
    // The number goes between stem and extension and starts at 1, so the second import of
    // Teal.cube becomes "Teal 1.cube".
    EXPECT_EQ(names, (std::vector<std::string>{"Teal.cube", "Teal 1.cube", "Teal 2.cube"}));

    // The extension as written; a taken name of any kind (a folder too) is skipped.
    const auto upper = root_ / "picked" / "Film.CUBE";
    writeFile(upper, lutrix::tools::filmLookCubeText(2));
    // A folder occupies the wanted name, so a check that looked only for files would miss the
    // clash.
    fs::create_directories(lutRoot() / "Film.CUBE");
    const auto imported = manager().importLUT(upper, manager().lutDocumentDirectory());
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->url().filename(), "Film 1.CUBE");
}

TEST_F(LUTFileManagerTest, BrokenFilesAreRefusedLeavingNothing)
{
    // In turn: text without a table, a size of 3 that needs 27 rows but has two, a huge declared
    // size with one row, and an empty file. The third must be refused without reserving room for
    // the size it claims.
    const std::string broken[] = {
        "this is not a LUT\n",
        "LUT_3D_SIZE 3\n0 0 0\n1 1 1\n",
        "LUT_3D_SIZE 999999\n0 0 0\n",
        "",
    };
    // This is the preview that an imported x.cube would own. Since every import here fails, none
    // of them may clear it.
    const auto preview = previewRoot() / "x.jpg";
    writeFile(preview, "preview of an earlier x.cube");
    for (const auto &text : broken) {
        const auto source = root_ / "picked" / "x.cube";
        writeFile(source, text);
        const auto before = filesBelow(lutRoot());
        const auto result = manager().importLUT(source, manager().lutDocumentDirectory());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), app::LUTImportError::invalidLUT);
        EXPECT_EQ(filesBelow(lutRoot()), before);
    }
    EXPECT_TRUE(fs::exists(preview));
    const auto list = manager().importLUTs({root_ / "picked" / "x.cube"}, std::nullopt);
    EXPECT_TRUE(list.succeeded.empty());
    ASSERT_EQ(list.failed.size(), 1u);
    // A failure is reported under the picked source, because no library file exists to name.
    EXPECT_EQ(list.failed[0], LUTFile(root_ / "picked" / "x.cube"));
}

TEST_F(LUTFileManagerTest, FailedCopyRemovesOnlyWhatItCreated)
{
    const auto source = teal33();
    const auto folder = lutRoot() / "Looks";
    // With Teal.cube taken, the import goes for "Teal 1.cube", and that name's preview already
    // exists. Cleaning up after the failed copy may remove the partial LUT, but neither of these
    // two files.
    writeFile(folder / "Teal.cube", "someone else's file");
    writeFile(previewRoot() / "Looks" / "Teal 1.jpg", "preview of another Teal 1");
    // A file-size limit below the table's size makes the copy fail half-way.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the import can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, to 262,144 bytes, so the process may raise it again without
    // special rights.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Limit and signal handler hold for the whole process, so only the import runs under them.
    // Both are restored before the assertions, because a failing ASSERT returns at once and would
    // leave later tests limited.
    const auto result = manager().importLUT(source, folder);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), app::LUTImportError::filesystemFailure);
    EXPECT_EQ(filesBelow(folder), (std::set<std::string>{"Teal.cube"}));
    EXPECT_EQ(readFile(folder / "Teal.cube"), "someone else's file");
    EXPECT_EQ(readFile(previewRoot() / "Looks" / "Teal 1.jpg"), "preview of another Teal 1");
    // A destination that cannot be a folder fails before anything is made.
    writeFile(lutRoot() / "NotAFolder", "x");
    // The parent of "Sub" is a regular file, so the folder cannot be created and the failure is a
    // filesystem one although the LUT is good.
    EXPECT_EQ(manager().importLUT(source, lutRoot() / "NotAFolder" / "Sub").error(),
              app::LUTImportError::filesystemFailure);
}

TEST_F(LUTFileManagerTest, ImportListSkipsRefusedAccessAndKeepsOrder)
{
    const auto good = teal33();
    const auto refused = root_ / "picked" / "Refused.cube";
    writeFile(refused, lutrix::tools::filmLookCubeText(2));
    const auto bad = root_ / "picked" / "Bad.cube";
    writeFile(bad, "nope");
    app::ScopedAccess access;
    std::vector<fs::path> stopped;
    // The start callback refuses one of the three files. Stop has to balance only the starts that
    // succeeded, so a refused file must never reach it.
    access.start = [&](const fs::path &p) { return p != refused; };
    access.stop = [&](const fs::path &p) { stopped.push_back(p); };
    const auto folder = manager().createFolder("Imports");
    ASSERT_TRUE(folder);
    const auto result = manager().importLUTs({refused, good, bad}, folder, access);
    // Three files give one success and one failure: the refused one appears in neither list.
    // Access to the bad file is still stopped after its import fails, and the stops come in the
    // order of the input.
    ASSERT_EQ(result.succeeded.size(), 1u);
    EXPECT_EQ(result.succeeded[0], LUTFile(lutRoot() / "Imports" / "Teal.cube"));
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_EQ(result.failed[0], LUTFile(bad));
    EXPECT_EQ(stopped, (std::vector<fs::path>{good, bad}));
}

TEST_F(LUTFileManagerTest, RelativePathsCountWholeComponents)
{
    struct Case {
        fs::path item;
        fs::path root;
        std::optional<std::string> expected;
    };
    // "/d/LUTs2" and "/d/LUTsTeal.cube" begin with the text "/d/LUTs" but are not below that
    // folder, so comparing plain string prefixes would be wrong. Dots are resolved first:
    // "/d/LUTs/x/../Teal.cube" gives "Teal.cube", while "/d/LUTs/../Teal.cube" is really
    // "/d/Teal.cube" and gives nothing.
    const Case cases[] = {
        {"/d/LUTs/Teal.cube", "/d/LUTs/", "Teal.cube"},
        {"/d/LUTs/Examples/Teal.cube", "/d/LUTs", "Examples/Teal.cube"},
        {"/d/LUTs/x/../Teal.cube", "/d/./LUTs/", "Teal.cube"},
        {"/d/LUTs2/Teal.cube", "/d/LUTs/", std::nullopt},
        {"/d/LUTsTeal.cube", "/d/LUTs", std::nullopt},
        {"/d/Other/Teal.cube", "/d/LUTs/", std::nullopt},
        {"/d/LUTs/../Teal.cube", "/d/LUTs/", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(app::LUTFileManager::relativePath(c.item, c.root), c.expected) << c.item;
}

TEST_F(LUTFileManagerTest, ReferencesPreferTheUserRoot)
{
    // The same relative name exists in both roots, so the base is what keeps the two references
    // apart when they are turned back into files.
    writeFile(lutRoot() / "Film.cube", "x");
    writeFile(builtInRoot() / "Film.cube", "x");
    writeFile(builtInRoot() / "Set" / "Mono.cube", "x");
    EXPECT_EQ(manager().relativeLUTFile(LUTFile(lutRoot() / "Film.cube")), (RelativeLUTFile{Base::user, "Film.cube"}));
    EXPECT_EQ(manager().relativeLUTFile(LUTFile(builtInRoot() / "Set" / "Mono.cube")),
              (RelativeLUTFile{Base::builtIn, "Set/Mono.cube"}));
    EXPECT_FALSE(manager().relativeLUTFile(LUTFile(root_ / "elsewhere.cube")));
    EXPECT_EQ(manager().lutFile({Base::builtIn, "Film.cube"}), LUTFile(builtInRoot() / "Film.cube"));
    EXPECT_EQ(manager().lutFile({Base::user, "Film.cube"}), LUTFile(lutRoot() / "Film.cube"));
}

TEST_F(LUTFileManagerTest, StoredReferencesStayInsideTheirRoot)
{
    writeFile(root_ / "secret.cube", "outside");
    writeFile(lutRoot() / "Looks" / "Teal.cube", "inside");
    // The link leads to a folder that does hold secret.cube, so "Escape/secret.cube" names an
    // existing file. It has to be refused for where it ends up, not for being missing.
    fs::create_directory_symlink(root_, lutRoot() / "Escape");
    fs::create_symlink(root_ / "secret.cube", lutRoot() / "secret-link.cube");
    fs::create_symlink(lutRoot() / "Looks" / "Teal.cube", lutRoot() / "inside-link.cube");
    struct Case {
        Base base;
        std::string path;
        bool resolves;
    };
    // Refusal covers paths that climb out, even one that comes back in, as well as absolute paths,
    // links to the outside, the empty path and missing files. The 17 bytes are the 15 of
    // "Looks/Teal.cube", a NUL and an x: a C call would stop at the NUL and find a real file. A
    // link that stays inside the root is accepted.
    const Case cases[] = {
        {Base::user, "../../etc/passwd", false},
        {Base::user, "/etc/passwd", false},
        {Base::builtIn, "../../etc/passwd", false},
        {Base::user, "Looks/../../secret.cube", false},
        {Base::user, "../LUTs/Looks/Teal.cube", false},
        {Base::user, "Escape/secret.cube", false},
        {Base::user, "secret-link.cube", false},
        {Base::user, "", false},
        {Base::user, std::string("Looks/Teal.cube\0x", 17), false},
        {Base::user, "Looks/Teal.cube", true},
        {Base::user, "inside-link.cube", true},
        {Base::user, "Looks/Gone.cube", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(manager().lutFile({c.base, c.path}).has_value(), c.resolves) << c.path;
}

TEST_F(LUTFileManagerTest, PreviewsMirrorTheLUTs)
{
    // The subfolder is kept and the extension becomes .jpg however it was written. Built-in LUTs
    // have a preview folder of their own, so equal names in the two roots do not share a picture.
    EXPECT_EQ(manager().previewURL(LUTFile(lutRoot() / "Examples" / "Teal.cube")),
              previewRoot() / "Examples" / "Teal.jpg");
    EXPECT_EQ(manager().previewURL(LUTFile(builtInRoot() / "Film.CUBE")),
              root_ / "Caches" / "default_lut_previews" / "Film.jpg");
    EXPECT_FALSE(manager().previewURL(LUTFile(root_ / "Teal.cube")));
}

TEST_F(LUTFileManagerTest, FoldersTakeTheirPreviewsAlong)
{
    const auto folder = manager().createFolder("Looks");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(fs::is_directory(previewRoot() / "Looks"));
    // Asking for a folder that exists returns that folder and is not an error.
    EXPECT_EQ(manager().createFolder("Looks"), folder);
    writeFile(lutRoot() / "Looks" / "A.cube", "a");
    writeFile(previewRoot() / "Looks" / "A.jpg", "p");
    fs::create_directories(lutRoot() / "Taken");

    // "Taken" has no preview folder, so the LUT folder alone must be enough to refuse the rename.
    EXPECT_FALSE(manager().renameFolder(*folder, "Taken"));
    const auto renamed = manager().renameFolder(*folder, "Grades");
    ASSERT_TRUE(renamed);
    // Joining an empty component adds a trailing slash, the form in which folders are written
    // here.
    EXPECT_EQ(*renamed, LUTFolder(lutRoot() / "Grades" / ""));
    EXPECT_TRUE(fs::exists(lutRoot() / "Grades" / "A.cube"));
    EXPECT_TRUE(fs::exists(previewRoot() / "Grades" / "A.jpg"));

    EXPECT_TRUE(manager().deleteFolder(*renamed));
    EXPECT_FALSE(fs::exists(lutRoot() / "Grades"));
    EXPECT_FALSE(fs::exists(previewRoot() / "Grades"));
    EXPECT_FALSE(manager().deleteFolder(*renamed));
}

TEST_F(LUTFileManagerTest, RenameClashesUseTheFilesOwnExtension)
{
    writeFile(lutRoot() / "A.CUBE", "a");
    writeFile(previewRoot() / "A.jpg", "preview");
    writeFile(lutRoot() / "B.cube", "b");
    writeFile(lutRoot() / "C.CUBE", "c");
    // "B.cube" is another name than "B.CUBE" here: the rename goes ahead.
    const auto renamed = manager().renameLUT(LUTFile(lutRoot() / "A.CUBE"), "B");
    ASSERT_TRUE(renamed);
    // The new name is given without an extension and the file keeps its own, so "B" becomes
    // "B.CUBE" and the clash check has to use that full name.
    EXPECT_EQ(renamed->url(), lutRoot() / "B.CUBE");
    EXPECT_EQ(readFile(lutRoot() / "B.cube"), "b");
    EXPECT_TRUE(fs::exists(previewRoot() / "B.jpg"));
    // "C.CUBE" is taken: nothing moves, the preview keeps its name.
    EXPECT_FALSE(manager().renameLUT(*renamed, "C"));
    EXPECT_EQ(readFile(lutRoot() / "C.CUBE"), "c");
    EXPECT_EQ(readFile(lutRoot() / "B.CUBE"), "a");
    EXPECT_TRUE(fs::exists(previewRoot() / "B.jpg"));
}

TEST_F(LUTFileManagerTest, MovesNeverReplace)
{
    const auto looks = manager().createFolder("Looks");
    ASSERT_TRUE(looks);
    writeFile(lutRoot() / "Teal.cube", "mine");
    writeFile(previewRoot() / "Teal.jpg", "preview");
    writeFile(lutRoot() / "Looks" / "Warm.cube", "theirs");
    writeFile(lutRoot() / "Warm.cube", "mine too");

    // Moving a LUT into the folder it is already in is refused, and the target must be recognised
    // with and without its trailing slash.
    EXPECT_FALSE(manager().moveLUT(LUTFile(lutRoot() / "Teal.cube"), LUTFolder(lutRoot() / "")));
    EXPECT_FALSE(manager().moveLUT(LUTFile(lutRoot() / "Teal.cube"), LUTFolder(lutRoot())));
    EXPECT_FALSE(manager().moveLUT(LUTFile(lutRoot() / "Warm.cube"), *looks));
    // Distinct texts on both sides show that neither file was overwritten or lost when the move
    // was refused.
    EXPECT_EQ(readFile(lutRoot() / "Looks" / "Warm.cube"), "theirs");
    EXPECT_EQ(readFile(lutRoot() / "Warm.cube"), "mine too");

    const auto moved = manager().moveLUT(LUTFile(lutRoot() / "Teal.cube"), *looks);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, LUTFile(lutRoot() / "Looks" / "Teal.cube"));
    EXPECT_TRUE(fs::exists(previewRoot() / "Looks" / "Teal.jpg"));
    EXPECT_FALSE(fs::exists(previewRoot() / "Teal.jpg"));

    EXPECT_TRUE(manager().deleteLUT(*moved));
    // Deleting a LUT takes its preview along, and a second deletion finds nothing and reports
    // false.
    EXPECT_FALSE(fs::exists(previewRoot() / "Looks" / "Teal.jpg"));
    EXPECT_FALSE(manager().deleteLUT(*moved));
}

TEST_F(LUTFileManagerTest, ExamplesSkipLogInputWhereLogIsUnsupported)
{
    const auto examples = root_ / "bundle";
    writeFile(examples / "Log.cube", lut_test::smallCube("#INPUT_COLOR_SPACE 9-2-9\n"));
    writeFile(examples / "Rec709.cube", lut_test::smallCube("#INPUT_COLOR_SPACE 1-1-1\n"));
    writeFile(examples / "Plain.cube", lut_test::smallCube());
    // A folder with a LUT's extension cannot be read as a table. It has to be passed over without
    // ending the copying of the others.
    fs::create_directories(examples / "Unreadable.cube");
    writeFile(examples / "notes.txt", "not a LUT");
    manager().copyExampleLUTs(false, examples);
    // The LUT without a colour-space line is copied like the 1-1-1 one. Only the 9-2-9 one is held
    // back when the first argument is false.
    EXPECT_EQ(filesBelow(lutRoot() / "Examples"), (std::set<std::string>{"Plain.cube", "Rec709.cube"}));

    // With log support every example is copied without reading it; a second run stops
    // at the first example already there and replaces nothing.
    writeFile(lutRoot() / "Examples" / "Plain.cube", "edited by the user");
    writeFile(examples / "Rec709.cube", "changed in the bundle");
    manager().copyExampleLUTs(true, examples);
    EXPECT_TRUE(fs::exists(lutRoot() / "Examples" / "Log.cube"));
    EXPECT_EQ(readFile(lutRoot() / "Examples" / "Plain.cube"), "edited by the user");
    // The library keeps the text from the first run although the bundle's copy has changed, so
    // examples are not refreshed.
    EXPECT_EQ(readFile(lutRoot() / "Examples" / "Rec709.cube"), lut_test::smallCube("#INPUT_COLOR_SPACE 1-1-1\n"));
}

TEST_F(LUTFileManagerTest, ShippedExamplesAreValidTables)
{
    manager().copyExampleLUTs(true, APP_EXAMPLE_LUTS_DIR);
    const auto copied = filesBelow(lutRoot() / "Examples");
    // The set is compared exactly, so adding, removing or renaming a shipped example means
    // changing this list as well.
    EXPECT_EQ(copied, (std::set<std::string>{"Apple Log to Rec709.cube", "Black and White.cube", "Film Look.cube",
                                             "Teal and Orange.cube", "Warm.cube"}));
    for (const auto &name : copied) {
        // The copy in the library is parsed, not the bundled original, so this checks the copying
        // along with the table.
        const auto cube = lutrix::FastLutrix(lutRoot() / "Examples" / name).parse(false);
        ASSERT_TRUE(cube) << name;
        EXPECT_EQ(cube->size3D(), 33u);
    }
}

}  // namespace
