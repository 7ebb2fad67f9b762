#pragma once
// The looks' small image filters: six one-kernel filters (brightness, contrast,
// highlight/shadow, lift-gamma-gain, channel isolation and recombination) over the
// framework's colour kernels, and the LUT cube with an intensity. Their only
// key-value input is the image ("inputImage"); parameters are plain accessors.
// Kernel libraries: "BrightnessFilter", "ContrastFilter", "HighlightShadowFilter",
// "LiftGammaGain", "RGBACompositeFilter" (both RGBA kernels), "HSLAdjustFilter".
//
// A filter whose kernel cannot be made (its library is not registered) behaves as
// if the kernel gave nothing, and says so in kernelError().
//
// Thread rules: one filter belongs to one thread at a time (the colour filters call
// them on their own serial queues).

#include <Platform/Image/ColorKernel.h>
#include <Platform/Image/Image.h>

#include <Patinor/CustomLooks/ColorMath.h>

#include <array>
#include <memory>
#include <optional>

namespace lutrix {
class Cube;
}

namespace patinor {

using platform::image::Image;

// Registers the framework's colour-kernel libraries with the image layer (once;
// every filter of this header does it when it is made).
void registerColorKernelLibraries();

class ColorKernelFilter : public platform::image::Filter {
public:
    std::optional<platform::image::ColorKernelError> kernelError() const { return kernelError_; }

protected:
    ColorKernelFilter(std::string name, const std::string &resource, const std::string &function);
    // The input image, when one is set.
    std::optional<Image> inputImage() const;
    // The kernel over the arguments; none without a kernel or when it gives nothing.
    std::optional<Image> runKernel(const std::vector<platform::image::KernelArgument> &arguments) const;
    // The input through the kernel with `parameters` after it; the input itself when
    // the kernel gives nothing; none without an input.
    std::optional<Image> runOnInput(std::vector<platform::image::KernelArgument> parameters) const;

private:
    std::shared_ptr<const platform::image::ColorKernel> kernel_;
    std::optional<platform::image::ColorKernelError> kernelError_;
};

class BrightnessFilter final : public ColorKernelFilter {
public:
    BrightnessFilter();
    float brightness() const { return brightness_; }
    void setBrightness(float value) { brightness_ = value; }
    // The input through the kernel; the input itself when the kernel gives nothing;
    // none without an input.
    std::optional<Image> outputImage() const override;

private:
    float brightness_ = 0;
};

class ContrastFilter final : public ColorKernelFilter {
public:
    ContrastFilter();
    float contrast() const { return contrast_; }
    void setContrast(float value) { contrast_ = value; }
    std::optional<Image> outputImage() const override;

private:
    float contrast_ = 1;
};

class HighlightShadowFilter final : public ColorKernelFilter {
public:
    HighlightShadowFilter();
    float highlights() const { return highlights_; }
    float shadows() const { return shadows_; }
    void setHighlights(float value) { highlights_ = value; }
    void setShadows(float value) { shadows_ = value; }
    std::optional<Image> outputImage() const override;

private:
    float highlights_ = 1, shadows_ = 1;
};

class LiftGammaGainFilter final : public ColorKernelFilter {
public:
    LiftGammaGainFilter();
    const UIColor &lift() const { return lift_; }
    const UIColor &gamma() const { return gamma_; }
    const UIColor &gain() const { return gain_; }
    void setLift(const UIColor &color) { lift_ = color; }
    void setGamma(const UIColor &color) { gamma_ = color; }
    void setGain(const UIColor &color) { gain_ = color; }
    // The kernel's output; none without an input or when the kernel gives nothing.
    std::optional<Image> outputImage() const override;

private:
    UIColor lift_{0.5, 0.5, 0.5, 1}, gamma_{0.5, 0.5, 0.5, 1}, gain_{0.5, 0.5, 0.5, 1};
};

class RGBAChannelFilter final : public ColorKernelFilter {
public:
    RGBAChannelFilter();
    const UIColor &channels() const { return channels_; }
    void setChannels(const UIColor &color) { channels_ = color; }
    // The arguments the kernel gets after the image: the mask (r, g, b, a).
    std::array<float, 4> channelVector() const;
    std::optional<Image> outputImage() const override;

private:
    UIColor channels_{0, 0, 0, 0};
};

class RGBACompositeFilter final : public ColorKernelFilter {
public:
    RGBACompositeFilter();
    void setRedImage(std::optional<Image> image) { red_ = std::move(image); }
    void setGreenImage(std::optional<Image> image) { green_ = std::move(image); }
    void setBlueImage(std::optional<Image> image) { blue_ = std::move(image); }
    void setAlphaImage(std::optional<Image> image) { alpha_ = std::move(image); }
    const std::optional<Image> &alphaImage() const { return alpha_; }
    // The four kernel arguments: each image, or in its place (0, 0, 0, 0) for a colour
    // and (0, 0, 0, 1) for alpha; none when no image is set.
    std::optional<std::vector<platform::image::KernelArgument>> kernelArguments() const;
    // Red from the red image, green from the green, …; none without any image.
    std::optional<Image> outputImage() const override;
    void setDefaults() override;

private:
    std::optional<Image> red_, green_, blue_, alpha_;
};

// A LUT cube with an intensity: the cube's result laid over the input with alpha =
// intensity (below 1), the cube's result alone at 1 and above. A cube is used only
// when its size cubed equals its number of values; otherwise the picture passes
// unchanged.
class ColorCubeWithIntensityFilter final : public platform::image::Filter {
public:
    explicit ColorCubeWithIntensityFilter(const lutrix::Cube &cube);
    double intensity() const { return intensity_; }
    void setIntensity(double value) { intensity_ = value; }
    // Whether the cube is applied (its size matched its values).
    bool usesCube() const { return usesCube_; }
    // The cube data given to the cube filter: r, g, b, 1 for each value.
    const std::vector<float> &cubeData() const { return cubeData_; }
    const Filter &matrixFilter() const { return *matrixFilter_; }
    std::optional<Image> outputImage() const override;

private:
    std::shared_ptr<Filter> colorCubeFilter_, compositeFilter_, matrixFilter_;
    std::vector<float> cubeData_;
    std::uint64_t cubeSize_ = 0;
    std::shared_ptr<const std::vector<float>> cubeTable_;  // the data, shared with the stages made
    bool usesCube_ = false;
    double intensity_ = 1;
};

}  // namespace patinor
