/*
 * Keeps a list of presets in memory and one JSON file per preset in folder_, named after the
 * preset. The constructor fills the list from the folder, and add, update and replacePresets write
 * through save before they change the list, so a refused or failed write leaves it as it was.
 * Presets compare equal by name, which makes the name both the key in the list and the file name.
 * A change to the list ends in notifyObservers, which hands currentPresets_ to the observers still
 * alive.
 */
#include <App/PresetStore/PresetModel.h>

#include <App/Files/WholeFile.h>
#include <App/Logging/OSLogging.h>
#include <App/Settings/KeyValueStore.h>
#include <Platform/Defaults/Suite.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

std::string systemMessage(int error) { return std::system_category().message(error); }

// Joins without checking, so the name must have passed presetNameRefusal or be fixed in code: a
// name that begins with "/" would replace the folder altogether in the path.
fs::path fileOf(const fs::path &folder, const Preset &preset) { return folder / (preset.name + ".json"); }

}  // namespace

std::string PresetError::description() const
{
    switch (kind) {
    case Kind::failedToSave: return "Failed to save: " + message;
    case Kind::failedToLoad: return "Failed to load: " + message;
    case Kind::failedToDelete: return "Failed to delete: " + message;
    }
    // Reached only when kind holds a value that has no case above.
    return message;
}

// Returns the reason a name cannot serve as a file name, or nullopt when it can. save and
// deleteFile both ask it before they build a path.
std::optional<std::string> presetNameRefusal(std::string_view name)
{
    // This test comes first because front() below may not be called on an empty view.
    if (name.empty())
        return "A preset needs a name";
    if (name.find('/') != std::string_view::npos)
        return "A preset name cannot contain \"/\"";
    // unlink takes a C string, which would end at the NUL and so name another file.
    if (name.find('\0') != std::string_view::npos)
        return "A preset name cannot contain a NUL character";
    // One test covers ".", ".." and hidden names. loadStoredPresets passes over names with a
    // leading dot, so a preset stored under one would vanish at the next load.
    if (name.front() == '.')
        return "A preset name cannot start with \".\"";
    // The limit counts bytes, not characters: "Zürich 4K" in UTF-8 has 9 characters but takes 10
    // bytes.
    if (name.size() > kMaxPresetNameBytes)
        return "A preset name cannot be longer than " + std::to_string(kMaxPresetNameBytes) + " bytes";
    return std::nullopt;
}

fs::path PresetModel::defaultFolder()
{
    return platform::defaults::appGroupContainer(kAppGroupIdentifier) / "presets";
}

// An empty path selects the default folder. A load that fails is logged and leaves the list empty,
// and the object can still be used.
PresetModel::PresetModel(fs::path folder) : folder_(folder.empty() ? defaultFolder() : std::move(folder))
{
    auto loaded = loadStoredPresets(&skippedFiles_);
    if (!loaded) {
        OSLogging::fileIO().error("The presets cannot be loaded: {}", loaded.error().description());
        return;
    }
    if (*loaded)
        currentPresets_ = std::move(**loaded);
}

// The result has two layers. An error means there is no folder path at all, an empty optional
// means the folder could not be opened, as before the first save, and a vector, perhaps empty,
// holds what was read. A bad file is skipped and reported, so it does not cost the user the other
// presets.
std::expected<std::optional<std::vector<Preset>>, PresetError> PresetModel::loadStoredPresets(
    std::vector<SkippedPresetFile> *skipped) const
{
    // Cleared first so that the list describes this load alone, also when the method returns
    // early.
    if (skipped)
        skipped->clear();
    // The file's name is what the user needs to find it: it is logged as it stands.
    const auto skip = [skipped](const std::string &name, std::string reason) {
        // Logged before the push, because the reason is moved into the list afterwards.
        OSLogging::fileIO().error("The preset file {} was skipped: {}", name, reason);
        if (skipped)
            skipped->push_back({name, std::move(reason)});
    };
    if (folder_.empty())
        return std::unexpected(PresetError::failedToLoad("could not load directory"));
    // The prefix must stay the one save gives to writeWholeFile, or leftovers would not be
    // recognised.
    removeLeftoverTemporaries(folder_, ".preset");  // saves cut short by a kill
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec)
        return std::optional<std::vector<Preset>>();
    std::vector<Preset> presets;
    for (const fs::directory_entry &entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code typeError;
        // Follows symbolic links, so a link to a device counts as a device and is passed over
        // before anything opens it. With an error code the call answers false instead of throwing.
        if (!entry.is_regular_file(typeError))
            continue;
        // The size limit keeps one huge file from filling memory.
        auto bytes = readWholeFile(entry.path(), kMaxPresetFileBytes);
        if (!bytes) {
            skip(name, "it cannot be read: " + std::string(bytes.error()));
            continue;
        }
        auto preset = decodePreset(std::string_view(*bytes));
        if (!preset) {
            skip(name, "it is no preset: " + preset.error().description());
            continue;
        }
        presets.push_back(std::move(*preset));
    }
    // A directory is listed in no fixed order, so the sort makes the result repeatable. Equal
    // orders fall back to the name: "b" with 0, "a" with 0 and "c" with 1 give a, b, c.
    std::stable_sort(presets.begin(), presets.end(), [](const Preset &a, const Preset &b) {
        return a.order != b.order ? a.order < b.order : a.name < b.name;
    });
    return std::optional(std::move(presets));
}

// Writes the file only; currentPresets_ and the observers are left to the caller. A preset of the
// same name is overwritten, so callers that must not replace one check the list first.
std::expected<void, PresetError> PresetModel::save(const Preset &preset) const
{
    if (folder_.empty())
        return std::unexpected(PresetError::failedToLoad("could not load directory"));
    if (auto refusal = presetNameRefusal(preset.name))
        return std::unexpected(PresetError::failedToSave(*refusal));
    // Encoding comes before any change on disk, so a preset that cannot be encoded leaves the
    // stored file as it was.
    auto bytes = encodePreset(preset);
    if (!bytes)
        return std::unexpected(PresetError::failedToSave(bytes.error().description()));
    std::error_code ec;
    // Succeeds as well when the folder already exists; on the first save it creates it.
    fs::create_directories(folder_, ec);
    if (ec)
        return std::unexpected(PresetError::failedToSave(ec.message()));
    if (auto written = writeWholeFile(fileOf(folder_, preset), *bytes, ".preset"); !written)
        return std::unexpected(PresetError::failedToSave(written.error()));
    return {};
}

// A file that does not exist is a failure here too, since unlink reports it as an error.
std::expected<void, PresetError> PresetModel::deleteFile(const Preset &preset) const
{
    if (folder_.empty())
        return std::unexpected(PresetError::failedToLoad("could not load directory"));
    if (auto refusal = presetNameRefusal(preset.name))
        return std::unexpected(PresetError::failedToDelete(*refusal));
    if (::unlink(fileOf(folder_, preset).c_str()) != 0)
        return std::unexpected(PresetError::failedToDelete(systemMessage(errno)));
    return {};
}

// With isUpdate false the preset goes to the end: its order becomes the list's size, so the third
// one gets 2. With isUpdate true it keeps the order it came with and is sorted back into place,
// which expects the caller to have removed the old version before.
bool PresetModel::add(const Preset &preset, bool isUpdate)
{
    Preset stored = preset;
    if (!isUpdate)
        stored.order = std::int64_t(currentPresets_.size());
    // Compares by name and must run before save, which would otherwise overwrite the file of the
    // preset that holds the name.
    if (std::ranges::find(currentPresets_, stored) != currentPresets_.end())
        return false;
    if (auto saved = save(stored); !saved) {
        OSLogging::fileIO().error("The preset {} was not stored: {}", platform::log::Private{stored.name},
                                  saved.error().description());
        return false;
    }
    currentPresets_.push_back(stored);
    notifyObservers();
    if (isUpdate) {
        // Observers have already seen the new preset at the end of the list; the second notice
        // gives them the sorted one.
        std::stable_sort(currentPresets_.begin(), currentPresets_.end(),
                         [](const Preset &a, const Preset &b) { return a.order < b.order; });
        notifyObservers();
    }
    return true;
}

// Replaces a stored preset in place, with or without a new name. The name may be its own but not
// that of another preset in the list.
bool PresetModel::update(const Preset &stored, const Preset &edited)
{
    const auto it = std::ranges::find(currentPresets_, stored);
    if (it == currentPresets_.end())
        return false;
    const bool renamed = edited.name != stored.name;
    if (renamed && std::ranges::find(currentPresets_, edited) != currentPresets_.end())
        return false;
    // The order comes from the list, whatever the edited copy says, so an edit cannot move a
    // preset.
    Preset next = edited;
    next.order = it->order;
    if (auto saved = save(next); !saved) {
        OSLogging::fileIO().error("The preset {} was not stored: {}", platform::log::Private{next.name},
                                  saved.error().description());
        return false;
    }
    // The new file is written before the old one is deleted, so a failed write costs nothing. From
    // "B" to "Night", Night.json is saved first and B.json goes after it; if B.json cannot be
    // deleted, Night.json is taken away again and the list still says "B".
    if (renamed) {
        if (auto deleted = deleteFile(stored); !deleted) {
            OSLogging::fileIO().error("The preset {} was not renamed: {}", platform::log::Private{stored.name},
                                      deleted.error().description());
            (void)deleteFile(next);
            return false;
        }
    }
    *it = std::move(next);
    notifyObservers();
    return true;
}

// The file goes first: if it cannot be deleted, the list keeps the preset. The result is true only
// when both the file and the list entry were there.
bool PresetModel::remove(const Preset &preset)
{
    if (auto deleted = deleteFile(preset); !deleted) {
        OSLogging::fileIO().error("The preset {} was not deleted: {}", platform::log::Private{preset.name},
                                  deleted.error().description());
        return false;
    }
    const auto it = std::ranges::find(currentPresets_, preset);
    if (it == currentPresets_.end())
        return false;
    currentPresets_.erase(it);
    notifyObservers();
    return true;
}

// The position in the argument becomes the order. Work is done on a copy, and the first failed
// save returns before the list is touched, though the files written until then keep their new
// contents.
bool PresetModel::replacePresets(const std::vector<Preset> &presets)
{
    std::vector<Preset> ordered = presets;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        ordered[i].order = std::int64_t(i);
        if (auto saved = save(ordered[i]); !saved) {
            OSLogging::fileIO().error("The presets were not stored: {}", saved.error().description());
            return false;
        }
    }
    currentPresets_ = std::move(ordered);
    notifyObservers();
    return true;
}

std::vector<Preset> PresetModel::defaultPresets()
{
    using appkit::MediaTime;
    // Fields not set here or below keep what Preset itself starts with.
    auto make = [](std::string name, CaptureModeType mode) {
        Preset p;
        p.name = std::move(name);
        p.id = secondsSinceReferenceDate();
        p.captureModeType = mode;
        return p;
    };
    Preset cinematic = make("Cinematic Video", CaptureModeType::video);
    cinematic.resolution = camera::Resolution(3840, 2160);
    cinematic.shutterSpeed = MediaTime::make(1, 48);
    cinematic.iso = 50;

    Preset hyperlapse = make("Hyperlapse", CaptureModeType::timelapse);
    hyperlapse.slowShutterOption = SlowShutterOptions{SlowShutterType::motionBlur, SlowShutterExposureLength::halfSecond};
    hyperlapse.photoCodecType = camera::PhotoCodecType::jpeg;
    hyperlapse.ev = -0.4f;
    hyperlapse.timelapseInterval = 0.5f;
    hyperlapse.timelapseEffect = SlowShutterType::motionBlur;
    hyperlapse.timelapseExposure = SlowShutterExposureLength::bulb;

    Preset slowMo = make("Slow Mo", CaptureModeType::video);
    // The shutter time of 1/480 s below is half the 1/240 s that one frame lasts at this rate.
    slowMo.frameRate = VideoFrameRate(240);
    slowMo.resolution = camera::Resolution(1920, 1080);
    slowMo.shutterSpeed = MediaTime::make(1, 480);
    slowMo.iso = 50;

    Preset trails = make("Bulb Light Trails", CaptureModeType::slowShutter);
    trails.slowShutterOption = SlowShutterOptions{SlowShutterType::lightTrails, SlowShutterExposureLength::bulb};
    trails.photoCodecType = camera::PhotoCodecType::jpeg;

    std::vector<Preset> defaults{cinematic, hyperlapse, slowMo, trails};
    // Without distinct orders the load would sort the four by name and put "Bulb Light Trails"
    // first.
    for (std::size_t i = 0; i < defaults.size(); ++i)
        defaults[i].order = std::int64_t(i);
    return defaults;
}

// Can be called again: a default whose file exists is left alone, and one that fails to save does
// not stop the rest.
void PresetModel::installDefaultPresets()
{
    for (const Preset &preset : defaultPresets()) {
        std::error_code ec;
        // symlink_status looks at the entry itself, so even a link that points nowhere counts as
        // taken.
        if (fs::exists(fs::symlink_status(fileOf(folder_, preset), ec))) {
            OSLogging::fileIO().notice("The default preset {} is kept as the user stored it", preset.name);
            continue;
        }
        if (auto saved = save(preset); !saved)
            OSLogging::fileIO().error("The default preset {} was not stored: {}", preset.name,
                                      saved.error().description());
    }
    // Reading the whole folder again merges the defaults with the user's files in sorted order and
    // renews skippedFiles_. Both layers are tested, so a failed load keeps the current list.
    if (auto loaded = loadStoredPresets(&skippedFiles_); loaded && *loaded)
        currentPresets_ = std::move(**loaded);
    notifyObservers();
}

// Turns the weak boxes into shared pointers and leaves out observers that are gone. The caller's
// copy keeps the rest alive while it is in use.
std::vector<std::shared_ptr<PresetObserver>> PresetModel::observers() const
{
    std::vector<std::shared_ptr<PresetObserver>> live;
    for (const auto &box : observers_)
        if (auto observer = box.value())
            live.push_back(std::move(observer));
    return live;
}

// Duplicates are kept, so an observer added twice is told twice.
void PresetModel::addObserver(const std::shared_ptr<PresetObserver> &observer)
{
    observers_.emplace_back(observer);
}

void PresetModel::removeObserver(const PresetObserver *observer)
{
    OSLogging::general().debug("observers count: {}", observers().size());
    // Takes out each box that holds this observer, so one call undoes repeated adds. The pointer
    // is only compared, not followed.
    std::erase_if(observers_, [observer](const Weak<PresetObserver> &box) { return box.value().get() == observer; });
    OSLogging::general().debug("observers count post delete: {}", observers().size());
}

void PresetModel::notifyObservers()
{
    // Loops over a snapshot, so an observer may add or remove observers during its call without
    // disturbing the loop.
    for (const auto &observer : observers())
        observer->presetsDidUpdate(currentPresets_);
}

}  // namespace app
