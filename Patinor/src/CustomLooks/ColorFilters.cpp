/*
 * Builds three adjustable image filters: colour sliders, per-channel tone curves and hue-band
 * adjustments. Each owns a serial queue, and rendering runs on it synchronously, because the inner
 * filters are stateful and shared between calls. The slider and curve setters post their changes
 * to the same queue, so a render sees the changes queued before it. The slider positions, curve
 * points and colour map sit behind mutexes of their own, so reading them does not wait for a
 * render.
 */
#include <Patinor/CustomLooks/ColorFilters.h>

#include <Platform/GPU/Half.h>

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace patinor {

namespace image = platform::image;
namespace dispatch = platform::dispatch;

namespace {

// Nullopt both when no input is set and when the value under the key is not an image.
std::optional<Image> imageInput(const image::Filter &filter)
{
    const auto value = filter.value(image::kInputImageKey);
    if (!value || !std::holds_alternative<Image>(*value))
        return std::nullopt;
    return std::get<Image>(*value);
}

// The filter's output for `input`, or `input` when it gives none.
Image through(image::Filter &filter, const Image &input)
{
    // This writes to the filter, so two threads must not share one here; the callers below run
    // inside onQueue blocks.
    filter.setValue(image::kInputImageKey, input);
    auto out = filter.outputImage();
    return out ? *out : input;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Runs a block on the queue and waits; in place when already on it.
void onQueue(dispatch::Queue &queue, const std::function<void()> &block)
{
    if (!queue.sync(block))
        block();
}

}  // namespace

// ---- colour sliders ----------------------------------------------------------------

ColorSlidersFilter::ColorSlidersFilter()
    : Filter("ColorSlidersFilter"), queue_(dispatch::Queue::makeSerial(kColorSlidersFilterQueueLabel)),
      temperature_(Filter::make("CITemperatureAndTint")), vibrance_(Filter::make("CIVibrance")),
      toneCurve_(Filter::make("CIToneCurve")), colorControls_(Filter::make("CIColorControls")),
      sliderValues_(SliderPositions::make())
{
}

std::shared_ptr<ColorSlidersFilter> ColorSlidersFilter::make()
{
    // Must be owned by a shared_ptr: the setters use weak_from_this(), which yields an empty
    // pointer for an object without one, and the queued work would then do nothing.
    return std::shared_ptr<ColorSlidersFilter>(new ColorSlidersFilter());
}

std::shared_ptr<SliderPositions> ColorSlidersFilter::sliderValues() const
{
    std::lock_guard lock(sliderValuesMutex_);
    return sliderValues_;
}

// Returns before the change is applied; sliderValues() gives the former positions until the queued
// block has run. The block holds a weak pointer, so pending work does not keep the filter alive.
void ColorSlidersFilter::setSliderValues(std::shared_ptr<SliderPositions> positions)
{
    if (!positions)
        positions = SliderPositions::make();
    queue_->async([weak = weak_from_this(), positions = std::move(positions)] {
        if (auto self = weak.lock())
            self->apply(positions);
    });
}

// Maps a slider value in -1...1 to the tone curve's upper control point. At 0 it is (0.7, 0.7), on
// the diagonal and so neutral; at 1 it is (0.7, 0.9), at -1 (0.55, 0.5). The outer lerp by |value|
// is what brings x back to 0.7 at 0, where the inner one alone gives 0.625.
std::array<double, 2> ColorSlidersFilter::highlightPoint(float value)
{
    const float t = (value + 1) * 0.5f;
    return {lerp(0.7f, lerp(0.55f, 0.7f, t), std::fabs(value)), lerp(0.5f, 0.9f, t)};
}

// The lower control point, built the same way: (0.3, 0.3) at 0, (0.45, 0.5) at 1 and (0.3, 0.1) at
// -1.
std::array<double, 2> ColorSlidersFilter::shadowPoint(float value)
{
    const float t = (value + 1) * 0.5f;
    return {lerp(0.3f, lerp(0.3f, 0.45f, t), std::fabs(value)), lerp(0.1f, 0.5f, t)};
}

// Runs on the queue. Sliders missing from the new positions are reset first, then those present
// are set; the order matters where two sliders share one inner filter.
void ColorSlidersFilter::apply(const std::shared_ptr<SliderPositions> &positions)
{
    // The old keys have to be read before sliderValues_ is replaced below, or no slider would ever
    // count as gone.
    const auto before = sliderValues()->keys(), now = positions->keys();
    const std::unordered_set<SliderValue> present(now.begin(), now.end());
    // Sliders that are gone go back to the built-in defaults.
    for (const auto &key : before) {
        if (present.contains(key))
            continue;
        // Highlights and Shadows share the tone curve, so dropping one resets the points of both.
        // The second loop then sets the one that is still present again.
        const std::string &name = key.name();
        if (name == "Brightness")
            brightness_.setBrightness(SliderValue::brightness().defaultValue());
        else if (name == "Contrast")
            contrast_.setContrast(SliderValue::contrast().defaultValue());
        else if (name == "Vibrance")
            vibrance_->setValue("inputAmount", double(SliderValue::vibrance().defaultValue()));
        else if (name == "Saturation")
            colorControls_->setValue("inputSaturation", double(SliderValue::saturation().defaultValue()));
        else if (name == "Highlights" || name == "Shadows")
            toneCurve_->setDefaults();
        else if (name == "Temperature" || name == "Tint")
            temperature_->setDefaults();
    }
    {
        std::lock_guard lock(sliderValuesMutex_);
        sliderValues_ = positions;
    }
    // Temperature and tint form one vector input, so they are collected over the loop and written
    // together afterwards.
    std::optional<float> temperature, tint;
    for (const auto &key : now) {
        const float v = key.value(positions->get(key));
        const std::string &name = key.name();
        if (name == "Brightness") {
            brightness_.setBrightness(v);
        } else if (name == "Contrast") {
            contrast_.setContrast(v);
        } else if (name == "Vibrance") {
            vibrance_->setValue("inputAmount", double(v));
        } else if (name == "Saturation") {
            colorControls_->setValue("inputSaturation", double(v));
        } else if (name == "Highlights") {
            const auto p = highlightPoint(v);
            toneCurve_->setValue("inputPoint3", std::vector<float>{float(p[0]), float(p[1])});
        } else if (name == "Shadows") {
            const auto p = shadowPoint(v);
            toneCurve_->setValue("inputPoint1", std::vector<float>{float(p[0]), float(p[1])});
        } else if (name == "Temperature") {
            temperature = v;
        } else if (name == "Tint") {
            tint = v;
        }
    }
    // A missing half gets its neutral value: Tint alone at 10 gives (6500, 10). Without any
    // sliders the input is left as the reset above made it.
    if (!now.empty())
        temperature_->setValue("inputTargetNeutral", std::vector<float>{temperature.value_or(6500), tint.value_or(0)});
}

// Chains the six inner filters, each taking the output of the one before. One that gives no output
// is passed over, so with an input set there is always a result.
std::optional<Image> ColorSlidersFilter::outputImage() const
{
    const auto input = imageInput(*this);
    if (!input)
        return std::nullopt;
    Image current = *input;
    onQueue(*queue_, [&] {
        // The cast gives the braced list a single element type, since the first two filters are
        // members of their own classes and the rest are held by pointer.
        for (image::Filter *filter : {static_cast<image::Filter *>(&brightness_), static_cast<image::Filter *>(&contrast_),
                                      vibrance_.get(), colorControls_.get(), toneCurve_.get(), temperature_.get()})
            current = through(*filter, current);
    });
    return current;
}

void ColorSlidersFilter::setDefaults()
{
    Filter::setDefaults();
    // Queued behind slider changes already posted, so those cannot overwrite the reset.
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->toneCurve_->setDefaults();
            self->colorControls_->setDefaults();
        }
    });
}

// Waits for the queue, so it includes slider changes the caller posted earlier.
ColorSlidersFilter::State ColorSlidersFilter::state() const
{
    State state{};
    onQueue(*queue_, [&] {
        state = {brightness_.brightness(), contrast_.contrast(), vibrance_->inputs(),
                 colorControls_->inputs(), toneCurve_->inputs(), temperature_->inputs()};
    });
    return state;
}

// ---- channel curves ----------------------------------------------------------------------

ColorChannelCurveFilter::ColorChannelCurveFilter()
    : Filter("ColorChannelCurveFilter"), queue_(dispatch::Queue::makeSerial(kColorChannelCurveFilterQueueLabel))
{
    // Index 0 is the curve applied to the whole image; 1, 2 and 3 are red, green and blue.
    for (auto &curve : curves_)
        curve = Filter::make("CIToneCurve");
    channelCurves_ = Filter::make("ChannelToneCurves");
}

std::shared_ptr<ColorChannelCurveFilter> ColorChannelCurveFilter::make()
{
    return std::shared_ptr<ColorChannelCurveFilter>(new ColorChannelCurveFilter());
}

std::vector<CurvePoint> ColorChannelCurveFilter::points(Curve curve) const
{
    std::lock_guard lock(pointsMutex_);
    return points_[std::size_t(curve)];
}

// The list is stored at once for points(), whatever its length; the tone curve follows later on
// the queue.
void ColorChannelCurveFilter::setPoints(Curve curve, std::vector<CurvePoint> points)
{
    {
        std::lock_guard lock(pointsMutex_);
        points_[std::size_t(curve)] = points;
    }
    const std::size_t n = points.size();
    // The tone curve has five control points and one point makes no curve, so such lists are
    // stored but leave the rendered curve as it was.
    if (n == 1 || n > 5)
        return;
    queue_->async([weak = weak_from_this(), curve, points = std::move(points)] {
        auto self = weak.lock();
        if (!self)
            return;
        auto &filter = self->curveFilter(curve);
        if (points.empty()) {
            filter->setDefaults();  // an emptied curve is no curve
            return;
        }
        for (std::size_t i = 0; i < points.size(); ++i)
            filter->setValue("inputPoint" + std::to_string(i),
                             std::vector<float>{float(points[i].x), float(points[i].y)});
    });
}

// Applies the overall curve, then the channel curves in one of two ways. Without an alpha image a
// single fused filter does all three; otherwise each channel is isolated, curved and recombined by
// the composite filter, which can take the alpha image into account.
std::optional<Image> ColorChannelCurveFilter::outputImage() const
{
    const auto input = imageInput(*this);
    if (!input)
        return std::nullopt;
    std::optional<Image> result;
    onQueue(*queue_, [&] {
        const Image base = through(*curves_[0], *input);
        // Kept for compositeHadAlphaImage(), which reads it on the same queue.
        compositeHadAlpha_ = compositeFilter_.alphaImage().has_value();
        if (!compositeHadAlpha_ && channelCurves_) {
            // Each channel's curve reads that channel alone: one fused pass instead of
            // three branches that would each run the stages before them again.
            const char *prefixes[3] = {"inputRedPoint", "inputGreenPoint", "inputBluePoint"};
            // The offset c + 1 skips the overall curve: inputPoint2 of the green curve,
            // curves_[2], is copied to inputGreenPoint2.
            for (std::size_t c = 0; c < 3; ++c)
                for (int i = 0; i < 5; ++i)
                    if (auto point = curves_[c + 1]->value("inputPoint" + std::to_string(i)))
                        channelCurves_->setValue(prefixes[c] + std::to_string(i), *point);
            result = through(*channelCurves_, base).applyingPointStage([](float *px, std::size_t count) {
                // Alpha is the fourth float of each pixel: indices 3, 7, 11 and so on.
                for (std::size_t i = 3; i < count * 4; i += 4)
                    px[i] = 1;  // the composite's alpha without an alpha image
            });
            return;
        }
        channelFilter_.setValue(image::kInputImageKey, base);
        // Filled with base only because the array needs images to start with; the loop replaces
        // all three.
        std::array<Image, 3> channels{base, base, base};
        const UIColor masks[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (std::size_t c = 0; c < 3; ++c) {
            // One filter serves all three channels, so its mask must be set before each output is
            // taken.
            channelFilter_.setChannels(masks[c]);
            const auto isolated = channelFilter_.outputImage();
            channels[c] = through(*curves_[c + 1], isolated ? *isolated : base);
        }
        compositeFilter_.setRedImage(channels[0]);
        compositeFilter_.setGreenImage(channels[1]);
        compositeFilter_.setBlueImage(channels[2]);
        result = compositeFilter_.outputImage();
    });
    return result;
}

void ColorChannelCurveFilter::setDefaults()
{
    Filter::setDefaults();
    {
        std::lock_guard lock(pointsMutex_);
        for (auto &list : points_)
            list.clear();
    }
    // The points are cleared at once, the filters in queue order, after any setPoints() work
    // already waiting.
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->compositeFilter_.setDefaults();
            for (auto &curve : self->curves_)
                curve->setDefaults();
        }
    });
}

// Reads back what the tone curve holds after pending changes, which can differ from points(): a
// list of a refused length never reaches it. The at() calls throw if a point has fewer than two
// values.
std::array<CurvePoint, 5> ColorChannelCurveFilter::curvePoints(Curve curve) const
{
    std::array<CurvePoint, 5> out;
    onQueue(*queue_, [&] {
        for (std::size_t i = 0; i < 5; ++i) {
            const auto value = curves_[std::size_t(curve)]->value("inputPoint" + std::to_string(i));
            if (value && std::holds_alternative<std::vector<float>>(*value)) {
                const auto &v = std::get<std::vector<float>>(*value);
                out[i] = {v.at(0), v.at(1)};
            }
        }
    });
    return out;
}

bool ColorChannelCurveFilter::compositeHadAlphaImage() const
{
    bool had = false;
    onQueue(*queue_, [&] { had = compositeHadAlpha_; });
    return had;
}

// ---- HSL adjust ---------------------------------------------------------------------------

HSLAdjustFilter::HSLAdjustFilter()
    : Filter("HSLAdjustFilter"), queue_(dispatch::Queue::makeSerial(kHSLAdjustFilterQueueLabel)),
      colorMap_(ColorMap::make())
{
    // Must come before ColorKernel::make, which looks the kernel up by the names registered here.
    registerColorKernelLibraries();
    auto kernel = image::ColorKernel::make("HSLAdjustFilter", "hslAdjustFilter");
    // A failure does not stop construction: the error is kept and outputImage() hands the input
    // through unchanged.
    if (kernel)
        kernel_ = *kernel;
    else
        kernelError_ = kernel.error();
}

std::shared_ptr<HSLAdjustFilter::ColorMap> HSLAdjustFilter::colorMap() const
{
    std::lock_guard lock(mapMutex_);
    return colorMap_;
}

// Null stands for a fresh map, so colorMap_ is never null and parameterBlock() can use it
// unchecked.
void HSLAdjustFilter::setColorMap(std::shared_ptr<ColorMap> map)
{
    std::lock_guard lock(mapMutex_);
    colorMap_ = map ? std::move(map) : ColorMap::make();
}

// Packs 8 bytes a band, four half floats, so the 48 bytes hold six bands and hueBands() must not
// yield more. The layout has to match what hslAdjust unpacks.
std::array<std::uint8_t, 48> HSLAdjustFilter::parameterBlock() const
{
    std::array<std::uint8_t, 48> block{};
    const auto map = colorMap();
    std::size_t offset = 0;
    for (const auto &band : ColorChoice::hueBands()) {
        // One read per band: the record's three values come from one entry.
        const HSLAdjustment entry = map->get(band).value_or(HSLAdjustment{0, 0, 0});
        // Saturation and luminance are stored as factors, so a band without an entry gets 1, which
        // changes nothing. A deltaS of -0.5 becomes 0.5, half 0x3800, written as the bytes 00 38.
        const double fields[4] = {band.color().hsl().hue, entry.deltaH, 1 + entry.deltaS, 1 + entry.deltaL};
        for (double field : fields) {
            const std::uint16_t half = platform::gpu::floatToHalf(float(field));
            block[offset++] = std::uint8_t(half & 0xff);
            block[offset++] = std::uint8_t(half >> 8);
        }
    }
    return block;
}

std::optional<Image> HSLAdjustFilter::outputImage() const
{
    const auto input = imageInput(*this);
    if (!input)
        return std::nullopt;
    Image result = *input;
    onQueue(*queue_, [&] {
        if (!kernel_)
            return;
        const auto block = parameterBlock();
        // The 6 is the band count; the kernel refuses a block shorter than 8 bytes for each band.
        auto out = kernel_->apply({*input, std::vector<std::uint8_t>(block.begin(), block.end()), std::int64_t(6)});
        if (out)
            result = *out;
    });
    return result;
}

}  // namespace patinor
