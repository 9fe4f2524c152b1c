/*
 * Runs one background thread that takes the newest pending request, reads its peaks and posts the
 * result to the executor. A shared generation counter decides both whether a taken request is
 * still worth reading and whether a posted result is delivered. Every load, every cancel and the
 * destructor bump that counter.
 */
#include "core/WaveformLoader.h"

#include <atomic>

#include "editor/WaveformPeaks.h"

namespace vorenta {

WaveformLoader::WaveformLoader(Executor& executor, Reader reader)
    : executor_(executor), reader_(std::move(reader)) {
    // With no Reader given, loop falls back to the editor's loadPeaks, so it never calls an empty
    // function.
    if (!reader_) {
        reader_ = [](const std::filesystem::path& file, int buckets, double start, double end) {
            return editor::loadPeaks(file, buckets, start, end);
        };
    }
    // The thread starts last, after reader_ is set, because loop reads it.
    thread_ = std::thread([this] { loop(); });
}

WaveformLoader::~WaveformLoader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    // Bumping the generation makes any posted task compare unequal and skip its callback. The task
    // holds its own shared_ptr to the counter, so it can still read it after the loader is gone.
    ++*generation_;  // anything already posted is dropped
    wake_.notify_one();
    thread_.join();
}

void WaveformLoader::load(std::filesystem::path file, int buckets, double start, double end,
                          Done done) {
    // The request carries the generation from its own increment, which makes it the newest. A
    // request still waiting in pending_ is simply overwritten.
    const unsigned long generation = ++*generation_;
    {
        std::lock_guard lock(mutex_);
        pending_ = Request{std::move(file), buckets, start, end, std::move(done), generation};
    }
    wake_.notify_one();
}

void WaveformLoader::cancel() {
    ++*generation_;
    std::lock_guard lock(mutex_);
    pending_.reset();
}

void WaveformLoader::loop() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_) return;
            request = std::move(*pending_);
            pending_.reset();
        }
        // A request taken just before a newer load or a cancel is not read at all.
        if (request.generation != generation_->load()) continue;
        std::vector<float> peaks;
        try {
            peaks = reader_(request.file, request.buckets, request.start, request.end);
        } catch (const std::exception&) {
            peaks.clear();  // an unreadable copy shows an empty waveform
        }
        // The check is made again on the owner thread, because a newer request may arrive while
        // this one is being read.
        executor_.post([generation = generation_, wanted = request.generation,
                        done = std::move(request.done), peaks = std::move(peaks)]() mutable {
            if (generation->load() == wanted && done) done(std::move(peaks));
        });
    }
}

}  // namespace vorenta
