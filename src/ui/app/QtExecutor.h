#pragma once
// The controller's executor on the desktop: a task posted from any thread runs on the thread of
// `context` (the GUI thread) through a queued call, in posting order.
#include <QObject>
#include <QPointer>

#include "core/Executor.h"

namespace vorenta::ui {

class QtExecutor final : public Executor {
public:
    // Tasks run in `context`'s thread while it exists; those arriving after it is gone are
    // dropped.
    explicit QtExecutor(QObject* context) : context_(context) {}
    void post(std::function<void()> task) override;

private:
    QPointer<QObject> context_;
};

}  // namespace vorenta::ui
