/*
 * Wraps libcurl easy handles for two kinds of call: send() gathers a whole answer into memory,
 * while downloadTo() and download() stream a body into a descriptor through transferToFd(). Each
 * call builds a fresh handle with newHandle() and attaches callbacks whose sink structs live on
 * the stack during the synchronous curl_easy_perform. Header lines feed HeaderSink, which the file
 * sink reads at the first body byte to keep, offset or discard the body. Curl failures and sink
 * flags become VorentaError with a Japanese message, and a refused redirect carries a marker that
 * isRefusedRedirect() detects.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/Error.h"

namespace vorenta {

namespace {

// Case folding covers ASCII A–Z only; other bytes, UTF-8 included, must match exactly.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Strips only space, tab, CR and LF, because header lines arrive with their CRLF still attached.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// With these deleters, unique_ptr releases handles and header lists on every path, thrown errors
// included.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Collects the header lines of the final answer: a new status line (after a redirect or a
// "100 Continue") starts the list again. The status of the latest status line is kept too, so a
// refused redirect can be told apart and the body of an error answer can be left unwritten.
struct HeaderSink {
    HttpHeaders headers;
    int status = 0;
};

// libcurl calls this once per header line, including the status line and the blank line that ends
// the headers. A line with no colon, such as that blank line, is ignored.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<HeaderSink*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        sink->headers.clear();
        const auto space = line.find(' ');
        // For "HTTP/1.1 301 Moved", atoi reads the text after the first space and status becomes
        // 301. A status line without a space gives 0.
        sink->status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        sink->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    // Returning anything other than size*count would abort the transfer.
    return size * count;
}

// The body of send(): capped after decoding, and checked against the whole exchange's deadline
// here as well, because one received block may inflate into a great many calls.
struct StringSink {
    std::string* body = nullptr;
    std::size_t maxBytes = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool exceeded = false;
    bool timedOut = false;
};

// Returning 0 makes libcurl stop with a write error. The flags let send() name the real cause
// before it looks at the curl code.
size_t onBodyToString(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<StringSink*>(user);
    const size_t n = size * count;
    // A maxBytes of 0 means no cap. With a cap of 1000 and 900 bytes held, a 200-byte block is
    // refused whole rather than cut to fit.
    if (sink->maxBytes > 0 && sink->body->size() + n > sink->maxBytes) {
        sink->exceeded = true;
        return 0;
    }
    if (sink->deadline && std::chrono::steady_clock::now() > *sink->deadline) {
        sink->timedOut = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

// The body of a download: written to a descriptor at the right offset, but only for a
// successful answer (the first body byte decides where it goes).
struct FdSink {
    int fd = -1;
    std::uint64_t resumeFrom = 0;
    bool fileSource = false;
    bool keepErrorBody = false;  // the path form keeps whatever the server sent
    const HeaderSink* headers = nullptr;
    std::uint64_t maxBytes = 0;
    bool started = false;
    // Set when the body of an error answer is acknowledged but not written.
    bool discard = false;
    std::uint64_t offset = 0;  // where the body starts in the file
    // Body bytes written so far, counted from offset.
    std::uint64_t written = 0;
    int writeErrno = 0;
    bool exceeded = false;
};

// Runs once, at the first body block or after the transfer for an empty body, and decides where
// the body goes. With resumeFrom 5000, a 206 answer is written from byte 5000. A 200 answer to the
// same request is the whole resource, so the file is truncated and written from 0.
bool startBody(FdSink& sink) {
    sink.started = true;
    const int status = sink.headers->status;
    if (!sink.fileSource && !sink.keepErrorBody && (status < 200 || status > 299)) {
        sink.discard = true;
        return true;
    }
    if (sink.resumeFrom > 0 && (sink.fileSource || status == 206)) {
        sink.offset = sink.resumeFrom;
    } else {
        sink.offset = 0;
        if (::ftruncate(sink.fd, 0) != 0) {
            sink.writeErrno = errno;
            return false;
        }
    }
    return true;
}

size_t onBodyToFd(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FdSink*>(user);
    const size_t n = size * count;
    // A failed truncate returns 0 so that curl stops, and writeErrno keeps the reason.
    if (!sink->started && !startBody(*sink)) return 0;
    // Discarded bytes are still acknowledged, so the transfer ends normally and its status can be
    // reported.
    if (sink->discard) return n;
    if (sink->maxBytes > 0 && sink->written + n > sink->maxBytes) {
        sink->exceeded = true;
        return 0;
    }
    size_t done = 0;
    // pwrite may write less than asked; the loop continues from done, and EINTR retries the same
    // piece.
    while (done < n) {
        const ssize_t w = ::pwrite(sink->fd, data + done, n - done,
                                   static_cast<off_t>(sink->offset + sink->written + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            sink->writeErrno = errno;
            return 0;  // makes curl stop with CURLE_WRITE_ERROR
        }
        done += static_cast<size_t>(w);
    }
    sink->written += n;
    return n;
}

// Both pointers may be null; onTransferInfo checks each one before use.
struct ProgressState {
    const DownloadProgress* progress = nullptr;
    const std::atomic<bool>* cancel = nullptr;
};

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. Cancellation is checked
// before the progress callback, and a callback that returns false also stops the transfer.
// Negative sizes from libcurl are reported as 0.
int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    const auto* state = static_cast<const ProgressState*>(user);
    if (state->cancel && state->cancel->load()) return 1;
    if (!state->progress || !*state->progress) return 0;
    const bool go_on = (*state->progress)(static_cast<std::uint64_t>(dlnow < 0 ? 0 : dlnow),
                                          static_cast<std::uint64_t>(dltotal < 0 ? 0 : dltotal));
    return go_on ? 0 : 1;
}

// Settings shared by both kinds of call: the protocols we accept, redirects, no signals (the
// handles run on worker threads).
CurlHandle newHandle(const std::string& url, char* errorBuffer) {
    // Global initialisation must come before the first easy handle.
    HttpClient::initialiseGlobally();
    CurlHandle h(curl_easy_init());
    if (!h) throw VorentaError("HTTP", CURLE_FAILED_INIT, "通信を開始できません");
    // errorBuffer belongs to the caller and must outlive the handle. It is cleared so that an
    // empty detail means libcurl wrote nothing into it.
    errorBuffer[0] = '\0';
    curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https,file");
    curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h.get(), CURLOPT_MAXREDIRS, 10L);
    // A server must not be able to redirect us onto the local disk.
    curl_easy_setopt(h.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, "Vorenta");
    curl_easy_setopt(h.get(), CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    return h;
}

// If an append fails, the partial list is freed before throwing. The returned list must stay alive
// until curl_easy_perform returns, so callers keep it in a local.
HeaderList headerList(const HttpHeaders& headers, bool noCache) {
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) {
            curl_slist_free_all(list);
            throw VorentaError("HTTP", CURLE_OUT_OF_MEMORY, "通信を開始できません");
        }
        list = next;
    };
    // "Name:" with nothing after the colon tells libcurl to leave that header out entirely.
    for (const auto& [name, value] : headers) add(value.empty() ? name + ":" : name + ": " + value);
    if (noCache) {
        add("Cache-Control: no-cache");
        add("Pragma: no-cache");
    }
    return HeaderList(list);
}

// isRefusedRedirect() recognises a refused redirect by searching for this text, so the message
// built below must contain it.
constexpr const char* kRefusedRedirectMarker = "転送を拒否しました";

// The failure for `code`. A redirect answer whose target we refused to follow is named as such:
// the generic text would send the user looking for a network fault that is not there.
[[noreturn]] void throwCurlFailure(CURLcode code, const std::string& url, const char* detail,
                                   const HeaderSink* headers = nullptr) {
    // libcurl reports a redirect to a protocol outside the allowed redirect list as
    // CURLE_UNSUPPORTED_PROTOCOL. A 3xx status on the last status line tells that case apart from
    // an unsupported address given by the caller. When several Location headers arrive, the last
    // one wins.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && headers && headers->status >= 300 &&
        headers->status <= 399) {
        std::string target;
        for (const auto& [n, v] : headers->headers)
            if (equalsIgnoringCase(n, "Location")) target = v;
        throw VorentaError("HTTP", static_cast<int>(code),
                           std::string("サーバーが指示した転送先 (") + target + ") への" +
                               kRefusedRedirectMarker +
                               "。http と https 以外のアドレスには転送しません (" + url + ")");
    }
    std::string text = HttpClient::describeCurlCode(code) + " (" + url + ")";
    // The libcurl detail is trimmed of its trailing newline before it is appended.
    if (detail && *detail) text += ": " + trim(detail);
    throw VorentaError("HTTP", static_cast<int>(code), text);
}

// The status of the last answer as libcurl records it, or 0 when no answer was received.
int responseStatus(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

}  // namespace

// The first match wins, compared without regard to ASCII case.
std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

// std::call_once makes curl_global_init run once across all threads.
void HttpClient::initialiseGlobally() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Several related codes share one text, and any unlisted code gets the generic failure text.
std::string HttpClient::describeCurlCode(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "対応していない種類のアドレスです";
        case CURLE_URL_MALFORMAT:
            return "アドレスの形式が正しくありません";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "サーバーが見つかりません";
        case CURLE_COULDNT_CONNECT:
            return "サーバーに接続できません";
        case CURLE_OPERATION_TIMEDOUT:
            return "通信がタイムアウトしました";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return "安全な接続を確立できません";
        case CURLE_FILE_COULDNT_READ_FILE:
            return "ファイルを読み込めません";
        case CURLE_WRITE_ERROR:
            return "受信したデータを書き込めません";
        case CURLE_ABORTED_BY_CALLBACK:
            return "通信を中止しました";
        case CURLE_TOO_MANY_REDIRECTS:
            return "転送が多すぎます";
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return "通信が途中で切れました";
        default:
            return "通信に失敗しました";
    }
}

bool HttpClient::isWebAddress(const std::string& url) {
    // Spaces and control characters make an address that different readers split differently.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    for (const std::string scheme : {"http://", "https://"}) {
        if (url.size() > scheme.size() &&
            equalsIgnoringCase(url.substr(0, scheme.size()), scheme)) {
            const char next = url[scheme.size()];
            return next != '/' && next != '?' && next != '#';
        }
    }
    return false;
}

// True only for errors from throwCurlFailure's refused-redirect branch, where domain, code and
// marker text all match.
bool HttpClient::isRefusedRedirect(const std::exception& error) {
    const auto* e = dynamic_cast<const VorentaError*>(&error);
    return e && e->domain() == "HTTP" && e->code() == CURLE_UNSUPPORTED_PROTOCOL &&
           e->description().find(kRefusedRedirectMarker) != std::string::npos;
}

// Every sink and list is a local that must outlive the synchronous curl_easy_perform below.
HttpResponse HttpClient::send(const HttpRequest& request) {
    char errorBuffer[CURL_ERROR_SIZE];
    CurlHandle h = newHandle(request.url, errorBuffer);
    HttpHeaders sent = request.headers;
    // No "Expect: 100-continue" round trip before a large body: local servers answer at once.
    sent.emplace_back("Expect", "");
    HeaderList headers = headerList(sent, request.noCache);
    HttpResponse response;
    HeaderSink headerSink;
    StringSink bodySink;
    bodySink.body = &response.body;
    bodySink.maxBytes = request.maxBodyBytes;

    CURL* c = h.get();
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // POST and PUT count as sending a body even when it is empty, so an empty POST still goes out
    // as a POST.
    const bool sendsBody =
        !request.body.empty() || request.method == "POST" || request.method == "PUT";
    if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        // libcurl keeps a pointer to this data, not a copy, so request.body must stay unchanged
        // until perform returns.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // A body would otherwise turn any method into POST.
        if (request.method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.timeoutSeconds > 0) {
        // 2.5 s becomes 2500 ms. The same limit is also kept as an absolute deadline that the body
        // sink checks.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.timeoutSeconds * 1000.0 + 0.5));
        bodySink.deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(request.timeoutSeconds));
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headerSink);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBodyToString);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &bodySink);

    const CURLcode rc = curl_easy_perform(c);
    // The sink flags are checked before rc, because both make curl return a write error that would
    // hide the real cause.
    if (bodySink.exceeded)
        throw VorentaError("HTTP", CURLE_FILESIZE_EXCEEDED,
                           "応答が大きすぎます (上限 " + std::to_string(request.maxBodyBytes) +
                               " バイト): " + request.url);
    if (bodySink.timedOut) throwCurlFailure(CURLE_OPERATION_TIMEDOUT, request.url, nullptr);
    if (rc != CURLE_OK) throwCurlFailure(rc, request.url, errorBuffer, &headerSink);
    response.headers = std::move(headerSink.headers);
    // The headers are those of the final answer only, since HeaderSink restarts at each status
    // line.
    response.status = responseStatus(c);
    return response;
}

namespace {

// The one transfer loop behind both download calls.
DownloadResult transferToFd(const std::string& url, int fd, std::uint64_t resumeFrom,
                            const DownloadOptions& options, bool keepErrorBody, int& writeErrno) {
    // A nonzero resumeFrom asks for a range; startBody decides whether the answer honours it.
    char errorBuffer[CURL_ERROR_SIZE];
    CurlHandle h = newHandle(url, errorBuffer);
    HeaderList headers = headerList(options.headers, false);
    HeaderSink headerSink;
    FdSink sink;
    sink.fd = fd;
    sink.resumeFrom = resumeFrom;
    sink.headers = &headerSink;
    sink.maxBytes = options.maxBytes;
    // The scheme is compared without regard to case.
    sink.fileSource = url.size() >= 7 && equalsIgnoringCase(url.substr(0, 7), "file://");
    sink.keepErrorBody = keepErrorBody;
    // The progress pointer refers into options, so options must outlive the perform call.
    ProgressState progress{options.progress ? &options.progress : nullptr, options.cancel};

    CURL* c = h.get();
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (options.connectTimeoutSeconds > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(options.connectTimeoutSeconds * 1000.0 + 0.5));
    if (options.stallTimeoutSeconds > 0) {
        // libcurl measures the stall in whole seconds; round up so short limits stay limits.
        const long seconds = static_cast<long>(options.stallTimeoutSeconds + 0.999);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds < 1 ? 1L : seconds);
    }
    std::string range;
    if (resumeFrom > 0) {
        // resumeFrom 5000 asks for "5000-", meaning every byte from 5000 to the end.
        range = std::to_string(resumeFrom) + "-";
        curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
        // A compressed answer to a range request would give offsets in the wrong unit.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
    }
    // Progress callbacks run only when someone listens or can cancel.
    if (options.progress || options.cancel) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &headerSink);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBodyToFd);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    // A larger receive buffer means fewer and bigger pwrite calls.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);

    const CURLcode rc = curl_easy_perform(c);
    // The errno is copied out before any of the throws below.
    writeErrno = sink.writeErrno;
    if (sink.exceeded)
        throw VorentaError("HTTP", CURLE_FILESIZE_EXCEEDED,
                           "受信データが上限 (" + std::to_string(options.maxBytes) +
                               " バイト) を超えました: " + url);
    // A write error with a saved errno came from the disk, not the network, so it is reported with
    // the system's reason.
    if (rc == CURLE_WRITE_ERROR && sink.writeErrno != 0)
        throw VorentaError("HTTP", CURLE_WRITE_ERROR,
                           "受信したデータを書き込めません: " +
                               std::generic_category().message(sink.writeErrno) + " (" + url + ")");
    if (rc != CURLE_OK) throwCurlFailure(rc, url, errorBuffer, &headerSink);
    DownloadResult result;
    // An empty body never reached the sink: decide its place now.
    if (!sink.started && !startBody(sink)) {
        writeErrno = sink.writeErrno;
        throw VorentaError("HTTP", CURLE_WRITE_ERROR,
                           "受信したデータを書き込めません: " +
                               std::generic_category().message(sink.writeErrno) + " (" + url + ")");
    }
    result.response.status = responseStatus(c);
    result.response.headers = std::move(headerSink.headers);
    // bodyOffset is 0 for a discarded error body, and bytesWritten counts only bytes placed in the
    // file.
    result.bodyOffset = sink.discard ? 0 : sink.offset;
    result.bytesWritten = sink.written;
    return result;
}

}  // namespace

// Writes into the caller's descriptor, which it neither opens nor closes. The body of an error
// answer is discarded.
DownloadResult HttpClient::downloadTo(const std::string& url, int fd, std::uint64_t resumeFrom,
                                      const DownloadOptions& options) {
    int writeErrno = 0;
    return transferToFd(url, fd, resumeFrom, options, false, writeErrno);
}

HttpResponse HttpClient::download(const std::string& url, const std::filesystem::path& destination,
                                  const DownloadOptions& options) {
    // O_TRUNC empties an existing file; mode 0644 applies only when the file is created.
    const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        throw VorentaError("HTTP", CURLE_WRITE_ERROR,
                           "受信したデータを書き込めません (" + destination.string() +
                               "): " + std::generic_category().message(e));
    }
    int writeErrno = 0;
    try {
        // With keepErrorBody set, the file gets whatever the server sent, and the status is left
        // to the returned response.
        DownloadResult r = transferToFd(url, fd, 0, options, true, writeErrno);
        // close() can report a delayed write failure; the partial file is then removed, as on any
        // other failure.
        if (::close(fd) != 0) {
            const int e = errno;
            std::error_code ignored;
            std::filesystem::remove(destination, ignored);
            throw VorentaError("HTTP", CURLE_WRITE_ERROR,
                               "受信したデータを書き込めません (" + destination.string() +
                                   "): " + std::generic_category().message(e));
        }
        return std::move(r.response);
    } catch (const VorentaError&) {
        ::close(fd);
        // Removal errors are ignored so that the original VorentaError is rethrown unchanged.
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

}  // namespace vorenta
