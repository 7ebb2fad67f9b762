// The share sheet's actions under Qt's offscreen platform, and its recording stand-in.
#include <Platform/Share/Share.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::share;

// Gives a test two small source files and an empty folder "to" to save into, and removes the whole
// tree when it goes out of scope. The root is the same path for each instance, so only one may be
// alive at a time.
struct ShareFiles {
    fs::path root = fs::temp_directory_path() / "share";
    std::vector<fs::path> items;
    ShareFiles()
    {
        fs::create_directories(root / "items");
        fs::create_directories(root / "to");
        // The second name holds spaces and a shell command substitution. It arrives intact only if
        // the code under test hands names on as plain text, without a shell or splitting at
        // spaces.
        for (const char *name : {"IMG_0001.JPG", "a movie $(touch x).MOV"}) {
            items.push_back(root / "items" / name);
            // The stream is a temporary, closed at the end of the statement, so the bytes are on
            // disk before a test reads them. Each file contains its own name, so swapped copies
            // would show.
            std::ofstream(items.back(), std::ios::binary) << "bytes of " << name;
        }
    }
    ~ShareFiles()
    {
        // The overload with an error code doesn't throw for a filesystem error, which a destructor
        // must not do; a failed removal is ignored.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Reads in binary, byte for byte; a file that cannot be opened comes back as an empty string.
std::string contents(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Made at the first call and shared by the tests that need the clipboard or widgets, since Qt
// allows one application object at a time. It is never deleted, so no Qt teardown runs among the
// static destructors. The arguments are static because QApplication keeps referring to them.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "ShareTests";
    static char *argv[] = {name, nullptr};
    static QApplication &application = *new QApplication(argc, argv);
    return application;
}

TEST(ShareSheet, SaveToCopiesTheBytesAndNeverReplaces)
{
    ShareFiles files;
    // Takes the name of the first item in advance, so its copy has to become IMG_0001_1.JPG while
    // this file keeps its text.
    std::ofstream(files.root / "to" / "IMG_0001.JPG") << "already there";
    auto result = perform(ShareAction::saveTo, files.items, files.root / "to", {});
    ASSERT_TRUE(result.completed) << result.error;
    // An assertion that ends the test, because the entries are indexed below.
    ASSERT_EQ(result.written.size(), 2u);
    EXPECT_EQ(result.written[0].filename(), "IMG_0001_1.JPG");
    EXPECT_EQ(contents(files.root / "to" / "IMG_0001.JPG"), "already there");
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(contents(result.written[i]), contents(files.items[i]));
    EXPECT_FALSE(result.filesStillNeeded);
    // A folder that is not there, or not named in full: a failure, and nothing written.
    for (const fs::path &folder : {files.root / "missing", fs::path(), fs::path("to")}) {
        // Both source files are good here, so the folder alone can cause the failure.
        auto failed = perform(ShareAction::saveTo, files.items, folder, {});
        EXPECT_FALSE(failed.completed) << folder;
        EXPECT_FALSE(failed.error.empty()) << folder;
        EXPECT_TRUE(failed.written.empty()) << folder;
    }
}

// The copies are the user's new files, whatever the mode of the shared temporaries.
TEST(ShareSheet, SaveToCopiesTakeTheUmasksMode)
{
    ShareFiles files;
    // Sources of mode 0600 differ from what the umask gives, so a copy that took over the source's
    // mode would fail the check below.
    for (const auto &item : files.items)
        fs::permissions(item, fs::perms::owner_read | fs::perms::owner_write);
    // The umask belongs to the whole process. It is put back before the first assertion, which
    // could otherwise leave the test early with 022 still set.
    const mode_t before = ::umask(022);
    auto result = perform(ShareAction::saveTo, files.items, files.root / "to", {});
    ::umask(before);
    ASSERT_TRUE(result.completed) << result.error;
    for (const auto &copy : result.written) {
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        // 07777 drops the file type bits and keeps the permission and special bits. A new file
        // asks for 0666, and 0666 without 022 is 0644.
        EXPECT_EQ(st.st_mode & 07777, 0644u) << copy;
    }
}

TEST(ShareSheet, MailAndOpenStartProgramsWithArgumentVectors)
{
    ShareFiles files;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
    SystemShareSheetHooks hooks;
    // Stands in for starting a program: it records the call and reports success, so no mail
    // program or viewer opens during the test.
    hooks.launch = [&](const std::string &program, const std::vector<std::string> &arguments) {
        started.emplace_back(program, arguments);
        return true;
    };
    auto mail = perform(ShareAction::mail, files.items, std::nullopt, hooks);
    EXPECT_TRUE(mail.completed);
    EXPECT_TRUE(mail.filesStillNeeded);
    auto open = perform(ShareAction::openWith, {files.items[1]}, std::nullopt, hooks);
    EXPECT_TRUE(open.completed);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].first, "xdg-email");
    // Each file has its own "--attach" and its whole path as one argument, spaces included.
    EXPECT_EQ(started[0].second,
              (std::vector<std::string>{"--attach", files.items[0].string(), "--attach", files.items[1].string()}));
    EXPECT_EQ(started[1], (std::pair<std::string, std::vector<std::string>>{"xdg-open", {files.items[1].string()}}));
    // A launcher that reports failure must make the action incomplete.
    hooks.launch = [](const std::string &, const std::vector<std::string> &) { return false; };
    EXPECT_FALSE(perform(ShareAction::mail, files.items, std::nullopt, hooks).completed);
}

TEST(ShareSheet, CopyPutsAUriList)
{
    // The clipboard belongs to the application object, so that must exist before the copy.
    app();
    ShareFiles files;
    auto result = perform(ShareAction::copy, files.items, std::nullopt, {});
    EXPECT_TRUE(result.completed);
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime && mime->hasUrls());
    ASSERT_EQ(mime->urls().size(), 2);
    // Index 1 is the name with spaces and "$(…)", which has to survive the trip through a URL and
    // back.
    EXPECT_EQ(mime->urls()[1].toLocalFile().toStdString(), files.items[1].string());
    EXPECT_TRUE(mime->hasFormat("text/uri-list"));
}

TEST(ShareSheet, TheSheetReportsOnceWhenItCloses)
{
    app();
    ShareFiles files;
    SystemShareSheetHooks hooks;
    // Answers in place of a folder dialog, which would wait for a user.
    hooks.chooseFolder = [&](QWidget *) { return std::optional(files.root / "to"); };
    auto sheet = makeSystemShareSheet(hooks);
    QWidget parent;
    parent.show();
    std::vector<ShareResult> results;
    // The callback runs after present() has returned and refers to `results`, which therefore has
    // to outlive the open sheet.
    sheet->present(files.items, &parent, [&](const ShareResult &r) { results.push_back(r); });
    auto *dialog = parent.findChild<QDialog *>("ShareSheet");
    ASSERT_TRUE(dialog);
    // The button's object name ends in the action's integer value, so it is built from the
    // enumerator and follows any renumbering.
    auto *save = dialog->findChild<QPushButton *>(QStringLiteral("ShareAction%1").arg(int(ShareAction::saveTo)));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->text().toStdString(), "Save to…");
    QTest::mouseClick(save, Qt::LeftButton);
    // The sheet stays and says where the copies went; it reports when it closes.
    auto *saved = dialog->findChild<QLabel *>("ShareSaved");
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->isVisible());
    EXPECT_EQ(saved->text().toStdString(), "Saved 2 files to " + (files.root / "to").string());
    EXPECT_TRUE(results.empty());
    // The cancel button is the same widget throughout; after a save it reads "Done".
    auto *done = dialog->findChild<QPushButton *>("ShareCancel");
    EXPECT_EQ(done->text().toStdString(), "Done");
    QTest::mouseClick(done, Qt::LeftButton);
    // Waits for the dialog to be gone as well as for the report. Otherwise the search by name
    // further down could find this old dialog instead of the second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty() && !parent.findChild<QDialog *>("ShareSheet"); }, 5000));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].action, ShareAction::saveTo);
    EXPECT_TRUE(results[0].completed);
    EXPECT_EQ(contents(files.root / "to" / "IMG_0001.JPG"), contents(files.items[0]));

    // Cancel: a report without an action.
    results.clear();
    // The same sheet object is presented a second time, so it must be reusable after closing.
    sheet->present(files.items, &parent, [&](const ShareResult &r) { results.push_back(r); });
    dialog = parent.findChild<QDialog *>("ShareSheet");
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>("ShareCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 5000));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].action);
}

// What the folder dialog hands back when Return is pressed in its completer (an empty
// or relative name) or a folder gone meanwhile: the dialog is asked again, and
// nothing lands in the working folder.
TEST(ShareSheet, SaveToAsksAgainForAFolderThatIsNone)
{
    app();
    ShareFiles files;
    // The working folder is process-wide, so it is saved here and restored before the fixture
    // deletes the one used meanwhile.
    const auto working = fs::current_path();
    fs::create_directories(files.root / "cwd");
    fs::current_path(files.root / "cwd");
    // Three unusable answers, empty, relative and missing, come before the one that exists.
    std::vector<std::optional<fs::path>> answers = {fs::path(), fs::path("Pictures"), files.root / "gone",
                                                    files.root / "to"};
    std::size_t asked = 0;
    SystemShareSheetHooks hooks;
    // at() throws if the sheet asks a fifth time, so endless asking cannot go unnoticed.
    hooks.chooseFolder = [&](QWidget *) { return answers.at(asked++); };
    auto sheet = makeSystemShareSheet(hooks);
    QWidget parent;
    parent.show();
    std::vector<ShareResult> results;
    sheet->present({files.items[0]}, &parent, [&](const ShareResult &r) { results.push_back(r); });
    auto *dialog = parent.findChild<QDialog *>("ShareSheet");
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("ShareAction%1").arg(int(ShareAction::saveTo))),
                      Qt::LeftButton);
    // All four answers are used up within the single click.
    EXPECT_EQ(asked, answers.size());
    // One file is reported by its name, where several are reported by their number.
    EXPECT_EQ(dialog->findChild<QLabel *>("ShareSaved")->text().toStdString(),
              "Saved IMG_0001.JPG to " + (files.root / "to").string());
    QTest::mouseClick(dialog->findChild<QPushButton *>("ShareCancel"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 5000));
    fs::current_path(working);
    EXPECT_EQ(results[0].written, std::vector<fs::path>{files.root / "to" / "IMG_0001.JPG"});
    // Had "Pictures" or the empty name been taken relative to the working folder, something would
    // lie here.
    EXPECT_TRUE(fs::is_empty(files.root / "cwd"));
}

TEST(ShareSheet, RecordingSheetClosesWhenTold)
{
    RecordingShareSheet sheet;
    int reports = 0;
    // The paths need not exist, as this sheet only records what it is given.
    sheet.present({"/a", "/b"}, nullptr, [&](const ShareResult &r) {
        ++reports;
        EXPECT_FALSE(r.action);
    });
    EXPECT_TRUE(sheet.isOpen());
    ASSERT_EQ(sheet.presented().size(), 1u);
    EXPECT_EQ(sheet.presented()[0].size(), 2u);
    sheet.close();
    // The second close must not report again, so the count stays at one.
    sheet.close();
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(sheet.isOpen());
}

}  // namespace
