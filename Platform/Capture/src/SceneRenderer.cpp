/*
 * Synthesises camera frames of a test scene: a colour chart, a grey ramp, a fine sine pattern and
 * an optional moving disc. Rendering works in linear reflectance, multiplies by light, gain and
 * exposure per channel, then encodes with BT.709 and stores BGRA or biplanar YCbCr bytes.
 * Horizontal scene content is computed once per column and finished rows are cached by kind, so
 * most of a frame is row copies, with the disc painted last. The frame pool recycles buffers
 * around this: a taken buffer can be passed in for reuse, and a lent one returns by itself when
 * its last holder lets go.
 */
#include "SceneRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <Platform/Capture/Simulated.h>
#include <Platform/Media/PixelBuffer.h>

namespace platform::capture {

// Negative times count as zero, so the object starts at the left edge. At 1.5 periods the phase is
// 1.5 and t is 0.5: halfway, on the way back.
double simulated::scene_layout::movingObjectPosition(double seconds)
{
    // A triangle wave: left to right in one period, back in the next.
    const double phase = std::fmod(std::max(seconds, 0.0) / kMovingObjectPeriod, 2.0);
    const double t = phase <= 1 ? phase : 2 - phase;
    return kLeft + (kRight - kLeft) * t;
}

// Linear steps from 0.03 at step 0 to 0.90 at the last one; the step is not clamped here, so the
// caller must keep it in range.
double simulated::scene_layout::rampReflectance(int step)
{
    return 0.03 + (0.90 - 0.03) * double(step) / double(kRampSteps - 1);
}

namespace detail {

namespace {

using namespace simulated::scene_layout;

// Linear reflectances of the 24 chart patches, row by row.
constexpr std::array<std::array<float, 3>, 24> kChart = {{
    {0.171f, 0.085f, 0.058f}, {0.544f, 0.301f, 0.221f}, {0.120f, 0.194f, 0.339f}, {0.100f, 0.151f, 0.054f},
    {0.232f, 0.216f, 0.440f}, {0.134f, 0.509f, 0.409f}, {0.678f, 0.199f, 0.026f}, {0.084f, 0.106f, 0.384f},
    {0.548f, 0.087f, 0.118f}, {0.107f, 0.044f, 0.139f}, {0.337f, 0.502f, 0.050f}, {0.740f, 0.362f, 0.020f},
    {0.036f, 0.049f, 0.290f}, {0.064f, 0.290f, 0.063f}, {0.447f, 0.030f, 0.039f}, {0.800f, 0.586f, 0.012f},
    {0.517f, 0.083f, 0.289f}, {0.020f, 0.239f, 0.372f}, {0.880f, 0.880f, 0.880f}, {0.590f, 0.590f, 0.590f},
    {0.361f, 0.361f, 0.361f}, {0.198f, 0.198f, 0.198f}, {0.090f, 0.090f, 0.090f}, {0.031f, 0.031f, 0.031f},
}};
constexpr float kBackground = 0.2f;
constexpr float kChartGap = 0.03f;
constexpr double kDefocusSpread = 0.01;  // blur (scene units) per unit of lens-position error

// BT.709 transfer function, tabulated over [0, 1].
const std::array<float, 4096> &transferTable()
{
    // Built on first use; a function-local static is initialised once even when several threads
    // render at the same time.
    static const auto table = [] {
        std::array<float, 4096> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double l = double(i) / double(t.size() - 1);
            t[i] = float(l < 0.018 ? 4.5 * l : 1.099 * std::pow(l, 0.45) - 0.099);
        }
        return t;
    }();
    return table;
}

// Linear light to a 0-1 video signal by nearest table entry. Input above 1 clips to white, which
// is how overexposure appears. For example 0.2 maps to index 819, about 0.434.
float encode(float linear)
{
    const auto &t = transferTable();
    const float clamped = std::clamp(linear, 0.0f, 1.0f);
    return t[std::size_t(clamped * float(t.size() - 1) + 0.5f)];
}

enum class Band : std::uint8_t { background, chart, ramp, detail };

// What one pixel column shows in the bands that vary horizontally. The defaults stand for a column
// outside the scene's left and right limits.
struct Column {
    float ramp = kBackground;
    float detail = kBackground;
    int chartColumn = -1;  // -1: gap or outside
    bool inside = false;
};

// The added 0.5 makes the truncating cast round to nearest; the clamp keeps 255.5 from overflowing
// the byte.
std::uint8_t toByte(float v)
{
    return std::uint8_t(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

}  // namespace

// Proportional to time and ISO, with the bias in stops: 1/60 s at ISO 100 and no bias gives 1.0,
// and a bias of +1 gives 2.0.
double exposureScale(double seconds, double iso, double bias)
{
    return seconds * iso * std::exp2(bias) * 0.6;
}

// Returns null for a pixel format other than the three handled, or when no buffer can be
// allocated. A reused buffer is overwritten in place, so nobody else should still be reading it.
std::shared_ptr<media::PixelBuffer> renderScene(const RenderParameters &p, int width, int height,
                                                FourCharCode pixelFormat, std::shared_ptr<media::PixelBuffer> reuse)
{
    using namespace media::pixel_format;
    if (pixelFormat != bgra32 && pixelFormat != yuv420BiPlanarVideoRange && pixelFormat != yuv420BiPlanarFullRange)
        return nullptr;
    // Reuse needs an exact match in size and format. Old contents don't matter, since the row loop
    // below writes the pixels of the whole frame.
    auto buffer = reuse && reuse->width() == width && reuse->height() == height && reuse->pixelFormat() == pixelFormat
                      ? std::move(reuse)
                      : media::PixelBuffer::makeForOverwrite(width, height, pixelFormat);
    if (!buffer)
        return nullptr;

    // The floor keeps a zero or negative magnification from dividing by zero.
    const double magnification = std::max(p.magnification, 1e-3);
    const double spanU = 1.0 / magnification;
    // Scene units are scaled so that a 16:9 frame spans the same amount both ways. A 4:3 frame of
    // equal width sees 0.75 * 16/9 = 1.33 times as much vertically.
    const double spanV = spanU * (double(height) / double(width)) * (16.0 / 9.0);
    const double sigma = std::abs(p.defocus) * kDefocusSpread;
    const double f = kDetailCyclesPerUnit;
    // A Gaussian blur of width sigma scales a sine of frequency f by this factor, so defocus can
    // be applied without filtering pixels. It is 1 in perfect focus and falls towards 0; the
    // chart, ramp and disc edges stay sharp.
    const double mtf = std::exp(-2.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * f * f);

    // Per column: the scene's horizontal position and what each band shows there.
    std::vector<Column> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Samples at the pixel centre and zooms about the scene's middle: at magnification 2, u
        // runs from about 0.25 to 0.75.
        const double u = 0.5 + ((x + 0.5) / width - 0.5) * spanU;
        Column &c = columns[std::size_t(x)];
        c.inside = u >= kLeft && u < kRight;
        if (!c.inside)
            continue;
        const double t = (u - kLeft) / (kRight - kLeft);
        // The min guards against t * kRampSteps rounding up to kRampSteps at the right edge.
        c.ramp = float(simulated::scene_layout::rampReflectance(std::min(int(t * kRampSteps), kRampSteps - 1)));
        // Swings between 0.1 and 0.9 when in focus and flattens to 0.5 as blur grows.
        c.detail = float(0.5 + 0.4 * mtf * std::sin(2 * std::numbers::pi * f * u));
        const double cell = t * 6;
        const double within = cell - std::floor(cell);
        // A patch fills the middle 80% of its cell. With t = 0.25, cell is 1.5 and the column is
        // 1; with t = 0.5, cell is 3.0, which lies on a border and so in the gap.
        c.chartColumn = within > 0.1 && within < 0.9 ? std::min(int(cell), 5) : -1;
    }

    // Per channel: light, gain and exposure in one factor.
    const std::array<float, 3> scale = {float(p.light[0] * p.gains.redGain * p.exposure),
                                        float(p.light[1] * p.gains.greenGain * p.exposure),
                                        float(p.light[2] * p.gains.blueGain * p.exposure)};
    // Channels are scaled and clipped separately, so a strong light or gain can saturate one
    // channel and shift the hue.
    auto shade = [&](Band band, int chartRow, const Column &c) {
        std::array<float, 3> reflectance = {kBackground, kBackground, kBackground};
        if (c.inside) {
            switch (band) {
            case Band::chart:
                if (chartRow >= 0 && c.chartColumn >= 0)
                    reflectance = kChart[std::size_t(chartRow * 6 + c.chartColumn)];
                else
                    reflectance = {kChartGap, kChartGap, kChartGap};
                break;
            case Band::ramp: reflectance = {c.ramp, c.ramp, c.ramp}; break;
            case Band::detail: reflectance = {c.detail, c.detail, c.detail}; break;
            case Band::background: break;
            }
        }
        return std::array<float, 3>{encode(reflectance[0] * scale[0]), encode(reflectance[1] * scale[1]),
                                    encode(reflectance[2] * scale[2])};
    };
    // Finds the band at the row's centre. chartRow is set to -1 first and stays so outside the
    // chart and in the gaps between patch rows, where shade() then paints the whole chart width in
    // the gap colour.
    auto bandOf = [&](int y, int &chartRow) {
        const double v = 0.5 + ((y + 0.5) / height - 0.5) * spanV;
        chartRow = -1;
        if (v >= kChartTop && v < kChartBottom) {
            const double cell = (v - kChartTop) / (kChartBottom - kChartTop) * 4;
            const double within = cell - std::floor(cell);
            if (within > 0.1 && within < 0.9)
                chartRow = std::min(int(cell), 3);
            return Band::chart;
        }
        if (v >= kRampTop && v < kRampBottom)
            return Band::ramp;
        if (v >= kDetailTop && v < kDetailBottom)
            return Band::detail;
        return Band::background;
    };

    // Every pixel depends on its column and on what its row shows (band and chart
    // row) only, so a frame has a handful of distinct rows: each is shaded once and
    // copied wherever it appears.
    auto rowKind = [&](int y) {
        int chartRow = -1;
        const Band band = bandOf(y, chartRow);
        return std::pair<Band, int>(band, chartRow);
    };
    struct Row {
        std::pair<Band, int> kind;
        std::vector<std::uint8_t> first;   // BGRA, or luma
        std::vector<std::uint8_t> second;  // interleaved CbCr
    };
    std::vector<Row> rows;  // few: a linear search is the quickest lookup
    // At most eight kinds occur: the chart with row -1 to 3, plus ramp, detail and background. The
    // vector therefore never reallocates, and references returned by shadeRow stay valid.
    rows.reserve(16);

    // BT.709 Y'CbCr; video range squeezes luma into 16-235 and chroma into 16-240.
    const bool video = pixelFormat == yuv420BiPlanarVideoRange;
    const float yScale = video ? 219.0f : 255.0f, yOffset = video ? 16.0f : 0.0f;
    const float cScale = video ? 224.0f : 255.0f;
    // Chroma is halved horizontally and rounded up: a width of 5 needs three CbCr pairs, 6 bytes.
    const std::size_t chromaBytes = std::size_t(2 * ((width + 1) / 2));
    auto shadeRow = [&](std::pair<Band, int> kind) -> const Row & {
        for (const auto &row : rows)
            if (row.kind == kind)
                return row;
        Row row{kind, {}, {}};
        if (pixelFormat == bgra32) {
            row.first.resize(std::size_t(4 * width));
            for (int x = 0; x < width; ++x) {
                const auto rgb = shade(kind.first, kind.second, columns[std::size_t(x)]);
                row.first[std::size_t(4 * x + 0)] = toByte(rgb[2]);
                row.first[std::size_t(4 * x + 1)] = toByte(rgb[1]);
                row.first[std::size_t(4 * x + 2)] = toByte(rgb[0]);
                row.first[std::size_t(4 * x + 3)] = 255;
            }
        } else {
            row.first.resize(std::size_t(width));
            row.second.resize(chromaBytes);
            for (int x = 0; x < width; ++x) {
                const auto rgb = shade(kind.first, kind.second, columns[std::size_t(x)]);
                const float yy = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
                row.first[std::size_t(x)] = std::uint8_t(std::clamp(yy * yScale + yOffset + 0.5f, 0.0f, 255.0f));
                if (x % 2 == 0) {
                    // The divisors, 2 * (1 - 0.0722) and 2 * (1 - 0.2126), bring both differences
                    // into -0.5 to 0.5. Chroma comes from the left pixel of each pair, without
                    // averaging.
                    const float cb = (rgb[2] - yy) / 1.8556f, cr = (rgb[0] - yy) / 1.5748f;
                    // At full range a difference of 0.5 gives 127.5 + 128.5 = 256, one too many
                    // for a byte, hence the clamp.
                    row.second[std::size_t(x)] = std::uint8_t(std::clamp(cb * cScale + 128.0f + 0.5f, 0.0f, 255.0f));
                    row.second[std::size_t(x + 1)] =
                        std::uint8_t(std::clamp(cr * cScale + 128.0f + 0.5f, 0.0f, 255.0f));
                }
            }
        }
        rows.push_back(std::move(row));
        return rows.back();
    };

    for (int y = 0; y < height; ++y) {
        const Row &row = shadeRow(rowKind(y));
        // Copies go row by row through row(), so the destination's rows need not be contiguous.
        std::memcpy(buffer->row(0, y), row.first.data(), row.first.size());
        if (pixelFormat != bgra32 && y % 2 == 0)  // chroma of each row pair from its top row
            std::memcpy(buffer->row(1, y / 2), row.second.data(), row.second.size());
    }

    // The moving disc, white at full reflectance, drawn over the background.
    if (p.movingObjectAt) {
        using namespace simulated::scene_layout;
        const double uc = simulated::scene_layout::movingObjectPosition(*p.movingObjectAt);
        const double rv = kMovingObjectRadius;
        // Converts the radius to pixels vertically, then back to horizontal units. For 1920x1080
        // at magnification 1, ru is 0.5625 * rv.
        const double ru = rv * (height / spanV) / (width / spanU);  // round in pixels
        // Reflectance 1 leaves just the scale factors, so the disc takes on the tint of the light
        // and gains.
        const std::array<float, 3> rgb = {encode(scale[0]), encode(scale[1]), encode(scale[2])};
        const float yy = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
        const auto luma = std::uint8_t(std::clamp(yy * yScale + yOffset + 0.5f, 0.0f, 255.0f));
        const auto cb = std::uint8_t(std::clamp((rgb[2] - yy) / 1.8556f * cScale + 128.0f + 0.5f, 0.0f, 255.0f));
        const auto cr = std::uint8_t(std::clamp((rgb[0] - yy) / 1.5748f * cScale + 128.0f + 0.5f, 0.0f, 255.0f));
        for (int y = 0; y < height; ++y) {
            const double v = 0.5 + ((y + 0.5) / height - 0.5) * spanV;
            // Offsets are in units of the radius, so the disc is where du² + dv² <= 1, and rows
            // with dv² above 1 can be skipped whole.
            const double dv = (v - kMovingObjectCentre) / rv;
            if (dv * dv > 1)
                continue;
            for (int x = 0; x < width; ++x) {
                const double u = 0.5 + ((x + 0.5) / width - 0.5) * spanU;
                const double du = (u - uc) / ru;
                if (du * du + dv * dv > 1)
                    continue;
                if (pixelFormat == bgra32) {
                    std::uint8_t *px = buffer->row(0, y) + 4 * x;
                    px[0] = toByte(rgb[2]);
                    px[1] = toByte(rgb[1]);
                    px[2] = toByte(rgb[0]);
                    px[3] = 255;
                } else {
                    buffer->row(0, y)[x] = luma;
                    // Writes chroma at the same even positions that the row pass sampled, so the
                    // disc's colour edge follows the 2x2 grid.
                    if (y % 2 == 0 && x % 2 == 0) {
                        std::uint8_t *c = buffer->row(1, y / 2) + x;
                        c[0] = cb;
                        c[1] = cr;
                    }
                }
            }
        }
    }
    return buffer;
}

// Hands over the first free frame that matches exactly, removing it from the pool so that two
// callers can't get the same one. Null means none fits; renderScene accepts that and allocates.
std::shared_ptr<media::PixelBuffer> FramePool::take(int width, int height, FourCharCode pixelFormat)
{
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end(); ++it)
        if ((*it)->width() == width && (*it)->height() == height && (*it)->pixelFormat() == pixelFormat) {
            auto frame = std::move(*it);
            free_.erase(it);
            return frame;
        }
    return nullptr;
}

// Wraps the frame in a second shared_ptr whose deleter holds the real owner and gives it back
// instead of freeing it. The pool must itself be owned by a shared_ptr, or weak_from_this() is
// empty and frames never return.
std::shared_ptr<media::PixelBuffer> FramePool::lend(std::shared_ptr<media::PixelBuffer> frame)
{
    if (!frame)
        return nullptr;
    // Taken before the capture below moves frame away and leaves it null.
    media::PixelBuffer *raw = frame.get();
    // A weak reference, so frames still out don't keep the pool alive; if it has gone, the deleter
    // simply drops the frame.
    std::weak_ptr<FramePool> weak = weak_from_this();
    return std::shared_ptr<media::PixelBuffer>(raw, [weak, frame = std::move(frame)](media::PixelBuffer *) mutable {
        if (auto pool = weak.lock())
            pool->give(std::move(frame));
        // Does nothing after a give(). Without a pool it releases the buffer now, even if weak
        // pointers keep the deleter itself around longer.
        frame.reset();
    });
}

void FramePool::give(std::shared_ptr<media::PixelBuffer> frame)
{
    for (const auto &[key, value] : frame->attachments())
        frame->removeAttachment(key);
    constexpr std::size_t kKept = 4;
    std::lock_guard lock(mutex_);
    // Frames are appended at the back, so the front one has waited longest. Evicting before the
    // push keeps the list at four or fewer.
    if (free_.size() >= kKept)
        free_.erase(free_.begin());  // the oldest, likely of a size no longer streamed
    free_.push_back(std::move(frame));
}

}  // namespace detail
}  // namespace platform::capture
