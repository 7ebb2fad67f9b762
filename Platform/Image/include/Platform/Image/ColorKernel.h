#pragma once
// Colour kernels: per-pixel functions whose arguments are images and values, made
// by name from a registered kernel library (a resource name and its functions).
// Each output pixel is computed from the pixels at the same place in the image
// arguments, so the output has the extent of its image arguments. A kernel of one
// image argument is a point stage: it runs fused with its neighbours (Image.h).
//
// Thread rules: registration and make() from any thread; a kernel may be applied
// from several threads at once.

#include <Platform/Image/Image.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::image {

using KernelArgument = std::variant<Image, double, std::vector<float>, std::vector<std::uint8_t>, std::int64_t>;
// The work of a kernel for one argument list: over `count` pixels, images[k] is the
// k-th image argument's pixels (RGBA floats) and `out` the output's. With one image
// argument images[0] == out: the work runs in place.
using PixelProgram = std::function<void(const float *const *images, float *out, std::size_t count)>;
// Makes the work for an argument list; none when the arguments do not fit the kernel.
using KernelPreparer = std::function<std::optional<PixelProgram>(const std::vector<KernelArgument> &)>;

enum class ColorKernelError : std::uint8_t { libraryNotFound, functionNotFound };
const char *text(ColorKernelError error);

// Makes a library known under its resource name (a later registration replaces it).
void registerColorKernelLibrary(std::string resourceName, std::map<std::string, KernelPreparer> functions);

class ColorKernel {
public:
    static std::expected<std::shared_ptr<const ColorKernel>, ColorKernelError> make(const std::string &resourceName,
                                                                                    const std::string &functionName);
    const std::string &name() const { return name_; }
    // The kernel over the image arguments (in the first one's colour space); none
    // without an image argument, with images of different sizes, or with arguments
    // the kernel does not take.
    std::optional<Image> apply(const std::vector<KernelArgument> &arguments) const;

private:
    ColorKernel(std::string name, KernelPreparer prepare) : name_(std::move(name)), prepare_(std::move(prepare)) {}
    std::string name_;
    KernelPreparer prepare_;
};

}  // namespace platform::image
