#pragma once
// The LUT library's model: the collections the browser shows, the active LUT on the
// camera with its intensity and its baked-in choice, and every operation of the
// browser (selection, stored settings, colour spaces, loading, import, edits).
//
// The model never touches the frame engine: every filter change goes to its
// LUTSelectionDelegate (the image-processing model), which installs a new filter.
//
// Ordering of selections: one generation counter. Each selection (a LUT or the
// take-off) starts a new generation; a load that comes back after a newer selection
// began is dropped (the newest selection wins, a take-off supersedes a pending load).
// A colour-space change applies its filter only when the same LUT is still active and
// no selection began in between. Collection loads are ordered the same way: the
// newest request is the one shown. A LUT that fails to load leaves the camera on the
// previous look, sets didFailToLoadLUT and says why in loadFailureReason.
//
// Edits name a LUT by its file (standardised path), never by a list position: an
// edit of a LUT that is neither in the current list nor active does nothing.
//
// Threads: made on any thread, used on the main thread only (platform::dispatch's
// main queue). File listing, texture loading, tag rewrites, import copies and
// preview rendering run on a work queue; their results come back on the main queue,
// where completions run. Observers are told on the main thread after each change.

#include <App/LutLibrary/FolderNames.h>
#include <App/LutLibrary/LUTCollections.h>
#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/LutLibrary/LUTFavoritesManager.h>
#include <App/LutLibrary/LUTFileManager.h>
#include <App/LutLibrary/LUTRecords.h>
#include <App/LutValues/LutValues.h>
#include <App/Settings/AppSettingsProvider.h>

#include <Patinor/LUTFilter.h>
#include <Patinor/PixelBufferColorSpace.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dispatch {
class Queue;
}

namespace app {

// Where the model's filter changes land (the image-processing model).
class LUTSelectionDelegate {
public:
    virtual ~LUTSelectionDelegate() = default;
    // A new filter of this table and intensity, baked into recordings or not,
    // in place of any earlier one.
    virtual void applyLUT(const patinor::LUTSpecification &table, float intensity, bool bakedIn) = 0;
    // No LUT on later frames.
    virtual void clearLUT() = 0;
    // The installed filter's intensity; nothing without one.
    virtual void setLUTIntensity(float intensity) = 0;
};

enum class LUTNameStatus : std::uint8_t { invalid, alreadyExists, available };

// Reads a whole `.cube` file and makes its texture on the frame engine's device,
// with the colour spaces of its tags; without a texture the failure says why.
using LUTLoader = std::function<LUTTextureLoadResult(const std::filesystem::path &lutFile)>;

// Renders and stores the preview of a LUT (after a change of its input colour space).
using LUTPreviewRefresher = std::function<void(const LUTFileManager &, const LUTFile &)>;

struct LUTModelOptions {
    // The user-domain folders (the current ones when none).
    std::optional<UserDomainDirectories> directories;
    LUTLoader loader = loadLUTTexture;
    // Off-main work (a global queue when null).
    std::shared_ptr<platform::dispatch::Queue> workQueue;
    // "Organize in Files": shows a folder in the desktop's file manager.
    std::function<void(const std::filesystem::path &folder)> openFolder;
    LUTPreviewRefresher refreshPreview;
    // The folder of example LUTs copied in once (the build's when none).
    std::optional<std::filesystem::path> exampleLUTs;
};

struct LUTImportOutcome {
    std::vector<LUTFile> succeeded;
    std::vector<LUTFile> failed;
    // Why each of `failed` was refused, in its order (LUTImportResult).
    std::vector<std::string> failureReasons;
};

class LUTModel : public std::enable_shared_from_this<LUTModel> {
public:
    using Done = std::function<void()>;
    using Completion = std::function<void(bool)>;

    // Reads the stored sort and filter, picks the favourites collection when the
    // favourites file exists, and starts the library preparation on the main queue.
    static std::shared_ptr<LUTModel> make(std::shared_ptr<AppSettingsProvider> settings, LUTModelOptions options = {});
    ~LUTModel();
    LUTModel(const LUTModel &) = delete;
    LUTModel &operator=(const LUTModel &) = delete;

    // --- Observation ---
    // Called on the main thread after each change of the published state; the
    // observation ends when the returned handle goes.
    [[nodiscard]] std::shared_ptr<void> observe(std::function<void()> changed);

    // --- Published state ---
    const std::vector<LUTCollection> &allCollections() const { return allCollections_; }
    const LUTCollectionState &collectionState() const { return collectionState_; }
    const std::optional<DisplayableLUT> &activeLUT() const { return activeLUT_; }
    bool applyToRecording() const { return applyToRecording_; }
    float intensity() const { return intensity_; }
    const std::optional<patinor::LUTSpecification> &currentLUTSpec() const { return currentLUTSpec_; }
    bool shouldScrollToCurrentCollection() const { return shouldScrollToCurrentCollection_; }
    bool isLoadingLUTCollection() const { return isLoadingLUTCollection_; }
    bool isLoadingLUT() const { return isLoadingLUT_; }
    bool didFailToLoadLUT() const { return didFailToLoadLUT_; }
    // Why the last selection that failed did not load (empty when none failed).
    const std::string &loadFailureReason() const { return loadFailureReason_; }
    bool isImportingLUTs() const { return isImportingLUTs_; }
    const std::optional<LUTImportOutcome> &finishedImport() const { return finishedImport_; }
    LUTIOColorSpace currentVideoColorSpace() const { return currentVideoColorSpace_; }
    bool deviceSupportsLog() const { return deviceSupportsLog_; }
    void setDeviceSupportsLog(bool supports) { deviceSupportsLog_ = supports; }
    std::shared_ptr<LUTSelectionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LUTSelectionDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<const LUTFileManager> &fileManager() const { return fileManager_; }
    LUTFavoritesManager &favoritesManager() { return *favoritesManager_; }
    AppSettingsProvider &settingsProvider() const { return *settings_; }

    // --- Selection and application ---
    // A tap on a card: the active LUT's file takes it off, any other LUT puts it on.
    void toggleSelection(const DisplayableLUT &lut);
    // Puts the LUT on the camera (none takes it off). The completion gets true when
    // this selection loaded and applied its LUT; false for a take-off, a failure, or
    // a load superseded by a newer selection.
    void select(std::optional<DisplayableLUT> lut, Completion completion = {});
    // The active LUT as stored; none without one or when it lies in neither root.
    std::optional<StorableLUTSettings> storableSettings() const;
    // Finds, loads and applies a stored LUT with its intensity and baked-in choice,
    // and shows its folder. False (nothing changed) when it cannot.
    void applyStoredSettings(const StorableLUTSettings &settings, Completion completion = {});
    // Baked into recordings or viewfinder only; nothing before a LUT was ever loaded.
    void setApplyToRecording(bool apply);
    // Rewrites the active LUT's tag and applies the new colour space.
    void setInputColorSpace(LUTIOColorSpace space, Done done = {});
    void setOutputColorSpace(LUTIOColorSpace space, Done done = {});

    // --- Loading and refreshing ---
    void prepareLibrary(Done done = {});
    void refreshCollections(std::optional<LUTCollection> selecting, bool scrollToCurrent, Done done = {});
    void selectCollection(const LUTCollection &collection, Done done = {});
    // The newest request wins; an earlier one still loading is dropped when it ends.
    void loadCollection(const LUTCollection &collection, Done done = {});
    void setSort(LUTSort sort);
    void setFilter(LUTFilterMode filter, Done done = {});
    void updateVideoColorSpace(const std::optional<patinor::PixelBufferColorSpace> &space, Done done = {});
    std::optional<LUTCollection> collection(const LUTFolder &folder) const;
    void renameFolder(const LUTFolder &folder, const std::string &newName, Done done = {});
    // Only a folder that holds no LUT and no other entry is removed when `onlyIfEmpty`.
    void deleteFolder(const LUTFolder &folder, bool onlyIfEmpty = false, Done done = {});

    // --- Import ---
    void importLUTs(const std::vector<std::filesystem::path> &urls, Done done = {});
    // "Organize in Files": the collection's folder to the desktop's file manager.
    void openInFiles(const LUTCollection &collection);
    void setFolderOpener(std::function<void(const std::filesystem::path &folder)> open)
    {
        options_.openFolder = std::move(open);
    }

    // --- Edits (by file) ---
    void setFavorite(bool isFavorite, const LUTFile &file);
    void renameLUT(const LUTFile &file, const std::string &newName);
    static LUTNameStatus validateLUTName(std::string_view name, const std::filesystem::path &lutFile);
    void deleteLUT(const LUTFile &file);
    std::optional<LUTFolder> folder(const LUTCollection &collection) const;
    // Moves a LUT of the library into a collection's folder; false when it did not.
    bool move(const LUTFile &file, const LUTCollection &collection);
    // The card has rendered a fresh preview.
    void updateImageIsStale(bool stale, const LUTFile &file);
    std::string nextNewFolderName() const;
    FolderNameStatus validateFolderName(std::string_view name) const;
    // A new folder below the user's LUTs, selected and scrolled to.
    bool createFolder(const std::string &name, Done done = {});

    // --- Previews ---
    // A card's preview: the cached file, or one rendered on the work queue when there
    // is none (also when `refresh`); none without one. Called back on the main thread.
    void loadPreview(const LUTFile &file, bool refresh,
                     std::function<void(std::optional<std::filesystem::path>)> done);
    // Stale previews removed on the work queue.
    void prunePreviews();

    // --- Screen bindings ---
    // The slider: the installed filter first, then the published value.
    void setIntensity(float intensity);
    void setCollection(const std::optional<LUTCollection> &collection);
    void setShouldScrollToCurrentCollection(bool scroll);
    void dismissImportResult();
    void dismissLoadFailure();

private:
    LUTModel(std::shared_ptr<AppSettingsProvider> settings, LUTModelOptions options);
    struct Resolved {
        DisplayableLUT lut;
        std::optional<std::size_t> position;
    };
    std::optional<Resolved> resolve(const LUTFile &file) const;
    void update(const LUTFile &file, const std::function<void(DisplayableLUT &)> &change);
    void setColorSpace(bool input, LUTIOColorSpace space, Done done);
    void loadLUTs(const LUTCollection &collection, std::function<void(std::vector<DisplayableLUT>)> done);
    DisplayableLUT makeDisplayableLUT(const LUTFile &file, const LUTCollection &collection) const;
    std::vector<DisplayableLUT> filteredAndSorted(std::vector<DisplayableLUT> luts);
    void ensureFavorites();
    void onMain(std::function<void(LUTModel &)> work);
    void offMain(std::function<void()> work);
    void changed();

    std::shared_ptr<AppSettingsProvider> settings_;
    LUTModelOptions options_;
    std::shared_ptr<platform::dispatch::Queue> workQueue_;
    std::shared_ptr<const LUTFileManager> fileManager_;
    std::unique_ptr<LUTFavoritesManager> favoritesManager_;

    std::vector<LUTCollection> allCollections_;
    LUTCollectionState collectionState_;
    std::optional<DisplayableLUT> activeLUT_;
    bool applyToRecording_ = true;
    float intensity_ = 1.0f;
    std::optional<patinor::LUTSpecification> currentLUTSpec_;
    bool shouldScrollToCurrentCollection_ = false;
    bool isLoadingLUTCollection_ = false;
    bool isLoadingLUT_ = false;
    bool didFailToLoadLUT_ = false;
    std::string loadFailureReason_;
    bool isImportingLUTs_ = false;
    std::optional<LUTImportOutcome> finishedImport_;
    LUTIOColorSpace currentVideoColorSpace_ = LUTIOColorSpace::unspecified;
    bool deviceSupportsLog_ = false;
    std::weak_ptr<LUTSelectionDelegate> delegate_;
    std::uint64_t selectionGeneration_ = 0;
    // Counts the requests for a collection (a refresh when asked for, a load when
    // started): only the newest is shown. The folder list shown is the newest listed.
    std::uint64_t collectionGeneration_ = 0;
    std::uint64_t listedGeneration_ = 0;

    struct Observers;
    std::shared_ptr<Observers> observers_;
};

}  // namespace app
