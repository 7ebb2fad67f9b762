#include <VantorVoltshell/API.h>
#include <VantorVoltshell/Log.h>

#include <Platform/Dispatch/Dispatch.h>

#include "TestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pthread.h>
#include <regex>
#include <thread>
#include <unistd.h>

namespace voltshell {
namespace {

using platform::dispatch::MainQueue;

struct Collector : LogDelegate {
    std::vector<std::string> lines;
    void didReceiveLog(const std::string &line) override { lines.push_back(line); }
};

TEST(VoltshellLog, LinesCarryTimeThreadPositionAndLevel)
{
    Log::sharedInstance().setPrinting(false);
    MainQueue::drain();  // lines of earlier tests reach nobody
    auto collector = std::make_shared<Collector>();
    LogManager::shared().setDelegate(collector);
    std::thread([] {
        pthread_setname_np(pthread_self(), "io");
        Log::sharedInstance().log(LogType::debug, [] { return std::string("Attempting to open EA session"); },
                                  "/src/SessionManager.cpp", "void voltshell::SessionManager::openSession(int)", 53);
    }).join();
    Log::sharedInstance().log(LogType::error, [] { return std::string("two\nlines"); }, "Voltshell", "connect", 7);
    LogPlain("exactly as given");
    EXPECT_TRUE(collector->lines.empty());  // handed over on the main queue
    MainQueue::drain();
    ASSERT_EQ(collector->lines.size(), 3u);
    const std::regex shape(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \|io\| SessionManager\.openSession \(53\) \[DEBUG\]: Attempting to open EA session)");
    EXPECT_TRUE(std::regex_match(collector->lines[0], shape)) << collector->lines[0];
    // A path without "/" or "." is the file name; the main thread shows as main; a
    // message cannot start a line of its own.
    EXPECT_NE(collector->lines[1].find("] |main| Voltshell.connect (7) [ERROR]: two\\nlines"), std::string::npos)
        << collector->lines[1];
    EXPECT_EQ(collector->lines[2], "exactly as given");
    LogManager::shared().setDelegate(nullptr);
}

TEST(VoltshellAPI, BodiesDecodeAsJSONOrImageOrNothing)
{
    static const char pngHead[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x08\x08\x02\0\0\0";
    const std::string png(pngHead, sizeof pngHead - 1);
    static const char jpegHead[] = "\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x20\x00\x40\x03";
    const std::string jpeg(jpegHead, sizeof jpegHead - 1);
    auto json = decodeResponseBody(R"({"firmwareRevision":"1.2.0"})");
    ASSERT_TRUE(json);
    EXPECT_EQ(std::get<nlohmann::json>(*json)["firmwareRevision"], "1.2.0");
    EXPECT_TRUE(decodeResponseBody("[1,2]"));
    auto image = decodeResponseBody(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(std::get<ResponseImage>(*image).format, "png");
    EXPECT_EQ(std::get<ResponseImage>(*image).width, 16u);
    EXPECT_EQ(std::get<ResponseImage>(*image).height, 8u);
    auto jpg = decodeResponseBody(jpeg);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(std::get<ResponseImage>(*jpg).width, 64u);
    EXPECT_EQ(std::get<ResponseImage>(*jpg).height, 32u);
    for (const char *nothing : {"", "42", "\"text\"", "plain words", "\x89PNG"})
        EXPECT_FALSE(decodeResponseBody(nothing)) << nothing;
}

TEST(VoltshellAPI, GetHandsStatusAndBodyToTheMainQueue)
{
    auto server = platform::net::testing::TestServer::http();
    server->route("/info.json", 200, R"({"a":1})", "application/json");
    server->route("/missing.json", 404, R"({"error":"no"})", "application/json");
    server->route("/empty", 200, "");
    API::setClient(std::make_shared<platform::net::Client>());

    // No URL: answered at once, on the caller's thread.
    std::optional<int> immediate;
    API::get("not a url", [&](int status, std::optional<ResponseBody> body) {
        immediate = status;
        EXPECT_FALSE(body);
    });
    EXPECT_EQ(immediate, -1);

    struct Answer {
        int status = 0;
        std::optional<ResponseBody> body;
        bool onMain = false;
    };
    std::map<std::string, Answer> answers;
    for (const char *path : {"info.json", "missing.json", "empty"}) {
        API::get(server->baseURL() + path, [&answers, path](int status, std::optional<ResponseBody> body) {
            answers[path] = Answer{status, std::move(body), MainQueue::isMainThread()};
        });
    }
    // A server that is not there: no HTTP response, -1 and the error.
    std::optional<std::pair<int, bool>> refused;
    API::getData("http://127.0.0.1:1/x", [&](std::optional<std::string> data, int status,
                                               std::optional<platform::net::NetError> error) {
        refused = {status, !data && error.has_value()};
    });
    ASSERT_TRUE(MainQueue::runUntil([&] { return answers.size() == 3 && refused; }));
    EXPECT_EQ(answers["info.json"].status, 200);
    EXPECT_EQ(std::get<nlohmann::json>(*answers["info.json"].body)["a"], 1);
    EXPECT_TRUE(answers["info.json"].onMain);
    EXPECT_EQ(answers["missing.json"].status, 404);
    EXPECT_EQ(std::get<nlohmann::json>(*answers["missing.json"].body)["error"], "no");
    EXPECT_EQ(answers["empty"].status, 200);
    EXPECT_FALSE(answers["empty"].body);
    EXPECT_EQ(refused->first, -1);
    EXPECT_TRUE(refused->second);
    API::setClient(nullptr);
}

}  // namespace
}  // namespace voltshell
