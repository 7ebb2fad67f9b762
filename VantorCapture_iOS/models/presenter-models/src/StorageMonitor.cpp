/*
 * Compares the free capacity with fixed limits and turns the result into calls of the presenter's
 * hooks. `start` reads once at once and then leaves the reading to a repeating timer, whose `tick`
 * either refreshes the readout or ends the capture. Timer and burst closures reach the monitor
 * through a weak pointer to `self_`, so one that runs after destruction does nothing.
 */
#include <App/PresenterModels/StorageMonitor.h>

#include <Platform/Dispatch/Dispatch.h>

namespace app {

namespace dispatch = platform::dispatch;

bool showsStorageReadout(CaptureModeType type, std::optional<std::int64_t> available)
{
    if (!available)
        return false;
    // The photo limit is inclusive and the other exclusive: 104857599 bytes show for a photo,
    // while 2147483648 show nothing for a video.
    return type == CaptureModeType::photo ? *available <= kPhotoStorageReadoutBytes : *available < kStorageReadoutBytes;
}

bool isOutOfStorage(std::optional<std::int64_t> available)
{
    return available && *available <= kOutOfStorageBytes;
}

StorageMonitor::StorageMonitor(Hooks hooks) : hooks_(std::move(hooks)), self_(std::make_shared<StorageMonitor *>(this)) {}

StorageMonitor::~StorageMonitor()
{
    *self_ = nullptr;
    if (timer_)
        timer_->cancel();
}

void StorageMonitor::showReadoutIfNeeded(CaptureModeType type, std::optional<std::int64_t> available)
{
    if (showsStorageReadout(type, available))
        hooks_.updateStorageReadout(*available);
}

void StorageMonitor::start(CaptureModeType type)
{
    showReadoutIfNeeded(type, hooks_.availableCapacity());
    if (timer_)
        timer_->cancel();
    timer_ = dispatch::Timer::make(nullptr);
    std::weak_ptr<StorageMonitor *> weak = self_;
    timer_->setEventHandler([weak, type] {
        if (auto self = weak.lock(); self && *self)
            (*self)->tick(type);
    });
    timer_->schedule(kInterval, kInterval);
    timer_->resume();
}

void StorageMonitor::tick(CaptureModeType type)
{
    const auto available = hooks_.availableCapacity();
    if (!isOutOfStorage(available)) {
        showReadoutIfNeeded(type, available);
        return;
    }
    // The capture ends before the readout is hidden and the alert appears, and `stop` drops the
    // timer so that no later tick repeats the alert.
    hooks_.endCapture();
    stop();
    hooks_.showOutOfStorageAlert();
}

void StorageMonitor::stop()
{
    hooks_.hideStorageReadout();
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

bool StorageMonitor::isRunning() const
{
    return timer_ != nullptr;
}

void StorageMonitor::checkStorageSpace(CaptureModeType type)
{
    std::weak_ptr<StorageMonitor *> weak = self_;
    // The hook is copied so that the utility queue never touches the monitor, which may be
    // destroyed on the main thread meanwhile.
    auto read = hooks_.availableCapacity;
    dispatch::Queue::global(dispatch::QualityOfService::utility)->async([weak, read, type] {
        const auto available = read();
        if (!showsStorageReadout(type, available))
            return;
        dispatch::Queue::main()->async([weak, available] {
            if (auto self = weak.lock(); self && *self)
                (*self)->hooks_.updateStorageReadout(*available);
        });
    });
}

}  // namespace app
