/*
 * Supplies the app's fonts from bundled files, falling back to the system font when a face is
 * missing. Both public functions first run registerBundledFonts, since face() can find the bundled
 * files only after they are registered with Qt.
 */
#include <App/Theme/Fonts.h>

#include <Platform/UI/FontSize.h>

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace app {

namespace {

constexpr const char *kFamily = "Bai Jamjuree";

// Registers the bundled faces once.
void registerBundledFonts()
{
    // Registration happens once per process, so changing the environment variable after the first
    // font request has no effect.
    static std::once_flag once;
    std::call_once(once, [] {
        // Later choices win: the built-in folder gives way to an installed copy if that directory
        // exists, and a non-empty environment variable overrides both.
        QString folder = QString::fromStdString(VANTOR_FONTS_DIR);
        // An installed program reads its prefix's copy.
        std::error_code ec;
        const auto installed = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / VANTOR_INSTALLED_FONTS;
        // If the link could not be read, ec is set and the relative path left over must not be
        // tried.
        if (!ec && std::filesystem::is_directory(installed, ec))
            folder = QString::fromStdString(installed.lexically_normal().string());
        if (const char *dir = std::getenv("VANTOR_FONTS_DIR"); dir && *dir)
            folder = QString::fromLocal8Bit(dir);
        const QDir dir(folder);
        for (const QString &file :
             dir.entryList({"BaiJamjuree-*.woff", "BaiJamjuree-*.ttf", "BaiJamjuree-*.otf"}, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    });
}

// Weights without a face of their own, regular and heavy, map to Regular.
const char *styleName(FontWeight weight)
{
    switch (weight) {
    case FontWeight::light: return "Light";
    case FontWeight::medium: return "Medium";
    case FontWeight::semibold: return "SemiBold";
    case FontWeight::bold: return "Bold";
    default: return "Regular";
    }
}

// Used for the system font only; the bundled faces are picked by style name instead.
QFont::Weight qtWeight(FontWeight weight)
{
    switch (weight) {
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::Black;
    }
    return QFont::Normal;
}

// The family and style a face is registered under: a file naming its weight in the family
// ("Bai Jamjuree Medium", style "Regular", as the shipped subsets do) or in the style.
std::optional<std::pair<QString, QString>> face(const char *style)
{
    const QString wanted = QString::fromLatin1(style);
    // For "Medium" this first looks for style "Medium" in the base family, then for the family
    // "Bai Jamjuree Medium" with style "Regular". Nothing is returned if neither is registered.
    if (QFontDatabase::styles(kFamily).contains(wanted, Qt::CaseInsensitive))
        return std::pair{QString::fromLatin1(kFamily), wanted};
    const QString family = QString::fromLatin1(kFamily) + " " + wanted;
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return std::pair{family, QStringLiteral("Regular")};
    return std::nullopt;
}

QFont systemFont(double pointSize, FontWeight weight)
{
    QFont font = QGuiApplication::font();
    platform::ui::setLayoutPointSize(font, pointSize);
    font.setWeight(qtWeight(weight));
    return font;
}

}  // namespace

// Tests the Regular face alone; another weight may still be missing and fall back in appFont.
bool appFontAvailable()
{
    registerBundledFonts();
    return face("Regular").has_value();
}

QFont appFont(double pointSize, FontWeight weight)
{
    registerBundledFonts();
    const bool ownFace = weight == FontWeight::light || weight == FontWeight::medium ||
                         weight == FontWeight::semibold || weight == FontWeight::bold;
    const auto registered = face(ownFace ? styleName(weight) : "Regular");
    // The fallback is decided per weight, so one missing face sends just that weight to the system
    // font.
    if (!registered)
        return systemFont(pointSize, weight);
    // The 12 is a placeholder that the next line replaces with the requested size.
    QFont font = QFontDatabase::font(registered->first, registered->second, 12);
    platform::ui::setLayoutPointSize(font, pointSize);
    return font;
}

}  // namespace app
