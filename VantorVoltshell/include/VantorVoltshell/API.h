#pragma once
// HTTP requests of the battery-case framework: one request, its body decoded as
// JSON or recognised as an image, handed with the status code to a completion on
// the main queue. Requests go through a platform::net::Client (verified TLS,
// bounded redirects, 60 s time-out, no cache).
//
// Thread rules: callable from any thread; completions run on the main queue,
// except the immediate one for an address that is no URL, which runs at once.

#include <Platform/Net/Http.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace voltshell {

// An image body: its format and size as its header gives them, and its bytes.
struct ResponseImage {
    std::string format;  // "png" or "jpeg"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;
};

using ResponseBody = std::variant<nlohmann::json, ResponseImage>;

// JSON (a top-level object or array), else an image, else nothing.
std::optional<ResponseBody> decodeResponseBody(std::string_view data);

class API {
public:
    using Response = std::function<void(int statusCode, std::optional<ResponseBody> body)>;
    using DataCompletion = std::function<void(std::optional<std::string> data, int statusCode,
                                              std::optional<platform::net::NetError> error)>;

    static void get(const std::string &url, Response response);
    static void post(const std::string &url, std::optional<nlohmann::json> payload, Response response);
    static void put(const std::string &url, Response response);
    // The raw form: the data, the status code (-1 without an HTTP response) and the error.
    static void getData(const std::string &url, DataCompletion completion);

    // The client every request uses (tests install one that trusts their CA).
    static void setClient(std::shared_ptr<const platform::net::Client> client);
    static std::shared_ptr<const platform::net::Client> client();

private:
    static void request(const std::string &method, const std::string &url, std::optional<nlohmann::json> payload,
                        std::function<void(std::optional<ResponseBody>, int, std::optional<platform::net::NetError>)>
                            completion);
    static void requestData(const std::string &method, const std::string &url, std::optional<nlohmann::json> payload,
                            DataCompletion completion);
};

}  // namespace voltshell
