#pragma once
// The battery case's charge as a battery icon: an outline (with the tip at its
// right) holding up to five segments for the case's reported level band: none
// when empty, one red when low, two to four yellow for the middle bands, five
// green when high or full.
//
// Thread rules: the main thread only.

#include <VantorVoltshell/Packet.h>

#include <QWidget>

#include <vector>

namespace app {

class CaseBatteryView final : public QWidget {
public:
    explicit CaseBatteryView(QWidget *parent = nullptr);
    // Draws the band anew (the previous segments go).
    void setLevel(voltshell::BatteryLevel level);
    voltshell::BatteryLevel level() const { return level_; }
    QWidget *outlineView() const { return outline_; }
    std::vector<QWidget *> segments() const;

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *outline_;
    voltshell::BatteryLevel level_ = voltshell::BatteryLevel::LOW;
};

}  // namespace app
