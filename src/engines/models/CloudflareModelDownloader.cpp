#include "engines/models/CloudflareModelDownloader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "engines/models/DownloadError.h"
#include "platform/HttpClient.h"
#include "platform/Uuid.h"

namespace vorenta::models {

namespace fs = std::filesystem;

namespace {

// Entries become URL paths: every byte outside the unreserved set is percent-encoded, "/" is kept
// as the separator. (curl decodes file:// paths the same way.)
std::string encodePath(const std::string& entry) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : entry) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

[[noreturn]] void throwFileError(const std::string& what, const fs::path& path,
                                 const std::error_code& ec) {
    throw VorentaError("FileWrite", ec.value(),
                       what + ": " + path.string() + " (" + ec.message() + ")");
}

void createFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throwFileError("フォルダーを作成できません", folder, ec);
}

// What the transfer threads share. The mutex orders the hand-out of entries, the finished-file
// counter with its progress call, and the first error.
struct TransferState {
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::exception_ptr firstError;
    std::atomic<bool> failed{false};
};

}  // namespace

CloudflareModelDownloader::Manifest CloudflareModelDownloader::Manifest::decode(
    const std::string& body, const std::string& url) {
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        throw DownloadError::manifestDecodingFailed(url, "JSON ではありません");
    if (!json.is_object())
        throw DownloadError::manifestDecodingFailed(url, "オブジェクトではありません");
    const auto files = json.find("files");
    if (files == json.end() || !files->is_array())
        throw DownloadError::manifestDecodingFailed(url, "\"files\" の配列がありません");
    Manifest m;
    for (const auto& f : *files) {
        if (!f.is_string())
            throw DownloadError::manifestDecodingFailed(url, "\"files\" に文字列以外があります");
        m.files.push_back(f.get<std::string>());
    }
    return m;
}

bool CloudflareModelDownloader::isSafeEntry(const std::string& entry) {
    if (entry.empty() || entry.front() == '/') return false;
    if (entry.find('\\') != std::string::npos || entry.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = entry.find('/', start);
        const std::string part = entry.substr(start, slash - start);
        if (part.empty() || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

void CloudflareModelDownloader::download(const std::string& baseAddress,
                                         const fs::path& localFolder, int maxConcurrent,
                                         const Progress& progress) const {
    std::string base = baseAddress;
    while (!base.empty() && base.back() == '/') base.pop_back();

    HttpRequest request;
    request.url = base + "/manifest.json";
    request.timeoutSeconds = options_.manifestTimeoutSeconds;
    const HttpResponse answer = HttpClient::send(request);
    if (!answer.isSuccess()) throw DownloadError::httpError(answer.status, request.url);
    const Manifest manifest = Manifest::decode(answer.body, request.url);

    // Every entry is checked before the first byte is written: a manifest that tries to leave
    // the folder is refused as a whole.
    for (const auto& entry : manifest.files)
        if (!isSafeEntry(entry)) throw DownloadError::unsafeManifestEntry(entry);
    if (manifest.files.empty()) return;

    createFolder(localFolder);

    const std::size_t total = manifest.files.size();
    TransferState state;

    auto transferOne = [&](const std::string& entry) {
        const std::string url = base + "/" + encodePath(entry);
        const fs::path target = localFolder / fs::path(entry);
        createFolder(target.parent_path());
        // Beside the target, so the final rename stays on one file system and is atomic.
        const fs::path temporary = target.parent_path() / (".vorenta-download-" + makeUuid());
        DownloadOptions options;
        options.connectTimeoutSeconds = options_.connectTimeoutSeconds;
        options.stallTimeoutSeconds = options_.stallTimeoutSeconds;
        options.progress = [&state](std::uint64_t, std::uint64_t) { return !state.failed.load(); };
        const HttpResponse r = HttpClient::download(url, temporary, options);
        std::error_code ec;
        if (!r.isSuccess()) {
            fs::remove(temporary, ec);
            throw DownloadError::httpError(r.status, url);
        }
        // A plain file is replaced atomically by the rename; anything else in the way (a folder
        // from an older layout) is removed first.
        if (fs::is_directory(fs::symlink_status(target, ec))) fs::remove_all(target, ec);
        fs::rename(temporary, target, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throwFileError("ファイルを配置できません", target, ec);
        }
    };

    auto worker = [&] {
        while (true) {
            std::string entry;
            {
                std::lock_guard lock(state.mutex);
                if (state.failed || state.next == total) return;
                entry = manifest.files[state.next++];
            }
            try {
                transferOne(entry);
                std::lock_guard lock(state.mutex);
                // A file that completed while another failed still counts only if the operation
                // is still going: after the first error nothing more is reported.
                if (state.failed) return;
                ++state.finished;
                if (progress) progress(state.finished, total);
            } catch (...) {
                std::lock_guard lock(state.mutex);
                if (!state.firstError) state.firstError = std::current_exception();
                state.failed = true;
                return;
            }
        }
    };

    const std::size_t threads = std::min<std::size_t>(total, std::max(1, maxConcurrent));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    try {
        for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(worker);
    } catch (...) {
        // No thread to spare: stop the ones started, then report.
        state.failed = true;
        for (auto& t : pool) t.join();
        throw;
    }
    for (auto& t : pool) t.join();
    if (state.firstError) std::rethrow_exception(state.firstError);
}

}  // namespace vorenta::models
