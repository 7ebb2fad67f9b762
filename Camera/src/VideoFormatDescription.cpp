/*
 * Describes a video format and treats changes to it as values. A Modification holds one field to
 * set, difference lists the fields in which one format departs from another, and
 * applyingModifications replays such a list on a copy. The free functions map pixel format codes
 * to a chroma subsampling and name it.
 */
#include <Camera/Descriptions.h>
#include <Camera/VideoFormatDescription.h>

#include <fmt/format.h>

namespace camera {

using platform::media::fourCC;

const char *description(ChromaSubsamplingType type)
{
    return type == ChromaSubsamplingType::s420 ? "s420" : "s422";
}

std::optional<ChromaSubsamplingType> chromaSubsampling(platform::media::FourCharCode code)
{
    switch (code) {
    case fourCC("420v"):
    case fourCC("420f"):
    case fourCC("f420"):
    case fourCC("y420"):
    case fourCC("x420"):
    case fourCC("xf20"): return ChromaSubsamplingType::s420;
    case fourCC("422v"):
    case fourCC("422f"):
    case fourCC("x422"):
    case fourCC("xf22"): return ChromaSubsamplingType::s422;
    // A code outside the list has no known subsampling here, which callers must tell apart from
    // 4:2:0 and 4:2:2.
    default: return std::nullopt;
    }
}

VideoFormatDescription::Modification VideoFormatDescription::Modification::resolution(Resolution value)
{
    Modification m;
    m.kind_ = Kind::resolution;
    m.resolution_ = value;
    return m;
}

VideoFormatDescription::Modification VideoFormatDescription::Modification::frameRate(std::int32_t value)
{
    Modification m;
    m.kind_ = Kind::frameRate;
    m.frameRate_ = value;
    return m;
}

// nullopt is a real value here: applying it clears the color space instead of leaving it alone.
VideoFormatDescription::Modification VideoFormatDescription::Modification::colorSpace(std::optional<ColorSpace> value)
{
    Modification m;
    m.kind_ = Kind::colorSpace;
    m.colorSpace_ = value;
    return m;
}

VideoFormatDescription::Modification
VideoFormatDescription::Modification::chromaSubsampling(std::optional<ChromaSubsamplingType> value)
{
    Modification m;
    m.kind_ = Kind::chromaSubsampling;
    m.chroma_ = value;
    return m;
}

void VideoFormatDescription::Modification::apply(VideoFormatDescription &d) const
{
    // Only the member that matches kind_ was set by the factory function, so the others must not
    // be read.
    switch (kind_) {
    case Kind::resolution: d.resolution = resolution_; break;
    case Kind::frameRate: d.frameRate = frameRate_; break;
    case Kind::colorSpace: d.colorSpace = colorSpace_; break;
    case Kind::chromaSubsampling: d.chromaSubsampling = chroma_; break;
    }
}

VideoFormatDescription
VideoFormatDescription::applyingModifications(const std::vector<Modification> &modifications) const
{
    VideoFormatDescription copy = *this;
    // Applied in list order, so of two changes to the same field the later one wins.
    for (const auto &modification : modifications)
        modification.apply(copy);
    return copy;
}

// Takes the values from this object, so the result turns other into this one. If this runs at 30
// fps and other at 60, the list holds frameRate(30). Equal formats give an empty list.
std::vector<VideoFormatDescription::Modification>
VideoFormatDescription::difference(const VideoFormatDescription &other) const
{
    std::vector<Modification> out;
    if (resolution != other.resolution)
        out.push_back(Modification::resolution(resolution));
    if (frameRate != other.frameRate)
        out.push_back(Modification::frameRate(frameRate));
    if (colorSpace != other.colorSpace)
        out.push_back(Modification::colorSpace(colorSpace));
    if (chromaSubsampling != other.chromaSubsampling)
        out.push_back(Modification::chromaSubsampling(chromaSubsampling));
    return out;
}

std::string VideoFormatDescription::description() const
{
    // The free functions need the camera:: prefix because the member called description hides
    // them.
    return fmt::format("{}x{}, {} fps, color space: {}, chroma: {}", resolution.dimensions.width,
                       resolution.dimensions.height, frameRate,
                       colorSpace ? camera::description(*colorSpace) : std::string("nil"),
                       chromaSubsampling ? camera::description(*chromaSubsampling) : "nil");
}

}  // namespace camera
