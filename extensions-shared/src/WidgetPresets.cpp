/*
 * Turns preset files into short summaries and picks the one a widget shows. Both loaders go
 * through readPresetFile, which checks and reads a file and hands its bytes to decodeWidgetPreset;
 * a failure at either step drops that file alone. The folder loader sorts the paths before
 * reading, while the loader by names keeps the caller's order. selectedPreset falls back to the
 * front of its list, so it depends on the newest-first order. No state is shared between calls.
 */
#include <ExtensionsShared/WidgetPresets.h>

#include <App/PresetStore/PresetModel.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <tuple>

namespace fs = std::filesystem;

namespace extensions {

namespace {

// The index is the raw capture mode, so the order of the entries matters.
constexpr std::array<std::string_view, 4> kModeIcons = {"ico_camera", "ico_video", "ico_slow_shutter", "ico_timelapse"};

// The whole file when it is a plain file of at most kMaxWidgetPresetFileBytes.
std::optional<std::string> readSmallFile(const fs::path &file)
{
    // Tested before opening, since a folder cannot be read as a file and opening a named pipe
    // could block. The error_code overloads keep file system errors from throwing.
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    // The limit is checked before a buffer of this size is allocated.
    const auto size = fs::file_size(file, error);
    if (error || size > kMaxWidgetPresetFileBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), std::streamsize(size));
    // A file that shrank after its size was taken gives fewer bytes and is refused, not returned
    // with trailing zeros.
    if (in.gcount() != std::streamsize(size))
        return std::nullopt;
    return bytes;
}

std::optional<WidgetPreset> readPresetFile(const fs::path &file)
{
    const auto bytes = readSmallFile(file);
    return bytes ? decodeWidgetPreset(*bytes) : std::nullopt;
}

}  // namespace

std::optional<std::string_view> WidgetPreset::icon(std::int64_t captureMode)
{
    // Compared as signed numbers, so -1 is refused here and does not become a huge index.
    if (captureMode < 0 || captureMode >= std::int64_t(kModeIcons.size()))
        return std::nullopt;
    return kModeIcons[std::size_t(captureMode)];
}

std::optional<WidgetPreset> decodeWidgetPreset(std::string_view bytes)
{
    // With exceptions off, malformed text gives a discarded value, which is no object and so fails
    // the next test.
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto name = json.find("name");
    const auto mode = json.find("captureMode");
    const auto id = json.find("id");
    // 1.5 and also 1.0 are floating-point to the parser and fail as a mode, while an id may be
    // either kind: 7 becomes 7.0.
    if (name == json.end() || !name->is_string() || mode == json.end() || !mode->is_number_integer() ||
        id == json.end() || !id->is_number())
        return std::nullopt;
    // A mode beyond 64 bits reads as unsigned: no capture mode of ours.
    if (mode->is_number_unsigned() && mode->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    // The range 0 to 3 is not enforced here: a mode of 9 decodes and is listed, but icon gives
    // none for it.
    return WidgetPreset{name->get<std::string>(), mode->get<std::int64_t>(), id->get<double>()};
}

std::string encodeWidgetPreset(const WidgetPreset &preset)
{
    // The ordered type keeps insertion order; plain json would sort the keys. The name must be
    // valid UTF-8, or dump throws.
    nlohmann::ordered_json json;
    json["name"] = preset.name;
    json["captureMode"] = preset.captureMode;
    json["id"] = preset.id;
    return json.dump();
}

std::optional<std::chrono::system_clock::time_point> fileCreationDate(const fs::path &file)
{
    // statx can succeed without filling in the birth time, so the returned mask has to be tested
    // as well.
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) != 0 ||
        !(info.stx_mask & STATX_BTIME))
        return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.stx_btime.tv_sec) +
                                                                        std::chrono::nanoseconds(info.stx_btime.tv_nsec)));
}

fs::path widgetPresetsFolder() { return app::PresetModel::defaultFolder(); }

std::vector<WidgetPreset> loadWidgetPresets(const fs::path &folder, const CreationDate &creationDate)
{
    struct Entry {
        fs::path path;
        std::optional<std::chrono::system_clock::time_point> created;
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    if (error)
        return {};
    for (; it != end; it.increment(error)) {
        if (error)
            return {};
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        // Each date is fetched once, before sorting, so the comparison sees fixed values. An empty
        // function leaves every entry undated.
        entries.push_back({it->path(), creationDate ? creationDate(it->path()) : std::nullopt});
    }
    // Dated before undated, newer before older, then by name: one order.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.created.has_value() != b.created.has_value())
            return a.created.has_value();
        if (a.created && *a.created != *b.created)
            return *a.created > *b.created;
        return a.path.filename() < b.path.filename();
    });
    std::vector<WidgetPreset> presets;
    for (const Entry &entry : entries)
        if (auto preset = readPresetFile(entry.path))
            presets.push_back(std::move(*preset));
    return presets;
}

std::vector<WidgetPreset> loadWidgetPresets() { return loadWidgetPresets(widgetPresetsFolder()); }

std::vector<WidgetPreset> loadWidgetPresets(std::span<const std::string> names, const fs::path &folder)
{
    std::vector<WidgetPreset> presets;
    for (const std::string &name : names) {
        // Refused before any path is built, so a name such as "../x" is never joined to the
        // folder.
        if (app::presetNameRefusal(name))
            continue;
        if (auto preset = readPresetFile(folder / (name + ".json")))
            presets.push_back(std::move(*preset));
    }
    return presets;
}

std::vector<WidgetPreset> loadWidgetPresetsNamed(std::span<const std::string> names)
{
    return loadWidgetPresets(names, widgetPresetsFolder());
}

std::optional<WidgetPreset> PresetWidgetModel::selectedPreset() const
{
    if (selectedPresetName) {
        const auto named = std::find_if(presets.begin(), presets.end(),
                                        [&](const WidgetPreset &p) { return p.name == *selectedPresetName; });
        if (named != presets.end())
            return *named;
    }
    // Reached without a configured name or when no preset matches it.
    if (presets.empty())
        return std::nullopt;
    return presets.front();
}

}  // namespace extensions
