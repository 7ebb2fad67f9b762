/*
 * Drives the LUT model through its public calls and checks what reaches the camera delegate, the
 * files on disk, the settings and the analytics log. The fixture builds a throwaway library under
 * a temporary folder, and the test thread acts as the main queue, so answers arrive only while a
 * test pumps it. Loads run on a pool, and a gate can park chosen ones there, which makes the order
 * of competing requests repeatable. Tests write their files first, then make the model, act on it,
 * wait for the answer and compare the recorded delegate calls.
 */
#include <App/LutModel/LUTModel.h>

#include <App/LutLibrary/LUTColorSpaceTags.h>
#include <App/Services/OutsideServices.h>
#include <App/Services/RecordingServices.h>
#include <App/Settings/AppSettingsProvider.h>
#include <App/Settings/KeyValueStore.h>

#include <Lutrix/FastLutrix.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <Platform/GPU/Resources.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace app_test {
namespace {

namespace fs = std::filesystem;
using namespace app;
using platform::dispatch::MainQueue;

// Reads the raw bytes with no newline conversion. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path &p, const std::string &contents)
{
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // reader started right after sees all the bytes. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << contents;
}

// A 2-point table with the given header lines.
std::string smallCube(const std::string &header = {})
{
    // The rows are the eight corners of the colour cube with red changing fastest, so the table
    // maps each colour to itself. The header goes in as it is and must bring its own line ends.
    return header + "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
}

// One delegate call, flattened so that the three kinds share a list and their order can be
// checked. Fields a kind does not carry keep neutral values: a clear has intensity 0, no colour
// spaces and no texture.
struct Call {
    std::string what;  // "apply", "clear", "intensity"
    float intensity = 0;
    bool bakedIn = false;
    std::optional<patinor::PixelBufferColorSpace> input, output;
    std::shared_ptr<platform::gpu::Texture> texture;
};

// Appends calls in the order they arrive. Tests compare the list's size before and after an action
// to prove that the camera was told nothing.
struct RecordingDelegate : LUTSelectionDelegate {
    std::vector<Call> calls;
    void applyLUT(const patinor::LUTSpecification &table, float intensity, bool bakedIn) override
    {
        calls.push_back({"apply", intensity, bakedIn, table.inputColorSpace, table.outputColorSpace, table.lutTexture});
    }
    void clearLUT() override { calls.push_back({"clear", 0, false, std::nullopt, std::nullopt, nullptr}); }
    void setLUTIntensity(float intensity) override { calls.push_back({"intensity", intensity, false, std::nullopt, std::nullopt, nullptr}); }
};

// Holds loads of files whose name starts with "slow" until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by the mutex, as is the counter below. It never goes back to false, so a test that
    // needs to hold loads a second time has to put a new gate in place.
    bool open = false;
    // Counts the loads that have reached the gate and is not lowered when they leave. A value
    // above 0 therefore means a load is held only while the gate is still closed.
    int waiting = 0;
    void release()
    {
        // The flag changes under the lock, so a loader that has just found the gate closed but is
        // not asleep yet cannot miss the wake-up.
        std::lock_guard lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// Owns one model and all it talks to. Settings, delegate and gate are held apart from the model,
// so a test can drop the model and make another over the same state, as a relaunch would.
class LUTModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Completion lambdas in the tests write plain locals by reference without a lock. That
        // holds because they run on this thread, inside runUntil or a pump.
        MainQueue::bindToCurrentThread();
        std::string pattern = (fs::temp_directory_path() / "vantor-lutmodel-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, which is why it needs the
        // mutable buffer and why the root is taken from the string only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        directories_ = {root_ / "Documents", root_ / "Caches", root_ / "Support"};
        fs::create_directories(root_ / "examples");
        settings_ = std::make_shared<AppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        analytics_ = std::make_shared<RecordingAnalyticsLogger>();
        OutsideServices::setAnalytics(analytics_);
    }
    void TearDown() override
    {
        // The gate opens first, since a loader still parked there would keep its pool thread
        // waiting for good. The model goes next, then the queue is drained until a pass finds
        // nothing to run, and the recording services are reset only after that, so late tasks
        // still meet them.
        gate_->release();
        model_.reset();
        MainQueue::runUntil([] { return MainQueue::drain() == 0; });
        OutsideServices::reset();
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The app's own loader unless `gated` (a "slow…" file then waits for the gate).
    void make(bool gated = true)
    {
        LUTModelOptions options;
        options.directories = directories_;
        options.exampleLUTs = root_ / "examples";
        // Records the folder instead of opening it, so a test can count the requests.
        options.openFolder = [this](const fs::path &p) { opened_.push_back(p); };
        if (gated)
            options.loader = [gate = gate_](const fs::path &file) {
                // The lambda holds its own share of the gate. When a test later swaps the
                // fixture's gate, loaders of the earlier model stay tied to the one they started
                // with.
                if (file.filename().string().starts_with("slow")) {
                    std::unique_lock lock(gate->mutex);
                    // Raised under the lock before the wait lets go of it, so a test that reads 1
                    // knows the load has started and is parked. The lock ends with this block, so
                    // the table itself is read outside it.
                    ++gate->waiting;
                    gate->cv.wait(lock, [&] { return gate->open; });
                }
                return loadLUTTexture(file);
            };
        model_ = LUTModel::make(settings_, options);
        model_->setDelegate(delegate_);
        // Start-up work, such as copying the examples, is finished before the test body goes on,
        // so it cannot mix with the calls being counted.
        pump();
    }
    fs::path lutRoot() const { return root_ / "Documents" / "LUTs"; }
    // Puts a valid table into the user library and returns its path. The relative path may name
    // subfolders, which are made on the way.
    fs::path lut(const std::string &relative, const std::string &header = {})
    {
        writeFile(lutRoot() / relative, smallCube(header));
        return lutRoot() / relative;
    }
    DisplayableLUT displayable(const fs::path &p) { return DisplayableLUT{LUTFile(p), false, true}; }
    // Runs the main queue until nothing is left to run there or on the pool (a load
    // or a texture being made hands its answer to the main queue when it ends). While
    // the gate holds a load the pool cannot run dry: then only what the main queue
    // holds is run.
    void pump()
    {
        bool held;
        {
            // A load that is queued but has not reached the gate reads as not held, and the idle
            // wait below would then run into its 60 second limit. Tests using slow files therefore
            // wait for the counter to reach 1 before anything that pumps.
            std::lock_guard lock(gate_->mutex);
            held = gate_->waiting > 0 && !gate_->open;
        }
        if (held)
            EXPECT_TRUE(MainQueue::runUntil([] { return MainQueue::drain() == 0; }, std::chrono::seconds(60)));
        else
            EXPECT_TRUE(platform::dispatch::waitUntilIdle(std::chrono::seconds(60))) << "the queues never ran dry";
    }
    bool selectAndWait(std::optional<DisplayableLUT> l)
    {
        // Empty means no answer yet, which keeps a real false apart from a callback that has not
        // run. The pump afterwards finishes work the selection left behind, so callers can check
        // the delegate at once.
        std::optional<bool> result;
        model_->select(std::move(l), [&](bool r) { result = r; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        pump();
        return result.value_or(false);
    }
    void refresh(std::optional<LUTCollection> c = std::nullopt)
    {
        bool done = false;
        model_->refreshCollections(c, false, [&] { done = true; });
        // A fatal assertion leaves only this helper, not the test that called it; the test is
        // marked as failed but carries on.
        ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
        pump();
    }
    // Keeps the order the model lists them in, so comparing the result checks sorting as well as
    // content.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto &l : model_->collectionState().luts)
            out.push_back(l.file.url().filename().string());
        return out;
    }

    fs::path root_;
    UserDomainDirectories directories_;
    std::shared_ptr<AppSettingsProvider> settings_;
    std::shared_ptr<RecordingAnalyticsLogger> analytics_;
    // Outlives a model reset, so calls pile up across models until a test clears the list.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::shared_ptr<LUTModel> model_;
    std::vector<fs::path> opened_;
};

TEST_F(LUTModelTest, TapPutsALutOnAndTheSameTapTakesItOff)
{
    const auto warm = lut("Warm.cube", "#INPUT_COLOR_SPACE 1-1-1\n");
    make();
    // An old access time: the selection stamps the file as used now.
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, warm.c_str(), old, 0), 0);
    // Moved before any LUT is on, this still reaches the delegate and becomes call 0. The
    // selection then goes on at 1.0 rather than 0.3, which shows that a newly tapped LUT starts at
    // full strength.
    model_->setIntensity(0.3f);
    model_->toggleSelection(displayable(warm));
    // Toggling is called without a completion here, so the test watches the model's state instead.
    ASSERT_TRUE(MainQueue::runUntil([&] { return model_->activeLUT().has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(delegate_->calls.size(), 2u);  // the slider's intensity, then the filter
    EXPECT_EQ(delegate_->calls[1].what, "apply");
    EXPECT_EQ(delegate_->calls[1].intensity, 1.0f);
    EXPECT_TRUE(delegate_->calls[1].bakedIn);
    EXPECT_EQ(delegate_->calls[1].input, patinor::PixelBufferColorSpace::REC_709());
    EXPECT_EQ(delegate_->calls[1].texture->width(), 2u);
    EXPECT_EQ(model_->intensity(), 1.0f);
    struct stat st {};
    ASSERT_EQ(::stat(warm.c_str(), &st), 0);
    // The file was stamped at 1000 seconds after the epoch, so a time within the last two minutes
    // has to come from a later update. The slack allows for a slow run.
    EXPECT_GT(st.st_atim.tv_sec, ::time(nullptr) - 120);
    ASSERT_EQ(analytics_->events().size(), 1u);
    EXPECT_EQ(analytics_->events()[0].name, "lut_applied");

    // The same file under another spelling is the active LUT.
    model_->toggleSelection(displayable(lutRoot() / "sub" / ".." / "Warm.cube"));
    // The folder "sub" in the path above is never made, so that spelling cannot be opened. The two
    // match only if paths are compared in normalised form.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !model_->activeLUT().has_value(); }));
    EXPECT_EQ(delegate_->calls.back().what, "clear");
    EXPECT_TRUE(model_->currentLUTSpec().has_value());  // kept for later rebuilds
}

TEST_F(LUTModelTest, TheNewestSelectionWinsAndATakeOffSupersedesAPendingLoad)
{
    const auto slow = lut("slow.cube");
    const auto fast = lut("fast.cube");
    make();

    // A slow load, then a quicker one: the quicker, newer one stays on the camera.
    std::optional<bool> slowResult;
    model_->select(displayable(slow), [&](bool r) { slowResult = r; });
    // Without this wait the slow load might not have started when the next one is asked for, and
    // the test would not cover a newer request overtaking a running one.
    ASSERT_TRUE(MainQueue::runUntil([&] {
        std::lock_guard lock(gate_->mutex);
        return gate_->waiting == 1;
    }));
    EXPECT_TRUE(model_->isLoadingLUT());
    EXPECT_TRUE(selectAndWait(displayable(fast)));
    gate_->release();
    // A superseded selection is still answered, with false, so a caller waiting on it is not left
    // hanging.
    ASSERT_TRUE(MainQueue::runUntil([&] { return slowResult.has_value(); }, std::chrono::seconds(30)));
    pump();
    EXPECT_FALSE(*slowResult);
    EXPECT_EQ(model_->activeLUT()->file, LUTFile(fast));
    // Counting the applies catches a late table that reached the camera briefly, which a look at
    // the final state alone would miss.
    EXPECT_EQ(std::count_if(delegate_->calls.begin(), delegate_->calls.end(), [](auto &c) { return c.what == "apply"; }),
              1);
    EXPECT_FALSE(model_->isLoadingLUT());

    // A take-off while a load is pending: the late load never reaches the camera.
    gate_ = std::make_shared<Gate>();
    // The fresh gate is already in place, so this pump sees nothing held and waits for full
    // idleness. It can get there because the old gate was released, and the list is cleared only
    // once no late call can be added.
    model_.reset();
    pump();
    delegate_->calls.clear();
    make();
    slowResult.reset();
    model_->select(displayable(slow), [&](bool r) { slowResult = r; });
    ASSERT_TRUE(MainQueue::runUntil([&] {
        std::lock_guard lock(gate_->mutex);
        return gate_->waiting == 1;
    }));
    // A take-off answers false even when it goes through; the single clear checked below is what
    // shows that it did.
    EXPECT_FALSE(selectAndWait(std::nullopt));
    gate_->release();
    ASSERT_TRUE(MainQueue::runUntil([&] { return slowResult.has_value(); }, std::chrono::seconds(30)));
    pump();
    EXPECT_FALSE(*slowResult);
    EXPECT_FALSE(model_->activeLUT());
    ASSERT_EQ(delegate_->calls.size(), 1u);
    EXPECT_EQ(delegate_->calls[0].what, "clear");
}

TEST_F(LUTModelTest, TheAppsLoaderPutsTheFilesTableWithItsTaggedColorSpacesOnTheCamera)
{
    // The second tag has a space after the hash and extra blanks around its value, so the test
    // also covers loose spacing. The values 9-2-9 and 12-1-6 are expected back as Apple Log and
    // Display P3.
    const auto log = lut("Log.cube", "#INPUT_COLOR_SPACE 9-2-9\n# OUTPUT_COLOR_SPACE   12-1-6  \n");
    writeFile(lutRoot() / "NoSize.cube", "#INPUT_COLOR_SPACE 9-2-9\n0 0 0\n");
    make(false);
    ASSERT_TRUE(selectAndWait(displayable(log)));
    ASSERT_EQ(delegate_->calls.back().what, "apply");
    // A reference into the delegate's list: another recorded call may move the elements, so it is
    // used only before the next selection.
    const auto &applied = delegate_->calls.back();
    EXPECT_EQ(applied.input, patinor::PixelBufferColorSpace::APPLE_LOG());
    EXPECT_EQ(applied.output, patinor::PixelBufferColorSpace::DISPLAY_P3());
    ASSERT_TRUE(applied.texture);
    // A depth equal to the table size shows a real 3D texture; a flat one would have depth 1.
    EXPECT_EQ(applied.texture->size().depth, 2u);
    EXPECT_EQ(applied.texture->storageMode(), platform::gpu::StorageMode::privateStorage);

    // Valid tags without a size line give no table: the camera keeps the look.
    const auto calls = delegate_->calls.size();
    EXPECT_FALSE(selectAndWait(displayable(lutRoot() / "NoSize.cube")));
    EXPECT_EQ(delegate_->calls.size(), calls);
    EXPECT_TRUE(model_->didFailToLoadLUT());
    EXPECT_NE(model_->loadFailureReason().find("LUT_3D_SIZE"), std::string::npos) << model_->loadFailureReason();
}

TEST_F(LUTModelTest, ALutThatFailsToLoadKeepsThePreviousLookAndSaysWhy)
{
    const auto good = lut("Good.cube");
    struct Case {
        std::string name;
        // Run only when the case's turn comes, after the good LUT is on, so each bad file is made
        // just before it is selected.
        std::function<fs::path()> prepare;
        std::string reason;  // part of the text
    };
    // Size 2 needs 2 x 2 x 2 = 8 rows; the broken file has one, so its message speaks of fewer.
    // The removed file had a valid table, so the only thing left to fail is opening it.
    const std::vector<Case> cases = {
        {"broken", [&] { writeFile(lutRoot() / "Broken.cube", "LUT_3D_SIZE 2\n0 0 0\n"); return lutRoot() / "Broken.cube"; },
         "fewer"},
        {"no size", [&] { writeFile(lutRoot() / "NoSize.cube", "0 0 0\n"); return lutRoot() / "NoSize.cube"; },
         "LUT_3D_SIZE"},
        {"removed behind the app's back", [&] {
             auto p = lut("Gone.cube");
             fs::remove(p);
             return p;
         },
         "open"},
    };
    make();
    ASSERT_TRUE(selectAndWait(displayable(good)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto calls = delegate_->calls.size();
        EXPECT_FALSE(selectAndWait(displayable(c.prepare())));
        EXPECT_EQ(delegate_->calls.size(), calls);  // the camera keeps its filter
        EXPECT_EQ(model_->activeLUT()->file, LUTFile(good));
        EXPECT_TRUE(model_->didFailToLoadLUT());
        EXPECT_NE(model_->loadFailureReason().find(c.reason), std::string::npos) << model_->loadFailureReason();
        // Clears the flag so that the next case has to raise it again by itself.
        model_->dismissLoadFailure();
        EXPECT_FALSE(model_->didFailToLoadLUT());
    }
}

TEST_F(LUTModelTest, StoredSettingsRoundTripThroughTheSettingsAndRestoreIntensityAndBakedIn)
{
    const auto teal = lut("Examples/Teal.cube");
    make();
    ASSERT_TRUE(selectAndWait(displayable(teal)));
    // Set after the selection because order matters: selecting puts the intensity back to 1.0, and
    // the recording switch does nothing while no LUT is on.
    model_->setIntensity(0.4f);
    model_->setApplyToRecording(false);
    const auto stored = model_->storableSettings();
    ASSERT_TRUE(stored);
    // The file is stored as a base directory plus a path relative to it, not as an absolute path.
    EXPECT_EQ(stored->lutFile, (RelativeLUTFile{RelativeLUTFile::LUTBaseDirectory::user, "Examples/Teal.cube"}));
    EXPECT_EQ(stored->intensity, 0.4f);
    EXPECT_FALSE(stored->applyToRecording);
    settings_->shared().setActiveLUT(stored);

    // A relaunch: a new model restores it from the settings.
    model_.reset();
    pump();
    delegate_->calls.clear();
    make();
    std::optional<bool> restored;
    // Uses the value read back from the settings, not the local copy, so the trip through the
    // store is tested too.
    model_->applyStoredSettings(*settings_->shared().activeLUT(), [&](bool r) { restored = r; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return restored.has_value(); }, std::chrono::seconds(30)));
    pump();
    EXPECT_TRUE(*restored);
    EXPECT_EQ(model_->activeLUT()->file, LUTFile(teal));
    EXPECT_EQ(model_->intensity(), 0.4f);
    EXPECT_FALSE(model_->applyToRecording());
    ASSERT_FALSE(delegate_->calls.empty());
    const auto &last = delegate_->calls.back();
    EXPECT_EQ(last.what, "apply");
    // The restored strength travels with the apply itself. A plain selection would have sent 1.0
    // here.
    EXPECT_EQ(last.intensity, 0.4f);
    EXPECT_FALSE(last.bakedIn);
    // Restoring also moves the browser to the folder holding the LUT.
    ASSERT_TRUE(model_->collectionState().collection.lutFolder());
    EXPECT_EQ(model_->collectionState().collection.lutFolder()->displayName(), "Examples");

    // The file deleted: nothing restored, nothing changed.
    fs::remove(teal);
    const auto calls = delegate_->calls.size();
    restored.reset();
    model_->applyStoredSettings(*stored, [&](bool r) { restored = r; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return restored.has_value(); }));
    EXPECT_FALSE(*restored);
    EXPECT_EQ(delegate_->calls.size(), calls);
}

TEST_F(LUTModelTest, DisplayOnlyBeforeAnyLutChangesNothing)
{
    make();
    model_->setApplyToRecording(false);
    EXPECT_TRUE(model_->applyToRecording());
    EXPECT_TRUE(delegate_->calls.empty());
    // With no active LUT there is nothing to store, so the result is empty rather than a record of
    // defaults.
    EXPECT_FALSE(model_->storableSettings());
}

TEST_F(LUTModelTest, ColourSpaceChangesRewriteTheTagAndApplyOnlyToTheLutStillActive)
{
    const auto a = lut("A.cube", "#INPUT_COLOR_SPACE 1-1-1\n");
    const auto b = lut("B.cube");
    make();
    refresh(LUTCollection::user());
    ASSERT_TRUE(selectAndWait(model_->collectionState().luts[0]));

    bool done = false;
    model_->setInputColorSpace(LUTIOColorSpace::unspecified, [&] { done = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    // Choosing "unspecified" takes the tag line out of the file instead of writing a special
    // value.
    EXPECT_EQ(readFile(a).find("INPUT_COLOR_SPACE"), std::string::npos);
    // The list and the active LUT hold separate entries for the same file, so both have to learn
    // that its preview no longer matches.
    EXPECT_TRUE(model_->collectionState().luts[0].imageIsStale);
    EXPECT_TRUE(model_->activeLUT()->imageIsStale);
    EXPECT_EQ(delegate_->calls.back().what, "apply");
    EXPECT_FALSE(delegate_->calls.back().input);

    // An output change started on A, with B selected before it lands: the tag is
    // written into A, but the camera keeps B's filter.
    done = false;
    model_->setOutputColorSpace(LUTIOColorSpace::appleLog, [&] { done = true; });
    // Nothing pumps the main queue between starting the change and this selection, so the change
    // cannot report back before B is asked for.
    ASSERT_TRUE(selectAndWait(displayable(b)));
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    pump();
    auto cube = lutrix::FastLutrix(a).parse(true);
    ASSERT_TRUE(cube);
    EXPECT_EQ(outputColorSpace(*cube), patinor::PixelBufferColorSpace::APPLE_LOG());
    EXPECT_EQ(model_->activeLUT()->file, LUTFile(b));
    // B carries no tags, so an output of Apple Log here would mean that A's change had leaked onto
    // it.
    EXPECT_FALSE(delegate_->calls.back().output);
    EXPECT_FALSE(model_->currentLUTSpec()->outputColorSpace);
}

TEST_F(LUTModelTest, CollectionsListFoldersInPlainOrderAndFilterByTheVideoInput)
{
    // Folders "b" and "B" are distinct only on a case-sensitive file system. The expected order is
    // by byte value, which puts capitals first: B, Examples, a, b.
    lut("b/x.cube");
    lut("B/x.cube");
    lut("a/x.cube");
    lut("a/deeper/hidden.cube");
    lut("Log.cube", "#INPUT_COLOR_SPACE 9-2-9\n");
    lut("Any.cube");
    lut("Rec.cube", "#INPUT_COLOR_SPACE 1-1-1\n");
    writeFile(lutRoot() / "notes.txt", "not a LUT");
    make();
    refresh(LUTCollection::user());
    std::vector<std::string> collections;
    for (const auto &c : model_->allCollections())
        collections.push_back(c.title());
    // "Examples" is where the example LUTs are copied on the first run.
    EXPECT_EQ(collections, (std::vector<std::string>{"Favorites", "User", "B", "Examples", "a", "b"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Any.cube", "Log.cube", "Rec.cube"}));

    // Index 4 is "a", after Favorites, User, B and Examples. It holds x.cube and a subfolder whose
    // file must not show up.
    refresh(model_->allCollections()[4]);
    EXPECT_EQ(names(), (std::vector<std::string>{"x.cube"}));  // one level deep

    // Two requests while loading: the newer is shown, the older never lands.
    model_->loadCollection(LUTCollection::user());
    model_->loadCollection(model_->allCollections()[2]);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !model_->isLoadingLUTCollection(); }, std::chrono::seconds(30)));
    pump();
    EXPECT_EQ(model_->collectionState().collection, model_->allCollections()[2]);

    // A refresh still listing its folders when a newer request comes (a pill tapped, a
    // second refresh): the newer request's collection is shown, whichever finishes first.
    const auto examples = model_->allCollections()[3], upper = model_->allCollections()[2];
    int finished = 0;
    model_->refreshCollections(LUTCollection::user(), false, [&] { ++finished; });
    model_->loadCollection(examples, [&] { ++finished; });
    // Waiting for both callbacks checks that the overtaken request reports its end as well, not
    // just the one that is shown.
    ASSERT_TRUE(MainQueue::runUntil([&] { return finished == 2 && !model_->isLoadingLUTCollection(); },
                                    std::chrono::seconds(30)));
    pump();
    EXPECT_EQ(model_->collectionState().collection.id(), examples.id());
    finished = 0;
    model_->refreshCollections(LUTCollection::user(), false, [&] { ++finished; });
    model_->refreshCollections(upper, false, [&] { ++finished; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return finished == 2 && !model_->isLoadingLUTCollection(); },
                                    std::chrono::seconds(30)));
    pump();
    EXPECT_EQ(model_->collectionState().collection.id(), upper.id());
    // Still the six titles from above: repeated and overlapping refreshes replace the list instead
    // of adding to it.
    EXPECT_EQ(model_->allCollections().size(), 6u);

    refresh(LUTCollection::user());
    bool done = false;
    model_->updateVideoColorSpace(patinor::PixelBufferColorSpace::APPLE_LOG());
    model_->setFilter(LUTFilterMode::matchingInputColorSpace, [&] { done = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    // An untagged table counts as fitting any input, so Any.cube stays. Log.cube matches Apple Log
    // and Rec.cube drops out; after the switch to Rec. 709 below, those two trade places.
    EXPECT_EQ(names(), (std::vector<std::string>{"Any.cube", "Log.cube"}));
    EXPECT_EQ(settings_->lutBrowser().lutFilter(), LUTFilterMode::matchingInputColorSpace);
    done = false;
    model_->updateVideoColorSpace(patinor::PixelBufferColorSpace::REC_709(), [&] { done = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_EQ(names(), (std::vector<std::string>{"Any.cube", "Rec.cube"}));
}

// A collection lists the regular `.cube` files directly in its folder, in any case of
// the extension, hidden ones and links to files included; a pipe, a folder or a
// dangling link of that name is never listed (a pipe would stall the reader).
TEST_F(LUTModelTest, ACollectionListsTheRegularCubeFilesOfItsFolder)
{
    lut("Upper.CUBE");
    lut(".hidden.cube");
    const auto outside = root_ / "Elsewhere" / "Shared.cube";
    writeFile(outside, smallCube({}));
    fs::create_symlink(outside, lutRoot() / "Linked.cube");
    fs::create_symlink(root_ / "Elsewhere" / "missing.cube", lutRoot() / "Dangling.cube");
    ASSERT_EQ(::mkfifo((lutRoot() / "Pipe.cube").c_str(), 0600), 0);
    fs::create_directories(lutRoot() / "Folder.cube");
    lut("Old.cub");
    writeFile(lutRoot() / "notes.txt", "not a LUT");
    make();
    refresh(LUTCollection::user());
    auto listed = names();
    // Sorted here so that the test depends on which files are listed and not on their order; the
    // dot sorts before the letters.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".hidden.cube", "Linked.cube", "Upper.CUBE"}));
}

TEST_F(LUTModelTest, ImportCopiesIntoTheShownFolderOrTheUserLibrary)
{
    const auto outside = root_ / "Downloads";
    writeFile(outside / "Good.cube", smallCube());
    writeFile(outside / "Bad.cube", "LUT_3D_SIZE 2\n");
    make();
    // Favorites is not a folder, so the import has nowhere to copy to in the shown collection and
    // falls back to the user library, which is shown afterwards.
    refresh(LUTCollection::favs());
    bool done = false;
    model_->importLUTs({outside / "Good.cube", outside / "Bad.cube"}, [&] { done = true; });
    // Already true before the queue has been pumped, so the flag is raised within the call itself.
    EXPECT_TRUE(model_->isImportingLUTs());
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(model_->finishedImport());
    EXPECT_EQ(model_->finishedImport()->succeeded.size(), 1u);
    EXPECT_EQ(model_->finishedImport()->failed.size(), 1u);
    EXPECT_TRUE(fs::exists(outside / "Good.cube"));  // copied, not moved
    EXPECT_TRUE(fs::exists(lutRoot() / "Good.cube"));
    EXPECT_EQ(model_->collectionState().collection, LUTCollection::user());
    EXPECT_TRUE(model_->shouldScrollToCurrentCollection());
    EXPECT_EQ(names(), (std::vector<std::string>{"Good.cube"}));
    model_->dismissImportResult();
    EXPECT_FALSE(model_->finishedImport());

    model_->openInFiles(LUTCollection::user());
    model_->openInFiles(LUTCollection::favs());
    // Two requests but one folder opened: Favorites has no folder on disk, so asking for it does
    // nothing.
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], standardizedFilePath(lutRoot() / ""));
}

TEST_F(LUTModelTest, EditsActByFileAndKeepTheActiveLutAndFavouritesInStep)
{
    const auto active = lut("Active.cube");
    lut("Other.cube");
    fs::create_directories(lutRoot() / "Folder");
    make();
    refresh(LUTCollection::user());
    ASSERT_TRUE(selectAndWait(model_->collectionState().luts[0]));
    model_->setFavorite(true, LUTFile(active));
    EXPECT_TRUE(model_->activeLUT()->isFavorite);

    // A LUT neither listed nor active: nothing happens.
    model_->renameLUT(LUTFile(root_ / "elsewhere.cube"), "x");
    model_->renameLUT(LUTFile(active), "Renamed");
    EXPECT_EQ(model_->activeLUT()->file, LUTFile(lutRoot() / "Renamed.cube"));
    EXPECT_TRUE(model_->favoritesManager().favorites().contains(LUTFile(lutRoot() / "Renamed.cube")));
    // The entry keeps its place even though "Other" sorts before "Renamed": a rename edits the
    // list without sorting it again.
    EXPECT_EQ(model_->collectionState().luts[0].file, LUTFile(lutRoot() / "Renamed.cube"));

    // Favorites cannot be the target of a move, so the call is refused and the file stays where it
    // was for the next one.
    EXPECT_FALSE(model_->move(LUTFile(lutRoot() / "Renamed.cube"), LUTCollection::favs()));
    ASSERT_TRUE(model_->move(LUTFile(lutRoot() / "Renamed.cube"),
                             LUTCollection::folder(LUTFolder(lutRoot() / "Folder" / ""))));
    EXPECT_EQ(model_->activeLUT()->file, LUTFile(lutRoot() / "Folder" / "Renamed.cube"));
    // The active LUT follows the move at once, but the shown list catches up later, so it has to
    // be waited for.
    EXPECT_TRUE(MainQueue::runUntil([&] { return names() == std::vector<std::string>{"Other.cube"}; },
                                    std::chrono::seconds(30)));

    const auto calls = delegate_->calls.size();
    model_->deleteLUT(LUTFile(lutRoot() / "Folder" / "Renamed.cube"));
    pump();
    EXPECT_FALSE(fs::exists(lutRoot() / "Folder" / "Renamed.cube"));
    EXPECT_FALSE(model_->activeLUT());
    ASSERT_EQ(delegate_->calls.size(), calls + 1);
    EXPECT_EQ(delegate_->calls.back().what, "clear");
    // The favourite was set under the first name, so an empty set shows it had followed the rename
    // and the move and then went with the file.
    EXPECT_TRUE(model_->favoritesManager().favorites().empty());

    struct NameCase {
        std::string name;
        LUTNameStatus expected;
    };
    // The file's own name, "Other", counts as available. So does "Folder", although a directory
    // has that name, because the clash that matters is with Folder.cube. Separators, line breaks
    // and the invisible soft hyphen (bytes C2 AD) are refused.
    for (const auto &c : std::vector<NameCase>{{"Other", LUTNameStatus::available},
                                               {"", LUTNameStatus::invalid},
                                               {"a/b", LUTNameStatus::invalid},
                                               {"a:b", LUTNameStatus::invalid},
                                               {"line\nbreak", LUTNameStatus::invalid},
                                               {"soft\xC2\xAD" "hyphen", LUTNameStatus::invalid},
                                               {"Folder", LUTNameStatus::available},
                                               {"Fresh name", LUTNameStatus::available}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LUTModel::validateLUTName(c.name, lutRoot() / "Other.cube"), c.expected);
    }
    writeFile(lutRoot() / "Taken.cube", smallCube());
    EXPECT_EQ(LUTModel::validateLUTName("Taken", lutRoot() / "Other.cube"), LUTNameStatus::alreadyExists);
}

TEST_F(LUTModelTest, DeleteFolderFromTheEmptyStateRemovesOnlyAnEmptyFolder)
{
    fs::create_directories(lutRoot() / "Empty");
    lut("Full/keep.cube");
    make();
    bool done = false;
    // The true argument marks a request from the empty state. The folder still holds a file, so it
    // must survive; the test only pumps here and does not rely on the callback.
    model_->deleteFolder(LUTFolder(lutRoot() / "Full" / ""), true, [&] { done = true; });
    pump();
    EXPECT_TRUE(fs::exists(lutRoot() / "Full" / "keep.cube"));
    done = false;
    model_->deleteFolder(LUTFolder(lutRoot() / "Empty" / ""), true, [&] { done = true; });
    ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(lutRoot() / "Empty"));
    EXPECT_EQ(model_->collectionState().collection, LUTCollection::favs());
}

}  // namespace
}  // namespace app_test
