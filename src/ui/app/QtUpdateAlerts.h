#pragma once
// The update checker's alerts as message boxes on the GUI thread. The checker runs on a worker
// thread; each alert is handed to the GUI thread and the worker waits for the answer.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "update/UpdateAlerts.h"

namespace vorenta::ui {

class QtUpdateAlerts final : public UpdateAlerts {
public:
    // Alerts are modal over `window` and run in its thread.
    explicit QtUpdateAlerts(QWidget* window) : window_(window) {}
    int showAlert(const UpdateAlert& alert) override;
    void openAddress(const std::string& url) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace vorenta::ui
