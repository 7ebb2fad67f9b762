// The library's writes stay inside it: hostile files offered for import, folder
// names and links that lead out, tag rewrites of links. Each gives its typed error
// (or none / false) without waiting on a file, and nothing outside the library
// changes.

#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/LutLibrary/LUTFileManager.h>

#include "LutTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app::LUTFile;
using app::LUTFolder;
using app::LUTImportError;
using lut_test::readFile;
using lut_test::writeFile;

// Every entry below `root` (files, folders, links) with what a file holds or a
// link names: a picture of the tree to compare before and after.
std::map<std::string, std::string> treeBelow(const fs::path &root)
{
    // Entries are keyed by their path relative to the root, so two pictures are equal only if
    // names, kinds and recorded contents all agree.
    std::map<std::string, std::string> tree;
    std::error_code ec;
    // Links to folders are not entered, so a link that leads out or back up is one entry and not a
    // whole tree. The error-code forms end the walk at an error and do not throw.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto name = fs::relative(it->path(), root).generic_string();
        // The status is that of the entry itself, not of what a link names. A FIFO therefore ends
        // up as "other" and is never opened, which could block for good. Files of 4096 bytes or
        // more are recorded by size alone, so the 200 MB source is not read into the map.
        const auto status = it->symlink_status(ec);
        if (fs::is_symlink(status))
            tree[name] = "-> " + fs::read_symlink(it->path(), ec).string();
        else if (fs::is_regular_file(status))
            tree[name] = std::to_string(fs::file_size(it->path(), ec)) + " bytes: " +
                         (fs::file_size(it->path(), ec) < 4096 ? readFile(it->path()) : std::string());
        else
            tree[name] = fs::is_directory(status) ? "folder" : "other";
    }
    return tree;
}

// Runs `step` on another thread; one still running after a generous bound is
// released by opening `fifo` for writing and counts as a hang.
template<typename Result>
std::optional<Result> withoutHanging(const fs::path &fifo, std::function<Result()> step)
{
    // The async policy forces a real thread. A deferred task would not start until asked for its
    // result, and the time limit would then mean nothing.
    auto future = std::async(std::launch::async, std::move(step));
    if (future.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
        return future.get();
    // Opening a FIFO for writing lets a reader blocked in open continue, and closing it again
    // gives that reader end of file. O_NONBLOCK keeps this call from blocking in its turn when
    // nobody is reading.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // The step may use the caller's locals by reference, so it has to finish before this function
    // returns, even after a hang.
    future.wait();
    return std::nullopt;
}

// Fixture with an "outside" folder next to the library and two links leading to it, one to the
// folder and one to a file. The outside file is a valid LUT, so an operation on it cannot be
// refused merely for bad contents.
class LibraryBounds : public lut_test::TempLibrary {
protected:
    void SetUp() override
    {
        TempLibrary::SetUp();
        writeFile(outside() / "secret.cube", lut_test::smallCube("# not the library's\n"));
        fs::create_directory_symlink(outside(), lutRoot() / "Escape");
        fs::create_symlink(outside() / "secret.cube", lutRoot() / "secret-link.cube");
        writeFile(lutRoot() / "Looks" / "Teal.cube", lut_test::smallCube());
    }
    fs::path outside() const { return root_ / "outside"; }
};

TEST_F(LibraryBounds, HostileFilesAreRefusedAtOnceAndNothingIsWritten)
{
    // One hostile import: make builds the source at the given path, destination names the target
    // folder, and error is the exact failure expected.
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> make;
        std::function<fs::path(const fs::path &)> destination;
        LUTImportError error;
    };
    const auto root = [this](const fs::path &) { return lutRoot(); };
    // The first five cases have bad sources and a good destination, the last three a good LUT and
    // a bad destination. The expected error therefore shows which of the two the import objected
    // to.
    const std::vector<Case> cases = {
        {"a FIFO", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, root,
         LUTImportError::invalidLUT},
        {"a directory", [](const fs::path &p) { fs::create_directories(p); }, root, LUTImportError::invalidLUT},
        {"200 MB of comments",
         [](const fs::path &p) {
             // The block grows just past 1 MiB (1,048,576 bytes) and is written 200 times, so the
             // test builds the big file while holding only one block in memory.
             std::string block;
             while (block.size() < (1u << 20))
                 block += "# nothing but comments, line after line after line\n";
             std::ofstream out(p, std::ios::binary);
             for (int i = 0; i < 200; ++i)
                 out.write(block.data(), std::streamsize(block.size()));
         },
         root, LUTImportError::invalidLUT},
        {"0 bytes", [](const fs::path &p) { writeFile(p, ""); }, root, LUTImportError::invalidLUT},
        {"junk",
         [](const fs::path &p) {
             std::string junk;
             // The formula gives the same bytes in every run: 7, 138, 13 and so on. Because 131 is
             // odd, each run of 256 steps passes through every byte value, NUL included.
             for (int i = 0; i < 20000; ++i)
                 junk.push_back(char((i * 131 + 7) % 256));
             writeFile(p, junk);
         },
         root, LUTImportError::invalidLUT},
        {"a good LUT into a folder that leads out",
         [](const fs::path &p) { writeFile(p, lut_test::smallCube()); },
         [this](const fs::path &) { return lutRoot() / "Escape"; }, LUTImportError::filesystemFailure},
        {"a good LUT into a folder below one that leads out",
         [](const fs::path &p) { writeFile(p, lut_test::smallCube()); },
         [this](const fs::path &) { return lutRoot() / "Escape" / "New"; }, LUTImportError::filesystemFailure},
        {"a good LUT into a folder above the library",
         [](const fs::path &p) { writeFile(p, lut_test::smallCube()); },
         [this](const fs::path &) { return lutRoot() / ".." / "Elsewhere"; }, LUTImportError::filesystemFailure},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = root_ / "picked" / "Hostile.cube";
        fs::create_directories(source.parent_path());
        c.make(source);
        // An ASSERT inside make leaves only that lambda, so its failure has to be looked for here
        // before the case goes on.
        ASSERT_FALSE(HasFatalFailure());
        // Taken after the source is made, so the source itself is part of the picture and must
        // come through the import unchanged.
        const auto before = treeBelow(root_);
        const auto result = withoutHanging<std::expected<LUTFile, LUTImportError>>(
            source, [&] { return manager().importLUT(source, c.destination(source)); });
        ASSERT_TRUE(result) << "the import waited on the file";
        ASSERT_FALSE(result->has_value()) << result->value().url();
        EXPECT_EQ(result->error(), c.error);
        EXPECT_EQ(treeBelow(root_), before);
        // The source may be a file, a FIFO or a folder, and the next case makes its own under the
        // same name.
        fs::remove_all(source);
    }
}

TEST_F(LibraryBounds, FolderNamesThatLeaveTheLibraryMakeNothing)
{
    const auto before = treeBelow(root_);
    // The length of 3 keeps the NUL and the b after it, where a plain literal would end at "a".
    // "Escape" looks harmless but already exists as a link leading out, so it must not be returned
    // as an existing folder.
    const std::vector<std::string> names = {"../../x", "../x", "/tmp/vantor-should-not-exist", "a/b", "..", ".",
                                            "", std::string("a\0b", 3), "Escape"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(manager().createFolder(name));
    }
    // The absolute name lies outside the temporary tree, so the comparison of pictures would not
    // notice it and it needs a check of its own.
    EXPECT_FALSE(fs::exists("/tmp/vantor-should-not-exist"));
    EXPECT_EQ(treeBelow(root_), before);
    // A plain name still makes its folder, with its previews' folder.
    EXPECT_EQ(manager().createFolder("Grades"), LUTFolder(lutRoot() / "Grades" / ""));
    EXPECT_TRUE(fs::is_directory(lutRoot() / "Grades"));
}

TEST_F(LibraryBounds, NoWriteReachesOutThroughALink)
{
    // Both pictures are taken once, before any attempt, so a change made by one case would also
    // show up in the cases after it.
    const auto outsideBefore = treeBelow(outside());
    const auto supportBefore = treeBelow(root_ / "Support");
    struct Case {
        const char *name;
        std::function<bool()> write;
    };
    // Calls that return a file or folder are reduced to has_value, so each case answers the same
    // question: did the operation claim success?
    const std::vector<Case> cases = {
        {"tag on a link to a file outside",
         [&] { return manager().setCommentTag("INPUT_COLOR_SPACE", "9-2-9", LUTFile(lutRoot() / "secret-link.cube")); }},
        {"tag on a file in a folder that leads out",
         [&] { return manager().setCommentTag("INPUT_COLOR_SPACE", "9-2-9", LUTFile(lutRoot() / "Escape" / "secret.cube")); }},
        {"tag through the free call on a link",
         [&] { return app::setCommentTag("INPUT_COLOR_SPACE", "9-2-9", lutRoot() / "secret-link.cube"); }},
        {"tag on a file outside", [&] {
             return manager().setCommentTag("INPUT_COLOR_SPACE", std::nullopt, LUTFile(outside() / "secret.cube"));
         }},
        {"rename a file through a folder that leads out",
         [&] { return manager().renameLUT(LUTFile(lutRoot() / "Escape" / "secret.cube"), "Mine").has_value(); }},
        {"move a file into a folder that leads out",
         [&] { return manager().moveLUT(LUTFile(lutRoot() / "Looks" / "Teal.cube"), LUTFolder(lutRoot() / "Escape" / "")).has_value(); }},
        {"move a file from a folder that leads out",
         [&] { return manager().moveLUT(LUTFile(lutRoot() / "Escape" / "secret.cube"), LUTFolder(lutRoot() / "Looks" / "")).has_value(); }},
        {"delete a file through a folder that leads out",
         [&] { return manager().deleteLUT(LUTFile(lutRoot() / "Escape" / "secret.cube")); }},
        {"delete the folder above the library",
         [&] { return manager().deleteFolder(LUTFolder(lutRoot() / ".." / "")); }},
        {"delete the library itself", [&] { return manager().deleteFolder(LUTFolder(lutRoot() / "")); }},
        {"rename a folder outside", [&] { return manager().renameFolder(LUTFolder(outside() / ""), "Mine").has_value(); }},
    };
    // The cases share one library and nothing is reset between them. Teal.cube is checked each
    // time because it is the source of one move and would vanish with the library in the deletion
    // cases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.write());
        EXPECT_EQ(treeBelow(outside()), outsideBefore);
        EXPECT_TRUE(fs::exists(lutRoot() / "Looks" / "Teal.cube"));
    }
    EXPECT_EQ(treeBelow(root_ / "Support"), supportBefore);

    // A link inside the library to a LUT inside it is rewritten where it leads; the
    // link stays a link.
    fs::create_symlink(lutRoot() / "Looks" / "Teal.cube", lutRoot() / "teal-link.cube");
    ASSERT_TRUE(manager().setCommentTag("INPUT_COLOR_SPACE", "9-2-9", LUTFile(lutRoot() / "teal-link.cube")));
    EXPECT_TRUE(fs::is_symlink(lutRoot() / "teal-link.cube"));
    // The first 14 bytes are "LUT_3D_SIZE 2" and its newline. The tag line is expected right after
    // them, followed by the rest of the table unchanged.
    EXPECT_EQ(readFile(lutRoot() / "Looks" / "Teal.cube"),
              "LUT_3D_SIZE 2\n#INPUT_COLOR_SPACE 9-2-9\n" + lut_test::smallCube().substr(14));
    // Deleting the link that leads out removes the link, not what it names.
    EXPECT_TRUE(manager().deleteFolder(LUTFolder(lutRoot() / "Escape" / "")));
    // The status of the link itself is asked for, because a plain exists would follow the link and
    // report on the folder it names.
    EXPECT_FALSE(fs::exists(fs::symlink_status(lutRoot() / "Escape")));
    EXPECT_EQ(treeBelow(outside()), outsideBefore);
}

}  // namespace
