/*
 * Finds the window in front, switches the app's icon and produces images. An icon switch runs from
 * a theme number to an icon name, then stores the choice, updates the open windows and finally
 * rewrites the user's desktop entry. Both public setters share that path, and a failure in its
 * last step leaves the earlier ones in effect. The image functions keep no state and return a null
 * image for input they cannot use.
 */
#include <App/UiHelpers/WindowHelpers.h>

#include <Platform/Defaults/Suite.h>

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace app {

namespace fs = std::filesystem;

QWidget *foregroundKeyWindow()
{
    // Without an application object there is no state to ask for, so the answer is none.
    return qApp ? foregroundKeyWindow(QGuiApplication::applicationState()) : nullptr;
}

QWidget *foregroundKeyWindow(Qt::ApplicationState state)
{
    if (!qApp || state != Qt::ApplicationActive)
        return nullptr;
    return QApplication::activeWindow();
}

std::optional<std::string> alternateIconName(int iconRawValue)
{
    // The index is the theme's number plus one: theme 0 gives "GreenTheme" at index 1 and theme 7
    // gives "Gradient" at index 8. Index 0 is the primary icon, which has no alternate name. The
    // order of this table is therefore part of the mapping.
    static constexpr std::array<const char *, 9> names = {nullptr,   "GreenTheme", "OrangeTheme", "BlueTheme", "ClassicTheme",
                                                          "Classic", "BlueHour",   "Contrast",    "Gradient"};
    // The negative test must come before the cast, which would turn -1 into a huge index.
    if (iconRawValue < 0 || std::size_t(iconRawValue) >= names.size() || !names[std::size_t(iconRawValue)])
        return std::nullopt;
    return names[std::size_t(iconRawValue)];
}

std::string desktopIconName(const std::optional<std::string> &alternate)
{
    return alternate ? "com.vantor.capture." + *alternate : "com.vantor.capture";
}

// With neither XDG_DATA_HOME nor HOME set, userApplications stays empty, which applyIcon reports
// as noDesktopEntry.
DesktopEntryPlaces DesktopEntryPlaces::fromEnvironment()
{
    DesktopEntryPlaces places;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    if (dataHome && *dataHome)
        places.userApplications = fs::path(dataHome) / "applications";
    else if (home && *home)
        places.userApplications = fs::path(home) / ".local/share/applications";
    const char *dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(list, dir, ':');)
        if (!dir.empty())
            places.systemApplications.push_back(fs::path(dir) / "applications");
    return places;
}

const char *text(AppIconError error)
{
    switch (error) {
    case AppIconError::noDesktopEntry: return "The app's desktop entry was not found.";
    case AppIconError::writeFailed: return "The desktop entry could not be written.";
    }
    return "";
}

namespace {

// An existing but empty file gives an empty string, not nullopt, so it counts as found.
std::optional<std::string> readFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The entry with its main group's Icon= line set (added at the group's end when
// missing); other groups (actions) keep theirs.
std::string withIcon(const std::string &entry, const std::string &icon)
{
    std::istringstream lines(entry);
    std::string out;
    bool inMain = false, done = false;
    for (std::string line; std::getline(lines, line);) {
        const bool header = !line.empty() && line.front() == '[';
        // Leaving the main group without having met an Icon= line is the last chance to add one
        // there: it goes in just before a header such as "[Desktop Action New]".
        if (header && inMain && !done) {
            out += "Icon=" + icon + "\n";
            done = true;
        }
        if (header)
            inMain = line == "[Desktop Entry]";
        // The first Icon= line is replaced in place and further ones in the main group are
        // dropped. Translated keys such as "Icon[de]=" do not match the prefix and are copied.
        if (inMain && line.rfind("Icon=", 0) == 0) {
            if (!done)
                out += "Icon=" + icon + "\n";
            done = true;
            continue;
        }
        out += line + "\n";
    }
    // Covers an entry whose main group runs to the end of the text, where no later header triggers
    // the insertion.
    if (inMain && !done)
        out += "Icon=" + icon + "\n";
    return out;
}

std::expected<void, AppIconError> applyIcon(const std::optional<std::string> &alternate, platform::defaults::Suite &defaults,
                                            const DesktopEntryPlaces &places)
{
    const auto icon = desktopIconName(alternate);
    // The primary icon is stored as the absence of the key. Storage results are ignored, so a
    // failed store does not stop the switch.
    if (alternate)
        (void)defaults.set(kAlternateIconKey, platform::defaults::Value(*alternate));
    else
        (void)defaults.remove(kAlternateIconKey);
    if (qApp) {
        const QIcon themed = QIcon::fromTheme(QString::fromStdString(icon));
        // When the icon theme lacks this name, the windows keep their current icon and the desktop
        // entry is still rewritten.
        if (!themed.isNull()) {
            QGuiApplication::setWindowIcon(themed);
            for (QWidget *window : QApplication::topLevelWidgets())
                window->setWindowIcon(themed);
        }
    }
    if (places.userApplications.empty())
        return std::unexpected(AppIconError::noDesktopEntry);
    const auto user = places.userApplications / kDesktopEntryName;
    // The user's copy is read first, so its other edits survive; the system folders are tried in
    // order until one entry can be read.
    auto entry = readFile(user);
    for (std::size_t i = 0; !entry && i < places.systemApplications.size(); ++i)
        entry = readFile(places.systemApplications[i] / kDesktopEntryName);
    if (!entry)
        return std::unexpected(AppIconError::noDesktopEntry);
    std::error_code error;
    // A failure here is not tested at once: it surfaces when the temporary file cannot be opened,
    // as writeFailed.
    fs::create_directories(places.userApplications, error);
    // Written beside it and renamed over it: a reader never sees half an entry. A
    // link in the user's folder is replaced by a file of our own, its target untouched.
    const auto temporary = places.userApplications / ("." + std::string(kDesktopEntryName) + "." + std::to_string(::getpid()));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << withIcon(*entry, icon);
        // Flushing before the test brings out errors of buffered data, such as a full disk, while
        // the old entry is still in place. The enclosing scope then closes the file before the
        // rename.
        out.flush();
        if (!out)
            return fs::remove(temporary, error), std::unexpected(AppIconError::writeFailed);
    }
    fs::rename(temporary, user, error);
    if (error) {
        fs::remove(temporary, error);
        return std::unexpected(AppIconError::writeFailed);
    }
    return {};
}

}  // namespace

std::expected<void, AppIconError> setAlternateAppIcon(ColorThemeKey theme, platform::defaults::Suite &defaults,
                                                      const DesktopEntryPlaces &places)
{
    // A number beyond the table yields no alternate name, so the primary icon is applied.
    return applyIcon(alternateIconName(int(theme) + 1), defaults, places);
}

std::expected<void, AppIconError> setPrimaryAppIcon(platform::defaults::Suite &defaults, const DesktopEntryPlaces &places)
{
    return applyIcon(std::nullopt, defaults, places);
}

QImage renderImage(QWidget &view)
{
    // What is pending for the view and its children first (a child shown late, the
    // layout that then places it), so that the picture is the one on screen: twice,
    // since the first round can post the layout's request.
    for (int round = 0; round < 2; ++round) {
        // The list is fetched anew in each round, so children created during the first are served
        // in the second. Event type 0 means events of every type.
        for (QWidget *child : view.findChildren<QWidget *>())
            QCoreApplication::sendPostedEvents(child, 0);
        QCoreApplication::sendPostedEvents(&view, 0);
    }
    return view.grab(QRect(QPoint(0, 0), view.size())).toImage();
}

QImage imageOfColor(const QColor &color, const QSizeF &size, qreal scale)
{
    const int width = int(std::lround(size.width() * scale));
    const int height = int(std::lround(size.height() * scale));
    // Sizes that round to zero pixels count as empty: 0.4 points at scale 1 gives a null image.
    if (width <= 0 || height <= 0 || !std::isfinite(scale))
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

QImage rotated(const QImage &image, double radians)
{
    if (image.isNull() || !std::isfinite(radians))
        return {};
    const int side = std::max(image.width(), image.height());
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QTransform turn;
    // Qt applies the last call first: a point is moved so that the centre lies at the origin,
    // turned, and moved back.
    turn.translate(side / 2.0, side / 2.0);
    turn.rotateRadians(radians);
    turn.translate(-side / 2.0, -side / 2.0);
    // Centres the image on the square. A 4 x 2 image lies at (0, 1) on a 4 x 4 canvas; a quarter
    // turn maps it to the box from (1, 0) to (3, 4), and the result is 2 x 4.
    const QRectF placed((side - image.width()) / 2.0, (side - image.height()) / 2.0, image.width(), image.height());
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(turn);
        painter.drawImage(placed, image);
    }
    // The turned image's bounding box, within the canvas; corners within a
    // millionth of a pixel count as whole (a quarter turn is exact).
    QRectF box = turn.mapRect(placed).intersected(QRectF(0, 0, side, side));
    const auto snap = [](double v) { return std::abs(v - std::round(v)) < 1e-6 ? std::round(v) : v; };
    // Rounding outwards keeps partly covered pixels. QRect's second corner is inclusive, hence the
    // -1: edges 1 and 3 select pixels 1 and 2.
    const QRect crop(QPoint(int(std::floor(snap(box.left()))), int(std::floor(snap(box.top())))),
                     QPoint(int(std::ceil(snap(box.right()))) - 1, int(std::ceil(snap(box.bottom()))) - 1));
    if (crop.isEmpty())
        return {};
    return canvas.copy(crop);
}

}  // namespace app
