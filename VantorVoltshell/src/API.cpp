#include <VantorVoltshell/API.h>

#include <mutex>

#include <nlohmann/json.hpp>

namespace voltshell {
namespace {

std::mutex clientMutex;
std::shared_ptr<const platform::net::Client> currentClient;

std::uint32_t be32(std::string_view d, std::size_t at)
{
    return std::uint32_t(std::uint8_t(d[at])) << 24 | std::uint32_t(std::uint8_t(d[at + 1])) << 16
           | std::uint32_t(std::uint8_t(d[at + 2])) << 8 | std::uint32_t(std::uint8_t(d[at + 3]));
}

std::optional<ResponseImage> decodeImage(std::string_view d)
{
    ResponseImage image;
    if (d.size() >= 24 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) && d.substr(12, 4) == "IHDR") {
        image.format = "png";
        image.width = be32(d, 16);
        image.height = be32(d, 20);
    } else if (d.size() >= 4 && std::uint8_t(d[0]) == 0xFF && std::uint8_t(d[1]) == 0xD8) {
        // Walk the JPEG segments to the frame header.
        std::size_t p = 2;
        while (p + 9 < d.size() && std::uint8_t(d[p]) == 0xFF) {
            const std::uint8_t marker = std::uint8_t(d[p + 1]);
            const std::size_t length = std::size_t(std::uint8_t(d[p + 2])) << 8 | std::uint8_t(d[p + 3]);
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                image.format = "jpeg";
                image.height = std::uint32_t(std::uint8_t(d[p + 5])) << 8 | std::uint8_t(d[p + 6]);
                image.width = std::uint32_t(std::uint8_t(d[p + 7])) << 8 | std::uint8_t(d[p + 8]);
                break;
            }
            if (length < 2)
                break;
            p += 2 + length;
        }
        if (image.format.empty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (image.width == 0 || image.height == 0)
        return std::nullopt;
    image.data.assign(d.begin(), d.end());
    return image;
}

}  // namespace

std::optional<ResponseBody> decodeResponseBody(std::string_view data)
{
    if (data.empty())
        return std::nullopt;
    auto json = nlohmann::json::parse(data, nullptr, false);
    if (!json.is_discarded() && (json.is_object() || json.is_array()))
        return ResponseBody(std::move(json));
    if (auto image = decodeImage(data))
        return ResponseBody(std::move(*image));
    return std::nullopt;
}

void API::setClient(std::shared_ptr<const platform::net::Client> client)
{
    std::lock_guard lock(clientMutex);
    currentClient = std::move(client);
}

std::shared_ptr<const platform::net::Client> API::client()
{
    std::lock_guard lock(clientMutex);
    if (!currentClient)
        currentClient = std::make_shared<platform::net::Client>();
    return currentClient;
}

void API::requestData(const std::string &method, const std::string &url, std::optional<nlohmann::json> payload,
                      DataCompletion completion)
{
    if (!platform::net::isValidURL(url)) {
        completion(std::nullopt, -1, std::nullopt);
        return;
    }
    platform::net::Request request;
    request.url = url;
    request.method = method;
    request.timeout = std::chrono::seconds(60);
    if (payload && (payload->is_object() || payload->is_array())) {
        request.body = payload->dump();
    }
    client()->dataTask(std::move(request), [completion = std::move(completion)](
                                               std::expected<platform::net::Response, platform::net::NetError> r) {
        if (r)
            completion(std::move(r->body), r->statusCode, std::nullopt);
        else
            completion(std::nullopt, -1, r.error());
    });
}

void API::request(const std::string &method, const std::string &url, std::optional<nlohmann::json> payload,
                  std::function<void(std::optional<ResponseBody>, int, std::optional<platform::net::NetError>)>
                      completion)
{
    requestData(method, url, std::move(payload),
                [completion = std::move(completion)](std::optional<std::string> data, int status,
                                                     std::optional<platform::net::NetError> error) {
                    completion(data ? decodeResponseBody(*data) : std::nullopt, status, std::move(error));
                });
}

void API::get(const std::string &url, Response response)
{
    request("GET", url, std::nullopt,
            [response = std::move(response)](std::optional<ResponseBody> body, int status,
                                             std::optional<platform::net::NetError>) { response(status, std::move(body)); });
}

void API::post(const std::string &url, std::optional<nlohmann::json> payload, Response response)
{
    request("POST", url, std::move(payload),
            [response = std::move(response)](std::optional<ResponseBody> body, int status,
                                             std::optional<platform::net::NetError>) { response(status, std::move(body)); });
}

void API::put(const std::string &url, Response response)
{
    request("PUT", url, std::nullopt,
            [response = std::move(response)](std::optional<ResponseBody> body, int status,
                                             std::optional<platform::net::NetError>) { response(status, std::move(body)); });
}

void API::getData(const std::string &url, DataCompletion completion)
{
    requestData("GET", url, std::nullopt, std::move(completion));
}

}  // namespace voltshell
