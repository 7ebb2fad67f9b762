/*
 * Turns a coordinate into a Placemark by a blocking geocode-glib request made on a serial queue.
 * reverseGeocode() queues a block that checks the coordinate, looks in the cache under its rounded
 * key and calls State::resolve() only on a miss. The queue, the settings and the cache sit in a
 * shared State that queued blocks also hold, so pending requests outlive the geocoder object.
 * Failures of every kind reach the caller as an empty vector; the reason goes only to the log.
 */
#include <Platform/Geocoding/ReverseGeocoder.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <geocode-glib/geocode-glib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace platform::geocoding {
namespace {

const log::Logger &geocodingLog()
{
    static const log::Logger logger("com.vantor.capture.geocoding", "app");
    return logger;
}

// Null and "" both become nullopt, so a field the answer lacks compares equal to a default
// Placemark's.
std::optional<std::string> text(const char *value)
{
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// GObject references released on every path.
template <class T>
struct Unref {
    // unique_ptr skips its deleter for a null pointer, so a failed library call needs no check
    // here.
    void operator()(T *object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

using CacheKey = std::pair<std::int64_t, std::int64_t>;

// Rounds to the nearest step: 38.7223, -9.1393 gives {38722, -9139}. Needs finite input, which
// reverseGeocode() checks first, as llround has no defined result for NaN.
CacheKey cacheKey(double latitude, double longitude)
{
    return {std::llround(latitude / ReverseGeocoder::kCacheDegrees), std::llround(longitude / ReverseGeocoder::kCacheDegrees)};
}

}  // namespace

std::string serviceURL()
{
    // A variable that is set but empty counts as unset.
    if (const char *url = std::getenv("VANTOR_GEOCODING_URL"); url && *url)
        return url;
    return "https://nominatim.openstreetmap.org";
}

struct ReverseGeocoder::State {
    std::string service;
    std::string contact;
    std::shared_ptr<dispatch::Queue> queue = dispatch::Queue::makeSerial("com.vantor.capture.geocoding");
    std::mutex mutex;  // guards `cache`
    std::map<CacheKey, std::vector<Placemark>> cache;

    // On the queue: the service's answer for one location.
    std::vector<Placemark> resolve(double latitude, double longitude) const
    {
        Ref<GeocodeNominatim> backend(geocode_nominatim_new(service.c_str(), contact.c_str()));
        Ref<GeocodeLocation> location(geocode_location_new(latitude, longitude, GEOCODE_LOCATION_ACCURACY_UNKNOWN));
        if (!backend || !location)
            return {};
        Ref<GeocodeReverse> reverse(geocode_reverse_new_for_location(location.get()));
        // Without this the library would ask its own default backend instead of the configured
        // service.
        geocode_reverse_set_backend(reverse.get(), GEOCODE_BACKEND(backend.get()));
        GError *error = nullptr;
        Ref<GeocodePlace> place(geocode_reverse_resolve(reverse.get(), &error));
        if (!place) {
            geocodingLog().info("No place name for a location: {}", error && error->message ? error->message : "no answer");
            if (error)
                g_error_free(error);
            return {};
        }
        Placemark mark;
        mark.locality = text(geocode_place_get_town(place.get()));
        mark.subLocality = text(geocode_place_get_area(place.get()));
        mark.administrativeArea = text(geocode_place_get_state(place.get()));
        // Some addresses carry a district but no state; the broader administrative area then fills
        // the field.
        if (!mark.administrativeArea)
            mark.administrativeArea = text(geocode_place_get_administrative_area(place.get()));
        mark.country = text(geocode_place_get_country(place.get()));
        // Returning empty here also keeps the answer out of the cache, since reverseGeocode()
        // stores only non-empty results.
        if (mark == Placemark{})
            return {};  // an answer that names nothing
        return {std::move(mark)};
    }
};

ReverseGeocoder::ReverseGeocoder(std::string service, std::string contact) : state_(std::make_shared<State>())
{
    // The library adds "/reverse?…" to the base address itself.
    while (!service.empty() && service.back() == '/')
        service.pop_back();
    state_->service = std::move(service);
    state_->contact = std::move(contact);
}

ReverseGeocoder::~ReverseGeocoder() = default;

const std::string &ReverseGeocoder::service() const { return state_->service; }

void ReverseGeocoder::reverseGeocode(double latitude, double longitude, std::function<void(std::vector<Placemark>)> completion)
{
    // The queue is serial, so a second request for the same place runs after the first has filled
    // the cache.
    state_->queue->async([state = state_, latitude, longitude, completion = std::move(completion)] {
        std::vector<Placemark> found;
        if (std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180) {
            const auto key = cacheKey(latitude, longitude);
            std::optional<std::vector<Placemark>> cached;
            {
                // The lock covers just the lookup and the copy; the slow request below runs
                // without it.
                std::lock_guard lock(state->mutex);
                if (auto it = state->cache.find(key); it != state->cache.end())
                    cached = it->second;
            }
            if (cached) {
                found = std::move(*cached);
            } else {
                found = state->resolve(latitude, longitude);
                if (!found.empty()) {
                    std::lock_guard lock(state->mutex);
                    state->cache[key] = found;
                }
            }
        }
        // Calling an empty std::function would throw, so a caller may pass none.
        if (completion)
            completion(std::move(found));
    });
}

}  // namespace platform::geocoding
