// ICC profiles of still files (exiv2, libheif) and their pixels turned into sRGB (lcms2).

#include <Platform/Media/ColorManagement.h>
#include <Platform/Media/StillImage.h>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

namespace platform::media {

namespace {

// Judges by the box type alone: in an ISO media file bytes 0 to 3 hold the first box's size and
// bytes 4 to 7 its type. The brand that follows is not looked at, so other files of that family
// also go to libheif and end with no profile when it refuses them.
bool isHeif(std::span<const std::uint8_t> file)
{
    return file.size() >= 12 && std::equal(file.begin() + 4, file.begin() + 8, "ftyp");
}

std::vector<std::uint8_t> heifProfile(std::span<const std::uint8_t> file)
{
    // The context reads the caller's bytes in place, so `file` has to stay alive until it is
    // freed. It is declared before `handle` so that the handle is released first.
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr).code !=
                        heif_error_Ok)
        return {};
    heif_image_handle *raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(raw, heif_image_handle_release);
    // libheif reports size 0 when the image has no ICC profile, for example when its colours are
    // only given as code points.
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
    std::vector<std::uint8_t> profile(size);
    if (size == 0 || heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// A transform from one profile into sRGB for 3- or 4-byte pixels, kept for the
// profiles seen last (making one costs more than turning a thumbnail).
class Transforms {
public:
    // The instance is never deleted, so threads still converting while statics are destroyed at
    // exit find it intact.
    static Transforms &shared()
    {
        static Transforms &transforms = *new Transforms;
        return transforms;
    }

    // Null when the profile cannot be read as an RGB profile.
    std::shared_ptr<void> transform(std::span<const std::uint8_t> profile, int bytesPerPixel)
    {
        // Held while a transform is made too, so two threads asking for the same new profile make
        // it once. The pixels themselves are converted outside the lock.
        std::lock_guard lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (it->bytesPerPixel == bytesPerPixel && std::equal(it->profile.begin(), it->profile.end(),
                                                                 profile.begin(), profile.end())) {
                // splice relinks the node without copying the profile; the loop is left at once,
                // so the changed order does not matter to it.
                kept_.splice(kept_.begin(), kept_, it);
                return kept_.front().transform;
            }
        cmsHPROFILE from = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
        if (!from)
            return nullptr;
        // The pixels are laid out as RGB, so a grey or CMYK profile would read the wrong number of
        // channels.
        if (cmsGetColorSpace(from) != cmsSigRgbData) {
            cmsCloseProfile(from);
            return nullptr;
        }
        cmsHPROFILE to = cmsCreate_sRGBProfile();
        const cmsUInt32Number format = bytesPerPixel == 4 ? TYPE_RGBA_8 : TYPE_RGB_8;
        // A fourth byte (alpha) is copied through as it is.
        cmsHTRANSFORM made = cmsCreateTransform(from, format, to, format, INTENT_RELATIVE_COLORIMETRIC,
                                                bytesPerPixel == 4 ? cmsFLAGS_COPY_ALPHA : 0);
        // A finished lcms2 transform no longer needs its profiles. Closing them before the null
        // check releases them on both paths.
        cmsCloseProfile(from);
        cmsCloseProfile(to);
        if (!made)
            return nullptr;
        std::shared_ptr<void> transform(made, [](void *t) { cmsDeleteTransform(t); });
        kept_.push_front({std::vector<std::uint8_t>(profile.begin(), profile.end()), bytesPerPixel, transform});
        // A fifth entry pushes out the one used longest ago. A caller still converting with it
        // holds its own reference, so it is deleted only after that.
        if (kept_.size() > 4)
            kept_.pop_back();
        return transform;
    }

private:
    struct Kept {
        std::vector<std::uint8_t> profile;
        int bytesPerPixel;
        std::shared_ptr<void> transform;
    };
    std::mutex mutex_;
    std::list<Kept> kept_;  // guarded by mutex_, the last used first
};

}  // namespace

// An empty result stands for a file without a profile and for one that cannot be read alike;
// convertToSRGB takes an empty profile as nothing to do.
std::vector<std::uint8_t> embeddedIccProfile(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return {};
    if (isHeif(file))
        return heifProfile(file);
    // The log level is global to Exiv2, so muting it here affects other users of the library in
    // the process as well.
    static std::once_flag quiet;
    std::call_once(quiet, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!image.get())
            return {};
        image->readMetadata();
        if (!image->iccProfileDefined())
            return {};
        const auto *profile = image->iccProfile();
        return std::vector<std::uint8_t>(profile->pData_, profile->pData_ + profile->size_);
    } catch (const std::exception &) {
        return {};
    }
}

// Returns false only when the profile gives no transform, and the pixels are then untouched. True
// also covers the cases where nothing is converted, such as an empty profile or a pixel size other
// than 3 or 4 bytes.
bool convertToSRGB(std::uint8_t *pixels, int width, int height, std::size_t bytesPerRow, int bytesPerPixel,
                   std::span<const std::uint8_t> profile)
{
    if (profile.empty() || !pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return true;
    const auto &srgb = iccProfile(ColorProfile::sRGB);
    // Only a byte-for-byte match is skipped; an sRGB profile written by other software goes
    // through lcms2.
    if (std::equal(profile.begin(), profile.end(), srgb.begin(), srgb.end()))
        return true;
    const auto transform = Transforms::shared().transform(profile, bytesPerPixel);
    if (!transform)
        return false;
    // Works in place, which the equal formats and row strides of input and output allow. The two
    // zeros are plane strides, which interleaved pixels do not use.
    cmsDoTransformLineStride(transform.get(), pixels, pixels, cmsUInt32Number(width), cmsUInt32Number(height),
                             cmsUInt32Number(bytesPerRow), cmsUInt32Number(bytesPerRow), 0, 0);
    return true;
}

}  // namespace platform::media
