#pragma once
// A small synchronous HTTP client on libcurl: one request with its whole answer in memory, or one
// download streamed into a file with progress and cancellation.
//
// Addresses: http://, https:// and file:// (a local folder serves as a model server in tests and
// for offline installs). Redirects are followed, but only to http and https addresses; a refused
// redirect throws with code CURLE_UNSUPPORTED_PROTOCOL and a description that names the refused
// target and the reason (isRefusedRedirect() tells it apart from other failures).
//
// Threads: every call uses its own curl handle, so calls may run on any number of threads at
// once; libcurl's global initialisation happens once, on the first call, guarded by call_once.
//
// Failures: a transport failure (no connection, time-out, unreadable file:// source, local write
// error, cancellation) throws VorentaError with domain "HTTP", the CURLcode as code and a Japanese
// description naming the address. An HTTP status outside 200..299 is NOT a failure here: it is
// returned in `status`, and the caller decides.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorenta {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD, …
    std::string url;
    // Sent as given ("Content-Type", "application/json"); an empty value suppresses a header
    // libcurl would add by itself.
    HttpHeaders headers;
    std::string body;  // sent when not empty (or always for POST/PUT)
    // Limit for the whole exchange in seconds; 0 means no limit. Fractions are honoured.
    double timeoutSeconds = 60.0;
    // Asks every cache between us and the server for a fresh answer ("Cache-Control: no-cache",
    // "Pragma: no-cache"). libcurl itself keeps no cache.
    bool noCache = false;
    // The most body bytes accepted, counted after decoding (a small compressed answer may inflate
    // to gigabytes); 0 means no limit. A longer body stops the transfer at the limit and throws
    // VorentaError("HTTP", CURLE_FILESIZE_EXCEEDED, …).
    std::size_t maxBodyBytes = 0;
};

struct HttpResponse {
    // The HTTP status of the final answer (after redirects); 0 for file:// addresses, which have
    // no status.
    int status = 0;
    HttpHeaders headers;  // of the final answer, in order received, names as sent
    std::string body;

    bool hasHttpStatus() const { return status != 0; }
    // True for file:// answers and HTTP statuses 200..299.
    bool isSuccess() const { return status == 0 || (status >= 200 && status <= 299); }
    // The first header with this name, compared without regard to ASCII case.
    std::optional<std::string> header(const std::string& name) const;
};

// Called during a download with the bytes received so far and the expected total (0 when the
// server did not say). Returning false cancels the transfer. Runs on the downloading thread.
using DownloadProgress = std::function<bool(std::uint64_t received, std::uint64_t total)>;

struct DownloadOptions {
    HttpHeaders headers;
    double connectTimeoutSeconds = 30.0;  // 0 = libcurl's default
    // The transfer fails when no byte arrives for this long; 0 = wait forever. Unlike a total
    // limit this never cuts a large file that is still flowing.
    double stallTimeoutSeconds = 60.0;
    DownloadProgress progress;  // optional
    // Polled at least once a second while the transfer runs (also while it stalls); true cancels
    // it with CURLE_ABORTED_BY_CALLBACK.
    const std::atomic<bool>* cancel = nullptr;
    // The most body bytes written by this call; 0 = no limit. Stops at the limit with
    // CURLE_FILESIZE_EXCEEDED.
    std::uint64_t maxBytes = 0;
};

// The result of downloadTo(): the answer's status and headers, and where its body was written.
struct DownloadResult {
    HttpResponse response;  // body left empty
    // The file offset at which the body was written: `resumeFrom` when the source honoured the
    // range (HTTP 206, or a file:// source), 0 when it sent the whole content (HTTP 200, the file
    // was truncated first).
    std::uint64_t bodyOffset = 0;
    // Bytes of body written by this call.
    std::uint64_t bytesWritten = 0;
};

class HttpClient {
public:
    // Sends one request and returns the final answer. Throws VorentaError("HTTP", curl code, …)
    // on transport failure or time-out.
    static HttpResponse send(const HttpRequest& request);

    // Streams the body at `url` into `destination` (created or truncated; its folder must exist)
    // and returns the answer's status and headers (body left empty). The file holds whatever the
    // server sent, also for a status outside 200..299; the caller decides what to keep.
    // On a transport failure or cancellation the partial file is removed and VorentaError("HTTP",
    // curl code, …) is thrown; cancellation has code CURLE_ABORTED_BY_CALLBACK (42).
    static HttpResponse download(const std::string& url, const std::filesystem::path& destination,
                                 const DownloadOptions& options = {});

    // Streams the body at `url` into the open, writable file descriptor `fd` (not closed here),
    // asking for the bytes from `resumeFrom` on when it is above 0. The body of an answer outside
    // 200..299 is not written at all, so a partial file being resumed stays intact; with 200 to a
    // range request the file is truncated and written from its start. On a transport failure
    // or cancellation what was written stays (the caller may resume from it) and VorentaError
    // ("HTTP", curl code, …) is thrown.
    static DownloadResult downloadTo(const std::string& url, int fd, std::uint64_t resumeFrom,
                                     const DownloadOptions& options = {});

    // Initialises libcurl for the process (idempotent, thread-safe). The calls above do it
    // themselves; code that drives libcurl directly calls it before its first handle.
    static void initialiseGlobally();

    // The Japanese description used for a curl failure code, without the address.
    static std::string describeCurlCode(int curlCode);

    // Whether `url` starts with http:// or https:// (ASCII case-insensitive), has a host and holds
    // no space or control character.
    static bool isWebAddress(const std::string& url);

    // Whether `error` is the failure thrown for a redirect to an address that is not http or
    // https.
    static bool isRefusedRedirect(const std::exception& error);
};

}  // namespace vorenta
