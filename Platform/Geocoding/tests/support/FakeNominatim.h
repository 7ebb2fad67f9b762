#pragma once
// A local stand-in for a Nominatim service (cpp-httplib on 127.0.0.1, a free port)
// that answers "/reverse" requests as the service does with format=json: one object
// with "lat", "lon", "display_name", "address" and "boundingbox" (numbers as texts),
// or {"error": "Unable to geocode"} where it knows no place.

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace platform::geocoding::testing {

class FakeNominatim {
public:
    FakeNominatim();
    ~FakeNominatim();
    FakeNominatim(const FakeNominatim &) = delete;
    FakeNominatim &operator=(const FakeNominatim &) = delete;

    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    // Requests within 0.01 degrees of (latitude, longitude) are answered with `address`
    // (Nominatim's keys: "suburb", "city", "village", "state", "country", …).
    void place(double latitude, double longitude, nlohmann::json address);
    // Every request answers `status` with a plain-text body (0: answer as placed).
    void failWith(int status);
    // The query parameters of each "/reverse" request, in order.
    std::vector<std::map<std::string, std::string>> requests() const;

private:
    struct Place {
        double latitude, longitude;
        nlohmann::json address;
    };
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;  // guards everything below
    std::vector<Place> places_;
    int failure_ = 0;
    std::vector<std::map<std::string, std::string>> requests_;
};

}  // namespace platform::geocoding::testing
