#pragma once
// The light view of the app's preset files that both extensions read: each file's
// name, capture mode and id, listed newest file first, and the model through which
// a preset widget sees that list and the preset it stands for.
//
// Readers of the shared folder fail quietly: no folder, a folder that cannot be
// listed, or a file that cannot be read or does not decode gives an empty or a
// shorter list, never an error or a log line. Nothing in the folder is ever written.
//
// Order: the files whose creation date the file system reports come first, newest
// first; the files without one after them; files of the same date (or both undated)
// by name. So the listing is one order whatever the folder's listing order.
//
// Thread rules: plain functions over the calling thread; a model is used by one
// thread at a time.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace extensions {

// The summary of one preset file.
struct WidgetPreset {
    std::string name;
    std::int64_t captureMode = 0;  // the raw value of the app's capture mode, 0 to 3
    double id = 0;

    // The image standing for a capture mode: "ico_camera", "ico_video",
    // "ico_slow_shutter", "ico_timelapse" for 0 to 3; none for any other number.
    static std::optional<std::string_view> icon(std::int64_t captureMode);

    friend bool operator==(const WidgetPreset &, const WidgetPreset &) = default;
};

// Reads {"name": text, "captureMode": integer, "id": number}; every other key is
// ignored. None when the bytes are not such an object (a missing key, a key of
// another JSON type, a capture mode that is not an integer).
std::optional<WidgetPreset> decodeWidgetPreset(std::string_view bytes);
// The three keys in the order "name", "captureMode", "id".
std::string encodeWidgetPreset(const WidgetPreset &preset);

// The files larger than this are not read (the app's preset files are far smaller).
inline constexpr std::uintmax_t kMaxWidgetPresetFileBytes = 1024 * 1024;

// A file's creation date; none when the file system does not report one.
using CreationDate = std::function<std::optional<std::chrono::system_clock::time_point>(const std::filesystem::path &)>;
// The creation ("birth") time of statx; none when the file system keeps none.
std::optional<std::chrono::system_clock::time_point> fileCreationDate(const std::filesystem::path &file);

// The app group's presets folder, "<app group container>/presets".
std::filesystem::path widgetPresetsFolder();

// Every non-hidden entry of `folder` (one level) whose contents decode, in the order
// above. `creationDate` is the file system's unless a test gives its own.
std::vector<WidgetPreset> loadWidgetPresets(const std::filesystem::path &folder,
                                            const CreationDate &creationDate = fileCreationDate);
// The same over widgetPresetsFolder().
std::vector<WidgetPreset> loadWidgetPresets();

// The presets stored under `names` ("<folder>/<name>.json"), in the order of the
// names; a name the app's store would refuse (it could name no preset file: "/",
// "..", a hidden name, …), a missing or undecodable file yields nothing. A name given
// twice yields its preset twice; each preset keeps the name inside its file.
std::vector<WidgetPreset> loadWidgetPresets(std::span<const std::string> names, const std::filesystem::path &folder);
std::vector<WidgetPreset> loadWidgetPresetsNamed(std::span<const std::string> names);

// What a preset widget's views read: the listing and the configured name.
class PresetWidgetModel {
public:
    PresetWidgetModel() = default;
    explicit PresetWidgetModel(std::optional<std::string> selectedPresetName)
        : selectedPresetName(std::move(selectedPresetName))
    {
    }

    std::vector<WidgetPreset> presets;
    std::optional<std::string> selectedPresetName;
    int numberOfPresetsToShow = 2;

    // The preset of exactly the configured name; else (no name, or no preset of it)
    // the first of the list, the newest; none for an empty list.
    std::optional<WidgetPreset> selectedPreset() const;
};

}  // namespace extensions
