#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/Error.h"
#include "platform/FileErrors.h"
#include "platform/Uuid.h"

namespace vorenta {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwWriteError(const fs::path& path, int code, const std::string& reason) {
    throw FileWriteError(path, code, reason);
}

[[noreturn]] void throwWriteError(const fs::path& path, int err) {
    throwWriteError(path, err, fileErrorReason(err));
}

// Symbolic links followed before giving up, as the kernel does for path lookup.
constexpr int kMaxLinkHops = 40;

struct WriteTarget {
    fs::path path;                    // the file to replace or create
    std::optional<struct stat> info;  // its status when it exists (a regular file)
};

// Where a write to `requested` lands: the requested name itself, or what its links point at.
// Throws when that is not a regular file or a new name.
WriteTarget resolveTarget(const fs::path& requested) {
    fs::path p = requested;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            // A new name; any other lookup failure shows up, with its reason, when the
            // temporary file is created.
            return {p, std::nullopt};
        }
        if (S_ISREG(st.st_mode)) return {p, st};
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
            const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
            if (n < 0) throwWriteError(requested, errno);
            const fs::path link(std::string(buf.data(), static_cast<size_t>(n)));
            p = link.is_absolute() ? link : p.parent_path() / link;
            continue;
        }
        const char* kind = S_ISDIR(st.st_mode)                            ? "フォルダーです"
                           : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "デバイスです"
                           : S_ISFIFO(st.st_mode) ? "名前付きパイプです"
                           : S_ISSOCK(st.st_mode) ? "ソケットです"
                                                  : "通常のファイルではありません";
        throwWriteError(requested, kWriteTargetRefusedCode,
                        std::string(kind) + "。通常のファイルか新しい名前を指定してください");
    }
    throwWriteError(requested, ELOOP);
}

}  // namespace

FileWriteError::FileWriteError(fs::path path, int code, std::string reason)
    : VorentaError("FileWrite", code,
                   "ファイルを書き込めません: " + path.string() + "（" + reason + "）"),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

void writeFileAtomically(const fs::path& path, std::string_view contents, NewFileAccess access) {
    const WriteTarget target = resolveTarget(path);
    std::error_code ec;
    if (target.path.has_parent_path()) fs::create_directories(target.path.parent_path(), ec);
    const fs::path tmp = target.path.string() + ".tmp-" + makeUuid();
    const mode_t createMode = access == NewFileAccess::ownerOnly ? 0600 : 0666;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (fd < 0) throwWriteError(path, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throwWriteError(path, err);
    };
    if (target.info) {
        // The rewrite is the same file to the user: same owner where we may set it (root
        // rewriting someone's file), and the same permissions, e.g. a store set to 0600 stays so.
        const struct stat& st = *target.info;
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)::fchown(fd, st.st_uid, st.st_gid);
        if (::fchmod(fd, st.st_mode & 07777) != 0) fail(errno);
    }
    const char* p = contents.data();
    size_t left = contents.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throwWriteError(path, err);
    }
    if (::rename(tmp.c_str(), target.path.c_str()) != 0) {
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
