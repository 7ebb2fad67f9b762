#pragma once
// A row of round icon buttons, one per mode, sharing the row's width; a tap writes
// its mode into the host's binding. The bound mode shows as a white icon on a grey
// disc, the others as dimmed icons. The storage-location screen uses it.
//
// Thread rules: the main thread.

#include <App/CaptureModeValues/CaptureModeValues.h>

#include <QWidget>

#include <functional>
#include <string_view>
#include <vector>

namespace app {

class HorizontalCaptureModeSelectorView final : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<CaptureModeType()> get;
        std::function<void(CaptureModeType)> set;
    };
    HorizontalCaptureModeSelectorView(std::vector<CaptureModeType> modes, Binding selected, QWidget *parent = nullptr);

    // The button rectangles, left to right.
    QRectF buttonRect(std::size_t index) const;
    bool isSelected(std::size_t index) const;
    const std::vector<CaptureModeType> &modes() const { return modes_; }
    // "ico_camera", "ico_video", "ico_slow_shutter", "ico_timelapse".
    static std::string_view iconName(CaptureModeType mode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::vector<CaptureModeType> modes_;
    Binding selected_;
};

}  // namespace app
