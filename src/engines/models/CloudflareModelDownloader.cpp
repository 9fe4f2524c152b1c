/*
 * Downloads the files a remote manifest lists into a hidden sibling staging folder, then puts that
 * folder in place of the model folder. The manifest is fetched and decoded, and every entry is
 * checked for path safety and name clashes before anything is written. The staging folder is
 * locked with flock and emptied when its remembered manifest copy differs; a pool of threads then
 * takes entries one at a time through TransferState. Each file resumes from its part file, is
 * verified against its SHA-256 when one is listed and renamed into place; once all succeed, the
 * caller's check runs and replaceFolder swaps the folders.
 */
#include "engines/models/CloudflareModelDownloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "engines/models/DownloadError.h"
#include "engines/models/Sha256.h"
#include "platform/HttpClient.h"

namespace vorenta::models {

namespace fs = std::filesystem;

namespace {

// Names the download uses inside the sibling folder; no manifest entry may take them.
constexpr const char* kPartSuffix = ".vorenta-part";
// isSafeEntry refuses both names as path components, so no manifest entry can overwrite the
// remembered manifest or pass for a partial download.
constexpr const char* kManifestCopy = ".vorenta-manifest";

// Entries become URL paths: every byte outside the unreserved set is percent-encoded, "/" is kept
// as the separator. (curl decodes file:// paths the same way.)
std::string encodePath(const std::string& entry) {
    // Each escaped byte becomes "%" followed by two uppercase hex digits, high nibble first; a
    // space, for example, becomes %20.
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

// Splits on every "/" and keeps empty parts: "a//b" gives "a", "", "b", and "a/" ends with "".
// isSafeEntry relies on those empty parts to refuse such entries.
std::vector<std::string> splitEntry(const std::string& entry) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = entry.find('/', start);
        // When slash is npos, slash − start wraps to a huge count and substr takes the rest of the
        // string.
        parts.push_back(entry.substr(start, slash - start));
        if (slash == std::string::npos) return parts;
        start = slash + 1;
    }
}

// The entry's components without "." (which names the folder it is in).
std::vector<std::string> normalisedComponents(const std::string& entry) {
    std::vector<std::string> parts;
    for (auto& p : splitEntry(entry))
        if (p != ".") parts.push_back(std::move(p));
    return parts;
}

// Joins the first `count` parts with "/", so joined(parts, n) names the folder that holds part n;
// used for the clash checks and for the paths shown in errors.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
    return out;
}

// error is an errno value; it becomes the VorentaError code and its system message is appended to
// the text.
[[noreturn]] void throwFileError(const std::string& what, const std::string& path, int error) {
    throw VorentaError("FileWrite", error,
                       what + ": " + path + " (" + std::generic_category().message(error) + ")");
}

// Owns one file descriptor and closes it on destruction; moving hands ownership over and leaves −1
// behind.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    // Move assignment swaps, so the descriptor held here before is closed when the moved-from
    // object is destroyed; this lets transferOne reassign `dir` folder by folder without leaking.
    Descriptor& operator=(Descriptor&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    // Closes now and reports the error close() returns (a delayed write failure).
    int close() {
        const int fd = fd_;
        fd_ = -1;
        // Gives the errno of a failed close, or 0 on success or when nothing was open. The member
        // is set to −1 first, so the destructor never closes the descriptor a second time.
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// Opens (creating it when missing) the folder `name` inside `parent` without following a
// symbolic link: a link, or a file, where a folder belongs is refused.
Descriptor openFolderAt(int parent, const std::string& name, const std::string& shownPath) {
    // EEXIST is accepted because the folder may remain from an earlier attempt; whether what
    // exists really is a folder is settled by the openat below.
    if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        throwFileError("フォルダーを作成できません", shownPath, errno);
    // O_NOFOLLOW makes a link fail with ELOOP and O_DIRECTORY makes a file fail with ENOTDIR; both
    // get the dedicated message, any other error the generic one.
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR)
            throw VorentaError("FileWrite", e,
                               "モデルフォルダーの中にリンクまたはファイルがあり、フォルダーとして"
                               "使えません: " +
                                   shownPath);
        throwFileError("フォルダーを開けません", shownPath, e);
    }
    return Descriptor(fd);
}

// The manifest as the sibling remembers it: a different one means the files there belong to
// another version.
std::string canonicalManifest(const CloudflareModelDownloader::Manifest& m) {
    // Only files and sha256 are kept. nlohmann::json sorts object keys, so equal manifests always
    // dump to equal text and compare as strings.
    nlohmann::json j;
    j["files"] = m.files;
    j["sha256"] = m.sha256;
    return j.dump();
}

std::string readSmallFileAt(int dir, const char* name) {
    // A missing or unopenable file gives an empty string, which never equals a dumped manifest, so
    // the staging folder is then emptied.
    Descriptor fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return {};
    std::string out;
    char buffer[4096];
    ssize_t n;
    // Collection stops once about 4 MiB (1u << 22 bytes) have been gathered, so a large file at
    // that name is not read in full.
    while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 && out.size() < (1u << 22))
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

void writeSmallFileAt(int dir, const char* name, const std::string& text,
                      const std::string& shownPath) {
    // O_TRUNC replaces an older copy; O_NOFOLLOW refuses to write through a link at that name.
    Descriptor fd(::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwFileError("ファイルを書き込めません", shownPath, errno);
    // A short write that sets no errno is reported as ENOSPC; close() is checked too, because a
    // delayed write error can surface only there.
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throwFileError("ファイルを書き込めません", shownPath, errno ? errno : ENOSPC);
    if (const int e = fd.close()) throwFileError("ファイルを書き込めません", shownPath, e);
}

// Removes everything inside `folder` (links are removed, never followed).
void emptyFolder(const fs::path& folder) {
    // Errors from listing and from removal are both ignored, so emptying does as much as it can
    // and never throws.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::error_code ignored;
        fs::remove_all(e.path(), ignored);
    }
}

struct FileStatus {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
};

// AT_SYMLINK_NOFOLLOW describes a link itself, so a link counts as existing but not regular; a
// failed stat reads as not existing.
FileStatus statAt(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {true, S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

// Hashes through a descriptor opened without following links, so the checksum is taken of the file
// at that name, never of a link's target.
std::string hashAt(int dir, const std::string& name, const std::string& shown) {
    Descriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) throwFileError("ファイルを開けません", shown, errno);
    return sha256OfDescriptor(fd.get(), shown);
}

// What the transfer threads share. The mutex orders the hand-out of entries, the counters with
// their progress calls, and the first error.
struct TransferState {
    std::mutex mutex;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::exception_ptr firstError;
    // Atomic because it is also set without the mutex when starting a thread fails; the progress
    // callback returns its negation, so the other transfers are asked to stop.
    std::atomic<bool> failed{false};
    // Per file: bytes present and expected size (0 = not known yet).
    std::vector<std::uint64_t> received, expected;
    // Byte reports are throttled to one per 100 ms unless forced.
    std::chrono::steady_clock::time_point lastBytesReport{};
};

}  // namespace

// Parsing runs without exceptions so that every malformed shape becomes manifestDecodingFailed
// with a reason. sha256 is optional; its values must be 64-digit hex and are stored in lowercase.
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
    if (const auto sums = json.find("sha256"); sums != json.end()) {
        if (!sums->is_object())
            throw DownloadError::manifestDecodingFailed(url,
                                                        "\"sha256\" がオブジェクトではありません");
        // sha256 keys are not checked against files; a key naming no entry is simply never looked
        // up.
        for (const auto& [entry, value] : sums->items()) {
            if (!value.is_string() || !isSha256Hex(value.get<std::string>()))
                throw DownloadError::manifestDecodingFailed(
                    url, "\"sha256\" の値が 64 桁の16進数ではありません: " + entry);
            std::string hex = value.get<std::string>();
            std::transform(hex.begin(), hex.end(), hex.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            m.sha256[entry] = hex;
        }
    }
    return m;
}

// Refuses entries that could leave the staging folder or collide with the download's own names:
// absolute paths, backslashes, NUL bytes, empty components, ".." anywhere, and "." or "" as the
// file name. A "." inside the path is allowed and dropped later by normalisedComponents.
bool CloudflareModelDownloader::isSafeEntry(const std::string& entry) {
    if (entry.empty() || entry.front() == '/') return false;
    if (entry.find('\\') != std::string::npos || entry.find('\0') != std::string::npos)
        return false;
    const auto parts = splitEntry(entry);
    // The last component names the file: "", "." or ".." would name a folder.
    if (parts.back() == "." || parts.back().empty()) return false;
    for (const auto& part : parts) {
        if (part.empty() || part == "..") return false;
        if (part == kManifestCopy) return false;
        // 13 is the length of kPartSuffix, so any component ending in ".vorenta-part" is refused.
        if (part.size() >= 13 && part.compare(part.size() - 13, 13, kPartSuffix) == 0) return false;
    }
    return true;
}

// A trailing separator is dropped first, so "/m/model/" and "/m/model" both give
// "/m/.model.partial".
fs::path CloudflareModelDownloader::stagingFolder(const fs::path& localFolder) {
    fs::path folder = localFolder;
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.parent_path() / ("." + folder.filename().string() + ".partial");
}

// Wraps the count and progress callback in a Job and leaves its other fields at their defaults.
void CloudflareModelDownloader::download(const std::string& baseAddress,
                                         const fs::path& localFolder, int maxConcurrent,
                                         const Progress& progress) const {
    Job job;
    job.maxConcurrent = maxConcurrent;
    job.progress = progress;
    download(baseAddress, localFolder, job);
}

void CloudflareModelDownloader::download(const std::string& baseAddress,
                                         const fs::path& localFolder, const Job& job) const {
    std::string base = baseAddress;
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A cancellation already requested stops before any network request.
    if (job.cancel && job.cancel->load()) throw DownloadError::cancelled();

    HttpRequest request;
    request.url = base + "/manifest.json";
    request.timeoutSeconds = options_.manifestTimeoutSeconds;
    // The manifest body is capped; curl's size-exceeded error is reported as a manifest decoding
    // failure, every other error passes through unchanged.
    request.maxBodyBytes = kMaxManifestBytes;
    HttpResponse answer;
    try {
        answer = HttpClient::send(request);
    } catch (const VorentaError& e) {
        if (e.domain() == "HTTP" && e.code() == CURLE_FILESIZE_EXCEEDED)
            throw DownloadError::manifestDecodingFailed(request.url, "1 MB を超えています");
        throw;
    }
    if (!answer.isSuccess()) throw DownloadError::httpError(answer.status, request.url);
    // base no longer ends in "/" here, so every file URL built later has a single separator.
    download(base, Manifest::decode(answer.body, request.url), localFolder, job);
}

// Each entry must be safe and distinct once "." components are dropped: "x/./y" and "x/y" both
// become "x/y", and the second is refused.
void CloudflareModelDownloader::download(const std::string& baseAddress, const Manifest& manifest,
                                         const fs::path& localFolder, const Job& job) const {
    std::string base = baseAddress;
    while (!base.empty() && base.back() == '/') base.pop_back();

    // Every entry is checked before the first byte is written: a manifest that tries to leave
    // the folder, or to make a file and a folder of one name, is refused as a whole.
    std::set<std::string> names;
    for (const auto& entry : manifest.files) {
        if (!isSafeEntry(entry)) throw DownloadError::unsafeManifestEntry(entry);
        const auto parts = normalisedComponents(entry);
        if (!names.insert(joined(parts, parts.size())).second)
            throw DownloadError::unsafeManifestEntry(entry);
    }
    // Second pass: no leading path of an entry may itself be a listed file; for "a/b/c" both "a"
    // and "a/b" are looked up.
    for (const auto& entry : manifest.files) {
        const auto parts = normalisedComponents(entry);
        for (std::size_t n = 1; n < parts.size(); ++n)
            if (names.count(joined(parts, n))) throw DownloadError::unsafeManifestEntry(entry);
    }
    // An empty manifest writes nothing and leaves the model folder as it is; the checks above
    // still ran.
    if (manifest.files.empty()) return;

    const fs::path staging = stagingFolder(localFolder);
    {
        std::error_code ec;
        fs::create_directories(staging.parent_path(), ec);
        if (ec)
            throwFileError("フォルダーを作成できません", staging.parent_path().string(),
                           ec.value());
    }
    // The staging folder itself is opened without following a link. LOCK_NB makes a second
    // download into the same folder fail at once with busy instead of waiting; the lock is
    // released when stagingFd closes, at return or at a throw.
    Descriptor stagingFd = openFolderAt(AT_FDCWD, staging.string(), staging.string());
    // One download per folder at a time; the lock goes with the descriptor.
    if (::flock(stagingFd.get(), LOCK_EX | LOCK_NB) != 0)
        throw DownloadError::busy(localFolder.string());

    // Files left by an earlier attempt are kept only if that attempt had the same manifest;
    // otherwise the folder is emptied and the new copy written before any file, so an interrupted
    // run is recognised next time.
    const std::string remembered = canonicalManifest(manifest);
    if (readSmallFileAt(stagingFd.get(), kManifestCopy) != remembered) {
        emptyFolder(staging);
        writeSmallFileAt(stagingFd.get(), kManifestCopy, remembered,
                         (staging / kManifestCopy).string());
    }

    const std::size_t total = manifest.files.size();
    TransferState state;
    state.received.assign(total, 0);
    state.expected.assign(total, 0);

    // Called with state.mutex held. It sums bytes over all files and passes 0 as the total until
    // every file's expected size is known.
    auto reportBytes = [&](bool force) {
        if (!job.bytes) return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - state.lastBytesReport < std::chrono::milliseconds(100)) return;
        state.lastBytesReport = now;
        std::uint64_t received = 0, expected = 0;
        bool known = true;
        for (std::size_t i = 0; i < total; ++i) {
            received += state.received[i];
            expected += state.expected[i];
            known = known && state.expected[i] > 0;
        }
        job.bytes(received, known ? expected : 0);
    };

    // Brings one entry into staging: kept when already complete, otherwise its part file is
    // resumed, downloaded, verified and renamed. It runs on worker threads and touches shared
    // state only under the mutex.
    auto transferOne = [&](std::size_t index) {
        const std::string& entry = manifest.files[index];
        const auto parts = normalisedComponents(entry);
        const std::string url = base + "/" + encodePath(entry);
        // Each folder of the entry is opened relative to the one before, never through a link.
        Descriptor dir = openFolderAt(AT_FDCWD, staging.string(), staging.string());
        for (std::size_t i = 0; i + 1 < parts.size(); ++i)
            dir = openFolderAt(dir.get(), parts[i], (staging / joined(parts, i + 1)).string());
        const std::string& name = parts.back();
        const std::string partName = name + kPartSuffix;
        const std::string shown = (staging / joined(parts, parts.size())).string();
        const auto sum = manifest.sha256.find(entry);

        // Finished by an earlier attempt: kept unless its checksum says otherwise.
        const FileStatus done = statAt(dir.get(), name);
        if (done.exists && !done.regular)
            throw VorentaError("FileWrite", EISDIR,
                               "ファイルの場所にフォルダーまたはリンクがあります: " + shown);
        // A finished file without a listed checksum is kept as it is; one with a checksum is kept
        // only when its hash matches, otherwise it is deleted and downloaded again.
        if (done.exists &&
            (sum == manifest.sha256.end() || hashAt(dir.get(), name, shown) == sum->second)) {
            std::lock_guard lock(state.mutex);
            state.received[index] = state.expected[index] = done.size;
            return;
        }
        // A failed removal is ignored; the rename below replaces the name in any case.
        if (done.exists) ::unlinkat(dir.get(), name.c_str(), 0);

        // No O_TRUNC: an existing part file is opened as it is, and its length becomes the resume
        // offset.
        Descriptor part(
            ::openat(dir.get(), partName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (part.get() < 0) {
            const int e = errno;
            if (e == ELOOP)
                throw VorentaError("FileWrite", e,
                                   "モデルフォルダーの中のリンクには書き込みません: " + shown);
            throwFileError("ファイルを作成できません", shown, e);
        }
        const FileStatus partStatus = statAt(dir.get(), partName);
        // Example: a part of 1000 bytes resumes from byte 1000. The transfer reports bytes of this
        // body only, so bodyStart is added to give 1000 + received.
        std::uint64_t offset = partStatus.size;

        DownloadOptions options;
        options.connectTimeoutSeconds = options_.connectTimeoutSeconds;
        options.stallTimeoutSeconds = options_.stallTimeoutSeconds;
        options.cancel = job.cancel;
        std::uint64_t bodyStart = offset;
        // Runs under the mutex because several transfers report at once; once another file has
        // failed, returning false asks this transfer to stop.
        options.progress = [&](std::uint64_t received, std::uint64_t expected) {
            std::lock_guard lock(state.mutex);
            state.received[index] = bodyStart + received;
            if (expected > 0) state.expected[index] = bodyStart + expected;
            reportBytes(false);
            return !state.failed.load();
        };
        DownloadResult r;
        // At most one retry: a 416 on a resumed part in the first attempt truncates the part and
        // starts from byte 0; any other outcome leaves the loop.
        for (int attempt = 0;; ++attempt) {
            try {
                r = HttpClient::downloadTo(url, part.get(), offset, options);
            } catch (const VorentaError& e) {
                // An abort by the callback is reported as cancelled only when the job was
                // cancelled; an abort caused by another file's failure is rethrown, and the worker
                // keeps only the first error recorded.
                if (e.domain() == "HTTP" && e.code() == CURLE_ABORTED_BY_CALLBACK && job.cancel &&
                    job.cancel->load())
                    throw DownloadError::cancelled();
                throw;
            }
            // The part is longer than the file now is (it changed on the server): start over.
            if (r.response.status == 416 && offset > 0 && attempt == 0) {
                if (::ftruncate(part.get(), 0) != 0)
                    throwFileError("ファイルを書き込めません", shown, errno);
                offset = bodyStart = 0;
                continue;
            }
            break;
        }
        // Any non-2xx status, a second 416 included, fails this file.
        if (!r.response.isSuccess()) throw DownloadError::httpError(r.response.status, url);

        // The hash covers the whole part from offset 0, resumed bytes included; on a mismatch the
        // part is deleted, so the next attempt downloads it from the start.
        if (sum != manifest.sha256.end()) {
            ::lseek(part.get(), 0, SEEK_SET);
            const std::string actual = sha256OfDescriptor(part.get(), shown);
            if (actual != sum->second) {
                ::unlinkat(dir.get(), partName.c_str(), 0);
                throw DownloadError::checksumMismatch(entry, sum->second, actual);
            }
        }
        // The close error is checked before the rename, so a file takes its final name only after
        // every write reported success.
        if (const int e = part.close()) throwFileError("ファイルを書き込めません", shown, e);
        if (::renameat(dir.get(), partName.c_str(), dir.get(), name.c_str()) != 0)
            throwFileError("ファイルを配置できません", shown, errno);
        // The final size overwrites the progress counts, which also settles files for which the
        // server sent no expected size.
        const FileStatus complete = statAt(dir.get(), name);
        std::lock_guard lock(state.mutex);
        state.received[index] = state.expected[index] = complete.size;
    };

    // Workers take the next index under the mutex until all are handed out or one has failed. A
    // failure records only the first exception and ends that worker; the others stop at their next
    // hand-out or progress call.
    auto worker = [&] {
        while (true) {
            std::size_t index;
            {
                std::lock_guard lock(state.mutex);
                if (state.failed || state.next == total) return;
                index = state.next++;
            }
            try {
                transferOne(index);
                std::lock_guard lock(state.mutex);
                // After the first error nothing more is reported.
                if (state.failed) return;
                // finished counts files, and progress is called under the mutex, so counts arrive
                // in order; the last file forces a byte report.
                ++state.finished;
                reportBytes(state.finished == total);
                if (job.progress) job.progress(state.finished, total);
            } catch (...) {
                std::lock_guard lock(state.mutex);
                if (!state.firstError) state.firstError = std::current_exception();
                state.failed = true;
                return;
            }
        }
    };

    // Never more threads than files and always at least one; a maxConcurrent of 0 or below gives
    // one. Example: 3 files with maxConcurrent 8 start 3 threads.
    const std::size_t threads = std::min<std::size_t>(total, std::max(1, job.maxConcurrent));
    std::vector<std::thread> pool;
    pool.reserve(threads);
    // If a thread cannot be created, failed stops the workers already running at their next
    // hand-out; they are joined before the error is rethrown.
    try {
        for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(worker);
    } catch (...) {
        // No thread to spare: stop the ones started, then report.
        state.failed = true;
        for (auto& t : pool) t.join();
        throw;
    }
    for (auto& t : pool) t.join();
    // The first worker error takes precedence over a cancellation.
    if (state.firstError) std::rethrow_exception(state.firstError);
    // A cancellation that arrives after the last transfer still stops before the folder swap.
    if (job.cancel && job.cancel->load()) throw DownloadError::cancelled();

    // Complete: the sibling becomes the model once the caller's check accepts it.
    ::unlinkat(stagingFd.get(), kManifestCopy, 0);
    // The manifest copy is gone before check sees the folder. If check throws, the whole staging
    // folder is removed, so a rejected download starts over next time.
    if (job.check) {
        try {
            job.check(staging);
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            throw;
        }
    }
    // The swap happens while stagingFd still holds the lock.
    replaceFolder(staging, localFolder);
}

// When anything exists at `to`, a dangling link included (hence symlink_status), renameat2 with
// RENAME_EXCHANGE swaps the two in one step and the old contents, now at `from`, are removed;
// otherwise a plain rename moves `from` into place.
void CloudflareModelDownloader::replaceFolder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) {
        // Both names stay valid at every moment: the old model is swapped out in one step and
        // removed afterwards.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
            throwFileError("モデルフォルダーを置き換えられません", to.string(), errno);
        // Errors while removing the old model are ignored, so it may remain under the staging
        // name.
        fs::remove_all(from, ec);
    } else if (::rename(from.c_str(), to.c_str()) != 0) {
        throwFileError("モデルフォルダーを配置できません", to.string(), errno);
    }
}

}  // namespace vorenta::models
