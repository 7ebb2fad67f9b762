/*
 * Maps file extensions to type identifiers and answers whether one type is a kind of another.
 * forFilename cuts off the extension and hands it to forExtension, which looks it up in
 * kExtensions; conforms then climbs kParents one row at a time towards the root. Only names are
 * examined, never file contents. The tables and the constants are tied together by the spelling of
 * the identifiers, so a new type has to be written the same way in each.
 */
#include <App/Files/UniformType.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace app {

// A constant without a row in kParents conforms to itself and nothing else.
const UniformType UniformType::item("public.item");
const UniformType UniformType::content("public.content");
const UniformType UniformType::data("public.data");
const UniformType UniformType::image("public.image");
const UniformType UniformType::movie("public.movie");
const UniformType UniformType::text("public.text");
const UniformType UniformType::json("public.json");
const UniformType UniformType::jpeg("public.jpeg");
const UniformType UniformType::heic("public.heic");
const UniformType UniformType::heif("public.heif");
const UniformType UniformType::png("public.png");
const UniformType UniformType::tiff("public.tiff");
const UniformType UniformType::rawImage("com.adobe.raw-image");
const UniformType UniformType::quickTimeMovie("com.apple.quicktime-movie");
const UniformType UniformType::mpeg4Movie("public.mpeg-4");
const UniformType UniformType::cubeLUT("com.vantor.cube-lut");

namespace {

// Each type with the type it is a kind of; "public.item" is the root.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kParents{{
    {"public.content", "public.item"},
    {"public.data", "public.item"},
    {"public.image", "public.data"},
    {"public.movie", "public.data"},
    {"public.text", "public.data"},
    {"public.json", "public.text"},
    {"public.jpeg", "public.image"},
    {"public.heif", "public.image"},
    {"public.heic", "public.heif"},
    {"public.png", "public.image"},
    {"public.tiff", "public.image"},
    {"com.adobe.raw-image", "public.image"},
    {"com.apple.quicktime-movie", "public.movie"},
    {"public.mpeg-4", "public.movie"},
    {"com.vantor.cube-lut", "public.data"},
}};

// Images and movies are content too (a second parent).
bool isContent(std::string_view id)
{
    // kParents holds one parent per type, so this second link is tested at each step of the climb
    // in conforms. Subtypes get it by passing through these three: "public.json" reaches
    // "public.text".
    return id == "public.image" || id == "public.movie" || id == "public.text";
}

// Keys are lower case and have no dot. The count must match the rows: a spare slot would be an
// empty pair, which the empty extension of "a." would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kExtensions{{
    {"jpg", "public.jpeg"},  {"jpeg", "public.jpeg"},    {"heic", "public.heic"},
    {"heif", "public.heif"}, {"png", "public.png"},      {"tif", "public.tiff"},
    {"tiff", "public.tiff"}, {"dng", "com.adobe.raw-image"}, {"mov", "com.apple.quicktime-movie"},
    {"mp4", "public.mpeg-4"}, {"m4v", "public.mpeg-4"},   {"cube", "com.vantor.cube-lut"},
    {"json", "public.json"}, {"txt", "public.text"},
}};

}  // namespace

std::optional<UniformType> UniformType::forExtension(std::string_view extension)
{
    std::string lower(extension);
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto &[ext, id] : kExtensions) {
        if (ext == lower)
            return UniformType(std::string(id));
    }
    return std::nullopt;
}

std::optional<UniformType> UniformType::forFilename(std::string_view filename)
{
    // The last dot counts, so "x.tar.gz" is looked up as "gz", which has no row and gives no type.
    const auto dot = filename.rfind('.');
    // No extension, or a hidden file's name without one (".cube").
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return forExtension(filename.substr(dot + 1));
}

bool UniformType::conforms(const UniformType &other) const
{
    // A HEIC climbs heic, heif, image, data, item, and then stops because the root has no row. The
    // table must stay free of cycles, or a failed match would never end.
    for (std::string_view id = identifier_; !id.empty();) {
        if (id == other.identifier_ || (isContent(id) && other.identifier_ == "public.content"))
            return true;
        const auto parent = std::find_if(kParents.begin(), kParents.end(), [&](const auto &p) { return p.first == id; });
        id = parent == kParents.end() ? std::string_view{} : parent->second;
    }
    return false;
}

}  // namespace app
