/*
 * Supplies the tables and value lists behind the hardware controls, and the model that edits which
 * controls a mode has. supportedCaptureControlTypes is the source for what a mode offers, and the
 * settings model subtracts the stored list from it to find the available items. The control
 * descriptions are built afresh from the current value passed in and keep no link to the settings.
 * Edits made in the model stay in memory until save writes them back.
 */
#include <App/HardwareControls/HardwareControls.h>

#include <App/AdjustmentControls/TickValues.h>
#include <App/Settings/AppSettingsProvider.h>

#include <fmt/format.h>

#include <algorithm>

namespace app {

namespace {
// Built once on first use and shared by reference. The two LUT types are not in it, so no mode
// offers them here although they have titles and symbols below.
const std::vector<CaptureControlType> &sharedTypes()
{
    static const std::vector<CaptureControlType> types{CaptureControlType::shutterSpeed, CaptureControlType::iso,
                                                       CaptureControlType::ev,           CaptureControlType::temperature,
                                                       CaptureControlType::focus,        CaptureControlType::zoom};
    return types;
}
}  // namespace

// The order matters: the mode's own types come first, and the settings list shows available items
// in this same order. Photo and video give 6 types, slow shutter 1 + 6 = 7, time-lapse 2 + 6 = 8.
std::vector<CaptureControlType> supportedCaptureControlTypes(CaptureModeType mode)
{
    std::vector<CaptureControlType> out;
    if (mode == CaptureModeType::slowShutter)
        out.push_back(CaptureControlType::slowShutterDuration);
    if (mode == CaptureModeType::timelapse)
        out.insert(out.end(), {CaptureControlType::interval, CaptureControlType::frameCount});
    const auto &shared = sharedTypes();
    out.insert(out.end(), shared.begin(), shared.end());
    return out;
}

const char *identifier(CaptureControlType type)
{
    for (const auto &[t, raw] : kCaptureControlTypeRawValues)
        if (t == type)
            return raw.data();
    return "";
}

const char *title(CaptureControlType type)
{
    // There is no default label, so a compiler that checks enum switches can point out a type
    // added without a title. A value outside the enum gets the empty string.
    switch (type) {
    case CaptureControlType::shutterSpeed: return "Shutter Speed";
    case CaptureControlType::iso: return "ISO";
    case CaptureControlType::ev: return "EV";
    case CaptureControlType::temperature: return "White Balance";
    case CaptureControlType::focus: return "Focus";
    case CaptureControlType::zoom: return "Zoom";
    case CaptureControlType::luts: return "LUT";
    case CaptureControlType::lutIntensity: return "LUT Intensity";
    case CaptureControlType::slowShutterDuration: return "Exposure Duration";
    case CaptureControlType::interval: return "Interval";
    case CaptureControlType::frameCount: return "Frame Count";
    }
    return "";
}

const char *symbolName(CaptureControlType type)
{
    switch (type) {
    case CaptureControlType::shutterSpeed: return "figure.run";
    case CaptureControlType::iso: return "circle.lefthalf.filled.righthalf.striped.horizontal.inverse";
    case CaptureControlType::ev: return "plusminus";
    case CaptureControlType::temperature: return "cloud.sun";
    case CaptureControlType::focus: return "plus.viewfinder";
    case CaptureControlType::zoom: return "viewfinder";
    case CaptureControlType::luts: return "camera.filters";
    case CaptureControlType::lutIntensity: return "slider.horizontal.below.rectangle";
    case CaptureControlType::slowShutterDuration: return "camera.badge.clock";
    case CaptureControlType::interval: return "clock";
    case CaptureControlType::frameCount: return "rectangle.stack";
    }
    return "";
}

std::vector<float> frameCountControlValues()
{
    std::vector<float> values;
    // Both ends are included, which gives 3000 / 30 + 1 = 101 values.
    for (int frames = 0; frames <= 3000; frames += 30)
        values.push_back(float(frames));
    return values;
}

CaptureSliderDescription timelapseIntervalControl(double currentInterval)
{
    // The current value is only narrowed to float, not moved to the nearest tick, so it may lie
    // between two entries of the list.
    return {"Interval", symbolName(CaptureControlType::interval), durationTickValues(), float(currentInterval)};
}

CaptureSliderDescription timelapseFrameCountControl(std::int64_t currentFrames)
{
    return {"Frames", symbolName(CaptureControlType::frameCount), frameCountControlValues(), float(currentFrames)};
}

CaptureIndexPickerDescription slowShutterDurationControl(SlowShutterExposureLength current)
{
    CaptureIndexPickerDescription picker{"Exposure Duration", symbolName(CaptureControlType::slowShutterDuration), {}, 0};
    for (std::size_t i = 0; i < kSlowShutterExposureLengthAllCases.size(); ++i) {
        const auto length = kSlowShutterExposureLengthAllCases[i];
        // Bulb has no fixed length to format, so its title is written out; the others get theirs
        // from TimedShotState.
        picker.indexTitles.push_back(length == SlowShutterExposureLength::bulb
                                         ? std::string("BULB")
                                         : TimedShotState::fromRawValue(rawValue(length)).title());
        // selectedIndex starts at 0 and changes only on a match. Four seconds gives 3, while a
        // length that is not in the list leaves 0, the same index as the first entry.
        if (length == current)
            picker.selectedIndex = int(i);
    }
    return picker;
}

std::optional<SlowShutterExposureLength> slowShutterDurationAt(int index)
{
    // Negative numbers are refused before the cast to an unsigned type. The index must come from
    // the same table slowShutterDurationControl walks, so that a picker row maps back to its own
    // length.
    if (index < 0 || std::size_t(index) >= kSlowShutterExposureLengthAllCases.size())
        return std::nullopt;
    return kSlowShutterExposureLengthAllCases[std::size_t(index)];
}

CaptureControlSettingsViewModel::CaptureControlSettingsViewModel(std::shared_ptr<AppSettingsProvider> settings,
                                                                 CaptureModeType mode, int maxControlCount)
    : settings_(std::move(settings)), mode_(mode), maxControlCount_(maxControlCount)
{
    // Fills both lists at once, so settings must not be null when the model is constructed.
    setCaptureMode(mode);
}

std::string CaptureControlSettingsViewModel::title() const
{
    const char *name = "Photo";
    switch (mode_) {
    case CaptureModeType::photo: name = "Photo"; break;
    case CaptureModeType::video: name = "Video"; break;
    case CaptureModeType::slowShutter: name = "Slow Shutter"; break;
    case CaptureModeType::timelapse: name = "Timelapse"; break;
    }
    return fmt::format("Active Controls ({})", name);
}

std::string CaptureControlSettingsViewModel::maximumReachedText() const
{
    return fmt::format("The camera button cannot have more than {} controls", maxControlCount_);
}

void CaptureControlSettingsViewModel::setCaptureMode(CaptureModeType mode)
{
    mode_ = mode;
    // Replaces the active list, so edits to the previous mode are lost unless save ran first. The
    // stored order is kept, and a stored type the mode does not offer stays active, since only the
    // available list is filtered.
    active_ = settings_->captureModeSettings(mode).captureControlTypes();
    available_.clear();
    for (auto type : supportedCaptureControlTypes(mode))
        if (std::find(active_.begin(), active_.end(), type) == active_.end())
            available_.push_back(type);
}

std::vector<CaptureModeType> CaptureControlSettingsViewModel::modesOffered()
{
    return {kCaptureModeTypeAllCases.begin(), kCaptureModeTypeAllCases.end()};
}

void CaptureControlSettingsViewModel::save() const
{
    // Writes the list as it stands to the mode selected now; the minimum and maximum counts are
    // only handed out by the accessors and not applied here.
    settings_->captureModeSettings(mode_).setCaptureControlTypes(active_);
}

}  // namespace app
