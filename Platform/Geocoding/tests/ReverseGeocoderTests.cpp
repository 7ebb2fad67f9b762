/*
 * Runs the geocoder against a FakeNominatim on the loopback and checks both the placemarks it
 * returns and the requests the service received. lookUp() makes the asynchronous call synchronous,
 * and request counts show whether an answer came from the cache or the service. The tests use one
 * Lisbon coordinate as their base, so they build fresh geocoders to keep cached answers apart.
 */
#include <Platform/Geocoding/ReverseGeocoder.h>

#include "FakeNominatim.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace {

using namespace platform::geocoding;
using platform::geocoding::testing::FakeNominatim;

constexpr double kLisbonLatitude = 38.7223, kLisbonLongitude = -9.1393;

std::vector<Placemark> lookUp(ReverseGeocoder &geocoder, double latitude, double longitude)
{
    // Shared with the completion, so an answer that arrives after the timeout below still finds a
    // live promise.
    auto answer = std::make_shared<std::promise<std::vector<Placemark>>>();
    auto future = answer->get_future();
    geocoder.reverseGeocode(latitude, longitude, [answer](std::vector<Placemark> found) { answer->set_value(std::move(found)); });
    // Generous: the answer comes from a local server, but the machine may be loaded.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return {};
    }
    return future.get();
}

// A port on the loopback that nothing listens on.
std::string closedService()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one; getsockname() then reads it back,
    // and closing the socket leaves it without a listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

TEST(ReverseGeocoder, AsksTheServiceInItsReverseFormatAndReadsTheAddress)
{
    FakeNominatim service;
    service.place(kLisbonLatitude, kLisbonLongitude,
                  {{"suburb", "Alfama"}, {"city", "Lisbon"}, {"state", "Lisbon District"}, {"postcode", "1100-001"},
                   {"country", "Portugal"}, {"country_code", "pt"}});
    // The extra slash checks that the constructor strips it; the fake serves only "/reverse", not
    // "//reverse".
    ReverseGeocoder geocoder(service.baseURL() + "/");
    const auto found = lookUp(geocoder, kLisbonLatitude, kLisbonLongitude);
    ASSERT_EQ(found.size(), 1u);
    // Fields in declaration order: locality, subLocality, administrativeArea, country. The
    // postcode and country code have no field and are dropped.
    EXPECT_EQ(found[0], (Placemark{"Lisbon", "Alfama", "Lisbon District", "Portugal"}));

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A copy, because operator[] on a map needs a non-const object.
    auto query = requests[0];
    // Compared as numbers, since the digits the library writes are its own choice.
    EXPECT_NEAR(std::stod(query["lat"]), kLisbonLatitude, 1e-9);
    EXPECT_NEAR(std::stod(query["lon"]), kLisbonLongitude, 1e-9);
    EXPECT_EQ(query["format"], "json");
    EXPECT_EQ(query["addressdetails"], "1");
    EXPECT_EQ(query["email"], "support@vantor.com");
}

TEST(ReverseGeocoder, NamesAPlaceByWhatTheAddressHolds)
{
    struct Row {
        nlohmann::json address;
        Placemark expected;
    };
    // The rows cover a village standing in for a city, a district standing in for a missing state,
    // and a country alone, which is still enough for a placemark.
    const std::vector<Row> rows = {
        {{{"city", "Lisbon"}}, {"Lisbon", {}, {}, {}}},
        {{{"village", "Monsaraz"}, {"country", "Portugal"}}, {"Monsaraz", {}, {}, "Portugal"}},
        {{{"state_district", "Algarve"}, {"country", "Portugal"}}, {{}, {}, "Algarve", "Portugal"}},
        {{{"country", "Portugal"}}, {{}, {}, {}, "Portugal"}},
    };
    for (const auto &row : rows) {
        // A new service and geocoder for each row: all rows share one coordinate, so a kept
        // geocoder would answer the second row from the first row's cache entry.
        FakeNominatim service;
        service.place(kLisbonLatitude, kLisbonLongitude, row.address);
        ReverseGeocoder geocoder(service.baseURL());
        const auto found = lookUp(geocoder, kLisbonLatitude, kLisbonLongitude);
        ASSERT_EQ(found.size(), 1u) << row.address.dump();
        EXPECT_EQ(found[0], row.expected) << row.address.dump();
    }
}

TEST(ReverseGeocoder, NoNetworkNoPlaceOrAFailedRequestAnswersNothing)
{
    {
        ReverseGeocoder geocoder(closedService());
        EXPECT_TRUE(lookUp(geocoder, kLisbonLatitude, kLisbonLongitude).empty());
    }
    FakeNominatim service;
    service.place(kLisbonLatitude, kLisbonLongitude, {{"city", "Lisbon"}});
    ReverseGeocoder geocoder(service.baseURL());
    // A place the service does not know: its error object.
    EXPECT_TRUE(lookUp(geocoder, 0.5, 0.5).empty());
    // Not a coordinate: no request at all.
    EXPECT_TRUE(lookUp(geocoder, std::nan(""), 0).empty());
    EXPECT_TRUE(lookUp(geocoder, 91, 0).empty());
    // The one request is for 0.5, 0.5; NaN and 91 were turned away before the service was asked.
    EXPECT_EQ(service.requests().size(), 1u);
    // The service refuses (rate limit, outage): nothing, and nothing kept.
    service.failWith(503);
    EXPECT_TRUE(lookUp(geocoder, kLisbonLatitude, kLisbonLongitude).empty());
    service.failWith(0);
    // The same coordinate as the refused request, so this succeeds only if the failure was not
    // cached.
    const auto found = lookUp(geocoder, kLisbonLatitude, kLisbonLongitude);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].locality, "Lisbon");
    // One for the unknown place, one refused and one answered.
    EXPECT_EQ(service.requests().size(), 3u);
}

TEST(ReverseGeocoder, KeepsAnswersPerRoundedLocation)
{
    FakeNominatim service;
    service.place(kLisbonLatitude, kLisbonLongitude, {{"city", "Lisbon"}});
    ReverseGeocoder geocoder(service.baseURL());
    // Fills the cache under {38722, -9139}. The next lookup, 38.7224, -9.1394, rounds to the same
    // key.
    ASSERT_EQ(lookUp(geocoder, kLisbonLatitude, kLisbonLongitude).size(), 1u);
    // About ten metres away: the same rounded location, answered without a request.
    const auto near = lookUp(geocoder, kLisbonLatitude + 0.0001, kLisbonLongitude - 0.0001);
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].locality, "Lisbon");
    EXPECT_EQ(service.requests().size(), 1u);
    // A street further: asked again.
    ASSERT_EQ(lookUp(geocoder, kLisbonLatitude + 0.003, kLisbonLongitude).size(), 1u);
    // 38.7253 rounds to 38725, a new key, yet lies within the fake's 0.01 degrees of the placed
    // point, so the service is asked and still answers with a place.
    EXPECT_EQ(service.requests().size(), 2u);
}

}  // namespace
