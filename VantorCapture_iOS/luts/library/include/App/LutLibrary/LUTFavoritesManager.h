#pragma once
// The starred LUTs, kept in "favorite_luts.json" in the app's Application Support
// folder as a JSON array of references relative to the LUT roots ({"base":
// {"user":{}}, "path": "Examples/Teal.cube"}). An empty set is stored as no file.
//
// Every change schedules a store of the then-current set. A store replaces the file
// in one step (a crash leaves the old or the new file, never a torn one); stores of
// one file are serialised within the process. While the set is not loaded (never
// loaded, or the last load failed) a store first keeps the file it would replace as
// "favorite_luts.json.bak" ("...bak.1", ".bak.2" when taken): a file that could not
// be read is never replaced by a smaller set, and no backup is ever overwritten.
//
// Thread rules: the set and the calls belong to the main thread (the scheduler's
// thread); the scheduled stores run there too.

#include <App/LutLibrary/LUTFileManager.h>
#include <App/LutLibrary/LUTRecords.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <App/Coding/DecodingError.h>

namespace app {

inline constexpr std::string_view kFavoritesFileName = "favorite_luts.json";

// The favourites file's JSON: an array of stored references.
std::string encodeFavorites(const std::vector<RelativeLUTFile> &references);
Decoded<std::vector<RelativeLUTFile>> decodeFavorites(std::string_view json);

class LUTFavoritesManager {
public:
    // Runs a block later on the main thread.
    using Scheduler = std::function<void(std::function<void()>)>;
    static Scheduler mainQueueScheduler();

    // `saveDirectory`: the Application Support folder (none: favourites live in memory
    // only). The file is not touched here.
    explicit LUTFavoritesManager(std::shared_ptr<const LUTFileManager> fileManager,
                                 std::optional<std::filesystem::path> saveDirectory =
                                     UserDomainDirectories::current().applicationSupport,
                                 Scheduler schedule = mainQueueScheduler());

    bool favoritesFileExists() const;
    // Replaces the set with the stored one (references whose files are gone dropped).
    // A missing file counts as loaded; a failure is logged and changes nothing. First
    // removes the hidden temporary files of stores that were cut short (a process
    // killed while storing) from beside the file.
    void loadFavorites();
    // Writes the set now, or removes the file for an empty set.
    void storeFavorites();
    // Adds or removes; schedules a store when the set changed.
    void setFavorite(const LUTFile &file, bool isFavorite);
    // When `old` is a favourite, `replacement` takes its place; schedules a store.
    void replaceFavorite(const LUTFile &old, const LUTFile &replacement);

    const std::unordered_set<LUTFile> &favorites() const;
    bool hasLoadedFavorites() const;
    std::optional<std::filesystem::path> favoritesFile() const;

private:
    struct State;
    void scheduleStore();
    std::shared_ptr<State> state_;
};

}  // namespace app
