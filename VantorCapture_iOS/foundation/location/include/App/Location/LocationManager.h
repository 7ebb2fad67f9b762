#pragma once
// The one location service of the app: the platform location manager with its
// delegate, which remembers the last location, heading and authorisation status.
// The platform manager is Qt Positioning: a simulated source by default (a fixed
// position with a slowly turning heading), the system's source when
// VANTOR_LOCATION_SOURCE=system.
//
// Thread rules: the main thread; the platform's callbacks arrive there.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace app {

enum class AuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

struct Location {
    double latitude = 0, longitude = 0;  // degrees
    std::optional<double> altitude;      // metres
    std::optional<double> horizontalAccuracy;
    std::chrono::system_clock::time_point timestamp;
    bool operator==(const Location &) const = default;
};

struct Heading {
    double trueHeading = 0;  // degrees from north
    std::chrono::system_clock::time_point timestamp;
    bool operator==(const Heading &) const = default;
};

class LocationManagerDelegate {
public:
    // A one-shot completion for the next authorisation change.
    std::function<void(AuthorizationStatus)> callback;
    std::optional<Location> lastLocation;
    std::optional<Heading> lastHeading;
    std::optional<AuthorizationStatus> authStatus;

    // The platform's callbacks.
    void didChangeAuthorization(AuthorizationStatus status);
    void didUpdateLocations(const std::vector<Location> &locations);
    void didUpdateHeading(const Heading &heading);
};

// What the app asks of the platform's location manager.
class PlatformLocationManager {
public:
    enum class Accuracy { best, hundredMeters };
    virtual ~PlatformLocationManager() = default;
    virtual void setDelegate(LocationManagerDelegate *delegate) = 0;
    virtual void setDesiredAccuracy(Accuracy accuracy) = 0;
    // Metres a location must move before it is reported; none reports every change.
    virtual void setDistanceFilter(std::optional<double> metres) = 0;
    virtual void setHeadingFilter(double degrees) = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
    virtual void startUpdatingHeading() = 0;
    virtual void stopUpdatingHeading() = 0;
    virtual void requestWhenInUseAuthorization() = 0;
};

// The Qt Positioning manager (see above).
std::unique_ptr<PlatformLocationManager> makeQtLocationManager();

class LocationManager {
public:
    // Created on first use over the Qt Positioning manager.
    static LocationManager &shared();

    explicit LocationManager(std::unique_ptr<PlatformLocationManager> manager);
    ~LocationManager();

    // High: best accuracy, no distance filter, 1° heading filter. Low: a hundred
    // metres, 20 m, 10°.
    void configure(bool highAccuracy);
    void startUpdates();
    void stopUpdates();
    // Calls `completion` at once when the status is known and decided; otherwise
    // keeps it beside those still waiting (each is called once, in order, with the
    // answer) and asks.
    void requestAuthorization(std::function<void(AuthorizationStatus)> completion);

    LocationManagerDelegate &delegate() { return *delegate_; }
    PlatformLocationManager &platformManager() { return *manager_; }

private:
    std::unique_ptr<PlatformLocationManager> manager_;
    std::unique_ptr<LocationManagerDelegate> delegate_;
};

// Copies for a capture, so that later updates do not change its metadata.
std::pair<std::optional<Location>, std::optional<Heading>> copyLocationAndHeading(const std::optional<Location> &location,
                                                                                  const std::optional<Heading> &heading);

}  // namespace app
