#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vorenta {

namespace fs = std::filesystem;

fs::path FileLock::lockFileFor(const fs::path& storeFile) {
    return storeFile.parent_path() / ("." + storeFile.filename().string() + ".lock");
}

FileLock::FileLock(const fs::path& storeFile) {
    const fs::path lockFile = lockFileFor(storeFile);
    std::error_code ec;
    if (lockFile.has_parent_path()) fs::create_directories(lockFile.parent_path(), ec);
    // O_NOFOLLOW: a link planted under the lock's name must not make us create a file elsewhere.
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        ::close(fd_);
        fd_ = -1;
        return;
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the description releases the lock
}

}  // namespace vorenta
