#pragma once
// A loopback stand-in for the mail-list service: it answers POST /api/v2/list/<id>/subscribe
// with the status and body a test sets, and keeps every request it received (path,
// content type, body bytes). Plain HTTP on 127.0.0.1, a free port.

#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mail_list_testing {

struct Received {
    std::string method;
    std::string path;
    std::string contentType;
    std::string body;
};

class MailListPeer {
public:
    MailListPeer()
    {
        server_.Post(R"(/api/v2/list/([^/]+)/subscribe)", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard lock(mutex_);
            received_.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
            res.status = status_;
            res.set_content(answer_, "application/json");
            changed_.notify_all();
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~MailListPeer()
    {
        server_.stop();
        thread_.join();
    }
    // "http://127.0.0.1:<port>/api/"
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/"; }
    void answer(int status, std::string body)
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        answer_ = std::move(body);
    }
    std::vector<Received> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int status_ = 200;
    std::string answer_ = "[]";
    std::vector<Received> received_;
};

// Runs `jq -S -c .` over `json` and gives its output without the final line feed.
inline std::string jqCompact(const std::string &json)
{
    char name[] = "/tmp/mail-list-body-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return "<no temporary file>";
    (void)!write(fd, json.data(), json.size());
    close(fd);
    std::string out;
    if (FILE *p = popen((std::string("jq -S -c . ") + name + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    unlink(name);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// `body` with `key` shown as <key>, so that a failing test never prints the key; a
// note instead when the key is not there exactly once.
inline std::string withoutKey(std::string body, const std::string &key)
{
    const auto at = body.find(key);
    if (key.empty() || at == std::string::npos || body.find(key, at + 1) != std::string::npos)
        return "<key missing or repeated>";
    return body.replace(at, key.size(), "<key>");
}

}  // namespace mail_list_testing
