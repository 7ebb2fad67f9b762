#pragma once
// The store of the user's presets: a list in memory that mirrors one JSON file per
// preset (Preset.h) in the "presets" folder of the app group's container, where the
// extensions read the same files.
//
// Files are named by the preset's name and ".json". A name that is empty, holds
// "/" or a NUL, starts with "." or is longer than kMaxPresetNameBytes is refused
// (failedToSave with a message): it could not name a file of the folder, or would
// name a hidden one that no load finds again. Every file is written whole: into a
// hidden temporary file of the folder, flushed to the disk (fsync), then renamed
// over the preset's file, so a crash leaves the old file or the new one, never a
// part. A load lists the folder's plain files (no subfolders, no hidden entries),
// and skips, with a log line, a file that cannot be read, is larger than
// kMaxPresetFileBytes or does not decode: the others load.
//
// The four defaults are written on the first launch only, and never over a file of
// the same name (the user's own preset of that name stays).
//
// Thread rules: the main thread only (file work runs on the caller's thread);
// observers are held weakly and told on that thread.

#include <App/PresetStore/Preset.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr std::size_t kMaxPresetNameBytes = 250;
inline constexpr std::uintmax_t kMaxPresetFileBytes = 1024 * 1024;

struct PresetError {
    enum class Kind : std::uint8_t { failedToSave, failedToLoad, failedToDelete };
    Kind kind = Kind::failedToLoad;
    std::string message;

    static PresetError failedToSave(std::string message) { return {Kind::failedToSave, std::move(message)}; }
    static PresetError failedToLoad(std::string message) { return {Kind::failedToLoad, std::move(message)}; }
    static PresetError failedToDelete(std::string message) { return {Kind::failedToDelete, std::move(message)}; }
    // "Failed to save: <message>", …
    std::string description() const;
};

// Why a name cannot name a preset's file; none for a good name.
std::optional<std::string> presetNameRefusal(std::string_view name);

class PresetObserver {
public:
    virtual ~PresetObserver() = default;
    // The store's whole current list, after every change.
    virtual void presetsDidUpdate(const std::vector<Preset> &presets) = 0;
};

// A box holding one weak reference.
template<typename T>
class Weak {
public:
    explicit Weak(const std::shared_ptr<T> &value) : value_(value) {}
    std::shared_ptr<T> value() const { return value_.lock(); }
    // The object untyped; none once it is gone.
    std::shared_ptr<void> anyValue() const { return value_.lock(); }

private:
    std::weak_ptr<T> value_;
};

// A file of the presets folder that was not listed, and why.
struct SkippedPresetFile {
    std::string fileName;
    std::string reason;
    bool operator==(const SkippedPresetFile &) const = default;
};

class PresetModel {
public:
    // "<app group container>/presets".
    static std::filesystem::path defaultFolder();

    // Loads the folder (defaultFolder() when empty); a folder that cannot be loaded
    // leaves the list empty (logged).
    explicit PresetModel(std::filesystem::path folder = {});

    const std::filesystem::path &folder() const { return folder_; }
    const std::vector<Preset> &currentPresets() const { return currentPresets_; }

    // The presets of the folder by ascending order (then name); none when the folder
    // does not exist or cannot be listed. Files that cannot be read are skipped, logged
    // by file name and reason, and named in `skipped` when given.
    std::expected<std::optional<std::vector<Preset>>, PresetError> loadStoredPresets(
        std::vector<SkippedPresetFile> *skipped = nullptr) const;
    // The files the last listing of the folder (at launch, after the defaults) skipped.
    const std::vector<SkippedPresetFile> &skippedFiles() const { return skippedFiles_; }
    // Writes one preset's file whole (creating the folder when missing).
    std::expected<void, PresetError> save(const Preset &preset) const;
    std::expected<void, PresetError> deleteFile(const Preset &preset) const;

    // Stores a new preset (at the end) or the edited one (isUpdate: keeps its order,
    // after the old version was deleted) and lists it; false when its name is taken
    // or refused or the file could not be written.
    bool add(const Preset &preset, bool isUpdate);
    // Stores `edited` in place of the listed `stored` (a rename when the names
    // differ), keeping its order: the new file is written whole before the old one
    // is removed, so a refused name (another preset has it), a failed write or an
    // old file that cannot be removed leaves the stored preset as it was, its file
    // and entry, and returns false. Observers hear of a success once.
    bool update(const Preset &stored, const Preset &edited);
    // Removes its file and its entry; false when either is missing.
    bool remove(const Preset &preset);
    // Stores every preset with order = its position, then makes the list the current
    // one; at the first failure nothing more is written and the list stays.
    bool replacePresets(const std::vector<Preset> &presets);
    // Writes each default whose name has no file yet, then lists the folder.
    void installDefaultPresets();
    // The four defaults, made now.
    static std::vector<Preset> defaultPresets();

    std::vector<std::shared_ptr<PresetObserver>> observers() const;
    void addObserver(const std::shared_ptr<PresetObserver> &observer);
    void removeObserver(const PresetObserver *observer);
    void notifyObservers();

private:
    std::filesystem::path folder_;
    std::vector<Preset> currentPresets_;
    std::vector<SkippedPresetFile> skippedFiles_;
    std::vector<Weak<PresetObserver>> observers_;
};

}  // namespace app
