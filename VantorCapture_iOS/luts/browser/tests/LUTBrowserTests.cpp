#include <App/LutBrowser/LUTBrowser.h>

#include <App/Orientation/OrientationManager.h>
#include <App/Settings/KeyValueStore.h>
#include <Platform/Sensors/Motion.h>
#include <Platform/UI/FrameClock.h>
#include <Platform/Dispatch/Dispatch.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <Testing/ApplicationMain.h>

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace app;
using platform::dispatch::MainQueue;

std::string smallCube(const std::string &header = {})
{
    return header + "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

struct Delegate : LUTSelectionDelegate {
    std::vector<std::pair<float, bool>> applied;
    int cleared = 0;
    float intensity = -1;
    void applyLUT(const patinor::LUTSpecification &, float i, bool bakedIn) override { applied.emplace_back(i, bakedIn); }
    void clearLUT() override { ++cleared; }
    void setLUTIntensity(float i) override { intensity = i; }
};

// Runs Qt events and the main queue until `done` holds.
bool waitFor(const std::function<bool()> &done, int ms = 120000)
{
    return QTest::qWaitFor(
        [&] {
            MainQueue::drain();
            return done();
        },
        ms);
}

// Triggers the entry of the next menu that opens.
void chooseInNextMenu(const QString &text)
{
    QTimer::singleShot(50, [text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (auto *action : menu->actions())
            if (action->text() == text) {
                action->trigger();
                menu->close();
                return;
            }
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        menu->close();
    });
}

class LUTBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MainQueue::bindToCurrentThread();
        std::string pattern = (fs::temp_directory_path() / "vantor-lutbrowser-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "examples");
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        LUTModelOptions options;
        options.directories = UserDomainDirectories{root_ / "Documents", root_ / "Caches", root_ / "Support"};
        options.exampleLUTs = root_ / "examples";
        options.openFolder = [this](const fs::path &p) { opened_.push_back(p); };
        model_ = LUTModel::make(settings_, options);
        model_->setDelegate(delegate_);
        browser_ = std::make_unique<LUTBrowserView>(model_);
        browser_->resize(390, 420);
        browser_->show();
        browser_->appear();
        ASSERT_TRUE(waitFor([&] { return !model_->allCollections().empty(); }));
    }
    void TearDown() override
    {
        // Work the model still has in flight ends before the test does.
        waitFor([&] { return !model_->isLoadingLUTCollection() && !model_->isImportingLUTs(); }, 10000);
        for (auto *w : QApplication::topLevelWidgets())
            if (w->inherits("QDialog"))
                w->close();
        browser_.reset();
        model_.reset();
        MainQueue::drain();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path lutRoot() const { return root_ / "Documents" / "LUTs"; }
    void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    template<typename T>
    T *dialog(const QString &name)
    {
        for (auto *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<T *>(w); d && d->objectName() == name && d->isVisible())
                return d;
        for (auto *d : browser_->findChildren<T *>(name))
            if (d->isVisible())
                return d;
        return nullptr;
    }

    fs::path root_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
    std::shared_ptr<LUTModel> model_;
    std::unique_ptr<LUTBrowserView> browser_;
    std::vector<fs::path> opened_;
};

// Files the reader refuses, imported by the file dialog: the sheet says how many and,
// one line a file, its name and the reader's reason with the line it names.
TEST_F(LUTBrowserTest, ARefusedImportShowsEachFilesReasonWithItsLine)
{
    const auto downloads = root_ / "Downloads";
    fs::create_directories(downloads);
    std::ofstream(downloads / "Night.cube") << "TITLE \"Night\"\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 nan 0\n"
                                               "1 0 1\n0 1 1\n1 1 1\n";
    std::ofstream(downloads / "Empty.cube") << "LUT_3D_SIZE 0\n";

    ASSERT_TRUE(waitFor([&] { return browser_->emptyState()->isVisible(); }));
    browser_->startImport();
    auto *fileDialog = browser_->importDialog();
    ASSERT_NE(fileDialog, nullptr);
    fileDialog->setDirectory(QString::fromStdString(downloads.string()));
    fileDialog->selectFile("\"Night.cube\" \"Empty.cube\"");
    static_cast<QDialog *>(fileDialog)->accept();

    QMessageBox *result = nullptr;
    ASSERT_TRUE(waitFor([&] { return (result = dialog<QMessageBox>("ImportCompleteAlert")) != nullptr; }));
    EXPECT_EQ(result->text(), "2 LUTs could not be imported.");
    const auto lines = result->informativeText().split("\n");
    ASSERT_EQ(lines.size(), 2) << result->informativeText().toStdString();
    const auto night = lines.filter("Night.cube: ");
    const auto empty = lines.filter("Empty.cube: ");
    ASSERT_EQ(night.size(), 1) << result->informativeText().toStdString();
    ASSERT_EQ(empty.size(), 1) << result->informativeText().toStdString();
    EXPECT_TRUE(night[0].endsWith("line 7: 0 nan 0")) << night[0].toStdString();
    EXPECT_TRUE(empty[0].endsWith("line 1: LUT_3D_SIZE 0")) << empty[0].toStdString();
    result->accept();
}

// Import by the file dialog, tap the card, set 40 % and display only, close: the
// settings hold the choice; the import was a copy and left a JPEG preview.
TEST_F(LUTBrowserTest, ImportTapAdjustAndCloseStoresTheChoice)
{
    const auto outside = root_ / "Downloads" / "Teal Orange.cube";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << smallCube();
    std::ofstream(root_ / "Downloads" / "Broken.cube") << "LUT_3D_SIZE 2\n";

    // The empty user collection offers the import.
    ASSERT_TRUE(waitFor([&] { return browser_->emptyState()->isVisible(); }));
    browser_->startImport();
    auto *fileDialog = browser_->importDialog();
    ASSERT_NE(fileDialog, nullptr);
    fileDialog->setDirectory(QString::fromStdString(outside.parent_path().string()));
    fileDialog->selectFile("\"Teal Orange.cube\" \"Broken.cube\"");
    static_cast<QDialog *>(fileDialog)->accept();  // "Open", as a person would

    QMessageBox *result = nullptr;
    ASSERT_TRUE(waitFor([&] { return (result = dialog<QMessageBox>("ImportCompleteAlert")) != nullptr; }));
    EXPECT_EQ(result->text(), "Successfully imported 1 LUT.\n1 LUT could not be imported.");
    result->accept();
    EXPECT_TRUE(fs::exists(outside)) << "copied, not moved";
    ASSERT_TRUE(waitFor([&] { return browser_->card(LUTFile(lutRoot() / "Teal Orange.cube")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return fs::exists(model_->fileManager()->lutPreviewDirectory() / "Teal Orange.jpg"); }));

    tap(browser_->card(LUTFile(lutRoot() / "Teal Orange.cube")));
    ASSERT_TRUE(waitFor([&] { return model_->activeLUT().has_value() && browser_->activePanel()->isVisible(); }));
    EXPECT_EQ(delegate_->applied.back(), (std::pair<float, bool>{1.0f, true}));
    EXPECT_EQ(browser_->nameLabel()->text(), "Teal Orange");
    EXPECT_TRUE(browser_->card(LUTFile(lutRoot() / "Teal Orange.cube"))->isActive());

    auto *slider = browser_->intensitySlider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(int(slider->width() * 0.4), slider->height() / 2));
    ASSERT_TRUE(waitFor([&] { return browser_->intensityLabel()->text() == "40%"; }));
    EXPECT_NEAR(delegate_->intensity, 0.4f, 0.01f);

    chooseInNextMenu("Display Only");
    tap(browser_->recordingModeButton());
    ASSERT_TRUE(waitFor([&] { return !model_->applyToRecording(); }));
    EXPECT_FALSE(delegate_->applied.back().second);

    browser_->dismiss();
    const auto stored = settings_->shared().activeLUT();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lutFile.path, "Teal Orange.cube");
    EXPECT_NEAR(stored->intensity, 0.4f, 0.01f);
    EXPECT_FALSE(stored->applyToRecording);

    // Taking it off and closing clears the setting.
    browser_->appear();
    model_->select(std::nullopt);
    browser_->dismiss();
    EXPECT_FALSE(settings_->shared().activeLUT());
}

TEST_F(LUTBrowserTest, ABrokenLutSaysWhyAndKeepsThePreviousOne)
{
    std::ofstream(lutRoot() / "Good.cube") << smallCube();
    std::ofstream(lutRoot() / "Bad.cube") << smallCube();
    model_->refreshCollections(LUTCollection::user(), false);
    ASSERT_TRUE(waitFor([&] { return browser_->cards().size() == 2; }));
    tap(browser_->card(LUTFile(lutRoot() / "Good.cube")));
    ASSERT_TRUE(waitFor([&] { return model_->activeLUT().has_value(); }));
    std::ofstream(lutRoot() / "Bad.cube", std::ios::trunc) << "LUT_3D_SIZE 2\n0 0 0\n";  // broken behind our back
    tap(browser_->card(LUTFile(lutRoot() / "Bad.cube")));
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitFor([&] { return (alert = dialog<QMessageBox>("InvalidLUTAlert")) != nullptr; }));
    EXPECT_EQ(alert->text(), "The selected file may be corrupted or in a format that Fotaro cannot recognize.");
    EXPECT_NE(alert->informativeText().indexOf("Bad"), -1);
    EXPECT_EQ(model_->activeLUT()->file, LUTFile(lutRoot() / "Good.cube"));
    EXPECT_EQ(delegate_->applied.size(), 1u);
    alert->accept();
    ASSERT_TRUE(waitFor([&] { return !model_->didFailToLoadLUT(); }));
}

// A name longer than the active panel's room ends with an ellipsis, not cut off
// mid-letter: the label's ink stops short of its right edge, and its text is the whole name.
TEST_F(LUTBrowserTest, ALongNameInTheActivePanelEndsWithAnEllipsis)
{
    const std::string name = "Black and White Film Emulation Strong";
    fs::create_directories(lutRoot());
    std::ofstream(lutRoot() / (name + ".cube")) << smallCube();
    model_->refreshCollections(LUTCollection::user(), false);
    ASSERT_TRUE(waitFor([&] { return browser_->card(LUTFile(lutRoot() / (name + ".cube"))) != nullptr; }));
    tap(browser_->card(LUTFile(lutRoot() / (name + ".cube"))));
    ASSERT_TRUE(waitFor([&] { return model_->activeLUT().has_value() && browser_->activePanel()->isVisible(); }));
    QLabel *label = browser_->nameLabel();
    EXPECT_EQ(label->text().toStdString(), name);
    ASSERT_LT(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << "the name does not fit";

    // On the panel's own background: the label draws none of its own.
    const QImage image = browser_->activePanel()->grab(label->geometry()).toImage();
    const auto inked = [&](int x) {
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) > 128)  // white text on the dark panel
                return true;
        return false;
    };
    int rightmost = -1;
    for (int x = 0; x < image.width(); ++x)
        if (inked(x))
            rightmost = x;
    EXPECT_GT(rightmost, image.width() / 2) << "the name is drawn";
    EXPECT_LT(rightmost, image.width() - 1) << "no letter cut at the label's edge";
}

TEST_F(LUTBrowserTest, EmptyStatesAndDropsOntoPills)
{
    struct Case {
        LUTCollection collection;
        QString title;
        std::vector<QString> buttons;
    };
    fs::create_directories(lutRoot() / "Empty");
    const std::vector<Case> cases = {
        {LUTCollection::user(), "No LUTs", {"Import .cube"}},
        {LUTCollection::folder(LUTFolder(lutRoot() / "Empty" / "")), "No LUTs", {"Delete Folder", "Import .cube"}},
        {LUTCollection::favs(), "Tap the star icon on an active LUT to add it to your Favorites collection", {}},
    };
    for (const auto &c : cases) {
        // A load asked for while another runs is dropped: one at a time.
        ASSERT_TRUE(waitFor([&] { return !model_->isLoadingLUTCollection(); }));
        model_->refreshCollections(c.collection, false);
        auto buttons = [&] {
            std::vector<QString> texts;
            for (auto *b : browser_->emptyButtons())
                texts.push_back(b->text());
            return texts;
        };
        EXPECT_TRUE(waitFor([&] {
            return model_->collectionState().collection == c.collection && browser_->emptyTitle()->text() == c.title &&
                   buttons() == c.buttons;
        })) << c.title.toStdString() << ": " << buttons().size() << " buttons; shown "
             << model_->collectionState().collection.id() << " " << browser_->emptyTitle()->text().toStdString();
    }

    // Drops: a `.cube` from elsewhere is copied into the folder; anything else refused.
    const auto outside = root_ / "Desktop" / "Dropped.cube";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << smallCube();
    std::ofstream(root_ / "Desktop" / "notes.txt") << "x";
    const auto folder = LUTCollection::folder(LUTFolder(lutRoot() / "Empty" / ""));
    EXPECT_FALSE(browser_->dropFiles(folder, {root_ / "Desktop" / "notes.txt"}));
    EXPECT_FALSE(browser_->dropFiles(LUTCollection::favs(), {outside}));
    EXPECT_TRUE(browser_->dropFiles(folder, {outside}));
    ASSERT_TRUE(waitFor([&] { return fs::exists(lutRoot() / "Empty" / "Dropped.cube"); }));
    EXPECT_TRUE(fs::exists(outside));

    // The folder is no longer empty: "Delete Folder" from the empty state keeps it.
    model_->deleteFolder(LUTFolder(lutRoot() / "Empty" / ""), true);
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(fs::exists(lutRoot() / "Empty" / "Dropped.cube"));
}

TEST_F(LUTBrowserTest, TextAlertSliderAndButtonHelpers)
{
    TextAlertState state;
    state.text = "Looks";
    std::string confirmed;
    state.validator = [](const std::string &t) { return !t.empty() && t.find('/') == std::string::npos; };
    state.onContinue = [&](const std::string &t) { confirmed = t; };
    auto *d = showTextAlert(browser_.get(), state, "Create LUT Folder", "Create");
    auto *field = d->findChild<QLineEdit *>();
    auto *confirm = d->findChild<QPushButton *>("TextAlertContinue");
    EXPECT_TRUE(confirm->isEnabled()) << "enabled until the first edit";
    field->setText("a/b");
    EXPECT_FALSE(confirm->isEnabled());
    field->setText("Night ");
    EXPECT_TRUE(confirm->isEnabled());
    confirm->click();
    EXPECT_EQ(confirmed, "Night ") << "as typed, not trimmed";

    // "Cancel" and the Escape key each run the cancel action once; confirming runs none.
    const auto open = [&](int &cancelled, int &continued) {
        TextAlertState s;
        s.onCancel = [&cancelled] { ++cancelled; };
        s.onContinue = [&continued](const std::string &) { ++continued; };
        return showTextAlert(browser_.get(), s, "Rename LUT", "Rename");
    };
    int cancelled = 0, continued = 0;
    open(cancelled, continued)->findChild<QPushButton *>("TextAlertCancel")->click();
    EXPECT_EQ(cancelled, 1);
    QTest::keyClick(open(cancelled, continued)->findChild<QLineEdit *>(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 2);
    open(cancelled, continued)->findChild<QPushButton *>("TextAlertContinue")->click();
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(continued, 1);
    QCoreApplication::processEvents();

    SliderView slider;
    slider.resize(200, 30);
    std::vector<float> seen;
    QObject::connect(&slider, &SliderView::percentageChanged, [&](float v) { seen.push_back(v); });
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(50, 15));
    slider.setEnabled(false);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(150, 15));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FLOAT_EQ(seen[0], 0.25f);

    LUTButton button;
    button.update(true, false);
    EXPECT_EQ(button.labelColor(), qColor(AppThemeManager::shared().colorTheme().accentColor));
    button.update(false, false);
    EXPECT_EQ(button.labelColor(), QColor(Qt::white));
    EXPECT_EQ(LUTBrowserView::importMessage(3, 0), "Successfully imported 3 LUTs.");
    EXPECT_EQ(LUTBrowserView::importMessage(0, 2), "2 LUTs could not be imported.");
    EXPECT_EQ(LUTCardView::colorSpaceBadgeText({LUTFile("/a.cube"), false, false, LUTIOColorSpace::appleLog,
                                                LUTIOColorSpace::rec709, false}),
              QString::fromUtf8("LOG \u2192 REC709"));
}

}  // namespace
}  // namespace app_test

int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}

namespace app_test {
namespace {

// Where a card's dark name row lies once drawn: the side of the card whose outer
// band is the row's grey (RGB 34, 34, 34) all along.
enum class Side { bottom, left, top, right, none };
Side nameRowSide(LUTCardView &card)
{
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const auto grey = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - 34) < 6 && std::abs(c.green() - 34) < 6 && std::abs(c.blue() - 34) < 6;
    };
    // A line 3 in from each side (clear of the name's text), away from the rounded corners.
    const int w = image.width(), h = image.height();
    const auto along = [&](bool vertical, int at) {
        int n = 0, total = 0;
        for (int t = 15; t < (vertical ? h : w) - 15; ++t, ++total)
            n += vertical ? grey(at, t) : grey(t, at);
        return n > total * 0.6;
    };
    if (along(false, h - 3))
        return Side::bottom;
    if (along(true, 3))
        return Side::left;
    if (along(false, 3))
        return Side::top;
    if (along(true, w - 3))
        return Side::right;
    return Side::none;
}

}  // namespace

// The strip's cards turn with the device about their centres (the browser keeps its
// portrait layout) over 0.3 s, ease-in-out; face up and face down bring them back
// upright, and a card made while the phone is turned starts turned.
TEST_F(LUTBrowserTest, CardsTurnWithTheDevice)
{
    auto clock = std::make_shared<platform::ui::ManualFrameClock>();
    platform::ui::setFrameClock(clock);
    const auto outside = root_ / "Downloads" / "Teal Orange.cube";
    fs::create_directories(outside.parent_path());
    std::ofstream(outside) << smallCube();
    browser_->importFiles({outside});
    const LUTFile file(lutRoot() / "Teal Orange.cube");
    ASSERT_TRUE(waitFor([&] { return browser_->card(file) != nullptr; }));
    if (auto *box = dialog<QMessageBox>("ImportCompleteAlert"))
        box->accept();
    OrientationManager manager(platform::sensors::SimulatedMotionManager::make());
    browser_->setOrientationManager(&manager);
    const QRect place = browser_->card(file)->geometry();
    EXPECT_EQ(nameRowSide(*browser_->card(file)), Side::bottom);

    const struct {
        int orientation;
        double angle;
        Side nameRow;  // a clockwise quarter turn takes the bottom to the left
    } cases[] = {
        {3, M_PI / 2, Side::left}, {4, -M_PI / 2, Side::right}, {2, M_PI, Side::top},
        {5, 0, Side::bottom},      {4, -M_PI / 2, Side::right}, {6, 0, Side::bottom},
        {1, 0, Side::bottom},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        auto *card = browser_->card(file);
        ASSERT_NE(card, nullptr);
        const double from = card->turn();
        manager.setDeviceOrientation(c.orientation);
        clock->advance(0.15);
        if (from != c.angle) {
            // Half way in time, half way in angle (the curve is symmetric).
            EXPECT_NEAR(card->turn(), (from + c.angle) / 2, 0.02);
        }
        clock->runFor(0.2, 1.0 / 60);
        EXPECT_DOUBLE_EQ(card->turn(), c.angle);
        EXPECT_EQ(nameRowSide(*card), c.nameRow);
        EXPECT_EQ(card->geometry(), place) << "the card stays in its place in the strip";
    }
    // Turned when made: a new list of cards starts at the device's angle.
    manager.setDeviceOrientation(3);
    clock->runFor(0.4, 1.0 / 60);
    model_->setFavorite(true, file);
    ASSERT_TRUE(waitFor([&] { return browser_->card(file) && browser_->card(file)->lut().isFavorite; }));
    EXPECT_DOUBLE_EQ(browser_->card(file)->turn(), M_PI / 2);
    browser_->setOrientationManager(nullptr);
    platform::ui::setFrameClock(nullptr);
}

}  // namespace app_test

namespace app_test {
namespace {

// Whether the three dots of the edit icon, once drawn, lie along the button's width
// (upright or upside down) rather than along its height: the bright pixels on the
// middle row against those on the middle column, inside the ring.
bool dotsRunAcross(LUTIconButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(34, 34, 34));
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int cx = image.width() / 2, cy = image.height() / 2;
    const int reach = int(LUTIconButton::kIconSide * 0.33);
    int across = 0, down = 0;
    for (int d = -reach; d <= reach; ++d) {
        across += qGray(image.pixel(cx + d, cy)) > 160;
        down += qGray(image.pixel(cx, cy + d)) > 160;
    }
    EXPECT_GT(std::max(across, down), 2 * std::min(across, down)) << across << " " << down;
    return across > down;
}

}  // namespace

// The active-LUT panel keeps its portrait layout while the phone turns: its four
// icons (favourite, recording mode, edit, clear) turn about their centres as the
// cards do, over 0.3 s, and face up brings them back; its name, intensity and slider
// stay where they are.
TEST_F(LUTBrowserTest, ThePanelsIconsTurnWithTheDevice)
{
    auto clock = std::make_shared<platform::ui::ManualFrameClock>();
    platform::ui::setFrameClock(clock);
    std::ofstream(lutRoot() / "Teal Orange.cube") << smallCube();
    model_->refreshCollections(LUTCollection::user(), false);
    const LUTFile file(lutRoot() / "Teal Orange.cube");
    ASSERT_TRUE(waitFor([&] { return browser_->card(file) != nullptr; }));
    tap(browser_->card(file));
    ASSERT_TRUE(waitFor([&] { return model_->activeLUT().has_value() && browser_->activePanel()->isVisible(); }));
    const auto icons = browser_->panelIcons();
    ASSERT_EQ(icons.size(), 4u);
    for (auto *icon : icons)
        EXPECT_TRUE(icon->isVisible()) << icon->objectName().toStdString() << " (a user LUT shows all four)";
    auto *edit = icons[2];
    EXPECT_TRUE(dotsRunAcross(*edit));
    const std::vector<QWidget *> still = {browser_->nameLabel(), browser_->intensityLabel(),
                                          browser_->intensitySlider()};
    std::vector<QRect> stillPlaces, iconPlaces;
    for (auto *w : still)
        stillPlaces.push_back(w->geometry());
    for (auto *icon : icons)
        iconPlaces.push_back(icon->geometry());

    OrientationManager manager(platform::sensors::SimulatedMotionManager::make());
    browser_->setOrientationManager(&manager);
    const struct {
        int orientation;
        double angle;
        bool dotsAcross;
    } cases[] = {
        {3, M_PI / 2, false}, {5, 0, true}, {4, -M_PI / 2, false}, {2, M_PI, true}, {6, 0, true}, {3, M_PI / 2, false},
        {1, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        const double from = edit->turn();
        manager.setDeviceOrientation(c.orientation);
        clock->advance(0.15);
        if (from != c.angle) {
            for (auto *icon : icons)
                EXPECT_NEAR(icon->turn(), (from + c.angle) / 2, 0.02) << icon->objectName().toStdString();
        }
        clock->runFor(0.2, 1.0 / 60);
        for (std::size_t i = 0; i < icons.size(); ++i) {
            EXPECT_DOUBLE_EQ(icons[i]->turn(), c.angle) << icons[i]->objectName().toStdString();
            EXPECT_EQ(icons[i]->geometry(), iconPlaces[i]) << "the icon turns in its place";
        }
        EXPECT_EQ(dotsRunAcross(*edit), c.dotsAcross);
        for (std::size_t i = 0; i < still.size(); ++i)
            EXPECT_EQ(still[i]->geometry(), stillPlaces[i]);
    }
    browser_->setOrientationManager(nullptr);
    platform::ui::setFrameClock(nullptr);
}

// With no LUT on, the panel's place shows the grey dashed outline reading "Select a
// LUT" over a panel that is fully transparent and disabled; a LUT put on brings the
// panel back in its place.
TEST_F(LUTBrowserTest, WithoutALUTThePanelsPlaceSaysSelectALUT)
{
    const auto lut = lutRoot() / "Warm Film.cube";
    fs::create_directories(lut.parent_path());
    std::ofstream(lut) << smallCube();
    model_->refreshCollections(std::nullopt, false);
    ASSERT_TRUE(waitFor([&] { return browser_->card(LUTFile(lut)) != nullptr; }));
    ASSERT_FALSE(model_->activeLUT());
    ASSERT_TRUE(waitFor([&] { return browser_->card(LUTFile(lut))->isVisible(); }));
    auto *outline = browser_->noLUTPlaceholder();
    ASSERT_TRUE(outline->isVisible());
    EXPECT_FALSE(browser_->activePanel()->isVisible()) << "nothing under the outline is drawn or reacts";
    EXPECT_EQ(outline->height(), browser_->activePanel()->sizeHint().height()) << "in the panel's place";
    const auto inBrowser = [&](QWidget *w) { return QRect(w->mapTo(browser_.get(), QPoint(0, 0)), w->size()); };
    EXPECT_GT(inBrowser(outline).top(), inBrowser(browser_->card(LUTFile(lut))).bottom()) << "below the strip";

    // What a person sees: the grey (0.4) dashes along the edge, the grey words in the
    // middle, and the browser's own dark background elsewhere (no panel drawn).
    const QImage shot = browser_->grab(inBrowser(outline)).toImage();
    const QColor grey = QColor::fromRgbF(0.4f, 0.4f, 0.4f), background(9, 9, 11);
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    };
    int dashes = 0, gaps = 0;
    for (int x = 20; x < shot.width() - 20; ++x)
        (near(shot.pixelColor(x, 1), grey) ? dashes : gaps) += 1;
    EXPECT_GT(dashes, 0) << "dashed edge";
    EXPECT_GT(gaps, 0) << "dashed edge";
    int words = 0;
    for (int x = shot.width() / 4; x < shot.width() * 3 / 4; ++x)
        words += near(shot.pixelColor(x, shot.height() / 2), grey) ? 1 : 0;
    EXPECT_GT(words, 0) << "the text";
    EXPECT_TRUE(near(shot.pixelColor(12, shot.height() - 12), background)) << "the panel behind is clear";
    fs::create_directories(VANTOR_ARTIFACTS_DIR);
    browser_->grab().save(QString::fromUtf8(VANTOR_ARTIFACTS_DIR) + "/lut-select-a-lut.png");

    tap(browser_->card(LUTFile(lut)));
    ASSERT_TRUE(waitFor([&] { return model_->activeLUT().has_value() && !outline->isVisible(); }));
    EXPECT_TRUE(browser_->activePanel()->isVisible());
    EXPECT_EQ(inBrowser(browser_->activePanel()).top(), inBrowser(outline).top()) << "the panel where the outline was";
    EXPECT_EQ(browser_->nameLabel()->text(), "Warm Film");
    EXPECT_FALSE(near(browser_->grab(inBrowser(browser_->activePanel())).toImage().pixelColor(12, 12), background))
        << "the panel is drawn";
    model_->select(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return outline->isVisible(); }));

    // A sheet without a fixed height leaves the panel out instead.
    LUTBrowserView growing(model_, nullptr, false);
    growing.resize(390, 420);
    growing.show();
    EXPECT_FALSE(growing.activePanel()->isVisible());
    EXPECT_FALSE(growing.noLUTPlaceholder()->isVisible());
}

// The sheet rests at its medium height (half the screen) or its large one (all but
// the top 48 points); dragging the grabber moves it and it settles at the nearer, a
// pull far below the medium height closes it; it opens again where it was left.
TEST_F(LUTBrowserTest, TheSheetRestsAtMediumOrLargeAndOpensWhereItWasLeft)
{
    QWidget screen;
    screen.resize(390, 844);
    screen.show();
    LUTBrowserView sheet(model_, &screen);
    sheet.setSheetArea(screen.rect());
    sheet.appear();
    const QRect medium(0, 422, 390, 422), large(0, 48, 390, 796);
    EXPECT_EQ(sheet.geometry(), medium);
    QSignalSpy closed(&sheet, &LUTBrowserView::closed);

    // A drag of the grabber by dy points, as the mouse makes it (screen positions).
    const auto drag = [&](int dy, const std::function<void()> &midway = {}) {
        QWidget *grabber = sheet.grabber();
        const QPoint at = grabber->rect().center(), global = grabber->mapToGlobal(at);
        const auto send = [&](QEvent::Type type, QPoint screenPoint, Qt::MouseButtons buttons) {
            QMouseEvent event(type, grabber->mapFromGlobal(screenPoint), screenPoint,
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(grabber, &event);
        };
        send(QEvent::MouseButtonPress, global, Qt::LeftButton);
        for (int i = 1; i <= 4; ++i)
            send(QEvent::MouseMove, global + QPoint(0, dy * i / 4), Qt::LeftButton);
        if (midway)
            midway();
        send(QEvent::MouseButtonRelease, global + QPoint(0, dy), Qt::NoButton);
    };

    drag(-300, [&] { EXPECT_EQ(sheet.geometry(), QRect(0, 122, 390, 722)) << "follows the finger"; });
    EXPECT_EQ(sheet.detent(), LUTSheetDetent::large);
    EXPECT_EQ(sheet.geometry(), large);
    // Closed and opened again: where it was left.
    sheet.dismiss();
    sheet.appear();
    EXPECT_EQ(sheet.geometry(), large);
    // Down a little from large: nearer medium (596 high) or back to large (696).
    drag(100);
    EXPECT_EQ(sheet.geometry(), large);
    drag(200);
    EXPECT_EQ(sheet.geometry(), medium);
    EXPECT_EQ(closed.count(), 1);
    // Pulled far down: it closes and keeps its detent.
    drag(200);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(closed.count(), 2);
    EXPECT_EQ(sheet.detent(), LUTSheetDetent::medium);
    sheet.appear();
    EXPECT_EQ(sheet.geometry(), medium);
    // A larger window: the detents follow its height.
    screen.resize(390, 600);
    sheet.setSheetArea(screen.rect());
    EXPECT_EQ(sheet.geometry(), QRect(0, 300, 390, 300));
}

}  // namespace app_test
