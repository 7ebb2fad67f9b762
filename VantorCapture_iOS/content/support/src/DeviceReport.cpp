/*
 * Turns the app's settings and a set of device facts into the lines of a plain-text report.
 * deviceReportLines() goes through the sections in a fixed order and lets a small collector append
 * headings and "label: value" lines, with enum values spelled by the helpers above it. The caller
 * can replace how a storage preference is read and how it is worded; otherwise the settings and
 * storageText() are used. The lines are returned unjoined.
 */
#include <App/Support/Diagnostics.h>

#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/SettingsProviders.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace app {
namespace {

namespace fs = std::filesystem;

// The overloads are picked by the enum's type, so a call site needs only the value. The switch has
// no default, which lets compilers warn about an enumerator without a case; the return after it
// catches values outside the enum.
const char *name(CaptureModeType v)
{
    switch (v) {
    case CaptureModeType::photo: return "photo";
    case CaptureModeType::video: return "video";
    case CaptureModeType::slowShutter: return "slowShutter";
    case CaptureModeType::timelapse: return "timelapse";
    }
    return "unknown";
}
// The one-line overloads test a single enumerator and give the other word for everything else:
// here whatever is not heif reads "jpeg". An enum that gains a third value needs a switch instead.
const char *name(StandardPhotoCodec v) { return v == StandardPhotoCodec::heif ? "heif" : "jpeg"; }
const char *name(camera::PhotoCodecType v)
{
    switch (v) {
    case camera::PhotoCodecType::jpeg: return "jpeg";
    case camera::PhotoCodecType::heif: return "heif";
    case camera::PhotoCodecType::tiff: return "tiff";
    case camera::PhotoCodecType::raw: return "raw";
    case camera::PhotoCodecType::proRaw: return "proRaw";
    }
    return "unknown";
}
const char *name(VideoCodecMode v) { return v == VideoCodecMode::standard ? "standard" : "proRes"; }
const char *name(StandardVideoFormat v) { return v == StandardVideoFormat::hevc ? "hevc" : "h264"; }
const char *name(ProResVideoFormat v)
{
    switch (v) {
    case ProResVideoFormat::proRes422HQ: return "proRes422HQ";
    case ProResVideoFormat::proRes422: return "proRes422";
    case ProResVideoFormat::proRes422LT: return "proRes422LT";
    case ProResVideoFormat::proRes422Proxy: return "proRes422Proxy";
    }
    return "unknown";
}
const char *name(RAWPhotoFormat v) { return v == RAWPhotoFormat::raw ? "raw" : "rawPlusJpg"; }
const char *name(ProRAWPhotoFormat v) { return v == ProRAWPhotoFormat::proRaw ? "proRaw" : "proRawPlusJpg"; }
const char *name(PreferredPhotoSize v) { return v == PreferredPhotoSize::mp12 ? "mp12" : "mp48"; }
const char *name(ColorSpace v)
{
    switch (v) {
    case ColorSpace::standard: return "standard";
    case ColorSpace::hdr: return "hdr";
    case ColorSpace::wide: return "wide";
    case ColorSpace::appleLog: return "appleLog";
    }
    return "unknown";
}
const char *name(FPSMode v) { return v == FPSMode::NTSC ? "NTSC" : "PAL"; }
const char *name(VideoBitrate v)
{
    switch (v) {
    case VideoBitrate::suggested: return "suggested";
    case VideoBitrate::high: return "high";
    case VideoBitrate::extreme: return "extreme";
    }
    return "unknown";
}
const char *name(camera::SampleRate v) { return v == camera::SampleRate::k44_1 ? "k44_1" : "k48"; }
const char *name(camera::BitDepth v) { return v == camera::BitDepth::b16 ? "b16" : "b24"; }
const char *name(camera::MicrophoneLocation v)
{
    switch (v) {
    case camera::MicrophoneLocation::front: return "front";
    case camera::MicrophoneLocation::back: return "back";
    case camera::MicrophoneLocation::bottom: return "bottom";
    case camera::MicrophoneLocation::top: return "top";
    case camera::MicrophoneLocation::none: return "none";
    }
    return "unknown";
}
const char *caseName(CameraFeedGuides v)
{
    switch (v) {
    case CameraFeedGuides::none: return "none";
    case CameraFeedGuides::square: return "square";
    case CameraFeedGuides::thirds: return "thirds";
    case CameraFeedGuides::golden: return "golden";
    case CameraFeedGuides::tenByTen: return "tenByTen";
    }
    return "unknown";
}
const char *name(VolumeButtonHoldMode v)
{
    switch (v) {
    case VolumeButtonHoldMode::off: return "off";
    case VolumeButtonHoldMode::up: return "up";
    case VolumeButtonHoldMode::down: return "down";
    }
    return "unknown";
}
const char *name(FocusPeakingColor v)
{
    switch (v) {
    case FocusPeakingColor::green: return "green";
    case FocusPeakingColor::blue: return "blue";
    case FocusPeakingColor::red: return "red";
    case FocusPeakingColor::yellow: return "yellow";
    case FocusPeakingColor::white: return "white";
    case FocusPeakingColor::matchTheme: return "matchTheme";
    }
    return "unknown";
}
const char *truth(bool v) { return v ? "true" : "false"; }

// Goes by the number behind the enum: 2 reads "Balanced", and a value outside 1 to 3, such as 0,
// reads "Unknown".
std::string photoQualityText(QualityPrioritization q)
{
    switch (std::int32_t(q)) {
    case 1: return "Speed";
    case 2: return "Balanced";
    case 3: return "Quality";
    default: return "Unknown";
    }
}

// Spells the value out as a nested structure: 1920 by 1080 gives "Resolution(dimensions:
// VideoDimensions(width: 1920, height: 1080))".
std::string resolutionDump(const camera::Resolution &r)
{
    return fmt::format("Resolution(dimensions: VideoDimensions(width: {}, height: {}))", r.dimensions.width,
                       r.dimensions.height);
}

// A plain count without unit or grouping. Zero is a known value and reads "0"; only a missing one
// reads "unknown".
std::string bytes(const std::optional<std::int64_t> &v)
{
    return v ? std::to_string(*v) : std::string("unknown");
}

// Keeps lines in the order of the calls. A value belongs to the section opened last, so section()
// has to come before its value() calls.
class Report {
public:
    explicit Report() { lines.push_back("Device Configuration"); }
    // "Formats" becomes "FORMATS" with seven dashes below. The blank line before a heading is a
    // newline inside the same string, so one element of the list can span two printed lines. Only
    // the letters a to z are raised, whatever the locale.
    void section(const std::string &title)
    {
        std::string upper = title;
        for (char &c : upper)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        lines.push_back("\n" + upper);
        lines.push_back(std::string(title.size(), '-'));
    }
    void value(const std::string &label, const std::string &text) { lines.push_back(label + ": " + text); }
    std::vector<std::string> lines;
};

}  // namespace

// Writes the shortest text that reads back as the same float, independent of the locale, and marks
// whole numbers as fractional: 1 gives "1.0", -1 gives "-1.0" and 0.85 stays "0.85".
std::string batteryLevelText(float level)
{
    char buffer[64];
    // The buffer is far longer than the shortest form of any float, so the error code is not
    // looked at.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, level);
    std::string s(buffer, r.ptr);
    // Text with an exponent, such as "1e+20", is left as it is, and infinity and NaN get no ".0"
    // because they are not finite.
    if (std::isfinite(level) && s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// The camera roll wins even when a custom directory is set as well. A custom directory without a
// resolved folder is reported as unreachable, and its free space is not asked for.
std::string storageText(const MediaStoragePreference &preference)
{
    if (preference.saveToCameraRoll || !preference.customDirectory)
        return "Camera Roll";
    const auto &folder = preference.customDirectory->url;
    if (!folder)
        return "Custom (unreachable)";
    std::string out = "Custom";
    if (preference.isExternalDrivePath())
        out += " (external)";
    std::error_code ec;
    // The overload with an error code does not throw for a file system error, so a folder that
    // cannot be queried reads "unknown" and the report goes on. Otherwise the bytes available
    // follow: "Custom (external) – 52428800".
    const auto space = fs::space(*folder, ec);
    out += " \u2013 ";
    out += ec ? std::string("unknown") : std::to_string(space.available);
    return out;
}

// Both callbacks may be empty. `preference` replaces where a storage preference is read from,
// `storage` how it is put into words, and one can be given without the other.
std::vector<std::string> deviceReportLines(const KeyValueAppSettingsProvider &settings, const DiagnosticsFacts &facts,
                                           const std::function<std::string(const MediaStoragePreference &)> &storage,
                                           const StoragePreferenceReader &preference)
{
    const auto storageOf = [&](const MediaStoragePreference &p) { return storage ? storage(p) : storageText(p); };
    const auto &shared = settings.shared();
    const auto &photo = settings.photo();
    const auto &video = settings.video();
    const auto &viewfinder = settings.viewfinder();
    Report r;
    r.section("Device Info");
    r.value("Model", facts.modelName);
    r.value("OS Version", facts.osVersion);
    r.value("Kernel", facts.kernel);
    r.value("Desktop Session", facts.desktopSession);
    r.value("App Version", facts.appShortVersion + " (" + facts.appBuild + ")");
    // The line is written even when there is no user ID, so the layout of the section does not
    // change.
    r.value("User ID", settings.general().userID().value_or("unknown"));
    r.value("Storage Free (important)", bytes(facts.freeImportant));
    r.value("Storage Free (opportunistic)", bytes(facts.freeOpportunistic));
    r.value("Storage Free (total)", bytes(facts.freeTotal));
    r.value("Battery Level", batteryLevelText(facts.batteryLevel));
    r.value("Low Power", truth(facts.lowPower));

    r.section("Storage Preferences");
    // Either one line per capture mode or a single global line, never both.
    if (shared.perModeStorageLocations()) {
        const std::pair<const char *, CaptureModeType> modes[] = {{"Photo", CaptureModeType::photo},
                                                                  {"Video", CaptureModeType::video},
                                                                  {"Slow Shutter", CaptureModeType::slowShutter},
                                                                  {"Timelapse", CaptureModeType::timelapse}};
        // With a reader given, the settings' own location is not touched; without one, it is taken
        // through refreshStaleBookmark().
        for (const auto &[label, mode] : modes)
            r.value(label, storageOf(preference ? preference(mode)
                                                : settings.captureModeSettings(mode).storageLocation().refreshStaleBookmark()));
    } else {
        // The reader is asked with no mode here, which stands for the global location.
        r.value("Global", storageOf(preference ? preference(std::nullopt)
                                               : shared.globalStorageLocation().refreshStaleBookmark()));
    }

    // The heading is left out both when the devices are unknown and when the list is empty, so the
    // report does not tell these two apart.
    if (facts.externalDevices && !facts.externalDevices->empty()) {
        r.section("Available External Storage");
        for (const auto &d : *facts.externalDevices)
            r.value(d.name.value_or("unknown") + (d.notRecommendedForCapture ? "*" : ""),
                    fmt::format("{} of {} available", d.freeBytes, d.totalBytes));
    }

    r.section("Capture Configuration");
    r.value("Capture Mode", name(settings.captureMode()));
    r.value("Camera", shared.cameraDevice().description());
    const auto lens = shared.vantorLens();
    const std::string lensName = lens ? displayNameWithSeries(*lens) : std::string();
    // A lens whose name is empty is reported as "none", just like no lens at all.
    r.value("Vantor Lens", lens && !lens->name.empty() ? lensName : "none");

    r.section("Formats");
    r.value("Standard Photo Codec", name(shared.standardPhotoCodec()));
    r.value("Photo Codec", name(photo.photoCodec()));
    r.value("Video Mode", name(video.videoCodecMode()));
    r.value("Video Format", name(video.standardVideoFormat()));
    r.value("ProRes Video Format", name(video.proResVideoFormat()));
    r.value("RAW Format", name(shared.rawFormat()));
    r.value("ProRAW Format", name(shared.proRAWFormat()));

    r.section("Photo Settings");
    r.value("Photo Quality", photoQualityText(shared.photoQuality()));
    const auto compression = shared.photoCompression();
    // The percentage is cut, not rounded: 0.5 gives "50%" and 0.999 gives "99%". Without a
    // compression setting the line reads "Default".
    r.value("Compression Quality",
            compression ? std::to_string(int(compression->compressionQuality * 100)) + "%" : std::string("Default"));
    r.value("Megapixel Preference", name(photo.preferredPhotoSize()));
    r.value("Bracketing", truth(shared.bracketingEnabled()));
    r.value("Prioritize Faster Shooting", truth(photo.prioritizeFastCapture()));
    r.value("Mirror Front Camera", truth(shared.mirrorFrontCamera()));

    r.section("Video Settings");
    r.value("Resolution", resolutionDump(video.resolution()));
    r.value("Frame Rate", fmt::format("VideoFrameRate(fps: {})", video.frameRate().fps));
    r.value("Color Space", name(video.colorSpace()));
    // Uses displayText() rather than a fixed word, so this line changes whenever that wording
    // does.
    r.value("Stabilization", std::string(displayText(video.stabilization())));
    r.value("FPS Mode", name(video.fpsMode()));
    r.value("Bitrate", name(video.videoBitrate()));

    r.section("Timelapse Settings");
    // The label "Resolution" also occurs under the video settings, so only the heading above tells
    // the two apart.
    r.value("Resolution", resolutionDump(settings.timelapse().resolution()));
    r.value("Photo Format", name(settings.timelapse().codec()));

    r.section("Audio Settings");
    // Read once, so the five lines below describe the same configuration.
    const auto audio = video.audioConfiguration();
    r.value("Sample Rate", name(audio.sampleRate));
    r.value("Bit Depth", name(audio.bitDepth));
    r.value("Stereo", truth(audio.stereo));
    r.value("Built-in Mic", name(audio.preferMicLocation));
    r.value("Bluetooth Mic", truth(audio.allowBluetooth));

    // Draws on three groups of settings: the volume lines come from the shared ones, the RGB
    // histogram and waveform from video, the rest from the viewfinder.
    r.section("Viewfinder Settings");
    r.value("Grid", caseName(viewfinder.guidesMode()));
    r.value("Volume Shutter", truth(shared.volumeShutterEnabled()));
    r.value("Volume Hold", name(shared.volumeHoldMode()));
    r.value("Focus Peaking", truth(viewfinder.focusPeakingEnabled()));
    r.value("Focus Peaking Color", name(viewfinder.focusPeakingColor()));
    r.value("Highlight Clipping", truth(viewfinder.highlightClippingEnabled()));
    r.value("Shadow Clipping", truth(viewfinder.shadowClippingEnabled()));
    r.value("Histogram", truth(viewfinder.histogramEnabled()));
    r.value("RGB Histogram", truth(video.rgbHistogramEnabled()));
    r.value("Waveform", truth(video.waveformEnabled()));
    return r.lines;
}

}  // namespace app
