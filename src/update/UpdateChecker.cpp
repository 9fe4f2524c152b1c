/*
 * Runs one update check from start to finish: it records the attempt time, fetches the feed over
 * HTTP, decodes it, compares versions, and shows at most one alert through UpdateAlerts.
 * checkForUpdatesIfNeeded runs a silent check only when checking is enabled and the interval since
 * the last attempt has passed. A silent check shows only the newer-version alert. The feed
 * address, the version and the clock can be replaced through Options.
 */
#include "update/UpdateChecker.h"

#include <cstdlib>

#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "platform/Version.h"

namespace vorenta {

namespace {

// libcurl's code for a body over its limit (CURLE_FILESIZE_EXCEEDED), as HttpClient reports it.
constexpr int kFeedTooLarge = 63;

std::string configuredFeedAddress() {
    const char* server = std::getenv("VORENTA_UPDATE_SERVER");
    std::string base = server ? server : "";
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base.empty() ? std::string() : base + "/download/version.json";
}

}  // namespace

UpdateChecker::UpdateChecker(UserDefaults& defaults, UpdateAlerts& alerts)
    : UpdateChecker(defaults, alerts, Options()) {}

UpdateChecker::UpdateChecker(UserDefaults& defaults, UpdateAlerts& alerts, Options options)
    : defaults_(defaults),
      alerts_(alerts),
      versionURL_(options.versionURL.empty() ? configuredFeedAddress() : options.versionURL),
      currentVersion_(options.currentVersion.empty() ? applicationVersion()
                                                     : options.currentVersion),
      timeoutSeconds_(options.timeoutSeconds),
      now_(std::move(options.now)) {}

double UpdateChecker::now() const {
    // An injected clock wins; otherwise the value is seconds since the epoch, which is what the
    // stored timestamp holds.
    if (now_) return now_();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool UpdateChecker::isDue() const {
    // Unset settings mean checking is on and the last check was at time 0, so a first run is due.
    if (!defaults_.boolValue(checkForUpdatesKey).value_or(true)) return false;
    const double last = defaults_.doubleValue(lastUpdateCheckTimestampKey).value_or(0.0);
    return now() - last >= checkInterval;
}

UpdateChecker::Outcome UpdateChecker::checkForUpdatesIfNeeded() {
    if (!isDue()) return Outcome::notChecked;
    return checkForUpdates(true);
}

void UpdateChecker::recordAttempt() {
    defaults_.setDouble(lastUpdateCheckTimestampKey, now());
}

UpdateChecker::FeedFetch UpdateChecker::fetchFeed(const std::string& versionURL,
                                                  double timeoutSeconds) {
    FeedFetch fetched;
    if (versionURL.empty()) {
        fetched.noServer = true;
        return fetched;
    }
    try {
        HttpRequest request;
        request.url = versionURL;
        request.timeoutSeconds = timeoutSeconds;
        request.noCache = true;
        request.maxBodyBytes = kMaxFeedBytes;
        fetched.body = HttpClient::send(request).body;
    } catch (const VorentaError& e) {
        // A failure leaves an empty body, which conclude reads as a network failure; failures that
        // are not named leave the reason empty and get the generic message.
        fetched.body.clear();
        // A refused redirect or an oversized feed is named; other failures are the network's.
        if (HttpClient::isRefusedRedirect(e) || e.code() == kFeedTooLarge)
            fetched.failureReason = e.description();
    }
    return fetched;
}

UpdateChecker::Outcome UpdateChecker::checkForUpdates(bool silent) {
    // The attempt is recorded before the fetch, so a failed check also waits a full interval
    // before the next automatic one.
    recordAttempt();
    return conclude(fetchFeed(versionURL_, timeoutSeconds_), silent);
}

UpdateChecker::Outcome UpdateChecker::conclude(const FeedFetch& fetched, bool silent) {
    lastInfo_.reset();
    if (fetched.noServer) {
        if (!silent) alerts_.showAlert(failureAlert());
        return Outcome::noServer;
    }
    lastFailureReason_ = fetched.failureReason;
    if (fetched.body.empty()) {
        if (!silent) alerts_.showAlert(failureAlert(lastFailureReason_));
        return Outcome::networkFailure;
    }
    const std::optional<UpdateInfo> info = UpdateInfo::decode(fetched.body);
    // A feed that does not decode returns without any alert, even when the check is not silent.
    if (!info) return Outcome::malformedFeed;
    lastInfo_ = info;
    if (isNewer(info->version, currentVersion_)) {
        // A newer version is announced even on a silent check.
        announce(*info);
        return Outcome::newerVersion;
    }
    if (!silent) alerts_.showAlert(upToDateAlert());
    return Outcome::upToDate;
}

void UpdateChecker::announce(const UpdateInfo& info) {
    const int choice = alerts_.showAlert(newerVersionAlert(info));
    // Only a web page may be opened: a feed naming javascript:, file: or any other scheme must
    // not make the desktop run or open something local.
    if (choice == 0 && HttpClient::isWebAddress(info.url)) alerts_.openAddress(info.url);
}

UpdateAlert UpdateChecker::newerVersionAlert(const UpdateInfo& info) {
    UpdateAlert a;
    a.style = UpdateAlert::Style::informational;
    a.messageText = "新しいバージョンがあります";
    a.informativeText = "Vorenta " + info.version + " が利用可能です。";
    if (info.notes) a.informativeText += "\n" + *info.notes;
    a.buttons = {"ダウンロード", "後で"};
    return a;
}

UpdateAlert UpdateChecker::upToDateAlert() {
    return {UpdateAlert::Style::standard, "最新版です", "Vorenta は最新バージョンです。", {"OK"}};
}

UpdateAlert UpdateChecker::failureAlert(const std::string& reason) {
    return {UpdateAlert::Style::warning,
            "更新を確認できませんでした",
            reason.empty() ? std::string("ネットワーク接続を確認してください。") : reason,
            {"OK"}};
}

}  // namespace vorenta
