/*
 * Carries a LUT from a file on disk to the camera's filter and keeps the browser's lists in step
 * with the library folders. Public calls change state on the main thread; slow work leaves through
 * offMain and returns through the main queue, where a weak pointer is locked before the model is
 * touched. Selections and collection loads also carry a generation number that is compared on
 * return. A successful select leaves its table in currentLUTSpec_, which later colour-space and
 * baked-in changes install again. Renames and moves change the disk first, then the favourites and
 * the active LUT, so that all three name the same file.
 */
#include <App/LutModel/LUTModel.h>

#include <App/Files/FileHelpers.h>
#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/LutModel/LUTPreview.h>
#include <App/Logging/OSLogging.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/AppSettingsProvider.h>

#include <Lutrix/FastLutrix.h>
#include <Patinor/MetalCore.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/GPU/Device.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace app {

namespace {

// The `.cube` files directly in a folder (links to files count; hidden ones too).
// Only regular files: a pipe or device of that name would stall the parser.
std::vector<LUTFile> listLUTFiles(const fs::path &folder)
{
    std::vector<LUTFile> files;
    auto listing = fileURLs(folder, UniformType::cubeLUT);
    // A folder that cannot be listed looks the same as an empty one to the callers.
    if (!listing)
        return files;
    for (const auto &path : *listing) {
        std::error_code typeError;
        if (fs::is_regular_file(path, typeError))
            files.emplace_back(path);
    }
    return files;
}

// The folders directly in a folder, as folder values (with the trailing "/").
std::vector<LUTFolder> listFolders(const fs::path &folder)
{
    std::vector<LUTFolder> folders;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // Joining with an empty path adds the trailing separator. It matters because folder values
        // with and without it compare unequal.
        if (it->is_directory(typeError))
            folders.emplace_back(it->path() / "");
    }
    return folders;
}

// Drops just the last extension: "/a/Teal.v2.cube" gives "Teal.v2".
std::string lutName(const LUTFile &file)
{
    return standardizedFilePath(file.url()).stem().string();
}

// Parses the file on the calling thread at each call. A file that does not parse counts as
// unspecified, so callers need no failure path.
LUTIOColorSpace headerColorSpace(const fs::path &file, bool input)
{
    auto cube = lutrix::FastLutrix(file).parse(true);
    if (!cube)
        return LUTIOColorSpace::unspecified;
    return lutIOColorSpace(input ? inputColorSpace(*cube) : outputColorSpace(*cube));
}

// Walks the name one code point at a time. An empty name is invalid, and so is one with a path
// separator, a colon, malformed UTF-8, or a control, format, unassigned or line-breaking
// character.
bool nameIsInvalid(std::string_view name)
{
    if (name.empty())
        return true;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT moves i past the character and gives a negative c for malformed UTF-8, so this
        // test must come before c is used for the category lookup.
        if (c < 0 || c == ':' || c == '/')
            return true;
        // The last two tests catch code points that Unicode reserves as noncharacters. The mask
        // ignores the plane and the lowest bit: 0x1FFFF & 0xFFFE is 0xFFFE, so the final pair of
        // each plane is refused.
        const auto category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_UNASSIGNED ||
            category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR || c == 0x85 ||
            (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
            return true;
    }
    return false;
}

}  // namespace

// Held through a shared pointer so that an observation handle can outlive the model: the handle
// keeps a weak pointer and finds nothing to remove once the model is gone.
struct LUTModel::Observers {
    std::list<std::shared_ptr<std::function<void()>>> list;
};

LUTModel::LUTModel(std::shared_ptr<AppSettingsProvider> settings, LUTModelOptions options)
    : settings_(std::move(settings)), options_(std::move(options)), observers_(std::make_shared<Observers>())
{
    if (!options_.refreshPreview)
        options_.refreshPreview = [](const LUTFileManager &manager, const LUTFile &file) {
            (void)createPreview(manager, file);
        };
    workQueue_ = options_.workQueue ? options_.workQueue
                                    : platform::dispatch::Queue::global(platform::dispatch::QualityOfService::userInitiated);
    const auto directories = options_.directories ? *options_.directories : UserDomainDirectories::current();
    // When the manager cannot be made, fileManager_ stays null for the model's whole life. The
    // methods below test it and then finish early, with an empty list or a false result.
    if (auto manager = LUTFileManager::make(directories))
        fileManager_ = std::make_shared<const LUTFileManager>(std::move(*manager));
    favoritesManager_ = std::make_unique<LUTFavoritesManager>(fileManager_, directories.applicationSupport);
    collectionState_.collection = favoritesManager_->favoritesFileExists() ? LUTCollection::favs() : LUTCollection::user();
    collectionState_.sort = settings_->lutBrowser().lutSort();
    collectionState_.filter = settings_->lutBrowser().lutFilter();
}

LUTModel::~LUTModel() = default;

std::shared_ptr<LUTModel> LUTModel::make(std::shared_ptr<AppSettingsProvider> settings, LUTModelOptions options)
{
    // The constructor is private, which rules out std::make_shared. The preparation is posted here
    // and not in the constructor, because weak_from_this gives nothing until a shared pointer owns
    // the object.
    std::shared_ptr<LUTModel> model(new LUTModel(std::move(settings), std::move(options)));
    // Posting also leaves a caller on the main thread time to finish its setup: prepareLibrary
    // reads deviceSupportsLog_, which setDeviceSupportsLog may still change before this work runs.
    model->onMain([](LUTModel &self) { self.prepareLibrary(); });
    return model;
}

std::shared_ptr<void> LUTModel::observe(std::function<void()> changed)
{
    auto entry = std::make_shared<std::function<void()>>(std::move(changed));
    observers_->list.push_back(entry);
    // The handle stores a null pointer and exists for its deleter, which runs when the last copy
    // goes. It therefore tests as false even while the observation is live. Removal compares entry
    // pointers, so one function observed twice has two independent entries.
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Observers>(observers_), entry](void *) {
        if (auto observers = weak.lock())
            observers->list.remove(entry);
    });
}

void LUTModel::changed()
{
    // A copy: an observer may end its observation or start another.
    const auto list = observers_->list;
    // An observer removed during this round is still called in it, because the copied list keeps
    // its entry alive.
    for (const auto &observer : list)
        (*observer)();
}

// Posts even when called on the main thread, so the work runs after the current call has returned.
// If the model is gone by then, the work is dropped, together with any completion it would have
// called.
void LUTModel::onMain(std::function<void(LUTModel &)> work)
{
    platform::dispatch::Queue::main()->async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock())
            work(*self);
    });
}

void LUTModel::offMain(std::function<void()> work)
{
    workQueue_->async(std::move(work));
}

// --- Selection and application ---

void LUTModel::toggleSelection(const DisplayableLUT &lut)
{
    // The decision rests on activeLUT_, which changes when a load ends and not when it starts. A
    // second tap on a LUT that is still loading therefore asks for it again instead of taking it
    // off.
    std::optional<DisplayableLUT> target = lut;
    if (activeLUT_ && activeLUT_->file == lut.file)
        target.reset();
    onMain([target](LUTModel &self) { self.select(target); });
}

void LUTModel::select(std::optional<DisplayableLUT> lut, Completion completion)
{
    auto finish = [completion](bool result) {
        if (completion)
            completion(result);
    };
    // A take-off uses up a number too, and that is how it cancels a pending load. If a load starts
    // as 5 and a take-off becomes 6, the load returns with 5, finds 6 and is dropped.
    const auto generation = ++selectionGeneration_;
    if (!lut) {
        if (auto d = delegate())
            d->clearLUT();
        activeLUT_.reset();
        isLoadingLUT_ = false;
        changed();
        return finish(false);
    }
    if (!fileManager_) {
        didFailToLoadLUT_ = true;
        loadFailureReason_ = "the LUT library's folders are not available";
        isLoadingLUT_ = false;
        changed();
        return finish(false);
    }
    isLoadingLUT_ = true;
    changed();
    const auto path = lut->file.url();
    // The job captures copies and a weak pointer, never the model itself, so it reads no member
    // off the main thread and does not keep the model alive.
    offMain([weak = weak_from_this(), loader = options_.loader, path, lut = *lut, generation, finish] {
        auto loaded = std::make_shared<LUTTextureLoadResult>(loader(path));
        platform::dispatch::Queue::main()->async([weak, loaded, lut, generation, finish] {
            auto self = weak.lock();
            // The completion is still answered when the model has gone, so a caller waiting on it
            // is not left hanging.
            if (!self)
                return finish(false);
            // This test comes before isLoadingLUT_ is cleared, because the flag now belongs to the
            // newer selection, which may still be loading.
            if (generation != self->selectionGeneration_) {
                // A newer selection (or a take-off) began while this one loaded.
                return finish(false);
            }
            self->isLoadingLUT_ = false;
            // A failure touches neither the delegate nor activeLUT_ and currentLUTSpec_, so the
            // previous look and the state that describes it stay together.
            if (!loaded->texture) {
                self->didFailToLoadLUT_ = true;
                self->loadFailureReason_ = fmt::format("{}: {}", lutName(lut.file), loaded->failure);
                OSLogging::fileIO().error("Failed to load LUT {}: {}", platform::log::Private{lut.file.standardizedPath()},
                                          loaded->failure);
                self->changed();
                return finish(false);
            }
            const patinor::LUTSpecification table(loaded->texture, loaded->inputColorSpace, loaded->outputColorSpace);
            // Each new selection starts at full strength. A stored intensity is put back
            // afterwards, in the completion that applyStoredSettings passes in.
            if (auto d = self->delegate())
                d->applyLUT(table, 1.0f, self->applyToRecording_);
            // The recently-used order reads the access time.
            const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
            (void)::utimensat(AT_FDCWD, lut.file.url().c_str(), times, 0);
            self->activeLUT_ = lut;
            self->intensity_ = 1.0f;
            self->currentLUTSpec_ = table;
            if (auto analytics = OutsideServices::analytics())
                analytics->logEvent("lut_applied", {});
            // Observers hear of the new LUT before the completion runs, so what the completion
            // changes needs its own call of changed().
            self->changed();
            finish(true);
        });
    });
}

std::optional<StorableLUTSettings> LUTModel::storableSettings() const
{
    if (!activeLUT_ || !fileManager_)
        return std::nullopt;
    auto reference = fileManager_->relativeLUTFile(activeLUT_->file);
    if (!reference)
        return std::nullopt;
    return StorableLUTSettings{*reference, intensity_, applyToRecording_};
}

// Rebuilds the displayable LUT from the file alone, since it need not be in the list now shown,
// and sends it through select. The stored intensity and baked-in choice follow in the completion,
// once the table is installed; had they been set earlier, select would have reset the intensity to
// 1.
void LUTModel::applyStoredSettings(const StorableLUTSettings &stored, Completion completion)
{
    auto finish = [completion](bool result) {
        if (completion)
            completion(result);
    };
    if (!fileManager_)
        return finish(false);
    const auto file = fileManager_->lutFile(stored.lutFile);
    if (!file)
        return finish(false);
    ensureFavorites();
    DisplayableLUT lut{*file, favoritesManager_->favorites().contains(*file),
                       LUTFileManager::relativePath(file->url(), fileManager_->lutDocumentDirectory()).has_value(),
                       headerColorSpace(file->url(), true), headerColorSpace(file->url(), false), false};
    select(lut, [weak = weak_from_this(), stored, file = *file, finish](bool applied) {
        auto self = weak.lock();
        if (!self || !applied)
            return finish(false);
        if (auto d = self->delegate())
            d->setLUTIntensity(stored.intensity);
        // Must be set before setApplyToRecording, which installs the table again with intensity_.
        // With a stored 0.75 and the two steps swapped, the filter would go back to 1.0 while the
        // model showed 0.75.
        self->intensity_ = stored.intensity;
        self->setApplyToRecording(stored.applyToRecording);
        // The folder value is built with a trailing separator to equal the ones listFolders makes:
        // ".../LUTs/Examples/Teal.cube" gives ".../LUTs/Examples/".
        if (auto collection = self->collection(LUTFolder(standardizedFilePath(file.url()).parent_path() / "")))
            self->loadCollection(*collection);
        self->changed();
        finish(true);
    });
}

void LUTModel::setApplyToRecording(bool apply)
{
    if (!currentLUTSpec_)
        return;
    // The delegate has no call for the baked-in choice alone, so the same table is installed again
    // with the current intensity.
    if (auto d = delegate())
        d->applyLUT(*currentLUTSpec_, intensity_, apply);
    applyToRecording_ = apply;
    changed();
}

void LUTModel::setInputColorSpace(LUTIOColorSpace space, Done done)
{
    setColorSpace(true, space, std::move(done));
}

void LUTModel::setOutputColorSpace(LUTIOColorSpace space, Done done)
{
    setColorSpace(false, space, std::move(done));
}

// Works in two halves: the file's tag is rewritten on the work queue, then apply runs on the main
// queue and updates the records and the filter. The LUT and the generation are captured up front,
// so apply can tell whether the camera has moved on in the meantime.
void LUTModel::setColorSpace(bool input, LUTIOColorSpace space, Done done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    if (!activeLUT_ || !currentLUTSpec_)
        return finish();
    const auto active = *activeLUT_;
    const auto generation = selectionGeneration_;
    auto apply = [weak = weak_from_this(), input, space, active, generation, finish] {
        auto self = weak.lock();
        if (!self)
            return finish();
        // The records are updated even if another LUT is active by now, because the file's tag
        // concerns this LUT wherever it is listed. A new input space also marks the card's image
        // stale, as the preview depends on it.
        if (input)
            self->update(active.file, [space](DisplayableLUT &l) {
                l.inputColorSpace = space;
                l.imageIsStale = true;
            });
        else
            self->update(active.file, [space](DisplayableLUT &l) { l.outputColorSpace = space; });
        // Only while that LUT is still the one on the camera, with no selection since.
        const bool stillActive = self->activeLUT_ && self->activeLUT_->file == active.file &&
                                 self->selectionGeneration_ == generation && self->currentLUTSpec_;
        if (stillActive) {
            // Changes one of the two colour spaces in a copy and keeps the texture, so no file has
            // to be loaded again.
            auto table = *self->currentLUTSpec_;
            (input ? table.inputColorSpace : table.outputColorSpace) = pixelBufferColorSpace(space);
            if (auto d = self->delegate())
                d->applyLUT(table, self->intensity_, self->applyToRecording_);
            self->currentLUTSpec_ = table;
        }
        self->changed();
        finish();
    };
    if (!fileManager_)
        return apply();
    const auto colorSpace = pixelBufferColorSpace(space);
    // Stays empty for a space that has no pixel-buffer counterpart; the tag call then gets no
    // value.
    std::optional<std::string> value;
    if (colorSpace)
        value = colorSpace->asColorTriple();
    // The tag is written before the preview is refreshed, because the default refresher passes no
    // cube and so createPreview parses the file: in the other order it would render with the old
    // tag.
    offMain([manager = fileManager_, input, value, file = active.file, refresh = options_.refreshPreview, apply] {
        (void)manager->setCommentTag(input ? kInputColorSpaceTag : kOutputColorSpaceTag, value, file);
        if (input && refresh)
            refresh(*manager, file);
        platform::dispatch::Queue::main()->async(apply);
    });
}

// --- Loading and refreshing ---

void LUTModel::ensureFavorites()
{
    if (!favoritesManager_->hasLoadedFavorites())
        favoritesManager_->loadFavorites();
}

void LUTModel::prepareLibrary(Done done)
{
    // The stored flag limits the copy to one run, so example LUTs that the user deletes do not
    // come back at the next start.
    if (!settings_->lutBrowser().hasCopiedExampleLUTs()) {
        if (fileManager_) {
            if (options_.exampleLUTs)
                fileManager_->copyExampleLUTs(deviceSupportsLog_, *options_.exampleLUTs);
            else
                fileManager_->copyExampleLUTs(deviceSupportsLog_);
        }
        settings_->lutBrowser().setHasCopiedExampleLUTs(true);
    }
    ensureFavorites();
    if (done)
        done();
}

void LUTModel::refreshCollections(std::optional<LUTCollection> selecting, bool scrollToCurrent, Done done)
{
    // The folders are listed off the main thread, and listings can finish in any
    // order: a refresh asked for before another request (a later refresh, a pill
    // tapped meanwhile) lists its folders but leaves the collection to that request.
    const auto request = ++collectionGeneration_;
    auto publish = [weak = weak_from_this(), request, selecting, scrollToCurrent, done](std::vector<LUTFolder> folders) {
        auto self = weak.lock();
        if (!self)
            return;
        // Two tests on purpose. Say refresh 3 is asked for and a pill then starts load 4: the
        // listing of 3 still updates the folder list, being newer than the last one listed, but
        // the next test leaves the shown collection to 4. A listing older than one already shown
        // is dropped.
        if (request > self->listedGeneration_) {
            self->listedGeneration_ = request;
            sortFolders(folders);
            std::vector<LUTCollection> collections{LUTCollection::favs(), LUTCollection::user()};
            for (auto &f : folders)
                collections.push_back(LUTCollection::folder(std::move(f)));
            self->allCollections_ = std::move(collections);
            self->changed();
        }
        if (request != self->collectionGeneration_) {
            if (done)
                done();
            return;
        }
        self->shouldScrollToCurrentCollection_ = scrollToCurrent;
        // Without an explicit choice the collection is read now, not when the refresh was asked
        // for. The load takes a new number of its own and passes done on, so done runs after the
        // LUTs have arrived.
        self->loadCollection(selecting ? *selecting : self->collectionState_.collection, done);
    };
    if (!fileManager_)
        return publish({});
    offMain([manager = fileManager_, publish] {
        auto folders = listFolders(manager->lutDocumentDirectory());
        platform::dispatch::Queue::main()->async([publish, folders = std::move(folders)]() mutable {
            publish(std::move(folders));
        });
    });
}

void LUTModel::selectCollection(const LUTCollection &collection, Done done)
{
    // Goes through a full refresh and not just a load, so a folder created a moment ago is in the
    // list by the time it is selected.
    refreshCollections(collection, true, std::move(done));
}

void LUTModel::loadCollection(const LUTCollection &collection, Done done)
{
    // The newest request wins: a load that finishes after a later one began is
    // dropped, so a pill tapped while another collection loads is never lost.
    const auto generation = ++collectionGeneration_;
    isLoadingLUTCollection_ = true;
    changed();
    loadLUTs(collection, [weak = weak_from_this(), collection, generation, done](std::vector<DisplayableLUT> luts) {
        auto self = weak.lock();
        if (!self)
            return;
        // A dropped load leaves isLoadingLUTCollection_ set, because the newer request is still to
        // clear it. Its done runs all the same.
        if (generation == self->collectionGeneration_) {
            // Stored before filteredAndSorted runs, which reads the collection from
            // collectionState_.
            self->collectionState_.collection = collection;
            self->collectionState_.luts = self->filteredAndSorted(std::move(luts));
            self->isLoadingLUTCollection_ = false;
            self->changed();
        }
        if (done)
            done();
    });
}

// Gets the files by the kind of collection and turns them into displayable LUTs on the main queue,
// where the favourites may be read. Each branch answers in a later turn of that queue, so callers
// can finish their own changes first. If the model goes away meanwhile, done is not called.
void LUTModel::loadLUTs(const LUTCollection &collection, std::function<void(std::vector<DisplayableLUT>)> done)
{
    auto map = [weak = weak_from_this(), collection, done](std::vector<LUTFile> files) {
        auto self = weak.lock();
        if (!self)
            return;
        self->ensureFavorites();
        std::vector<DisplayableLUT> luts;
        luts.reserve(files.size());
        for (const auto &file : files)
            luts.push_back(self->makeDisplayableLUT(file, collection));
        done(std::move(luts));
    };
    if (collection.kind() == LUTCollection::Kind::favs) {
        ensureFavorites();
        const auto &set = favoritesManager_->favorites();
        // Copies the set, because the favourites may change before the posted work runs.
        onMain([map, files = std::vector<LUTFile>(set.begin(), set.end())](LUTModel &) { map(files); });
        return;
    }
    std::optional<fs::path> folder;
    if (fileManager_) {
        switch (collection.kind()) {
        case LUTCollection::Kind::builtIn:
            folder = fileManager_->builtInLutDirectory();
            break;
        case LUTCollection::Kind::user:
            folder = fileManager_->lutDocumentDirectory();
            break;
        case LUTCollection::Kind::folder:
            folder = collection.lutFolder()->url();
            break;
        case LUTCollection::Kind::favs:
            break;
        }
    }
    // Reached when there is no file manager. An empty list goes the usual way, so the caller still
    // clears its loading state.
    if (!folder) {
        onMain([map](LUTModel &) { map({}); });
        return;
    }
    offMain([folder = *folder, map] {
        auto files = listLUTFiles(folder);
        platform::dispatch::Queue::main()->async([map, files = std::move(files)] { map(files); });
    });
}

DisplayableLUT LUTModel::makeDisplayableLUT(const LUTFile &file, const LUTCollection &collection) const
{
    DisplayableLUT lut{file, favoritesManager_->favorites().contains(file), false, LUTIOColorSpace::unspecified,
                       LUTIOColorSpace::unspecified, false};
    // Favourites can come from either root, so each file's place decides whether it is editable.
    // For the other collections the kind alone decides.
    if (collection.kind() == LUTCollection::Kind::favs)
        lut.isEditable =
            fileManager_ && LUTFileManager::relativePath(file.url(), fileManager_->lutDocumentDirectory()).has_value();
    else
        lut.isEditable = collection.kind() != LUTCollection::Kind::builtIn;
    if (fileManager_) {
        // A file that does not parse keeps unspecified colour spaces and stays in the list.
        if (auto cube = lutrix::FastLutrix(file.url()).parse(true)) {
            lut.inputColorSpace = lutIOColorSpace(inputColorSpace(*cube));
            lut.outputColorSpace = lutIOColorSpace(outputColorSpace(*cube));
        }
    }
    return lut;
}

// Takes sort, filter and collection from collectionState_, so a caller must store a new value
// there first, as setFilter does. It also records whether the filter left nothing; the caller
// stores the returned list.
std::vector<DisplayableLUT> LUTModel::filteredAndSorted(std::vector<DisplayableLUT> luts)
{
    auto state = makeCollectionState(collectionState_.collection, collectionState_.sort, collectionState_.filter,
                                     std::move(luts), currentVideoColorSpace_);
    collectionState_.filterReturnedNoResults = state.filterReturnedNoResults;
    return std::move(state.luts);
}

void LUTModel::setSort(LUTSort sort)
{
    // Sorting drops no entry, so the shown list is reordered in place without reading the folder.
    // Recent use goes by the access time that select stamps on the file.
    if (sort == LUTSort::alphabetical)
        sortAlphabetically(collectionState_.luts);
    else
        sortByRecentUse(collectionState_.luts);
    collectionState_.sort = sort;
    settings_->lutBrowser().setLutSort(sort);
    changed();
}

void LUTModel::setFilter(LUTFilterMode filter, Done done)
{
    // The shown list no longer holds what the old filter removed, so a new filter has to start
    // from the folder again.
    loadLUTs(collectionState_.collection, [weak = weak_from_this(), filter, done](std::vector<DisplayableLUT> luts) {
        auto self = weak.lock();
        if (!self)
            return;
        self->collectionState_.filter = filter;
        self->collectionState_.luts = self->filteredAndSorted(std::move(luts));
        self->settings_->lutBrowser().setLutFilter(filter);
        self->changed();
        if (done)
            done();
    });
}

void LUTModel::updateVideoColorSpace(const std::optional<patinor::PixelBufferColorSpace> &space, Done done)
{
    const auto mapped = lutIOColorSpace(space);
    // Compared after the mapping, so two camera spaces that map to the same value count as no
    // change and cause no reload.
    if (mapped == currentVideoColorSpace_) {
        if (done)
            done();
        return;
    }
    currentVideoColorSpace_ = mapped;
    changed();
    if (collectionState_.filter != LUTFilterMode::matchingInputColorSpace) {
        if (done)
            done();
        return;
    }
    loadLUTs(collectionState_.collection, [weak = weak_from_this(), done](std::vector<DisplayableLUT> luts) {
        auto self = weak.lock();
        if (!self)
            return;
        self->collectionState_.luts = self->filteredAndSorted(std::move(luts));
        self->changed();
        if (done)
            done();
    });
}

std::optional<LUTCollection> LUTModel::collection(const LUTFolder &folder) const
{
    if (!fileManager_)
        return std::nullopt;
    // Both spellings are tried because the standardised path keeps a trailing slash: ".../LUTs"
    // and ".../LUTs/" are different values for the same folder.
    if (folder.standardizedPath() == LUTFolder(fileManager_->lutDocumentDirectory() / "").standardizedPath() ||
        folder.standardizedPath() == LUTFolder(fileManager_->lutDocumentDirectory()).standardizedPath())
        return LUTCollection::user();
    if (folder.standardizedPath() == LUTFolder(fileManager_->builtInLutDirectory() / "").standardizedPath() ||
        folder.standardizedPath() == LUTFolder(fileManager_->builtInLutDirectory()).standardizedPath())
        return LUTCollection::builtIn();
    return LUTCollection::folder(folder);
}

void LUTModel::renameFolder(const LUTFolder &folder, const std::string &newName, Done done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    if (newName == folder.displayName() || !fileManager_)
        return finish();
    offMain([weak = weak_from_this(), folder, newName, finish, url = folder.url()] {
        // Listed before the rename, while the old paths still exist, because favourites and the
        // active LUT are matched by them.
        auto files = listLUTFiles(url);
        platform::dispatch::Queue::main()->async([weak, folder, newName, finish, files] {
            auto self = weak.lock();
            if (!self)
                return finish();
            auto renamed = self->fileManager_->renameFolder(folder, newName);
            if (!renamed)
                return finish();
            for (const auto &old : files) {
                // Keeps the file name and swaps the folder: with "Looks" renamed to "Film",
                // "Looks/Teal.cube" becomes "Film/Teal.cube".
                LUTFile moved(standardizedFilePath(renamed->url()) / standardizedFilePath(old.url()).filename());
                self->favoritesManager_->replaceFavorite(old, moved);
                if (self->activeLUT_ && self->activeLUT_->file == old)
                    self->activeLUT_->file = moved;
            }
            self->refreshCollections(LUTCollection::folder(*renamed), true, finish);
        });
    });
}

void LUTModel::deleteFolder(const LUTFolder &folder, bool onlyIfEmpty, Done done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    // Both sides get the trailing separator so that they can compare equal. The LUT's direct
    // parent is what counts; a LUT one level deeper does not match.
    const bool heldActive =
        activeLUT_ &&
        LUTFolder(standardizedFilePath(activeLUT_->file.url()).parent_path() / "").standardizedPath() ==
            LUTFolder(standardizedFilePath(folder.url()) / "").standardizedPath();
    if (!fileManager_)
        return finish();
    if (onlyIfEmpty) {
        // rmdir removes a folder only while it is empty: a LUT that arrived since the
        // empty state was drawn keeps its folder.
        const auto relative = LUTFileManager::relativePath(folder.url(), fileManager_->lutDocumentDirectory());
        const auto plain = standardizedFilePath(folder.url());
        std::error_code ec;
        // A folder without a path below the user's LUTs, or with an empty one, is left alone, and
        // so is a symbolic link. After a successful removal the preview folder at the same
        // relative path goes too.
        if (!relative || relative->empty() || fs::is_symlink(plain.parent_path() / plain.filename(), ec) ||
            ::rmdir(fs::path(plain).string().c_str()) != 0)
            return finish();
        fs::remove_all(fileManager_->lutPreviewDirectory() / *relative, ec);
    } else if (!fileManager_->deleteFolder(folder)) {
        return finish();
    }
    onMain([heldActive, finish](LUTModel &self) {
        self.favoritesManager_->loadFavorites();
        auto refresh = [weak = self.weak_from_this(), finish] {
            if (auto s = weak.lock())
                s->refreshCollections(LUTCollection::favs(), true, finish);
        };
        // The refresh waits for the take-off, so the list is rebuilt with no active LUT. The
        // result is ignored because a take-off reports false.
        if (heldActive)
            self.select(std::nullopt, [refresh](bool) { refresh(); });
        else
            refresh();
    });
}

// --- Import ---

void LUTModel::importLUTs(const std::vector<fs::path> &urls, Done done)
{
    const auto current = collectionState_.collection;
    // Favourites and built-in LUTs have no folder that can receive files, so the import goes to
    // the user's folder. The browser then moves to that collection, and scrolls to it in this case
    // alone.
    const bool toUser = current.kind() == LUTCollection::Kind::favs || current.kind() == LUTCollection::Kind::builtIn;
    const auto receiving = toUser ? LUTCollection::user() : current;
    const auto destination = folder(receiving);
    isImportingLUTs_ = true;
    changed();
    auto finishImport = [weak = weak_from_this(), receiving, toUser, done](std::optional<LUTImportOutcome> outcome) {
        auto self = weak.lock();
        if (!self)
            return;
        self->finishedImport_ = std::move(outcome);
        self->isImportingLUTs_ = false;
        self->changed();
        self->refreshCollections(receiving, toUser, done);
    };
    if (!fileManager_)
        return finishImport(std::nullopt);
    offMain([manager = fileManager_, urls, destination, finishImport] {
        auto result = manager->importLUTs(urls, destination);
        for (std::size_t i = 0; i < result.failed.size(); ++i)
            OSLogging::fileIO().error("LUT not imported {}: {}",
                                      platform::log::Private{result.failed[i].standardizedPath()},
                                      result.failureReasons[i]);
        LUTImportOutcome outcome{std::move(result.succeeded), std::move(result.failed),
                                 std::move(result.failureReasons)};
        platform::dispatch::Queue::main()->async([finishImport, outcome] { finishImport(outcome); });
    });
}

void LUTModel::openInFiles(const LUTCollection &collection)
{
    const auto target = folder(collection);
    if (!target || !options_.openFolder)
        return;
    options_.openFolder(standardizedFilePath(target->url()));
}

// --- Edits ---

std::optional<LUTModel::Resolved> LUTModel::resolve(const LUTFile &file) const
{
    const auto &luts = collectionState_.luts;
    const auto it = std::find_if(luts.begin(), luts.end(), [&](const DisplayableLUT &l) { return l.file == file; });
    if (it != luts.end())
        return Resolved{*it, static_cast<std::size_t>(it - luts.begin())};
    if (activeLUT_ && activeLUT_->file == file)
        return Resolved{*activeLUT_, std::nullopt};
    return std::nullopt;
}

// Applies one change to both copies of a LUT, the list entry and the active one, so that they do
// not drift apart. The change may therefore run twice and must give the same result each time.
void LUTModel::update(const LUTFile &file, const std::function<void(DisplayableLUT &)> &change)
{
    auto resolved = resolve(file);
    if (!resolved)
        return;
    auto copy = resolved->lut;
    change(copy);
    if (resolved->position)
        collectionState_.luts[*resolved->position] = copy;
    // Compares with the file from before the change. renameLUT replaces the file inside the
    // change, so the changed copy would no longer match the active LUT.
    if (activeLUT_ && activeLUT_->file == resolved->lut.file) {
        auto active = *activeLUT_;
        change(active);
        activeLUT_ = active;
    }
    changed();
}

void LUTModel::updateImageIsStale(bool stale, const LUTFile &file)
{
    update(file, [stale](DisplayableLUT &l) { l.imageIsStale = stale; });
}

void LUTModel::setFavorite(bool isFavorite, const LUTFile &file)
{
    auto resolved = resolve(file);
    if (!resolved)
        return;
    favoritesManager_->setFavorite(resolved->lut.file, isFavorite);
    update(file, [isFavorite](DisplayableLUT &l) { l.isFavorite = isFavorite; });
    if (collectionState_.collection.kind() != LUTCollection::Kind::favs)
        return;
    // A new favourite needs a reload to find its sorted place, while a removed one is simply
    // erased. The position is still good, because update replaces the entry without moving it.
    if (isFavorite) {
        onMain([](LUTModel &self) { self.refreshCollections(std::nullopt, false); });
    } else if (resolved->position) {
        collectionState_.luts.erase(collectionState_.luts.begin() + static_cast<std::ptrdiff_t>(*resolved->position));
        changed();
    }
}

void LUTModel::renameLUT(const LUTFile &file, const std::string &newName)
{
    auto resolved = resolve(file);
    if (!resolved || newName == lutName(resolved->lut.file) || !fileManager_)
        return;
    if (validateLUTName(newName, resolved->lut.file.url()) != LUTNameStatus::available)
        return;
    auto renamed = fileManager_->renameLUT(resolved->lut.file, newName);
    if (!renamed)
        return;
    favoritesManager_->replaceFavorite(resolved->lut.file, *renamed);
    update(file, [&](DisplayableLUT &l) { l.file = *renamed; });
}

LUTNameStatus LUTModel::validateLUTName(std::string_view name, const fs::path &lutFile)
{
    const auto plain = standardizedFilePath(lutFile);
    // Must come before the search for an existing file, which would find the LUT itself and report
    // its own name as taken.
    if (name == plain.stem().string())
        return LUTNameStatus::available;
    if (nameIsInvalid(name))
        return LUTNameStatus::invalid;
    const auto candidate = plain.parent_path() / (std::string(name) + ".cube");
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target still occupies the
    // name. A lookup that fails for another reason also counts as taken.
    if (fs::symlink_status(candidate, ec).type() != fs::file_type::not_found)
        return LUTNameStatus::alreadyExists;
    return LUTNameStatus::available;
}

void LUTModel::deleteLUT(const LUTFile &file)
{
    auto resolved = resolve(file);
    // The file is deleted as the last part of this condition, so a failed deletion leaves the
    // favourites, the list and the camera as they were.
    if (!resolved || !fileManager_ || !fileManager_->deleteLUT(resolved->lut.file))
        return;
    if (favoritesManager_->favorites().contains(resolved->lut.file)) {
        favoritesManager_->setFavorite(resolved->lut.file, false);
    }
    if (resolved->position) {
        collectionState_.luts.erase(collectionState_.luts.begin() + static_cast<std::ptrdiff_t>(*resolved->position));
        changed();
    }
    if (activeLUT_ && activeLUT_->file == resolved->lut.file)
        onMain([](LUTModel &self) { self.select(std::nullopt); });
}

// Favourites and the built-in collection give none. Importing, moving and opening in the file
// manager rely on that to tell which collections have a usable folder.
std::optional<LUTFolder> LUTModel::folder(const LUTCollection &collection) const
{
    switch (collection.kind()) {
    case LUTCollection::Kind::folder:
        return collection.lutFolder();
    case LUTCollection::Kind::user:
        if (fileManager_)
            return LUTFolder(fileManager_->lutDocumentDirectory() / "");
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool LUTModel::move(const LUTFile &file, const LUTCollection &collection)
{
    const auto destination = folder(collection);
    if (!destination || !fileManager_)
        return false;
    auto moved = fileManager_->moveLUT(file, *destination);
    if (!moved)
        return false;
    // The favourite and the active LUT take the new path before the refresh is posted, so the
    // reload already matches them by it.
    favoritesManager_->replaceFavorite(file, *moved);
    if (activeLUT_ && activeLUT_->file == file) {
        activeLUT_->file = *moved;
        changed();
    }
    onMain([](LUTModel &self) { self.refreshCollections(std::nullopt, false); });
    return true;
}

std::string LUTModel::nextNewFolderName() const
{
    return app::nextNewFolderName(fileManager_.get());
}

FolderNameStatus LUTModel::validateFolderName(std::string_view name) const
{
    return app::validateFolderName(name, fileManager_.get());
}

bool LUTModel::createFolder(const std::string &name, Done done)
{
    if (!fileManager_)
        return false;
    auto created = fileManager_->createFolder(name);
    if (!created)
        return false;
    // Posted, so the caller has its true result before the selection starts and observers are
    // told.
    onMain([collection = LUTCollection::folder(*created), done](LUTModel &self) {
        self.selectCollection(collection, done);
    });
    return true;
}

// --- Previews ---

void LUTModel::loadPreview(const LUTFile &file, bool refresh,
                           std::function<void(std::optional<fs::path>)> done)
{
    if (!fileManager_)
        return done(std::nullopt);
    // A cached file is answered inside this call, a rendered one in a later turn of the main
    // queue, so callers must cope with done running before loadPreview returns.
    if (!refresh)
        if (auto cached = cachedPreview(*fileManager_, file))
            return done(cached);
    offMain([manager = fileManager_, file, done] {
        auto created = createPreview(*manager, file);
        platform::dispatch::Queue::main()->async([done, created] { done(created); });
    });
}

void LUTModel::prunePreviews()
{
    // Uses the global utility queue and not workQueue_, so a queue given in the options does not
    // order this work. The app:: prefix is needed because the member function hides the free one.
    if (fileManager_)
        platform::dispatch::Queue::global(platform::dispatch::QualityOfService::utility)->async(
            [manager = fileManager_] { app::prunePreviews(*manager); });
}

// --- Bindings ---

void LUTModel::setIntensity(float intensity)
{
    if (auto d = delegate())
        d->setLUTIntensity(intensity);
    intensity_ = intensity;
    changed();
}

void LUTModel::setCollection(const std::optional<LUTCollection> &collection)
{
    if (collection)
        selectCollection(*collection);
}

void LUTModel::setShouldScrollToCurrentCollection(bool scroll)
{
    shouldScrollToCurrentCollection_ = scroll;
    changed();
}

void LUTModel::dismissImportResult()
{
    finishedImport_.reset();
    changed();
}

void LUTModel::dismissLoadFailure()
{
    // No other method here clears this flag; a later successful selection leaves it set. The
    // reason text stays until the next failure replaces it.
    didFailToLoadLUT_ = false;
    changed();
}

}  // namespace app
