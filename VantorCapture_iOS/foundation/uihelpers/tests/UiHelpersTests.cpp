/*
 * Exercises the colour and font conversion, the scheme lookup and the segmented-control style
 * against real Qt objects. Two tests build their own QApplication and destroy it on return, since
 * just one may exist at a time. The lookup test works on a folder it creates and swaps the
 * process-wide shared opener, which it clears again before it ends.
 */
#include <App/UiHelpers/UiHelpers.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(UiHelpers, ColoursAndFonts)
{
    EXPECT_EQ(app::toQColor(app::colors::themeAccentOrange), QColor(255, 87, 15));
    EXPECT_EQ(app::toQColor(app::colors::menuTranslucentGray).alpha(), 128);
    // QApplication keeps referring to argc and argv, so they are static and outlive it.
    static int argc = 1;
    static char name[] = "AppUiHelpersTests";
    static char *argv[] = {name, nullptr};
    // The platform plugin is chosen while QApplication is constructed, so the variable must be set
    // before that; a value already present is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QFont title = app::toQFont(app::fonts::titleFont25);
    // The layout's 25 points are 25 pixels of the window, whatever the screen's DPI.
    EXPECT_EQ(QFontInfo(title).pixelSize(), 25);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
}

TEST(UiHelpers, DesktopOpenerKnowsDeclaredSchemes)
{
    // The process id keeps simultaneous runs from sharing a folder.
    const fs::path dir = fs::temp_directory_path() / ("vantor-mime-" + std::to_string(::getpid()));
    fs::create_directories(dir / "applications");
    // The temporary stream closes at the end of this statement, so the list is complete before the
    // opener reads it.
    std::ofstream(dir / "applications" / "mimeinfo.cache")
        << "[MIME Cache]\nx-scheme-handler/darkroom=darkroom.desktop;\nx-scheme-handler/empty=\n";
    app::DesktopUrlOpener opener({dir});
    EXPECT_TRUE(opener.canOpen("https://www.vantor.com"));
    EXPECT_TRUE(opener.canOpen("darkroom://"));
    EXPECT_FALSE(opener.canOpen("empty://x"));
    EXPECT_FALSE(opener.canOpen("unknown://x"));
    EXPECT_FALSE(opener.canOpen("not a url"));

    app::UrlOpener::setShared(std::make_shared<app::DesktopUrlOpener>(std::vector<fs::path>{dir}));
    EXPECT_TRUE(app::Util::canOpenDarkroom());
    // With no folders to search, the same scheme stops being openable, which shows that the answer
    // comes from the lists.
    app::UrlOpener::setShared(std::make_shared<app::DesktopUrlOpener>(std::vector<fs::path>{}));
    EXPECT_FALSE(app::Util::canOpenDarkroom());
    app::UrlOpener::setShared(nullptr);
    EXPECT_FALSE(app::Util::canOpenDarkroom());
    fs::remove_all(dir);
}

TEST(UiHelpers, SegmentedControlsTakeTheAccentColour)
{
    static int argc = 1;
    static char name[] = "AppUiHelpersTests";
    static char *argv[] = {name, nullptr};
    // No display is needed: run by hand as under the test script.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Stands for rules set elsewhere in the app, which must survive both calls below.
    application.setStyleSheet("QLabel { color: red; }");
    app::configureSegmentedControlAppearance(app::colors::themeAccentBlue);
    app::configureSegmentedControlAppearance(app::colors::themeAccentGreen);  // replaces, not appends
    const QString sheet = application.styleSheet();
    EXPECT_TRUE(sheet.startsWith("QLabel { color: red; }"));
    EXPECT_EQ(sheet.count("segmented controls"), 1);
    EXPECT_TRUE(sheet.contains(app::toQColor(app::colors::themeAccentGreen).name(QColor::HexArgb)));
    // The eight digits are alpha, red, green and blue, so the leading ff is full opacity.
    EXPECT_TRUE(sheet.contains("*[segmented=\"true\"]:checked { background-color: #ffc7d718; color: black; }"));
}
