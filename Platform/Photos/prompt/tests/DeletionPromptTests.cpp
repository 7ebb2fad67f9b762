// The photo library asks before it deletes: a change that deletes waits for the
// user's answer in the library's own box (other changes go on meanwhile); "Don't
// Allow" fails it with `declined` and deletes nothing, "Delete" deletes the assets
// and their files; the question counts what it deletes.

#include <Platform/PhotosPrompt/DeletionPrompt.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <Testing/ApplicationMain.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::photos;

// A photo or movie file of whole structure, saved as an asset.
std::string saveAsset(TemporaryLibrary &library, const std::string &name, const std::vector<std::uint8_t> &bytes)
{
    const auto file = library.root() / "in" / name;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library takes it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    std::string id;
    // The block has run by the time this returns, so it can fill `id` by reference.
    EXPECT_TRUE(library->performChangesAndWait([&](ChangeRequests &c) {
        auto &r = c.creationRequestForAsset();
        ResourceCreationOptions moved;
        moved.shouldMoveFile = true;
        r.addResource(name.ends_with(".MOV") ? ResourceType::video : ResourceType::photo, file, moved);
        id = r.placeholderForCreatedAsset()->localIdentifier;
    }));
    return id;
}

const std::vector<std::uint8_t> kWholeJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1,
                                              0,    0,    0xFF, 0xDA, 0, 0x08, 1,   1,   0,   0,   0x3F, 0, 0x12, 0xFF, 0xD9};
const std::vector<std::uint8_t> kWholeMovie = {0, 0, 0, 0x10, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ',
                                               0, 0, 0, 0,    0,   0,   0,   8,   'm', 'o', 'o', 'v'};

// What the completion reports. `done` is atomic and written last, so a thread that sees it true
// can also read `ok` and `error`; before that they must not be read.
struct Outcome {
    std::atomic<bool> done{false};
    bool ok = false;
    std::optional<PhotosError> error;
};

// Returns without waiting for the change. `ids` is copied into the block, but `outcome` is held by
// reference and must outlive the completion, so the tests wait for `done` before it leaves scope.
void deleteAssets(TemporaryLibrary &library, std::vector<std::string> ids, Outcome &outcome)
{
    library->performChanges([ids](ChangeRequests &c) { c.deleteAssets(ids); },
                            [&outcome](bool ok, std::optional<PhotosError> error) {
                                outcome.ok = ok;
                                outcome.error = error;
                                outcome.done = true;
                            });
}

// The box is posted to this very thread, so the wait has to run the event loop; a blocking wait
// would keep the box from ever appearing. Null after 20 seconds without one.
QMessageBox *waitForPrompt(QWidget &window)
{
    QMessageBox *box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = prompt::shownDeletionPrompt(&window)) != nullptr; }, 20000);
    return box;
}

// Finds the button by its exact text and sends a real mouse click, so the box's own signals carry
// the answer.
void click(QMessageBox &box, const char *title)
{
    for (auto *b : box.buttons())
        if (b->text() == title) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << title;
}

}  // namespace

TEST(DeletionPrompt, DeletesOnlyWhatTheUserAllows)
{
    TemporaryLibrary library;
    library->setAuthorizationStatus(AuthorizationStatus::authorized);
    QWidget window;
    window.resize(390, 844);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The lambda refers to `window`, which is destroyed before `library` because it is declared
    // after it; the last line of the test takes the confirmation away again for that reason.
    library->setDeletionConfirmation(prompt::makeDeletionPrompt([&] { return &window; }, "Vantor Capture"));
    const auto a = saveAsset(library, "a.JPG", kWholeJpeg), b = saveAsset(library, "b.JPG", kWholeJpeg);
    const auto count = [&] { return library->fetchAssets()->count(); };
    ASSERT_EQ(count(), 2u);

    // Don't Allow: the change fails, both assets and files stay.
    Outcome refused;
    // Started without waiting: this thread must stay free to show the box and click it.
    deleteAssets(library, {a, b}, refused);
    QMessageBox *box = waitForPrompt(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), "Allow \u201cVantor Capture\u201d to delete 2 photos?");
    EXPECT_FALSE(refused.done);
    // While it asks, other changes go on.
    const auto c = saveAsset(library, "c.MOV", kWholeMovie);
    // `saveAsset` waits for its own change, so getting here shows that the open question holds up
    // no other change. The count is a, b and c.
    EXPECT_EQ(count(), 3u);
    click(*box, prompt::kDontAllowTitle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.done.load(); }, 20000));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, PhotosError::declined);
    EXPECT_EQ(count(), 3u);
    EXPECT_TRUE(fs::exists(library->folder() / "a.JPG"));
    EXPECT_TRUE(fs::exists(library->folder() / "b.JPG"));

    // Escape answers no too.
    Outcome escaped;
    deleteAssets(library, {c}, escaped);
    box = waitForPrompt(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), "Allow \u201cVantor Capture\u201d to delete this video?");
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return escaped.done.load(); }, 20000));
    EXPECT_EQ(escaped.error, PhotosError::declined);
    EXPECT_EQ(count(), 3u);

    // Delete: gone, with their files.
    Outcome allowed;
    // One photo and one movie, so the question speaks of items, where two photos were counted as
    // photos.
    deleteAssets(library, {a, c}, allowed);
    box = waitForPrompt(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), "Allow \u201cVantor Capture\u201d to delete 2 items?");
    click(*box, prompt::kDeleteTitle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allowed.done.load(); }, 20000));
    EXPECT_TRUE(allowed.ok);
    // Of the three assets only b is left.
    EXPECT_EQ(count(), 1u);
    EXPECT_FALSE(fs::exists(library->folder() / "a.JPG"));
    EXPECT_FALSE(fs::exists(library->folder() / "c.MOV"));
    EXPECT_TRUE(fs::exists(library->folder() / "b.JPG"));
    library->setDeletionConfirmation({});
}

// Without a confirmation of its own the library asks the process's; with none at all
// it deletes at once.
TEST(DeletionPrompt, TheProcessDefaultAndNone)
{
    TemporaryLibrary library;
    library->setAuthorizationStatus(AuthorizationStatus::authorized);
    const auto a = saveAsset(library, "a.JPG", kWholeJpeg), b = saveAsset(library, "b.JPG", kWholeJpeg);
    std::atomic<int> asked{0};
    // The default is process-wide, so it is cleared even when an ASSERT leaves the test early.
    // Declared after `asked`, this is destroyed first, while the counter the lambda refers to
    // still exists.
    struct Reset {
        ~Reset() { Library::setDefaultDeletionConfirmation({}); }
    } reset;
    Library::setDefaultDeletionConfirmation([&](const DeletionRequest &request, std::function<void(bool)> answer) {
        EXPECT_EQ(request.photos, 1u);
        ++asked;
        // Answered inside the call, with no box and no event loop, which is why the test may block
        // in `performChangesAndWait`.
        answer(false);
    });
    const auto declined = library->performChangesAndWait([&](ChangeRequests &c) { c.deleteAssets({a}); });
    ASSERT_FALSE(declined);
    EXPECT_EQ(declined.error(), PhotosError::declined);
    EXPECT_EQ(asked.load(), 1);
    Library::setDefaultDeletionConfirmation({});
    EXPECT_TRUE(library->performChangesAndWait([&](ChangeRequests &c) { c.deleteAssets({b}); }));
    // The refused a stays; b went without a question.
    EXPECT_EQ(library->fetchAssets()->count(), 1u);
}

// Widgets and calls posted to the application's thread need a QApplication, so the tests run
// inside one.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
