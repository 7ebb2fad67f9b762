/*
 * Stores what the platform reports and answers those who wait for an authorisation decision.
 * LocationManager owns both the platform manager and the delegate object it reports to.
 * requestAuthorization fills the delegate's single callback slot, and didChangeAuthorization
 * empties it and passes on the status. No lock guards this state, so the calls belong on one
 * thread.
 */
#include <App/Location/LocationManager.h>
#include <App/Logging/OSLogging.h>

namespace app {

void LocationManagerDelegate::didChangeAuthorization(AuthorizationStatus status)
{
    OSLogging::general().info("locationManager didChangeAuthorizationStatus {}", static_cast<int>(status));
    authStatus = status;
    // One-shot: cleared whether or not it was there.
    auto completion = std::move(callback);
    // A moved-from std::function has no specified content, hence the explicit reset. It comes
    // before the call, so a completion may register a new callback without losing it.
    callback = nullptr;
    if (completion)
        completion(status);
    else
        OSLogging::general().error("LocationManager delegate has no callback!");
}

void LocationManagerDelegate::didUpdateLocations(const std::vector<Location> &locations)
{
    // The last element is taken as the newest; an empty list clears the stored location.
    lastLocation = locations.empty() ? std::nullopt : std::optional<Location>(locations.back());
}

void LocationManagerDelegate::didUpdateHeading(const Heading &heading)
{
    lastHeading = heading;
}

LocationManager &LocationManager::shared()
{
    static LocationManager manager(makeQtLocationManager());
    return manager;
}

LocationManager::LocationManager(std::unique_ptr<PlatformLocationManager> manager)
    : manager_(std::move(manager)), delegate_(std::make_unique<LocationManagerDelegate>())
{
    manager_->setDelegate(delegate_.get());
}

LocationManager::~LocationManager()
{
    // Members are destroyed in reverse order, `delegate_` before `manager_`, so the pointer is
    // withdrawn while both still exist.
    manager_->setDelegate(nullptr);
}

void LocationManager::configure(bool highAccuracy)
{
    using Accuracy = PlatformLocationManager::Accuracy;
    if (highAccuracy) {
        manager_->setDesiredAccuracy(Accuracy::best);
        manager_->setDistanceFilter(std::nullopt);
        manager_->setHeadingFilter(1);
    } else {
        manager_->setDesiredAccuracy(Accuracy::hundredMeters);
        manager_->setDistanceFilter(20);
        manager_->setHeadingFilter(10);
    }
}

void LocationManager::startUpdates()
{
    manager_->startUpdatingLocation();
    manager_->startUpdatingHeading();
}

void LocationManager::stopUpdates()
{
    manager_->stopUpdatingLocation();
    manager_->stopUpdatingHeading();
}

void LocationManager::requestAuthorization(std::function<void(AuthorizationStatus)> completion)
{
    if (delegate_->authStatus && *delegate_->authStatus != AuthorizationStatus::notDetermined) {
        if (completion)
            completion(*delegate_->authStatus);
        return;
    }
    // Every caller waiting for the answer gets it, in the order they asked.
    if (completion) {
        // Wraps the waiting callback and the new one into a single function. With A waiting, B
        // gives (A, B) and C then gives ((A, B), C), which runs as A, B, C.
        if (auto earlier = std::move(delegate_->callback))
            delegate_->callback = [earlier = std::move(earlier), completion = std::move(completion)](AuthorizationStatus s) {
                earlier(s);
                completion(s);
            };
        else
            delegate_->callback = std::move(completion);
    }
    // Reached without a completion too: the request is made and the answer only updates the stored
    // status.
    manager_->requestWhenInUseAuthorization();
}

std::pair<std::optional<Location>, std::optional<Heading>> copyLocationAndHeading(const std::optional<Location> &location,
                                                                                  const std::optional<Heading> &heading)
{
    // Values: a copy is always of the right kind.
    return {location, heading};
}

}  // namespace app
