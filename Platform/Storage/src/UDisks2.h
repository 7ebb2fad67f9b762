#pragma once
// The UDisks2 drive monitor (private to the layer): every change the service
// announces (objects added or removed, properties changed) reads its objects again.

#include <Platform/Storage/Drives.h>

#include <QDBusConnection>
#include <QObject>

namespace platform::storage {

class UDisks2Monitor final : public QObject, public DriveMonitor {
    Q_OBJECT
public:
    explicit UDisks2Monitor(QDBusConnection bus);
    ~UDisks2Monitor() override;
    bool subscribe();
    // Reads the managed objects; false when the service does not answer.
    bool refresh();
    std::vector<Drive> drives() const override { return drives_; }

private slots:
    void somethingChanged();

private:
    QDBusConnection bus_;
    std::vector<Drive> drives_;
};

}  // namespace platform::storage
