// Twelve 8 MB files from a loopback server, four at a time: the model downloader against the curl
// command line doing the same transfers (--parallel --parallel-max 4). Each side runs several
// times, alternating, and the medians are compared. Target: downloader / curl <= 1.2.
// Exit status 1 when the target is missed.
#include <httplib.h>

#include <algorithm>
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

namespace {

// Both the manifest and the curl command are built from this count, so the two sides always fetch
// the same number of files.
constexpr int kFiles = 12;
// 8u << 20 is 8,388,608 bytes. The reports turn it back into 8 with >> 20.
constexpr std::size_t kFileSize = 8u << 20;
// Each round times the downloader first and curl second, so the two sides alternate rather than
// running in blocks.
constexpr int kRounds = 5;

// Takes its own copy to sort. For five values this is index 2, the middle one, and for an even
// count it is the upper of the two middles. It is only called when ok survived every round, so
// both vectors hold kRounds values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // One payload is served for every file name, so each downloaded file must be exactly kFileSize
    // bytes. The index-derived fill keeps the body from being all zeros.
    std::string payload(kFileSize, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>((i * 2654435761u) >> 13);

    httplib::Server server;
    std::string manifest = "{\"files\": [";
    // Produces {"files": ["0.bin","1.bin",…]}. The comma goes before every name except the first:
    // i = 0 gives "0.bin", i = 1 gives ,"1.bin".
    for (int i = 0; i < kFiles; ++i) manifest += (i ? ",\"" : "\"") + std::to_string(i) + ".bin\"";
    manifest += "]}";
    server.Get("/m/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "application/json");
    });
    // The regex route matches any number followed by .bin, so this single handler answers all
    // twelve names.
    server.Get(R"(/m/\d+\.bin)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "application/octet-stream");
    });
    // Binds to loopback on a port the system picks. That port also names the work folder below.
    const int port = server.bind_to_any_port("127.0.0.1");
    // The lambda captures by reference, so server must outlive this thread; it is stopped and
    // joined before main returns.
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/m";

    const fs::path work =
        fs::temp_directory_path() / ("vorenta-bench-models-" + std::to_string(port));
    fs::create_directories(work);
    // The cd makes curl's relative -o names land in the work folder. The c prefix keeps them apart
    // from the downloader's d folder, and --fail turns HTTP errors into a nonzero exit.
    std::string curlCommand =
        "cd '" + work.string() +
        "' && curl -sS --no-progress-meter --fail --parallel --parallel-max 4";
    for (int i = 0; i < kFiles; ++i)
        curlCommand +=
            " -o c" + std::to_string(i) + ".bin " + base + "/" + std::to_string(i) + ".bin";

    std::vector<double> ours, theirs;
    bool ok = true;
    for (int round = 0; round < kRounds && ok; ++round) {
        // Clearing d means every downloader round writes into an empty folder.
        fs::remove_all(work / "d");
        auto t0 = Clock::now();
        try {
            // Parallelism 4 matches --parallel-max 4; failures surface as exceptions.
            vorenta::models::CloudflareModelDownloader().download(base, work / "d", 4);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "download failed: %s\n", e.what());
            ok = false;
            break;
        }
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());

        t0 = Clock::now();
        // std::system runs the command through the shell, so a failing cd also counts as a curl
        // failure.
        if (std::system(curlCommand.c_str()) != 0) {
            std::fprintf(stderr, "curl failed\n");
            ok = false;
            break;
        }
        theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        // Sizes are checked after both timings are recorded. A mismatch clears ok, which ends the
        // loop after this round.
        for (int i = 0; i < kFiles; ++i)
            if (fs::file_size(work / "d" / (std::to_string(i) + ".bin")) != kFileSize ||
                fs::file_size(work / ("c" + std::to_string(i) + ".bin")) != kFileSize)
                ok = false;
    }
    // stop must come before join, or listen_after_bind would keep the thread blocked.
    server.stop();
    serving.join();
    // The work folder is removed on the failure path too.
    fs::remove_all(work);
    if (!ok) return 1;

    // Example: 1.8 s against 1.6 s gives 1.125, which meets the 1.2 target.
    const double a = median(ours), b = median(theirs);
    const double ratio = a / b;
    std::printf("model download, %d x %zu MB, 4 at a time, median of %d\n", kFiles, kFileSize >> 20,
                kRounds);
    // Throughput is 96 MB divided by the median, so 0.5 s prints 192 MB/s.
    std::printf("  downloader      %.3f s (%.0f MB/s)\n", a, kFiles * (kFileSize >> 20) / a);
    std::printf("  curl --parallel %.3f s (%.0f MB/s)\n", b, kFiles * (kFileSize >> 20) / b);
    std::printf("  ratio %.2f (target <= 1.20) %s\n", ratio, ratio <= 1.2 ? "ok" : "MISSED");
    return ratio <= 1.2 ? 0 : 1;
}
