#pragma once
// The preview's slim one-line strip under a photo or video: two short values
// separated by a bullet (shutter speed and ISO for a photo, resolution and frame rate
// for a video), in mid grey (RGB 119) on a clear background, 40 high, with the
// preview's format switcher at its trailing end (hidden until the preview shows it).
// A tap anywhere on the strip toggles the preview's metadata sheet. It reads nothing
// but the metadata the preview hands it, and keeps none: each update replaces the row.
//
// Also the two divider colours of the metadata sheet.
//
// Thread rules: the main thread.

#include <App/Metadata/MetadataModel.h>

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

class ImageFormatSwitcherButton;

// The sheet's dividers: dark grey (hex 222222) and a blue-tinged grey (sRGB 0.45,
// 0.45, 0.46), both opaque; made once.
const QColor &metadataDarkDividerColor();
const QColor &metadataGrayDividerColor();

class MetaOneLineView final : public QWidget {
    Q_OBJECT
public:
    explicit MetaOneLineView(QWidget *parent = nullptr);
    using QWidget::update;
    void update(const MetadataModel &metadata);
    // "1080p", "4K", "720p" from the width (else the height); none for other sizes.
    static std::optional<std::string> resolutionText(const std::optional<std::string> &height,
                                                     const std::optional<std::string> &width);
    // The row's texts, left to right (values and bullets), and the same joined by two
    // spaces ("1/250 s  •  ISO 400").
    std::vector<QString> texts() const;
    QString text() const;
    ImageFormatSwitcherButton *formatSwitcher() const { return formatSwitcher_; }
    // The strip's tap: the owner's toggle of its sheet (no owner: nothing happens).
    std::function<void()> onTap;

protected:
    // The press is the strip's, so that its release reaches it and not the pager.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *metadata_;
    QHBoxLayout *row_;
    ImageFormatSwitcherButton *formatSwitcher_;
};

}  // namespace app
