/*
 * Runs one HTTP(S) transfer per call on a curl handle made for that call, and turns the outcome
 * into a Response or a NetError. perform() parses the address and checks its scheme, configures
 * the handle, lets curl feed the body to onData(), then maps the result code. Calls share only
 * curl's global set-up, which the Client constructor triggers. dataTask() is perform() on a
 * background queue, with the result handed to the main queue.
 */
#include <Platform/Net/Http.h>

#include <Platform/Dispatch/Dispatch.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform::net {
namespace {

void globalInit()
{
    // curl_global_init() is not thread-safe in every build of curl, so clients constructed on
    // several threads must not run it at the same time.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::string *out;
    std::size_t limit;
    // Lets perform() tell a body cut off at `limit` from other write errors.
    bool overflow = false;
};

std::size_t onData(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *body = static_cast<Body *>(user);
    const std::size_t n = size * count;
    // Checked before appending, so `out` never grows past `limit`: with a limit of 1000 and 900
    // bytes held, a chunk of 200 is dropped whole, while one of 100 still fits.
    if (body->out->size() + n > body->limit) {
        body->overflow = true;
        return 0;  // aborts the transfer
    }
    body->out->append(data, n);
    return n;
}

std::optional<std::string> schemeOf(const std::string &url)
{
    // With flags 0 curl does not guess a missing scheme, so "example.com" alone fails to parse and
    // gives nullopt.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char *scheme = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return std::nullopt;
    std::string s(scheme);
    curl_free(scheme);
    return s;
}

}  // namespace

std::string NetError::text() const
{
    std::string base;
    switch (kind) {
    case Kind::invalidURL: base = "The address is not valid"; break;
    case Kind::insecureScheme: base = "Only HTTPS addresses are allowed"; break;
    case Kind::timedOut: base = "The request timed out"; break;
    case Kind::tooManyRedirects: base = "Too many redirects"; break;
    case Kind::tlsFailure: base = "The server's certificate was not accepted"; break;
    case Kind::cannotConnect: base = "Could not connect to the server"; break;
    case Kind::responseTooLarge: base = "The response is too large"; break;
    case Kind::transferFailed: base = "The transfer failed"; break;
    }
    return detail.empty() ? base : base + ": " + detail;
}

bool isValidURL(const std::string &url)
{
    const auto scheme = schemeOf(url);
    return scheme && (*scheme == "http" || *scheme == "https");
}

bool isLoopbackURL(const std::string &url)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return false;
    char *host = nullptr;
    if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return false;
    const std::string h(host);
    curl_free(host);
    // curl keeps the brackets of an IPv6 host. User name, port and query are already split off and
    // the whole host is compared, so "127.0.0.1.example.com" does not match.
    return h == "127.0.0.1" || h == "localhost" || h == "[::1]";
}

Client::Client(ClientOptions options) : options_(std::move(options)) { globalInit(); }

std::expected<Response, NetError> Client::perform(const Request &request) const
{
    const auto scheme = schemeOf(request.url);
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        return std::unexpected(NetError{NetError::Kind::invalidURL, {}});
    if (options_.httpsOnly && *scheme != "https")
        return std::unexpected(NetError{NetError::Kind::insecureScheme, {}});

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return std::unexpected(NetError{NetError::Kind::transferFailed, "no curl handle"});
    CURL *h = curl.get();
    Response response;
    Body body{&response.body, options_.maxResponseBytes};
    char errorText[CURL_ERROR_SIZE] = {};
    const char *protocols = options_.httpsOnly ? "https" : "http,https";

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    // The scheme check above sees only the first address; this applies the same rule to redirect
    // targets.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options_.maxRedirects);
    // Covers the whole transfer, redirects included; curl takes 0 as no limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
    // Keeps curl from using signals for time-outs, which do not suit calls from several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile)
        curl_easy_setopt(h, CURLOPT_CAINFO, options_.caFile->c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Refuses a body early when the server declares its length; onData() holds the limit when it
    // does not.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options_.maxResponseBytes));
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (request.body) {
        // curl does not copy the body, so `request` must stay alive until the transfer ends. This
        // option implies POST, but the custom method set above still names the request, for
        // example PUT.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        // The explicit size lets a body contain zero bytes; without it curl would stop at the
        // first one.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
    }
    curl_slist *headers = nullptr;
    for (const auto &[name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // No cached answers anywhere on the way.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    const CURLcode rc = curl_easy_perform(h);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        NetError::Kind kind = NetError::Kind::transferFailed;
        switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: kind = NetError::Kind::timedOut; break;
        case CURLE_TOO_MANY_REDIRECTS: kind = NetError::Kind::tooManyRedirects; break;
        case CURLE_UNSUPPORTED_PROTOCOL: kind = NetError::Kind::insecureScheme; break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM: kind = NetError::Kind::tlsFailure; break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST: kind = NetError::Kind::cannotConnect; break;
        case CURLE_FILESIZE_EXCEEDED: kind = NetError::Kind::responseTooLarge; break;
        case CURLE_WRITE_ERROR: if (body.overflow) kind = NetError::Kind::responseTooLarge; break;
        default: break;
        }
        return std::unexpected(NetError{kind, errorText[0] ? errorText : curl_easy_strerror(rc)});
    }
    // curl reports success for any completed exchange, so a 404 arrives here as a Response with
    // its body.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = int(status);
    // The strings curl returns here belong to the handle, so they are copied before it is cleaned
    // up on return.
    if (char *type = nullptr; curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    if (char *url = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        response.effectiveURL = url;
    return response;
}

void Client::dataTask(Request request, std::function<void(std::expected<Response, NetError>)> completion) const
{
    // The task holds its own copy of the client, so the caller may destroy the original, even a
    // temporary, before the task runs.
    dispatch::Queue::global(dispatch::QualityOfService::utility)
        ->async([client = *this, request = std::move(request), completion = std::move(completion)] {
            auto result = client.perform(request);
            dispatch::Queue::main()->async(
                [completion, result = std::move(result)]() mutable { completion(std::move(result)); });
        });
}

}  // namespace platform::net
