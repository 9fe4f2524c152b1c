#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/Error.h"

namespace vorenta {

namespace {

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

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Collects the header lines of the final answer: a new status line (after a redirect or a
// "100 Continue") starts the list again.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* headers = static_cast<HttpHeaders*>(user);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

size_t onBodyToString(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct FileSink {
    std::FILE* file = nullptr;
    int writeErrno = 0;
};

size_t onBodyToFile(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const size_t n = size * count;
    if (std::fwrite(data, 1, n, sink->file) != n) {
        sink->writeErrno = errno;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    return n;
}

int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    const auto* progress = static_cast<const DownloadProgress*>(user);
    const bool go_on = (*progress)(static_cast<std::uint64_t>(dlnow < 0 ? 0 : dlnow),
                                   static_cast<std::uint64_t>(dltotal < 0 ? 0 : dltotal));
    return go_on ? 0 : 1;
}

// Settings shared by both kinds of call: the protocols we accept, redirects, no signals (the
// handles run on worker threads).
CurlHandle newHandle(const std::string& url, char* errorBuffer) {
    HttpClient::initialiseGlobally();
    CurlHandle h(curl_easy_init());
    if (!h) throw VorentaError("HTTP", CURLE_FAILED_INIT, "通信を開始できません");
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

[[noreturn]] void throwCurlFailure(CURLcode code, const std::string& url, const char* detail) {
    std::string text = HttpClient::describeCurlCode(code) + " (" + url + ")";
    if (detail && *detail) text += ": " + trim(detail);
    throw VorentaError("HTTP", static_cast<int>(code), text);
}

int responseStatus(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (equalsIgnoringCase(n, name)) return v;
    return std::nullopt;
}

void HttpClient::initialiseGlobally() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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

HttpResponse HttpClient::send(const HttpRequest& request) {
    char errorBuffer[CURL_ERROR_SIZE];
    CurlHandle h = newHandle(request.url, errorBuffer);
    HttpHeaders sent = request.headers;
    // No "Expect: 100-continue" round trip before a large body: local servers answer at once.
    sent.emplace_back("Expect", "");
    HeaderList headers = headerList(sent, request.noCache);
    HttpResponse response;

    CURL* c = h.get();
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    const bool sendsBody =
        !request.body.empty() || request.method == "POST" || request.method == "PUT";
    if (request.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // A body would otherwise turn any method into POST.
        if (request.method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.timeoutSeconds > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(request.timeoutSeconds * 1000.0 + 0.5));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBodyToString);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) throwCurlFailure(rc, request.url, errorBuffer);
    response.status = responseStatus(c);
    return response;
}

HttpResponse HttpClient::download(const std::string& url, const std::filesystem::path& destination,
                                  const DownloadOptions& options) {
    char errorBuffer[CURL_ERROR_SIZE];
    CurlHandle h = newHandle(url, errorBuffer);
    HeaderList headers = headerList(options.headers, false);
    HttpResponse response;

    FileSink sink;
    sink.file = std::fopen(destination.c_str(), "wb");
    if (!sink.file) {
        const int e = errno;
        throw VorentaError("HTTP", CURLE_WRITE_ERROR,
                           "受信したデータを書き込めません (" + destination.string() +
                               "): " + std::generic_category().message(e));
    }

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
    if (options.progress) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onTransferInfo);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options.progress);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBodyToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);

    CURLcode rc = curl_easy_perform(c);
    const bool closed = std::fclose(sink.file) == 0;
    if (rc == CURLE_OK && !closed) {
        rc = CURLE_WRITE_ERROR;
        sink.writeErrno = errno;
    }
    if (rc != CURLE_OK) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        if (rc == CURLE_WRITE_ERROR && sink.writeErrno != 0)
            throw VorentaError("HTTP", CURLE_WRITE_ERROR,
                               "受信したデータを書き込めません (" + destination.string() +
                                   "): " + std::generic_category().message(sink.writeErrno));
        throwCurlFailure(rc, url, errorBuffer);
    }
    response.status = responseStatus(c);
    return response;
}

}  // namespace vorenta
