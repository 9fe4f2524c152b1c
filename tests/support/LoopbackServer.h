#pragma once
// An HTTP server on 127.0.0.1 for the duration of one test: cpp-httplib on a free port, served on
// its own thread. Register handlers on server() before calling start(). Test executables that
// include this link vorenta_test_httplib.
#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorenta::test {

class LoopbackServer {
public:
    LoopbackServer() = default;
    ~LoopbackServer() { stop(); }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return server_; }

    // Binds a free port and starts serving. The socket is listening when this returns, so
    // requests made at once are queued rather than refused.
    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    void stop() {
        if (thread_.joinable()) {
            // stop() only acts on a running server; wait for the thread to get there.
            for (int i = 0; i < 5000 && !server_.is_running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            server_.stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace vorenta::test
