#include "UDisks2.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <atomic>

namespace platform::storage {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

// The signals that make the monitor read the objects again: the object manager's,
// and every object's property changes (mount points come and go on the filesystems).
struct Subscription {
    QString path, interface, name;
};
const Subscription kSubscriptions[] = {
    {kRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("InterfacesAdded")},
    {kRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("InterfacesRemoved")},
    {QString(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged")},
};

using Properties = QVariantMap;
using Interfaces = QMap<QString, Properties>;
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// A D-Bus byte array ("ay") as text, without its terminating NUL.
QString bytesText(const QByteArray &bytes)
{
    auto text = bytes;
    while (!text.isEmpty() && text.back() == '\0')
        text.chop(1);
    return QString::fromUtf8(text);
}

QList<QByteArray> byteArrays(const QVariant &value)
{
    QList<QByteArray> out;
    if (value.canConvert<QDBusArgument>()) {
        const auto arg = value.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            QByteArray bytes;
            arg >> bytes;
            out.push_back(bytes);
        }
        arg.endArray();
    } else if (value.canConvert<QList<QByteArray>>()) {
        out = value.value<QList<QByteArray>>();
    }
    return out;
}

QString objectPath(const QVariant &value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

bool isExternal(const Properties &drive)
{
    const auto bus = drive.value("ConnectionBus").toString();
    return drive.value("Removable").toBool() || drive.value("MediaRemovable").toBool() || bus == "usb" ||
           bus == "sdio" || bus == "ieee1394";
}

void registerTypes()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    qDBusRegisterMetaType<Properties>();
    qDBusRegisterMetaType<Interfaces>();
    qDBusRegisterMetaType<ManagedObjects>();
}

}  // namespace

void UDisks2Receiver::somethingChanged() { monitor_.somethingChanged(); }

UDisks2Monitor::UDisks2Monitor(QDBusConnection bus)
    : bus_(std::move(bus)), receiver_(std::make_unique<UDisks2Receiver>(*this))
{
    registerTypes();
}

UDisks2Monitor::~UDisks2Monitor()
{
    // The bus lets go of the receiver here, on its own thread: a private connection's
    // teardown otherwise disconnected it on Qt D-Bus's thread while this thread went
    // on to free it.
    for (const auto &s : kSubscriptions)
        bus_.disconnect(kService, s.path, s.interface, s.name, receiver_.get(), SLOT(somethingChanged()));
    // And the receiver is gone whole before that teardown starts: the bus's object,
    // destroyed on Qt D-Bus's thread, drops its connections to the objects it served
    // (reading their meta-objects), which raced with this thread's freeing of the
    // receiver while both ran.
    receiver_.reset();
    // A private bus's connection is ours alone: release it with the monitor.
    if (bus_.name() != QDBusConnection::systemBus().name()) {
        const auto name = bus_.name();
        bus_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name);
    }
}

bool UDisks2Monitor::subscribe()
{
    bool ok = true;
    for (const auto &s : kSubscriptions)
        ok = bus_.connect(kService, s.path, s.interface, s.name, receiver_.get(), SLOT(somethingChanged())) && ok;
    return ok;
}

void UDisks2Monitor::somethingChanged()
{
    const auto before = drives_;
    if (refresh() && drives_ != before)
        publish(drives_);
}

bool UDisks2Monitor::refresh()
{
    auto call = QDBusMessage::createMethodCall(kService, kRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                               QStringLiteral("GetManagedObjects"));
    QDBusReply<ManagedObjects> reply = bus_.call(call, QDBus::Block, 10000);
    if (!reply.isValid())
        return false;
    const auto objects = reply.value();
    std::vector<Drive> drives;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const auto &interfaces = it.value();
        if (!interfaces.contains(kFilesystem) || !interfaces.contains(kBlock))
            continue;
        const auto &block = interfaces[kBlock];
        if (block.value("HintIgnore").toBool() || block.value("HintSystem").toBool())
            continue;
        const auto mounts = byteArrays(interfaces[kFilesystem].value("MountPoints"));
        if (mounts.isEmpty())
            continue;
        const auto drivePath = objectPath(block.value("Drive"));
        const auto driveObject = objects.value(QDBusObjectPath(drivePath.isEmpty() ? "/" : drivePath));
        if (!driveObject.contains(kDrive) || !isExternal(driveObject[kDrive]))
            continue;
        const auto &drive = driveObject[kDrive];
        Drive d;
        d.id = it.key().path().toStdString();
        d.mountPoint = bytesText(mounts.front()).toStdString();
        const auto label = block.value("IdLabel").toString();
        const auto model = (drive.value("Vendor").toString() + " " + drive.value("Model").toString()).trimmed();
        if (!label.isEmpty())
            d.displayName = label.toStdString();
        else if (!model.isEmpty())
            d.displayName = model.toStdString();
        d.uuid = block.value("IdUUID").toString().toStdString();
        d.filesystemType = block.value("IdType").toString().toStdString();
        d.notRecommendedForCapture = isNotRecommendedForCapture(d.filesystemType);
        if (auto capacity = capacityOf(d.mountPoint)) {
            d.totalSize = capacity->total;
            d.freeSize = capacity->available;
        } else {
            d.totalSize = block.value("Size").toLongLong();
        }
        drives.push_back(std::move(d));
    }
    drives_ = std::move(drives);
    return true;
}

std::expected<std::unique_ptr<DriveMonitor>, std::string> makeUDisks2Monitor(const std::string &busAddress)
{
    // Each private bus gets its own connection name: Qt hands back a live connection
    // of the same name whatever address is asked, so a shared name would answer
    // with an earlier monitor's bus.
    static std::atomic<int> connections{0};
    auto bus = busAddress.empty()
                   ? QDBusConnection::systemBus()
                   : QDBusConnection::connectToBus(QString::fromStdString(busAddress),
                                                   QStringLiteral("vantor-udisks2-%1").arg(++connections));
    if (!bus.isConnected()) {
        const auto why = bus.lastError().message().toStdString();
        if (!busAddress.empty())
            QDBusConnection::disconnectFromBus(bus.name());
        return std::unexpected("the bus cannot be reached: " + why);
    }
    auto monitor = std::make_unique<UDisks2Monitor>(bus);
    if (!monitor->subscribe())
        return std::unexpected(std::string("the UDisks2 signals cannot be watched"));
    if (!monitor->refresh())
        return std::unexpected(std::string("UDisks2 does not answer"));
    return std::unique_ptr<DriveMonitor>(std::move(monitor));
}

}  // namespace platform::storage
