/*
 * Runs a picture through a look: colour stages first, then a last stage that applies the colour
 * cube, the GPU effect chain and the overlays. Photos and export frames take the same path, each
 * stage's output becoming the next stage's input, and a stage without output being passed over.
 * The renderer and its last stage share one effect chain and one overlay system, so edits show at
 * the next render without rebuilding the stages. The last stage also records the picture's
 * rectangle before overlays are added, and the pixel buffer paths crop to it afterwards. The clock
 * and UV mapping must be set before the stages run.
 */
#include <Patinor/CustomLooks/LookRenderer.h>

#include <Patinor/EffectGraph/FrameSystemNode.h>
#include <Patinor/MetalCore.h>
#include <Patinor/Statistics.h>

#include <Platform/GPU/Commands.h>
#include <Platform/GPU/Device.h>
#include <Platform/GPU/Resources.h>
#include <Platform/Media/PixelBuffer.h>

#include <VantorAppKit/EditedVideo.h>

#include <algorithm>
#include <cmath>

namespace patinor {

namespace gpu = platform::gpu;
using platform::image::Image;

namespace {

// A photo's mapping: landscape for the two landscape orientations, portrait for every other.
UVMapType photoMapping(DeviceOrientation orientation)
{
    return orientation == DeviceOrientation::landscapeLeft || orientation == DeviceOrientation::landscapeRight
               ? UVMapType::CamPhotoLandscape
               : UVMapType::CamPhotoPortrait;
}

}  // namespace

// ---- the last stage -----------------------------------------------------------------

VintageCIFilter::VintageCIFilter(std::shared_ptr<OverlaySystem> overlaySystem, std::optional<lutrix::Cube> cube,
                                 double lutIntensity, std::shared_ptr<EffectChain> effectChain)
    : Filter("VintageCIFilter"), overlayFilter_(std::make_shared<OverlaySystemFilter>(std::move(overlaySystem)))
{
    // The render filter is optional: when it cannot be made, renderFilter_ stays empty and the
    // picture still gets its cube and overlays, just no effects.
    commandQueue_ = MetalCore::shared().device()->makeCommandQueue();
    auto render = VintageRenderFilter::make(effectChain);
    if (render) {
        renderFilter_ = *render;
        renderFilter_->setEffectChain(effectChain);
    }
    cube_ = cube;
    // The intensity lives in the cube stage itself, so without a cube the `lutIntensity` argument
    // is dropped and lutIntensity() reports 1.0.
    if (cube) {
        auto stage = std::make_shared<ColorCubeWithIntensityFilter>(*cube);
        stage->setIntensity(lutIntensity);
        lutStage_ = std::move(stage);
    }
}

// Takes a ready render filter and uses the platform's own cube filter. That stage has no intensity
// setting, so here lutIntensity() stays at 1.0 and setLutIntensity() does nothing until setCube()
// puts in the other kind of stage.
VintageCIFilter::VintageCIFilter(std::shared_ptr<OverlaySystem> overlaySystem, const lutrix::Cube &cube,
                                 std::shared_ptr<VintageRenderFilter> vintageRenderFilter)
    : Filter("VintageCIFilter"), renderFilter_(std::move(vintageRenderFilter)),
      overlayFilter_(std::make_shared<OverlaySystemFilter>(std::move(overlaySystem)))
{
    commandQueue_ = MetalCore::shared().device()->makeCommandQueue();
    lutStage_ = platform::image::Filter::make("CIColorCubeWithColorSpace");
    if (lutStage_) {
        // The platform filter wants a flat list of RGBA floats, so each entry gains an alpha of 1.
        // A cube with 33 steps a side has 35937 entries and becomes 143748 floats.
        std::vector<float> data;
        data.reserve(cube.values().size() * 4);
        for (const auto &entry : cube.values())
            data.insert(data.end(), {entry.red(), entry.green(), entry.blue(), 1.0f});
        lutStage_->setValue("inputCubeDimension", double(cube.size3D().value_or(0)));
        lutStage_->setValue("inputCubeData", std::move(data));
        lutStage_->setValue("inputColorSpace", platform::image::ColorSpace::deviceRGB);
    }
}

// The cast tells the two kinds of cube stage apart; a missing stage or the platform's filter
// counts as full strength.
double VintageCIFilter::lutIntensity() const
{
    const auto *stage = dynamic_cast<const ColorCubeWithIntensityFilter *>(lutStage_.get());
    return stage ? stage->intensity() : 1.0;
}

void VintageCIFilter::setLutIntensity(double intensity)
{
    if (auto *stage = dynamic_cast<ColorCubeWithIntensityFilter *>(lutStage_.get()))
        stage->setIntensity(intensity);
}

// The value is kept even when there is no render filter to pass it on to.
void VintageCIFilter::setLockEffectOrientation(bool lock)
{
    lockEffectOrientation_ = lock;
    if (renderFilter_)
        renderFilter_->setLockEffectOrientation(lock);
}

void VintageCIFilter::setPerformanceMode(VintageRenderFilter::PerformanceMode mode)
{
    performanceMode_ = mode;
    if (renderFilter_)
        renderFilter_->setPerformanceMode(mode);
}

// An empty image returns before any state is touched. Otherwise the mapping and destination are
// stored first, because the parameterless outputImage() reads them from the members.
std::optional<Image> VintageCIFilter::outputImage(const std::optional<Image> &image, DeviceOrientation orientation,
                                                  RenderDestination renderDest)
{
    if (!image)
        return std::nullopt;
    uvMapType_ = photoMapping(orientation);
    renderDest_ = renderDest;
    setInputImage(image);
    return outputImage();
}

// An empty image removes the key, so that a later outputImage() finds no input and returns nothing
// instead of drawing the previous picture again.
void VintageCIFilter::setInputImage(std::optional<Image> image)
{
    if (image)
        setValue(platform::image::kInputImageKey, *image);
    else
        removeValue(platform::image::kInputImageKey);
}

// The chain's share is set through a static call, so it is not addressed to this filter's own
// chain.
void VintageCIFilter::setIntensity(double intensity)
{
    intensity_ = intensity;
    EffectChain::setGlobalIntensity(intensity);
}

void VintageCIFilter::setCube(std::optional<lutrix::Cube> cube)
{
    // The intensity has to be read before the old stage is dropped, since it is stored there.
    // Swapping cubes at 0.4 keeps 0.4; setting no cube and then a new one starts again at 1.0.
    const double kept = lutIntensity();
    cube_ = std::move(cube);
    lutStage_.reset();
    if (cube_) {
        auto stage = std::make_shared<ColorCubeWithIntensityFilter>(*cube_);
        stage->setIntensity(kept);
        lutStage_ = std::move(stage);
    }
}

// The overlays keep a time of their own, so it is passed on here and must be set before the frame
// is drawn.
void VintageCIFilter::setCurrentTime(platform::media::Time time)
{
    currentTime_ = time;
    overlayFilter_->setCurrentTime(time);
}

void VintageCIFilter::setRenderSpeed(float speed)
{
    if (renderFilter_)
        renderFilter_->setTimeIncrementMultiplier(speed);
}

// Draws the input in order: cube, effect passes, overlays. It returns nothing when the input, the
// queue, a texture or the GPU work fails; a failing cube or overlay step is passed over and the
// picture goes on without it.
std::optional<Image> VintageCIFilter::outputImage() const
{
    // Cleared first, so that a run that fails does not leave the rectangle of an earlier picture
    // for CustomFilter::pictureOf() to crop with.
    pictureRect_.reset();
    auto input = value(platform::image::kInputImageKey);
    if (!input || !std::holds_alternative<Image>(*input))
        return std::nullopt;
    const auto &picture = std::get<Image>(*input);
    const auto width = std::size_t(picture.width()), height = std::size_t(picture.height());
    if (!commandQueue_ || width == 0 || height == 0)
        return std::nullopt;
    auto commandBuffer = commandQueue_->makeCommandBuffer();
    if (!commandBuffer)
        return std::nullopt;
    // One texture is reused for as long as the picture size stays the same, as it does from frame
    // to frame in a clip, and is made anew when either side changes.
    if (!sourceTexture_ || sourceTexture_->width() != width || sourceTexture_->height() != height)
        sourceTexture_ = MetalCore::makeTexture("CISource Texture", gpu::Size{width, height, 1},
                                                gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite,
                                                gpu::PixelFormat::bgra8Unorm, gpu::StorageMode::shared);
    if (!sourceTexture_)
        return std::nullopt;
    Image drawn = picture;
    if (enableColorAndEffects_ && lutStage_) {
        lutStage_->setValue(platform::image::kInputImageKey, picture);
        if (auto out = lutStage_->outputImage())
            drawn = *out;
    }
    const auto &core = MetalCore::shared();
    // A chain without effects leaves the frame texture as it was drawn: the picture then
    // skips the texture (the chain still runs, so that its clock keeps time) and its
    // stages stay pending, fused with the overlays' reading.
    const auto chain = renderFilter_ ? renderFilter_->effectChain() : nullptr;
    // Having no render filter gives a null chain, which counts as drawing nothing too. The texture
    // is then neither filled nor read back, and `drawn` goes on directly.
    const bool drawsNothing = !chain || chain->effects().empty();
    if (!drawsNothing &&
        !core.ciContext()->render(drawn, *sourceTexture_, {0, 0, int(width), int(height)}, core.colorSpace()))
        return std::nullopt;
    TextureRef result = sourceTexture_;
    if (renderFilter_)
        result = renderFilter_->encode(*commandBuffer, sourceTexture_, uvMapType_, renderDest_);
    if (!commandBuffer->commit())
        return std::nullopt;
    // The picture is read back on the CPU: wait for the passes to be done.
    commandBuffer->waitUntilCompleted();
    // In the texture's colour space either way (a fused conversion when they differ).
    Image output = drawn.convertedTo(core.colorSpace());
    if (!drawsNothing) {
        auto wrapped = result ? Image::fromTexture(*result, core.colorSpace())
                              : std::unexpected(platform::image::ImageError::unreadableSource);
        // If the chain's texture cannot be wrapped, the untouched input is used, without the
        // cube's colours.
        output = wrapped ? *wrapped : picture;
    }
    // Taken before the overlays are composited, because they can reach past the picture's edges
    // and enlarge the extent.
    pictureRect_ = output.extent();
    if (!enableOverlays_)
        return output;
    auto &system = *overlayFilter_->overlaySystem();
    auto horizontal = chain ? chain->horizontalSnapPoints() : nullptr;
    auto vertical = chain ? chain->verticalSnapPoints() : nullptr;
    // The snap points and offset are written again at every render, so the overlay system follows
    // whatever the chain holds now. A chain with no snap points, or an empty set, gives way to the
    // defaults.
    system.setHorizontalSnapPoints(horizontal && !horizontal->isEmpty() ? horizontal
                                                                        : OverlaySystem::defaultHorizontalSnapPoints());
    system.setVerticalSnapPoints(vertical && !vertical->isEmpty() ? vertical : OverlaySystem::defaultVerticalSnapPoints());
    auto offset = chain ? chain->positionOffset() : Float2{};
    system.setPositionOffset({offset.x, offset.y});
    overlayFilter_->setInputImage(output);
    if (auto composited = overlayFilter_->outputImage())
        return composited;
    return output;
}

// ---- the renderer -------------------------------------------------------------------

std::shared_ptr<CustomFilter> CustomFilter::make(std::shared_ptr<OverlaySystem> overlaySystem,
                                                 const std::optional<CustomLook> &look, std::optional<float> renderScale)
{
    // The instance is put under shared ownership at once, which videoComposition() relies on when
    // it calls shared_from_this().
    std::shared_ptr<CustomFilter> filter(new CustomFilter);
    filter->colorSliders_ = ColorSlidersFilter::make();
    filter->hslAdjust_ = std::make_shared<HSLAdjustFilter>();
    filter->liftGammaGain_ = std::make_shared<LiftGammaGainFilter>();
    filter->curves_ = ColorChannelCurveFilter::make();
    filter->effectChain_ = std::make_shared<EffectChain>();
    filter->renderScale_ = renderScale;
    // A system passed in stays shared with the caller; otherwise one is made from the look's
    // overlays.
    filter->overlaySystem_ = overlaySystem ? std::move(overlaySystem)
                                           : std::make_shared<OverlaySystem>(look ? std::optional(look->overlays()) : std::nullopt,
                                                                             std::nullopt, std::nullopt, 30.0f);
    std::vector<EffectNode::Ptr> nodes;
    if (look)
        for (const auto &effect : look->toolGroups().effects)
            nodes.push_back(effect.effect());
    // The last stage gets the chain while it is still unconfigured. Both hold the same object, so
    // the nodes configured just below reach it as well.
    filter->vintageFilter_ = std::make_shared<VintageCIFilter>(
        filter->overlaySystem_, look ? look->cube() : std::nullopt,
        look ? look->metadata().lutIntensity.value_or(1.0) : 1.0, filter->effectChain_);
    filter->effectChain_->configure(EffectChainConfig(nodes));
    // A renderer without a look keeps this random id; with a look, the look's own id replaces it.
    filter->id_ = platform::UUID::random();
    if (look) {
        filter->effects_ = look->toolGroups().effects;
        filter->overlaySystem_->addOverlays(look->overlays());
        filter->id_ = look->id();
        filter->name_ = look->name();
        auto positions = SliderPositions::make();
        for (const auto &[slider, value] : look->toolGroups().colorSliderValues.value_or(CustomLook::SliderValues{}))
            positions->set(slider, value);
        filter->colorSliders_->setSliderValues(positions);
        // The values go through the setters so that the stored copies and the filters agree. A
        // group the look lacks is passed as empty, which sets the neutral state of the curves and
        // wheels.
        filter->setCurveData(look->toolGroups().curveData.value_or(CustomLook::CurveData{}));
        filter->setColorMap(look->toolGroups().hslColorMap.value_or(CustomLook::HSLColorMap{}));
        filter->setWheelAdjustments(look->toolGroups().toneValues.value_or(CustomLook::ToneValues{}));
    }
    // The order matters: the colour stages work on the plain picture, and the last stage comes
    // after them so that effects and overlays are not recoloured by the sliders, curves or wheels.
    filter->colorFilters_ = {filter->colorSliders_, filter->hslAdjust_, filter->liftGammaGain_, filter->curves_};
    filter->filters_ = filter->colorFilters_;
    filter->filters_.push_back(filter->vintageFilter_);
    return filter;
}

void CustomFilter::setCurveData(const CustomLook::CurveData &curves)
{
    curveData_ = curves;
    using Curve = ColorChannelCurveFilter::Curve;
    const std::pair<const ColorChoice &, Curve> bands[] = {{ColorChoice::rgb(), Curve::all},
                                                           {ColorChoice::red(), Curve::red},
                                                           {ColorChoice::green(), Curve::green},
                                                           {ColorChoice::blue(), Curve::blue}};
    // All four curves are set on each call, so a band missing from `curves` gets an empty point
    // list and does not keep its former points. Entries with fewer than two numbers are skipped.
    for (const auto &[band, curve] : bands) {
        std::vector<CurvePoint> points;
        if (auto found = curves.find(band); found != curves.end())
            for (const auto &v : found->second)
                if (v.size() >= 2)
                    points.push_back({v[0], v[1]});
        curves_->setPoints(curve, points);
    }
    // This must follow the loop, which would otherwise overwrite the defaults with empty point
    // lists.
    if (curves.empty())
        curves_->setDefaults();
}

void CustomFilter::setColorMap(const CustomLook::HSLColorMap &map)
{
    // The map is built from scratch, so a colour missing from `map` does not keep its earlier
    // adjustment.
    auto colorMap = HSLAdjustFilter::ColorMap::make();
    for (const auto &[choice, adjustment] : map)
        colorMap->set(choice, adjustment);
    hslAdjust_->setColorMap(colorMap);
}

void CustomFilter::setWheelAdjustments(const CustomLook::ToneValues &tones)
{
    wheelAdjustments_ = tones;
    // Turns a stored tone into a wheel colour, with lightness squeezed into the middle half:
    // deltaL 0 gives 0.25, 0.5 gives 0.5 and 1 gives 0.75. A missing tone is the grey of lightness
    // 0.5, the same as deltaS 0 with deltaL 0.5. Shadows and mid tones use half the saturation,
    // highlights all of it.
    auto wheel = [&](const Tones &tone, bool halveSaturation) {
        auto found = tones.find(tone);
        if (found == tones.end())
            return UIColor::fromHSL(0, 0, 0.5);
        const auto &a = found->second;
        return UIColor::fromHSL(a.deltaH, halveSaturation ? a.deltaS * 0.5 : a.deltaS, a.deltaL * 0.5 + 0.25);
    };
    liftGammaGain_->setLift(wheel(Tones::shadows(), true));
    liftGammaGain_->setGamma(wheel(Tones::midTones(), true));
    liftGammaGain_->setGain(wheel(Tones::highlights(), false));
}

void CustomFilter::setEnablePositionOffsets(bool enable)
{
    enablePositionOffsets_ = enable;
    if (const auto &system = vintageFilter_->overlaySystemFilter()->overlaySystem())
        system->setEnableOverlayOffsetting(enable);
    // The loop goes over the full effect list, not the chain, so that hidden frame effects have
    // the setting when they are shown again.
    for (const auto &effect : effects_)
        if (auto *frames = dynamic_cast<FrameSystemNode *>(effect.effect()->effect().get()))
            frames->enablePositionOffset = enable;
}

void CustomFilter::setUVMapType(UVMapType type)
{
    uvMapType_ = type;
    vintageFilter_->setUVMapType(type);
}

// The mapping and destination set here remain on the last stage after the call and also apply to
// later renders that do not set them.
std::optional<Image> CustomFilter::outputImage(const std::optional<Image> &image, DeviceOrientation orientation,
                                               RenderDestination renderDest)
{
    setUVMapType(photoMapping(orientation));
    vintageFilter_->setRenderDest(renderDest);
    return outputImage(image);
}

// effects_ lists every effect, hidden ones included, while the chain holds only the visible ones.
// A new effect goes to the end of both and is thus visible.
void CustomFilter::add(const CustomEffect &effect)
{
    effects_.push_back(effect);
    effectChain_->add(effect.effect());
}

namespace {

// Nodes are matched by pointer, so two effects with equal settings stay distinct. A result of -1
// means the node is not in the chain, which is how a hidden effect is recognised.
std::ptrdiff_t chainIndex(const EffectChain &chain, const EffectNode::Ptr &node)
{
    const auto &nodes = chain.effects();
    auto found = std::find(nodes.begin(), nodes.end(), node);
    return found == nodes.end() ? -1 : found - nodes.begin();
}

}  // namespace

void CustomFilter::remove(const CustomEffect &effect)
{
    auto found = std::find_if(effects_.begin(), effects_.end(), [&](const CustomEffect &e) { return e.id() == effect.id(); });
    if (found == effects_.end())
        return;
    // The node is copied out first because erasing makes `found` invalid. A hidden effect is not
    // in the chain and leaves only the list; an unknown id changes nothing.
    auto node = found->effect();
    effects_.erase(found);
    if (auto at = chainIndex(*effectChain_, node); at >= 0)
        effectChain_->remove(at);
}

void CustomFilter::toggleVisibility(const CustomEffect &effect)
{
    auto found = std::find_if(effects_.begin(), effects_.end(), [&](const CustomEffect &e) { return e.id() == effect.id(); });
    if (found == effects_.end())
        return;
    if (auto at = chainIndex(*effectChain_, found->effect()); at >= 0) {
        effectChain_->remove(at);
        return;
    }
    // Back at its place: after the visible entries that come before it in the list.
    std::ptrdiff_t place = 0;
    // With the list A, B, C and B hidden, the chain is A, C: one visible entry precedes B, so it
    // returns at 1. If A is hidden as well, B goes in at 0.
    for (auto it = effects_.begin(); it != found; ++it)
        if (chainIndex(*effectChain_, it->effect()) >= 0)
            ++place;
    effectChain_->insert(found->effect(), place);
}

// The time is set before the first stage runs, since the last stage draws its overlays by it. A
// stage that gives no output leaves `current` as it was, so a non-empty input always yields a
// picture.
std::optional<Image> CustomFilter::outputImage(const std::optional<Image> &image, platform::media::Time time)
{
    if (!image)
        return std::nullopt;
    Image current = *image;
    vintageFilter_->setCurrentTime(time);
    for (const auto &stage : filters_) {
        stage->setValue(platform::image::kInputImageKey, current);
        if (auto out = stage->outputImage())
            current = *out;
    }
    return current;
}

namespace {

// Expects four bytes per pixel in BGRA order; the callers check the format first. Rows are fetched
// through row(), so padding between them does no harm.
Image imageFromBGRA(const platform::media::PixelBuffer &buffer)
{
    const int w = buffer.width(), h = buffer.height();
    std::vector<float> rgba(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = buffer.row(0, y);
        float *out = rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = row + std::size_t(x) * 4;
            float a = p[3] / 255.0f;
            // Premultiplied BGRA to straight RGBA.
            for (int c = 0; c < 3; ++c)
                out[std::size_t(x) * 4 + std::size_t(c)] = a > 0 ? std::min(1.0f, p[2 - c] / 255.0f / a) : 0;
            out[std::size_t(x) * 4 + 3] = a;
        }
    }
    return Image(w, h, std::move(rgba), platform::image::ColorSpace::sRGB);
}

// The reverse of imageFromBGRA: converts to sRGB where needed, premultiplies and rounds to bytes.
// Device RGB values are taken as they are. The result is null when no buffer can be made, which
// callers must handle.
appkit::Image bgraFromImage(const Image &image)
{
    auto srgb = image.colorSpace() == platform::image::ColorSpace::sRGB ||
                        image.colorSpace() == platform::image::ColorSpace::deviceRGB
                    ? image
                    : image.convertedTo(platform::image::ColorSpace::sRGB);
    auto buffer = platform::media::PixelBuffer::make(srgb.width(), srgb.height(), platform::media::pixel_format::bgra32);
    if (!buffer)
        return nullptr;
    const auto &rgba = srgb.rgba();
    for (int y = 0; y < srgb.height(); ++y) {
        std::uint8_t *row = buffer->row(0, y);
        const float *in = rgba.data() + std::size_t(y) * std::size_t(srgb.width()) * 4;
        for (int x = 0; x < srgb.width(); ++x) {
            const float *p = in + std::size_t(x) * 4;
            // NaN and infinities become 0 before clamping, because NaN would pass through clamp
            // and its conversion to an integer has no defined result. Colour 0.5 with alpha 0.5
            // gives 0.25 * 255 = 63.75, stored as 64.
            auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255)); };
            float a = std::clamp(std::isfinite(p[3]) ? p[3] : 0.0f, 0.0f, 1.0f);
            row[x * 4 + 0] = byte(p[2] * a);
            row[x * 4 + 1] = byte(p[1] * a);
            row[x * 4 + 2] = byte(p[0] * a);
            row[x * 4 + 3] = byte(a);
        }
    }
    return buffer;
}

// The kit hands a look its transform in a picture space whose vertical axis points up
// (origin at the bottom left, the source `sourceHeight` high); the frames here run
// top-down. The same map for top-down points, into a picture `targetHeight` high.
appkit::AffineTransform topDownTransform(const appkit::AffineTransform &t, double sourceHeight, double targetHeight)
{
    return {t.a, -t.b, -t.c, t.d, t.c * sourceHeight + t.tx, targetHeight - t.d * sourceHeight - t.ty};
}

// `frame` (premultiplied 'BGRA') drawn through `t` (frame points to output points, top
// down) into an opaque black picture of the same size, sampled bilinearly.
appkit::Image transformedFrame(const platform::media::PixelBuffer &frame, const appkit::AffineTransform &t)
{
    const int w = frame.width(), h = frame.height();
    auto out = platform::media::PixelBuffer::make(w, h, platform::media::pixel_format::bgra32);
    if (!out)
        return nullptr;
    // A determinant near zero means the transform flattens the picture and has no inverse. The
    // inverse is then left at zero and the test in the loop paints every pixel black.
    const double det = t.a * t.d - t.b * t.c;
    // Output point -> frame point.
    const double ia = std::fabs(det) > 1e-12 ? t.d / det : 0, ib = std::fabs(det) > 1e-12 ? -t.b / det : 0;
    const double ic = std::fabs(det) > 1e-12 ? -t.c / det : 0, id = std::fabs(det) > 1e-12 ? t.a / det : 0;
    const double itx = -(ia * t.tx + ic * t.ty), ity = -(ib * t.tx + id * t.ty);
    for (int y = 0; y < h; ++y) {
        std::uint8_t *row = out->row(0, y);
        // Pixels are mapped by their centres, hence the half added here and taken off again before
        // sampling. For a shift right by 10, output column 12 has centre 12.5, maps to 2.5 and
        // reads column 2 exactly.
        const double ry = y + 0.5;
        for (int x = 0; x < w; ++x) {
            std::uint8_t *o = row + std::size_t(x) * 4;
            const double rx = x + 0.5;
            const double px = ia * rx + ic * ry + itx, py = ib * rx + id * ry + ity;
            if (!(std::fabs(det) > 1e-12) || px < 0 || py < 0 || px >= w || py >= h) {
                o[0] = o[1] = o[2] = 0;
                o[3] = 255;
                continue;
            }
            // Points in the outer half pixel have no neighbour on one side; clamping the position
            // and x1, y1 repeats the edge pixel and keeps the reads inside the frame.
            const double sx = std::clamp(px - 0.5, 0.0, double(w - 1)), sy = std::clamp(py - 0.5, 0.0, double(h - 1));
            const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            const double fx = sx - x0, fy = sy - y0;
            const std::uint8_t *r0 = frame.row(0, y0), *r1 = frame.row(0, y1);
            for (int c = 0; c < 4; ++c) {
                const double top = r0[x0 * 4 + c] + (r0[x1 * 4 + c] - r0[x0 * 4 + c]) * fx;
                const double bottom = r1[x0 * 4 + c] + (r1[x1 * 4 + c] - r1[x0 * 4 + c]) * fx;
                o[c] = std::uint8_t(std::lround(top + (bottom - top) * fy));
            }
        }
    }
    return out;
}

bool isIdentity(const appkit::AffineTransform &t)
{
    return t == appkit::AffineTransform{};
}

}  // namespace

// Cuts away what overlays added around the picture. When the last stage recorded no rectangle,
// because it failed or has not run, the crop starts at the origin and has the full size of the
// output.
Image CustomFilter::pictureOf(const Image &output) const
{
    const auto e = output.extent();
    return output.cropped(vintageFilter_->pictureRect().value_or(platform::image::Rect{0, 0, e.width, e.height}));
}

// Accepts only 32-bit BGRA buffers and gives null for a null image or another format. The mapping
// used is the one last set on the renderer.
appkit::Image CustomFilter::outputImage(const appkit::Image &image)
{
    if (!image || image->pixelFormat() != platform::media::pixel_format::bgra32)
        return nullptr;
    // The picture's rectangle of the composite (overlays past its edges grow it).
    auto out = outputImage(imageFromBGRA(*image));
    return out ? bgraFromImage(pictureOf(*out)) : nullptr;
}

std::optional<appkit::VideoComposition> CustomFilter::videoComposition(const std::shared_ptr<appkit::Asset> &asset,
                                                                       std::optional<appkit::AffineTransform> transform,
                                                                       const appkit::Image &overlayImage,
                                                                       const appkit::EditedVideo &video,
                                                                       std::optional<appkit::MediaTime> frameDuration)
{
    if (!asset)
        return std::nullopt;
    // Set on the last stage only: uvMapType_ keeps its value, and the stage stays on the video
    // mapping until a later call changes it.
    vintageFilter_->setUVMapType(UVMapType::ImportVideo);
    auto composition = appkit::VideoComposition::withPropertiesOf(*asset);
    // The edited video's size wins; if either side is not positive, the asset's own render size is
    // used.
    auto size = video.size();
    if (size.width <= 0 || size.height <= 0)
        size = composition.renderSize;
    if (frameDuration)
        composition.frameDuration = *frameDuration;
    // The scale divides: 1920 x 1080 with a scale of 2 renders at 960 x 540. A missing, zero or
    // negative scale leaves the size alone.
    if (renderScale_ && *renderScale_ > 0) {
        size.width /= *renderScale_;
        size.height /= *renderScale_;
    }
    composition.renderSize = size;
    // The kit's watermark lies over the looked frames.
    composition.overlayImage = overlayImage;
    // The frames go through the stages one by one on the export's thread; the
    // composition keeps the renderer alive.
    auto self = shared_from_this();
    // The frames come upright at the render size, the top rows of the clip's picture
    // (a crop keeps the top); the transform places the looked picture in them.
    const double sourceHeight = video.size().height > 0 ? video.size().height : composition.renderSize.height;
    composition.renderFrame = [self, transform, sourceHeight](const appkit::Image &frame,
                                                              const appkit::MediaTime &time) -> appkit::Image {
        if (!frame || frame->pixelFormat() != platform::media::pixel_format::bgra32)
            return frame;
        Image picture = imageFromBGRA(*frame);
        auto &vintage = *self->vintageFilter_;
        // The switch is read anew for each frame and passed to both the cube step and the effect
        // passes, so a change shows from the next frame on.
        vintage.setEnableColorAndEffects(self->enableColorAndEffects_);
        if (vintage.vintageRenderFilter())
            vintage.vintageRenderFilter()->setEnableEffects(self->enableColorAndEffects_);
        // With colour and effects off, the four colour stages are left out but the last stage
        // still runs, as it draws the overlays.
        const auto &stages = self->enableColorAndEffects_ ? self->filters_
                                                           : std::vector<std::shared_ptr<platform::image::Filter>>{self->vintageFilter_};
        vintage.setCurrentTime(appkit::toPlatformTime(time));
        for (const auto &stage : stages) {
            stage->setValue(platform::image::kInputImageKey, picture);
            if (auto out = stage->outputImage())
                picture = *out;
        }
        // The frame keeps its size: what the overlays draw past its edges is not shown.
        auto out = bgraFromImage(self->pictureOf(picture));
        // A frame that cannot be converted back is returned as it came in, so the export still
        // receives a picture.
        if (!out)
            return frame;
        if (transform) {
            // Resampling is skipped when the flipped transform does nothing, which spares the work
            // and the slight blur. If the moved frame cannot be made, the looked picture goes out
            // unplaced.
            const auto placed = topDownTransform(*transform, sourceHeight, double(out->height()));
            if (!isIdentity(placed))
                if (auto moved = transformedFrame(*out, placed))
                    return moved;
        }
        return out;
    };
    return composition;
}

appkit::UUID CustomFilter::identifier() const
{
    return id_;
}

appkit::FilterInfo CustomFilter::info() const
{
    return {name_, id_, intensity_, false};
}

}  // namespace patinor
