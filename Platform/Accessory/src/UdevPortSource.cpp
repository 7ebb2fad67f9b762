// Serial ports of the machine through libudev: the tty devices that carry USB
// vendor and product identifiers, and a monitor thread for ports that come and go.
#include <Platform/Accessory/Accessory.h>

#include <Platform/Log/Log.h>

#include "HexId.h"
#include "WatchThread.h"

#include <cstring>
#include <optional>

#include <libudev.h>

namespace platform::accessory {
namespace {

// Created on first use; the language makes that initialization safe across threads.
const log::Logger &udevSourceLog()
{
    static const log::Logger l("com.vantor.accessory", "udev");
    return l;
}

// udev returns null for a property the device lacks, and a string_view must not be built from
// null.
std::optional<std::uint16_t> propertyHexId(const char *text)
{
    if (!text)
        return std::nullopt;
    return platform::accessory::hexId(std::string_view(text));
}

// Gives nothing for a tty without a device node or USB identifiers, such as a virtual console. A
// missing serial number is no reason to leave a port out; it just stays empty.
std::optional<PortDescription> describeDevice(udev_device *device)
{
    const char *node = udev_device_get_devnode(device);
    const auto vendor = propertyHexId(udev_device_get_property_value(device, "ID_VENDOR_ID"));
    const auto product = propertyHexId(udev_device_get_property_value(device, "ID_MODEL_ID"));
    if (!node || !vendor || !product)
        return std::nullopt;
    PortDescription port{node, *vendor, *product, {}};
    if (const char *serial = udev_device_get_property_value(device, "ID_SERIAL_SHORT"))
        port.serialNumber = serial;
    return port;
}

// ports() scans on the caller's thread, while added and removed run on the watch thread, so those
// callbacks must cope with being called there.
class UdevPortSource final : public PortSource {
public:
    UdevPortSource() : udev_(udev_new()) {}
    ~UdevPortSource() override
    {
        // Ends the thread and frees the monitor before the udev context is released.
        stop();
        if (udev_)
            udev_unref(udev_);
    }

    std::vector<PortDescription> ports() override
    {
        std::vector<PortDescription> result;
        if (!udev_)
            return result;
        udev_enumerate *e = udev_enumerate_new(udev_);
        udev_enumerate_add_match_subsystem(e, "tty");
        udev_enumerate_scan_devices(e);
        udev_list_entry *entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e))
        {
            udev_device *device = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
            if (!device)
                continue;
            if (auto port = describeDevice(device))
                result.push_back(std::move(*port));
            // Each device made from a syspath is a reference of our own. The list entries belong
            // to the enumerator, which is therefore released only after the loop.
            udev_device_unref(device);
        }
        udev_enumerate_unref(e);
        return result;
    }

    void start(Added added, Removed removed) override
    {
        stop();
        if (!udev_)
            return;
        // The "udev" source delivers events after the udev rules have run, so the ID_ properties
        // that describeDevice() needs are already set; raw "kernel" events come too early for
        // that.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        // The filter goes in before receiving is enabled, so other subsystems' events do not wake
        // the thread. The first step that fails skips the rest.
        if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0
            || udev_monitor_enable_receiving(monitor_) < 0
            || !watch_.start(udev_monitor_get_fd(monitor_),
                             [monitor = monitor_, added = std::move(added), removed = std::move(removed)] {
                                 receive(monitor, added, removed);
                             })) {
            udevSourceLog().error("udev monitor unavailable: ports that come and go are not reported");
            // Also frees a monitor that was made but could not be watched.
            stop();
        }
    }

    // The thread is joined first because its handler reads from the monitor. Clearing the pointer
    // makes a repeated stop() harmless. Must not be called from added or removed: the thread would
    // be joining itself.
    void stop() override
    {
        watch_.stop();
        if (monitor_)
            udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }

private:
    static void receive(udev_monitor *monitor, const Added &added, const Removed &removed)
    {
        udev_device *device = udev_monitor_receive_device(monitor);
        if (!device)
            return;
        const char *action = udev_device_get_action(device);
        if (action && std::strcmp(action, "add") == 0) {
            if (auto port = describeDevice(device))
                added(*port);
        } else if (action && std::strcmp(action, "remove") == 0) {
            // A removal needs only the node and is reported for ttys that were never announced
            // too, so the receiver has to accept unknown paths.
            if (const char *node = udev_device_get_devnode(device))
                removed(node);
        }
        udev_device_unref(device);
    }

    // Null if udev_new() failed; then ports() returns an empty list and start() does nothing.
    udev *udev_;
    udev_monitor *monitor_ = nullptr;
    WatchThread watch_;
};

}  // namespace

std::unique_ptr<PortSource> makeUdevPortSource() { return std::make_unique<UdevPortSource>(); }

}  // namespace platform::accessory
