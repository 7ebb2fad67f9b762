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
        std::ofstream ext(dir / "server.ext");
        ext << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\n";
    }
    const std::string d = dir.string();
    const std::string curve = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string commands[] = {
        "openssl req -x509" + curve + " -keyout '" + d + "/ca.key' -out '" + d
            + "/ca.pem' -days 2 -subj '/CN=Vantor Test CA' -addext 'basicConstraints=critical,CA:TRUE'"
              " -addext 'keyUsage=critical,keyCertSign,cRLSign'",
        "openssl req" + curve + " -keyout '" + d + "/server.key' -out '" + d + "/server.csr' -subj '/CN=127.0.0.1'",
        "openssl x509 -req -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d + "/ca.key'"
            + " -CAcreateserial -out '" + d + "/server.pem' -days 2 -extfile '" + d + "/server.ext'",
    };
    for (const auto &command : commands) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
            return std::unexpected("failed: " + command);
    }
    return ca;
}

TemporaryCA::TemporaryCA()
{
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
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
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
    {
        std::lock_guard lock(mutex_);
        const bool known = routes_.contains(path);
        routes_[path] = Route{status, std::move(body), std::move(contentType)};
        if (known)
            return;  // the handler below serves the new content
    }
    server_->Get(path, [this, path](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(mutex_);
        ++hits_[path];
        const Route &route = routes_.at(path);
        res.status = route.status;
        res.set_content(route.body, route.contentType.c_str());
    });
}

void TestServer::redirect(const std::string &path, const std::string &to)
{
    server_->Get(path, [this, path, to](const httplib::Request &, httplib::Response &res) {
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
        }
        res.set_redirect(to);
    });
}

void TestServer::hold(const std::string &path)
{
    server_->Get(path, [this, path](const httplib::Request &, httplib::Response &res) {
        std::unique_lock lock(mutex_);
        ++hits_[path];
        released_.wait(lock, [this] { return !open_; });
        res.status = 200;
        res.set_content("late", "text/plain");
    });
}

void TestServer::release()
{
    {
        std::lock_guard lock(mutex_);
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
