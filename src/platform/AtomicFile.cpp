#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/Error.h"
#include "platform/Uuid.h"

namespace vorenta {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwWriteError(const fs::path& path, int err) {
    throw VorentaError("FileWrite", err, "ファイルを書き込めません: " + path.string());
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view contents) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const fs::path tmp = path.string() + ".tmp-" + makeUuid();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throwWriteError(path, errno);
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throwWriteError(path, err);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throwWriteError(path, err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throwWriteError(path, err);
    }
}

bool readWholeFile(const fs::path& path, std::string& out) {
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out = ss.str();
    return true;
}

fs::path keepAside(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    fs::path target = path.string() + ".unreadable-" + stamp;
    for (int n = 1; fs::exists(target, ec); ++n)
        target = path.string() + ".unreadable-" + stamp + "-" + std::to_string(n);
    fs::rename(path, target, ec);
    return ec ? fs::path{} : target;
}

}  // namespace vorenta
