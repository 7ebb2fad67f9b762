// The gimbal model over the device manager: first pairings and their records, the
// flags, the zoom and button routing and the motion time-lapse it runs.

#include "GimbalFixture.h"

#include <App/Gimbal/DJIOsmoModel.h>
#include <App/Settings/StandardDefaultsRecords.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace gimbaltest {
namespace {

// The tests send input through the own link or the simulated SDK, from where it passes the device
// manager and DJIOsmoModel and ends in this recorder. Turning the callbacks into lines of text
// lets one comparison check their kind, arguments, number and order together. Pairing records take
// a second path, into `defaults`, and decide whether a connection is also announced as a pairing.
// A test clears the recorder after its setup, so that the comparison covers just the step under
// test.
struct ModelCalls : app::OsmoModelDelegate {
    std::vector<std::string> calls;
    void newOsmoPaired(osmo::OsmoVersion v) override { calls.push_back("paired " + app::modelText(v)); }
    void osmoConnectionStateChanged(bool c, osmo::OsmoVersion v) override
    {
        calls.push_back(std::string(c ? "connected " : "disconnected ") + app::modelText(v));
    }
    void osmoShutterPressed() override { calls.push_back("shutter"); }
    void osmoZoomDoublePressed(osmo::ZoomButton b) override { calls.push_back("double " + std::string(osmo::description(b))); }
    void osmoZoomPressed(osmo::ZoomButton b) override { calls.push_back("press " + std::string(osmo::description(b))); }
    void osmoFunctionButtonPressed(bool v) override { calls.push_back(v ? "function true" : "function false"); }
    void osmoConnectionFailed() override { calls.push_back("failed"); }
    void osmoAttemptingConnection() override { calls.push_back("attempting"); }
};

class GimbalModel : public GimbalWorld {
protected:
    void SetUp() override
    {
        // The base goes first because the model is made over its device manager; TearDown runs the
        // other way round and drops the model first.
        GimbalWorld::SetUp();
        model = app::DJIOsmoModel::make(devices);
        model->delegate = calls;
    }
    void TearDown() override
    {
        model.reset();
        GimbalWorld::TearDown();
    }
    std::shared_ptr<app::DJIOsmoModel> model;
    // Owned by the fixture, so the recorder outlives the model whichever way the model holds its
    // delegate.
    std::shared_ptr<ModelCalls> calls = std::make_shared<ModelCalls>();
};

TEST_F(GimbalModel, AFirstPairingIsAnnouncedOnceAndItsRecordStored)
{
    auto g = addGimbal("OsmoMobile2");
    auto osmo = connectByHand(g);
    ASSERT_TRUE(osmo);
    // The pairing is announced before the connection it belongs to.
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"paired DJI Osmo Mobile 2", "connected DJI Osmo Mobile 2"}));
    EXPECT_TRUE(model->connected());

    const platform::UUID id{osmo->uuid().bytes};
    const auto record = defaults->object(app::pairingRecordKey(id.uuidString()));
    ASSERT_TRUE(record && record->data());
    // The record holds JSON as raw bytes; comparing the parsed value keeps spacing out of the
    // test.
    const auto json = nlohmann::json::parse(record->data()->begin(), record->data()->end());
    EXPECT_EQ(json, (nlohmann::json{{"osmoUUID", id.uuidString()}}));
    EXPECT_EQ(app::pairingRecordKey(id.uuidString()), "com.vantor.capture.userdefaults.HasPairedWithOsmo." + id.uuidString());

    calls->calls.clear();
    manager->disconnect(osmo);
    step(300ms);
    manager->connect(osmo);
    step(300ms);
    // The same gimbal again: its record now exists, so no "paired" line comes between the two.
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"disconnected DJI Osmo Mobile 2", "connected DJI Osmo Mobile 2"}));
}

// The model keeps its records only through the settings' record operations: what
// they save, find and remove is what the model sees, in either case of the UUID's
// text, and a record the app stored earlier under its key still counts.
TEST_F(GimbalModel, PairingRecordsAreTheOnesTheSettingsRecordOperationsKeep)
{
    auto osmo = connectByHand(addGimbal("OsmoMobile2"));
    ASSERT_TRUE(osmo);
    ASSERT_EQ(calls->calls, (std::vector<std::string>{"paired DJI Osmo Mobile 2", "connected DJI Osmo Mobile 2"}));
    const platform::UUID id{osmo->uuid().bytes};
    std::string lower = id.uuidString();
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char &c : lower)
        c = char(std::tolower((unsigned char)c));
    EXPECT_TRUE(app::hasPairingRecord(*defaults, lower)) << "the first connection wrote the settings' record";
    // Spelled out instead of asked from pairingRecordKey: if the key's text changed, records
    // already stored on phones would no longer be found, and this test must notice.
    const std::string storedKey = "com.vantor.capture.userdefaults.HasPairedWithOsmo." + id.uuidString();
    const std::string storedJson = R"({"osmoUUID":")" + id.uuidString() + R"("})";
    // A separate, empty suite shows what the settings alone write. It is saved with the lower-case
    // text and found under the key with uuidString's own spelling, so the case is normalised on
    // the way in.
    platform::defaults::MemorySuite written;
    app::savePairingRecord(written, {lower});
    ASSERT_TRUE(written.object(storedKey));
    EXPECT_EQ(defaults->object(storedKey), written.object(storedKey)) << "the model's record is the settings' record";
    struct Case {
        const char *name;
        // Returns nothing, as the ASSERT macros require of the function they stand in; a failing
        // one leaves this step, not the loop.
        std::function<void()> before;
        bool announced;
    };
    // The cases share one store and one gimbal, so their order matters. The second removes the
    // record and its reconnection writes a new one; the fourth asserts that it can remove the
    // record the third put there.
    const std::vector<Case> cases = {
        {"the record of the first connection", [] {}, false},
        {"forgotten through the settings", [&] { app::removePairingRecord(*defaults, lower); }, true},
        {"a record the app stored under its key before",
         [&] {
             app::removePairingRecord(*defaults, id.uuidString());
             ASSERT_TRUE(defaults->set(storedKey, platform::defaults::Value(
                                                      platform::defaults::Data(storedJson.begin(), storedJson.end()))));
         },
         false},
        {"saved through the settings in lower case",
         [&] {
             ASSERT_TRUE(defaults->remove(storedKey));
             app::savePairingRecord(*defaults, {lower});
         },
         false},
        {"any value under the key",
         [&] { ASSERT_TRUE(defaults->set(storedKey, platform::defaults::Value(1))); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        calls->calls.clear();
        manager->disconnect(osmo);
        step(300ms);
        manager->connect(osmo);
        step(300ms);
        std::vector<std::string> expected = {"disconnected DJI Osmo Mobile 2", "connected DJI Osmo Mobile 2"};
        // The pairing line belongs between the disconnection and the connection, hence position 1.
        // The last case stores the number 1 under the key and expects no such line: a record
        // counts by being there, not by its content.
        if (c.announced)
            expected.insert(expected.begin() + 1, "paired DJI Osmo Mobile 2");
        EXPECT_EQ(calls->calls, expected);
        // Holds even after the "forgotten" case, because the reconnection has stored the record
        // again.
        EXPECT_TRUE(app::hasPairingRecord(*defaults, id.uuidString()));
    }
}

TEST_F(GimbalModel, ThePairingRecordIsAPropertyListAnotherToolReads)
{
    namespace fs = std::filesystem;
    const auto folder = fs::temp_directory_path() / "pairing";
    fs::create_directories(folder);
    const auto file = folder / "standard.plist";
    // The device manager and the model are made anew after the swap; the ones from SetUp were
    // built before this file-backed store existed.
    defaults = std::make_shared<platform::defaults::FileSuite>(file);
    devices = makeDevices();
    model = app::DJIOsmoModel::make(devices);
    const auto id = *platform::UUID::fromString(kOsmo3Id);
    model->rememberPairing(id);
    // Without the tool the format cannot be checked, so the test is skipped here instead of
    // failing.
    if (std::system("command -v plistutil > /dev/null") != 0)
        GTEST_SKIP() << "plistutil (package libplist-utils) is not installed";
    const auto out = folder / "out.xml";
    ASSERT_EQ(std::system(("plistutil -i '" + file.string() + "' -o '" + out.string() + "'").c_str()), 0);
    std::ifstream in(out);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(xml.find("<key>com.vantor.capture.userdefaults.HasPairedWithOsmo." + std::string(kOsmo3Id) + "</key>"),
              std::string::npos)
        << xml;
    // The value must appear as a property-list data element, since the record is stored as bytes
    // and not as a string.
    EXPECT_NE(xml.find("<data>"), std::string::npos) << xml;
}

TEST_F(GimbalModel, ADisconnectionIsReportedWhileAnotherGimbalStaysConnected)
{
    sdk->setProducts({osmo3Product()});
    auto own = connectByHand(addGimbal("OsmoMobile2"));
    ASSERT_TRUE(own);
    auto p = connectSDKProduct();
    ASSERT_TRUE(p);
    calls->calls.clear();
    manager->disconnect(own);
    step(300ms);
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"disconnected DJI Osmo Mobile 2"}));
    // connected() answers for both links together: losing the own gimbal is reported, but the
    // answer stays true until the SDK's product goes too.
    EXPECT_TRUE(model->connected()) << "the SDK's gimbal is still there";

    model->disconnect();
    settleAll();
    EXPECT_FALSE(model->connected());
    EXPECT_FALSE(sdk->connectedProduct());
}

TEST_F(GimbalModel, EventsReachTheirDelegateCalls)
{
    sdk->setProducts({osmo3Product()});
    auto g = addGimbal("OsmoMobile2");
    ASSERT_TRUE(connectByHand(g));
    ASSERT_TRUE(connectSDKProduct());
    calls->calls.clear();
    // One press followed by 700 ms of quiet counts as a single press. The two presses below are
    // 100 ms apart and give one "double down", with no "press down" before it.
    g->press(Rocker::up);
    step(700ms);
    g->press(Rocker::down);
    step(100ms);
    g->press(Rocker::down);
    step(700ms);
    sdk->pressActionButton(1);
    sdk->pressFunctionButton(0);
    settleAll();
    // Handed straight to the device manager, past both links: an event whose gesture is `none`
    // still arrives as a plain press.
    devices->zoomEvent(osmo::ZoomEvent(osmo::ZoomGesture::none, osmo::ZoomButton::up));
    EXPECT_EQ(calls->calls,
              (std::vector<std::string>{"press up", "double down", "shutter", "function false", "press up"}));
}

TEST_F(GimbalModel, AttemptsSetAndClearTheAttemptingFlag)
{
    sdk->setProducts({osmo3Product(false)});
    sdk->queueConnectAnswers({-5});
    devices->djiManager()->searchProducts();
    settleAll();
    devices->connect(devices->djiManager()->peripherals().front());
    // Read before the queue runs: the flag is set within connect itself and falls once the queued
    // answer, -5, has been handled as a failure.
    EXPECT_TRUE(model->osmoAttemptingConnection());
    settleAll();
    EXPECT_FALSE(model->osmoAttemptingConnection());
    EXPECT_EQ(calls->calls, (std::vector<std::string>{"attempting", "failed"}));
}

TEST_F(GimbalModel, RunsTheMotionTimelapseAsTheModeAsksIt)
{
    EXPECT_FALSE(model->isConnected());
    sdk->setProducts({osmo3Product()});
    ASSERT_TRUE(connectSDKProduct());
    EXPECT_TRUE(model->isConnected());
    devices->djiManager()->pathPositions = {{0, 0, 0}, {0, 0, 90}};
    EXPECT_EQ(model->pathPositionCount(), 2);
    std::vector<double> progress;
    // No prepare callback is given, which the model accepts. The 10 are seconds, sent to the SDK
    // as 10 × 1000 = 10000 ms.
    model->startMotionTimelapse(10, nullptr, [&](double p, bool) { progress.push_back(p); });
    EXPECT_TRUE(model->isTimelapseRunning());
    settleAll();
    EXPECT_EQ(progress, (std::vector<double>{0, 50, 100}));
    EXPECT_EQ(sdk->timelapseStarts().at(0).durationMilliseconds, 10000);
    // The progress has already reached 100, and the stop is still passed on to the SDK.
    model->stopMotionTimelapse();
    settleAll();
    EXPECT_EQ(sdk->timelapseStops(), 1);
}

}  // namespace
}  // namespace gimbaltest
