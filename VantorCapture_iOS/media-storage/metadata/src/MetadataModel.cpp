/*
 * Holds the tables and conversions that tie file extensions, type identifiers, codec tags and
 * display names together, and fills a view model from a metadata model. A file name becomes an
 * identifier through uniformTypeIdentifier, which fileFormat and assetType then match against
 * their own rawValue strings. Unknown input gives an empty string or nullopt and no error.
 * MetadataModel::apply uses label and displayName to build the text that is shown.
 */
#include <App/Metadata/AssetType.h>
#include <App/Metadata/MetadataModel.h>

#include <Platform/Photos/Photos.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

namespace app {

namespace {

constexpr std::array kFileFormats = {FileFormat::raw, FileFormat::adobeRaw, FileFormat::tiff,
                                     FileFormat::jpg, FileFormat::heic,     FileFormat::png};

// Packs four letters with the first in the lowest byte, the layout of the codec tag that the video
// reader passes to videoCodec: "avc1" gives 0x31637661. The casts to uint8_t prevent sign
// extension, and the array reference makes a literal of more than four letters fail to compile.
constexpr std::uint32_t fourCC(const char (&c)[5])
{
    return std::uint32_t(std::uint8_t(c[0])) | std::uint32_t(std::uint8_t(c[1])) << 8 |
           std::uint32_t(std::uint8_t(c[2])) << 16 | std::uint32_t(std::uint8_t(c[3])) << 24;
}

struct CodecRow {
    std::uint32_t code;
    VideoCodec codec;
    std::string_view name;
};
constexpr std::array kCodecs = {
    CodecRow{fourCC("hvc1"), VideoCodec::hevc, "HEVC"},
    CodecRow{fourCC("avc1"), VideoCodec::h264, "H.264"},
    CodecRow{fourCC("apch"), VideoCodec::proRes422HQ, "ProRes 422 HQ"},
    CodecRow{fourCC("apcn"), VideoCodec::proRes422, "ProRes 422"},
    CodecRow{fourCC("apcs"), VideoCodec::proRes422LT, "ProRes 422 LT"},
    CodecRow{fourCC("apco"), VideoCodec::proRes422Proxy, "ProRes 422 Proxy"},
};

}  // namespace

std::string_view rawValue(FileFormat format)
{
    switch (format) {
    case FileFormat::raw: return "public.camera-raw-image";
    case FileFormat::adobeRaw: return "com.adobe.raw-image";
    case FileFormat::tiff: return "public.tiff";
    case FileFormat::jpg: return "public.jpeg";
    case FileFormat::heic: return "public.heic";
    case FileFormat::png: return "public.png";
    }
    return {};
}

// Searches by rawValue, so the identifier strings stand in one place for both directions. A format
// added to the enum must also be added to kFileFormats, or it is not found here.
std::optional<FileFormat> fileFormat(std::string_view identifier)
{
    for (auto format : kFileFormats)
        if (rawValue(format) == identifier)
            return format;
    return std::nullopt;
}

std::string label(FileFormat format, bool isProRAW)
{
    switch (format) {
    case FileFormat::raw:
    // Both RAW kinds share a label; the caller's flag alone decides between the two texts.
    case FileFormat::adobeRaw: return isProRAW ? "ProRAW" : "RAW";
    case FileFormat::tiff: return "TIFF";
    case FileFormat::jpg: return "JPG";
    case FileFormat::heic: return "HEIF";
    case FileFormat::png: return "PNG";
    }
    return {};
}

std::optional<VideoCodec> videoCodec(std::uint32_t code)
{
    for (const auto &row : kCodecs)
        if (row.code == code)
            return row.codec;
    return std::nullopt;
}

std::string_view displayName(VideoCodec codec)
{
    for (const auto &row : kCodecs)
        if (row.codec == codec)
            return row.name;
    return {};
}

// Overwrites the view model's fields, so values left from an earlier item do not survive. Missing
// name and sizes become "" and 0, while the optional fields are passed on as they are.
void MetadataModel::apply(MetadataViewModel &to) const
{
    to.type = type.value_or(platform::photos::MediaType::image);
    to.filename = fileName.value_or("");
    to.fileSizeBytes = fileSize;
    to.timestamp = date;
    std::vector<std::string> codecs;
    for (auto format : formats)
        codecs.push_back(label(format, isProRAW.value_or(false)));
    // Must come before the video branch below, which appends to this list through the optional and
    // needs it to hold a value.
    to.codecs = std::move(codecs);
    to.subtypes = mediaSubtypes;
    to.pixelWidth = pixelWidth.value_or(0);
    to.pixelHeight = pixelHeight.value_or(0);
    to.location = location;
    to.device = camera;
    to.lens = MetadataViewModel::LensInfo{lensMake,          lensModel,         lensSerialNumber, lensFocalLength,
                                          lensFocalLength35mm, lensSpecification, digitalZoom};
    std::vector<std::string> extra;
    auto add = [&](const std::optional<std::string> &text) {
        if (text)
            extra.push_back(*text);
    };
    // Tests the model's own optional type, not the defaulted to.type. A model without a type is
    // therefore shown as an image but gets no extra info. The order of the add calls is the order
    // in the list.
    if (type == platform::photos::MediaType::video) {
        // Inside this method the name means the model's field, which hides the free function
        // videoCodec.
        if (videoCodec)
            to.codecs->emplace_back(displayName(*videoCodec));
        add(frameRate);
        add(duration);
        if (videoColorInfo)
            add(videoColorInfo->readableString());
    } else if (type == platform::photos::MediaType::image) {
        add(iso);
        add(shutterSpeed);
        add(exposureBias);
        if (lensFocalLength35mm)
            extra.push_back(std::to_string(*lensFocalLength35mm) + "mm");
        add(fStop);
    }
    if (extra.empty())
        to.extraInfo.reset();
    else
        to.extraInfo = std::move(extra);
}

std::string_view rawValue(AssetType type)
{
    switch (type) {
    case AssetType::raw: return "public.camera-raw-image";
    case AssetType::adobeRaw: return "com.adobe.raw-image";
    case AssetType::tiff: return "public.tiff";
    case AssetType::mov: return "com.apple.quicktime-movie";
    case AssetType::jpg: return "public.jpeg";
    case AssetType::heic: return "public.heic";
    }
    return "";
}

// PNG has no entry among these types, so "public.png" gives nullopt here although fileFormat knows
// it.
std::optional<AssetType> assetType(std::string_view uti)
{
    for (auto type : {AssetType::raw, AssetType::adobeRaw, AssetType::tiff, AssetType::mov, AssetType::jpg, AssetType::heic})
        if (rawValue(type) == uti)
            return type;
    return std::nullopt;
}

std::string uniformTypeIdentifier(const std::filesystem::path &file)
{
    auto ext = file.extension().string();
    // Lower case makes "IMG_1.DNG" match ".dng". The lambda takes an unsigned char because tolower
    // is undefined for negative values, which bytes above 127 could be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::map<std::string, std::string> types = {
        {".dng", "com.adobe.raw-image"},   {".tif", "public.tiff"},      {".tiff", "public.tiff"},
        {".mov", "com.apple.quicktime-movie"}, {".jpg", "public.jpeg"},   {".jpeg", "public.jpeg"},
        {".heic", "public.heic"},          {".heif", "public.heif"},     {".png", "public.png"},
        {".mp4", "public.mpeg-4"},         {".cr2", "public.camera-raw-image"}, {".nef", "public.camera-raw-image"},
        {".arw", "public.camera-raw-image"}, {".gif", "com.compuserve.gif"},
    };
    // An extension outside the table, or none, gives an empty string, which matches no identifier
    // in the look-ups above.
    auto it = types.find(ext);
    return it == types.end() ? std::string() : it->second;
}

std::string uniformTypeIdentifier(const platform::photos::AssetResource &resource)
{
    // The original name is preferred because its extension decides the type; the stored file's
    // path serves only when that name is empty.
    return uniformTypeIdentifier(resource.originalFilename.empty() ? resource.fileURL
                                                                   : std::filesystem::path(resource.originalFilename));
}

bool conformsToRawImage(std::string_view uti)
{
    return uti == "com.adobe.raw-image" || uti == "public.camera-raw-image";
}

}  // namespace app
