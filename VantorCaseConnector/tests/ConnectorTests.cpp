// The connector against the simulated case: connecting, published values, the
// half-press filter, request completions, reconnection and the remembered cases.

#include "CaseFixture.h"

#include <VantorCaseConnector/PeripheralStore.h>

#include <Platform/Log/Log.h>

using namespace casetest;

namespace {

TEST_F(CaseWorld, EnableScanConnectAndTheBatteryReachesTheDelegate)
{
    // A device with the case's name that does not advertise the case service is never taken.
    auto decoy = bt::simulated::Device::make("Vantor Case");
    decoy->setAdvertisement({{std::string(bt::advertisement_key::localName), std::string("Vantor Case")},
                             {std::string(bt::advertisement_key::serviceUUIDs), std::vector<bt::UUID>{bt::UUID::of("180F")}}});
    decoy->setAdvertising(true);
    world->add(decoy);

    auto model = connectCase();
    ASSERT_TRUE(model);
    EXPECT_TRUE(theCase->isConnected());
    EXPECT_FALSE(decoy->isConnected());
    EXPECT_EQ(model->obs_name().value(), "Vantor Case");
    EXPECT_TRUE(model->connected());
    EXPECT_TRUE(manager->isConnected());
    EXPECT_EQ(manager->connectedPeripheral(), model);
    ASSERT_FALSE(app->battery.empty());
    EXPECT_EQ(app->battery.back(), 80);
    EXPECT_EQ(model->batteryLevel(), 80);
    EXPECT_EQ(model->firmwareVersion(), 1.2f);
    EXPECT_TRUE(model->firmwareUpdateAvailable());
    EXPECT_EQ(model->obs_firmwareBuildDate.value(), "2024-05-01");
    EXPECT_FALSE(model->obs_isLensAttached().value()) << "known from the first notification";
    theCase->setLensAttached(true);
    pump();
    EXPECT_TRUE(model->obs_isLensAttached().value());
    EXPECT_EQ(countMessages("[OK] Vantor Case Connected!"), 1u);
    // The case's HID mode is switched off after every connection.
    EXPECT_FALSE(theCase->hidEnabled());
    EXPECT_FALSE(model->isHidEnabled());
    EXPECT_TRUE(model->hidSupported());
    EXPECT_FALSE(manager->obs_shutterButtonPressRequested().value());

    // Remembered under its name; the enabled flag is stored.
    auto stored = defaults->object(storedPeripheralsKey());
    ASSERT_TRUE(stored && stored->dictionary());
    ASSERT_EQ(stored->dictionary()->size(), 1u);
    EXPECT_EQ(stored->dictionary()->begin()->first, theCase->identifier().fullString());
    EXPECT_EQ(*stored->dictionary()->begin()->second.string(), "Vantor Case");
    EXPECT_EQ(defaults->boolean(centralManagerEnabledStateKey()), true);

    // Disabling disconnects and forgets the case, without reconnecting it.
    manager->setEnabled(false);
    advance(3s);
    EXPECT_FALSE(theCase->isConnected());
    EXPECT_FALSE(model->connected());
    EXPECT_EQ(manager->connectedPeripheral(), nullptr);
    EXPECT_TRUE(defaults->object(storedPeripheralsKey())->dictionary()->empty());
}

TEST_F(CaseWorld, AutoConnectionFindsTheRememberedCase)
{
    auto first = connectCase();
    ASSERT_TRUE(first);
    // A new manager (as after a restart) reads the flag and the remembered case and
    // connects it on activation, without a scan.
    manager.reset();
    pump();
    theCase->dropLinks(std::nullopt);
    app->cases.clear();
    manager = VantorCaseManager::make();
    manager->delegate = app;
    pump();
    EXPECT_TRUE(manager->enabled());
    application::didBecomeActive();
    advance(200ms);
    ASSERT_FALSE(app->cases.empty());
    EXPECT_TRUE(app->cases.back()->connected());
    EXPECT_GE(countMessages("[INFO] found previously connected vantor case"), 1u);
}

// The phone case shares the Bluetooth backend with the gimbal: a pulled adapter or a
// restarted daemon ends its link once, and it reconnects when Bluetooth is back.
TEST_F(CaseWorld, APulledAdapterOrARestartedDaemonLosesTheCaseAndItReconnects)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    platform::log::LogStore::currentProcess().clear();
    struct Case {
        const char *name;
        std::function<void()> away, back;
    };
    const std::vector<Case> cases = {
        {"adapter pulled", [&] { world->removeAdapter(); }, [&] { world->addAdapter(); }},
        {"daemon restarted", [&] { world->restartDaemon(5s); }, [] {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app->connected.clear();
        c.away();
        advance(5s, 100ms);
        EXPECT_FALSE(model->connected());
        EXPECT_FALSE(theCase->isConnected());
        EXPECT_EQ(std::count(app->connected.begin(), app->connected.end(), false), 1);
        // The manager's obs_connected stops following the lost case's model, and says so.
        const auto ended = platform::log::LogStore::currentProcess().entries({}, [](const platform::log::Entry &e) {
            return e.message.ends_with("[DEBUG]: _connectedTerminatingSig sent terminating event");
        });
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->size(), 1u);
        platform::log::LogStore::currentProcess().clear();
        c.back();
        advance(3s, 100ms);
        EXPECT_TRUE(theCase->isConnected());
        EXPECT_TRUE(model->connected());
        ASSERT_FALSE(app->connected.empty());
        EXPECT_TRUE(app->connected.back());
    }
}

// The half-press filter on the virtual clock: raw events at given times, and what the
// delegate sees (state and time, ms after the first event).
TEST_F(CaseWorld, HalfPressTiming)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    enum Raw : std::uint8_t { halfDown = 3, halfUp = 4, down = 1, up = 2 };
    struct Event {
        std::int64_t at;
        Raw raw;
    };
    struct Case {
        const char *name;
        std::vector<Event> events;
        std::vector<std::pair<CaseShutterState, std::int64_t>> seen;
    };
    using S = CaseShutterState;
    const Case cases[] = {
        {"held for a second", {{0, halfDown}, {1000, halfUp}}, {{S::halfDown, 200}, {S::halfUp, 1200}, {S::none, 1200}}},
        {"short half press", {{0, halfDown}, {100, halfUp}}, {{S::halfUp, 300}, {S::none, 300}}},
        {"half press becomes a full press", {{0, halfDown}, {100, down}}, {{S::down, 100}}},
        {"release without a half press", {{0, halfUp}}, {{S::halfUp, 0}, {S::none, 200}}},
        {"full press after a release", {{0, halfUp}, {100, down}}, {{S::halfUp, 0}, {S::down, 100}, {S::none, 200}}},
    };
    for (const auto &c : cases) {
        advance(1s);
        app->shutter.clear();
        const auto start = nowMs();
        std::size_t next = 0;
        for (std::int64_t t = 0; t <= 2000; t += 10) {
            while (next < c.events.size() && c.events[next].at == t) {
                const auto raw = c.events[next].raw;
                if (raw == down || raw == up)
                    theCase->sendFullShutter(raw);
                else
                    theCase->sendHalfShutter(raw);
                ++next;
            }
            pump();
            advance(10ms);
        }
        std::vector<std::pair<CaseShutterState, std::int64_t>> seen;
        for (auto [s, at] : app->shutter)
            seen.emplace_back(s, at - start);
        EXPECT_EQ(seen, c.seen) << c.name;
    }
    // Values outside the states are dropped; a disconnection publishes none at once.
    app->shutter.clear();
    theCase->sendHalfShutter(5);
    pump();
    EXPECT_TRUE(app->shutter.empty());
    theCase->sendFullShutter(1);
    pump();
    theCase->dropLinks(std::nullopt);
    pump();
    ASSERT_EQ(app->shutter.size(), 2u);
    EXPECT_EQ(app->shutter[1].first, CaseShutterState::none);
}

TEST_F(CaseWorld, HalfPressPostsTheNotification)
{
    int posted = 0;
    auto observer = notifications::addObserver(caseShutterHalfPressedNotificationName(), [&] { ++posted; });
    auto model = connectCase();
    ASSERT_TRUE(model);
    theCase->sendHalfShutter(3);
    advance(300ms);
    theCase->sendHalfShutter(4);
    theCase->sendFullShutter(1);
    advance(300ms);
    EXPECT_EQ(posted, 1);
    observer.dispose();
}

TEST_F(CaseWorld, BatteryNeverRisesWithinAConnectionButMayAfterReconnecting)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    theCase->setBatteryLevel(85);
    pump();
    EXPECT_EQ(model->batteryLevel(), 80);
    EXPECT_EQ(countMessages("[WARN] most recent battery level (85) is greater than previous (80)"), 1u);
    theCase->setBatteryLevel(75);
    pump();
    EXPECT_EQ(model->batteryLevel(), 75);
    // The case was charged while away: the next connection reports what it reads.
    theCase->dropLinks(bt::Error{"Bluetooth", 7, "gone"});
    theCase->setBatteryLevel(85);
    pump();
    EXPECT_EQ(model->batteryLevel(), 75) << "kept while disconnected";
    advance(1500ms);
    EXPECT_TRUE(model->connected());
    EXPECT_EQ(model->batteryLevel(), 85);
}

TEST_F(CaseWorld, DeviceInformationBelongsToOneConnection)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->obs_DeviceInformation().value());
    EXPECT_EQ(model->obs_DeviceInformation().value()->hardwareRevison, "HW2.0");
    theCase->dropLinks(std::nullopt);
    pump();
    EXPECT_FALSE(model->obs_DeviceInformation().value());
    EXPECT_EQ(model->obs_firmwareBuildDate.value(), "");
    // On the next connection only the firmware revision can be read: no record is
    // made from it and the strings of the earlier connection.
    for (auto type : {CharacteristicType::HardwareRevision, CharacteristicType::ManufacturerName, CharacteristicType::SoftwareRevision})
        theCase->failReads(uuid(type), bt::Error{"ATT", 2, "Reading is not permitted."});
    advance(1500ms);
    EXPECT_TRUE(model->connected());
    EXPECT_FALSE(model->obs_DeviceInformation().value());
}

TEST_F(CaseWorld, EveryReadAndWriteGetsItsOwnCompletion)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto lens = model->vantorPeripheral()->service(ServiceType::LensService);
    auto hid = lens->getCharacteristicsWithTypes({CharacteristicType::HIDEnabled}, true).at(0);
    auto unbound = model->vantorPeripheral()->service(ServiceType::BatteryService)->characteristics().at(0);

    std::vector<std::string> done;
    auto record = [&](std::string name) {
        return [&done, name](const std::optional<CharacteristicValue> &v, const std::optional<BluetoothError> &e) {
            std::string s = name;
            if (v && std::holds_alternative<bool>(*v))
                s += std::get<bool>(*v) ? " true" : " false";
            if (e)
                s += " error";
            done.push_back(s);
        };
    };
    // A write without a callback followed by one with: the second write's completion
    // goes to its own callback, after the first completion was taken by the first.
    theCase->failWrites(hid->uuid(), bt::Error{"ATT", 3, "Writing is not permitted."});
    hid->writeValue({1}, bt::WriteType::withResponse, nullptr);
    pump();
    theCase->failWrites(hid->uuid(), std::nullopt);
    hid->writeValue({1}, bt::WriteType::withResponse, record("write B"));
    hid->readValue(nullptr);
    hid->readValue(record("read C"));
    pump();
    EXPECT_EQ(done, (std::vector<std::string>{"write B", "read C true"}));
    EXPECT_EQ(hid->pendingReads(), 0u);
    EXPECT_EQ(hid->pendingWrites(), 0u);

    // Failures complete with an error: a failed read, a disconnection under way.
    done.clear();
    theCase->failReads(hid->uuid(), bt::Error{"ATT", 2, "Reading is not permitted."});
    hid->readValue(record("failed read"));
    pump();
    theCase->failReads(hid->uuid(), std::nullopt);
    world->queue()->suspend();  // the read reaches the case only after the link is gone
    hid->readValue(record("read during loss"));
    (void)connectorQueue()->syncBarrier([] {});
    theCase->dropLinks(std::nullopt);
    world->queue()->resume();
    pump();
    EXPECT_EQ(done, (std::vector<std::string>{"failed read error", "read during loss error"}));
    EXPECT_EQ(hid->pendingReads(), 0u);
    (void)unbound;
}

TEST_F(CaseWorld, ReconnectionBacksOffAndKeepsTrying)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    EXPECT_EQ(reconnectDelay(1), 1s);
    EXPECT_EQ(reconnectDelay(2), 2s);
    EXPECT_EQ(reconnectDelay(6), 32s);
    EXPECT_EQ(reconnectDelay(7), 60s);
    EXPECT_EQ(reconnectDelay(30), 60s);

    theCase->failNextConnects(2, bt::Error{"Bluetooth", 14, "Connection failed"});
    theCase->dropLinks(bt::Error{"Bluetooth", 6, "The connection has timed out unexpectedly."});
    // Loss at 0; attempts at 1 s (fails at 1.03), 3.03 s (fails at 3.06), 7.06 s (connects at 7.09).
    advance(990ms);
    EXPECT_EQ(countMessages("connecting to vantor case"), 1u) << "only the first connection so far";
    advance(100ms);
    EXPECT_EQ(countMessages("connecting to vantor case"), 2u);
    advance(2000ms);
    EXPECT_EQ(countMessages("connecting to vantor case"), 3u);
    advance(3900ms);
    EXPECT_FALSE(model->connected());
    EXPECT_EQ(countMessages("connecting to vantor case"), 3u);
    advance(200ms);
    EXPECT_TRUE(model->connected());
    EXPECT_EQ(countMessages("connecting to vantor case"), 4u);
    EXPECT_EQ(countMessages("attempting auto reconnect"), 3u);
}

TEST_F(CaseWorld, TheScanWatchdogEndsAutoConnection)
{
    theCase->setAdvertising(false);
    manager->setEnabled(true);
    manager->scanAndConnect();
    advance(300ms);
    EXPECT_TRUE(manager->isScanning());
    EXPECT_TRUE(manager->centralManager()->connectOnFirstDiscoveredPeripheral());
    advance(20s, 100ms);
    EXPECT_FALSE(manager->isScanning());
    EXPECT_FALSE(manager->centralManager()->connectOnFirstDiscoveredPeripheral());
    EXPECT_TRUE(manager->obs_shutterButtonPressRequested().value());
    // A later listing scan lists the case but does not connect it.
    theCase->setAdvertising(true);
    manager->toggleScanning();
    advance(300ms);
    EXPECT_EQ(manager->allPeripherals().size(), 1u);
    EXPECT_FALSE(theCase->isConnected());
    EXPECT_TRUE(app->cases.empty());
}

TEST_F(CaseWorld, CasesLinkedByOtherProgramsAreLeftAlone)
{
    auto second = simulation::SimulatedCase::make();
    world->add(second);
    theCase->setAdvertising(false);
    second->setAdvertising(false);
    theCase->setConnectedByOtherProgram(true);
    second->setConnectedByOtherProgram(true);
    manager->setEnabled(true);
    manager->scanAndConnect();
    advance(300ms);
    EXPECT_EQ(countMessages("found case that is connected to phone, but not to the app"), 1u);
    ASSERT_EQ(app->cases.size(), 1u);
    const bool firstTaken = theCase->isConnected();
    EXPECT_NE(firstTaken, second->isConnected());
    EXPECT_TRUE(theCase->isConnectedByOtherProgram());
    EXPECT_TRUE(second->isConnectedByOtherProgram());
    for (auto &w : manager->centralManager()->allConnections())
        EXPECT_TRUE(w->autoReconnectOnDisconnection()) << "no wrapper was told to disconnect";
}

TEST_F(CaseWorld, CaseModelsAreOnePerCaseAndSortConnectedFirst)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    auto again = manager->addPeripheral(model->vantorPeripheral());
    EXPECT_EQ(again, model);
    std::vector<std::size_t> sizes;
    manager->setDeviceListUpdatedHandler([&](std::vector<std::shared_ptr<VantorCase>> list) { sizes.push_back(list.size()); });
    EXPECT_EQ(sizes, std::vector<std::size_t>{1});
    manager->purgeDiscoveredPeripheralList();
    EXPECT_EQ(manager->allPeripherals().size(), 1u);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 1}));
    manager->setDeviceListUpdatedHandler(nullptr);
    theCase->dropLinks(std::nullopt);
    pump();
    manager->purgeDiscoveredPeripheralList();
    EXPECT_TRUE(manager->allPeripherals().empty());
    EXPECT_EQ(sizes.size(), 2u) << "a removed handler is not called";
}

TEST_F(CaseWorld, UpdateAvailabilityComparesDottedVersions)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    struct Row {
        const char *revision;
        std::optional<float> version;
        bool available;
    };
    const Row rows[] = {
        {"FW1.29", 1.29f, false},  // 1.29 is newer than 1.3
        {"FW1.2", 1.2f, true},
        {"FW1.3", 1.3f, false},
        {"FW1.10", 1.1f, false},
        {"FW0.9", 0.9f, true},
        {"1.0", std::nullopt, true},  // no version: the flag keeps its last value
    };
    for (const auto &row : rows) {
        theCase->setFirmwareRevision(row.revision);
        theCase->dropLinks(std::nullopt);
        advance(1500ms);
        ASSERT_TRUE(model->connected()) << row.revision;
        EXPECT_EQ(model->firmwareVersion(), row.version) << row.revision;
        EXPECT_EQ(model->firmwareUpdateAvailable(), row.available) << row.revision;
    }
}

TEST_F(CaseWorld, HidModeSwitchAndCaseOrder)
{
    auto model = connectCase();
    ASSERT_TRUE(model);
    // Already off after connecting: no write, the callback still runs.
    theCase->clearWrites();
    int callbacks = 0;
    model->setHIDEnabled(false, [&] { ++callbacks; });
    pump();
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(theCase->writes().empty());
    model->setHIDEnabled(true, [&] { ++callbacks; });
    pump();
    EXPECT_EQ(callbacks, 2);
    EXPECT_TRUE(theCase->hidEnabled());
    EXPECT_TRUE(model->isHidEnabled());
    EXPECT_EQ(countMessages("[INFO] Received HID Service Enabled"), 1u);

    // A second case (the short name) is listed; the connected one sorts first.
    simulation::SimulatedCase::Options options;
    options.name = "VntrBl";
    auto other = simulation::SimulatedCase::make(options);
    world->add(other);
    manager->startScanning();
    advance(300ms);
    manager->stopScanning();
    pump();
    auto list = manager->allPeripherals();
    ASSERT_EQ(list.size(), 2u);
    auto second = list[0] == model ? list[1] : list[0];
    EXPECT_FALSE(*second == *model);
    EXPECT_TRUE(*model < *second);
    EXPECT_TRUE(*second > *model);
    EXPECT_NE(model->hash(), second->hash());
    // Two disconnected cases compare by name.
    manager->setEnabled(false);
    advance(200ms);
    EXPECT_TRUE(*second > *model) << "\"VntrBl\" > \"Vantor Case\"";
    EXPECT_TRUE(*model <= *model && *model >= *model);
}

}  // namespace

