#include <App/Theme/Fonts.h>

#include <Platform/UI/FontSize.h>

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cstdlib>
#include <mutex>

namespace app {

namespace {

constexpr const char *kFamily = "Bai Jamjuree";

// Registers the bundled faces once.
void registerBundledFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QString folder;
        if (const char *dir = std::getenv("VANTOR_FONTS_DIR"); dir && *dir)
            folder = QString::fromLocal8Bit(dir);
        else
            folder = QString::fromStdString(VANTOR_FONTS_DIR);
        const QDir dir(folder);
        for (const QString &file : dir.entryList({"BaiJamjuree-*.ttf", "BaiJamjuree-*.otf"}, QDir::Files))
            QFontDatabase::addApplicationFont(dir.filePath(file));
    });
}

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

bool hasFace(const char *style)
{
    return QFontDatabase::styles(kFamily).contains(QString::fromLatin1(style), Qt::CaseInsensitive);
}

QFont systemFont(double pointSize, FontWeight weight)
{
    QFont font = QGuiApplication::font();
    platform::ui::setLayoutPointSize(font, pointSize);
    font.setWeight(qtWeight(weight));
    return font;
}

}  // namespace

bool appFontAvailable()
{
    registerBundledFonts();
    return hasFace("Regular");
}

QFont appFont(double pointSize, FontWeight weight)
{
    registerBundledFonts();
    const bool ownFace = weight == FontWeight::light || weight == FontWeight::medium ||
                         weight == FontWeight::semibold || weight == FontWeight::bold;
    const char *style = ownFace ? styleName(weight) : "Regular";
    if (!hasFace(style))
        return systemFont(pointSize, weight);
    QFont font = QFontDatabase::font(kFamily, style, 12);
    platform::ui::setLayoutPointSize(font, pointSize);
    return font;
}

}  // namespace app
