#pragma once
// Place names for a location: reverse geocoding against a Nominatim service through
// libgeocode-glib (its "<service>/reverse?lat=…&lon=…&format=json&addressdetails=1"
// request and its reading of the answer's "address" object).
//
// Answers are kept for the geocoder's life per rounded location (`kCacheDegrees`, about
// 110 m of latitude), so paging through photos taken at one place asks the service
// once. Only answers that name a place are kept: with no network, a refused request
// or an answer without an address, the caller hears no placemark and the next
// request asks again.
//
// The service's address is a deployment setting: `$VANTOR_GEOCODING_URL`, else the
// public OpenStreetMap service (`serviceURL()`); tests run a local fake of it.
//
// Thread rules: every member may be called from any thread. Requests run one at a
// time on the geocoder's own queue, never on the caller's thread; the completion runs
// there too (callers move it to their own thread).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::geocoding {

// What a place is called, from the most local part outwards.
struct Placemark {
    std::optional<std::string> locality;            // city, town or village
    std::optional<std::string> subLocality;         // suburb, quarter
    std::optional<std::string> administrativeArea;  // state, region
    std::optional<std::string> country;
    friend bool operator==(const Placemark &, const Placemark &) = default;
};

// `$VANTOR_GEOCODING_URL` when set, else "https://nominatim.openstreetmap.org".
std::string serviceURL();

class ReverseGeocoder {
public:
    static constexpr double kCacheDegrees = 0.001;

    // `service`: the Nominatim service's base address (no trailing "/reverse");
    // `contact`: the address the service's operators can write to about our requests.
    explicit ReverseGeocoder(std::string service = serviceURL(), std::string contact = "support@vantor.com");
    ~ReverseGeocoder();
    ReverseGeocoder(const ReverseGeocoder &) = delete;
    ReverseGeocoder &operator=(const ReverseGeocoder &) = delete;

    // Answers once, on the geocoder's queue, with the placemarks found (empty when
    // none or when the request failed). A location that is not a coordinate (not
    // finite, or outside ±90 / ±180) answers empty without a request.
    void reverseGeocode(double latitude, double longitude, std::function<void(std::vector<Placemark>)> completion);

    const std::string &service() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform::geocoding
