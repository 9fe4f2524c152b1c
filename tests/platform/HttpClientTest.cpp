#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "LoopbackServer.h"
#include "Sandbox.h"
#include "platform/Error.h"

namespace vorenta {
namespace {

namespace fs = std::filesystem;

// Runs `f`, expecting VorentaError("HTTP", code); returns its description.
template <typename F>
std::string expectHttpFailure(F&& f, int code) {
    try {
        f();
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.domain(), "HTTP");
        EXPECT_EQ(e.code(), code) << e.description();
        return e.description();
    }
    ADD_FAILURE() << "no error thrown";
    return {};
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server_.server();
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Seen-Cache-Control", req.get_header_value("Cache-Control"));
            res.set_header("X-Seen-Token", req.get_header_value("X-Token"));
            res.set_content("hello", "text/plain");
        });
        auto echoBody = [](const httplib::Request& req, httplib::Response& res) {
            res.status = 201;
            res.set_header("X-Seen-Expect", req.get_header_value("Expect"));
            res.set_content(req.method + ":" + req.get_header_value("Content-Type") + ":" +
                                req.body.substr(0, 16),
                            "text/plain");
        };
        s.Post("/echo", echoBody);
        s.Put("/echo", echoBody);
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        s.Get("/redirect",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo"); });
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(4 << 20, 'b'), "application/octet-stream");
        });
        server_.start();
    }

    test::Sandbox box_;
    test::LoopbackServer server_;
};

TEST_F(HttpClientTest, SendsRequestsAndReturnsStatusHeadersAndBody) {
    HttpRequest get;
    get.url = server_.url("/echo");
    get.headers = {{"X-Token", "abc"}};
    get.noCache = true;
    HttpResponse r = HttpClient::send(get);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.header("x-seen-token"), "abc");
    EXPECT_EQ(r.header("X-SEEN-CACHE-CONTROL"), "no-cache");
    EXPECT_FALSE(r.header("X-Absent"));

    HttpRequest post;
    post.method = "POST";
    post.url = server_.url("/echo");
    post.headers = {{"Content-Type", "application/json"}};
    post.body = R"({"a":1})";
    r = HttpClient::send(post);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"(POST:application/json:{"a":1})");

    // A body keeps the method it was sent with, and a large one goes without a 100-continue wait.
    post.method = "PUT";
    post.body = std::string(2 << 20, 'p');
    r = HttpClient::send(post);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "PUT:application/json:pppppppppppppppp");
    EXPECT_EQ(r.header("X-Seen-Expect"), "");

    // A redirect is followed and the headers are those of the final answer only.
    get.url = server_.url("/redirect");
    r = HttpClient::send(get);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_FALSE(r.header("Location"));

    // An HTTP error status is an answer, not a failure.
    get.url = server_.url("/missing");
    r = HttpClient::send(get);
    EXPECT_EQ(r.status, 404);
    EXPECT_FALSE(r.isSuccess());
    EXPECT_EQ(r.body, "not here");
}

TEST_F(HttpClientTest, TransportFailuresBecomeJapaneseErrors) {
    // A port nobody listens on: bind one, then let it go.
    int deadPort;
    {
        test::LoopbackServer dead;
        dead.start();
        deadPort = dead.port();
    }
    struct Case {
        std::string url;
        double timeout;
        int code;
        std::string words;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(deadPort) + "/", 5, CURLE_COULDNT_CONNECT,
         "サーバーに接続できません"},
        {server_.url("/slow"), 0.3, CURLE_OPERATION_TIMEDOUT, "タイムアウト"},
        {"file://" + (box_.root() / "absent.json").string(), 5, CURLE_FILE_COULDNT_READ_FILE,
         "ファイルを読み込めません"},
        {"ftp://127.0.0.1/x", 5, CURLE_UNSUPPORTED_PROTOCOL, "対応していない"},
        // A server may not send us onto the local disk.
        {server_.url("/to-file"), 5, CURLE_UNSUPPORTED_PROTOCOL, "対応していない"},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        req.url = c.url;
        req.timeoutSeconds = c.timeout;
        const auto start = std::chrono::steady_clock::now();
        const std::string text = expectHttpFailure([&] { HttpClient::send(req); }, c.code);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_NE(text.find(c.url), std::string::npos) << text;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.url;
    }
}

TEST_F(HttpClientTest, ReadsFileAddressesWithoutStatus) {
    test::writeText(box_.root() / "feed.json", "{\"v\":1}");
    HttpRequest req;
    req.url = "file://" + (box_.root() / "feed.json").string();
    const HttpResponse r = HttpClient::send(req);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.hasHttpStatus());
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.body, "{\"v\":1}");
}

TEST_F(HttpClientTest, DownloadsIntoAFileReportingProgress) {
    const fs::path target = box_.root() / "big.bin";
    std::uint64_t last = 0, total = 0;
    DownloadOptions options;
    options.progress = [&](std::uint64_t received, std::uint64_t expected) {
        EXPECT_GE(received, last);
        last = received;
        total = expected;
        return true;
    };
    const HttpResponse r = HttpClient::download(server_.url("/big"), target, options);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(fs::file_size(target), 4u << 20);
    EXPECT_EQ(last, 4u << 20);
    EXPECT_EQ(total, 4u << 20);

    // A 404 body still lands in the file; the status tells the caller not to keep it.
    const HttpResponse missing = HttpClient::download(server_.url("/missing"), target);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(test::readText(target), "not here");
}

TEST_F(HttpClientTest, CancelledOrFailedDownloadLeavesNoPartialFile) {
    const fs::path target = box_.root() / "big.bin";
    DownloadOptions cancel;
    cancel.progress = [](std::uint64_t received, std::uint64_t) { return received < (1u << 20); };
    expectHttpFailure([&] { HttpClient::download(server_.url("/big"), target, cancel); },
                      CURLE_ABORTED_BY_CALLBACK);
    EXPECT_FALSE(fs::exists(target));

    // The destination's folder does not exist: a write failure naming the file.
    const fs::path nowhere = box_.root() / "no-folder" / "x.bin";
    const std::string text = expectHttpFailure(
        [&] { HttpClient::download(server_.url("/big"), nowhere); }, CURLE_WRITE_ERROR);
    EXPECT_NE(text.find(nowhere.string()), std::string::npos) << text;
}

TEST_F(HttpClientTest, ManyThreadsMayDownloadAtOnce) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            const fs::path target = box_.root() / ("t" + std::to_string(i));
            if (HttpClient::download(server_.url("/big"), target).status == 200 &&
                fs::file_size(target) == (4u << 20))
                ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 6);
}

TEST(HttpClientAddressTest, RecognisesOnlyWebAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/download", true},
        {"HTTP://example.com", true},
        {"http://", false},
        {"https:///path", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com", false},
        {"", false},
        {"example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\nfile:///etc", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(HttpClient::isWebAddress(url), web) << url;
}

}  // namespace
}  // namespace vorenta
