#pragma once
// Copies a model folder from the model server into a local folder.
//
// The remote folder at a base address holds "manifest.json", a JSON object whose "files" array
// lists paths relative to the base (subfolders allowed); other keys are ignored. Bases may be
// http://, https:// or file:// addresses.
//
// download() is synchronous and runs its transfers on its own threads: at most maxConcurrent at
// once, started in manifest order, each one starting the next entry when it finishes. Every file
// arrives in a temporary file beside its target and is renamed into place only when complete, so
// a target is either its old content, absent, or the whole new file; an interrupted download
// leaves the files finished so far, and the next attempt overwrites file by file.
//
// Errors (the first one ends the operation; transfers still running are cancelled and their
// temporary files removed; files already moved into place stay):
// - DownloadError httpError(status) when the manifest or a file answers outside 200..299;
// - DownloadError manifestDecodingFailed when the manifest is not an object with a "files" array
//   of strings;
// - DownloadError unsafeManifestEntry, before anything is written, when any entry is absolute,
//   has an empty or ".." component, a backslash or a NUL;
// - VorentaError("HTTP", curl code, …) for transport failures, VorentaError("FileWrite", …) when
//   a folder cannot be created or a file cannot be moved into place.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorenta::models {

class CloudflareModelDownloader {
public:
    struct Manifest {
        std::vector<std::string> files;
        // Decodes a manifest body; throws DownloadError manifestDecodingFailed (naming `url`).
        static Manifest decode(const std::string& body, const std::string& url);
    };

    // Called after each finished file with the number finished so far (1, 2, … total, each once,
    // in completion order) and the total. Calls come from transfer threads, one at a time.
    using Progress = std::function<void(std::size_t finished, std::size_t total)>;

    struct Options {
        double manifestTimeoutSeconds = 30.0;
        double connectTimeoutSeconds = 30.0;
        // A transfer that receives nothing for this long fails.
        double stallTimeoutSeconds = 60.0;
    };

    CloudflareModelDownloader() = default;
    explicit CloudflareModelDownloader(Options options) : options_(options) {}

    // Copies the folder at `base` (no trailing "/" needed) into `localFolder`. With an empty file
    // list nothing local is touched, not even the folder's creation. maxConcurrent below 1 counts
    // as 1.
    void download(const std::string& base, const std::filesystem::path& localFolder,
                  int maxConcurrent = 4, const Progress& progress = {}) const;

    // Whether a manifest entry stays inside the folder it is joined to: relative, no empty or
    // ".." component, no backslash, no NUL.
    static bool isSafeEntry(const std::string& entry);

private:
    Options options_;
};

}  // namespace vorenta::models
