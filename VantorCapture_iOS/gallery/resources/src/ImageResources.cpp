/*
 * Turns the stored resources of a photo asset into an ordered list of displayable variants, and
 * loads, decodes or exports the one that is chosen. The loader builds and sorts descriptions, and
 * each description later yields the decoding options for its own load. The shared model runs
 * full-size loads through a limiter and counts the callers waiting on each description. That count
 * lives under the model's mutex, and a load is cancelled through the limiter once its last counted
 * caller withdraws.
 */
#include <App/GalleryResources/ImageResources.h>
#include <App/Metadata/AssetType.h>
#include <App/Metadata/AssetURLFactory.h>

#include <algorithm>
#include <fstream>

namespace app {

namespace photos = platform::photos;

std::string shortTitle(FileFormat format)
{
    return label(format, false);
}

// Depth matters only for the edited kind: with a short title of JPG the result is "JPG + Depth" or
// "JPG + Edits".
std::string ImageDisplayFormat::title(bool isProRAW, bool hasDepth) const
{
    switch (kind) {
    case Kind::original: return label(format, isProRAW);
    case Kind::edited: return shortTitle(format) + " + " + (hasDepth ? "Depth" : "Edits");
    case Kind::rawPreview: return "RAW Preview";
    }
    return {};
}

std::string ImageResourceDescription::text() const
{
    const char *kind = format.kind == ImageDisplayFormat::Kind::original ? "original"
                       : format.kind == ImageDisplayFormat::Kind::edited ? "edited"
                                                                         : "rawPreview";
    std::string out = kind;
    if (format.kind != ImageDisplayFormat::Kind::rawPreview)
        out += "(" + std::string(rawValue(format.format)) + ")";
    return out + ": " + resource.originalFilename;
}

// The two flags are independent and can combine. A RAW preview built by resources() has isProRAW
// false, so it gets both embeddedPreview and neutralTone, while a ProRAW original gets neither.
RAWDisplayOptions rawDisplayOptions(const ImageResourceDescription &d)
{
    RAWDisplayOptions options;
    if (d.format.kind == ImageDisplayFormat::Kind::rawPreview)
        options.rawValue |= RAWDisplayOptions::embeddedPreview;
    if (!d.isProRAW)
        options.rawValue |= RAWDisplayOptions::neutralTone;
    return options;
}

namespace {

int kindOrder(ImageDisplayFormat::Kind kind)
{
    switch (kind) {
    case ImageDisplayFormat::Kind::edited: return 0;
    case ImageDisplayFormat::Kind::original: return 1;
    case ImageDisplayFormat::Kind::rawPreview: return 2;
    }
    return 3;
}

// Matches on the short title, so formats that share a title rank equally. Titles outside the table
// get 100 and sort last within their kind.
int titlePriority(const ImageDisplayFormat &format)
{
    const auto title = shortTitle(format.format);
    for (auto [name, priority] : {std::pair{"HEIF", 0}, {"JPG", 1}, {"PNG", 2}, {"RAW", 3}, {"TIFF", 4}})
        if (title == name)
            return priority;
    return 100;
}

}  // namespace

// One resource can give zero, one or two entries. A RAW photo with a known format appears as an
// original and again as a RAW preview, both holding the same resource; a resource that is neither
// a recognised photo type nor RAW is dropped.
std::vector<ImageResourceDescription> PHAssetResourceLoader::resources(const std::vector<photos::AssetResource> &all,
                                                                       bool isProRAW, MediaSubtypes mediaSubtypes)
{
    std::vector<ImageResourceDescription> list;
    for (const auto &resource : all) {
        const auto uti = uniformTypeIdentifier(resource);
        const auto f = fileFormat(uti);
        std::vector<ImageDisplayFormat> formats;
        if (f && (resource.type == photos::ResourceType::photo || resource.type == photos::ResourceType::alternatePhoto))
            formats.push_back(ImageDisplayFormat::original(*f));
        else if (f && resource.type == photos::ResourceType::fullSizePhoto)
            formats.push_back(ImageDisplayFormat::edited(*f));
        if (conformsToRawImage(uti))
            formats.push_back(ImageDisplayFormat::rawPreview());
        for (const auto &format : formats) {
            ImageResourceDescription d{format, resource, false, false};
            d.hasDepth = (mediaSubtypes & kMediaSubtypePhotoDepthEffect) != 0 &&
                         resource.type == photos::ResourceType::fullSizePhoto;
            // The caller's flag describes the whole asset, so it is narrowed here to entries whose
            // own format is RAW. A JPG stored beside a ProRAW file stays false.
            d.isProRAW = isProRAW && format.kind != ImageDisplayFormat::Kind::rawPreview &&
                         conformsToRawImage(rawValue(format.format));
            list.push_back(std::move(d));
        }
    }
    // Edited entries come first, then originals, then RAW previews. For example, an original RAW,
    // an edited JPG and an original HEIF end up as edited JPG, original HEIF, original RAW.
    std::stable_sort(list.begin(), list.end(), [](const ImageResourceDescription &a, const ImageResourceDescription &b) {
        if (kindOrder(a.format.kind) != kindOrder(b.format.kind))
            return kindOrder(a.format.kind) < kindOrder(b.format.kind);
        // Previews compare as equal, so the stable sort keeps them in the order of the incoming
        // resources.
        if (a.format.kind == ImageDisplayFormat::Kind::rawPreview)
            return false;
        return titlePriority(a.format) < titlePriority(b.format);
    });
    return list;
}

std::vector<ImageResourceDescription> PHAssetResourceLoader::resources(const photos::Library &library,
                                                                       const photos::Asset &asset, bool isProRAW,
                                                                       MediaSubtypes mediaSubtypes)
{
    return resources(library.assetResources(asset), isProRAW, mediaSubtypes);
}

// Returns nothing if the file can't be opened, a read fails or a stop is requested. An empty file
// is a success with zero bytes.
std::optional<std::vector<std::uint8_t>> PHAssetResourceLoader::loadData(const photos::AssetResource &resource,
                                                                         std::stop_token stop)
{
    std::ifstream in(resource.fileURL, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t kChunk = 1 << 20;
    for (;;) {
        if (stop.stop_requested())
            return std::nullopt;
        const auto at = bytes.size();
        bytes.resize(at + kChunk);
        in.read(reinterpret_cast<char *>(bytes.data() + at), std::streamsize(kChunk));
        // Trims the buffer to what was really read. A file of 2.5 MiB grows to 1, 2 and then 2.5
        // MiB over three passes.
        bytes.resize(at + std::size_t(in.gcount()));
        // End of file must be tested before the failure check, because a short read sets the fail
        // bit as well and the last chunk would otherwise count as an error.
        if (in.eof())
            break;
        if (!in)
            return std::nullopt;
    }
    if (stop.stop_requested())
        return std::nullopt;
    return bytes;
}

std::optional<QImage> PHAssetResourceLoader::loadImage(const photos::AssetResource &resource, RAWDisplayOptions options,
                                                       std::stop_token stop) const
{
    if (willLoad)
        willLoad(resource, stop);
    const auto uti = uniformTypeIdentifier(resource);
    // RAW files are decoded straight from their path; other types are read into memory first,
    // where a stop is noticed between chunks.
    if (conformsToRawImage(uti))
        return decodeRAWFile(resource.fileURL, options, limits, stop);
    auto data = loadData(resource, stop);
    if (!data)
        return std::nullopt;
    return decodeImage(*data, uti, options, limits, stop);
}

std::optional<std::filesystem::path> PHAssetResourceLoader::writeData(const photos::AssetResource &resource,
                                                                      const std::filesystem::path &folder)
{
    auto name = AssetURLFactory::exportName(resource);
    if (!name)
        return std::nullopt;
    auto copy = AssetURLFactory::copyFile(resource.fileURL, folder, *name);
    return copy ? std::optional(*copy) : std::nullopt;
}

ImageResourceModel &ImageResourceModel::shared()
{
    // Never destroyed: loads may still finish while the process exits.
    static ImageResourceModel &model = *new ImageResourceModel;
    return model;
}

ImageResourceModel::ImageResourceModel() = default;

// The limiter call and the waiter count happen under one lock, so a cancel can't slip in between
// them. The task captures the description by value because it can outlive this call.
ImageResourceModel::Result ImageResourceModel::loadFullImage(const ImageResourceDescription &description, bool hdr)
{
    loader_.loadHDRContent = hdr;
    std::lock_guard lock(mutex_);
    auto result = limiter_.run(description, [this, description](std::stop_token stop) -> std::optional<QImage> {
        auto image = loader_.loadImage(description.resource, rawDisplayOptions(description), stop);
        if (!image || stop.stop_requested())
            return std::nullopt;
        // The decoders fit what is larger than 20,000,000 pixels already; this keeps the
        // rule for any other source.
        const auto [w, h] = fullImageSize(image->width(), image->height());
        if (w != image->width() || h != image->height())
            *image = image->scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Scaling can take a while, so a stop that arrived meanwhile still discards the image.
        if (stop.stop_requested())
            return std::nullopt;
        return image;
    });
    auto &w = waiters_[description];
    // The zero timeout polls without blocking. A caller joins only a load that is still pending;
    // otherwise the count restarts from zero with the new result.
    const bool joined = w.count > 0 && w.result.valid() &&
                        w.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    if (!joined)
        w = Waiters{0, result};
    ++w.count;
    // Entries of finished loads go as new ones come.
    std::erase_if(waiters_, [](const auto &entry) {
        return entry.second.result.valid() && entry.second.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    return result;
}

// Each call takes back one earlier loadFullImage. With two callers waiting, the first cancel only
// lowers the count to 1 and the second stops the load. Calls for an unknown description do
// nothing.
void ImageResourceModel::cancelFullImageLoad(const ImageResourceDescription &description)
{
    std::lock_guard lock(mutex_);
    auto it = waiters_.find(description);
    if (it == waiters_.end() || it->second.count == 0)
        return;
    if (--it->second.count == 0) {
        limiter_.cancel(description);
        waiters_.erase(it);
    }
}

}  // namespace app
