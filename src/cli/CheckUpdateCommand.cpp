// vorenta-cli check-update: asks the update server (VORENTA_UPDATE_SERVER) for the newest version.
// Exit status 0 when up to date, 10 when a newer version exists, 1 when the check failed.
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/TerminalText.h"
#include "update/UpdateChecker.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "update/UpdateChecker.h"

namespace vorenta::cli {

namespace {

// Prints the announcement and the up-to-date notice on stdout; never opens anything. The
// failure alert is left to the exit status and its stderr line.
class PrintingAlerts : public UpdateAlerts {
public:
    int showAlert(const UpdateAlert& alert) override {
        if (alert.style == UpdateAlert::Style::warning) return 0;
        // The version and the notes come from the feed: nothing in them may drive the terminal.
        std::cout << printableText(alert.messageText) << "\n"
                  << printableText(alert.informativeText) << "\n";
        return 1;  // "後で" / "OK": the command line opens no browser
    }
    void openAddress(const std::string&) override {}
};

int runCheckUpdate(const std::vector<std::string>& args) {
    if (!args.empty()) return usageError("check-update", "引数はとりません: " + args[0]);
    UserDefaults defaults;
    PrintingAlerts alerts;
    UpdateChecker checker(defaults, alerts);
    switch (checker.checkForUpdates(false)) {
        case UpdateChecker::Outcome::newerVersion: {
            const std::string& url = checker.lastInfo()->url;
            if (HttpClient::isWebAddress(url))
                std::cout << "ダウンロード: " << printableText(url) << "\n";
            return kExitNewerVersion;
        }
        case UpdateChecker::Outcome::upToDate:
            return kExitOK;
        case UpdateChecker::Outcome::noServer:
            return fail("アップデートサーバーが設定されていません (VORENTA_UPDATE_SERVER)");
        case UpdateChecker::Outcome::malformedFeed:
            return fail("バージョン情報を読み取れません: " + printableText(checker.versionURL()));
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
     &runCheckUpdate,
     "アップデートサーバーの /download/version.json を読み、今のバージョン（vorenta-cli "
     "--version）と比べます。\n"
     "新しいバージョンがあれば、そのバージョンとメモ、ダウンロード先（http/https のときだけ）を表示"
     "します。\n"
     "サーバーから来た文字は、端末を操作する制御文字を除いて表示します。\n"
     "環境変数 VORENTA_UPDATE_SERVER: サーバーのアドレス（http://, https://, file://）。未設定なら"
     "確認できず 1 で終わります。"}};

}  // namespace

}  // namespace vorenta::cli
