// The release notes on screen: sections in display order whatever the file's order,
// the optional parts, the card's taps, and the release's age as text.
#include <App/ReleaseNotes/WhatsNewView.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <Testing/ApplicationMain.h>

namespace {

// Bug fixes are entered before videos and the photo list is left empty, so one fixture covers both
// the display order and the skipping of empty categories.
app::AppReleaseInfo notes()
{
    app::AppReleaseInfo info;
    info.version = "5.7.1";
    info.notificationText = "Headline";
    info.blurb = "Intro";
    info.notes[app::AppFeatureType::bugfix] = {"fixed"};
    info.notes[app::AppFeatureType::video] = {"v1", "v2"};
    info.notes[app::AppFeatureType::photo] = {};
    return info;
}

TEST(WhatsNewView, SectionsFollowTheDisplayOrderAndOptionalPartsShowOnlyWhenAsked)
{
    // Each row turns on one optional part and turns off the other, so both pointers are checked as
    // null and as set.
    const struct {
        app::WhatsNewView::Options options;
        bool signUp, history;
    } rows[] = {
        {{.showNewsletter = true, .translucentBackground = true, .showUpdateHistory = false, .marginSize = 60}, true, false},
        {{.showNewsletter = false, .translucentBackground = false, .showUpdateHistory = true, .marginSize = 60}, false, true},
    };
    for (const auto &row : rows) {
        app::WhatsNewView view(notes(), row.options);
        EXPECT_EQ(view.sectionTitles(), (std::vector<std::string>{"Video", "Bug Fixes"})) << "an empty list is no section";
        EXPECT_EQ(view.signUpButton() != nullptr, row.signUp);
        EXPECT_EQ(view.updateHistoryLink() != nullptr, row.history);
        int exits = 0, signUps = 0;
        // Assigned after construction, which works because the buttons look the callbacks up when
        // clicked.
        view.onExitTap = [&] { ++exits; };
        view.onSignUpTap = [&] { ++signUps; };
        view.show();
        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        if (view.signUpButton())
            QTest::mouseClick(view.signUpButton(), Qt::LeftButton);
        // Still 1 after the sign-up click in the first row, so signing up does not also close the
        // screen.
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(signUps, row.signUp ? 1 : 0);
    }
}

TEST(WhatsNewNotificationView, ATapOpensAndTheCloseButtonOnlyCloses)
{
    app::WhatsNewNotificationView card(notes());
    card.resize(355, 100);
    int taps = 0, exits = 0;
    card.onTap = [&] { ++taps; };
    card.onExitTap = [&] { ++exits; };
    card.show();
    EXPECT_EQ(card.headlineLabel()->text(), "Headline");
    // In a card of 355 by 100 this point lies low and left of centre, away from the close button
    // at the top right.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(150, 80));
    QTest::mouseClick(card.closeButton(), Qt::LeftButton);
    // The count stays at 1 after the second click, which shows that the close button does not pass
    // its click on to the card.
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(exits, 1);
}

// Lines longer than the card end inside it (with an ellipsis) instead of running past
// its edge, and they do not make the card ask for more than a phone's width.
TEST(WhatsNewNotificationView, LongLinesStayInsideTheCard)
{
    auto info = notes();
    info.notificationText = "Welcome to Vantor Capture, the camera for people who shoot " + std::string(80, 'W');
    info.blurb = "The first desktop build of the camera: manual controls, LUTs, " + std::string(200, 'x');
    app::WhatsNewNotificationView card(info);
    EXPECT_LT(card.minimumSizeHint().width(), 320) << "the card asks for the text's width";
    card.resize(355, card.sizeHint().height());
    card.show();
    // Lets the pending layout and show events run before the labels' positions are read.
    QCoreApplication::processEvents();
    for (const QLabel *line : {card.headlineLabel(), card.blurbLabel()}) {
        const QRect at(line->mapTo(&card, QPoint(0, 0)), line->size());
        // The card's side margin is 16, so a line may reach at most 339 in a card 355 wide.
        EXPECT_LE(at.right(), card.width() - 16) << line->text().left(30).toStdString();
        // Guards the other extreme: the labels ask for zero width, and without the stretch in the
        // layout they could collapse and still pass the check above.
        EXPECT_GT(at.width(), 100);
    }
}

// A fixed `now` keeps the results independent of the clock. The rows cover the edges: half a
// second is below the smallest unit, five hours and ten seconds drop the remainder, a negative
// `ago` lies in the future, and 800 days are 2.19 years, cut to 2.
TEST(WhatsNewView, TheReleasesAgeInWholeUnits)
{
    const double now = 1'800'000'000;
    const struct {
        double ago;
        const char *text;
    } rows[] = {{0.5, "now"}, {1, "1 second ago"}, {59, "59 seconds ago"}, {3600 * 5 + 10, "5 hours ago"},
                {86400 * 2, "2 days ago"}, {86400 * 9, "1 week ago"}, {-3 * 3600, "in 3 hours"},
                {86400.0 * 800, "2 years ago"}};
    for (const auto &row : rows)
        EXPECT_EQ(app::relativeDateText(now - row.ago, now), row.text) << row.ago;
}

}  // namespace

// Widgets need a QApplication before the first one is created, so the tests run through a helper
// that is given that type.
int main(int argc, char **argv)
{
    return testing_support::runTestsWithApplication<QApplication>(argc, argv);
}
