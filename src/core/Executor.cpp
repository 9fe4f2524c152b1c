/*
 * A mutex-guarded FIFO that any thread can post to and the owner thread drains.
 */
#include "core/Executor.h"

namespace vorenta {

void QueueExecutor::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

size_t QueueExecutor::runPending() {
    size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            // Each task is taken out under the lock but run outside it, so a task can post more
            // tasks.
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
}

size_t QueueExecutor::runFor(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wakeups and tasks posted before the wait began.
        ready_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
    }
    return runPending();
}

}  // namespace vorenta
