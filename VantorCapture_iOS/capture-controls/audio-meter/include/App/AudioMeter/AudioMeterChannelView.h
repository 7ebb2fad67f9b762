#pragma once
// One channel of the audio meter: 49 bars with 1-pt gaps across the width, one
// per dB from −48 dB (left) to 0 dB; bar i is lit when i < min(⌊average × 49⌋, 48)
// or i = min(⌊peak × 49⌋, 48). Lit bars take their colour from the meter's
// colour stops (green, yellow, orange, red), unlit bars are #606060.

#include <QColor>
#include <QWidget>

#include <vector>

namespace app {

// Spreads colour stops over `count` bars: each pair of stops (ci, ci+1) at
// positions (pi, pi+1) gets ⌊pi+1 × count⌋ − ⌊pi × count⌋ bars, linearly
// interpolated component by component (equal stops repeat). Positions must not
// decrease; one stop (or stops and positions of different lengths) gives none.
std::vector<QColor> gradientColors(const std::vector<QColor> &stops, const std::vector<double> &positions, int count);
// The meter's 49 colours.
const std::vector<QColor> &audioMeterBarColors();
inline constexpr int kAudioMeterBars = 49;

class AudioMeterChannelView final : public QWidget {
public:
    explicit AudioMeterChannelView(QWidget *parent = nullptr);
    float avgPowerLevel = 0;
    float peakHoldLevel = 0;
    // Bars lit by the levels (the owner passes finite levels; others light none).
    bool isBarLit(int bar) const;

protected:
    void paintEvent(QPaintEvent *) override;
};

}  // namespace app
