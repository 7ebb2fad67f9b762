#pragma once
// The sensor selector: the back cameras by their zoom factor ("0.5", "1", "2"…).
// Collapsed, it shows the chosen camera's button alone; a tap on it opens the group
// (every button on a dark capsule), and a tap on a button there chooses that camera,
// closes the group and reports the camera. The camera really in use comes back
// through selectSensor, so the selector ends up showing the presenter's camera.
//
// Thread rules: the main thread.

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/Theme/Buttons.h>

#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A sensor's title: "0.5", "1", or the telephoto's factor by the per-model rules
// (CameraSensorWithZoom::options); selected, followed by two
// thin spaces and the multiplication sign ("0.5  ×").
QString sensorTitle(CameraSensor sensor, std::string_view modelName, bool selected);

class SensorSelectorButton final : public CircularButton {
    Q_OBJECT
public:
    SensorSelectorButton(CameraSensor sensor, std::string modelName, double selectedSize, double deselectedSize,
                         QWidget *parent = nullptr);
    CameraSensor sensor() const { return sensor_; }
    void setItemSelected(bool selected);
    bool itemSelected() const { return selected_; }
    // The selected title is white while the group is closed, the accent colour open.
    void setGroupExpanded(bool expanded);
    double currentSize() const { return selected_ ? selectedSize_ : deselectedSize_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CameraSensor sensor_;
    std::string modelName_;
    double selectedSize_, deselectedSize_;
    bool selected_ = false, groupExpanded_ = false;
};

class ExpandingSensorSelector final : public QWidget {
    Q_OBJECT
public:
    // 42 points high; buttons 38 (chosen) and 32 across.
    explicit ExpandingSensorSelector(std::string modelName, QWidget *parent = nullptr);

    // The buttons of these sensors, in this order (sensors without a button, the
    // front camera, are dropped); an empty result changes nothing. The first is
    // chosen.
    void setAvailableSensors(const std::vector<CameraSensor> &sensors);
    // Shows this camera as the chosen one (nothing for a sensor without a button).
    void selectSensor(CameraSensor sensor);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    const std::vector<SensorSelectorButton *> &items() const { return items_; }
    std::vector<SensorSelectorButton *> visibleItems() const;
    std::optional<CameraSensor> selectedSensor() const;
    // The width it needs now (the group's right edge stays where it is).
    int preferredWidth() const;
    // Turns each button's title about the button's centre with the interface; the
    // capsule keeps its shape.
    void rotate(double radians);
    std::function<void(CameraSensor)> onSensorSelected;
    std::function<void()> onSizeChanged;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void itemTapped(SensorSelectorButton *item);
    void select(SensorSelectorButton *item);
    void applyVisibility();
    void layOutItems();

    std::string modelName_;
    std::map<CameraSensor, SensorSelectorButton *> allButtons_;
    std::vector<SensorSelectorButton *> items_;
    bool expanded_ = false;
};

}  // namespace app
