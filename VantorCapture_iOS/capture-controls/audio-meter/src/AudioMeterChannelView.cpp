/*
 * Paints one channel of the meter and builds the colours of its bars. paintEvent asks isBarLit
 * about each bar and fills it from the shared colour table or in grey. The levels are plain fields
 * read while painting, so a new value shows only after the owner calls update().
 */
#include <App/AudioMeter/AudioMeterChannelView.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace app {

std::vector<QColor> gradientColors(const std::vector<QColor> &stops, const std::vector<double> &positions, int count)
{
    std::vector<QColor> colors;
    if (stops.size() < 2 || stops.size() != positions.size() || count <= 0)
        return colors;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        // Neighbouring pairs share a truncated edge, so no bar is lost or counted twice. For the
        // meter's 49 bars the edges are 0, 24, 36, 39, 44, 44 and 49. The repeated position 0.9
        // gets no bars, which makes the jump from orange to red a hard one.
        const int start = int(positions[i] * count), end = int(positions[i + 1] * count);
        const int k = end - start;
        const QColor &a = stops[i], &b = stops[i + 1];
        for (int j = 0; j < k; ++j) {
            if (a == b) {
                colors.push_back(a);
                continue;
            }
            const double t = double(j) / double(k);
            colors.push_back(QColor::fromRgbF(float(a.redF() + t * (b.redF() - a.redF())),
                                              float(a.greenF() + t * (b.greenF() - a.greenF())),
                                              float(a.blueF() + t * (b.blueF() - a.blueF())),
                                              float(a.alphaF() + t * (b.alphaF() - a.alphaF()))));
        }
    }
    return colors;
}

const std::vector<QColor> &audioMeterBarColors()
{
    // Built on first use and never destroyed, so the reference stays valid even while the program
    // shuts down.
    static const std::vector<QColor> &colors = *new std::vector<QColor>(gradientColors(
        {QColor(175, 230, 159), QColor(175, 230, 159), QColor(248, 231, 28), QColor(248, 231, 28), QColor(244, 166, 54),
         QColor(244, 67, 54), QColor(244, 67, 54)},
        {0.0, 0.5, 0.75, 0.8, 0.9, 0.9, 1.0}, kAudioMeterBars));
    return colors;
}

AudioMeterChannelView::AudioMeterChannelView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

namespace {
// The bar a level names, none for a level that is not finite.
std::optional<int> barOf(float level)
{
    if (!std::isfinite(level))
        return std::nullopt;
    // Clamped before the conversion, since a double too large for int would be undefined. 0.5
    // gives 24.5 and so bar 24; 1.0 gives 49, which is cut to the last bar, 48.
    const double scaled = std::clamp(double(level), -1.0, 2.0) * kAudioMeterBars;
    return std::min(kAudioMeterBars - 1, int(scaled));
}
}  // namespace

bool AudioMeterChannelView::isBarLit(int bar) const
{
    // A level of 0 names bar 0, so a silent channel still shows its first bar as the peak, while
    // its average lights none.
    const auto peak = barOf(peakHoldLevel), level = barOf(avgPowerLevel);
    return (peak && bar == *peak) || (level && bar < *level);
}

void AudioMeterChannelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double w = width(), h = height();
    const double b = (w - (kAudioMeterBars - 1)) / kAudioMeterBars;
    const auto &colors = audioMeterBarColors();
    const QColor unlit(96, 96, 96);
    for (int i = 0; i < kAudioMeterBars; ++i)
        painter.fillRect(QRectF(i * (b + 1), 0, b, h), isBarLit(i) ? colors[std::size_t(i)] : unlit);
}

}  // namespace app
