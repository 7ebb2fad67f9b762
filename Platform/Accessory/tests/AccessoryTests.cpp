#include <Platform/Accessory/Accessory.h>
#include <Platform/Accessory/SimulatedBatteryCase.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace platform::accessory;
using platform::dispatch::MainQueue;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVendor = 0x1209;
constexpr std::uint16_t kProduct = 0x5643;
const std::string kProtocol = "com.vantor.voltshell";

AccessoryModel caseModel()
{
    AccessoryModel m;
    m.vendorId = kVendor;
    m.productId = kProduct;
    m.name = "Battery Case";
    m.manufacturer = "Vantor";
    m.protocolStrings = {kProtocol};
    return m;
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        auto made = SimulatedBatteryCase::make();
        ASSERT_TRUE(made) << made.error().text();
        simCase = std::move(*made);
        auto source = std::make_unique<StaticPortSource>();
        ports = source.get();
        manager = AccessoryManager::make({caseModel()}, std::move(source));
    }
    void TearDown() override { MainQueue::drain(); }

    // Pumps the main queue until `done` holds (events come from reader threads).
    static bool pumpUntil(const std::function<bool()> &done) { return MainQueue::runUntil(done); }

    std::unique_ptr<SimulatedBatteryCase> simCase;
    StaticPortSource *ports = nullptr;
    std::shared_ptr<AccessoryManager> manager;
};

TEST_F(Fixture, OnlyPortsOfTheTableBecomeAccessories)
{
    auto other = SimulatedBatteryCase::make();
    ASSERT_TRUE(other);
    ports->add((*other)->port(0x0403, 0x6001));  // some other USB serial adapter
    ports->add(simCase->port(kVendor, kProduct));
    const auto accessories = manager->connectedAccessories();
    ASSERT_EQ(accessories.size(), 1u);
    EXPECT_EQ(accessories[0]->devicePath(), simCase->devicePath());
    EXPECT_EQ(accessories[0]->name(), "Battery Case");
    EXPECT_EQ(accessories[0]->serialNumber(), "SIM-0001");
    EXPECT_TRUE(accessories[0]->supportsProtocol(kProtocol));
    // The foreign port was never opened: its far end heard nothing (not even a flush).
    EXPECT_EQ((*other)->receivedByteCount(), 0u);

    // A model added later claims its ports.
    auto model = caseModel();
    model.vendorId = 0x0403;
    model.productId = 0x6001;
    manager->addModel(model);
    EXPECT_EQ(manager->connectedAccessories().size(), 2u);
}

TEST_F(Fixture, ConnectAndDisconnectAreNotifiedOnTheMainQueue)
{
    std::vector<std::string> events;
    platform::reactive::Lifetime lifetime;
    lifetime.add(manager->accessoryDidConnect().start([&](const std::shared_ptr<Accessory> &a) {
        EXPECT_TRUE(MainQueue::isMainThread());
        events.push_back("connect " + a->devicePath());
    }));
    lifetime.add(manager->accessoryDidDisconnect().start([&](const std::shared_ptr<Accessory> &a) {
        events.push_back("disconnect " + a->devicePath() + (a->isConnected() ? " connected" : ""));
    }));
    // Nothing is reported before registering.
    ports->add(simCase->port(kVendor, kProduct));
    MainQueue::drain();
    EXPECT_TRUE(events.empty());
    ports->remove(simCase->devicePath());
    EXPECT_TRUE(manager->connectedAccessories().empty());

    manager->registerForLocalNotifications();
    ports->add(simCase->port(kVendor, kProduct));
    ports->add(PortDescription{"/dev/null", 0x0001, 0x0002, {}});
    MainQueue::drain();
    ASSERT_EQ(events, std::vector<std::string>{"connect " + simCase->devicePath()});
    auto accessory = manager->connectedAccessories().at(0);
    ports->remove(simCase->devicePath());
    MainQueue::drain();
    EXPECT_EQ(events.back(), "disconnect " + simCase->devicePath());
    EXPECT_FALSE(accessory->isConnected());
    auto session = Session::open(accessory, kProtocol);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind, AccessoryError::Kind::notConnected);
    manager->unregisterForLocalNotifications();
}

TEST_F(Fixture, SessionCarriesTheCaseProtocolBothWays)
{
    ports->add(simCase->port(kVendor, kProduct));
    auto accessory = manager->connectedAccessories().at(0);

    auto refused = Session::open(accessory, "com.example.other");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AccessoryError::Kind::unsupportedProtocol);

    auto opened = Session::open(accessory, kProtocol);
    ASSERT_TRUE(opened) << opened.error().text();
    auto session = *opened;
    std::vector<StreamEvent> events;
    Bytes received;
    session->setEventHandler([&](StreamEvent e) {
        events.push_back(e);
        if (e == StreamEvent::hasBytesAvailable) {
            std::uint8_t buffer[4];  // small on purpose: the rest is announced again
            received.insert(received.end(), buffer, buffer + session->read(buffer));
        }
    });
    session->start();
    // The case announces itself when the port is opened: general status, version 1.1.4.
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 5; }));
    EXPECT_EQ(received, (Bytes{0xC1, 0x01, 1, 1, 4}));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], StreamEvent::openCompleted);
    EXPECT_EQ(events[2], StreamEvent::hasSpaceAvailable);
    EXPECT_TRUE(session->hasSpaceAvailable());

    received.clear();
    const Bytes request{0x01, 0xA2, 0x02};  // status request, then the voltages
    ASSERT_EQ(session->write(request).value_or(0), request.size());
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 5 + 13; }));
    EXPECT_EQ(Bytes(received.begin(), received.begin() + 5), (Bytes{0x01, 0x00, 1, 1, 4}));
    EXPECT_EQ(Bytes(received.begin() + 5, received.begin() + 9), (Bytes{0xC2, 0x00, 0x02, 640 >> 8}));
    EXPECT_EQ(received.size(), 18u);
    EXPECT_EQ(simCase->receivedPackets(), (std::vector<Bytes>{{0x01}, {0xA2, 0x02}}));

    session->close();
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(session->write(request).error().kind, AccessoryError::Kind::closed);
    // The port can be opened again once closed.
    auto again = Session::open(accessory, kProtocol);
    ASSERT_TRUE(again) << again.error().text();
}

TEST_F(Fixture, APortThatGoesAwayEndsTheStream)
{
    ports->add(simCase->port(kVendor, kProduct));
    auto session = Session::open(manager->connectedAccessories().at(0), kProtocol);
    ASSERT_TRUE(session);
    bool ended = false;
    (*session)->setEventHandler([&](StreamEvent e) { ended |= e == StreamEvent::endEncountered; });
    (*session)->start();
    simCase.reset();  // the far end closes
    EXPECT_TRUE(pumpUntil([&] { return ended; }));
}

// A quitting app waits (dispatch::waitUntilIdle) for a session's reader until it has
// ended, by close() or by itself when the port goes away, and has posted its last
// event.
TEST_F(Fixture, AQuittingAppWaitsForTheReader)
{
    using platform::dispatch::waitUntilIdle;
    using namespace std::chrono_literals;
    ports->add(simCase->port(kVendor, kProduct));
    const auto accessory = manager->connectedAccessories().at(0);
    for (const bool portGoesAway : {false, true}) {
        SCOPED_TRACE(portGoesAway ? "the port goes away" : "the session is closed");
        auto opened = Session::open(accessory, kProtocol);
        ASSERT_TRUE(opened) << opened.error().text();
        auto session = *opened;
        bool ended = false;
        session->setEventHandler([&](StreamEvent e) { ended |= e == StreamEvent::endEncountered; });
        session->start();
        EXPECT_FALSE(waitUntilIdle(20ms)) << "the reader waits for the port";
        if (portGoesAway)
            simCase.reset();  // the far end closes
        else
            session->close();
        EXPECT_TRUE(waitUntilIdle(10s));
        EXPECT_EQ(ended, portGoesAway) << "the last event was posted before the reader counted as done";
    }
}

TEST_F(Fixture, APortHeldBySessionIsNotOpenedTwice)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens exclusive ttys anyway";
    ports->add(simCase->port(kVendor, kProduct));
    auto accessory = manager->connectedAccessories().at(0);
    auto first = Session::open(accessory, kProtocol);
    ASSERT_TRUE(first);
    auto second = Session::open(accessory, kProtocol);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, AccessoryError::Kind::busy);
}

}  // namespace
