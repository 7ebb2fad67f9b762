// The hand-over from a capture on the locked screen through the presenter on the
// simulated phone: the settings taken over, the preset, the destination, and the
// restart on the next activation.

#include <App/Presenter/CameraPresenter.h>

#include <App/Intents/LockedCameraTransition.h>
#include <App/PresetStore/Preset.h>
#include <App/Settings/KeyValueStore.h>
#include <App/Settings/LockScreenSettings.h>

#include "PresenterOverSettingsFixture.h"

namespace app_test {
namespace {

// Plays a hand-over from the locked screen into the presenter and records, in order, what it asks
// the screen to do. A test puts changed settings in the shared context store with
// lockScreenChanged, builds an activity whose destination and preset are JSON text as bytes, and
// passes it to the presenter, mostly through handOver. The results are read from the recorded
// calls, the settings tree, the current capture mode and the log. The fixture and the presenter
// share the context store, so a test can also see whether the changes were consumed.
class HandOverScreen : public CameraPresenterLockScreenDelegate, public CameraPresenterSettingsDelegate {
public:
    std::vector<std::string> calls;
    // Has to be set before a LUT destination is opened, since calling an empty std::function
    // throws. It is asked at the moment of the call, so the recorded text shows which mode was
    // current when the browser opened.
    std::function<std::string()> modeNow;
    void showGallery(GalleryFilterMode filter) override { calls.push_back("gallery " + std::string(rawValue(filter))); }
    void showLUTBrowser() override { calls.push_back("luts in " + modeNow()); }
    void showPresets() override { calls.push_back("presets"); }
    void dismissPresentedScreens() override { calls.push_back("dismiss"); }
};

std::vector<std::uint8_t> handOverBytes(std::string_view text) { return {text.begin(), text.end()}; }

class LockScreenHandOverTest : public PresenterOverSettingsFixture {
protected:
    void SetUp() override
    {
        CaptureModeFixture::SetUp();
        tree_ = std::make_shared<UserDefaultsAppSettingsProvider>(std::make_shared<InMemoryKeyValueStore>());
        context_ = std::make_shared<InMemoryLockedCaptureAppContextStore>();
        // The store goes into the environment through this callback, so the presenter works on the
        // same context that the tests write and read back.
        start("vantor-lock-hand-over", tree_, [this](CameraPresenter::Environment &env) {
            env.lockedCaptureContext = context_;
        });
        screen_ = std::make_shared<HandOverScreen>();
        screen_->modeNow = [this] {
            return std::string(captureModeText(presenter_->currentCaptureMode()->captureModeType()));
        };
        presenter_->setLockScreenDelegate(screen_);
        presenter_->setSettingsDelegate(screen_);
        reload();
    }
    // What the locked capture leaves: the app's settings with these changed and listed.
    void lockScreenChanged(const SerializedDictionary &changes)
    {
        // Starts from the app's complete settings, so the context looks like a full copy with a
        // few entries replaced. Changing only StandardPhotoCodec gives the whole dictionary with
        // `modified` holding that one key. Keys are written bare here, while the app's own store
        // has them behind "com.vantor.userdefaults.".
        LockedCaptureIntentContext context = tree_->makeAppContext();
        std::set<std::string> keys;
        for (const auto &[key, value] : changes) {
            context.settings.dict.insert_or_assign(key, value);
            keys.insert(key);
        }
        context.modified = keys;
        ASSERT_TRUE(context_->update(context));
    }
    static UserActivity activity(std::optional<std::string> destination, std::optional<std::string> preset = {})
    {
        UserActivity a{"NSUserActivityTypeLockedCameraCapture", {}};
        // A missing value leaves its key out altogether, which is a different case from a key with
        // unreadable bytes; the tests use both.
        if (destination)
            a.userInfo["transition_destination"] = handOverBytes(*destination);
        if (preset)
            a.userInfo["preset"] = handOverBytes(*preset);
        return a;
    }
    void handOver(const UserActivity &a)
    {
        presenter_->applyLockScreenSettings(a);
        MainQueue::drain();
        // The viewfinder destination makes no call on the screen, so only the sync flag can end
        // the wait for it. An activity without a usable destination brings neither, and must not
        // be sent through this helper.
        ASSERT_TRUE(pumpUntil([&] { return !screen_->calls.empty() || presenter_->shouldSyncLockScreenSettings(); }));
        settle();
        MainQueue::drain();
    }
    std::vector<std::string> lockScreenLog() const
    {
        std::vector<std::string> out;
        const auto entries = platform::log::LogStore::currentProcess().entries(
            std::chrono::system_clock::time_point{},
            [](const platform::log::Entry &e) { return e.subsystem == "com.vantor.capture.lockScreen"; });
        for (const auto &e : entries.value_or(std::vector<platform::log::Entry>{}))
            out.push_back(e.message);
        return out;
    }
    long restarts() const
    {
        // Counts by the exact message, so a change to that wording in the presenter gives 0 here.
        // The number is a running total, not the restarts since the last look.
        return std::ranges::count(lockScreenLog(), "Restarting camera to apply settings from lock screen extension");
    }

    std::shared_ptr<UserDefaultsAppSettingsProvider> tree_;
    std::shared_ptr<InMemoryLockedCaptureAppContextStore> context_;
    std::shared_ptr<HandOverScreen> screen_;
};

}  // namespace

TEST_F(LockScreenHandOverTest, EachDestinationOpensItsScreen)
{
    struct Case {
        const char *destination;
        std::vector<std::string> calls;
    };
    // The gallery alone is preceded by a dismiss; the LUT browser and the presets open directly.
    // "Photo" in the LUT case is the mode the presenter is in when no preset comes along.
    const Case cases[] = {
        {R"({"viewfinder":{}})", {}},
        {R"({"luts":{}})", {"luts in Photo"}},
        {R"({"presets":{}})", {"presets"}},
        {R"({"gallery":{"_0":"Videos"}})", {"dismiss", "gallery Videos"}},
        {R"({"gallery":{"_0":"Favorites"}})", {"dismiss", "gallery Favorites"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.destination);
        // The recorder is shared by all the cases, so without this the calls of one would be
        // compared with the next.
        screen_->calls.clear();
        handOver(activity(c.destination));
        EXPECT_EQ(screen_->calls, c.calls);
        EXPECT_TRUE(presenter_->shouldSyncLockScreenSettings());
    }
}

TEST_F(LockScreenHandOverTest, WithoutADestinationNothingHappens)
{
    lockScreenChanged({{"StandardPhotoCodec", SerializedValue(std::int64_t(1))}});
    const std::string preset = R"({"name":"Handed","captureMode":2,"timerState":0,"flash":0})";
    // Three ways to have no usable destination: no entry, two destinations in one object, and text
    // that is not JSON. The first two carry a preset, to show that it is not applied on its own.
    for (const auto &a : {activity(std::nullopt, preset), activity(R"({"luts":{},"presets":{}})", preset),
                          activity(R"(not json)")}) {
        // Called directly because handOver would wait for a screen call or the sync flag, and
        // neither comes here.
        presenter_->applyLockScreenSettings(a);
        MainQueue::drain();
        settle();
    }
    EXPECT_TRUE(screen_->calls.empty());
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::photo) << "no preset applied";
    auto context = context_->read();
    // Two layers to check before reading: the read can fail, and it can succeed with no context
    // stored.
    ASSERT_TRUE(context && *context);
    EXPECT_TRUE((*context)->modified) << "the lock screen's changes are still waiting";
    EXPECT_FALSE(presenter_->shouldSyncLockScreenSettings());
}

TEST_F(LockScreenHandOverTest, ThePresetIsAppliedBeforeTheDestinationOpens)
{
    handOver(activity(R"({"luts":{}})", R"({"name":"Handed","captureMode":1,"timerState":0,"flash":0})"));
    // The sync flag can end the wait in handOver before the screen has been called, so the call is
    // waited for here.
    ASSERT_TRUE(pumpUntil([&] { return !screen_->calls.empty(); }));
    // Capture mode 1 in the preset is video. Had the browser opened first, the recorder would have
    // noted "luts in Photo".
    EXPECT_EQ(screen_->calls, std::vector<std::string>{"luts in Video"});
}

TEST_F(LockScreenHandOverTest, ABadPresetStillOpensTheDestination)
{
    // This preset has a name but no captureMode, timerState or flash. It is dropped as a whole, so
    // the mode stays photo while the destination still opens.
    handOver(activity(R"({"presets":{}})", R"({"name":"no timer"})"));
    EXPECT_EQ(screen_->calls, std::vector<std::string>{"presets"});
    EXPECT_EQ(presenter_->currentCaptureMode()->captureModeType(), CaptureModeType::photo);
}

TEST_F(LockScreenHandOverTest, ChangedSettingsAreTakenOverOnceAndRestartTheCamera)
{
    // The app starts on JPEG so that the HEIF value handed over is a real change.
    tree_->shared().setStandardPhotoCodec(StandardPhotoCodec::jpeg);
    // Both keys are listed as modified, yet only the codec may be taken over; the folder is
    // filtered out on the way in.
    lockScreenChanged({{"StandardPhotoCodec", SerializedValue(std::int64_t(StandardPhotoCodec::heif))},
                       {"Storage_photo", SerializedValue(std::string("/media/elsewhere"))}});
    // Holding the old mode keeps it alive, so a new one cannot land at the same address and the
    // pointer comparison below is reliable.
    const auto before = presenter_->currentCaptureMode();
    handOver(activity(R"({"gallery":{"_0":"Favorites"}})"));
    ASSERT_TRUE(pumpUntil([&] { return !screen_->calls.empty(); }));
    EXPECT_EQ(tree_->shared().standardPhotoCodec(), StandardPhotoCodec::heif);
    EXPECT_FALSE(tree_->store()->anyValue("com.vantor.userdefaults.Storage_photo")) << "a folder never comes in";
    EXPECT_NE(presenter_->currentCaptureMode(), before) << "the mode is made again from the new settings";
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(screen_->calls, (std::vector<std::string>{"dismiss", "gallery Favorites"}));
    auto context = context_->read();
    ASSERT_TRUE(context && *context);
    EXPECT_FALSE((*context)->modified) << "each change comes back once";

    // The next activation syncs again: nothing changed, no restart.
    const auto current = presenter_->currentCaptureMode();
    // The hand-over has consumed the list of changes, so this activation finds none: the same mode
    // object stays and the restart count remains 1.
    presenter_->appBecameActive();
    MainQueue::drain();
    settle();
    EXPECT_EQ(presenter_->currentCaptureMode(), current);
    EXPECT_EQ(restarts(), 1);

    // A later session on the locked screen changes something: the activation restarts.
    lockScreenChanged({{"StandardPhotoCodec", SerializedValue(std::int64_t(StandardPhotoCodec::jpeg))}});
    presenter_->appBecameActive();
    MainQueue::drain();
    // The activation returns before the new mode is there, so the test waits for the pointer to
    // change before it reads the codec and the count.
    ASSERT_TRUE(pumpUntil([&] { return presenter_->currentCaptureMode() != current; }));
    settle();
    EXPECT_EQ(tree_->shared().standardPhotoCodec(), StandardPhotoCodec::jpeg);
    // One restart from the hand-over and one from this activation; the activation in between added
    // none.
    EXPECT_EQ(restarts(), 2);
}

}  // namespace app_test
