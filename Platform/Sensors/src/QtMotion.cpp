#include "QtMotion.h"

#include <QAccelerometer>
#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <string>

namespace platform::sensors::detail {

namespace {

constexpr double kStandardGravity = 9.80665;
// Share of a new reading in the gravity estimate (a low-pass of about 0.1 s at 50 Hz).
constexpr double kGravityFilter = 0.2;

// Qt reports the force on the device in m/s² (upright in portrait: y = +9.8); the
// phone platform reports acceleration in g with gravity pointing down (y = −1).
class QtMotionManager final : public MotionManager {
public:
    static std::shared_ptr<QtMotionManager> make(QAccelerometer *sensor)
    {
        auto self = std::shared_ptr<QtMotionManager>(new QtMotionManager(sensor));
        std::weak_ptr<QtMotionManager> weak = self;
        QObject::connect(sensor, &QSensor::readingChanged, sensor, [weak, sensor] {
            auto manager = weak.lock();
            const QAccelerometerReading *r = sensor->reading();
            if (!manager || !r)
                return;
            manager->take({-r->x() / kStandardGravity, -r->y() / kStandardGravity, -r->z() / kStandardGravity});
        });
        return self;
    }
    ~QtMotionManager() override
    {
        sensor_->stop();
        sensor_->deleteLater();
    }
    Acceleration acceleration() const override
    {
        std::lock_guard lock(mutex_);
        return acceleration_;
    }
    Acceleration gravity() const override
    {
        std::lock_guard lock(mutex_);
        return gravity_;
    }
    std::string backendName() const override { return "qt:" + identifier_; }

private:
    explicit QtMotionManager(QAccelerometer *sensor)
        : sensor_(sensor), identifier_(sensor->identifier().toStdString())
    {
    }
    void take(Acceleration a)
    {
        std::lock_guard lock(mutex_);
        acceleration_ = a;
        if (!seen_) {
            gravity_ = a;
            seen_ = true;
            return;
        }
        gravity_.x += kGravityFilter * (a.x - gravity_.x);
        gravity_.y += kGravityFilter * (a.y - gravity_.y);
        gravity_.z += kGravityFilter * (a.z - gravity_.z);
    }

    QAccelerometer *sensor_;
    std::string identifier_;
    mutable std::mutex mutex_;
    // Until the first reading: upright in portrait.
    Acceleration acceleration_{0, -1, 0}, gravity_{0, -1, 0};
    bool seen_ = false;
};

}  // namespace

bool qtSensorsBuilt() { return true; }

std::shared_ptr<MotionManager> makeQtMotionManager()
{
    auto *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    // Qt's "dummy" plugin is a test fixture; "generic" derives other sensors. Only a
    // sensor of the machine counts.
    QByteArray chosen;
    for (const QByteArray &id : QSensor::sensorsForType(QAccelerometer::sensorType))
        if (!id.startsWith("dummy") && !id.startsWith("generic"))
            chosen = id;
    if (chosen.isEmpty())
        return nullptr;
    auto *sensor = new QAccelerometer();
    sensor->setIdentifier(chosen);
    sensor->setAccelerationMode(QAccelerometer::Combined);
    if (!sensor->connectToBackend() || !sensor->start() || !sensor->isActive()) {
        delete sensor;
        return nullptr;
    }
    return QtMotionManager::make(sensor);
}

}  // namespace platform::sensors::detail
