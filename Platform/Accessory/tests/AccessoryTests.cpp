#include <Platform/Accessory/Accessory.h>
#include <Platform/Accessory/SimulatedBatteryCase.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Dispatch/Idle.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

namespace dispatch = platform::dispatch;

// A session with the case on a manual clock (the reader stamps its reads with it).
struct TimedSession {
    explicit TimedSession(Fixture &f)
    {
        dispatch::setClock(clock);
        f.ports->add(f.simCase->port(kVendor, kProduct));
        auto opened = Session::open(f.manager->connectedAccessories().at(0), kProtocol);
        EXPECT_TRUE(opened) << (opened ? std::string() : opened.error().text());
        if (opened)
            session = *opened;
    }
    ~TimedSession()
    {
        if (session)
            session->close();
        MainQueue::drain();
        dispatch::setClock(nullptr);
    }
    std::shared_ptr<dispatch::ManualClock> clock = std::make_shared<dispatch::ManualClock>();
    std::shared_ptr<Session> session;
};

// An app that stops reading for a while (its main thread busy for 3 s) makes the
// reader hold back at its limit; the case's flood waits in the port meanwhile. Once
// the app reads again the reader goes back to the port: every byte arrives, in order,
// and so does a press the case sends afterwards. The hold does not count as silence
// on the wire: what waited in the port arrives right after what came before it.
TEST_F(Fixture, TheReaderResumesOnceTheAppReadsBelowItsLimit)
{
    using namespace std::chrono_literals;
    TimedSession timed(*this);
    ASSERT_TRUE(timed.session);
    auto &session = timed.session;
    auto &clock = timed.clock;
    bool stalled = false;
    Bytes received;
    std::vector<dispatch::Duration> arrivals;
    auto readSome = [&] {
        std::uint8_t buffer[128];
        dispatch::Clock::TimePoint at{};
        const std::size_t n = session->read(buffer, at);
        received.insert(received.end(), buffer, buffer + n);
        arrivals.insert(arrivals.end(), n, at.time_since_epoch());
    };
    session->setEventHandler([&](StreamEvent e) {
        if (e == StreamEvent::hasBytesAvailable && !stalled)
            readSome();
    });
    session->start();
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 5; }));  // the case's announcement
    received.clear();
    arrivals.clear();

    // Shutter "Up" packets past the reader's limit (the rest stays in the port), then a press.
    Bytes flood;
    while (flood.size() < Session::kMaxBuffered + 2048)
        flood.insert(flood.end(), {0xC3, 0x00});
    flood.insert(flood.end(), {0xC3, 0x03});
    stalled = true;
    simCase->sendRaw(flood);
    ASSERT_TRUE(pumpUntil([&] { return session->bufferedBytes() >= Session::kMaxBuffered; }));
    EXPECT_LT(session->bufferedBytes(), flood.size()) << "the reader holds back at its limit";
    clock->advance(3s);

    stalled = false;
    readSome();  // the app reads again
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= flood.size(); }))
        << received.size() << " of " << flood.size() << " bytes";
    EXPECT_EQ(received, flood);
    EXPECT_EQ(std::ranges::count(arrivals, dispatch::Duration(0)), std::ssize(flood));

    clock->advance(1s);
    simCase->pressShutter(0x03);
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= flood.size() + 2; }));
    EXPECT_EQ(Bytes(received.end() - 2, received.end()), (Bytes{0xC3, 0x03}));
    EXPECT_EQ(arrivals.back(), dispatch::Duration(1s)) << "1 s after the flood, on the reader's clock";
}

// Each read of the port keeps its time of arrival: a read that asks for it gets the
// bytes of one arrival at most.
TEST_F(Fixture, ReadsTellWhenTheirBytesArrived)
{
    using namespace std::chrono_literals;
    TimedSession timed(*this);
    ASSERT_TRUE(timed.session);
    auto &session = timed.session;
    auto &clock = timed.clock;
    session->start();
    ASSERT_TRUE(pumpUntil([&] { return session->bufferedBytes() == 5; }));  // the announcement, at 0
    clock->advance(1s);
    simCase->pressShutter(0x03);
    ASSERT_TRUE(pumpUntil([&] { return session->bufferedBytes() == 7; }));

    // Small reads on purpose: an arrival may take several, a read never spans two.
    Bytes atStart, atOneSecond;
    std::uint8_t buffer[3];
    dispatch::Clock::TimePoint at{};
    for (std::size_t n; (n = session->read(buffer, at)) > 0;) {
        ASSERT_TRUE(at.time_since_epoch() == 0s || at.time_since_epoch() == 1s);
        auto &into = at.time_since_epoch() == 0s ? atStart : atOneSecond;
        into.insert(into.end(), buffer, buffer + n);
    }
    EXPECT_EQ(atStart, (Bytes{0xC1, 0x01, 1, 1, 4}));
    EXPECT_EQ(atOneSecond, (Bytes{0xC3, 0x03}));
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
    ports->add(simCase->port(kVendor, kProduct));
    auto accessory = manager->connectedAccessories().at(0);
    auto first = Session::open(accessory, kProtocol);
    ASSERT_TRUE(first);
    // The second open's error, or none when it opened.
    auto secondOpen = [&]() -> std::optional<AccessoryError::Kind> {
        auto second = Session::open(accessory, kProtocol);
        if (second)
            return std::nullopt;
        return second.error().kind;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(secondOpen(), AccessoryError::Kind::busy);
        return;
    }
    // Root opens an exclusive tty anyway (CI runs as root): the second open is tried by
    // a child acting as nobody, whom the port's mode lets in.
    const struct passwd *nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr) << "this machine has no user nobody";
    ASSERT_EQ(::chmod(std::filesystem::canonical(accessory->devicePath()).c_str(), 0666), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    constexpr int kOpened = 100, kNotNobody = 101;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A copy of a threaded process: system calls and the open alone.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(kNotNobody);
        const auto kind = secondOpen();
        ::_exit(kind ? int(*kind) : kOpened);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), kNotNobody) << "the child could not act as nobody";
    EXPECT_NE(WEXITSTATUS(status), kOpened) << "the held port was opened a second time";
    EXPECT_EQ(WEXITSTATUS(status), int(AccessoryError::Kind::busy));
}

}  // namespace

// A folder of port links: each link named "<vendor>-<product>[-<serial>]" stands for
// the port it leads to; other names are no ports.
TEST(FolderPorts, LinkNamesGiveTheirPorts)
{
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("ports-names-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    struct Case {
        const char *name;
        bool isPort;
        std::uint16_t vendor = 0, product = 0;
        const char *serial = "";
    };
    const std::vector<Case> cases{
        {"1209-5643", true, 0x1209, 0x5643},  {"1209-5644-AB12", true, 0x1209, 0x5644, "AB12"},
        {"0403-6001-a-b", true, 0x0403, 0x6001, "a-b"}, {"1209", false}, {"12g9-5643", false},
        {"-5643", false}, {"1209-", false}, {"1209-56431", false}, {"README", false},
    };
    for (const auto &c : cases)
        std::filesystem::create_symlink("/dev/null", folder / c.name);
    auto ports = makeFolderPortSource(folder)->ports();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto port = std::find_if(ports.begin(), ports.end(), [&](const PortDescription &p) {
            return p.devicePath == (folder / c.name).string();
        });
        ASSERT_EQ(port != ports.end(), c.isPort);
        if (!c.isPort)
            continue;
        EXPECT_EQ(port->vendorId, c.vendor);
        EXPECT_EQ(port->productId, c.product);
        EXPECT_EQ(port->serialNumber, c.serial);
    }
    std::filesystem::remove_all(folder);
}

// Links made and removed while the app runs attach and detach their accessories, and
// a session through a link reaches the case behind it.
TEST_F(Fixture, PortLinksMadeAndRemovedAttachAndDetach)
{
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("ports-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto second = SimulatedBatteryCase::make();
    ASSERT_TRUE(second) << second.error().text();
    const auto present = folder / "1209-5643-present";
    std::filesystem::create_symlink(simCase->devicePath(), present);
    std::filesystem::create_symlink((*second)->devicePath(), folder / "0403-6001");  // not in the table
    auto folderManager = AccessoryManager::make({caseModel()}, makeFolderPortSource(folder));
    auto listed = folderManager->connectedAccessories();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->devicePath(), present.string());
    EXPECT_EQ(listed[0]->serialNumber(), "present");

    std::vector<std::string> events;
    platform::reactive::Lifetime lifetime;
    lifetime.add(folderManager->accessoryDidConnect().start(
        [&](const std::shared_ptr<Accessory> &a) { events.push_back("connect " + a->devicePath()); }));
    lifetime.add(folderManager->accessoryDidDisconnect().start(
        [&](const std::shared_ptr<Accessory> &a) { events.push_back("disconnect " + a->devicePath()); }));
    folderManager->registerForLocalNotifications();
    const auto attached = folder / "1209-5643";
    std::filesystem::create_symlink((*second)->devicePath(), attached);
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"connect " + attached.string()});

    std::shared_ptr<Accessory> accessory;
    for (const auto &a : folderManager->connectedAccessories())
        if (a->devicePath() == attached.string())
            accessory = a;
    ASSERT_TRUE(accessory);
    auto opened = Session::open(accessory, kProtocol);
    ASSERT_TRUE(opened) << opened.error().text();
    Bytes received;
    (*opened)->setEventHandler([&](StreamEvent e) {
        if (e != StreamEvent::hasBytesAvailable)
            return;
        std::uint8_t buffer[64];
        received.insert(received.end(), buffer, buffer + (*opened)->read(buffer));
    });
    (*opened)->start();
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 5; }));
    EXPECT_EQ(received, (Bytes{0xC1, 0x01, 1, 1, 4})) << "the case behind the link announced itself";
    (*opened)->close();

    std::filesystem::remove(attached);
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events.back(), "disconnect " + attached.string());
    EXPECT_FALSE(accessory->isConnected());
    folderManager->unregisterForLocalNotifications();
    std::filesystem::remove_all(folder);
}
