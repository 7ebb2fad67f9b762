// UPower, power-profiles-daemon and the screen saver through sdbus-c++.
//
// A system bus that goes away (its daemon ended) leaves the values unknown, as on a
// machine without the daemons, and posts what changed; it is connected to again on the
// worker queue's timer (a quarter of a second after, then twice as long each time up to
// half a minute) and the values are read anew. The session bus is only called: a lost
// one fails the screen saver's call then, and the next call connects again.
//
// A read's answer and the daemon's change signals come on different threads (the
// worker's blocking call, the bus thread), so a value the daemon answered before it
// changed can be taken in after the change was: of a read, only the values no change
// was signalled for since the read was sent are kept.
#include "BusServices.h"

#include <Platform/DBus/EventLoop.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <vector>

namespace platform::device::detail {

namespace {

constexpr const char *kUPower = "org.freedesktop.UPower";
constexpr const char *kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char *kUPowerDevice = "org.freedesktop.UPower.Device";
constexpr const char *kProfiles = "net.hadess.PowerProfiles";
constexpr const char *kProfilesPath = "/net/hadess/PowerProfiles";
constexpr const char *kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char *kScreenSaverPath = "/org/freedesktop/ScreenSaver";

using Properties = std::map<std::string, sdbus::Variant>;

const log::Logger &logger()
{
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "device.dbus");
    return l;
}

std::unique_ptr<sdbus::IConnection> connect(const std::optional<std::string> &address, bool system)
{
    if (address)
        return dbus::connectToAddress(*address);
    return system ? sdbus::createSystemBusConnection() : sdbus::createSessionBusConnection();
}

// An empty address stands for "no bus".
bool wanted(const std::optional<std::string> &address)
{
    return !address || !address->empty();
}

// UPower's device states: 1 charging, 2 discharging, 3 empty, 4 fully charged,
// 5 pending charge (plugged in, not charging), 6 pending discharge.
BatteryState batteryStateOf(std::uint32_t state)
{
    switch (state) {
    case 1:
    case 5: return BatteryState::charging;
    case 2:
    case 3:
    case 6: return BatteryState::unplugged;
    case 4: return BatteryState::full;
    default: return BatteryState::unknown;
    }
}

// What listens on one connection to the system bus, replaced when that bus is lost.
// Destroyed in reverse: the loop (joined: no handler runs after), the matches, then the
// connection.
struct SystemLink {
    std::unique_ptr<sdbus::IConnection> bus;
    std::vector<sdbus::Slot> matches;
    std::unique_ptr<dbus::EventLoop> loop;
};

class DBusServices final : public BusServices {
public:
    DBusServices(const system::Options &options, std::function<void(DeviceNotification)> post)
        : post_(std::move(post)), readAnswered_(options.readAnswered), systemAddress_(options.systemBusAddress),
          sessionAddress_(options.sessionBusAddress), sessionWanted_(wanted(options.sessionBusAddress))
    {
        if (wanted(options.systemBusAddress)) {
            retry_->setEventHandler([this] { reconnect(); });
            retry_->resume();
            // On the worker queue, where every later connection is made: known at once.
            (void)worker_->sync([this] {
                if (!connectSystem())
                    retry_->schedule(retryDelay_);
            });
        }
        if (sessionWanted_) {
            (void)worker_->sync([this] {
                try {
                    session_ = connect(sessionAddress_, false);
                } catch (const sdbus::Error &e) {
                    logger().error("The session bus is not reachable: {}", e.getMessage());
                }
            });
        }
    }

    ~DBusServices() override
    {
        (void)worker_->sync([this] {
            // A pending UnInhibit went out before this.
            link_.reset();  // joins the bus thread: no handler runs, nor arms the retry, after this
            retry_->cancel();
        });
        (void)worker_->sync([] {});  // what the bus thread posted before it was joined
    }

    float batteryLevel() const override
    {
        std::lock_guard lock(mutex_);
        return present_ ? static_cast<float>(percentage_ / 100.0) : -1.0f;
    }
    BatteryState batteryState() const override
    {
        std::lock_guard lock(mutex_);
        return present_ ? batteryStateOf(state_) : BatteryState::unknown;
    }
    bool isLowPowerModeEnabled() const override
    {
        std::lock_guard lock(mutex_);
        return profile_ == "power-saver";
    }

    // A session bus that went (its daemon ended or started again) is connected to
    // again at the next call; what it inhibited ended with the old connection.
    void setInhibited(bool inhibited) override
    {
        if (!sessionWanted_)
            return;
        worker_->async([this, inhibited] {
            try {
                if (!session_)
                    session_ = connect(sessionAddress_, false);
                auto proxy = sdbus::createProxy(*session_, kScreenSaver, kScreenSaverPath);
                if (inhibited) {
                    std::uint32_t cookie = 0;
                    proxy->callMethod("Inhibit").onInterface(kScreenSaver).withArguments(std::string("Vantor Capture"), std::string("Capturing")).storeResultsTo(cookie);
                    cookie_ = cookie;
                } else if (cookie_) {
                    proxy->callMethod("UnInhibit").onInterface(kScreenSaver).withArguments(*cookie_);
                    cookie_.reset();
                }
            } catch (const sdbus::Error &e) {
                if (dbus::isConnectionLost(e)) {
                    session_.reset();
                    cookie_.reset();
                }
                if (!screenSaverFailureLogged_) {
                    logger().error("The screen saver cannot be inhibited: {}", e.getMessage());
                    screenSaverFailureLogged_ = true;
                }
            }
        });
    }

private:
    // Worker queue. Connects to the system bus, listens to the daemons' changes and
    // reads their values; false (nothing kept) when the bus is not there.
    bool connectSystem()
    {
        auto link = std::make_unique<SystemLink>();
        try {
            link->bus = connect(systemAddress_, true);
            link->matches.push_back(
                link->bus->addMatch("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
                                    [this](sdbus::Message &msg) { changed(msg); }));
            // A daemon that starts (again) after us: its values are read then, as the
            // bus tells no change of them. One that ends leaves its values unknown.
            for (const char *name : {kUPower, kProfiles})
                link->matches.push_back(link->bus->addMatch(
                    std::string("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                "member='NameOwnerChanged',arg0='")
                        + name + "'",
                    [this](sdbus::Message &msg) { ownerChanged(msg); }));
            link->loop = std::make_unique<dbus::EventLoop>(*link->bus, [this](const dbus::BusLost &) { systemBusLost(); });
        } catch (const sdbus::Error &e) {
            if (!systemFailureLogged_)
                logger().error("The system bus is not reachable: {}", e.getMessage());
            systemFailureLogged_ = true;
            return false;
        }
        if (systemFailureLogged_)
            logger().info("The system bus is back");
        systemFailureLogged_ = false;
        link_ = std::move(link);
        readUPower(*link_->bus);
        readProfile(*link_->bus);
        return true;
    }

    // Worker queue (the retry timer): the lost bus's link goes (its loop has ended), a
    // new one is tried, and tried again later, each wait twice the last up to a limit.
    void reconnect()
    {
        link_.reset();
        if (connectSystem()) {
            retryDelay_ = kFirstRetry;
            return;
        }
        retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
        retry_->schedule(retryDelay_);
    }

    void readUPower(sdbus::IConnection &bus)
    {
        try {
            auto device = sdbus::createProxy(bus, kUPower, kDisplayDevice);
            Properties all;
            const auto sent = signalsSoFar();
            device->callMethod("GetAll").onInterface("org.freedesktop.DBus.Properties").withArguments(std::string(kUPowerDevice)).storeResultsTo(all);
            if (readAnswered_)
                readAnswered_();
            apply(kDisplayDevice, kUPowerDevice, all, sent);
        } catch (const sdbus::Error &e) {
            logger().notice("No battery from UPower: {}", e.getMessage());
        }
    }

    void readProfile(sdbus::IConnection &bus)
    {
        try {
            auto profiles = sdbus::createProxy(bus, kProfiles, kProfilesPath);
            const auto sent = signalsSoFar();
            const std::string profile = profiles->getProperty("ActiveProfile").onInterface(kProfiles).get<std::string>();
            if (readAnswered_)
                readAnswered_();
            Properties one{{"ActiveProfile", sdbus::Variant(profile)}};
            apply(kProfilesPath, kProfiles, one, sent);
        } catch (const sdbus::Error &e) {
            logger().notice("No power profile from power-profiles-daemon: {}", e.getMessage());
        }
    }

    // The bus's thread. A daemon that came is read on the worker queue (the link lives
    // there), one that went is forgotten at once.
    void ownerChanged(sdbus::Message &msg)
    {
        std::string name, oldOwner, newOwner;
        try {
            msg >> name >> oldOwner >> newOwner;
        } catch (const sdbus::Error &e) {
            logger().error("NameOwnerChanged not understood: {}", e.getMessage());
            return;
        }
        const bool upower = name == kUPower;
        if (newOwner.empty()) {
            update([&] {
                if (upower)
                    present_ = false;
                else
                    profile_.clear();
            });
            return;
        }
        worker_->async([this, upower] {
            if (!link_ || link_->loop->isLost())
                return;
            if (upower)
                readUPower(*link_->bus);
            else
                readProfile(*link_->bus);
        });
    }

    void changed(sdbus::Message &msg)
    {
        try {
            std::string iface;
            Properties props;
            msg >> iface >> props;
            apply(msg.getPath(), iface, props, std::nullopt);
        } catch (const sdbus::Error &e) {
            logger().error("Property change not understood: {}", e.getMessage());
        }
    }

    // The daemons are out of reach until the bus is back (the bus thread, which then
    // ends): the values are unknown meanwhile.
    void systemBusLost()
    {
        update([this] {
            present_ = false;
            profile_.clear();
        });
        retry_->schedule(kFirstRetry);
    }

    // The values kept, each with the number of the last signalled change of it.
    enum Value : std::size_t { levelValue, stateValue, presentValue, profileValue, valueCount };

    std::uint64_t signalsSoFar() const
    {
        std::lock_guard lock(mutex_);
        return signals_;
    }

    // Stores what changed and posts the notifications of the values that did. A
    // signalled change has no `readSince`; a read's answer gives it the count of
    // signals when the read was sent, and a value signalled since then is not taken.
    void apply(std::string_view path, std::string_view iface, const Properties &props,
               std::optional<std::uint64_t> readSince)
    {
        update([&] {
            if (!readSince)
                ++signals_;
            const auto take = [&](Value which) {
                if (readSince && lastSignal_[which] > *readSince)
                    return false;
                if (!readSince)
                    lastSignal_[which] = signals_;
                return true;
            };
            for (const auto &[name, value] : props) {
                if (path == kDisplayDevice && iface == kUPowerDevice) {
                    if (name == "Percentage" && take(levelValue))
                        percentage_ = value.get<double>();
                    else if (name == "State" && take(stateValue))
                        state_ = value.get<std::uint32_t>();
                    else if (name == "IsPresent" && take(presentValue))
                        present_ = value.get<bool>();
                } else if (path == kProfilesPath && iface == kProfiles && name == "ActiveProfile" && take(profileValue)) {
                    profile_ = value.get<std::string>();
                }
            }
        });
    }

    // Runs `change` on the values under the lock and posts a notification for each
    // reported value it changed.
    template <class Change>
    void update(Change change)
    {
        std::vector<DeviceNotification> posts;
        {
            std::lock_guard lock(mutex_);
            const float oldLevel = present_ ? static_cast<float>(percentage_) : -1.0f;
            const auto oldState = present_ ? batteryStateOf(state_) : BatteryState::unknown;
            const bool oldLow = profile_ == "power-saver";
            change();
            if ((present_ ? static_cast<float>(percentage_) : -1.0f) != oldLevel)
                posts.push_back(DeviceNotification::batteryLevelDidChange);
            if ((present_ ? batteryStateOf(state_) : BatteryState::unknown) != oldState)
                posts.push_back(DeviceNotification::batteryStateDidChange);
            if ((profile_ == "power-saver") != oldLow)
                posts.push_back(DeviceNotification::powerStateDidChange);
        }
        for (auto n : posts)
            post_(n);
    }

    static constexpr dispatch::Duration kFirstRetry = std::chrono::milliseconds(250);
    static constexpr dispatch::Duration kLongestRetry = std::chrono::seconds(30);

    std::function<void(DeviceNotification)> post_;
    const std::function<void()> readAnswered_;
    const std::optional<std::string> systemAddress_, sessionAddress_;
    const bool sessionWanted_;
    std::shared_ptr<dispatch::Queue> worker_ = dispatch::Queue::makeSerial("com.vantor.platform.device.bus");
    // The system bus's retries; it and the worker queue outlive the link.
    std::shared_ptr<dispatch::Timer> retry_ = dispatch::Timer::make(worker_);

    mutable std::mutex mutex_;
    double percentage_ = 0;
    std::uint32_t state_ = 0;
    bool present_ = false;
    std::string profile_;
    std::uint64_t signals_ = 0;  // property changes signalled so far
    std::array<std::uint64_t, valueCount> lastSignal_{};

    // Worker queue only.
    std::unique_ptr<SystemLink> link_;
    std::unique_ptr<sdbus::IConnection> session_;  // made again after a loss
    dispatch::Duration retryDelay_ = kFirstRetry;
    bool systemFailureLogged_ = false;
    std::optional<std::uint32_t> cookie_;
    bool screenSaverFailureLogged_ = false;
};

}  // namespace

std::unique_ptr<BusServices> makeBusServices(const system::Options &options, std::function<void(DeviceNotification)> post)
{
    return std::make_unique<DBusServices>(options, std::move(post));
}

}  // namespace platform::device::detail
