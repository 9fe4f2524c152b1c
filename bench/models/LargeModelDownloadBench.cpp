// One 1 GB model file from a loopback server: the model downloader against the curl command line
// fetching the same file (target: downloader / curl <= 1.10, medians of alternating rounds), and
// a download cancelled at half way then resumed (target: the resumed attempt transfers <= 55 % of
// the file). Exit status 1 when a target is missed.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engines/models/CloudflareModelDownloader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Downloader = vorenta::models::CloudflareModelDownloader;

namespace {

// The served file is 1 GiB (1,073,741,824 bytes); the size checks and the resume share are all
// measured against this figure.
constexpr std::uint64_t kFileSize = 1ull << 30;
constexpr int kRounds = 3;

// Takes the vector by value and sorts the copy; the middle element is index 1 of the kRounds = 3
// values, reached only when every round succeeded.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // The file is a repeating 1 MB pattern generated on the fly: the server holds no 1 GB copy.
    std::string pattern(1u << 20, '\0');
    // Each byte is the low 8 bits of a multiply-and-shift of its index, so the content varies
    // without being stored anywhere but this 1 MB buffer.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Counts every byte handed to the sink, across all requests; the resume test resets it.
    std::atomic<std::uint64_t> served{0};

    httplib::Server server;
    server.Get("/hub/ggml-model.bin", [&](const httplib::Request&, httplib::Response& res) {
        // The provider is asked for bytes at an offset into the virtual file, so a request that
        // starts mid-file gets the matching bytes of the repeated pattern.
        res.set_content_provider(
            kFileSize, "application/octet-stream",
            [&](size_t offset, size_t length, httplib::DataSink& sink) {
                const size_t at = offset % pattern.size();
                // At offset 1,572,864, at is 524,288 and n is at most 524,288, so one write never
                // runs past the pattern's end; the next call starts again at its beginning.
                const size_t n = std::min({length, pattern.size() - at, std::size_t{1} << 20});
                served += n;
                return sink.write(pattern.data() + at, n);
            });
    });
    // Binds to any free loopback port; the port also names the work folder, so runs in parallel do
    // not share files.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/hub";
    Downloader::Manifest manifest;
    manifest.files = {"ggml-model.bin"};

    const fs::path work =
        fs::temp_directory_path() / ("vorenta-bench-large-model-" + std::to_string(port));
    fs::create_directories(work);
    const std::string curlCommand = "curl -sS --no-progress-meter --fail -o '" +
                                    (work / "curl.bin").string() + "' " + base +
                                    "/ggml-model.bin";

    std::vector<double> ours, theirs;
    bool ok = true;
    // Each round times the downloader, then curl on the same server, so both see similar
    // conditions; the first failure ends the rounds.
    for (int round = 0; round < kRounds && ok; ++round) {
        fs::remove_all(work / "d");
        auto t0 = Clock::now();
        try {
            Downloader().download(base, manifest, work / "d", {});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "download failed: %s\n", e.what());
            ok = false;
            break;
        }
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        ok = fs::file_size(work / "d" / "ggml-model.bin") == kFileSize;
        fs::remove_all(work / "d");

        t0 = Clock::now();
        if (std::system(curlCommand.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            ok = false;
            break;
        }
        theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        ok = ok && fs::file_size(work / "curl.bin") == kFileSize;
        fs::remove(work / "curl.bin");
    }

    // Cancelled once half the file is in, then resumed.
    double resumedShare = 1.0;
    if (ok) {
        fs::remove_all(work / "d");
        // The staging folder is cleared too, so the cancelled attempt starts from nothing rather
        // than from a leftover partial.
        fs::remove_all(Downloader::stagingFolder(work / "d"));
        std::atomic<bool> cancel{false};
        Downloader::Job half;
        half.cancel = &cancel;
        // Cancels once the progress report reaches half the file; the download is then expected to
        // throw.
        half.bytes = [&](std::uint64_t received, std::uint64_t) {
            if (received >= kFileSize / 2) cancel = true;
        };
        try {
            Downloader().download(base, manifest, work / "d", half);
            ok = false;  // it should have been cancelled
        } catch (const std::exception&) {
        }
        // From here on, served counts only the bytes of the resumed attempt.
        served = 0;
        try {
            Downloader().download(base, manifest, work / "d", {});
            ok = ok && fs::file_size(work / "d" / "ggml-model.bin") == kFileSize;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "resumed download failed: %s\n", e.what());
            ok = false;
        }
        // For example, 560 MB served again gives about 0.55, right at the limit.
        resumedShare = static_cast<double>(served.load()) / static_cast<double>(kFileSize);
    }
    server.stop();
    serving.join();
    fs::remove_all(work);
    // The staging folder is derived from work / "d" and is removed separately, in case it lies
    // outside work.
    fs::remove_all(Downloader::stagingFolder(work / "d"));
    if (!ok) return 1;

    const double a = median(ours), b = median(theirs);
    // The ratio compares wall-time medians, not CPU time.
    const double ratio = a / b;
    const double mb = static_cast<double>(kFileSize >> 20);
    std::printf("one 1 GB model file, median of %d\n", kRounds);
    std::printf("  downloader %.3f s (%.0f MB/s)\n", a, mb / a);
    std::printf("  curl       %.3f s (%.0f MB/s)\n", b, mb / b);
    std::printf("  ratio %.2f (target <= 1.10) %s\n", ratio, ratio <= 1.1 ? "ok" : "MISSED");
    std::printf("  resumed after half: %.1f %% of the file transferred again (target <= 55 %%) %s\n",
                resumedShare * 100, resumedShare <= 0.55 ? "ok" : "MISSED");
    return ratio <= 1.1 && resumedShare <= 0.55 ? 0 : 1;
}
