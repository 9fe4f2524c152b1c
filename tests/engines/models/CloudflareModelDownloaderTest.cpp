#include "engines/models/CloudflareModelDownloader.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "LoopbackServer.h"
#include "ModelServer.h"
#include "Sandbox.h"
#include "engines/models/DownloadError.h"
#include "platform/Error.h"

namespace vorenta::models {
namespace {

namespace fs = std::filesystem;
using Kind = DownloadError::Kind;
using namespace std::chrono_literals;

// Every regular file under `folder`, as relative paths with their contents.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // A missing folder gives an empty map, so "nothing arrived" compares equal to an empty
    // expectation instead of throwing from the directory iterator.
    if (!fs::exists(folder)) return out;
    // Keys use generic_string, so separators are forward slashes on every platform and match
    // manifest entries such as "Encoder.bundle/model.mil".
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
        // The error's description goes into the failure message, so a wrong kind shows what
        // actually went wrong.
        EXPECT_EQ(static_cast<int>(e.kind()), static_cast<int>(kind)) << e.description();
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected error: " << e.what();
    }
    // Reached when f returned normally or threw something other than DownloadError or
    // std::exception; the test is already failed, but the function must still return some
    // DownloadError.
    ADD_FAILURE() << "no error";
    return DownloadError::serverNotConfigured();
}

// Each test gets its own sandbox root and server. local_ is built from box_.root(), so box_ must
// stay declared before local_, because members are initialised in declaration order.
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
    // The manifest is built by appending: a comma is left out only when the text still ends in
    // '['. std::map iterates sorted, so the first entry is "Encoder.bundle/model.mil", giving
    // ...["Encoder.bundle/model.mil" and then ,"Encoder.bundle/weights/weight.bin".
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
        // Each base starts with no folder, so every pass must download everything rather than find
        // the previous pass's result in place.
        fs::remove_all(local_);
        std::vector<std::size_t> counts;
        // The third argument bounds simultaneous transfers, as the peakConcurrency checks further
        // down show; the callback receives the finished count and the manifest's file count.
        downloader_.download(base, local_, 4, [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, files.size());
            counts.push_back(done);
        });
        // Exactly the listed files, no manifest and no leftover temporary file.
        EXPECT_EQ(tree(local_), files) << base;
        // Even with up to four parallel transfers the reports count 1, 2, 3, 4 in order, because
        // they report how many files are finished, not which one.
        EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 4})) << base;
    }
}

// A failing status on the manifest or on any one file ends the whole download with httpError
// carrying that status.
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
        // When the manifest fails no file is fetched, so its status is the expected one; in "file
        // 404" the manifest answers 200, so 404 from b.bin is expected.
        const int expected = c.manifestStatus != 200 ? c.manifestStatus : c.fileStatus;
        const DownloadError e = expectDownloadError(
            [&] { downloader_.download(server_.url("/m"), local_, 1); }, Kind::httpError);
        EXPECT_EQ(e.status(), expected) << c.name;
        // The description must name the status number, for example "500".
        EXPECT_NE(e.description().find(std::to_string(expected)), std::string::npos);
        // Nothing reaches the folder: it is put in place only when complete.
        EXPECT_FALSE(fs::exists(local_)) << c.name;
    }
}

TEST_F(DownloaderTest, MalformedManifestsAreRefusedBeforeTheFolderExists) {
    // In order: not JSON, a top-level array, no "files" key, "files" as a string, a non-string
    // entry, "files" null, and an empty body.
    const char* bodies[] = {
        "not json at all",        R"(["a.bin"])",       R"({})", R"({"files": "a.bin"})",
        R"({"files": ["a", 1]})", R"({"files": null})", "",
    };
    for (const char* body : bodies) {
        server_.put("/bad/manifest.json", body);
        expectDownloadError([&] { downloader_.download(server_.url("/bad"), local_); },
                            Kind::manifestDecodingFailed);
        // The manifest is refused before the model folder is created.
        EXPECT_FALSE(fs::exists(local_)) << body;
    }
}

TEST_F(DownloaderTest, EmptyListCompletesWithoutCreatingTheFolder) {
    server_.put("/empty/manifest.json", R"({"files": []})");
    bool called = false;
    // With an empty list the download returns normally, yet neither the model folder nor its
    // parent is created and progress is never reported.
    downloader_.download(server_.url("/empty"), local_, 4, [&](auto, auto) { called = true; });
    EXPECT_FALSE(fs::exists(local_));
    EXPECT_FALSE(fs::exists(local_.parent_path()));
    EXPECT_FALSE(called);
}

TEST_F(DownloaderTest, EntriesLeavingTheFolderRefuseTheWholeManifest) {
    // Entries that climb out with "..", absolute paths, backslash separators, empty segments, a
    // trailing slash and the empty entry are all refused.
    const char* unsafe[] = {"../../.bashrc", "/etc/x", "a/../../b", "..", "a\\..\\b", "a//b", "a/",
                            "", "sub/../../escape",
                            // Name the folder itself or a folder in it, not a file.
                            ".", "sub/.", "./.",
                            // The names the download keeps for itself.
                            "x.bin.vorenta-part", ".vorenta-manifest"};
    server_.put("/t/ok.bin", "fine");
    for (const char* entry : unsafe) {
        // Each unsafe entry is paired with a valid "ok.bin", showing that the whole manifest is
        // refused rather than the bad entry being skipped.
        server_.put("/t/manifest.json", nlohmann::json{{"files", {"ok.bin", entry}}}.dump());
        const DownloadError e = expectDownloadError(
            [&] { downloader_.download(server_.url("/t"), local_); }, Kind::unsafeManifestEntry);
        // The description quotes the offending entry.
        EXPECT_NE(e.description().find(entry), std::string::npos) << e.description();
        // local_ lies under box_.root()/models, so not even the parent folders may have been
        // created.
        EXPECT_FALSE(fs::exists(box_.root() / "models")) << entry;
        EXPECT_FALSE(fs::exists(box_.root() / ".bashrc")) << entry;
    }
    // Only manifests were fetched: not one listed file was requested.
    for (const auto& path : server_.requests()) EXPECT_EQ(path, "/t/manifest.json");

    // Harmless relative forms are accepted.
    for (const char* entry : {"a.bin", "./a.bin", "x/y/z.bin", "..a/b..", "a/.hidden"})
        EXPECT_TRUE(CloudflareModelDownloader::isSafeEntry(entry)) << entry;
}

// After normalising, a name may not be both a file and a folder, and two entries may not name one
// file ("./a.bin" equals "a.bin"); the check must come before anything touches the existing
// folder.
TEST_F(DownloaderTest, EntriesThatMakeOneNameBothFileAndFolderAreRefused) {
    // The user's model is in place and must survive every refused manifest.
    test::writeText(local_ / "ggml-model.bin", "the user's model");
    const std::vector<std::vector<std::string>> lists = {
        {"sub", "sub/inner.bin"},
        {"sub/inner.bin", "sub"},
        {"a.bin", "./a.bin"},
        {"a.bin", "a.bin"},
    };
    for (const auto& files : lists) {
        server_.put("/d/manifest.json", nlohmann::json{{"files", files}}.dump());
        // Every listed file is published, so the refusal cannot come from a missing file.
        for (const auto& f : files) server_.put("/d/" + f, "x");
        expectDownloadError([&] { downloader_.download(server_.url("/d"), local_); },
                            Kind::unsafeManifestEntry);
        EXPECT_EQ(tree(local_),
                  (std::map<std::string, std::string>{{"ggml-model.bin", "the user's model"}}));
    }
}

// Links in either the final folder or the staging folder must not let downloaded data land outside
// them.
TEST_F(DownloaderTest, SymbolicLinksInsideTheFoldersAreNeverFollowed) {
    const fs::path outside = box_.root() / "outside";
    test::writeText(outside / "inner.txt", "precious");
    server_.put("/l/manifest.json", R"({"files": ["sub/inner.txt"]})");
    server_.put("/l/sub/inner.txt", "from the server");

    // A link in the model folder: the new folder replaces it, the link's target stays as it was.
    fs::create_directories(local_);
    // local_/sub points at the outside folder before the download runs.
    fs::create_directory_symlink(outside, local_ / "sub");
    downloader_.download(server_.url("/l"), local_);
    EXPECT_EQ(test::readText(outside / "inner.txt"), "precious");
    EXPECT_EQ(test::readText(local_ / "sub" / "inner.txt"), "from the server");
    // The finished folder replaces the old one as a whole, so sub is now a real directory and not
    // the old link.
    EXPECT_FALSE(fs::is_symlink(local_ / "sub"));

    // A link planted in the folder being filled (left by an interrupted attempt of the same
    // manifest): the download refuses to write through it.
    const fs::path staging = CloudflareModelDownloader::stagingFolder(local_);
    fs::create_directories(staging);
    // This record names the same files as the served manifest and has an empty sha256 object, so
    // the staging folder looks like an interrupted attempt of this manifest, and its planted link
    // lies on the write path.
    test::writeText(
        staging / ".vorenta-manifest",
        nlohmann::json{{"files", {"sub/inner.txt"}}, {"sha256", nlohmann::json::object()}}.dump());
    fs::create_directory_symlink(outside, staging / "sub");
    try {
        downloader_.download(server_.url("/l"), local_);
        ADD_FAILURE() << "wrote through a link";
    } catch (const VorentaError& e) {
        EXPECT_EQ(e.domain(), "FileWrite") << e.description();
    }
    EXPECT_EQ(test::readText(outside / "inner.txt"), "precious");
    // The folder installed by the first download survives the refused second attempt.
    EXPECT_EQ(test::readText(local_ / "sub" / "inner.txt"), "from the server");
}

// f0 is delayed 400ms and the others 40ms, so with four transfers at once f0 finishes last
// although it is listed first.
TEST_F(DownloaderTest, SlowFirstFileDoesNotDisturbTheFinishedCounter) {
    const int n = 6;
    std::string manifest = R"({"files": [)";
    for (int i = 0; i < n; ++i) {
        const std::string name = "f" + std::to_string(i);
        manifest += (i ? ",\"" : "\"") + name + "\"";
        server_.serve("/s/" + name, {name, 200, i == 0 ? 400ms : 40ms});
    }
    server_.put("/s/manifest.json", manifest + "]}");

    // The progress callback may be called from several transfers, so the vectors it fills are
    // guarded.
    std::mutex m;
    std::vector<std::size_t> counts;
    std::vector<std::string> finishedFiles;  // what was finished at each report
    const fs::path staging = CloudflareModelDownloader::stagingFolder(local_);
    downloader_.download(server_.url("/s"), local_, 4, [&](std::size_t done, std::size_t total) {
        std::lock_guard lock(m);
        EXPECT_EQ(total, static_cast<std::size_t>(n));
        counts.push_back(done);
        // A finished file carries its real name in staging, while partial ones carry the
        // .vorenta-part suffix, so "f0" present means f0 was done at that report.
        finishedFiles.push_back(fs::exists(staging / "f0") ? "f0" : "");
    });
    // The first report comes from a fast file yet still says 1, showing the counter counts
    // finished files, not manifest positions.
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
    // The slow first file finished last, after the others had been counted.
    EXPECT_EQ(finishedFiles.front(), "");
    EXPECT_EQ(finishedFiles.back(), "f0");
    // The transfers really overlapped: between two and four requests were open at once.
    EXPECT_LE(server_.peakConcurrency(), 4);
    EXPECT_GE(server_.peakConcurrency(), 2);
    EXPECT_EQ(tree(local_).size(), static_cast<std::size_t>(n));
}

// With one transfer at a time, files are requested in manifest order ("c", "a", "b"), not sorted.
TEST_F(DownloaderTest, OneAtATimeFollowsManifestOrder) {
    server_.put("/o/manifest.json", R"({"files": ["c", "a", "b"]})");
    for (const char* f : {"a", "b", "c"}) server_.put(std::string("/o/") + f, f);
    downloader_.download(server_.url("/o"), local_, 1);
    // The request log is in arrival order, with the manifest always first.
    EXPECT_EQ(server_.requests(),
              (std::vector<std::string>{"/o/manifest.json", "/o/c", "/o/a", "/o/b"}));
    EXPECT_LE(server_.peakConcurrency(), 1);
}

// A failed download leaves the installed folder as it was; the retry keeps finished files from
// staging and fetches only the rest.
TEST_F(DownloaderTest, InterruptedDownloadLeavesTheOldFolderAndTheRetryFetchesOnlyTheRest) {
    server_.put("/r/manifest.json", R"({"files": ["1.bin", "2.bin", "3.bin"]})");
    // An earlier, older copy on disk.
    test::writeText(local_ / "1.bin", "old1");
    test::writeText(local_ / "3.bin", "old3");
    test::writeText(local_ / "stale.bin", "gone after the update");
    server_.put("/r/1.bin", "new1");
    // 2.bin answers 503; with one transfer at a time 1.bin is already finished in staging when the
    // error ends the run.
    server_.serve("/r/2.bin", {"", 503});
    server_.put("/r/3.bin", "new3");
    expectDownloadError([&] { downloader_.download(server_.url("/r"), local_, 1); },
                        Kind::httpError);
    // The old model is untouched; what arrived waits beside it.
    EXPECT_EQ(tree(local_),
              (std::map<std::string, std::string>{
                  {"1.bin", "old1"}, {"3.bin", "old3"}, {"stale.bin", "gone after the update"}}));
    // 1.bin is kept in the staging folder, not in local_.
    EXPECT_EQ(tree(CloudflareModelDownloader::stagingFolder(local_)).count("1.bin"), 1u);

    server_.put("/r/2.bin", "new2");
    // The log's length before the retry marks where the retry's own requests begin.
    const std::size_t before = server_.requests().size();
    downloader_.download(server_.url("/r"), local_, 1);
    // stale.bin is gone because the staged folder replaces the old one as a whole.
    EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{
                                {"1.bin", "new1"}, {"2.bin", "new2"}, {"3.bin", "new3"}}));
    // 1.bin was not fetched again.
    const auto requests = server_.requests();
    // The retry fetches the manifest again and then only 2.bin and 3.bin; 1.bin comes from
    // staging.
    EXPECT_EQ(
        std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
        (std::vector<std::string>{"/r/manifest.json", "/r/2.bin", "/r/3.bin"}));
    // After a successful install the staging folder is removed.
    EXPECT_FALSE(fs::exists(CloudflareModelDownloader::stagingFolder(local_)));
}

TEST_F(DownloaderTest, ALargeFileCutShortResumesWithARangeRequest) {
    const std::string content = [] {
        // 3 << 20 gives 3145728 bytes; the i*7%251 pattern makes a resume at a wrong offset
        // produce different content.
        std::string c(3u << 20, '\0');
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>(i * 7 % 251);
        return c;
    }();
    std::atomic<int> attempts{0};
    std::mutex m;
    std::vector<std::string> ranges;
    test::LoopbackServer server;
    server.server().Get("/big/model.bin", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m);
            ranges.push_back(req.get_header_value("Range"));
        }
        // attempts++ == 0 is true only for the first request; later ones get the whole content in
        // one piece.
        if (attempts++ == 0) {
            // The first answer promises everything and breaks off after a third.
            res.set_content_provider(content.size(), "application/octet-stream",
                                     [&](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The header promises 3145728 bytes, but only one write
                                         // of 1048576 bytes from offset 0 is made; once the offset
                                         // reaches a third the provider returns false and the
                                         // connection breaks off.
                                         if (offset >= content.size() / 3) return false;
                                         return sink.write(content.data() + offset,
                                                           content.size() / 3);
                                     });
            return;
        }
        res.set_content(content, "application/octet-stream");
    });
    server.server().Get("/big/manifest.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"files": ["model.bin"]})", "application/json");
    });
    server.start();

    // The broken transfer is reported as a VorentaError, and nothing reaches local_.
    EXPECT_THROW(downloader_.download(server.url("/big"), local_), VorentaError);
    EXPECT_FALSE(fs::exists(local_));
    std::uint64_t lastReceived = 0, lastTotal = 0;
    // A Job lets the caller receive byte-level progress through its bytes callback.
    CloudflareModelDownloader::Job job;
    job.bytes = [&](std::uint64_t received, std::uint64_t total) {
        lastReceived = received;
        lastTotal = total;
    };
    downloader_.download(server.url("/big"), local_, job);
    EXPECT_EQ(test::readText(local_ / "model.bin"), content);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    // The second request asks for the rest from byte 1048576, the length kept from the first
    // attempt.
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(content.size() / 3) + "-");
    // The progress counts the bytes kept from the first attempt.
    EXPECT_EQ(lastReceived, content.size());
    EXPECT_EQ(lastTotal, content.size());
}

// Files with a sum in the manifest's sha256 object are verified; files without one are accepted
// unchecked.
TEST_F(DownloaderTest, ChecksumsAreVerifiedWhenTheManifestCarriesThem) {
    // SHA-256 of "abc" and of "hello".
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string hello = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    struct Case {
        const char* name;
        nlohmann::json sums;
        bool accepted;
    } cases[] = {
        {"both match", {{"a.bin", abc}, {"b.bin", hello}}, true},
        {"upper-case digits",
         {{"a.bin", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}},
         true},
        {"one file unchecked", {{"b.bin", hello}}, true},
        {"mismatch", {{"a.bin", hello}}, false},
    };
    server_.put("/k/a.bin", "abc");
    server_.put("/k/b.bin", "hello");
    for (const auto& c : cases) {
        // Both the folder and the staging area are cleared each case, so no verified file from an
        // earlier case is resumed, and a.bin reads "previous" so a refusal can be seen to keep it.
        fs::remove_all(local_);
        fs::remove_all(CloudflareModelDownloader::stagingFolder(local_));
        test::writeText(local_ / "a.bin", "previous");
        server_.put("/k/manifest.json",
                    nlohmann::json{{"files", {"a.bin", "b.bin"}}, {"sha256", c.sums}}.dump());
        if (c.accepted) {
            downloader_.download(server_.url("/k"), local_, 1);
            EXPECT_EQ(tree(local_),
                      (std::map<std::string, std::string>{{"a.bin", "abc"}, {"b.bin", "hello"}}))
                << c.name;
        } else {
            const DownloadError e =
                expectDownloadError([&] { downloader_.download(server_.url("/k"), local_, 1); },
                                    Kind::checksumMismatch);
            // The mismatch description names the failing file.
            EXPECT_NE(e.description().find("a.bin"), std::string::npos);
            EXPECT_EQ(tree(local_), (std::map<std::string, std::string>{{"a.bin", "previous"}}))
                << c.name;
        }
    }
    // Sums that are not 64 hex digits make the manifest unreadable.
    for (const char* bad : {R"({"files":["a.bin"],"sha256":{"a.bin":"abc"}})",
                            R"({"files":["a.bin"],"sha256":["x"]})"}) {
        // A three-character sum and an array instead of an object are both refused as undecodable
        // manifests.
        server_.put("/k/manifest.json", bad);
        expectDownloadError([&] { downloader_.download(server_.url("/k"), local_); },
                            Kind::manifestDecodingFailed);
    }
}

// The file list is valid, so only the 2097152-byte padding can cause the refusal; nothing is
// created.
TEST_F(DownloaderTest, OversizedManifestIsRefused) {
    std::string manifest = R"({"files": ["a.bin"], "padding": ")";
    manifest += std::string(2u << 20, 'p') + "\"}";
    server_.put("/big/manifest.json", manifest);
    expectDownloadError([&] { downloader_.download(server_.url("/big"), local_); },
                        Kind::manifestDecodingFailed);
    EXPECT_FALSE(fs::exists(local_));
}

TEST_F(DownloaderTest, CancellingStopsWithinASecondAndLeavesNothingInPlace) {
    server_.put("/x/manifest.json", R"({"files": ["slow.bin"]})");
    // slow.bin takes far longer than the 1500ms bound, so only the cancel flag can end the
    // download in time.
    server_.serve("/x/slow.bin", {"", 200, 0ms, 5000ms});
    std::atomic<bool> cancel{false};
    CloudflareModelDownloader::Job job;
    job.cancel = &cancel;
    // The flag is raised 300ms in, while the transfer is still running.
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    expectDownloadError([&] { downloader_.download(server_.url("/x"), local_, job); },
                        Kind::cancelled);
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread is joined before the checks so it never outlives the cancel flag it captures.
    canceller.join();
    EXPECT_LT(took, 1500ms);
    EXPECT_FALSE(fs::exists(local_));
}

// Job.check runs on the assembled folder before it replaces local_; an exception from it discards
// the staged copy.
TEST_F(DownloaderTest, AFolderTheCheckRefusesIsDiscardedAndTheOldOneStays) {
    server_.put("/v/manifest.json", R"({"files": ["ggml-model.bin"]})");
    server_.put("/v/ggml-model.bin", "not a model");
    test::writeText(local_ / "ggml-model.bin", "working model");
    CloudflareModelDownloader::Job job;
    // The check reads the downloaded content, so it is given the staged folder and not the
    // installed one.
    job.check = [](const fs::path& folder) {
        if (test::readText(folder / "ggml-model.bin") == "not a model")
            throw VorentaError("Whisper", 2, "読み込めません");
    };
    EXPECT_THROW(downloader_.download(server_.url("/v"), local_, job), VorentaError);
    EXPECT_EQ(tree(local_),
              (std::map<std::string, std::string>{{"ggml-model.bin", "working model"}}));
    EXPECT_FALSE(fs::exists(CloudflareModelDownloader::stagingFolder(local_)));
}

// broken.bin fails after 100ms while long.bin is still running; the run must end well before
// long.bin would finish.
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
    EXPECT_FALSE(fs::exists(local_));
}

}  // namespace
}  // namespace vorenta::models
