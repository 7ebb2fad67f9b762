#pragma once
// The simulated Bluetooth world: peripherals that advertise, hold a GATT table,
// answer reads and writes, notify, restart and fail on request, and central
// managers that see them. Time runs on platform::dispatch::clock() (tests use a
// ManualClock): advertisements repeat every `advertisingInterval`, a connection
// takes `connectLatency`; GATT operations are answered in order without delay.
//
// Thread rules: every call may be made from any thread. The world does its work on
// its own serial queue (`queue()`); centrals hear of it on their queues. After
// advancing a ManualClock, `settle()` waits until that work has been delivered.

#include <Platform/Bluetooth/Bluetooth.h>
#include <Platform/Dispatch/Dispatch.h>

#include <chrono>
#include <set>

namespace platform::bluetooth::simulated {

struct Timing {
    dispatch::Duration advertisingInterval = std::chrono::milliseconds(100);
    dispatch::Duration connectLatency = std::chrono::milliseconds(30);
};

class World;

// A simulated peripheral device.
class Device : public std::enable_shared_from_this<Device> {
public:
    static std::shared_ptr<Device> make(std::string name, UUID identifier = UUID::random());
    virtual ~Device();

    const UUID &identifier() const { return identifier_; }
    std::string name() const;
    void setName(std::string name);

    // What it advertises while advertising (connectable). Without a local name in
    // the data the device advertises none.
    void setAdvertisement(AdvertisementData data);
    void setAdvertising(bool on);
    bool isAdvertising() const;
    void setRSSI(int rssi);

    // A link another program of the system holds to the device (it stays connected
    // and reachable for retrieveConnectedPeripherals whatever this program does).
    void setConnectedByOtherProgram(bool on);
    bool isConnectedByOtherProgram() const;
    // Whether a central of this program holds a link to it.
    bool isConnected() const;

    // The GATT table.
    void clearServices();
    void addService(const UUID &service);
    void addCharacteristic(const UUID &service, const UUID &characteristic, std::uint32_t properties, Bytes value = {});
    bool hasService(const UUID &service) const;
    void setValue(const UUID &characteristic, Bytes value);
    std::optional<Bytes> value(const UUID &characteristic) const;
    bool isSubscribed(const UUID &characteristic) const;
    // Sends a notification to every central subscribed to the characteristic.
    void notify(const UUID &characteristic, Bytes value);

    // Every write received, oldest first (characteristic, bytes, type).
    struct Write {
        UUID characteristic;
        Bytes data;
        WriteType type;
    };
    std::vector<Write> writes() const;
    void clearWrites();

    // Faults: the next `count` connection attempts fail with `error`; writes with
    // response / reads of a characteristic fail with `error` until cleared (nullopt).
    void failNextConnects(int count, Error error);
    void failWrites(const UUID &characteristic, std::optional<Error> error);
    void failReads(const UUID &characteristic, std::optional<Error> error);

    // Drops every link of this program's centrals (link loss) with `error`.
    void dropLinks(std::optional<Error> error);
    // A restart: links drop, advertising stops, and after `downTime` `whileDown` runs
    // (on the world's queue) and advertising resumes.
    void restart(dispatch::Duration downTime, std::function<void()> whileDown = {});

protected:
    Device(std::string name, UUID identifier);
    // A write arrived (on the world's queue); the answer is the error to report to a
    // write with response. The default stores the value.
    virtual std::optional<Error> handleWrite(const UUID &characteristic, const Bytes &data, WriteType type);
    // The world this device belongs to (null before World::add).
    std::shared_ptr<World> world() const { return world_.lock(); }

private:
    friend class World;
    friend struct SimAccess;
    struct CharacteristicEntry {
        UUID uuid;
        std::uint32_t properties;
        Bytes value;
        std::optional<Error> writeError, readError;
    };
    struct ServiceEntry {
        UUID uuid;
        std::vector<CharacteristicEntry> characteristics;
    };
    CharacteristicEntry *find(const UUID &characteristic);
    const CharacteristicEntry *find(const UUID &characteristic) const;

    UUID identifier_;
    std::string name_;
    AdvertisementData advertisement_;
    bool advertising_ = false;
    int rssi_ = -60;
    bool otherProgram_ = false;
    std::vector<ServiceEntry> services_;
    std::vector<Write> writes_;
    int failConnects_ = 0;
    Error connectError_;
    std::weak_ptr<World> world_;
};

class World : public Backend, public std::enable_shared_from_this<World> {
public:
    static std::shared_ptr<World> make(Timing timing = {});
    ~World() override;

    void add(const std::shared_ptr<Device> &device);
    void remove(const std::shared_ptr<Device> &device);
    std::vector<std::shared_ptr<Device>> devices() const;

    // The adapter state every central reports (poweredOn at first). Any state but
    // poweredOn ends every link (each central hears of each loss once); back at
    // poweredOn, connection requests still pending go on.
    void setState(ManagerState state);
    ManagerState state() const;
    // What the BlueZ backend sees when the adapter is pulled and plugged in again
    // (unsupported, then poweredOn), and when the daemon restarts (resetting for
    // `downTime`, then poweredOn).
    void removeAdapter();
    void addAdapter();
    void restartDaemon(dispatch::Duration downTime);

    const Timing &timing() const { return timing_; }
    const std::shared_ptr<dispatch::Queue> &queue() const { return queue_; }
    // Waits until the world's queue and every central's queue have run what was
    // submitted so far (repeatedly, until nothing new arrives). Does not pump the
    // main queue.
    void settle();

    std::shared_ptr<CentralManager> makeCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                                       std::shared_ptr<dispatch::Queue> queue,
                                                       const CentralOptions &options) override;

private:
    friend class Device;
    friend struct SimAccess;
    explicit World(Timing timing);
    struct Impl;
    std::unique_ptr<Impl> d;
    Timing timing_;
    std::shared_ptr<dispatch::Queue> queue_;
};

// The device side of the legacy Nordic DFU procedure: an application that restarts
// into its bootloader on Start DFU, and a bootloader that takes the image size, the
// init packet and the image in packets (receipts every N packets), validates,
// activates and restarts into the new application. The application's own services
// come from installApplicationServices(); the DFU service is added in both modes.
class LegacyDfuDevice : public Device {
public:
    static const UUID &dfuService();
    static const UUID &controlPoint();
    static const UUID &packet();
    static const UUID &version();

    enum class Mode { application, bootloader };
    Mode mode() const;
    // The version the DFU Version characteristic reads in the application (the
    // bootloader reads 6).
    void setApplicationDfuVersion(std::uint16_t version);
    // The image and init packet received by the last activated update.
    Bytes installedImage() const;
    Bytes receivedInitPacket() const;
    int updatesInstalled() const;
    // Answers the next response to `requestCode` with `status` instead of success.
    void failNextResponse(std::uint8_t requestCode, std::uint8_t status);
    // Stops (or resumes) every control-point answer: the device goes silent.
    void setUnresponsive(bool silent);
    // How long a restart takes.
    void setRestartTime(dispatch::Duration t);
    // Puts the device into its application (or bootloader) at once, rebuilding its GATT table.
    void boot(Mode mode);

protected:
    LegacyDfuDevice(std::string name, UUID identifier);
    // Adds the application's services (everything but DFU).
    virtual void installApplicationServices() {}
    // The new image became the application (before the restart into it).
    virtual void imageActivated(const Bytes &) {}
    std::optional<Error> handleWrite(const UUID &characteristic, const Bytes &data, WriteType type) override;

private:
    void respond(std::uint8_t request, std::uint8_t status);
    void restartInto(Mode mode);
    mutable std::mutex mutex_;
    Mode mode_ = Mode::application;
    std::uint16_t appDfuVersion_ = 0;
    dispatch::Duration restartTime_ = std::chrono::milliseconds(500);
    // Bootloader state.
    enum class Expect { nothing, imageSize, initPacket, image } expect_ = Expect::nothing;
    std::uint32_t imageSize_ = 0;
    std::uint16_t receiptInterval_ = 0;
    std::uint32_t packetsSinceReceipt_ = 0;
    bool imageErased_ = false;
    Bytes init_, image_, installed_, installedInit_;
    int updates_ = 0;
    std::map<std::uint8_t, std::uint8_t> failures_;
    bool silent_ = false;
};

}  // namespace platform::bluetooth::simulated
