#pragma once
// A loopback HTTP(S) server for tests (cpp-httplib on 127.0.0.1, a free port) and a
// throwaway CA made with the openssl tool, so that clients keep TLS verification on.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace platform::net::testing {

// A CA and a server certificate for 127.0.0.1 only, written to `dir`.
struct TestCA {
    std::filesystem::path caFile;
    std::filesystem::path certFile;
    std::filesystem::path keyFile;
    static std::expected<TestCA, std::string> make(const std::filesystem::path &dir);
};

// A TestCA in a folder of its own under the temporary directory, removed with it.
class TemporaryCA {
public:
    TemporaryCA();
    ~TemporaryCA();
    TemporaryCA(const TemporaryCA &) = delete;
    TemporaryCA &operator=(const TemporaryCA &) = delete;
    // Null when the openssl tool failed; error() says why.
    const TestCA *ca() const { return ca_ ? &*ca_ : nullptr; }
    const std::string &error() const { return error_; }

private:
    std::filesystem::path dir_;
    std::optional<TestCA> ca_;
    std::string error_;
};

class TestServer {
public:
    static std::unique_ptr<TestServer> http();
    static std::unique_ptr<TestServer> https(const TestCA &ca);
    ~TestServer();

    // "http(s)://127.0.0.1:<port>/"
    std::string baseURL() const;
    // Serves `body` at `path`; routing a path again replaces what it serves.
    void route(const std::string &path, int status, std::string body,
               std::string contentType = "application/octet-stream");
    void redirect(const std::string &path, const std::string &to);
    // Requests to `path` wait until release() (or the server stops).
    void hold(const std::string &path);
    void release();
    int hits(const std::string &path) const;

private:
    TestServer(std::unique_ptr<httplib::Server> server, bool tls);
    void start();

    std::unique_ptr<httplib::Server> server_;
    bool tls_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = true;
    std::map<std::string, int> hits_;
    struct Route {
        enum class Kind { content, redirect, hold } kind;
        int status;
        std::string body;
        std::string contentType;
    };
    std::map<std::string, Route> routes_;
};

}  // namespace platform::net::testing
