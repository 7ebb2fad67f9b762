#pragma once
// HTTP(S) requests on libcurl: one request at a time per call, with a total
// time-out, a bounded number of redirects, a bounded response size and TLS
// verification always on (peer and host name); nothing is cached. A client may
// trust a CA file of its own (the tests' CA), and may refuse plain HTTP.
//
// Thread rules: every member may be called from any thread. perform() blocks the
// caller; dataTask() runs on a global queue and completes on the main queue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

struct NetError {
    enum class Kind : std::uint8_t {
        invalidURL,        // not an http(s) address
        insecureScheme,    // plain http where only https is allowed (also after a redirect)
        timedOut,
        tooManyRedirects,
        tlsFailure,        // certificate or handshake refused
        cannotConnect,     // name resolution or connection failed
        responseTooLarge,
        transferFailed,    // anything else curl reports
    };
    Kind kind;
    std::string detail;
    std::string text() const;
};

struct Request {
    std::string url;
    std::string method = "GET";
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct Response {
    int statusCode = 0;
    std::string body;
    std::string contentType;
    std::string effectiveURL;  // after redirects
};

struct ClientOptions {
    bool httpsOnly = false;                 // refuse http://, also as a redirect target
    long maxRedirects = 5;
    std::size_t maxResponseBytes = 32u << 20;
    std::optional<std::string> caFile;      // trusted instead of the system's CAs when set
};

// Whether curl accepts `url` as an absolute http or https address.
bool isValidURL(const std::string &url);
// Whether `url`'s host is this machine's loopback ("127.0.0.1", "localhost", "::1"):
// the local peers of tests and hand checks, which may speak plain http.
bool isLoopbackURL(const std::string &url);

class Client {
public:
    explicit Client(ClientOptions options = {});
    const ClientOptions &options() const { return options_; }

    std::expected<Response, NetError> perform(const Request &request) const;
    // perform() on a background queue; `completion` runs on the main queue.
    void dataTask(Request request, std::function<void(std::expected<Response, NetError>)> completion) const;

private:
    ClientOptions options_;
};

}  // namespace platform::net
