/*
 * Turns the app's colour and font values into Qt ones, answers whether the desktop can open a
 * link, and maintains one block of rules in the application's style sheet. For a link, the scheme
 * is taken from the parsed URL; a few common schemes are accepted at once, and others are looked
 * up in the MIME lists of the folders fixed when the opener was built. The darkroom check goes
 * through the shared opener, so replacing that opener changes its answer.
 */
#include <App/UiHelpers/UiHelpers.h>

#include <Platform/UI/FontSize.h>

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace app {

namespace fs = std::filesystem;

QColor toQColor(const Color &c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QFont toQFont(const FontSpec &fontSpec)
{
    QFont font;
    if (fontSpec.family == FontSpec::Family::app)
        font.setFamily("Bai Jamjuree");  // the system font stands in when it is not installed
    platform::ui::setLayoutPointSize(font, fontSpec.pointSize);
    switch (fontSpec.weight) {
    // No weight is set here, so the font keeps the one a default-constructed QFont has.
    case FontSpec::Weight::platformDefault: break;
    case FontSpec::Weight::light: font.setWeight(QFont::Light); break;
    case FontSpec::Weight::regular: font.setWeight(QFont::Normal); break;
    case FontSpec::Weight::medium: font.setWeight(QFont::Medium); break;
    case FontSpec::Weight::semibold: font.setWeight(QFont::DemiBold); break;
    case FontSpec::Weight::bold: font.setWeight(QFont::Bold); break;
    }
    return font;
}

namespace {

// An empty variable counts as unset. Without HOME and the two XDG home variables, just the data
// folders remain, so the result still has entries to search.
std::vector<fs::path> xdgFolders()
{
    std::vector<fs::path> folders;
    const char *configHome = std::getenv("XDG_CONFIG_HOME");
    const char *home = std::getenv("HOME");
    if (configHome && *configHome)
        folders.emplace_back(configHome);
    else if (home && *home)
        folders.push_back(fs::path(home) / ".config");
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.emplace_back(dataHome);
    else if (home && *home)
        folders.push_back(fs::path(home) / ".local" / "share");
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty())
            folders.emplace_back(dir);
    }
    return folders;
}

// Whether a MIME-application list names a handler for `mimeType`.
bool listsHandler(const fs::path &file, const std::string &mimeType)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // The "=" in the prefix keeps "darkroom" from matching a longer scheme such as
        // "darkroom2", and the length test rejects a key with no handler after it. A file that
        // cannot be opened yields no lines and thus false.
        if (line.starts_with(mimeType + "=") && line.size() > mimeType.size() + 1)
            return true;
    }
    return false;
}

}  // namespace

DesktopUrlOpener::DesktopUrlOpener() : folders_(xdgFolders()) {}
DesktopUrlOpener::DesktopUrlOpener(std::vector<fs::path> searchFolders) : folders_(std::move(searchFolders)) {}

void DesktopUrlOpener::open(const std::string &url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool DesktopUrlOpener::canOpen(const std::string &url)
{
    // Strict parsing refuses malformed text instead of repairing it, so "not a url" never reaches
    // the folder search.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        return false;
    const std::string scheme = parsed.scheme().toLower().toStdString();
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file")
        return true;
    const std::string mimeType = "x-scheme-handler/" + scheme;
    for (const auto &folder : folders_) {
        if (listsHandler(folder / "mimeapps.list", mimeType) ||
            listsHandler(folder / "applications" / "mimeapps.list", mimeType) ||
            listsHandler(folder / "applications" / "mimeinfo.cache", mimeType))
            return true;
    }
    return false;
}

bool Util::canOpenDarkroom()
{
    constexpr std::string_view darkroom = "darkroom://";
    if (!isValidURL(darkroom))
        return false;
    // With no shared opener set, the answer is false.
    const auto opener = UrlOpener::shared();
    return opener && opener->canOpen(std::string(darkroom));
}

void configureSegmentedControlAppearance(const Color &accent)
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    const QString marker = "/* segmented controls */";
    QString sheet = application->styleSheet();
    // Everything from the marker to the end is cut, which makes repeated calls replace the block.
    // Rules appended after it by other code would be lost too, so the block must stay last.
    if (const auto at = sheet.indexOf(marker); at >= 0)
        sheet.truncate(at);
    // The :checked rule is more specific, so its black title wins over the white one. The colour
    // is written as #AARRGGBB, and arg() acts on the new rules alone, leaving a "%1" in the
    // existing sheet untouched.
    sheet += marker +
             QString(" *[segmented=\"true\"] { color: white; }"
                     " *[segmented=\"true\"]:checked { background-color: %1; color: black; }")
                 .arg(toQColor(accent).name(QColor::HexArgb));
    application->setStyleSheet(sheet);
}

}  // namespace app
