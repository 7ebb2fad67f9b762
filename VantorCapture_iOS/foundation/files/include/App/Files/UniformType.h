#pragma once
// Content types of files (uniform type identifiers) and their conformance, told by
// the file name's extension (case-insensitive). A file whose extension names no
// known type has no content type.

#include <optional>
#include <string>
#include <string_view>

namespace app {

class UniformType {
public:
    static const UniformType item;       // "public.item": everything
    static const UniformType content;    // "public.content"
    static const UniformType data;       // "public.data"
    static const UniformType image;      // "public.image"
    static const UniformType movie;      // "public.movie"
    static const UniformType text;       // "public.text"
    static const UniformType json;       // "public.json"
    static const UniformType jpeg;       // "public.jpeg"
    static const UniformType heic;       // "public.heic"
    static const UniformType heif;       // "public.heif"
    static const UniformType png;        // "public.png"
    static const UniformType tiff;       // "public.tiff"
    static const UniformType rawImage;   // "com.adobe.raw-image" (DNG)
    static const UniformType quickTimeMovie;  // "com.apple.quicktime-movie"
    static const UniformType mpeg4Movie;      // "public.mpeg-4"
    static const UniformType cubeLUT;    // "com.vantor.cube-lut" (.cube), a kind of data

    // The type of a file name's extension ("look.CUBE" → cubeLUT); none when unknown.
    static std::optional<UniformType> forFilename(std::string_view filename);
    static std::optional<UniformType> forExtension(std::string_view extension);

    const std::string &identifier() const { return identifier_; }
    // Whether this type is `other` or one of its kinds ("public.jpeg" conforms to
    // "public.image", "public.data" and "public.item").
    bool conforms(const UniformType &other) const;

    bool operator==(const UniformType &o) const { return identifier_ == o.identifier_; }

private:
    explicit UniformType(std::string identifier) : identifier_(std::move(identifier)) {}
    std::string identifier_;
};

}  // namespace app
