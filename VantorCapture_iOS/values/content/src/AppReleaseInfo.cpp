#include <App/ContentValues/AppReleaseInfo.h>

namespace app {

std::string_view rawValue(AppFeatureType type)
{
    switch (type) {
    case AppFeatureType::general: return "general";
    case AppFeatureType::photo: return "photo";
    case AppFeatureType::video: return "video";
    case AppFeatureType::slowShutter: return "slow shutter";
    case AppFeatureType::timelapse: return "timelapse";
    case AppFeatureType::gallery: return "gallery";
    case AppFeatureType::bugfix: return "bugfix";
    }
    return "general";
}

std::string_view sectionTitle(AppFeatureType type)
{
    switch (type) {
    case AppFeatureType::general: return "General";
    case AppFeatureType::photo: return "Photo";
    case AppFeatureType::video: return "Video";
    case AppFeatureType::slowShutter: return "Slow Shutter";
    case AppFeatureType::timelapse: return "Timelapse";
    case AppFeatureType::gallery: return "Gallery";
    case AppFeatureType::bugfix: return "Bug Fixes";
    }
    return "General";
}

std::string_view sectionIcon(AppFeatureType type)
{
    switch (type) {
    case AppFeatureType::general: return "ico_settings_vantor_logo";
    case AppFeatureType::photo: return "ico_camera";
    case AppFeatureType::video: return "ico_video";
    case AppFeatureType::slowShutter: return "ico_slow_shutter";
    case AppFeatureType::timelapse: return "ico_timelapse";
    case AppFeatureType::gallery: return "gallery_whats_new";
    case AppFeatureType::bugfix: return "ico_bug";
    }
    return "ico_settings_vantor_logo";
}

std::optional<AppFeatureType> appFeatureType(std::string_view raw)
{
    for (const AppFeatureType type : kAppFeatureTypes)
        if (rawValue(type) == raw)
            return type;
    return std::nullopt;
}

std::string_view rawValue(ReleaseAnnouncer announcer)
{
    switch (announcer) {
    case ReleaseAnnouncer::mara: return "Mara";
    case ReleaseAnnouncer::jonas: return "Jonas";
    case ReleaseAnnouncer::priya: return "Priya";
    }
    return "Mara";
}

std::optional<ReleaseAnnouncer> releaseAnnouncer(std::string_view raw)
{
    for (const ReleaseAnnouncer announcer : kReleaseAnnouncers)
        if (rawValue(announcer) == raw)
            return announcer;
    return std::nullopt;
}

}  // namespace app
