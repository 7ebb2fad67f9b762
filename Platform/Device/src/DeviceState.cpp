/*
 * Delivers device notifications to observers and holds the process-wide current device state.
 * observe() registers an entry in a shared list and returns an Observation that owns the
 * registration; post() picks the matching entries and runs them later on the main queue.
 * Cancelling or destroying the Observation removes the entry. current() creates the state on first
 * use, choosing the backend from the environment, unless setCurrent() has supplied one before.
 */
#include <Platform/Device/DeviceState.h>
#include <Platform/Device/Simulated.h>
#include <Platform/Device/System.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform::device {

std::string_view text(ThermalState state)
{
    switch (state) {
    case ThermalState::nominal: return "nominal";
    case ThermalState::fair: return "fair";
    case ThermalState::serious: return "serious";
    case ThermalState::critical: return "critical";
    }
    return {};
}

std::string CapacityError::description() const
{
    return path.string() + ": " + std::strerror(code);
}

namespace detail {

struct ObserverEntry {
    DeviceNotification notification;
    std::function<void()> observer;
    // Checked again just before the observer is called, because a posted batch may still hold an
    // entry that has since been cancelled.
    std::atomic<bool> active{true};
    // Weak, so that an Observation can outlive its DeviceState without keeping the list alive;
    // cancel() then finds no owner and only drops the entry.
    std::weak_ptr<ObserverList> owner;
};

struct ObserverList {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverEntry>> entries;
};

}  // namespace detail

Observation &Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        // The registration held so far must be removed from its list before the pointer to it is
        // overwritten.
        cancel();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

Observation::~Observation()
{
    cancel();
}

void Observation::cancel()
{
    if (!entry_)
        return;
    // Erasing from the list does not reach the copies that post() has already queued; the flag
    // does.
    entry_->active = false;
    if (auto owner = entry_->owner.lock()) {
        std::lock_guard lock(owner->mutex);
        std::erase(owner->entries, entry_);
    }
    entry_.reset();
}

DeviceState::DeviceState() : observers_(std::make_shared<detail::ObserverList>()) {}
DeviceState::~DeviceState() = default;

Observation DeviceState::observe(DeviceNotification notification, std::function<void()> observer)
{
    auto entry = std::make_shared<detail::ObserverEntry>();
    entry->notification = notification;
    entry->observer = std::move(observer);
    entry->owner = observers_;
    std::lock_guard lock(observers_->mutex);
    observers_->entries.push_back(entry);
    return Observation(std::move(entry));
}

void DeviceState::post(DeviceNotification notification)
{
    std::vector<std::shared_ptr<detail::ObserverEntry>> targets;
    {
        // The lock covers only the copying. Observers run later without it, so they can call
        // observe() or cancel() themselves. An observer added after this point misses this
        // notification.
        std::lock_guard lock(observers_->mutex);
        for (const auto &e : observers_->entries)
            if (e->notification == notification)
                targets.push_back(e);
    }
    if (targets.empty())
        return;
    dispatch::Queue::main()->async([targets = std::move(targets)] {
        for (const auto &e : targets)
            if (e->active)
                e->observer();
    });
}

namespace {

std::mutex currentMutex;
std::shared_ptr<DeviceState> &currentSlot()
{
    // Allocated once and never deleted, so the slot stays valid for code that runs during static
    // destruction.
    static auto *slot = new std::shared_ptr<DeviceState>();
    return *slot;
}

const log::Logger &logger()
{
    static const log::Logger &l = *new log::Logger("com.vantor.platform", "device");
    return l;
}

}  // namespace

std::shared_ptr<DeviceState> current()
{
    // Held while the state is built, so that threads racing on the first call share one instance.
    std::lock_guard lock(currentMutex);
    auto &slot = currentSlot();
    if (!slot) {
        const char *name = std::getenv(kBackendEnvironmentVariable);
        const std::string_view backend = name ? name : "";
        // The machine's own values unless the simulated phone is asked for: a run
        // on a desktop must see its real disk, battery and temperatures.
        if (backend == "simulated") {
            slot = std::make_shared<SimulatedDeviceState>();
        } else {
            if (!backend.empty() && backend != "system")
                logger().error("Unknown device backend \"{}\": using the system's", backend);
            slot = system::makeDeviceState();
        }
    }
    return slot;
}

// Passing null empties the slot, and the next current() reads the environment again and builds a
// new state. Callers that already hold the old state keep it.
void setCurrent(std::shared_ptr<DeviceState> state)
{
    std::lock_guard lock(currentMutex);
    currentSlot() = std::move(state);
}

}  // namespace platform::device
