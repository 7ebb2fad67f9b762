// External drives: the simulated drives that mount and unmount folders, free and
// total space against `df`, and the UDisks2 monitor against python-dbusmock on a
// private bus the test starts itself (skipped, with the reason, where it cannot run).

#include <Platform/Storage/Drives.h>
#include <Platform/Storage/Volumes.h>

#include <Testing/ChildProcess.h>
#include <Testing/VolumeReading.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace platform::storage;

namespace {

using testing_support::commandOutput;

// The process id keeps parallel runs apart, and leftovers of an earlier run are wiped. The path is
// returned canonical because volumeOf resolves links before it compares, so a linked temporary
// folder would otherwise not match.
fs::path freshFolder(const std::string &name)
{
    // Short: the private bus's socket lives in the temporary folder too.
    auto folder = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return fs::canonical(folder);
}

// Follows one drive through mount, unmount and mount again. Each change publishes before the call
// returns, so the list can be checked at once without an event loop.
TEST(Drives, SimulatedDrivesMountAndUnmountTheirFolders)
{
    const auto root = freshFolder("sim-drives");
    SimulatedDrives drives(root);
    std::vector<std::vector<Drive>> seen;
    drives.addObserver([&](const std::vector<Drive> &list) { seen.push_back(list); });
    const auto stick = drives.mount("STICK", 64'000'000'000, 16'000'000'000, "vfat");
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen.back().size(), 1u);
    EXPECT_EQ(seen.back()[0].displayName, "STICK");
    EXPECT_TRUE(seen.back()[0].notRecommendedForCapture);
    EXPECT_TRUE(isRemovableDrivePath(stick / "DCIM"));
    // A file on the drive shows later whether the second mount brings back the same folder or an
    // empty one.
    std::ofstream(stick / "IMG_0001.JPG") << "photo";

    drives.unmount("STICK");
    EXPECT_TRUE(seen.back().empty());
    // Without the leftBehind argument the mount point goes away with the drive, as its folder is
    // moved to .unmounted/STICK.
    EXPECT_FALSE(fs::exists(stick));
    // The path no longer exists, but the answer comes from its text and the process volumes, which
    // the unmount has just emptied.
    EXPECT_FALSE(isRemovableDrivePath(stick / "DCIM"));

    // Same label, other file system: the parked folder returns with its photo, while the capture
    // advice is worked out anew from "exfat".
    drives.mount("STICK", 64'000'000'000, 16'000'000'000, "exfat");
    EXPECT_TRUE(fs::exists(stick / "IMG_0001.JPG"));
    EXPECT_FALSE(seen.back()[0].notRecommendedForCapture);
    fs::remove_all(root);
}

TEST(Drives, CapacityIsWhatDfReports)
{
    const auto folder = freshFolder("capacity");
    ASSERT_TRUE(capacityOf(folder).has_value());
    const auto readings = testing_support::compareVolumeReadings(
        [&] {
            const auto capacity = capacityOf(folder);
            return capacity ? testing_support::VolumeReading{capacity->total, capacity->available}
                            : testing_support::VolumeReading{};
        },
        [&] {
            // With -B1 df prints plain bytes, the unit capacityOf uses, and tail drops the header
            // line, leaving two numbers to read.
            std::istringstream df(commandOutput("df -B1 --output=size,avail '" + folder.string() + "' | tail -n 1"));
            testing_support::VolumeReading reading;
            df >> reading.total >> reading.available;
            return reading;
        },
        16 << 20);
    EXPECT_TRUE(readings.agree) << "ours " << readings.ours.total << " total, " << readings.ours.available
                                << " free; df " << readings.theirs.total << " total, " << readings.theirs.available
                                << " free";
    // A folder that cannot be read gives no capacity rather than zeros.
    EXPECT_FALSE(capacityOf(folder / "absent").has_value());
    fs::remove_all(folder);
}

using Child = testing_support::ChildProcess;

// Runs the Qt event loop of this thread until done() holds, because the bus's signals reach the
// monitor only while events are processed. The condition is asked before the deadline, so one that
// already holds succeeds at once. False means that 90 seconds went by.
template<typename Pred>
bool pumpUntil(Pred done)
{
    QDeadlineTimer deadline(90000);  // python starts slowly on a loaded machine
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Gives the tests the QCoreApplication that Qt D-Bus relies on. An instance that already exists is
// kept, and one made here is never deleted, so later suites in the process can use it too.
class UDisks2 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does; locals of this function would be gone after the return.
        static int argc = 1;
        static char name[] = "PlatformStorageTests";
        static char *argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
};

// No socket exists at this path, so the factory fails at its connection check, before it
// subscribes or reads.
TEST_F(UDisks2, NoServiceIsAnError)
{
    auto monitor = makeUDisks2Monitor("unix:path=/nonexistent/bus");
    EXPECT_FALSE(monitor.has_value());
}

// Puts a mocked UDisks2 service on a private bus. The order matters: the daemon prints its
// address, the mock is started with that address, and a control connection then waits until the
// service name is taken. Tests describe drives through the helpers, which change the mock's
// objects and so make it send the signals the monitor listens to.
class UDisks2Mock : public UDisks2 {
protected:
    void SetUp() override
    {
        if (!fs::exists("/usr/bin/dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        if (std::system("/usr/bin/python3 -c 'import dbus, dbusmock' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-dbusmock is not installed";
        // The argument --print-address=1 makes the daemon write its address to standard output,
        // where readLine picks it up.
        if (!daemon_.start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}))
            GTEST_SKIP() << "dbus-daemon cannot be started here";
        address_ = daemon_.readLine();
        if (address_.empty())
            GTEST_SKIP() << "dbus-daemon did not report an address";
        ASSERT_TRUE(mock_.start({"/usr/bin/python3", "-m", "dbusmock", "--session", "-m", "org.freedesktop.UDisks2",
                                 "/org/freedesktop/UDisks2", "org.freedesktop.UDisks2.Manager"},
                                {"DBUS_SESSION_BUS_ADDRESS=" + address_}));
        auto bus = QDBusConnection::connectToBus(QString::fromStdString(address_), "udisks2-test-control");
        ASSERT_TRUE(bus.isConnected());
        // A started process has not yet claimed its name on the bus; without this wait the first
        // mock call could find no service.
        ASSERT_TRUE(pumpUntil([&] { return bus.interface()->isServiceRegistered("org.freedesktop.UDisks2").value(); }))
            << "the mock did not take org.freedesktop.UDisks2";
        mounts_ = freshFolder("udisks");
    }
    void TearDown() override { fs::remove_all(mounts_); }

    // Runs D-Bus calls on the mock through dbus-python (`o(path)` is a mock object).
    void mockCalls(const std::string &body)
    {
        const std::string script = "import dbus\n"
                                   "b = dbus.bus.BusConnection('" + address_ + "')\n"
                                   "M = 'org.freedesktop.DBus.Mock'\n"
                                   "def o(p): return dbus.Interface(b.get_object('org.freedesktop.UDisks2', p), M)\n" +
                                   body;
        const auto file = mounts_ / "calls.py";
        std::ofstream(file) << script;
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + file.string() + "'").c_str()), 0) << script;
    }
    // The monitor takes a drive as external when it is removable or sits on a bus such as "usb";
    // with false and an empty bus it is left out. The name ends the object path, and addFilesystem
    // must be given the same one.
    void addDrive(const std::string &name, bool removable, const std::string &bus)
    {
        mockCalls("o('/org/freedesktop/UDisks2').AddObject('/org/freedesktop/UDisks2/drives/" + name +
                  "', 'org.freedesktop.UDisks2.Drive', {'Removable': dbus.Boolean(" + (removable ? "True" : "False") +
                  "), 'MediaRemovable': dbus.Boolean(False), 'ConnectionBus': '" + bus +
                  "', 'Vendor': 'Vantor', 'Model': 'Card " + name + "'}, [])\n");
    }
    // Builds the object in two steps because the monitor wants both the Block and the Filesystem
    // interface on it. It starts with no mount points, so it stays unlisted until setMountPoint.
    // The signature is spelled out because an empty array has no element to take its type from.
    void addFilesystem(const std::string &block, const std::string &drive, const std::string &label,
                       const std::string &uuid, const std::string &type)
    {
        mockCalls("p = '/org/freedesktop/UDisks2/block_devices/" + block + "'\n"
                  "o('/org/freedesktop/UDisks2').AddObject(p, 'org.freedesktop.UDisks2.Block', {"
                  "'Drive': dbus.ObjectPath('/org/freedesktop/UDisks2/drives/" + drive + "'), 'IdLabel': '" + label +
                  "', 'IdUUID': '" + uuid + "', 'IdType': '" + type +
                  "', 'Size': dbus.UInt64(1000), 'HintIgnore': dbus.Boolean(False), 'HintSystem': dbus.Boolean(False)}, [])\n"
                  "o(p).AddProperties('org.freedesktop.UDisks2.Filesystem', {'MountPoints': dbus.Array([], signature='ay')})\n");
    }
    void setMountPoint(const std::string &block, const std::optional<fs::path> &point)
    {
        // UDisks2 gives mount points as byte arrays ending in NUL, so the script adds one and the
        // monitor strips it again. No point gives an empty array, which means unmounted.
        const std::string points =
            point ? "[dbus.ByteArray(b'" + point->string() + "\\x00')]" : std::string("[]");
        mockCalls("o('/org/freedesktop/UDisks2/block_devices/" + block +
                  "').UpdateProperties('org.freedesktop.UDisks2.Filesystem', {'MountPoints': dbus.Array(" + points +
                  ", signature='ay')})\n");
    }

    // Members are destroyed in reverse order, so mock_ goes before the daemon it is connected to.
    Child daemon_, mock_;
    std::string address_;
    fs::path mounts_;
};

TEST_F(UDisks2Mock, RemovableFilesystemsComeAndGoWithTheirMounts)
{
    addDrive("stick", true, "usb");
    addDrive("internal", false, "");
    addFilesystem("sdb1", "stick", "CARD", "1234-ABCD", "vfat");
    addFilesystem("sda2", "internal", "home", "aaaa-bbbb", "ext4");
    const auto card = mounts_ / "CARD";
    const auto home = mounts_ / "home";
    // The folder has to exist for capacityOf to read it; otherwise the monitor would fall back to
    // the block's Size of 1000.
    fs::create_directories(card);
    fs::create_directories(home);
    // The internal disk is mounted before the monitor starts, so its absence from the list comes
    // from the drive check and not from a missing mount point.
    setMountPoint("sda2", home);

    auto monitor = makeUDisks2Monitor(address_);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_TRUE((*monitor)->drives().empty());  // the internal disk is not listed
    std::vector<std::vector<Drive>> seen;
    (*monitor)->addObserver([&](const std::vector<Drive> &list) { seen.push_back(list); });

    setMountPoint("sdb1", card);
    // The first half guards back(), which must not be called on an empty vector.
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back().size() == 1; }));
    // A copy, since later publishes add to seen and may move its elements.
    const auto drive = seen.back()[0];
    EXPECT_EQ(drive.displayName, "CARD");
    EXPECT_EQ(drive.uuid, "1234-ABCD");
    EXPECT_EQ(drive.mountPoint, card);
    EXPECT_TRUE(drive.notRecommendedForCapture);
    auto capacity = capacityOf(card);
    ASSERT_TRUE(capacity.has_value());
    // Only the total is compared: free space can change between the two readings.
    EXPECT_EQ(drive.totalSize, capacity->total);
    EXPECT_TRUE(isRemovableDrivePath(card / "DCIM"));
    // The uuid comes from the process volumes that publish set; the mock mounts nothing in the
    // kernel.
    EXPECT_EQ(volumeOf(card)->uuid, "1234-ABCD");

    setMountPoint("sdb1", std::nullopt);
    // At least one list has arrived by now, so back() needs no guard here.
    ASSERT_TRUE(pumpUntil([&] { return seen.back().empty(); }));
    EXPECT_FALSE(isRemovableDrivePath(card / "DCIM"));

    // Another address is another bus, whether or not this monitor still lives.
    EXPECT_FALSE(makeUDisks2Monitor("unix:path=/nonexistent/bus").has_value());
    // Destroys the monitor, which also gives up its private connection; the same address is then
    // tried once more without it.
    monitor->reset();
    EXPECT_FALSE(makeUDisks2Monitor("unix:path=/nonexistent/bus").has_value());
}

}  // namespace
