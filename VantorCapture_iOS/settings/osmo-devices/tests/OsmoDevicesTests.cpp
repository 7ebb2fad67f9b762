// The gimbal's settings page and the pairing sheet as real widgets on the offscreen
// platform, over the simulated own link and the simulated SDK.

#include "GimbalFixture.h"

#include <App/Gimbal/DJIOsmoModel.h>
#include <App/OsmoDevices/OsmoDevicesViewController.h>
#include <App/OsmoDevices/OsmoPairSuccessView.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Settings/StandardDefaultsRecords.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <Testing/ApplicationMain.h>

namespace gimbaltest {
namespace {

// Tests fill hooks and add gimbals first, then call open(), because the page takes its hooks when
// it is built. After that, time moves through step(), and the checks read row titles or the
// settings the page wrote.
class OsmoDevicesPage : public GimbalWorld {
protected:
    void SetUp() override
    {
        GimbalWorld::SetUp();
        step(100ms);  // the own link powers on
    }
    void TearDown() override
    {
        // The page was built on the world's devices, so it goes before the base class takes that
        // world down.
        page.reset();
        GimbalWorld::TearDown();
    }
    void open()
    {
        // The new page is built before the assignment destroys an old one, so tests that open
        // several times reset page in between and never have two searching at once.
        page = std::make_unique<app::OsmoDevicesViewController>(settings, devices, hooks);
        page->resize(390, 844);
        page->show();
    }
    // Section 1 holds the found devices. The first row of section 0 is the search row, whose title
    // tells whether a search is running.
    std::vector<QString> deviceRows() const { return page->rowTitles(1); }
    QString searchRow() const { return page->rowTitles(0).at(0); }

    // GoogleTest makes a new fixture object for each test, so this in-memory store starts empty
    // and no flag carries over from another test.
    app::KeyValueHardwareConnectionSettingsProvider settings{std::make_shared<app::InMemoryKeyValueStore>()};
    app::OsmoDevicesViewController::Hooks hooks;
    // Declared last so that it is destroyed first, while the settings and hooks it was given still
    // exist.
    std::unique_ptr<app::OsmoDevicesViewController> page;
};

TEST_F(OsmoDevicesPage, ShowsNoDevicesThenARowPerFoundGimbal)
{
    open();
    EXPECT_EQ(page->title(), "Osmo Mobile");
    // Checked before any step(): opening the page is enough to set the flag.
    EXPECT_TRUE(settings.hasSeenBluetoothMenu());
    step(100ms);
    EXPECT_EQ(deviceRows(), std::vector<QString>{"No devices found"});
    EXPECT_EQ(searchRow(), "Searching for devices...") << "the page searches when nothing is connected";
    std::vector<QString> headers;
    // A section without a header label gives a null QString, which Qt compares as equal to the ""
    // expected for the first section.
    for (int s = 0; s < page->tableView()->numberOfSections(); ++s)
        headers.push_back(page->tableView()->headerLabel(s) ? page->tableView()->headerLabel(s)->text() : QString());
    EXPECT_EQ(headers, (std::vector<QString>{"", "AVAILABLE DEVICES", "CUSTOMIZE OSMO", "SUPPORT", "SUPPORTED HARDWARE"}));

    // One gimbal comes through the SDK and the other over the own link, so the two rows below show
    // that both sources end up in one list, in this order.
    sdk->setProducts({osmo3Product(false)});
    addGimbal("OsmoMobile2");
    page->searchTapped();
    step(500ms);
    EXPECT_EQ(deviceRows(), (std::vector<QString>{"DJI Osmo Mobile 3", "DJI Osmo Mobile 2"}));
}

// A search that ends with nothing found and nothing connected shows the troubleshooting
// page; one that found a gimbal does not.
TEST_F(OsmoDevicesPage, ASearchEndingWithNothingFoundShowsTroubleshooting)
{
    // The empty pass has to come first: the world is shared by both passes, so a gimbal added in
    // one would still be around in the next.
    for (const bool gimbalAround : {false, true}) {
        SCOPED_TRACE(gimbalAround);
        int shown = 0;
        // The comma expression counts the call and then answers true, meaning that the page was
        // shown.
        hooks.showTroubleshooting = [&] { return ++shown, true; };
        if (gimbalAround)
            addGimbal("OsmoMobile2");
        open();
        step(1s, 100ms);
        EXPECT_EQ(searchRow(), "Searching for devices...");
        EXPECT_EQ(shown, 0) << "not while searching";
        step(21s, 100ms);  // past both searches' give-ups
        EXPECT_EQ(searchRow(), "Search for devices");
        if (gimbalAround) {
            EXPECT_EQ(deviceRows(), std::vector<QString>{"DJI Osmo Mobile 2"});
            EXPECT_EQ(shown, 0);
        } else {
            EXPECT_EQ(deviceRows(), std::vector<QString>{"No devices found"});
            // Only a lower bound, so the test does not depend on how many times the page asks once
            // its searches have given up.
            EXPECT_GE(shown, 1);
        }
        // The hook captures `shown` by reference, so the page has to go before this pass ends and
        // takes the counter with it.
        page.reset();
    }
}

// The page logs that the troubleshooting page showed only when its opener showed it
// (not when it held it back behind other pages, nor without an opener).
TEST_F(OsmoDevicesPage, TroubleshootingIsLoggedOnlyWhenItShowed)
{
    auto analytics = std::make_shared<app::RecordingAnalyticsLogger>();
    app::OutsideServices::setAnalytics(analytics);
    // The logger is set globally. A destructor puts it back even when an ASSERT leaves the test
    // early, so later tests do not log into this recorder.
    struct Unset {
        ~Unset() { app::OutsideServices::setAnalytics(nullptr); }
    } unset;
    // Counts over everything recorded so far, so callers compare the number before and after a
    // case. An event without the parameter is skipped by the end() check before `it` is read.
    const auto logged = [&] {
        int n = 0;
        for (const auto &e : analytics->events()) {
            const auto it = e.parameters.find("bt_settings_event");
            if (e.name == "osmo_bt_settings_event" && it != e.parameters.end() &&
                it->second == app::AnalyticsValue(std::string("troubleshooting_shown")))
                ++n;
        }
        return n;
    };
    const struct {
        const char *name;
        std::optional<bool> opener;  // what the opener answers; none: no opener
        bool logged;
    } cases[] = {{"shown", true, true}, {"held back", false, false}, {"no opener", std::nullopt, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // Cleared for each case, or the "no opener" case would inherit the lambda of the one
        // before it.
        hooks.showTroubleshooting = nullptr;
        // This tests whether an answer is present, not what it is: "held back" holds false and
        // still gets an opener, one that answers false.
        if (c.opener)
            hooks.showTroubleshooting = [&, answer = *c.opener] { return ++asked, answer; };
        // The recorder is not emptied between cases. If "shown" logged one event, "held back"
        // starts with 1 here and must still read 1 at its end.
        const int before = logged();
        open();
        step(22s, 100ms);  // past both searches' give-ups
        ASSERT_EQ(deviceRows(), std::vector<QString>{"No devices found"});
        EXPECT_EQ(asked > 0, c.opener.has_value());
        // One event for each time the opener answered true, however often it was asked.
        if (c.logged)
            EXPECT_EQ(logged() - before, asked);
        else
            EXPECT_EQ(logged(), before);
        page.reset();
    }
}

// The page's search goes with the page: once the screen holding it closes (the page
// stays, hidden) both links stop searching, and the troubleshooting page never comes up
// over what is open then; shown again, the page searches anew.
TEST_F(OsmoDevicesPage, LeavingThePageEndsItsSearchAndItsTroubleshooting)
{
    int shown = 0;
    hooks.showTroubleshooting = [&] { return ++shown, true; };
    QWidget screen;
    screen.resize(390, 844);
    // Here the page is a child of another widget, so hiding that widget hides the page without
    // anyone calling the page itself.
    page = std::make_unique<app::OsmoDevicesViewController>(settings, devices, hooks, &screen);
    page->setGeometry(screen.rect());
    screen.show();
    step(1s, 100ms);
    ASSERT_EQ(searchRow(), "Searching for devices...");
    ASSERT_TRUE(devices->osmoManager()->isScanning());
    ASSERT_TRUE(devices->djiManager()->isSearching());

    screen.hide();
    step(200ms);
    EXPECT_FALSE(devices->osmoManager()->isScanning()) << "the own link still searches";
    EXPECT_FALSE(devices->djiManager()->isSearching()) << "the SDK still searches";
    // Long enough that a search left running would have given up by now and asked for the
    // troubleshooting page.
    step(21s, 100ms);  // past both searches' give-ups
    EXPECT_EQ(shown, 0) << "the troubleshooting page came up over another page";

    screen.show();
    step(1s, 100ms);
    EXPECT_EQ(searchRow(), "Searching for devices...");
    step(21s, 100ms);
    EXPECT_GE(shown, 1) << "a search over the page, ending with nothing found, shows it";
    // The page is both a child of `screen` and held by the unique_ptr. It is deleted here, which
    // also takes it off the parent's list, because `screen` deletes its remaining children when it
    // goes out of scope.
    page.reset();
}

TEST_F(OsmoDevicesPage, AConnectedGimbalGetsTheEllipsisRowAndADisconnectForgetsItsPairing)
{
    // Connected before open(), so the page has to pick up an existing connection rather than see
    // one being made.
    auto osmo = connectByHand(addGimbal("OsmoMobile2"));
    ASSERT_TRUE(osmo);
    auto model = app::DJIOsmoModel::make(devices);  // the camera screen's model records the pairing
    // The same bytes in the platform's UUID type; its string form is what the pairing record's key
    // is built from.
    const platform::UUID id{osmo->uuid().bytes};
    model->rememberPairing(id);
    ASSERT_TRUE(app::hasPairingRecord(*defaults, id.uuidString()));
    QString asked;
    // Stands in for the user agreeing: it keeps the question for the check below and confirms at
    // once, inside the call.
    hooks.confirmDisconnect = [&](const QString &message, std::function<void()> confirmed) {
        asked = message;
        confirmed();
    };
    open();
    EXPECT_TRUE(settings.wasConnectedToOsmo()) << "a connected gimbal is reported at once";
    EXPECT_EQ(deviceRows(), std::vector<QString>{"DJI Osmo Mobile 2"});
    auto *row = page->tableView()->cellForRow({1, 0});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("reuseIdentifier").toString(), "value1_ellipsisCell");
    auto *ellipsis = dynamic_cast<app::SettingsEllipsisCell *>(row);
    ASSERT_TRUE(ellipsis);
    ellipsis->didTapEllipsis();
    step(300ms);
    EXPECT_EQ(asked, "Would you like to disconnect DJI Osmo Mobile 2?");
    EXPECT_FALSE(osmo->connected());
    EXPECT_FALSE(settings.wasConnectedToOsmo());
    EXPECT_FALSE(defaults->object(app::pairingRecordKey(id.uuidString()))) << "the next connection is a first pairing again";
    EXPECT_FALSE(app::hasPairingRecord(*defaults, id.uuidString()));
}

TEST_F(OsmoDevicesPage, TheZoomOptionListStoresTheChosenControl)
{
    open();
    page->showZoomButtonSettings();
    ASSERT_TRUE(page->zoomOptions());
    EXPECT_EQ(page->zoomOptions()->title(), "Osmo Mobile Settings");
    // Nothing has been stored yet, so the first row is the default choice.
    EXPECT_EQ(page->zoomOptions()->selectedIndex, 0);
    page->zoomOptions()->chooseRow(4);
    EXPECT_EQ(settings.osmoSingleZoomAction(), app::OsmoSingleZoomActionType::AdjustWB);
    EXPECT_EQ(page->zoomOptions()->selectedIndex, 4);

    // Over the page's own bar: the list sits under it, the bar names it, and Back
    // closes the list before it closes the page.
    EXPECT_EQ(page->zoomOptions()->geometry().top(), page->backButton()->parentWidget()->geometry().bottom() + 1);
    EXPECT_EQ(page->title(), "Osmo Mobile Settings");
    auto *title = page->backButton()->parentWidget()->findChild<QLabel *>();
    ASSERT_TRUE(title);
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text())) << "the title is not clipped";
    // Counts the page's own closing. The first Back only closes the list and must leave this at 0;
    // the second hides the page and makes it 1.
    int closed = 0;
    QObject::connect(page.get(), &app::OsmoDevicesViewController::closed, [&] { ++closed; });
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_FALSE(page->zoomOptions());
    EXPECT_EQ(page->title(), "Osmo Mobile");
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(closed, 0);
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(closed, 1);
}

TEST(OsmoPairSheet, SitsAtTheBottomAndClosesOnATapOutsideOnly)
{
    QWidget screen;
    screen.resize(390, 844);
    // Made before the screen is shown, so it becomes visible along with its parent. Its
    // constructor takes the parent's rectangle, so it covers the whole screen and can catch taps
    // beside the card.
    app::OsmoPairSuccessView sheet(osmo::OsmoVersion::three, &screen);
    screen.show();
    // Lets the pending resize arrive; the sheet places its card and fits its title in
    // resizeEvent().
    QApplication::processEvents();
    // On 390 x 844 this leaves 5 points on each side (390 - 5 - 380) and 20 below (844 - 414 -
    // 410).
    EXPECT_EQ(sheet.card()->geometry(), QRect(5, 414, 380, 410));
    EXPECT_EQ(sheet.titleLabel()->text(), "DJI Osmo Mobile 3");
    int dismissed = 0, howTo = 0;
    sheet.dismissTapped = [&] { ++dismissed; };
    sheet.howToTapped = [&] { ++howTo; };
    // The point is in the card's coordinates, inside the 32-point margin above the title. A plain
    // QWidget ignores mouse events, so Qt passes the release up to the sheet, and the sheet's
    // geometry check is what keeps it open.
    QTest::mouseClick(sheet.card(), Qt::LeftButton, {}, QPoint(190, 20));
    EXPECT_EQ(dismissed, 0) << "the card's background";
    // In the sheet's coordinates, y 200 lies above the card's top edge at 414.
    QTest::mouseClick(&sheet, Qt::LeftButton, {}, QPoint(190, 200));
    EXPECT_EQ(dismissed, 1);
    QTest::mouseClick(sheet.howToButton(), Qt::LeftButton);
    EXPECT_EQ(howTo, 1);

    // The two pictures, whole, in order between the title and the buttons: each drawn in
    // the dark ink with its green tick on the white card.
    const QImage card = sheet.card()->grab().toImage();
    // The lower edge of the last item passed. Each picture has to start below it and then moves it
    // down, which checks the order as well as the absence of overlap.
    int above = sheet.titleLabel()->geometry().bottom();
    // Each name is both the label's object name and the key that picture() draws by.
    for (const char *name : {"device-paired", "gimbal-success"}) {
        SCOPED_TRACE(name);
        auto *label = sheet.card()->findChild<QLabel *>(name);
        ASSERT_TRUE(label);
        const QPixmap picture = label->pixmap();
        ASSERT_FALSE(picture.isNull());
        // The pixmap has three pixels a point, so its height is divided back: "device-paired" is
        // 162 pixels high and needs 54 points.
        EXPECT_GE(label->height(), int(picture.height() / picture.devicePixelRatio())) << "cut off";
        EXPECT_GT(label->geometry().top(), above);
        above = label->geometry().bottom();
        // Label positions are in points but the grabbed image is in device pixels, so the loop
        // bounds are scaled by this.
        const double dpr = card.devicePixelRatio();
        int ink = 0, green = 0;
        for (int y = int(label->y() * dpr); y < int((label->y() + label->height()) * dpr); ++y)
            for (int x = int(label->x() * dpr); x < int((label->x() + label->width()) * dpr); ++x) {
                const QColor c = card.pixelColor(x, y);
                // The ink colour (28, 28, 30) has lightness 29, well under the limit, while the
                // white card has 255.
                ink += c.lightness() < 60;
                // The tick's (52, 199, 89) passes all three tests; white fails on red and blue.
                green += c.green() > 150 && c.red() < 120 && c.blue() < 150;
            }
        EXPECT_GT(ink, 100);
        EXPECT_GT(green, 100);
    }
    EXPECT_LT(above, sheet.howToButton()->geometry().top());
    EXPECT_TRUE(app::OsmoPairSuccessView::picture("no-such-picture").isNull());
}

// The title: each model's name on one line of the card, on the phone of the sheet's
// frame and on the narrowest one (320 points), shrinking from 30 points where it must.
// Read from the pixels: the rows of dark ink in the title's frame form one band.
struct PairSheetScreen {
    osmo::OsmoVersion version;
    int width, height;
};
// GoogleTest finds this by the argument's namespace, so it must stay beside the struct. A failure
// then reads like "DJI Osmo Mobile 3 on 320" instead of raw bytes.
void PrintTo(const PairSheetScreen &s, std::ostream *out) { *out << osmo::description(s.version) << " on " << s.width; }

class OsmoPairSheetTitle : public ::testing::TestWithParam<PairSheetScreen> {};

TEST_P(OsmoPairSheetTitle, FitsTheCardOnOneLine)
{
    const auto [version, width, height] = GetParam();
    QWidget screen;
    screen.resize(width, height);
    app::OsmoPairSuccessView sheet(version, &screen);
    screen.show();
    QApplication::processEvents();
    QLabel *title = sheet.titleLabel();
    EXPECT_LE(title->font().pointSizeF(), 30);
    // 12 is the card's inset on both sides, the same one the sheet subtracts twice to get the
    // width it fits the title to.
    EXPECT_GE(title->x(), 12);
    EXPECT_LE(title->geometry().right(), sheet.card()->width() - 12);
    const QImage card = sheet.card()->grab().toImage();
    const double dpr = card.devicePixelRatio();
    // The left edge starts past the image and the right edge before it, so the first dark pixel
    // sets both.
    int bands = 0, inkLeft = card.width(), inkRight = -1;
    bool inBand = false;
    for (int y = int(title->y() * dpr); y < int((title->y() + title->height()) * dpr); ++y) {
        bool ink = false;
        // Scans the full width of the card, not just the label, so that ink outside the title's
        // frame shows up in the edge checks below.
        for (int x = 0; x < card.width(); ++x)
            if (card.pixelColor(x, y).lightness() < 100) {
                ink = true;
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
        // Counts only the step from a clear row to an inked one: clear, ink, ink, clear, ink gives
        // 2. A wrapped title leaves a clear row between its lines, while the gap under the dot of
        // an "i" is filled by the taller letters beside it.
        bands += ink && !inBand;
        inBand = ink;
    }
    EXPECT_EQ(bands, 1) << "the title's lines";
    EXPECT_GE(inkLeft, int(title->x() * dpr));
    EXPECT_LE(inkRight, int((title->x() + title->width()) * dpr));
}

INSTANTIATE_TEST_SUITE_P(Models, OsmoPairSheetTitle,
                         ::testing::Values(PairSheetScreen{osmo::OsmoVersion::two, 390, 844},
                                           PairSheetScreen{osmo::OsmoVersion::three, 390, 844},
                                           PairSheetScreen{osmo::OsmoVersion::unknown, 390, 844},
                                           PairSheetScreen{osmo::OsmoVersion::two, 320, 568},
                                           PairSheetScreen{osmo::OsmoVersion::three, 320, 568}),
                         [](const auto &info) {
                             // Drops the nine characters of "DJI Osmo ", and the space goes next
                             // because test names may not contain one: "DJI Osmo Mobile 3" at 320
                             // becomes "Mobile3On320". The width keeps the names of one model's
                             // cases apart.
                             std::string name(osmo::description(info.param.version).substr(9));  // "Mobile 2"
                             std::erase(name, ' ');
                             return name + "On" + std::to_string(info.param.width);
                         });

}  // namespace
}  // namespace gimbaltest

// The tests bring their own main because widgets need a QApplication to exist before the first one
// is made.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
