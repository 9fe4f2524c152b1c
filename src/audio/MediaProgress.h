#pragma once
// How a long media operation (the working copy of an hour of audio) reports how far it is and
// learns that it should stop. Both are optional; the callback runs on the operation's own thread.
#include <atomic>
#include <functional>

#include "platform/Error.h"

namespace vorenta {

struct MediaProgress {
    // Fraction of the operation done, 0–1, non-decreasing; called at most every few blocks.
    std::function<void(double)> progress;
    // Polled between blocks; when set the operation stops, removes what it wrote and throws
    // OperationCancelled.
    const std::atomic<bool>* cancel = nullptr;

    void report(double fraction) const {
        if (progress) progress(fraction);
    }
    void checkCancel() const {
        if (cancel && cancel->load()) throw OperationCancelled();
    }
};

}  // namespace vorenta
