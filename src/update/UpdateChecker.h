#pragma once
// Asks the update server for the newest release and tells the user when it is newer than the
// running version: on its own at most every 12 hours (silent unless there is news), or when the
// user asks ("アップデートを確認…"), then also reporting "up to date" and network failures.
//
// Persistent state, in the user-defaults store:
//   "TranscriptionSettings.checkForUpdatesKey"        bool, default true: automatic checks on
//   "TranscriptionSettings.lastUpdateCheckTimestamp"  seconds since 1970, default 0: last attempt
//
// Threads: checkForUpdates blocks for the request (at most the time-out, 5 s) and suits the command
// line. The desktop splits a check in three so that its interface thread never waits and nothing
// but that thread writes settings or shows alerts: isDue and recordAttempt there, fetchFeed on a
// worker thread (it touches no state), conclude back there (alerts through UpdateAlerts).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "update/UpdateAlerts.h"
#include "update/UpdateInfo.h"

namespace vorenta {

class UserDefaults;

class UpdateChecker {
public:
    static constexpr const char* checkForUpdatesKey = "TranscriptionSettings.checkForUpdatesKey";
    static constexpr const char* lastUpdateCheckTimestampKey =
        "TranscriptionSettings.lastUpdateCheckTimestamp";
    static constexpr double checkInterval = 43200.0;  // seconds (12 hours)

    enum class Outcome {
        notChecked,      // automatic checks off, or checked less than 12 hours ago
        newerVersion,    // the announcement was shown
        upToDate,        // shown only when not silent
        networkFailure,  // transport error or empty answer; shown only when not silent
        malformedFeed,   // ignored in both modes
        noServer,        // no feed address configured; shown like a network failure
    };

    struct Options {
        // The feed's address; empty = VORENTA_UPDATE_SERVER + "/download/version.json" (and no
        // check at all when that variable is unset).
        std::string versionURL;
        std::string currentVersion;  // empty = applicationVersion()
        double timeoutSeconds = 5.0;
        std::function<double()> now;  // seconds since 1970; empty = the system clock
    };

    UpdateChecker(UserDefaults& defaults, UpdateAlerts& alerts);
    UpdateChecker(UserDefaults& defaults, UpdateAlerts& alerts, Options options);

    // The automatic check at start: when enabled and at least 12 hours have passed since the last
    // attempt, a silent check; otherwise nothing.
    Outcome checkForUpdatesIfNeeded();

    // The phases of one check.
    struct FeedFetch {
        bool noServer = false;      // no feed address configured
        std::string body;           // empty after a transport failure or an empty answer
        std::string failureReason;  // a refused redirect or an oversized feed, named
    };
    // Automatic checks are on and the last attempt is at least 12 hours old.
    bool isDue() const;
    // Records the attempt's time (so that a failed check also waits 12 hours).
    void recordAttempt();
    // GETs the feed bypassing caches. Blocks up to the time-out; safe on any thread.
    static FeedFetch fetchFeed(const std::string& versionURL, double timeoutSeconds);
    // Decodes what was fetched, compares versions and shows the alert the outcome calls for.
    Outcome conclude(const FeedFetch& fetched, bool silent);
    double timeoutSeconds() const { return timeoutSeconds_; }

    // One check. Records the attempt's time first (so a failed check also waits 12 hours), then
    // GETs the feed bypassing caches, decodes it and compares versions. The HTTP status is not
    // examined: whatever body arrives is decoded.
    Outcome checkForUpdates(bool silent);

    // The feed address the checker uses; empty when none is configured.
    const std::string& versionURL() const { return versionURL_; }
    // The feed the last check decoded, if any.
    const std::optional<UpdateInfo>& lastInfo() const { return lastInfo_; }

    // Why the last check could not read the feed when the reason is not the network: a refused
    // redirect or a feed over kMaxFeedBytes (its Japanese description). Empty otherwise.
    const std::string& lastFailureReason() const { return lastFailureReason_; }

    // The most feed bytes read, after decoding; a longer feed is a failure (the transfer stops).
    static constexpr std::size_t kMaxFeedBytes = 1u << 20;

    // The alerts' contents, exposed for the desktop and the command line.
    static UpdateAlert newerVersionAlert(const UpdateInfo& info);
    static UpdateAlert upToDateAlert();
    // With a reason (see lastFailureReason()) the alert says it instead of pointing at the
    // network connection.
    static UpdateAlert failureAlert(const std::string& reason = {});

private:
    double now() const;
    void announce(const UpdateInfo& info);

    UserDefaults& defaults_;
    UpdateAlerts& alerts_;
    std::string versionURL_;
    std::string currentVersion_;
    double timeoutSeconds_;
    std::function<double()> now_;
    std::optional<UpdateInfo> lastInfo_;
    std::string lastFailureReason_;
};

}  // namespace vorenta
