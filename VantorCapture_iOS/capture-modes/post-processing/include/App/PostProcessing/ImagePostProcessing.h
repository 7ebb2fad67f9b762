#pragma once
// Photos through the GPU post-processing engine: image data through a list of render
// filters into a new JPEG (upright, Display P3, the source's metadata without an
// orientation tag), and the image editor's live preview.
//
// Files: the image data goes through a private folder (mkdtemp, 0700, under the
// temporary folder) with a name of its own and is removed after the render, so two
// renders never share a file and no photo is left behind.
//
// Thread rules: `render` blocks its caller while the engine renders on its queue;
// renders of different users run one after the other (PostProcessingMetalEngine::use).
// A preview is made and changed on one thread (the editor's, the main thread); its
// set-up ends on a global queue.

#include <App/PostProcessing/MTLTextureImage.h>
#include <App/PostProcessing/PostProcessingEngine.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {

enum class ImagePostProcessingError : std::uint8_t {
    temporaryFile,  // the private folder or the file could not be made or written
    texture,        // the image could not be loaded as a texture (see the conversion error)
};
struct ImagePostProcessingFailure {
    ImagePostProcessingError error;
    std::optional<MTLTextureImageConversionError> conversion;
};
std::string text(const ImagePostProcessingFailure &failure);

class ImagePostProcessing : public std::enable_shared_from_this<ImagePostProcessing> {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Filter = std::shared_ptr<patinor::MetalRenderFilter>;

    // The data through `filters` (in order) into a JPEG; none when the data cannot be
    // loaded, the GPU gives no texture or the encoding fails.
    static std::optional<Bytes> render(const std::vector<Filter> &filters, const Bytes &imageData);

    // The editor's preview of `displayImageData` drawn into `view`: the texture is
    // loaded at once (or the error given), the view attached on a global queue, then
    // a first render runs there and `ready` is called (on that queue).
    static std::expected<std::shared_ptr<ImagePostProcessing>, ImagePostProcessingFailure> make(
        const Bytes &displayImageData, std::weak_ptr<platform::gpu::RenderView> view, std::function<void()> ready = {});
    ~ImagePostProcessing();

    const TextureRef &inputTexture() const { return inputTexture_; }
    // The preview's set-up has finished: renders may be asked for.
    bool isInitialised() const { return initialised_.load(); }
    // Puts a filter into the preview's list (in place of one with the same identifier).
    void addFilter(const Filter &filter);
    // The preview's filters over the input texture, drawn into the view; none before
    // the set-up has finished or when the GPU fails.
    std::optional<TextureRef> renderPreview();

private:
    ImagePostProcessing() = default;
    TextureRef inputTexture_;
    std::atomic<bool> initialised_{false};
    std::weak_ptr<platform::gpu::RenderView> view_;
    std::mutex filtersMutex_;
    std::vector<Filter> filters_;  // guarded by filtersMutex_
};

}  // namespace app
