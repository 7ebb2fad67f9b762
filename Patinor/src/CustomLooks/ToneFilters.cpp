/*
 * Runs picture filters in two ways: all but the last hand their settings to a colour kernel loaded
 * by name, and the last applies a colour cube through inner filters or one fused point stage. The
 * shared base loads the kernel once, at construction, and can put the input picture ahead of the
 * settings. When a kernel is missing, filters that go through runOnInput return the picture
 * unchanged, while those that call runKernel themselves return nothing. The cube filter keeps its
 * inner filters between calls and sets their picture inputs again before reading an output.
 */
#include <Patinor/CustomLooks/ToneFilters.h>

#include <Lutrix/Cube.h>
#include <Platform/GPU/ColorRows.h>

#include <algorithm>
#include <memory>

namespace patinor {

namespace image = platform::image;

ColorKernelFilter::ColorKernelFilter(std::string name, const std::string &resource, const std::string &function)
    : Filter(std::move(name))
{
    registerColorKernelLibraries();
    auto kernel = image::ColorKernel::make(resource, function);
    // A failed load does not throw here: the error is kept in kernelError_ and kernel_ stays
    // unset, which runKernel tests on each call.
    if (kernel)
        kernel_ = *kernel;
    else
        kernelError_ = kernel.error();
}

std::optional<Image> ColorKernelFilter::inputImage() const
{
    // A missing value and a value of another type are treated alike, as no input picture.
    const auto value = this->value(image::kInputImageKey);
    if (!value || !std::holds_alternative<Image>(*value))
        return std::nullopt;
    return std::get<Image>(*value);
}

std::optional<Image> ColorKernelFilter::runKernel(const std::vector<image::KernelArgument> &arguments) const
{
    return kernel_ ? kernel_->apply(arguments) : std::nullopt;
}

// The picture becomes the kernel's first argument, so {brightness} turns into {picture,
// brightness}. Without a picture the result is empty; when the kernel is missing or yields
// nothing, the picture itself comes back.
std::optional<Image> ColorKernelFilter::runOnInput(std::vector<image::KernelArgument> parameters) const
{
    const auto input = inputImage();
    if (!input)
        return std::nullopt;
    parameters.insert(parameters.begin(), *input);
    auto out = runKernel(parameters);
    return out ? out : input;
}

namespace {
// Alpha is dropped, so each colour reaches the kernel as three floats.
std::vector<float> rgbOf(const UIColor &c) { return {float(c.red), float(c.green), float(c.blue)}; }
}  // namespace

BrightnessFilter::BrightnessFilter() : ColorKernelFilter("BrightnessFilter", "BrightnessFilter", "brightnessFilter") {}

std::optional<Image> BrightnessFilter::outputImage() const { return runOnInput({double(brightness_)}); }

ContrastFilter::ContrastFilter() : ColorKernelFilter("ContrastFilter", "ContrastFilter", "contrastFilter") {}

std::optional<Image> ContrastFilter::outputImage() const { return runOnInput({double(contrast_)}); }

HighlightShadowFilter::HighlightShadowFilter()
    : ColorKernelFilter("HighlightShadowFilter", "HighlightShadowFilter", "highlightShadowFilter")
{
}

std::optional<Image> HighlightShadowFilter::outputImage() const
{
    // Arguments are passed by position, so this order has to match the kernel's parameters.
    return runOnInput({double(highlights_), double(shadows_)});
}

LiftGammaGainFilter::LiftGammaGainFilter() : ColorKernelFilter("LiftGammaGainFilter", "LiftGammaGain", "liftGammaGain") {}

std::optional<Image> LiftGammaGainFilter::outputImage() const
{
    const auto input = inputImage();
    if (!input)
        return std::nullopt;
    // Calls the kernel without runOnInput, so a kernel that gives no result leaves the output
    // empty instead of returning the input.
    return runKernel({*input, rgbOf(lift_), rgbOf(gamma_), rgbOf(gain_)});
}

// The resource is the one that RGBACompositeFilter loads too; only the function name differs.
RGBAChannelFilter::RGBAChannelFilter() : ColorKernelFilter("RGBAChannelFilter", "RGBACompositeFilter", "rgbaChannels") {}

std::array<float, 4> RGBAChannelFilter::channelVector() const
{
    return {float(channels_.red), float(channels_.green), float(channels_.blue), float(channels_.alpha)};
}

std::optional<Image> RGBAChannelFilter::outputImage() const
{
    const auto v = channelVector();
    // The four floats travel as one vector argument, not as four separate numbers.
    return runOnInput({std::vector<float>(v.begin(), v.end())});
}

RGBACompositeFilter::RGBACompositeFilter()
    : ColorKernelFilter("RGBACompositeFilter", "RGBACompositeFilter", "rgbaComposite")
{
}

// Builds the arguments in the order red, green, blue, alpha. One image is enough to run the
// kernel; with none there is nothing to compose and the result is empty.
std::optional<std::vector<image::KernelArgument>> RGBACompositeFilter::kernelArguments() const
{
    if (!red_ && !green_ && !blue_ && !alpha_)
        return std::nullopt;
    auto argument = [](const std::optional<Image> &img, float alpha) -> image::KernelArgument {
        if (img)
            return *img;
        // A missing channel is replaced by a constant vector whose last component is 0 for the
        // colours and 1 for alpha.
        return std::vector<float>{0, 0, 0, alpha};
    };
    return std::vector<image::KernelArgument>{argument(red_, 0), argument(green_, 0), argument(blue_, 0),
                                              argument(alpha_, 1)};
}

std::optional<Image> RGBACompositeFilter::outputImage() const
{
    const auto arguments = kernelArguments();
    return arguments ? runKernel(*arguments) : std::nullopt;
}

void RGBACompositeFilter::setDefaults()
{
    ColorKernelFilter::setDefaults();
    red_.reset(), green_.reset(), blue_.reset(), alpha_.reset();
}

ColorCubeWithIntensityFilter::ColorCubeWithIntensityFilter(const lutrix::Cube &cube)
    : Filter("ColorCubeWithIntensityFilter"), colorCubeFilter_(Filter::make("CIColorCubeWithColorSpace")),
      compositeFilter_(Filter::make("CISourceAtopCompositing")), matrixFilter_(Filter::make("CIColorMatrix"))
{
    colorCubeFilter_->setValue("inputColorSpace", image::ColorSpace::deviceRGB);
    // Each cube entry becomes four floats, its colour plus an alpha of 1, so 8 entries give 32
    // floats.
    cubeData_.reserve(cube.values().size() * 4);
    for (const auto &entry : cube.values())
        cubeData_.insert(cubeData_.end(), {entry.red(), entry.green(), entry.blue(), 1.0f});
    // A cube without a 3D size gives 0 and fails the test below. The limit of 128 is tested before
    // the product, which therefore stays at or below 2097152. A size of 2 needs exactly 8 values.
    const std::uint64_t size = cube.size3D().value_or(0);
    // The table is used only when its size says how many values it holds (and the cube
    // filter takes that size: 2 to 128).
    usesCube_ = size >= 2 && size <= 128 && size * size * size == cube.values().size();
    if (usesCube_) {
        cubeSize_ = size;
        // Shared ownership lets a point stage made by outputImage keep the table even after this
        // filter is gone.
        cubeTable_ = std::make_shared<const std::vector<float>>(cubeData_);
        colorCubeFilter_->setValue("inputCubeData", cubeData_);
        colorCubeFilter_->setValue("inputCubeDimension", double(size));
    }
}

std::optional<Image> ColorCubeWithIntensityFilter::outputImage() const
{
    const auto input = value(image::kInputImageKey);
    const Image *picture = input ? std::get_if<Image>(&*input) : nullptr;
    if (!picture)
        return std::nullopt;
    // Without a usable table the picture passes through unchanged.
    if (!usesCube_)
        return *picture;
    const bool mixed = intensity_ < 1;
    // The new alpha is the old alpha times the intensity: 1 at intensity 0.4 becomes 0.4.
    if (mixed)
        matrixFilter_->setValue("inputAVector", std::vector<float>{0, 0, 0, float(intensity_)});
    if (mixed && (picture->colorSpace() == image::ColorSpace::sRGB || picture->colorSpace() == image::ColorSpace::deviceRGB))
        // The cube reads the picture's own values: cube, weakening and laying over the
        // picture run as one point stage, fused with the stages before it.
        return picture->applyingPointStage(
            [table = cubeTable_, size = int(cubeSize_), share = float(intensity_)](float *px, std::size_t count) {
                // Size and share were captured by value, so a later change of intensity_ does not
                // reach a stage already made.
                platform::gpu::mixedCubeRows(platform::gpu::ColorCube{table->data(), size}, share, px, count);
            });
    if (mixed)
        // The cube's result and the picture under it are both read: the stages still
        // pending on the picture run once, not once for each.
        (void)picture->rgba();
    colorCubeFilter_->setValue(image::kInputImageKey, *picture);
    auto cubed = colorCubeFilter_->outputImage();
    // At an intensity of 1 or more the cube's result is final and needs no blending.
    if (!cubed || !mixed)
        return cubed;
    matrixFilter_->setValue(image::kInputImageKey, *cubed);
    auto weakened = matrixFilter_->outputImage();
    if (!weakened)
        return std::nullopt;
    // Over an opaque picture, intensity 0.4 gives 0.4 of the cube's colour plus 0.6 of the
    // original.
    compositeFilter_->setValue(image::kInputImageKey, *weakened);
    compositeFilter_->setValue("inputBackgroundImage", *picture);
    return compositeFilter_->outputImage();
}

}  // namespace patinor
