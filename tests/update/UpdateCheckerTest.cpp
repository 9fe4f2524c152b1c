/*
 * Tests the update checker: how it compares versions, how it decodes the JSON feed, when an
 * automatic check runs, which outcome and alert each server answer produces, and how it treats
 * failures and download addresses. The fixture runs a loopback HTTP server whose handler counts
 * hits, records the request's Cache-Control header and answers with the fixture's current feed_
 * and status_. Each case sets those fields, clears alerts_, and then builds a fresh checker, so
 * nothing from one case carries into the next. Settings go to a UserDefaults store next to a
 * test::Sandbox, and RecordingAlerts captures every alert.
 */
#include "update/UpdateChecker.h"

#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackServer.h"
#include "Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/Version.h"

namespace vorenta {
namespace {

using Outcome = UpdateChecker::Outcome;

// Read together, the cases expect a numeric comparison part by part, with a missing part counting
// as zero ("2.0" is not newer than "2"). A part that is not all digits ("x", an empty part,
// "2-beta") also appears to count as zero, so "1.x.1" beats "1.0" while "1.x" does not.
TEST(UpdateVersionTest, ComparesDotSeparatedNumbers) {
    struct Case {
        const char* remote;
        const char* local;
        bool newer;
    } cases[] = {
        {"1.2.0", "1.2", false}, {"1.2.1", "1.2", true},     {"1.10", "1.9", true},
        {"1.9", "1.10", false},  {"2.0", "2", false},        {"1.x", "1.0", false},
        {"1.x.1", "1.0", true},  {"1.x", "0.9", true},       {"1..3", "1.3", false},
        {"", "0.0.0", false},    {"0.0.1", "", true},        {"1.2.3", "1.2.3", false},
        {"3", "2.99.99", true},  {"1.2-beta", "1.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
}

// A valid feed needs string "version" and "url" values, and "notes" is optional. Unknown keys such
// as "extra" are ignored, and non-UTF-8-safe text like "修正" must pass through unchanged.
TEST(UpdateVersionTest, DecodesTheFeed) {
    auto info =
        UpdateInfo::decode(R"({"version":"1.3","url":"https://x/dl","notes":"修正","extra":1})");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "1.3");
    EXPECT_EQ(info->url, "https://x/dl");
    EXPECT_EQ(info->notes, "修正");
    info = UpdateInfo::decode(R"({"version":"1.3","url":"https://x/dl"})");
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->notes);
    // Each of these is rejected: an empty or non-JSON body, a non-object, a missing url, a numeric
    // version, or notes that are not a string.
    for (const char* bad : {"", "<html>404</html>", "[]", R"({"version":"1.3"})",
                            R"({"version":1.3,"url":"https://x"})",
                            R"({"version":"1.3","url":"https://x","notes":5})"})
        EXPECT_FALSE(UpdateInfo::decode(bad)) << bad;
}

// Records the alerts and answers them with a chosen button.
struct RecordingAlerts : UpdateAlerts {
    // The index returned from showAlert for every alert. In the download test, 0 selects "ダウンロード"
    // and 1 selects "後で".
    int choice = 0;
    std::vector<UpdateAlert> shown;
    std::vector<std::string> opened;
    int showAlert(const UpdateAlert& a) override {
        shown.push_back(a);
        return choice;
    }
    void openAddress(const std::string& url) override { opened.push_back(url); }
};

class UpdateCheckerTest : public ::testing::Test {
protected:
    // The route is registered before start() so that the first request already finds it.
    void SetUp() override {
        server_.server().Get("/download/version.json",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 // The handler runs on the server's thread, which is why hits_ is
                                 // atomic.
                                 ++hits_;
                                 cacheControl_ = req.get_header_value("Cache-Control");
                                 res.status = status_;
                                 res.set_content(feed_, "application/json");
                             });
        server_.start();
    }

    // An empty url means the fixture's own feed. With currentVersion "1.2", the default feed's
    // "1.2.1" gives newerVersion.
    UpdateChecker checker(const std::string& url = "") {
        UpdateChecker::Options o;
        o.versionURL = url.empty() ? server_.url("/download/version.json") : url;
        o.currentVersion = "1.2";
        // A 0.3 s limit lets the 700 ms /slow handler prove that the timeout cuts the request
        // short.
        o.timeoutSeconds = 0.3;
        // An injected clock makes the stored timestamps exactly equal to now_.
        o.now = [this] { return now_; };
        return UpdateChecker(defaults_, alerts_, o);
    }

    test::Sandbox box_;
    UserDefaults defaults_;
    RecordingAlerts alerts_;
    test::LoopbackServer server_;
    std::atomic<int> hits_{0};
    std::string cacheControl_;
    // The default answer is newer than 1.2, so any check that reaches the server returns
    // newerVersion.
    std::string feed_ = R"({"version":"1.2.1","url":"https://example.com/dl"})";
    int status_ = 200;
    double now_ = 1'800'000'000.0;
};

// Case loop for the automatic check: it runs only when the setting is on or absent and at least 12
// hours have passed since the last attempt.
TEST_F(UpdateCheckerTest, AutomaticCheckRunsOnlyWhenEnabledAndTwelveHoursHavePassed) {
    struct Case {
        std::optional<bool> enabled;  // nothing stored = the default, on
        double hoursAgo;
        bool checks;
    } cases[] = {
        {std::nullopt, 11.0, false}, {std::nullopt, 11.99, false}, {std::nullopt, 12.0, true},
        {true, 13.0, true},          {false, 13.0, false},         {std::nullopt, 1e6, true},
    };
    for (const auto& c : cases) {
        if (c.enabled)
            defaults_.setBool(UpdateChecker::checkForUpdatesKey, *c.enabled);
        else
            defaults_.remove(UpdateChecker::checkForUpdatesKey);
        // For example, hoursAgo 12.0 stores now_ − 43200 s and a check runs, while 11.99 stores
        // now_ − 43164 s and none does, so the boundary counts as due.
        const double last = now_ - c.hoursAgo * 3600.0;
        defaults_.setDouble(UpdateChecker::lastUpdateCheckTimestampKey, last);
        const int before = hits_;
        alerts_ = {};
        const Outcome o = checker().checkForUpdatesIfNeeded();
        EXPECT_EQ(hits_ - before, c.checks ? 1 : 0) << c.hoursAgo;
        EXPECT_EQ(o, c.checks ? Outcome::newerVersion : Outcome::notChecked) << c.hoursAgo;
        // The attempt's time is stored, read back from disk.
        EXPECT_EQ(UserDefaults().doubleValue(UpdateChecker::lastUpdateCheckTimestampKey),
                  c.checks ? now_ : last);
    }
    // A fresh store (never checked) checks at once.
    defaults_.remove(UpdateChecker::lastUpdateCheckTimestampKey);
    defaults_.remove(UpdateChecker::checkForUpdatesKey);
    EXPECT_EQ(checker().checkForUpdatesIfNeeded(), Outcome::newerVersion);
    // The feed request asks not to be served from a cache.
    EXPECT_EQ(cacheControl_, "no-cache");
}

// Silent mode alerts only about a newer version, while an asked check also reports being up to
// date or a network failure. A malformed feed raises no alert in either mode. A 500 with a text
// body counts as malformed, but an empty 200 body counts as a network failure.
TEST_F(UpdateCheckerTest, OutcomesAndAlertsDependOnTheFeedAndTheMode) {
    struct Case {
        const char* name;
        std::string feed;
        int status;
        bool silent;
        Outcome outcome;
        const char* message;  // nullptr = no alert
        const char* informative;
    } cases[] = {
        {"newer with notes", R"({"version":"1.2.1","url":"https://e/dl","notes":"速くなりました"})",
         200, true, Outcome::newerVersion, "新しいバージョンがあります",
         "Vorenta 1.2.1 が利用可能です。\n速くなりました"},
        {"newer without notes", R"({"version":"1.10","url":"https://e/dl"})", 200, false,
         Outcome::newerVersion, "新しいバージョンがあります", "Vorenta 1.10 が利用可能です。"},
        {"same, silent", R"({"version":"1.2.0","url":"https://e/dl"})", 200, true,
         Outcome::upToDate, nullptr, nullptr},
        {"same, asked", R"({"version":"1.2.0","url":"https://e/dl"})", 200, false,
         Outcome::upToDate, "最新版です", "Vorenta は最新バージョンです。"},
        {"malformed, silent", "<html>oops</html>", 200, true, Outcome::malformedFeed, nullptr,
         nullptr},
        {"malformed, asked", R"({"version":"9"})", 200, false, Outcome::malformedFeed, nullptr,
         nullptr},
        {"error page, asked", "Internal Server Error", 500, false, Outcome::malformedFeed, nullptr,
         nullptr},
        {"empty answer, silent", "", 200, true, Outcome::networkFailure, nullptr, nullptr},
        {"empty answer, asked", "", 200, false, Outcome::networkFailure,
         "更新を確認できませんでした", "ネットワーク接続を確認してください。"},
    };
    for (const auto& c : cases) {
        feed_ = c.feed;
        status_ = c.status;
        alerts_ = {};
        EXPECT_EQ(checker().checkForUpdates(c.silent), c.outcome) << c.name;
        if (!c.message) {
            EXPECT_TRUE(alerts_.shown.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(alerts_.shown.size(), 1u) << c.name;
        EXPECT_EQ(alerts_.shown[0].messageText, c.message) << c.name;
        EXPECT_EQ(alerts_.shown[0].informativeText, c.informative) << c.name;
    }
}

TEST_F(UpdateCheckerTest, DeadOrSlowServerAlertsOnlyWhenAsked) {
    // A server is started and destroyed inside the block, which leaves a port with nothing
    // expected to listen on it.
    int deadPort;
    {
        test::LoopbackServer dead;
        dead.start();
        deadPort = dead.port();
    }
    server_.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        res.set_content(R"({"version":"9","url":"https://e"})", "application/json");
    });
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(deadPort) + "/download/version.json",
        server_.url("/slow")};
    for (const auto& url : urls) {
        for (bool silent : {true, false}) {
            alerts_ = {};
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(checker(url).checkForUpdates(silent), Outcome::networkFailure) << url;
            // A 650 ms bound sits below the 700 ms sleep, so passing shows the timeout ended the
            // request rather than the server's answer.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(650));
            ASSERT_EQ(alerts_.shown.size(), silent ? 0u : 1u) << url;
            if (!silent) {
                EXPECT_EQ(alerts_.shown[0].messageText, "更新を確認できませんでした");
                EXPECT_EQ(alerts_.shown[0].style, UpdateAlert::Style::warning);
            }
            // The attempt counts even though it failed.
            EXPECT_EQ(defaults_.doubleValue(UpdateChecker::lastUpdateCheckTimestampKey), now_);
        }
    }
}

// An 8 MiB body (8u << 20 = 8,388,608 bytes) and a redirect to a file: address must both fail fast
// with a specific reason. That reason becomes the alert's informative text in place of the
// network-connection hint.
TEST_F(UpdateCheckerTest, OversizedFeedsAndRefusedRedirectsSayWhatWentWrong) {
    server_.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
        // Compresses to a few kilobytes on the wire; only the decoded size counts.
        res.set_content(std::string(8u << 20, ' '), "application/json");
    });
    server_.server().Get("/to-disk", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
    struct Case {
        const char* path;
        const char* words;
    } cases[] = {
        {"/huge", "大きすぎます"},
        {"/to-disk", "転送を拒否しました"},
    };
    for (const auto& c : cases) {
        alerts_ = {};
        UpdateChecker::Options o;
        o.versionURL = server_.url(c.path);
        o.currentVersion = "1.2";
        // The timeout is set high so that only the size cap or the redirect refusal can end these
        // requests within the 2 s bound.
        o.timeoutSeconds = 5;  // a limit that is never reached: the cap stops the transfer
        UpdateChecker check(defaults_, alerts_, o);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(check.checkForUpdates(false), Outcome::networkFailure) << c.path;
        EXPECT_NE(check.lastFailureReason().find(c.words), std::string::npos)
            << check.lastFailureReason();
        ASSERT_EQ(alerts_.shown.size(), 1u);
        EXPECT_EQ(alerts_.shown[0].informativeText, check.lastFailureReason());
        EXPECT_EQ(alerts_.shown[0].informativeText.find("ネットワーク接続"), std::string::npos);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    }
}

// Only http and https addresses are opened, and only when the first button is chosen. Script,
// file, bare path and empty addresses show the alert but open nothing.
TEST_F(UpdateCheckerTest, DownloadOpensOnlyWebAddresses) {
    struct Case {
        const char* url;
        int choice;
        bool opens;
    } cases[] = {
        {"https://example.com/vorenta.deb", 0, true},
        {"http://example.com/dl", 0, true},
        {"https://example.com/dl", 1, false},  // "後で"
        {"javascript:alert(1)", 0, false},
        {"file:///usr/bin/xterm", 0, false},
        {"/etc/passwd", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        // The url is spliced into the JSON unescaped, so each case address must contain no quote
        // or backslash.
        feed_ = std::string(R"({"version":"2.0","url":")") + c.url + "\"}";
        alerts_ = {};
        alerts_.choice = c.choice;
        EXPECT_EQ(checker().checkForUpdates(false), Outcome::newerVersion) << c.url;
        ASSERT_EQ(alerts_.shown.size(), 1u);
        EXPECT_EQ(alerts_.shown[0].buttons, (std::vector<std::string>{"ダウンロード", "後で"}));
        EXPECT_EQ(alerts_.opened,
                  c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.url;
    }
}

// The environment variable is saved first and restored at the end, so other tests see the value
// they had before.
TEST_F(UpdateCheckerTest, FeedAddressComesFromTheEnvironment) {
    const char* saved = std::getenv("VORENTA_UPDATE_SERVER");
    const std::optional<std::string> restore =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    unsetenv("VORENTA_UPDATE_SERVER");
    {
        // With no variable and no versionURL option, the checker has no address. It returns
        // noServer without a request, alerting only when asked.
        UpdateChecker c(defaults_, alerts_);
        EXPECT_TRUE(c.versionURL().empty());
        EXPECT_EQ(c.checkForUpdates(true), Outcome::noServer);
        EXPECT_TRUE(alerts_.shown.empty());
        EXPECT_EQ(c.checkForUpdates(false), Outcome::noServer);
        ASSERT_EQ(alerts_.shown.size(), 1u);
        EXPECT_EQ(alerts_.shown[0].messageText, "更新を確認できませんでした");
    }
    // The trailing "/" must not produce a doubled slash in the derived feed address.
    setenv("VORENTA_UPDATE_SERVER", (server_.url() + "/").c_str(), 1);
    UpdateChecker c(defaults_, alerts_);
    EXPECT_EQ(c.versionURL(), server_.url("/download/version.json"));
    // No Options are passed, so the real application version decides whether "1.2.1" is newer.
    EXPECT_EQ(c.checkForUpdates(true),
              isNewer("1.2.1", applicationVersion()) ? Outcome::newerVersion : Outcome::upToDate);
    // Exactly one hit shows that the noServer checks never reached the server.
    EXPECT_EQ(hits_, 1);
    if (restore)
        setenv("VORENTA_UPDATE_SERVER", restore->c_str(), 1);
    else
        unsetenv("VORENTA_UPDATE_SERVER");
}

}  // namespace
}  // namespace vorenta
