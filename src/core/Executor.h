#pragma once
// How work done on the run's worker thread reaches the controller's owner thread. The desktop
// front end posts through a queued call of its event loop; the command line and the tests use
// QueueExecutor, drained by the owner thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vorenta {

class Executor {
public:
    virtual ~Executor() = default;
    // Schedules `task` to run later on the owner thread, in posting order. Callable from any
    // thread; never runs the task inline.
    virtual void post(std::function<void()> task) = 0;
};

// A FIFO of tasks run by whichever thread calls runPending/runFor (the owner thread).
class QueueExecutor final : public Executor {
public:
    void post(std::function<void()> task) override;

    // Runs every task queued so far (and those they post); returns how many ran.
    size_t runPending();

    // Waits up to `timeout` for a task, then runs what is queued. Returns how many ran.
    size_t runFor(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;  // guards the queue only; the tasks run without it
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

}  // namespace vorenta
