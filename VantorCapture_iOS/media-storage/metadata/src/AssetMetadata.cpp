/*
 * Chooses the library file that stands for an asset, passes it to the photo or video reader and
 * hands the result to a completion. The overload without a library forwards to the other, whose
 * queued closure filters out what can't be read before calling read. Answers arrive on that worker
 * queue; moving them to the main queue is a separate call.
 */
#include <App/Metadata/AssetMetadata.h>
#include <App/Metadata/AssetType.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Photos/Photos.h>

namespace app::AssetMetadata {

namespace photos = platform::photos;

namespace {

// The order of types decides, not that of resources: a photo wins even if an alternate photo is
// listed before it. The pointer is valid only as long as the vector.
const photos::AssetResource *firstOf(const std::vector<photos::AssetResource> &resources,
                                     std::initializer_list<photos::ResourceType> types)
{
    for (auto type : types)
        for (const auto &resource : resources)
            if (resource.type == type)
                return &resource;
    return nullptr;
}

std::optional<MetadataModel> read(const photos::Library &library, const photos::Asset &asset)
{
    const auto resources = library.assetResources(asset);
    if (asset.mediaType == photos::MediaType::image) {
        // The file as captured, without edits.
        const auto *data = firstOf(resources, {photos::ResourceType::photo, photos::ResourceType::alternatePhoto});
        if (!data)
            return std::nullopt;
        PhotoAsset photo{resources, std::nullopt, 0};
        if (auto id = uniformTypeIdentifier(*data); !id.empty())
            photo.dataTypeIdentifier = id;
        return makeImageMetadata(photo, data->fileURL);
    }
    // The full-size video, the edited rendition, comes before the original.
    const auto *movie = firstOf(resources, {photos::ResourceType::fullSizeVideo, photos::ResourceType::video});
    return movie ? makeVideoMetadata(movie->fileURL) : std::nullopt;
}

}  // namespace

void retrieveMetadata(const std::shared_ptr<photos::Library> &library, const photos::Asset &asset, Completion completion)
{
    using platform::dispatch::Queue;
    // The closure keeps the library alive and holds its own copy of asset, since the caller may be
    // gone when it runs.
    Queue::global(platform::dispatch::QualityOfService::standard)->async([library, asset, completion = std::move(completion)] {
        if (!library || (asset.mediaType != photos::MediaType::image && asset.mediaType != photos::MediaType::video)) {
            completion(std::nullopt);
            return;
        }
        completion(read(*library, asset));
    });
}

void retrieveMetadata(const photos::Asset &asset, Completion completion)
{
    retrieveMetadata(photos::Library::shared(), asset, std::move(completion));
}

void deliverOnMain(std::optional<MetadataModel> model, Completion completion)
{
    // Without mutable the captured model would be const and copied instead of moved.
    platform::dispatch::Queue::main()->async(
        [model = std::move(model), completion = std::move(completion)]() mutable { completion(std::move(model)); });
}

}  // namespace app::AssetMetadata
