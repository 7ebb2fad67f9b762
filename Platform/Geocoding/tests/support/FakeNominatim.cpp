/*
 * Serves "/reverse" from an httplib server on its own thread, while the test thread sets places
 * and failures and reads back the recorded requests. The handler and those methods share their
 * state under one mutex. A request is recorded first, then refused, matched to a place or answered
 * with the error object.
 */
#include "FakeNominatim.h"

#include <httplib.h>

#include <cmath>
#include <cstdlib>

namespace platform::geocoding::testing {

FakeNominatim::FakeNominatim() : server_(std::make_unique<httplib::Server>())
{
    server_->Get("/reverse", [this](const httplib::Request &req, httplib::Response &res) {
        std::map<std::string, std::string> query(req.params.begin(), req.params.end());
        std::lock_guard lock(mutex_);
        // Recorded before the failure check, so refused requests count in requests() too.
        requests_.push_back(query);
        if (failure_) {
            res.status = failure_;
            res.set_content("Service unavailable", "text/plain");
            return;
        }
        const double lat = std::strtod(query["lat"].c_str(), nullptr), lon = std::strtod(query["lon"].c_str(), nullptr);
        // The first match in the order of place() calls wins.
        for (const auto &p : places_) {
            if (std::fabs(p.latitude - lat) > 0.01 || std::fabs(p.longitude - lon) > 0.01)
                continue;
            std::string name;
            // Items come in key order, not address order: city Lisbon, country Portugal and suburb
            // Alfama give "Lisbon, Portugal, Alfama".
            for (const auto &[key, value] : p.address.items())
                if (value.is_string() && key != "country_code" && key != "postcode")
                    name += (name.empty() ? "" : ", ") + value.get<std::string>();
            const nlohmann::json answer = {
                {"place_id", 298167390},
                {"licence", "Data \u00a9 OpenStreetMap contributors, ODbL 1.0. https://osm.org/copyright"},
                {"osm_type", "relation"},
                {"osm_id", 5400890},
                {"lat", std::to_string(p.latitude)},
                {"lon", std::to_string(p.longitude)},
                {"display_name", name},
                {"address", p.address},
                {"boundingbox", {std::to_string(p.latitude - 0.05), std::to_string(p.latitude + 0.05),
                                 std::to_string(p.longitude - 0.05), std::to_string(p.longitude + 0.05)}},
            };
            res.set_content(answer.dump(), "application/json; charset=UTF-8");
            return;
        }
        // An unknown place is not an HTTP failure: the status is left alone and only the body
        // tells.
        res.set_content(R"({"error":"Unable to geocode"})", "application/json; charset=UTF-8");
    });
    // Bound before the thread starts, so baseURL() has its port once the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::yield();
}

FakeNominatim::~FakeNominatim()
{
    // Makes listen_after_bind() return so the join can finish; destroying a thread that is still
    // joinable would end the program.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string FakeNominatim::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeNominatim::place(double latitude, double longitude, nlohmann::json address)
{
    std::lock_guard lock(mutex_);
    places_.push_back({latitude, longitude, std::move(address)});
}

void FakeNominatim::failWith(int status)
{
    std::lock_guard lock(mutex_);
    failure_ = status;
}

std::vector<std::map<std::string, std::string>> FakeNominatim::requests() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, which later requests do not change.
    return requests_;
}

}  // namespace platform::geocoding::testing
