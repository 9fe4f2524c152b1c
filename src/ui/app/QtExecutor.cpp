#include "app/QtExecutor.h"

#include <QMetaObject>

namespace vorenta::ui {

void QtExecutor::post(std::function<void()> task) {
    // A queued invocation keeps the order of posting and never runs inline, even when posted from
    // the GUI thread itself.
    QObject* context = context_.data();
    if (!context) return;
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

}  // namespace vorenta::ui
