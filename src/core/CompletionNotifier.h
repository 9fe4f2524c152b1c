#pragma once
// The user notification posted when a run completes while the application is in the background.
// The desktop sends a freedesktop notification; the command line posts nothing.
#include <string>

namespace vorenta {

struct UserNotification {
    std::string identifier;  // a new UUID string per notification
    std::string title;
    std::string body;
};

class CompletionNotifier {
public:
    virtual ~CompletionNotifier() = default;
    // True while the application is the active one; a completed run then posts nothing.
    virtual bool applicationIsActive() const = 0;
    // Delivers at once with the default sound; failures are the notifier's own business.
    virtual void post(const UserNotification& notification) = 0;
};

// For front ends without a notification centre: always active, never posts.
class SilentNotifier final : public CompletionNotifier {
public:
    bool applicationIsActive() const override { return true; }
    void post(const UserNotification&) override {}
};

}  // namespace vorenta
