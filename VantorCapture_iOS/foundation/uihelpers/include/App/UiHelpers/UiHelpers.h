#pragma once
// Small user-interface helpers: the app's colours and fonts as Qt values, the
// desktop's link opener, the photo-editor hand-off check, and the look of
// segmented controls (checkable buttons with the property "segmented" set).
//
// Thread rules: the main thread, after the QApplication exists.

#include <App/Constants/Constants.h>
#include <App/WebLinks/LaunchWebLink.h>

#include <QColor>
#include <QFont>

#include <filesystem>
#include <string>
#include <vector>

namespace app {

QColor toQColor(const Color &color);
QFont toQFont(const FontSpec &font);

// Opens links with the desktop (QDesktopServices). A scheme is openable when it
// is a web, mail or file link, or when a desktop application declares it
// (x-scheme-handler/<scheme> in the XDG MIME-application lists).
class DesktopUrlOpener final : public UrlOpener {
public:
    DesktopUrlOpener();
    // The folders searched for mimeapps.list and applications/mimeinfo.cache.
    explicit DesktopUrlOpener(std::vector<std::filesystem::path> searchFolders);
    void open(const std::string &url) override;
    bool canOpen(const std::string &url) override;

private:
    std::vector<std::filesystem::path> folders_;
};

class Util {
public:
    Util() = delete;
    // Whether the outside photo editor can take a photo over ("darkroom://").
    static bool canOpenDarkroom();
};

// Selected segments get the accent colour with black titles; others white titles.
void configureSegmentedControlAppearance(const Color &accent);

}  // namespace app
