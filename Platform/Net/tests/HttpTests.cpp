/*
 * Exercises the HTTP client against local servers, mostly over TLS with a temporary CA, and checks
 * the address helpers without any server. The fixture shares one CA across its tests and starts a
 * new server for each, so routes and hit counts do not carry over. Tests set up routes first, then
 * send requests through a client from trusting(), or through a plain Client where the test CA must
 * be unknown. Hit counts show whether a refused request ever reached a server.
 */
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Net/Http.h>

#include "TestServer.h"

#include <gtest/gtest.h>


namespace {

using namespace platform::net;
using platform::net::testing::TemporaryCA;
using platform::net::testing::TestServer;

Request get(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    Request r;
    r.url = std::move(url);
    r.timeout = timeout;
    return r;
}

ClientOptions options(bool httpsOnly, long maxRedirects = 5, std::size_t maxResponseBytes = 32u << 20)
{
    ClientOptions o;
    o.httpsOnly = httpsOnly;
    o.maxRedirects = maxRedirects;
    o.maxResponseBytes = maxResponseBytes;
    return o;
}

struct HttpsFixture : ::testing::Test {
    static void SetUpTestSuite() { temporary = new TemporaryCA; }
    static void TearDownTestSuite() { delete temporary; }
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so `server` is not used while it is
        // still null.
        ASSERT_TRUE(temporary->ca()) << temporary->error();
        server = TestServer::https(*temporary->ca());
    }

    // Overwrites any `caFile` in the given options, so the other limits can be chosen freely while
    // the test CA stays trusted.
    Client trusting(ClientOptions options = {}) const
    {
        options.caFile = temporary->ca()->caFile.string();
        return Client(options);
    }

    static inline TemporaryCA *temporary = nullptr;
    std::unique_ptr<TestServer> server;
};

TEST_F(HttpsFixture, GetsOverVerifiedTLS)
{
    server->route("/info.json", 200, R"({"a":1})", "application/json");
    auto response = trusting(options(true)).perform(get(server->baseURL() + "info.json"));
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(response->body, R"({"a":1})");
    EXPECT_EQ(response->contentType, "application/json");

    // An error status is a response, not a failure.
    server->route("/missing", 404, R"({"error":"gone"})", "application/json");
    auto missing = trusting().perform(get(server->baseURL() + "missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->statusCode, 404);
    EXPECT_EQ(missing->body, R"({"error":"gone"})");
}

TEST_F(HttpsFixture, AServerOutsideTheTrustedCAsIsRefused)
{
    server->route("/info.json", 200, "{}");
    // The system's CAs do not know the test CA: verification stays on and fails.
    auto response = Client().perform(get(server->baseURL() + "info.json"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, NetError::Kind::tlsFailure);
    // A certificate for 127.0.0.1 does not serve another name of the same host.
    auto other = trusting().perform(get("https://localhost:" + server->baseURL().substr(18) + "info.json"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().kind, NetError::Kind::tlsFailure) << other.error().text();
    // Both attempts fail during the handshake, before an HTTP request is sent.
    EXPECT_EQ(server->hits("/info.json"), 0);
}

TEST_F(HttpsFixture, RedirectsAreFollowedWithinTheLimit)
{
    server->route("/end", 200, "done");
    server->redirect("/r1", "/end");
    server->redirect("/loop", "/loop");
    auto followed = trusting().perform(get(server->baseURL() + "r1"));
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->body, "done");
    EXPECT_EQ(followed->effectiveURL, server->baseURL() + "end");

    auto looping = trusting(options(false, 3)).perform(get(server->baseURL() + "loop"));
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().kind, NetError::Kind::tooManyRedirects);
    // The first request plus the 3 allowed redirects make 4 hits; the next redirect is refused
    // without a request.
    EXPECT_EQ(server->hits("/loop"), 4);
}

TEST_F(HttpsFixture, HttpsOnlyRefusesPlainHttpAlsoAfterARedirect)
{
    auto plain = TestServer::http();
    plain->route("/fw.ihx", 200, "data");
    server->redirect("/down", plain->baseURL() + "fw.ihx");
    const Client client = trusting(options(true));

    // perform() refuses this address itself, before curl is involved; the redirect further down is
    // stopped inside curl by the protocol list.
    auto direct = client.perform(get(plain->baseURL() + "fw.ihx"));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().kind, NetError::Kind::insecureScheme);
    auto redirected = client.perform(get(server->baseURL() + "down"));
    ASSERT_FALSE(redirected);
    EXPECT_EQ(plain->hits("/fw.ihx"), 0);
    // Without the restriction plain HTTP works.
    EXPECT_EQ(Client().perform(get(plain->baseURL() + "fw.ihx")).value().body, "data");
}

TEST_F(HttpsFixture, LimitsEndTheTransfer)
{
    server->route("/big", 200, std::string(4096, 'x'));
    // The body of 4096 bytes exceeds the limit of 1000. Whether curl stops at the declared length
    // or onData() overflows, the error kind is the same.
    auto big = trusting(options(false, 5, 1000)).perform(get(server->baseURL() + "big"));
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind, NetError::Kind::responseTooLarge);

    server->hold("/slow");
    auto slow = trusting().perform(get(server->baseURL() + "slow", std::chrono::milliseconds(300)));
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().kind, NetError::Kind::timedOut);
}

TEST(Http, AddressesThatAreNoHttpAreRefusedBeforeAnyTransfer)
{
    // Some of these fail to parse and others have a scheme that is not http or https; both ways
    // end in the same error kind.
    for (const char *url : {"", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd", "://x"}) {
        EXPECT_FALSE(isValidURL(url)) << url;
        auto r = Client().perform(get(url));
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().kind, NetError::Kind::invalidURL) << url;
    }
    EXPECT_TRUE(isValidURL("https://example.com/firmware/release/FirmwareInfo.json"));
}

TEST(Http, OnlyTheLoopbackHostIsLoopback)
{
    const struct {
        const char *url;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:8080/feed/", true},
        {"http://localhost/feed/", true},
        {"http://[::1]:9000/", true},
        {"http://user@127.0.0.1/x", true},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example.com/", false},
        {"https://example.com/?host=127.0.0.1", false},
        {"http://example.com@evil.example/", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLoopbackURL(c.url), c.loopback) << c.url;
}

TEST_F(HttpsFixture, DataTaskCompletesOnTheMainQueue)
{
    using platform::dispatch::MainQueue;
    server->route("/a", 200, "A");
    std::optional<std::string> body;
    bool onMain = false;
    // The client is a temporary that is gone after this statement, so the test also relies on
    // dataTask() keeping its own copy.
    trusting().dataTask(get(server->baseURL() + "a"), [&](std::expected<Response, NetError> r) {
        onMain = MainQueue::isMainThread();
        body = r ? r->body : "error";
    });
    // The completion is posted to the main queue, so the test has to run that queue while it
    // waits.
    ASSERT_TRUE(MainQueue::runUntil([&] { return body.has_value(); }));
    EXPECT_EQ(*body, "A");
    EXPECT_TRUE(onMain);
}

}  // namespace
