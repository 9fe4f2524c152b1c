#pragma once
// Copies a model folder from a model source into a local folder, all or nothing.
//
// The remote folder at a base address holds "manifest.json", a JSON object whose "files" array
// lists paths relative to the base (subfolders allowed) and whose optional "sha256" object maps
// a listed path to the lowercase hex SHA-256 of its content; other keys are ignored. A source
// with a fixed file list (the built-in Whisper source) hands its manifest in instead. Bases may
// be http://, https:// or file:// addresses.
//
// The folder is filled in a hidden sibling, "." + folder name + ".partial", and put in place by
// one rename only when every file is complete, matches its checksum and the caller's check of
// the whole folder passes: the folder is either what it was before or the whole new model.
// After an interruption (transport failure, cancellation, a full disk) the sibling keeps the
// files finished so far and the part of the file being received; the next attempt with the same
// manifest fetches only the rest, resuming a part with an HTTP range request. A sibling left by
// a different manifest is emptied first. The sibling never counts as a model.
//
// Destinations are opened relative to the sibling one component at a time without following
// symbolic links: a link planted inside the sibling makes the download fail, it is never
// followed.
//
// download() is synchronous and runs its transfers on its own threads: at most maxConcurrent at
// once, started in manifest order, each one starting the next entry when it finishes.
//
// Errors (the first one ends the operation and cancels the transfers still running):
// - DownloadError httpError(status) when the manifest or a file answers outside 200..299;
// - DownloadError manifestDecodingFailed when the manifest is not an object with a "files" array
//   of strings (and, when present, a "sha256" object of 64-digit hex strings), or is larger
//   than kMaxManifestBytes;
// - DownloadError unsafeManifestEntry, before anything is written, for an entry that could
//   leave the folder or name a folder (see isSafeEntry), or that is listed twice or is also the
//   folder of another entry;
// - DownloadError checksumMismatch (the file is discarded), cancelled, busy (another download
//   fills the same sibling);
// - whatever the caller's check throws (the sibling is discarded: its content cannot load);
// - VorentaError("HTTP", curl code, …) for transport failures, VorentaError("FileWrite", …) when
//   a folder cannot be created, a file opened or the folder moved into place.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vorenta::models {

class CloudflareModelDownloader {
public:
    // The most manifest bytes read (after decoding).
    static constexpr std::size_t kMaxManifestBytes = 1u << 20;

    struct Manifest {
        std::vector<std::string> files;
        std::map<std::string, std::string> sha256;  // entry → lowercase hex; optional per file
        // Decodes a manifest body; throws DownloadError manifestDecodingFailed (naming `url`).
        static Manifest decode(const std::string& body, const std::string& url);
    };

    // Called after each finished file with the number finished so far (1, 2, … total, each once,
    // in completion order) and the total. Calls come from transfer threads, one at a time.
    using Progress = std::function<void(std::size_t finished, std::size_t total)>;
    // Called while bytes arrive with the bytes of the model present so far (including those
    // kept from an earlier attempt) and the model's total size in bytes, 0 while a size is still
    // unknown. Calls come from transfer threads, one at a time.
    using ByteProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

    struct Options {
        double manifestTimeoutSeconds = 30.0;
        double connectTimeoutSeconds = 30.0;
        // A transfer that receives nothing for this long fails.
        double stallTimeoutSeconds = 60.0;
    };

    // What one download reports to and asks of its caller.
    struct Job {
        int maxConcurrent = 4;  // below 1 counts as 1
        Progress progress;
        ByteProgress bytes;
        // Polled at least once a second; true stops the download with DownloadError cancelled,
        // keeping what arrived for the next attempt.
        const std::atomic<bool>* cancel = nullptr;
        // Checks the complete sibling folder before it is put in place (for example that the
        // model loads); throws to refuse it.
        std::function<void(const std::filesystem::path& folder)> check;
    };

    CloudflareModelDownloader() = default;
    explicit CloudflareModelDownloader(Options options) : options_(options) {}

    // Copies the folder at `base` (no trailing "/" needed) into `localFolder`. With an empty file
    // list nothing local is touched, not even the folder's creation.
    void download(const std::string& base, const std::filesystem::path& localFolder,
                  const Job& job) const;
    void download(const std::string& base, const std::filesystem::path& localFolder,
                  int maxConcurrent = 4, const Progress& progress = {}) const;
    // The same with the file list given: no manifest is fetched.
    void download(const std::string& base, const Manifest& manifest,
                  const std::filesystem::path& localFolder, const Job& job) const;

    // Whether a manifest entry names a file inside the folder it is joined to: relative, no
    // empty or ".." component, not ending in "." (a folder), no backslash, no NUL, and not one of
    // the names the download uses for itself.
    static bool isSafeEntry(const std::string& entry);

    // The hidden sibling a download of `localFolder` fills.
    static std::filesystem::path stagingFolder(const std::filesystem::path& localFolder);

    // Puts the complete folder `from` in place of `to` in one rename (exchanging the two when
    // `to` exists, then removing the old one). Throws VorentaError("FileWrite", …).
    static void replaceFolder(const std::filesystem::path& from, const std::filesystem::path& to);

private:
    Options options_;
};

}  // namespace vorenta::models
