/*
 * Fetches a version feed over HTTP, compares its version with the running one and shows the
 * matching alert through UpdateAlerts. checkForUpdatesIfNeeded lets the automatic check through
 * only when the setting allows it and checkInterval has passed since the last recorded attempt.
 * Each attempt first records its time and clears lastInfo_ and lastFailureReason_, so both
 * describe only the latest check. A silent check shows only the newer-version alert; a manual one
 * also reports failures and "up to date".
 */
#include "core/update/UpdateChecker.h"

#include <cstdlib>

#include "platform/Error.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"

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

// Empty option fields fall back to the environment's feed address and the application's own
// version.
UpdateChecker::UpdateChecker(UserDefaults& defaults, UpdateAlerts& alerts, Options options)
    : defaults_(defaults),
      alerts_(alerts),
      versionURL_(options.versionURL.empty() ? configuredFeedAddress() : options.versionURL),
      currentVersion_(options.currentVersion.empty() ? applicationVersion()
                                                     : options.currentVersion),
      timeoutSeconds_(options.timeoutSeconds),
      now_(std::move(options.now)) {}

// Times are seconds since the epoch; a supplied clock replaces the system clock.
double UpdateChecker::now() const {
    if (now_) return now_();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

UpdateChecker::Outcome UpdateChecker::checkForUpdatesIfNeeded() {
    // A missing setting counts as enabled. A missing timestamp counts as 0, so the first automatic
    // check is always due.
    if (!defaults_.boolValue(checkForUpdatesKey).value_or(true)) return Outcome::notChecked;
    const double last = defaults_.doubleValue(lastUpdateCheckTimestampKey).value_or(0.0);
    if (now() - last < checkInterval) return Outcome::notChecked;
    return checkForUpdates(true);
}

UpdateChecker::Outcome UpdateChecker::checkForUpdates(bool silent) {
    // The time is recorded before any network work, so a failed or malformed check also waits a
    // full interval before the next automatic one.
    defaults_.setDouble(lastUpdateCheckTimestampKey, now());
    lastInfo_.reset();
    lastFailureReason_.clear();

    if (versionURL_.empty()) {
        if (!silent) alerts_.showAlert(failureAlert());
        return Outcome::noServer;
    }
    std::string body;
    try {
        HttpRequest request;
        request.url = versionURL_;
        request.timeoutSeconds = timeoutSeconds_;
        request.noCache = true;
        request.maxBodyBytes = kMaxFeedBytes;
        body = HttpClient::send(request).body;
    } catch (const VorentaError& e) {
        body.clear();
        // Only a refused redirect and an oversized body keep their own description. Any other
        // error leaves the reason empty, and failureAlert then shows the generic network advice.
        if (HttpClient::isRefusedRedirect(e) || e.code() == kFeedTooLarge)
            lastFailureReason_ = e.description();
    }
    // An empty body counts as a network failure, whether it came from an exception or from a
    // successful response with no content.
    if (body.empty()) {
        if (!silent) alerts_.showAlert(failureAlert(lastFailureReason_));
        return Outcome::networkFailure;
    }

    const std::optional<UpdateInfo> info = UpdateInfo::decode(body);
    // A feed that does not decode returns without showing any alert, silent or not.
    if (!info) return Outcome::malformedFeed;
    lastInfo_ = info;
    if (isNewer(info->version, currentVersion_)) {
        announce(*info);
        return Outcome::newerVersion;
    }
    if (!silent) alerts_.showAlert(upToDateAlert());
    return Outcome::upToDate;
}

void UpdateChecker::announce(const UpdateInfo& info) {
    // The choice is the index of the pressed button, and 0 is "ダウンロード".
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
