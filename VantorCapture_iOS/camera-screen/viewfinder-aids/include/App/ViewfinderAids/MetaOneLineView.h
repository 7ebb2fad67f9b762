#pragma once
// The slim one-line strip of capture values: two short values separated by a bullet
// (shutter speed and ISO for a photo, resolution and frame rate for a video), in
// mid grey (RGB 119) on a clear background, 40 high. A tap toggles whatever its
// owner attaches (the preview's metadata sheet). The camera screen feeds it the live
// shutter speed and ISO.
//
// Thread rules: the main thread.

#include <QHBoxLayout>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the strip reads of an asset's metadata.
struct OneLineMetadata {
    enum class MediaType { image, video, audio, unknown };
    std::optional<MediaType> type;  // none is read as a photo
    std::optional<std::string> width, height, shutterSpeed, iso, frameRate;
};

class MetaOneLineView final : public QWidget {
    Q_OBJECT
public:
    explicit MetaOneLineView(QWidget *parent = nullptr);
    using QWidget::update;
    void update(const OneLineMetadata &metadata);
    // "1080p", "4K", "720p" from the width (else the height); none for other sizes.
    static std::optional<std::string> resolutionText(const std::optional<std::string> &height,
                                                     const std::optional<std::string> &width);
    // The row's texts, left to right (values and bullets).
    std::vector<QString> texts() const;
    // The strip's tap (no owner: nothing happens).
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *metadata_;
    QHBoxLayout *row_;
};

}  // namespace app
