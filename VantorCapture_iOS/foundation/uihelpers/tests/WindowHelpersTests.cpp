// The window and image helpers: the key window only while the app is in front,
// the icon choice in the user's desktop entry (desktop-file-validate reads it back)
// and on the windows, sizes and pixels of flat and turned images.

#include <App/UiHelpers/WindowHelpers.h>

#include <Platform/Defaults/Suite.h>

#include <QApplication>
#include <QIcon>
#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

namespace app {
namespace {

namespace fs = std::filesystem;

// Each case that needs one makes its application (as the other cases of this program).
struct Application {
    Application()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // QApplication keeps referring to argc and argv, so they must outlive it: declared first, they
    // are built before `application` and destroyed after it.
    int argc = 1;
    char name[32] = "AppUiHelpersTests";
    char *argv[2] = {name, nullptr};
    QApplication application{argc, argv};
};

TEST(ImageHelpers, SizesOfTurnedAndFlatImages)
{
    const double pi = std::numbers::pi;
    // Angles are in radians. A quarter turn either way swaps the sides, and a half turn keeps
    // them. The square row shows that the result does not grow to the bounding box, which at pi /
    // 4 would be about 17 x 17.
    const struct {
        int width, height;
        double angle;
        int expectedWidth, expectedHeight;
    } turns[] = {{10, 20, 0, 10, 20}, {10, 20, pi / 2, 20, 10}, {10, 20, -pi / 2, 20, 10},
                 {12, 12, pi / 4, 12, 12}, {30, 10, pi, 30, 10}};
    for (const auto &t : turns) {
        SCOPED_TRACE(::testing::Message() << t.width << " x " << t.height << " by " << t.angle);
        QImage image(t.width, t.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        const auto turned = rotated(image, t.angle);
        EXPECT_EQ(turned.width(), t.expectedWidth);
        EXPECT_EQ(turned.height(), t.expectedHeight);
    }
    // A null image comes back null rather than as an empty canvas.
    EXPECT_TRUE(rotated(QImage(), 1.0).isNull());

    // The last argument multiplies the size: 3 x 2 at 2 gives 6 x 4 real pixels, while the image's
    // own ratio stays 1.0.
    const auto flat = imageOfColor(QColor(10, 200, 30), QSizeF(3, 2), 2);
    ASSERT_EQ(flat.size(), QSize(6, 4));
    EXPECT_EQ(flat.devicePixelRatio(), 1.0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(flat.pixelColor(x, y), QColor(10, 200, 30)) << x << "," << y;
    // One zero side is enough for a null result.
    EXPECT_TRUE(imageOfColor(Qt::red, QSizeF(0, 5)).isNull());
    // Without a scale, one unit is one pixel. The zero alpha shows that the image keeps an alpha
    // channel.
    const auto clear = imageOfColor(Qt::transparent, QSizeF(1, 1));
    ASSERT_EQ(clear.size(), QSize(1, 1));
    EXPECT_EQ(clear.pixelColor(0, 0).alpha(), 0);
}

// A quarter turn clockwise (y down) brings the left half to the top.
TEST(ImageHelpers, AQuarterTurnMovesTheLeftHalfToTheTop)
{
    QImage image(8, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, Qt::red);
    const auto turned = rotated(image, std::numbers::pi / 2);
    ASSERT_EQ(turned.size(), QSize(4, 8));
    // Pixel (2, 1) comes from (1, 1) in the red half and (2, 6) from (6, 1) in the blue half, both
    // away from the colour edge. An anticlockwise turn would pass the size check but swap the two
    // colours.
    EXPECT_EQ(turned.pixelColor(2, 1), QColor(Qt::red));
    EXPECT_EQ(turned.pixelColor(2, 6), QColor(Qt::blue));
}

// The view with its children as it shows: a child added to its layout just now is
// drawn where the layout puts it, at the screen's scale.
TEST(ImageHelpers, RenderImageDrawsTheViewTreeAfterPendingLayout)
{
    // Widgets need a living QApplication, so it is declared before the view and destroyed after
    // it.
    Application application;
    QWidget view;
    view.resize(40, 20);
    view.setAutoFillBackground(true);
    QPalette black = view.palette();
    // Black marks what no child covers, so a swatch left out of the layout shows as a wrong
    // colour.
    black.setColor(QPalette::Window, Qt::black);
    view.setPalette(black);
    auto *row = new QHBoxLayout(&view);
    // Without margins or spacing the two swatches split the 40 units evenly: red gets x 0 to 19,
    // green 20 to 39.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto swatch = [](QColor color) {
        // It has no parent yet; addWidget() gives it to the view, which then deletes it.
        auto *w = new QWidget;
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, color);
        w->setPalette(p);
        return w;
    };
    row->addWidget(swatch(Qt::red));
    view.show();
    // This wait runs the event loop, so the first layout is done before the second child arrives.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    row->addWidget(swatch(Qt::green));  // laid out on a later pass
    // No events are processed between adding the green swatch and this call, so renderImage()
    // itself has to bring the layout up to date.
    const QImage image = renderImage(view);
    const qreal scale = view.devicePixelRatioF();
    ASSERT_EQ(image.size(), (QSizeF(40, 20) * scale).toSize());
    EXPECT_EQ(image.devicePixelRatio(), scale);
    // pixelColor() counts real pixels and ignores the ratio, hence the scaling: at scale 2, (5,
    // 10) is read at (10, 20).
    EXPECT_EQ(image.pixelColor(QPoint(5, 10) * scale), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(QPoint(35, 10) * scale), QColor(Qt::green)) << "the pending layout was applied";
}

TEST(WindowHelpers, NoKeyWindowWhileTheAppIsInTheBackground)
{
    Application application;
    EXPECT_EQ(foregroundKeyWindow(), nullptr) << "no window is active yet";
    auto window = std::make_unique<QWidget>();
    window->resize(100, 100);
    window->show();
    window->activateWindow();
    // Activation arrives as an event, so the wait keeps the event loop running, for at most 5
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5000));
    EXPECT_EQ(foregroundKeyWindow(), window.get());
    // The window stays active; the application goes behind others or away.
    for (auto state : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended})
        EXPECT_EQ(foregroundKeyWindow(state), nullptr) << int(state);
    // The same window is still found after the loop, so the nulls came from the state alone.
    EXPECT_EQ(foregroundKeyWindow(Qt::ApplicationActive), window.get());
}

// A missing file gives an empty string, so the searches below fail with a message instead of
// throwing.
std::string readText(const fs::path &file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowHelpers, AnotherIconRewritesTheUsersEntryAndTheWindowIcon)
{
    Application application;
    const auto root = fs::temp_directory_path() / "app-icon";
    const auto system = root / "system/applications";
    const auto user = root / "user/applications";
    fs::create_directories(system);
    // Two groups have an Icon line, so a rewrite that ignored the groups would also change the
    // action's icon.
    const std::string installed = "[Desktop Entry]\nType=Application\nName=Vantor Capture\nExec=VantorCapture %u\n"
                                  "Actions=Camera;\nIcon=com.vantor.capture\nCategories=Graphics;Photography;\n\n"
                                  "[Desktop Action Camera]\nName=Camera\nExec=VantorCapture\nIcon=camera-photo\n";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(system / kDesktopEntryName) << installed;
    // An icon theme that has the alternate icon, so the window's icon can be named.
    const auto icons = root / "icons/hicolor/64x64/apps";
    fs::create_directories(icons);
    std::ofstream(root / "icons/hicolor/index.theme")
        << "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n\n[64x64/apps]\nSize=64\nType=Fixed\n";
    for (const char *name : {"com.vantor.capture.GreenTheme", "com.vantor.capture"})
        ASSERT_TRUE(imageOfColor(Qt::green, QSizeF(64, 64)).save(QString::fromStdString((icons / (std::string(name) + ".png")).string())));
    QIcon::setThemeSearchPaths({QString::fromStdString((root / "icons").string())});
    QIcon::setThemeName("hicolor");

    // The window is open before the icon changes, to show that existing windows are updated too.
    QWidget window;
    window.show();
    platform::defaults::MemorySuite defaults;
    // The first system directory does not exist; the search has to go on to the second.
    const DesktopEntryPlaces places{user, {root / "missing", system}};
    ASSERT_TRUE(setAlternateAppIcon(ColorThemeKey::green, defaults, places));
    // The stored value is the short name; the entry and the window's icon use it with the
    // application id in front.
    EXPECT_EQ(defaults.string(kAlternateIconKey), "GreenTheme");
    const auto written = readText(user / kDesktopEntryName);
    EXPECT_NE(written.find("\nIcon=com.vantor.capture.GreenTheme\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Icon=camera-photo"), std::string::npos) << "an action keeps its icon";
    EXPECT_EQ(readText(system / kDesktopEntryName), installed) << "the system's entry is never written";
    EXPECT_EQ(window.windowIcon().name(), "com.vantor.capture.GreenTheme");
    // Both output streams are collected, and the quotes keep a path with spaces in one piece.
    const auto validate = "desktop-file-validate '" + (user / kDesktopEntryName).string() + "' 2>&1";
    std::string said;
    if (FILE *pipe = ::popen(validate.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            said += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << said;
    }
    // The validator can print remarks and still exit with 0, so the text is checked as well as the
    // status.
    EXPECT_EQ(said, "");

    // The user's copy is edited from then on; the primary icon comes back.
    ASSERT_TRUE(setPrimaryAppIcon(defaults, places));
    // Going back to the primary icon removes the stored name instead of storing another one.
    EXPECT_FALSE(defaults.string(kAlternateIconKey));
    const auto back = readText(user / kDesktopEntryName);
    // The closing newline matters: without it the alternate icon's line would match too, as it
    // begins with the same text.
    EXPECT_NE(back.find("\nIcon=com.vantor.capture\n"), std::string::npos) << back;
    EXPECT_EQ(window.windowIcon().name(), "com.vantor.capture");

    // Without an installed entry nothing is written.
    fs::remove_all(user);
    // The user's copy had to go first, since it could have served as the entry to edit.
    const DesktopEntryPlaces none{user, {root / "missing"}};
    const auto failed = setAlternateAppIcon(ColorThemeKey::blue, defaults, none);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AppIconError::noDesktopEntry);
    EXPECT_FALSE(fs::exists(user / kDesktopEntryName));
}

TEST(WindowHelpers, AlternateIconNames)
{
    // 0 and the values outside the range, 9 and -1, have no alternate name.
    const struct {
        int raw;
        std::optional<std::string> name;
    } names[] = {{0, std::nullopt}, {1, "GreenTheme"}, {4, "ClassicTheme"}, {8, "Gradient"}, {9, std::nullopt}, {-1, std::nullopt}};
    for (const auto &n : names)
        EXPECT_EQ(alternateIconName(n.raw), n.name) << n.raw;
}

}  // namespace
}  // namespace app
