// vorenta-cli check-update: asks the update server (VORENTA_UPDATE_SERVER) for the newest version.
// Exit status 0 when up to date, 10 when a newer version exists, 1 when the check failed.
#include <iostream>

#include "cli/CliCommand.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "update/UpdateChecker.h"

namespace vorenta::cli {

namespace {

constexpr int kExitNewerVersion = 10;

// Prints the announcement and the up-to-date notice on stdout; never opens anything. The
// failure alert is left to the exit status and its stderr line.
class PrintingAlerts : public UpdateAlerts {
public:
    int showAlert(const UpdateAlert& alert) override {
        if (alert.style == UpdateAlert::Style::warning) return 0;
        std::cout << alert.messageText << "\n" << alert.informativeText << "\n";
        return 1;  // "後で" / "OK": the command line opens no browser
    }
    void openAddress(const std::string&) override {}
};

int runCheckUpdate(const std::vector<std::string>& args) {
    if (!args.empty()) return fail("使い方: vorenta-cli check-update", kExitUsage);
    UserDefaults defaults;
    PrintingAlerts alerts;
    UpdateChecker checker(defaults, alerts);
    switch (checker.checkForUpdates(false)) {
        case UpdateChecker::Outcome::newerVersion: {
            const std::string& url = checker.lastInfo()->url;
            if (HttpClient::isWebAddress(url)) std::cout << "ダウンロード: " << url << "\n";
            return kExitNewerVersion;
        }
        case UpdateChecker::Outcome::upToDate:
            return kExitOK;
        case UpdateChecker::Outcome::noServer:
            return fail("アップデートサーバーが設定されていません (VORENTA_UPDATE_SERVER)");
        case UpdateChecker::Outcome::malformedFeed:
            return fail("バージョン情報を読み取れません: " + checker.versionURL());
        default:
            if (!checker.lastFailureReason().empty())
                return fail("更新を確認できませんでした: " + checker.lastFailureReason());
            return fail("更新を確認できませんでした。ネットワーク接続を確認してください。");
    }
}

const CommandRegistration registration{
    {"check-update", "check-update",
     "新しいバージョンがあるか確認します (VORENTA_UPDATE_SERVER)。終了ステータスは最新版なら 0、"
     "新しいバージョンがあれば 10、確認できなければ 1 です。",
     &runCheckUpdate}};

}  // namespace

}  // namespace vorenta::cli
