#pragma once
// Loads the waveform of a popover's window off the owner thread. Only the newest request matters:
// a request replaces one not yet started, and the result of any request that is no longer the
// newest (the popover moved on or closed) is dropped instead of delivered. Results arrive on the
// owner thread through the executor.
//
// Threads: load/cancel and the destructor on the owner thread; decoding on the loader's own
// thread. The destructor waits for a decode in progress (a popover window is seconds of audio).
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/Executor.h"

namespace vorenta {

class WaveformLoader {
public:
    // Called on the owner thread with the peaks (empty when the file cannot be read).
    using Done = std::function<void(std::vector<float> peaks)>;
    // How peaks are read; default: loadPeaks of the editor.
    using Reader = std::function<std::vector<float>(const std::filesystem::path& file, int buckets,
                                                    double start, double end)>;

    explicit WaveformLoader(Executor& executor, Reader reader = {});
    ~WaveformLoader();
    WaveformLoader(const WaveformLoader&) = delete;
    WaveformLoader& operator=(const WaveformLoader&) = delete;

    // Peaks of [start, end) of `file` in `buckets` buckets; supersedes every earlier request.
    void load(std::filesystem::path file, int buckets, double start, double end, Done done);
    // Drops every request not yet delivered.
    void cancel();

private:
    struct Request {
        std::filesystem::path file;
        int buckets = 0;
        double start = 0, end = 0;
        Done done;
        unsigned long generation = 0;
    };
    void loop();

    Executor& executor_;
    Reader reader_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;
    bool stopping_ = false;
    // The newest generation; read on both threads.
    std::shared_ptr<std::atomic<unsigned long>> generation_ =
        std::make_shared<std::atomic<unsigned long>>(0);
    std::thread thread_;
};

}  // namespace vorenta
