/*
 * Runs photo bytes through the shared engine's filter chain, either once into a new JPEG or
 * repeatedly into an editor's view. Both routes first write the bytes to a short-lived private
 * file and load the texture from it. Since the chain is shared, each render enters it through the
 * engine's use call, clears it, adds its own filters, renders and clears it again. A preview keeps
 * its own filter list between renders and can render only once its view has been attached.
 */
#include <App/PostProcessing/ImagePostProcessing.h>

#include <App/Logging/OSLogging.h>

#include <Patinor/MetalCore.h>
#include <Patinor/ViewfinderFilters.h>
#include <Platform/Dispatch/Dispatch.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

// A conversion error, when there is one, supplies the more precise message; the temporary file
// case never looks at it.
std::string text(const ImagePostProcessingFailure &failure)
{
    if (failure.error == ImagePostProcessingError::temporaryFile)
        return "The image could not be written to a temporary file.";
    return failure.conversion ? text(*failure.conversion) : "The image could not be loaded as a texture.";
}

namespace {

// An image file in a folder of its own (0700) under the temporary folder, both
// removed with the object.
class PrivateImageFile {
public:
    // Each early return leaves ok_ false, and the paths recorded so far tell the destructor what
    // there is to remove.
    explicit PrivateImageFile(const std::vector<std::uint8_t> &data)
    {
        std::error_code ec;
        // mkdtemp overwrites the X characters in place, so it needs a writable string, and the
        // folder's real name is known only after the call.
        std::string folder = (fs::temp_directory_path(ec) / "vantor-post-processing-XXXXXX").string();
        if (ec || !mkdtemp(folder.data()))
            return;
        folder_ = folder;
        std::string name = (folder_ / "image-XXXXXX.JPG").string();
        // The 4 is the length of ".JPG", which mkstemps leaves untouched behind the part it fills
        // in.
        const int fd = mkstemps(name.data(), 4);
        if (fd < 0)
            return;
        path_ = name;
        std::size_t written = 0;
        // write may accept fewer bytes than it was offered, so the loop carries on from the count
        // reached.
        while (written < data.size()) {
            const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n <= 0)
                break;
            written += std::size_t(n);
        }
        // close stands first in the condition so that the descriptor is closed even after a short
        // write; an error reported by close also makes the file unusable.
        ok_ = ::close(fd) == 0 && written == data.size();
    }
    ~PrivateImageFile()
    {
        std::error_code ec;
        // The file goes before its folder because fs::remove deletes only an empty directory. The
        // error code overload reports a failed removal without throwing from the destructor.
        if (!path_.empty())
            fs::remove(path_, ec);
        if (!folder_.empty())
            fs::remove(folder_, ec);
    }
    // A copy would hold the same paths, and whichever object died first would delete the other's
    // file.
    PrivateImageFile(const PrivateImageFile &) = delete;
    PrivateImageFile &operator=(const PrivateImageFile &) = delete;

    bool ok() const { return ok_; }
    const fs::path &path() const { return path_; }

private:
    fs::path folder_, path_;
    bool ok_ = false;
};

std::expected<TextureRef, ImagePostProcessingFailure> loadThroughFile(const std::vector<std::uint8_t> &data)
{
    // The object lives until the function returns, so the file exists for the whole load and is
    // removed on success and failure alike.
    const PrivateImageFile file(data);
    if (!file.ok())
        return std::unexpected(ImagePostProcessingFailure{ImagePostProcessingError::temporaryFile, std::nullopt});
    auto texture = MTLTextureImage::loadTexture(file.path(), patinor::MetalCore::shared().device());
    if (!texture)
        return std::unexpected(ImagePostProcessingFailure{ImagePostProcessingError::texture, texture.error()});
    return *texture;
}

}  // namespace

std::optional<ImagePostProcessing::Bytes> ImagePostProcessing::render(const std::vector<Filter> &filters,
                                                                      const Bytes &imageData)
{
    std::optional<Bytes> result;
    auto &engine = PostProcessingMetalEngine::shared();
    engine.use([&](PostProcessingEngine &post) {
        post.filterChain().removeAllFilters();
        const auto texture = loadThroughFile(imageData);
        if (!texture)
            return;
        for (const auto &filter : filters)
            post.filterChain().addFilter(filter);
        const auto output = engine.renderSync(*texture);
        // Cleared before the result is examined, so a failed render leaves none of these filters,
        // or the references to them, in the shared chain.
        post.filterChain().removeAllFilters();
        // Two cases count as failure: no result at all, and a result that holds a null texture.
        if (!output || !*output) {
            OSLogging::graphics().error("Failed to generate postprocessing texture");
            return;
        }
        // The original bytes are passed along as the source of the metadata, which the texture
        // does not carry.
        auto jpeg = MTLTextureImage::jpegData(**output, imageData);
        if (jpeg)
            result = std::move(*jpeg);
    });
    return result;
}

std::expected<std::shared_ptr<ImagePostProcessing>, ImagePostProcessingFailure> ImagePostProcessing::make(
    const Bytes &displayImageData, std::weak_ptr<platform::gpu::RenderView> view, std::function<void()> ready)
{
    auto texture = loadThroughFile(displayImageData);
    if (!texture)
        return std::unexpected(texture.error());
    std::shared_ptr<ImagePostProcessing> preview(new ImagePostProcessing());
    preview->inputTexture_ = *texture;
    preview->view_ = view;
    // The set-up block holds only a weak reference, so a preview dropped before the block runs is
    // not kept alive by it. In that case the filter and first render are skipped, but ready is
    // still called.
    std::weak_ptr<ImagePostProcessing> weak = preview;
    PostProcessingMetalEngine::shared().attachView(std::move(view), [weak, ready = std::move(ready)] {
        // The texture was loaded upright, so the preview's rotation is none.
        if (auto self = weak.lock()) {
            self->addFilter(std::make_shared<patinor::RotationRenderer>(0));
            // The flag must be set before the call below, because renderPreview returns nothing
            // while it is false.
            self->initialised_ = true;
            self->renderPreview();
        }
        if (ready)
            ready();
    });
    return preview;
}

// Takes the chain first, so it waits for another user's sequence to end before removing filters or
// the renderer. If the view is already gone, the engine's renderer is dropped only when its own
// view has gone too, which spares one that serves another living view.
ImagePostProcessing::~ImagePostProcessing()
{
    auto &engine = PostProcessingMetalEngine::shared();
    engine.use([&](PostProcessingEngine &post) {
        post.filterChain().removeAllFilters();
        if (auto view = view_.lock())
            engine.detachView(view);
        else if (auto renderer = post.viewRenderer(); renderer && !renderer->view())
            post.setViewRenderer(nullptr);
    });
}

// Replacing in place keeps a filter's position, and so the order of the chain: with A, B, C in the
// list, a new B stays second. The filter must not be null, as its identifier is read when the list
// has entries. The change shows at the next renderPreview.
void ImagePostProcessing::addFilter(const Filter &filter)
{
    std::lock_guard lock(filtersMutex_);
    const auto same = std::find_if(filters_.begin(), filters_.end(),
                                   [&](const Filter &f) { return f->identifier() == filter->identifier(); });
    if (same != filters_.end())
        *same = filter;
    else
        filters_.push_back(filter);
}

std::optional<TextureRef> ImagePostProcessing::renderPreview()
{
    if (!initialised_)
        return std::nullopt;
    std::vector<Filter> filters;
    {
        // The list is copied and the lock released before the chain is requested, so addFilter
        // never has to wait for a render to finish.
        std::lock_guard lock(filtersMutex_);
        filters = filters_;
    }
    std::optional<TextureRef> result;
    auto &engine = PostProcessingMetalEngine::shared();
    engine.use([&](PostProcessingEngine &post) {
        post.filterChain().removeAllFilters();
        for (const auto &filter : filters)
            post.filterChain().addFilter(filter);
        result = engine.renderSync(inputTexture_, true);
        post.filterChain().removeAllFilters();
    });
    return result;
}

}  // namespace app
