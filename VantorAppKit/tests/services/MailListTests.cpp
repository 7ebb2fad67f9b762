// The kit's mail-list client against a loopback peer of the service, the request
// body against jq, and the address check.
#include <VantorAppKit/MailList.h>

#include <MailListPeer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <future>

namespace {

using appkit::KlaviyoError;
using mail_list_testing::jqCompact;
using mail_list_testing::MailListPeer;

// The tests' own account key: the service's public-key form, never a real one.
const std::string kTestKey = "pk_" + std::string(34, 'a').replace(0, 6, "0f1e2d");

// The payload type given to KlaviyoAPI. nlohmann finds the two conversion functions below by
// argument-dependent lookup, so they must stay in the same namespace as this type.
struct Profile {
    std::string email;
    std::optional<std::string> id;
    bool operator==(const Profile &) const = default;
};

void to_json(nlohmann::json &json, const Profile &p)
{
    // A missing id leaves the member out instead of writing null, which is why the posted body
    // further down holds only the email.
    json = nlohmann::json{{"email", p.email}};
    if (p.id)
        json["id"] = *p.id;
}

void from_json(const nlohmann::json &json, Profile &p)
{
    // The email is required: at() throws when it is absent, and get() throws when it is not a
    // string. The client's parseError rows with a missing email or a nested array depend on this.
    // An id may be absent, but if present it must be a string.
    p.email = json.at("email").get<std::string>();
    if (const auto it = json.find("id"); it != json.end())
        p.id = it->get<std::string>();
}

// Puts "<key>" in place of the test key, so expected texts can be written without it.
std::string withoutKey(const std::string &body) { return mail_list_testing::withoutKey(body, kTestKey); }

// Turns the callback interface into a blocking call that returns the error, or nullopt for
// success, and checks that the callback ran once.
std::optional<KlaviyoError> subscribe(const appkit::KlaviyoAPI<Profile> &api, const Profile &profile)
{
    std::promise<std::optional<KlaviyoError>> done;
    auto answer = done.get_future();
    int calls = 0;
    api.subscribe(profile, [&](std::optional<KlaviyoError> e) {
        // Counted before set_value, so that the waiting thread is sure to see the new count once
        // the future is ready. A second callback would make set_value throw std::future_error.
        ++calls;
        done.set_value(e);
    });
    // The wait is bounded so a lost callback cannot hang the run. No caller of this helper expects
    // invalidData, so a timeout always shows up as a mismatch.
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return KlaviyoError::invalidData;  // never: the test fails below on the text
    auto e = answer.get();
    EXPECT_EQ(calls, 1);
    return e;
}

TEST(MailListAddressCheck, OneMailLinkAndNothingElse)
{
    const struct {
        const char *text;
        bool valid;
        const char *address;
    } rows[] = {
        {"a@x.com", true, "a@x.com"},
        {"  a@x.com ", true, "a@x.com"},
        {"\n a@x.com\n", true, "a@x.com"},
        {"\xC2\xA0jo.smith+news@mail.example.org\xE2\x80\x83", true, "jo.smith+news@mail.example.org"},
        {"mailto:a@x.com", true, "a@x.com"},
        {"write to a@x.com please", true, "a@x.com"},
        {"", false, ""},
        {"   \n", false, ""},
        {"a@x", false, ""},
        {"a@x.c", false, ""},
        {"@x.com", false, ""},
        {"a..b@x.com", false, ""},
        {"a@x.com b@y.com", false, ""},
        {"a@x.com,b@y.com", false, ""},
        {"https://www.vantor.com", false, ""},
        {"www.vantor.com", false, ""},
        {"a@x.com see vantor.com", false, ""},
        {"no address here", false, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(appkit::emailValidated(row.text), row.valid);
        // Rejected rows give no address, which value_or turns into the empty text of the table.
        EXPECT_EQ(appkit::mail_list::acceptedAddress(row.text).value_or(""), row.address);
    }
}

TEST(MailListRequest, BodyIsTheObjectWithTheKeySortedAndCompact)
{
    // The encoder's order is not the body's: members come sorted at every level.
    nlohmann::ordered_json encoded;
    // Built with ordered_json to keep the insertion order platform, level, email, which is
    // deliberately unsorted.
    encoded["profiles"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"platform", "ios"}, {"level", "none"}, {"email", "a@x.com"}}});
    encoded["listID"] = "Ab12Cd";
    // Converting to nlohmann::json, whose objects are sorted maps, already orders the members. The
    // key must then take its sorted place too, here ahead of "listID".
    const auto body = appkit::mail_list::requestBody(nlohmann::json(encoded), kTestKey);
    ASSERT_TRUE(body);
    EXPECT_EQ(withoutKey(*body),
              R"({"api_key":"<key>","listID":"Ab12Cd","profiles":[{"email":"a@x.com","level":"none","platform":"ios"}]})");
    // Comparing to a bool keeps the key out of the failure output. The bytes can agree with jq's
    // because this body has no "/", which jq would write unescaped.
    EXPECT_EQ(jqCompact(*body) == *body, true) << "jq -S -c gives other bytes";

    // An "api_key" of the request's own is replaced; "/" is written "\/", other
    // characters as UTF-8.
    const auto replaced = appkit::mail_list::requestBody(
        nlohmann::json{{"api_key", "theirs"}, {"note", "a/b \xC3\xA9"}}, kTestKey);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(withoutKey(*replaced), "{\"api_key\":\"<key>\",\"note\":\"a\\/b \xC3\xA9\"}");
    // The escaped slash is only another spelling: parsing gives the original text back.
    EXPECT_EQ(nlohmann::json::parse(*replaced)["note"], "a/b \xC3\xA9");

    // An array has no members, so there would be nowhere to put the key.
    EXPECT_FALSE(appkit::mail_list::requestBody(nlohmann::json::array(), kTestKey)) << "not an object";
    EXPECT_FALSE(appkit::mail_list::requestBody(nlohmann::json{{"n", "\xFF"}}, kTestKey)) << "not UTF-8";
}

TEST(MailListRequest, BodyMatchesTheLibrarysOwnWriterAndJq)
{
    // The reference: nlohmann's own compact writer over the object with the key set,
    // and every "/" then escaped.
    auto reference = [](nlohmann::json j) {
        // The parameter is a copy, so the table row keeps its own "api_key" value. Assignment
        // inserts the member or overwrites it.
        j["api_key"] = kTestKey;
        std::string out;
        // With ensure_ascii off, non-ASCII characters stay as UTF-8, and strict handling throws on
        // malformed bytes. Escaping afterwards is sound because "/" can occur only inside JSON
        // strings and this writer never escapes it itself.
        for (char c : j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)) {
            if (c == '/')
                out += '\\';
            out += c;
        }
        return out;
    };
    // Each row strains one part of the writer: an empty object, sorting at depth with a key to
    // replace, control characters, number forms up to the largest unsigned 64-bit integer, and
    // nesting. The last row surrounds the key's sorted place: "api" and "api_kex" come before
    // "api_key", "api_kez" after it.
    const nlohmann::json rows[] = {
        nlohmann::json::object(),
        {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"api_key", "x"}},
        {{"text", "quote \" back \\ tab \t nl \n cr \r bell \x07 del \x7f slash / done"}},
        {{"numbers", {0, -7, 18446744073709551615ull, 2.5, 1e-7, 1e300}}},
        {{"nested", {{{"deep", {{"z", "\xE2\x82\xAC"}, {"y", {nlohmann::json::array()}}}}}}}},
        {{"A", 1}, {"B", 2}, {"a", 3}, {"api", 4}, {"api_kez", 5}, {"api_kex", 6}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.dump());
        const auto body = appkit::mail_list::requestBody(row, kTestKey);
        ASSERT_TRUE(body);
        EXPECT_EQ(withoutKey(*body), withoutKey(reference(row)));
        // Both sides go through jq, so anything it rewrites, such as the escaped slash, changes
        // equally.
        EXPECT_EQ(withoutKey(jqCompact(*body)), withoutKey(jqCompact(reference(row))));
    }
    // The library's own writer would put null for NaN; requestBody refuses it instead.
    EXPECT_FALSE(appkit::mail_list::requestBody(nlohmann::json{{"n", NAN}}, kTestKey)) << "no JSON number";
    EXPECT_FALSE(appkit::mail_list::requestBody(nlohmann::json{{"\xC0\xAF", 1}}, kTestKey)) << "overlong key";
    // These bytes encode U+D800, half of a surrogate pair, which UTF-8 does not allow. The row
    // before shows that member names are checked as well as values.
    EXPECT_FALSE(appkit::mail_list::requestBody(nlohmann::json{{"s", "\xED\xA0\x80"}}, kTestKey)) << "surrogate";
}

TEST(MailListClient, PostsTheSubscriptionToTheListAddress)
{
    // Declared before the client, so it is destroyed after it.
    MailListPeer peer;
    appkit::KlaviyoAPI<Profile> api("Ab12Cd", kTestKey, peer.baseURL());
    EXPECT_EQ(subscribe(api, {"a@x.com", std::nullopt}), std::nullopt);
    const auto got = peer.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    // The list ID travels twice, in the path here and as "listID" in the body.
    EXPECT_EQ(got[0].path, "/api/v2/list/Ab12Cd/subscribe");
    EXPECT_EQ(got[0].contentType, "application/json");
    EXPECT_EQ(withoutKey(got[0].body), R"({"api_key":"<key>","listID":"Ab12Cd","profiles":[{"email":"a@x.com"}]})");
    EXPECT_TRUE(jqCompact(got[0].body) == got[0].body);
}

TEST(MailListClient, OnlyA200WithAnArrayOfProfilesIsSuccess)
{
    MailListPeer peer;
    appkit::KlaviyoAPI<Profile> api("Ab12Cd", kTestKey, peer.baseURL());
    // The status decides first: 204 with an empty body is a serverError, while the same body with
    // 200 is a parseError. Even 201 with a valid array fails. With 200, an empty array is enough,
    // and unknown members such as "extra" are ignored because from_json never looks at them.
    const struct {
        int status;
        const char *body;
        std::optional<KlaviyoError> expected;
    } rows[] = {
        {200, "[]", std::nullopt},
        {200, R"([{"email":"a@x.com","id":"01H","extra":1}])", std::nullopt},
        {200, R"({"email":"a@x.com"})", KlaviyoError::parseError},
        {200, R"([{"id":"01H"}])", KlaviyoError::parseError},
        {200, R"([[{"email":"a@x.com"}]])", KlaviyoError::parseError},
        {200, "", KlaviyoError::parseError},
        {200, "[", KlaviyoError::parseError},
        {201, "[]", KlaviyoError::serverError},
        {204, "", KlaviyoError::serverError},
        {400, "[]", KlaviyoError::serverError},
        {500, "[]", KlaviyoError::serverError},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        // Sets the reply before the request is made; the same client serves all rows.
        peer.answer(row.status, row.body);
        EXPECT_EQ(subscribe(api, {"a@x.com", std::nullopt}), row.expected);
    }
}

TEST(MailListClient, NothingIsSentWhenNoRequestCanBeFormed)
{
    MailListPeer peer;
    // Both complete before subscribe returns.
    for (const auto &[base, key, expected] :
         {std::tuple{std::string("not a url "), kTestKey, KlaviyoError::invalidURL},
          std::tuple{peer.baseURL(), std::string("\xFF\xFE"), KlaviyoError::invalidData}}) {
        appkit::KlaviyoAPI<Profile> api("Ab12Cd", key, base);
        // The outer optional tells whether the callback ran at all, the inner one what it
        // reported. A single optional could not tell success from silence.
        std::optional<std::optional<KlaviyoError>> got;
        // There is no waiting here, so a callback that arrived later would fail the next
        // assertion.
        api.subscribe({"a@x.com", std::nullopt}, [&](std::optional<KlaviyoError> e) { got = e; });
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, expected);
    }
    // This matters for the second case, whose base address is the peer's own: a key that is not
    // UTF-8 stops the request before it is sent.
    EXPECT_TRUE(peer.received().empty());
}

TEST(MailListClient, NoServiceAndPlainHttpElsewhereAreServerErrors)
{
    std::string closed;
    {
        // Only the address is wanted. Leaving the scope destroys the peer, so the first request
        // below finds no service there.
        MailListPeer gone;
        closed = gone.baseURL();
    }
    EXPECT_EQ(subscribe(appkit::KlaviyoAPI<Profile>("Ab12Cd", kTestKey, closed), {"a@x.com", std::nullopt}),
              KlaviyoError::serverError);
    // Outside the loopback interface only https is spoken: nothing leaves the machine.
    EXPECT_EQ(subscribe(appkit::KlaviyoAPI<Profile>("Ab12Cd", kTestKey, "http://192.0.2.1/api/"),
                        {"a@x.com", std::nullopt}),
              KlaviyoError::serverError);
}

}  // namespace
