#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
    // Reached only when f returns normally. The empty description it returns also makes the
    // caller's find checks fail.
    ADD_FAILURE() << "no error thrown";
    return {};
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = server_.server();
        // Echoes the Cache-Control and X-Token headers the server received, so a test can see what
        // the client actually sent.
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Seen-Cache-Control", req.get_header_value("Cache-Control"));
            res.set_header("X-Seen-Token", req.get_header_value("X-Token"));
            res.set_content("hello", "text/plain");
        });
        // Shared by POST and PUT. It answers 201 with the method, the Content-Type and the first
        // 16 body bytes, and echoes any Expect header. The 16-byte prefix keeps the echo of a 2
        // MiB body short.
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
            // Points at a file URL, which the client has to refuse to follow.
            res.set_redirect("file:///etc/passwd");
        });
        s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // 600 ms is twice the 0.3 s timeout the failure test gives this route.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content("late", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // 4 << 20 is 4,194,304 bytes. The download tests compare file sizes and progress
            // against this figure.
            res.set_content(std::string(4 << 20, 'b'), "application/octet-stream");
        });
        server_.start();
    }

    test::Sandbox box_;
    test::LoopbackServer server_;
    // probe_ is not started in SetUp. Routes have to be added before start() is called.
    test::LoopbackServer probe_;  // for tests that add their own handlers
};

TEST_F(HttpClientTest, SendsRequestsAndReturnsStatusHeadersAndBody) {
    HttpRequest get;
    get.url = server_.url("/echo");
    get.headers = {{"X-Token", "abc"}};
    // Must reach the server as Cache-Control: no-cache, which the echo shows below.
    get.noCache = true;
    HttpResponse r = HttpClient::send(get);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.body, "hello");
    // Header lookup ignores case: the server sent X-Seen-Token.
    EXPECT_EQ(r.header("x-seen-token"), "abc");
    EXPECT_EQ(r.header("X-SEEN-CACHE-CONTROL"), "no-cache");
    // A header the server never sent tests false. X-Seen-Expect below is different: it is present
    // but empty.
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
    // 2 << 20 is 2 MiB of 'p'. The echo reports only its first 16 bytes.
    post.body = std::string(2 << 20, 'p');
    r = HttpClient::send(post);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "PUT:application/json:pppppppppppppppp");
    // The server saw no Expect value, so the client did not ask for 100-continue.
    EXPECT_EQ(r.header("X-Seen-Expect"), "");

    // A redirect is followed and the headers are those of the final answer only.
    get.url = server_.url("/redirect");
    r = HttpClient::send(get);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    // Location belonged to the intermediate 302, so it must not show in the final response.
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
    // Each case gives a URL and a timeout, plus the curl code and a phrase the description must
    // contain.
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(deadPort) + "/", 5, CURLE_COULDNT_CONNECT,
         "サーバーに接続できません"},
        {server_.url("/slow"), 0.3, CURLE_OPERATION_TIMEDOUT, "タイムアウト"},
        {"file://" + (box_.root() / "absent.json").string(), 5, CURLE_FILE_COULDNT_READ_FILE,
         "ファイルを読み込めません"},
        {"ftp://127.0.0.1/x", 5, CURLE_UNSUPPORTED_PROTOCOL, "対応していない"},
        // A server may not send us onto the local disk, and the message says so instead of
        // blaming the network.
        {server_.url("/to-file"), 5, CURLE_UNSUPPORTED_PROTOCOL,
         "file:///etc/passwd) への転送を拒否"},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        req.url = c.url;
        req.timeoutSeconds = c.timeout;
        const auto start = std::chrono::steady_clock::now();
        const std::string text = expectHttpFailure([&] { HttpClient::send(req); }, c.code);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        // Every description must also name the URL that failed.
        EXPECT_NE(text.find(c.url), std::string::npos) << text;
        // Each failure must come within one second. For the 5 s cases that means an immediate
        // refusal, and /slow must stop at its 0.3 s limit rather than wait the 600 ms.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.url;
        // Sends a second time to inspect the error itself. isRefusedRedirect holds for the
        // /to-file case only, and every other transport failure must report false.
        try {
            HttpClient::send(req);
        } catch (const VorentaError& e) {
            EXPECT_EQ(HttpClient::isRefusedRedirect(e), c.url == server_.url("/to-file")) << c.url;
        }
    }
}

TEST_F(HttpClientTest, BodiesAreCappedAfterDecodingAndTheTimeLimitCoversTheWholeTransfer) {
    auto& s = probe_.server();
    // 16 MB of zeros: cpp-httplib sends it gzip-compressed to curl, a few dozen kilobytes.
    s.Get("/inflating", [](const httplib::Request&, httplib::Response& res) {
        // 16u << 20 zero bytes compress to very little. The 1 MiB cap therefore has to count
        // decoded bytes to raise CURLE_FILESIZE_EXCEEDED.
        res.set_content(std::string(16u << 20, '\0'), "application/json");
    });
    // A body that keeps flowing, a little at a time, for five seconds.
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Writes one byte every 20 ms for five seconds. Bytes keep arriving, so an idle timeout
        // never fires, and only a limit on the whole transfer can stop it at 0.5 s.
        res.set_chunked_content_provider("text/plain", [until](size_t, httplib::DataSink& sink) {
            if (std::chrono::steady_clock::now() >= until) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return sink.write("x", 1);
        });
    });
    probe_.start();

    struct Case {
        const char* path;
        std::size_t cap;
        double timeout;
        int code;
    } cases[] = {
        {"/inflating", 1u << 20, 30, CURLE_FILESIZE_EXCEEDED},
        {"/endless", 1u << 20, 0.5, CURLE_OPERATION_TIMEDOUT},
    };
    for (const auto& c : cases) {
        HttpRequest req;
        req.url = probe_.url(c.path);
        req.maxBodyBytes = c.cap;
        req.timeoutSeconds = c.timeout;
        const auto start = std::chrono::steady_clock::now();
        expectHttpFailure([&] { HttpClient::send(req); }, c.code);
        // Both must fail within 3 s: the inflating body long before its 30 s timeout, the endless
        // one soon after its 0.5 s limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.path;
    }
    // Under the cap the whole body arrives.
    HttpRequest fits;
    fits.url = server_.url("/big");
    // The cap equals the 4 MiB body, so a body of exactly the cap is accepted.
    fits.maxBodyBytes = 4u << 20;
    EXPECT_EQ(HttpClient::send(fits).body.size(), 4u << 20);
}

TEST_F(HttpClientTest, ReadsFileAddressesWithoutStatus) {
    test::writeText(box_.root() / "feed.json", "{\"v\":1}");
    HttpRequest req;
    req.url = "file://" + (box_.root() / "feed.json").string();
    const HttpResponse r = HttpClient::send(req);
    // A file URL has no HTTP status. Its status stays 0, and 0 still counts as success.
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.hasHttpStatus());
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.body, "{\"v\":1}");
}

TEST_F(HttpClientTest, DownloadsIntoAFileReportingProgress) {
    const fs::path target = box_.root() / "big.bin";
    std::uint64_t last = 0, total = 0;
    DownloadOptions options;
    // received must never go backwards. The last values are kept to compare with the file size,
    // and returning true lets the transfer go on.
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
    // Returns false once 1 MiB has arrived, which aborts the transfer. The partial file must then
    // be gone.
    cancel.progress = [](std::uint64_t received, std::uint64_t) { return received < (1u << 20); };
    expectHttpFailure([&] { HttpClient::download(server_.url("/big"), target, cancel); },
                      CURLE_ABORTED_BY_CALLBACK);
    EXPECT_FALSE(fs::exists(target));

    // The destination's folder does not exist: a write failure naming the file.
    const fs::path nowhere = box_.root() / "no-folder" / "x.bin";
    const std::string text = expectHttpFailure(
        [&] { HttpClient::download(server_.url("/big"), nowhere); }, CURLE_WRITE_ERROR);
    // The write error's description must name the destination path.
    EXPECT_NE(text.find(nowhere.string()), std::string::npos) << text;
}

// Writes `text` into a new file and returns its descriptor.
int openWith(const fs::path& file, const std::string& text) {
    test::writeText(file, text);
    // The file is opened write-only, without O_TRUNC or O_APPEND, so the bytes already written
    // stay in place. It returns -1 on failure, and the caller closes the descriptor.
    return ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
}

TEST_F(HttpClientTest, ResumedDownloadsAppendOnlyWhatTheSourceHonoured) {
    const std::string content = "0123456789abcdefghij";
    auto& s = probe_.server();
    // cpp-httplib answers a Range request to set_content with 206 and the asked bytes.
    s.Get("/ranged", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content, "application/octet-stream");
    });
    // A source that ignores ranges: always 200 with the whole content. (cpp-httplib would
    // answer any request carrying a range with 206; forgetting the range keeps it from that.)
    s.Get("/whole", [&](const httplib::Request& req, httplib::Response& res) {
        const_cast<httplib::Request&>(req).ranges.clear();
        res.set_content(content, "application/octet-stream");
    });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("busy", "text/plain");
    });
    probe_.start();
    test::writeText(box_.root() / "source.bin", content);

    // Each case resumes after 8 bytes. For /ranged, the 206 body "89abcdefghij" lands after
    // "01234567" at offset 8. For /whole, the 200 body starts at offset 0 and overwrites those
    // bytes, so both end as the same 20-byte file.
    struct Case {
        std::string url;
        int status;
        std::uint64_t offset;
        std::string file;
    } cases[] = {
        {probe_.url("/ranged"), 206, 8, content},
        {probe_.url("/whole"), 200, 0, content},
        {"file://" + (box_.root() / "source.bin").string(), 0, 8, content},
        // An error answer leaves the partial file as it was, for the next attempt (cpp-httplib
        // turns the 503 into 416 for a range beyond its short body; an error either way).
        {probe_.url("/gone"), 416, 0, "01234567"},
    };
    for (const auto& c : cases) {
        const fs::path target = box_.root() / "partial.bin";
        // The first eight bytes arrived before; the rest is missing.
        const int fd = openWith(target, content.substr(0, 8));
        ASSERT_GE(fd, 0);
        // The 8 is the number of bytes already present, which the request asks to resume after.
        const DownloadResult r = HttpClient::downloadTo(c.url, fd, 8);
        ::close(fd);
        EXPECT_EQ(r.response.status, c.status) << c.url;
        EXPECT_EQ(r.bodyOffset, c.offset) << c.url;
        EXPECT_EQ(test::readText(target), c.file) << c.url;
    }
}

TEST_F(HttpClientTest, CancelFlagStopsAStalledDownloadWithinASecond) {
    auto& s = probe_.server();
    s.Get("/stalled", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // The first chunk "abc" goes out at once. Every later call sleeps 4 s first, so the
            // body stalls.
            if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(4));
            return sink.write("abc", 3);
        });
    });
    probe_.start();
    std::atomic<bool> cancel{false};
    DownloadOptions options;
    options.cancel = &cancel;
    // The 30 s stall limit is far beyond the 1.5 s bound below, so only the cancel flag can end
    // the wait.
    options.stallTimeoutSeconds = 30;
    const fs::path target = box_.root() / "stalled.bin";
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    expectHttpFailure([&] { HttpClient::downloadTo(probe_.url("/stalled"), fd, 0, options); },
                      CURLE_ABORTED_BY_CALLBACK);
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    ::close(fd);
    // The flag is set at 300 ms, so the client must notice it within about 1.2 s while no bytes
    // arrive.
    EXPECT_LT(took, std::chrono::milliseconds(1500));

    // A transfer over its byte limit stops there.
    DownloadOptions capped;
    capped.maxBytes = 1u << 20;
    const int bigFd =
        ::open((box_.root() / "big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    expectHttpFailure([&] { HttpClient::downloadTo(server_.url("/big"), bigFd, 0, capped); },
                      CURLE_FILESIZE_EXCEEDED);
    ::close(bigFd);
    // Part of the body may have been written, but never more than the 1 MiB limit.
    EXPECT_LE(fs::file_size(box_.root() / "big.bin"), 1u << 20);
}

TEST_F(HttpClientTest, ManyThreadsMayDownloadAtOnce) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // Six threads each download the 4 MiB body into their own file, and every one must succeed
    // with the full size.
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
    // Only http and https with a host and without spaces or line breaks count as web addresses.
    // The case of the scheme does not matter.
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
