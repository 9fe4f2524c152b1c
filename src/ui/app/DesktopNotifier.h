#pragma once
// The completion notice through the freedesktop notification service on the session bus. When
// there is no bus or no service, nothing is posted and nothing is reported.
#include "core/CompletionNotifier.h"

namespace vorenta::ui {

class DesktopNotifier final : public CompletionNotifier {
public:
    // True while one of the application's windows has the focus.
    bool applicationIsActive() const override;
    // Sends org.freedesktop.Notifications.Notify without waiting for the answer.
    void post(const UserNotification& notification) override;
    // Whether a notification service answers on the session bus now.
    static bool serviceAvailable();
};

}  // namespace vorenta::ui
