#include "engines/models/CloudflareModelDownloader.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "ModelServer.h"
#include "Sandbox.h"
#include "engines/models/DownloadError.h"

namespace vorenta::models {
namespace {

namespace fs = std::filesystem;
using Kind = DownloadError::Kind;
using namespace std::chrono_literals;

// Every regular file under `folder`, as relative paths with their contents.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[fs::relative(e.path(), folder).generic_string()] = test::readText(e.path());
    return out;
}

// Runs a download expected to fail with a DownloadError of `kind`; returns it.
DownloadError expectDownloadError(const std::function<void()>& f, Kind kind) {
    try {
        f();
    } catch (const DownloadError& e) {
        EXPECT_EQ(static_cast<int>(e.kind()), static_cast<int>(kind)) << e.description();
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
    ADD_FAILURE() << "no error";
    return DownloadError::serverNotConfigured();
}

class DownloaderTest : public ::testing::Test {
protected:
    // Short limits keep failing cases fast.
    CloudflareModelDownloader downloader_{{2.0, 2.0, 2.0}};
    test::Sandbox box_;
    test::ModelServer server_;
    fs::path local_ = box_.root() / "models" / "whisper" / "openai_whisper-tiny";
};

TEST_F(DownloaderTest, CopiesNestedEntriesFromHttpAndFileAddresses) {
    const std::map<std::string, std::string> files = {
        {"config.json", "{}"},
        {"Encoder.bundle/weights/weight.bin", std::string(300000, 'w')},
        {"Encoder.bundle/model.mil", "mil"},
        {"name with space.txt", "spaced"},
    };
    std::string manifest = R"({"version": 3, "files": [)";
    for (const auto& [path, body] : files) {
        manifest += (manifest.back() == '[' ? "\"" : ",\"") + path + "\"";
        server_.put("/base/" + path, body);
        test::writeText(box_.root() / "remote" / path, body);
    }
    manifest += "]}";
    server_.put("/base/manifest.json", manifest);
    test::writeText(box_.root() / "remote" / "manifest.json", manifest);

    const std::string bases[] = {server_.url("/base"), server_.url("/base/"),
                                 "file://" + (box_.root() / "remote").string()};
    for (const auto& base : bases) {
        fs::remove_all(local_);
        std::vector<std::size_t> counts;
        downloader_.download(base, local_, 4, [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, files.size());
            counts.push_back(done);
        });
        // Exactly the listed files, no manifest and no leftover temporary file.
        EXPECT_EQ(tree(local_), files) << base;
        EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 4})) << base;
    }
}

TEST_F(DownloaderTest, ErrorStatusesOfManifestOrFileEndTheDownload) {
    struct Case {
        const char* name;
        int manifestStatus;
        int fileStatus;
    } cases[] = {
        {"manifest 404", 404, 200},
        {"manifest 500", 500, 200},
        {"file 404", 200, 404},
        {"file 500", 200, 500},
    };
    for (const auto& c : cases) {
        fs::remove_all(local_);
        server_.serve("/m/manifest.json",
                      {R"({"files":["a.bin","b.bin","c.bin"]})", c.manifestStatus});
        server_.put("/m/a.bin", "a");
        server_.serve("/m/b.bin", {"error page", c.fileStatus});
        server_.put("/m/c.bin", "c");
        const int expected = c.manifestStatus != 200 ? c.manifestStatus : c.fileStatus;
        const DownloadError e = expectDownloadError(
            [&] { downloader_.download(server_.url("/m"), local_, 1); }, Kind::httpError);
        EXPECT_EQ(e.status(), expected) << c.name;
        EXPECT_NE(e.description().find(std::to_string(expected)), std::string::npos);
        // The file before the failing one stays; the error page is never kept as a model file.
        const auto got = tree(local_);
        EXPECT_EQ(got.count("b.bin"), 0u) << c.name;
        EXPECT_EQ(got.count("c.bin"), 0u) << c.name;
        EXPECT_EQ(got.size(), c.manifestStatus != 200 ? 0u : 1u) << c.name;
    }
}

TEST_F(DownloaderTest, MalformedManifestsAreRefusedBeforeTheFolderExists) {
    const char* bodies[] = {
        "not json at all",        R"(["a.bin"])",       R"({})", R"({"files": "a.bin"})",
        R"({"files": ["a", 1]})", R"({"files": null})", "",
    };
    for (const char* body : bodies) {
        server_.put("/bad/manifest.json", body);
        expectDownloadError([&] { downloader_.download(server_.url("/bad"), local_); },
                            Kind::manifestDecodingFailed);
        EXPECT_FALSE(fs::exists(local_)) << body;
    }
}

TEST_F(DownloaderTest, EmptyListCompletesWithoutCreatingTheFolder) {
    server_.put("/empty/manifest.json", R"({"files": []})");
    bool called = false;
    downloader_.download(server_.url("/empty"), local_, 4, [&](auto, auto) { called = true; });
    EXPECT_FALSE(fs::exists(local_));
    EXPECT_FALSE(fs::exists(local_.parent_path()));
    EXPECT_FALSE(called);
}

TEST_F(DownloaderTest, EntriesLeavingTheFolderRefuseTheWholeManifest) {
    const char* unsafe[] = {"../../.bashrc",   "/etc/x", "a/../../b", "..",
                            "a\\..\\b",        "a//b",   "a/",        "",
                            "sub/../../escape"};
    server_.put("/t/ok.bin", "fine");
    for (const char* entry : unsafe) {
        server_.put("/t/manifest.json", nlohmann::json{{"files", {"ok.bin", entry}}}.dump());
        const DownloadError e = expectDownloadError(
            [&] { downloader_.download(server_.url("/t"), local_); }, Kind::unsafeManifestEntry);
        EXPECT_NE(e.description().find(entry), std::string::npos) << e.description();
        EXPECT_FALSE(fs::exists(box_.root() / "models")) << entry;
        EXPECT_FALSE(fs::exists(box_.root() / ".bashrc")) << entry;
    }
    // Only manifests were fetched: not one listed file was requested.
    for (const auto& path : server_.requests()) EXPECT_EQ(path, "/t/manifest.json");

    // Harmless relative forms are accepted.
    for (const char* entry : {"a.bin", "./a.bin", "x/y/z.bin", "..a/b..", "a/.hidden"})
        EXPECT_TRUE(CloudflareModelDownloader::isSafeEntry(entry)) << entry;
}

TEST_F(DownloaderTest, SlowFirstFileDoesNotDisturbTheFinishedCounter) {
    const int n = 6;
    std::string manifest = R"({"files": [)";
    for (int i = 0; i < n; ++i) {
        const std::string name = "f" + std::to_string(i);
        manifest += (i ? ",\"" : "\"") + name + "\"";
        server_.serve("/s/" + name, {name, 200, i == 0 ? 400ms : 40ms});
    }
    server_.put("/s/manifest.json", manifest + "]}");

    std::mutex m;
    std::vector<std::size_t> counts;
    std::vector<std::string> finishedFiles;  // what was in place at each report
    downloader_.download(server_.url("/s"), local_, 4, [&](std::size_t done, std::size_t total) {
        std::lock_guard lock(m);
        EXPECT_EQ(total, static_cast<std::size_t>(n));
        counts.push_back(done);
        finishedFiles.push_back(fs::exists(local_ / "f0") ? "f0" : "");
    });
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    // The slow first file finished last, after the others had been counted.
    EXPECT_EQ(finishedFiles.front(), "");
    EXPECT_EQ(finishedFiles.back(), "f0");
    EXPECT_LE(server_.peakConcurrency(), 4);
    EXPECT_GE(server_.peakConcurrency(), 2);
    EXPECT_EQ(tree(local_).size(), static_cast<std::size_t>(n));
}

TEST_F(DownloaderTest, OneAtATimeFollowsManifestOrder) {
    server_.put("/o/manifest.json", R"({"files": ["c", "a", "b"]})");
    for (const char* f : {"a", "b", "c"}) server_.put(std::string("/o/") + f, f);
    downloader_.download(server_.url("/o"), local_, 1);
    EXPECT_EQ(server_.requests(),
              (std::vector<std::string>{"/o/manifest.json", "/o/c", "/o/a", "/o/b"}));
    EXPECT_LE(server_.peakConcurrency(), 1);
}

TEST_F(DownloaderTest, InterruptedDownloadIsCompletedByARetryFileByFile) {
    server_.put("/r/manifest.json", R"({"files": ["1.bin", "2.bin", "3.bin"]})");
    // An earlier, older copy on disk.
    test::writeText(local_ / "1.bin", "old1");
    test::writeText(local_ / "3.bin", "old3");
    server_.put("/r/1.bin", "new1");
    server_.serve("/r/2.bin", {"", 503});
    server_.put("/r/3.bin", "new3");
    expectDownloadError([&] { downloader_.download(server_.url("/r"), local_, 1); },
                        Kind::httpError);
    EXPECT_EQ(tree(local_),
              (std::map<std::string, std::string>{{"1.bin", "new1"}, {"3.bin", "old3"}}));

    server_.put("/r/2.bin", "new2");
    downloader_.download(server_.url("/r"), local_, 1);
    EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{
                                {"1.bin", "new1"}, {"2.bin", "new2"}, {"3.bin", "new3"}}));
}

TEST_F(DownloaderTest, FirstErrorCancelsTransfersStillRunning) {
    server_.put("/c/manifest.json", R"({"files": ["long.bin", "broken.bin"]})");
    server_.serve("/c/long.bin", {"", 200, 0ms, 4000ms});
    server_.serve("/c/broken.bin", {"", 500, 100ms});
    const auto start = std::chrono::steady_clock::now();
    expectDownloadError([&] { downloader_.download(server_.url("/c"), local_, 4); },
                        Kind::httpError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Neither the abandoned transfer nor its temporary file is left behind.
    EXPECT_TRUE(tree(local_).empty());
}

TEST_F(DownloaderTest, TransportFailuresKeepTheirCurlCode) {
    const fs::path remote = box_.root() / "remote";
    test::writeText(remote / "manifest.json", R"({"files": ["present", "absent"]})");
    test::writeText(remote / "present", "p");
    try {
        downloader_.download("file://" + remote.string(), local_, 1);
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& e) {
        ADD_FAILURE() << e.description();
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.domain(), "HTTP");
        EXPECT_EQ(e.code(), CURLE_FILE_COULDNT_READ_FILE);
    }
    EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{{"present", "p"}}));
}

}  // namespace
}  // namespace vorenta::models
