// The platform location manager over Qt Positioning.

#include <App/Location/LocationManager.h>
#include <App/Logging/OSLogging.h>

#include <QGeoPositionInfoSource>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace app {

namespace {

// A source that stands still at a fixed place with a slowly turning heading, in
// place of a receiver.
class SimulatedPositionSource final : public QGeoPositionInfoSource {
public:
    explicit SimulatedPositionSource(QObject *parent) : QGeoPositionInfoSource(parent)
    {
        timer_.setInterval(1000);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { emitUpdate(); });
    }

    void setUpdateInterval(int msec) override
    {
        QGeoPositionInfoSource::setUpdateInterval(msec);
        // Keeps the timer at 100 ms or slower: a request for 0 gives 100, one for 5000 stays as it
        // is.
        timer_.setInterval(std::max(msec, minimumUpdateInterval()));
    }
    QGeoPositionInfo lastKnownPosition(bool) const override { return last_; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 100; }
    Error error() const override { return NoError; }

    void startUpdates() override
    {
        timer_.start();
        // Gives a first position from the event loop without waiting a full interval, and only
        // after the caller has returned.
        QTimer::singleShot(0, this, [this] { emitUpdate(); });
    }
    void stopUpdates() override { timer_.stop(); }
    void requestUpdate(int) override
    {
        QTimer::singleShot(0, this, [this] { emitUpdate(); });
    }

private:
    void emitUpdate()
    {
        QGeoPositionInfo info(QGeoCoordinate(48.8584, 2.2945, 35.0), QDateTime::currentDateTimeUtc());
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 5.0);
        // The running angle grows by 2 per update and is folded into 0 to below 360 here. A 1°
        // filter passes each step, a 10° filter every fifth: 0, 10, 20.
        info.setAttribute(QGeoPositionInfo::Direction, std::fmod(heading_, 360.0));
        heading_ += 2.0;
        // Stored before the signal, so a receiver that asks for the last known position gets this
        // one.
        last_ = info;
        emit positionUpdated(info);
    }

    QTimer timer_;
    QGeoPositionInfo last_;
    double heading_ = 0;
};

class QtLocationManager final : public PlatformLocationManager {
public:
    QtLocationManager()
    {
        const char *choice = std::getenv("VANTOR_LOCATION_SOURCE");
        if (choice && std::strcmp(choice, "system") == 0)
            source_ = QGeoPositionInfoSource::createDefaultSource(&context_);
        // Reached with no source either because none was asked for or because Qt found none for
        // the system; the simulated one fills in, so `source_` is set from here on.
        if (!source_) {
            if (choice && std::strcmp(choice, "system") == 0)
                OSLogging::general().error("No system location source: using the simulated one");
            source_ = new SimulatedPositionSource(&context_);
        }
        QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, &context_,
                         [this](const QGeoPositionInfo &info) { deliver(info); });
    }

    void setDelegate(LocationManagerDelegate *delegate) override { delegate_ = delegate; }
    void setDesiredAccuracy(Accuracy accuracy) override
    {
        source_->setPreferredPositioningMethods(accuracy == Accuracy::best
                                                    ? QGeoPositionInfoSource::AllPositioningMethods
                                                    : QGeoPositionInfoSource::NonSatellitePositioningMethods);
    }
    // Only stored: this filter and the heading filter are applied in deliver, not by the source.
    void setDistanceFilter(std::optional<double> metres) override { distanceFilter_ = metres; }
    void setHeadingFilter(double degrees) override { headingFilter_ = degrees; }

    void startUpdatingLocation() override { setUpdating(updatingLocation_, true); }
    void stopUpdatingLocation() override { setUpdating(updatingLocation_, false); }
    void startUpdatingHeading() override { setUpdating(updatingHeading_, true); }
    void stopUpdatingHeading() override { setUpdating(updatingHeading_, false); }

    // The desktop asks nobody: a working source is authorised for use. The answer
    // comes later on the main thread, as a platform's would.
    void requestWhenInUseAuthorization() override
    {
        // Looks at the delegate when the answer is due, not when it was requested, so one
        // withdrawn in between is not called.
        QTimer::singleShot(0, &context_, [this] {
            if (!delegate_)
                return;
            // A timeout only means that no position came in time, so it does not count as a
            // refusal.
            const bool usable = source_->error() == QGeoPositionInfoSource::NoError ||
                                source_->error() == QGeoPositionInfoSource::UpdateTimeoutError;
            delegate_->didChangeAuthorization(usable ? AuthorizationStatus::authorizedWhenInUse
                                                     : AuthorizationStatus::denied);
        });
    }

private:
    // One source serves both location and heading, so it starts with the first of them and stops
    // with the last. `flag` refers to one of the two members, which is why the state is read
    // before and after the assignment.
    void setUpdating(bool &flag, bool on)
    {
        const bool wasRunning = updatingLocation_ || updatingHeading_;
        flag = on;
        const bool running = updatingLocation_ || updatingHeading_;
        if (running && !wasRunning)
            source_->startUpdates();
        else if (!running && wasRunning)
            source_->stopUpdates();
    }

    void deliver(const QGeoPositionInfo &info)
    {
        if (!delegate_ || !info.isValid())
            return;
        const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(info.timestamp().toMSecsSinceEpoch()));
        if (updatingLocation_) {
            const QGeoCoordinate c = info.coordinate();
            // The first position passes whatever the filter. Later ones are measured from the last
            // reported position, so small steps add up: with 20 m and steps of 8 m in a line, the
            // third is reported at 24 m.
            if (!distanceFilter_ || !lastReported_.isValid() || lastReported_.distanceTo(c) >= *distanceFilter_) {
                lastReported_ = c;
                Location location{c.latitude(), c.longitude(), std::nullopt, std::nullopt, when};
                if (c.type() == QGeoCoordinate::Coordinate3D)
                    location.altitude = c.altitude();
                // Accuracy and altitude stay empty when the source gives none, so that an unknown
                // value is not mistaken for 0.
                if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
                    location.horizontalAccuracy = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
                delegate_->didUpdateLocations({location});
            }
        }
        if (updatingHeading_ && info.hasAttribute(QGeoPositionInfo::Direction)) {
            const double heading = info.attribute(QGeoPositionInfo::Direction);
            // The angle between the two headings, across north where shorter.
            double change = lastHeading_ ? std::fmod(std::fabs(heading - *lastHeading_), 360.0) : 0;
            // From 358 to 2 the plain difference is 356, and the shorter way round is 4. Without
            // this step a small turn across north would pass a 10° filter.
            change = std::min(change, 360.0 - change);
            if (!lastHeading_ || change >= headingFilter_) {
                // Moves only when a heading is reported, so a slow turn adds up until it reaches
                // the filter.
                lastHeading_ = heading;
                delegate_->didUpdateHeading({heading, when});
            }
        }
    }

    // Parent of the source and context of both the connection and the delayed answer: destroying
    // it deletes the source and drops an answer still waiting.
    QObject context_;
    QGeoPositionInfoSource *source_ = nullptr;
    LocationManagerDelegate *delegate_ = nullptr;
    std::optional<double> distanceFilter_;
    double headingFilter_ = 1;
    bool updatingLocation_ = false;
    bool updatingHeading_ = false;
    QGeoCoordinate lastReported_;
    std::optional<double> lastHeading_;
};

}  // namespace

std::unique_ptr<PlatformLocationManager> makeQtLocationManager()
{
    return std::make_unique<QtLocationManager>();
}

}  // namespace app
