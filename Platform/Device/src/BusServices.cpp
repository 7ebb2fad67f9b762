// UPower, power-profiles-daemon and the screen saver through sdbus-c++.
//
// A system bus that goes away (its daemon ended) leaves the values unknown, as on a
// machine without the daemons, and posts what changed; it is not reached again. The
// session bus is only called, so a lost one makes the screen saver's calls fail.
#include "BusServices.h"

#include <Platform/DBus/EventLoop.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <mutex>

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
        return sdbus::createSessionBusConnectionWithAddress(*address);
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

class DBusServices final : public BusServices {
public:
    DBusServices(const system::Options &options, std::function<void(DeviceNotification)> post) : post_(std::move(post))
    {
        if (wanted(options.systemBusAddress)) {
            try {
                system_ = connect(options.systemBusAddress, true);
                slot_ = system_->addMatch("type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'",
                                          [this](sdbus::Message &msg) { changed(msg); });
                loop_ = std::make_unique<dbus::EventLoop>(*system_, [this](const dbus::BusLost &) { systemBusLost(); });
                readInitial();
            } catch (const sdbus::Error &e) {
                logger().error("The system bus is not reachable: {}", e.getMessage());
            }
        }
        if (wanted(options.sessionBusAddress)) {
            try {
                session_ = connect(options.sessionBusAddress, false);
            } catch (const sdbus::Error &e) {
                logger().error("The session bus is not reachable: {}", e.getMessage());
            }
        }
    }

    ~DBusServices() override
    {
        if (worker_)
            (void)worker_->sync([] {});  // a pending UnInhibit goes out first
        loop_.reset();  // joins the bus thread: no signal handler runs after this
        slot_.reset();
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

    void setInhibited(bool inhibited) override
    {
        if (!session_)
            return;
        worker_->async([this, inhibited] {
            auto proxy = sdbus::createProxy(*session_, kScreenSaver, kScreenSaverPath);
            try {
                if (inhibited) {
                    std::uint32_t cookie = 0;
                    proxy->callMethod("Inhibit").onInterface(kScreenSaver).withArguments(std::string("Vantor Capture"), std::string("Capturing")).storeResultsTo(cookie);
                    cookie_ = cookie;
                } else if (cookie_) {
                    proxy->callMethod("UnInhibit").onInterface(kScreenSaver).withArguments(*cookie_);
                    cookie_.reset();
                }
            } catch (const sdbus::Error &e) {
                if (!screenSaverFailureLogged_) {
                    logger().error("The screen saver cannot be inhibited: {}", e.getMessage());
                    screenSaverFailureLogged_ = true;
                }
            }
        });
    }

private:
    void readInitial()
    {
        try {
            auto device = sdbus::createProxy(*system_, kUPower, kDisplayDevice);
            Properties all;
            device->callMethod("GetAll").onInterface("org.freedesktop.DBus.Properties").withArguments(std::string(kUPowerDevice)).storeResultsTo(all);
            apply(kDisplayDevice, kUPowerDevice, all);
        } catch (const sdbus::Error &e) {
            logger().notice("No battery from UPower: {}", e.getMessage());
        }
        try {
            auto profiles = sdbus::createProxy(*system_, kProfiles, kProfilesPath);
            const std::string profile = profiles->getProperty("ActiveProfile").onInterface(kProfiles).get<std::string>();
            Properties one{{"ActiveProfile", sdbus::Variant(profile)}};
            apply(kProfilesPath, kProfiles, one);
        } catch (const sdbus::Error &e) {
            logger().notice("No power profile from power-profiles-daemon: {}", e.getMessage());
        }
    }

    void changed(sdbus::Message &msg)
    {
        try {
            std::string iface;
            Properties props;
            msg >> iface >> props;
            apply(msg.getPath(), iface, props);
        } catch (const sdbus::Error &e) {
            logger().error("Property change not understood: {}", e.getMessage());
        }
    }

    // The daemons are out of reach for good (the bus thread, which then ends).
    void systemBusLost()
    {
        update([this] {
            present_ = false;
            profile_.clear();
        });
    }

    // Stores what changed and posts the notifications of the values that did.
    void apply(std::string_view path, std::string_view iface, const Properties &props)
    {
        update([&] {
            for (const auto &[name, value] : props) {
                if (path == kDisplayDevice && iface == kUPowerDevice) {
                    if (name == "Percentage")
                        percentage_ = value.get<double>();
                    else if (name == "State")
                        state_ = value.get<std::uint32_t>();
                    else if (name == "IsPresent")
                        present_ = value.get<bool>();
                } else if (path == kProfilesPath && iface == kProfiles && name == "ActiveProfile") {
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

    std::function<void(DeviceNotification)> post_;
    std::unique_ptr<sdbus::IConnection> system_, session_;
    sdbus::Slot slot_;
    std::unique_ptr<dbus::EventLoop> loop_;
    std::shared_ptr<dispatch::Queue> worker_ = dispatch::Queue::makeSerial("com.vantor.platform.device.screensaver");

    mutable std::mutex mutex_;
    double percentage_ = 0;
    std::uint32_t state_ = 0;
    bool present_ = false;
    std::string profile_;

    // Worker queue only.
    std::optional<std::uint32_t> cookie_;
    bool screenSaverFailureLogged_ = false;
};

}  // namespace

std::unique_ptr<BusServices> makeBusServices(const system::Options &options, std::function<void(DeviceNotification)> post)
{
    return std::make_unique<DBusServices>(options, std::move(post));
}

}  // namespace platform::device::detail
