/*
 * Keeps a process-wide table of per-pixel functions by library and function name, and runs them
 * over images. Registration fills the table, make() looks up an entry under the same lock, and
 * apply() hands the arguments to that entry, which prepares a program for the pixels. One image
 * becomes a point stage; several are run at once, in chunks, into a new image.
 */
#include <Platform/Image/ColorKernel.h>

#include <Platform/GPU/Parallel.h>

#include <algorithm>
#include <mutex>

namespace platform::image {

const char *text(ColorKernelError error)
{
    switch (error) {
    case ColorKernelError::libraryNotFound: return "No colour-kernel library of that name.";
    case ColorKernelError::functionNotFound: return "The colour-kernel library has no function of that name.";
    }
    return "Unknown colour-kernel error.";
}

namespace {

struct Libraries {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, KernelPreparer>> byName;  // guarded by mutex
};

Libraries &libraries()
{
    // Allocated once, on first use, and never destroyed, so registering from another file's static
    // initialiser or looking up during exit still finds a live table and mutex.
    static Libraries *l = new Libraries;
    return *l;
}

}  // namespace

void registerColorKernelLibrary(std::string resourceName, std::map<std::string, KernelPreparer> functions)
{
    auto &l = libraries();
    std::lock_guard lock(l.mutex);
    // Replaces the whole function table of a name already registered; the two are not merged.
    l.byName[std::move(resourceName)] = std::move(functions);
}

std::expected<std::shared_ptr<const ColorKernel>, ColorKernelError> ColorKernel::make(const std::string &resourceName,
                                                                                      const std::string &functionName)
{
    auto &l = libraries();
    std::lock_guard lock(l.mutex);
    const auto library = l.byName.find(resourceName);
    if (library == l.byName.end())
        return std::unexpected(ColorKernelError::libraryNotFound);
    const auto function = library->second.find(functionName);
    if (function == library->second.end())
        return std::unexpected(ColorKernelError::functionNotFound);
    return std::shared_ptr<const ColorKernel>(new ColorKernel(functionName, function->second));
}

std::optional<Image> ColorKernel::apply(const std::vector<KernelArgument> &arguments) const
{
    std::vector<const Image *> images;
    for (const auto &argument : arguments)
        if (const Image *image = std::get_if<Image>(&argument))
            images.push_back(image);
    if (images.empty())
        return std::nullopt;
    // Prepared once per call from all the arguments, so values that are not images take effect
    // here; an empty result means no image.
    auto program = prepare_(arguments);
    if (!program)
        return std::nullopt;
    const Image &first = *images.front();
    if (images.size() == 1)
        return first.applyingPointStage([program = std::move(*program)](float *px, std::size_t count) {
            // Input and output are the same memory here, so a program must read a pixel before it
            // writes it.
            const float *in[1] = {px};
            program(in, px, count);
        });

    std::vector<Image> converted;
    for (const Image *image : images) {
        // Sizes must match exactly, since one offset addresses the same pixel in every source; the
        // first image sets size, colour space and orientation.
        if (image->width() != first.width() || image->height() != first.height())
            return std::nullopt;
        converted.push_back(image->convertedTo(first.colorSpace()));
    }
    std::vector<const float *> sources;
    for (const auto &image : converted)
        sources.push_back(image.rgba().data());
    std::vector<float> out(converted.front().rgba().size());
    constexpr std::size_t kChunkPixels = 4096;
    // Rounded up so that the rest gets a chunk: 10,000 pixels make 3 chunks of 4096, 4096 and
    // 1808. Chunks write separate ranges of the output, and a program isn't told where its chunk
    // lies.
    const std::size_t pixels = out.size() / 4, chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
    gpu::parallelFor(chunks, [&](std::size_t chunk) {
        const std::size_t start = chunk * kChunkPixels, count = std::min(kChunkPixels, pixels - start);
        std::vector<const float *> at(sources.size());
        for (std::size_t k = 0; k < sources.size(); ++k)
            at[k] = sources[k] + start * 4;
        (*program)(at.data(), out.data() + start * 4, count);
    });
    return Image(first.width(), first.height(), std::move(out), first.colorSpace(), first.orientation());
}

}  // namespace platform::image
