/*
 * Makes short-lived certificates with the openssl tool and runs an HTTP or HTTPS server on a
 * thread of its own, answering from a table of paths that a test fills while the server runs. Each
 * request is counted, then looked up in that table: it gets fixed content, a redirect, a wait
 * until release, or 404. The table, the counts and the release flag are shared between the test's
 * thread and the server's threads under one mutex. Destruction releases held requests first, since
 * the server could not finish while they wait.
 */
#include "TestServer.h"

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <fstream>

namespace platform::net::testing {

std::expected<TestCA, std::string> TestCA::make(const std::filesystem::path &dir)
{
    std::filesystem::create_directories(dir);
    TestCA ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    {
        // The inner scope closes the extension file, and so flushes it, before openssl reads it in
        // the last command.
        std::ofstream ext(dir / "server.ext");
        ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\n";
    }
    const std::string d = dir.string();
    const std::string curve = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The order matters: the CA comes first, then the server's key and signing request, then the
    // certificate that the CA signs from both. The single quotes keep a directory name with spaces
    // in one argument.
    const std::string commands[] = {
        "openssl req -x509" + curve + " -keyout '" + d + "/ca.key' -out '" + d
            + "/ca.pem' -days 2 -subj '/CN=Vantor Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
              " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
        "openssl req" + curve + " -keyout '" + d + "/server.key' -out '" + d + "/server.csr' -subj '/CN=127.0.0.1'",
        "openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d + "/ca.key'"
            + " -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d + "/server.ext'",
    };
    for (const auto &command : commands) {
        // Stops at the first command that fails, because each later one reads files the earlier
        // ones write. The caller gets the command text, as the tool's own output is discarded.
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return std::unexpected("failed: " + command);
    }
    return ca;
}

TemporaryCA::TemporaryCA()
{
    // The process id separates test programs running at the same time, and the counter separates
    // several CAs within one program.
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path()
           / ("vantor-ca-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    if (auto made = TestCA::make(dir_))
        ca_ = *made;
    else
        error_ = made.error();
}

TemporaryCA::~TemporaryCA()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

TestServer::TestServer(std::unique_ptr<httplib::Server> server, bool tls) : server_(std::move(server)), tls_(tls) {}

std::unique_ptr<TestServer> TestServer::http()
{
    auto s = std::unique_ptr<TestServer>(new TestServer(std::make_unique<httplib::Server>(), false));
    s->start();
    return s;
}

std::unique_ptr<TestServer> TestServer::https(const TestCA &ca)
{
    auto server = std::make_unique<httplib::SSLServer>(ca.certFile.c_str(), ca.keyFile.c_str());
    auto s = std::unique_ptr<TestServer>(new TestServer(std::move(server), true));
    s->start();
    return s;
}

void TestServer::start()
{
    // One handler for every path, set before the server runs: handlers must not be
    // added while its threads read them.
    server_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        std::unique_lock lock(mutex_);
        ++hits_[req.path];
        auto it = routes_.find(req.path);
        if (it == routes_.end()) {
            res.status = 404;
            return;
        }
        switch (it->second.kind) {
        case Route::Kind::content:
            res.status = it->second.status;
            res.set_content(it->second.body, it->second.contentType.c_str());
            break;
        case Route::Kind::redirect: res.set_redirect(it->second.body); break;
        case Route::Kind::hold:
            // The wait gives up the mutex, so other requests and the test's own calls go on while
            // this one is held. If release() already ran, the predicate is true and the answer
            // comes at once.
            released_.wait(lock, [this] { return !open_; });
            res.status = 200;
            res.set_content("late", "text/plain");
            break;
        }
    });
    // The port is known before the thread starts, so baseURL() can read it without a lock.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Returns only once the server runs. Otherwise a stop() soon after could come before the loop
    // it is meant to end.
    while (!server_->is_running())
        std::this_thread::yield();
}

TestServer::~TestServer()
{
    release();
    server_->stop();
    thread_.join();
}

std::string TestServer::baseURL() const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void TestServer::route(const std::string &path, int status, std::string body, std::string contentType)
{
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::content, status, std::move(body), std::move(contentType)};
}

void TestServer::redirect(const std::string &path, const std::string &to)
{
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::redirect, 302, to, {}};
}

void TestServer::hold(const std::string &path)
{
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::hold, 200, {}, {}};
}

void TestServer::release()
{
    {
        std::lock_guard lock(mutex_);
        // Nothing sets this back to true, so one release() also lets through paths put on hold
        // later.
        open_ = false;
    }
    released_.notify_all();
}

int TestServer::hits(const std::string &path) const
{
    std::lock_guard lock(mutex_);
    auto it = hits_.find(path);
    return it == hits_.end() ? 0 : it->second;
}

}  // namespace platform::net::testing
