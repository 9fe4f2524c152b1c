/*
 * Validates and normalises the two configured addresses. An address is accepted when HttpClient
 * calls it a web address or when it names an absolute local folder. The accessors strip trailing
 * slashes so that callers can append paths that start with "/".
 */
#include "engines/models/ModelSourceConfig.h"

#include <cctype>
#include <string_view>

#include "engines/models/DownloadError.h"
#include "platform/HttpClient.h"

namespace vorenta::models {

namespace {

std::string withoutTrailingSlashes(std::string address) {
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

// "file:///folder": a local folder laid out like a server. Only an absolute folder on this
// machine: "file://host/…" and relative forms name nothing the transport could open reliably.
bool isFolderAddress(const std::string& address) {
    constexpr std::string_view scheme = "file://";
    if (address.size() <= scheme.size() + 1) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    if (address[scheme.size()] != '/') return false;
    // A control character anywhere, including a newline, rejects the whole address.
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool isSourceAddress(const std::string& address) {
    return HttpClient::isWebAddress(address) || isFolderAddress(address);
}

}  // namespace

void ModelSourceConfig::validate() const {
    // An empty server means none, but a server made only of slashes is not empty and fails this
    // check.
    if (!modelServer.empty() && !isSourceAddress(modelServer))
        throw DownloadError::invalidSource("モデルサーバーのアドレス", modelServer);
    if (!isSourceAddress(defaultHost))
        throw DownloadError::invalidSource("既定の取得元のホスト", defaultHost);
}

bool ModelSourceConfig::hasModelServer() const {
    // A value that is all slashes strips to empty and counts as no server.
    return !withoutTrailingSlashes(modelServer).empty();
}

std::string ModelSourceConfig::modelServerAddress() const {
    std::string server = withoutTrailingSlashes(modelServer);
    if (server.empty()) throw DownloadError::serverNotConfigured();
    return server;
}

std::string ModelSourceConfig::defaultHostAddress() const {
    return withoutTrailingSlashes(defaultHost);
}

}  // namespace vorenta::models
