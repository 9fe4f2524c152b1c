/*
 * Hashes a descriptor's remaining contents through OpenSSL's EVP interface, reading 1 MiB at a
 * time, and encodes the digest as lowercase hex. It also checks whether a string has the shape of
 * such a digest. Read failures become VorentaError("FileRead") carrying the errno and its text.
 */
#include "engines/models/Sha256.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/Error.h"

namespace vorenta::models {

namespace {

struct DigestDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

[[noreturn]] void failed(const std::string& what, int error) {
    throw VorentaError(
        "FileRead", error,
        "ファイルを読み込めません: " + what + " (" + std::generic_category().message(error) + ")");
}

}  // namespace

std::string sha256OfDescriptor(int fd, const std::string& what) {
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
    // A context that cannot be created or initialised is reported as ENOMEM.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) failed(what, ENOMEM);
    std::vector<unsigned char> buffer(1u << 20);
    while (true) {
        // Reads continue from the descriptor's current position; the descriptor is neither rewound
        // nor closed here.
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            failed(what, errno);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    // Each byte becomes two digits, high nibble first: 0xA5 gives "a5", so 32 digest bytes give 64
    // characters.
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

bool isSha256Hex(const std::string& text) {
    // Uppercase digits pass too, although sha256OfDescriptor only emits lowercase.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

}  // namespace vorenta::models
