#pragma once
// The UDisks2 drive monitor (private to the layer): every change the service
// announces (objects added or removed, properties changed) reads its objects again.

#include <Platform/Storage/Drives.h>

#include <QDBusConnection>
#include <QObject>

#include <memory>

namespace platform::storage {

class UDisks2Monitor;

// Takes the bus's signals for its monitor. A QObject apart from the monitor, so that the
// monitor can let it go whole before it releases a private bus.
class UDisks2Receiver final : public QObject {
    Q_OBJECT
public:
    explicit UDisks2Receiver(UDisks2Monitor &monitor) : monitor_(monitor) {}

private slots:
    void somethingChanged();

private:
    UDisks2Monitor &monitor_;
};

class UDisks2Monitor final : public DriveMonitor {
public:
    explicit UDisks2Monitor(QDBusConnection bus);
    ~UDisks2Monitor() override;
    bool subscribe();
    // Reads the managed objects; false when the service does not answer.
    bool refresh();
    std::vector<Drive> drives() const override { return drives_; }
    // The service announced a change: reads again, publishes a list that changed.
    void somethingChanged();

private:
    QDBusConnection bus_;
    std::unique_ptr<UDisks2Receiver> receiver_;
    std::vector<Drive> drives_;
};

}  // namespace platform::storage
