#include <gtest/gtest.h>

#include "RunProcess.h"
#include "Sandbox.h"

namespace vorenta {
namespace {

TEST(CheckUpdateCommandTest, ExitStatusTellsTheOutcome) {
    test::Sandbox box;
    const auto feedFolder = box.root() / "updates";
    const std::string server = "file://" + feedFolder.string();
    struct Case {
        const char* feed;  // nullptr = no feed file
        std::string server;
        // 10 when the feed names a newer version, 0 when it is older, and 1 when the feed is
        // missing or unreadable or the server is unset.
        int status;
        const char* out;
        // An empty expectation matches any text, since finding an empty string returns 0.
        const char* err;
    } cases[] = {
        {R"({"version":"999.0","url":"https://example.com/dl","notes":"新機能"})", server, 10,
         "Vorenta 999.0 が利用可能です。\n新機能\nダウンロード: https://example.com/dl", ""},
        // Control codes in the feed (window title, clear screen, carriage return) never reach
        // the terminal; the text around them does.
        {R"({"version":"999.0","url":"https://example.com/dl","notes":"\u001b]0;pwned\u0007\u001b[2J危険\r\u009b31m消える\u202eね\n次の行"})",
         server, 10, "[2J危険31m消えるね\n次の行\nダウンロード: https://example.com/dl", ""},
        {R"j({"version":"999.0","url":"javascript:alert(1)"})j", server, 10,
         "新しいバージョンがあります", ""},
        {R"({"version":"0.0.1","url":"https://example.com/dl"})", server, 0, "最新版です", ""},
        {"{broken", server, 1, "", "バージョン情報を読み取れません"},
        {nullptr, server, 1, "", "更新を確認できませんでした"},
        {nullptr, "", 1, "", "VORENTA_UPDATE_SERVER"},
    };
    for (const auto& c : cases) {
        // The feed folder is removed before each case, so no case can read the feed of an earlier
        // one.
        std::filesystem::remove_all(feedFolder);
        if (c.feed) test::writeText(feedFolder / "download" / "version.json", c.feed);
        // An empty server means the variable is removed from the environment, not set to an empty
        // value.
        const std::string env = c.server.empty()
                                    ? "env -u VORENTA_UPDATE_SERVER "
                                    : "VORENTA_UPDATE_SERVER=" + test::shellQuote(c.server) + " ";
        const auto r = test::runProcess(env + VORENTA_CLI + " check-update");
        EXPECT_EQ(r.status, c.status) << (c.feed ? c.feed : "none") << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Only web addresses are ever offered.
        EXPECT_EQ(r.out.find("javascript:"), std::string::npos);
        // ESC, BEL, carriage return, the C1 CSI character and the right-to-left override must each
        // be absent from stdout.
        for (const char* control : {"\x1b", "\x07", "\r", "\u009b", "\u202e"})
            EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace vorenta
