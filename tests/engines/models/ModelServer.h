#pragma once
// A model server on 127.0.0.1 for the downloader tests: serves files from a table that a test can
// change while it runs, with a chosen status or delay per path, and counts what was asked.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"

namespace vorenta::test {

class ModelServer {
public:
    struct File {
        std::string body;
        int status = 200;
        std::chrono::milliseconds delay{0};
        // Sent slowly in small pieces for this long (a transfer that is still running).
        std::chrono::milliseconds trickle{0};
    };

    ModelServer() {
        server_.server().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            File file;
            bool found;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(req.path);
                auto it = files_.find(req.path);
                found = it != files_.end();
                if (found) file = it->second;
            }
            const int now = ++inFlight_;
            for (int peak = peak_; now > peak && !peak_.compare_exchange_weak(peak, now);) {
            }
            std::this_thread::sleep_for(file.delay);
            if (!found) {
                res.status = 404;
            } else if (file.trickle.count() > 0) {
                const auto until = std::chrono::steady_clock::now() + file.trickle;
                res.set_chunked_content_provider(
                    "application/octet-stream", [until](size_t, httplib::DataSink& sink) {
                        if (std::chrono::steady_clock::now() >= until) {
                            sink.done();
                            return true;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return sink.write("x", 1);
                    });
            } else {
                res.status = file.status;
                res.set_content(file.body, "application/octet-stream");
            }
            --inFlight_;
        });
        server_.start();
    }

    // Serves `body` at `path` (a path starting with "/").
    void serve(const std::string& path, File file) {
        std::lock_guard lock(mutex_);
        files_[path] = std::move(file);
    }
    void put(const std::string& path, const std::string& body) { serve(path, File{body}); }

    std::string url(const std::string& path = "") const { return server_.url(path); }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // The most requests handled at one time.
    int peakConcurrency() const { return peak_; }

private:
    std::mutex mutex_;
    std::map<std::string, File> files_;
    std::vector<std::string> requests_;
    std::atomic<int> inFlight_{0};
    std::atomic<int> peak_{0};
    LoopbackServer server_;  // last: stops before the table goes
};

}  // namespace vorenta::test
