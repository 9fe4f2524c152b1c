#include "audio/ProcessTempFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/Uuid.h"

namespace vorenta::tempfiles {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "vorenta-proc-";
constexpr const char* kHalfMadeSuffix = ".new";

struct HeldFolder {
    fs::path path;
    int fd = -1;  // open on the folder, holding its lock
};

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

// Every folder this process made; the last one is current. Never destroyed, so that the exit
// handler can still use it after static destructors ran.
std::vector<HeldFolder>& held() {
    static auto* folders = new std::vector<HeldFolder>();
    return *folders;
}

void removeAllLocked() {
    for (HeldFolder& f : held()) {
        std::error_code ec;
        fs::remove_all(f.path, ec);
        if (f.fd >= 0) ::close(f.fd);
        f.fd = -1;
    }
    held().clear();
}

void removeAtExit() {
    std::lock_guard lock(mutex());
    removeAllLocked();
}

// Opens `dir` without following a symbolic link; -1 when it cannot be opened.
int openFolder(const fs::path& dir) {
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::optional<HeldFolder> makeFolder(const fs::path& root) {
    // Made under a name the clean-up does not take for a live folder, locked, then renamed:
    // a folder with the final name is always either locked or stale.
    const std::string name = kPrefix + makeUuid();
    const fs::path halfMade = root / (name + kHalfMadeSuffix);
    const fs::path folder = root / name;
    if (::mkdir(halfMade.c_str(), 0700) != 0) return std::nullopt;
    const int fd = openFolder(halfMade);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(halfMade.c_str(), folder.c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        ::rmdir(halfMade.c_str());
        return std::nullopt;
    }
    return HeldFolder{folder, fd};
}

bool olderThan(const fs::path& p, std::chrono::seconds age) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return ::time(nullptr) - st.st_mtime > age.count();
}

bool isOwnedByMe(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool isLooseLeftover(const std::string& name) {
    auto between = [&](const char* prefix, const char* suffix) {
        const std::string p(prefix), s(suffix);
        return name.size() > p.size() + s.size() && name.starts_with(p) && name.ends_with(s);
    };
    return between("chunk_", ".m4a") || between("vorenta_playback_", ".m4a") ||
           between("vorenta_denoised_", ".caf");
}

// True when nothing holds the lock of process folder `p`. The probe's own lock is dropped at
// once: a folder found stale is removed by the caller, and the owner of a live one never waits.
bool ownerIsGone(const fs::path& p) {
    for (const HeldFolder& f : held())
        if (f.path == p) return false;
    const int fd = openFolder(p);
    if (fd < 0) return false;  // cannot tell: leave it
    const bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return gone;
}

}  // namespace

fs::path processFolder() {
    std::lock_guard lock(mutex());
    const fs::path root = paths::temporary();
    auto& folders = held();
    if (!folders.empty()) {
        const HeldFolder& current = folders.back();
        std::error_code ec;
        if (current.path.parent_path() == root && fs::is_directory(current.path, ec))
            return current.path;
    }
    // A previous folder stays locked (files in it may still be in use) and goes at exit.
    auto made = makeFolder(root);
    if (!made) return root;
    static const bool registered = [] { return std::atexit(removeAtExit) == 0; }();
    (void)registered;
    folders.push_back(*made);
    return made->path;
}

void removeProcessFolders() {
    removeAtExit();
}

StaleCleanup removeStaleTemporaryFiles(std::chrono::seconds looseAge) {
    std::lock_guard lock(mutex());
    StaleCleanup done;
    const fs::path root = paths::temporary();
    std::error_code ec;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const fs::path p = it->path();
        const std::string name = p.filename().string();
        std::error_code statEc;
        const fs::file_status st = fs::symlink_status(p, statEc);
        if (statEc || !isOwnedByMe(p)) continue;
        if (name.starts_with(kPrefix) && fs::is_directory(st)) {
            if (name.ends_with(kHalfMadeSuffix) ? olderThan(p, std::chrono::hours(1))
                                                : ownerIsGone(p)) {
                std::error_code rmEc;
                fs::remove_all(p, rmEc);
                ++done.folders;
            }
        } else if (fs::is_regular_file(st) && isLooseLeftover(name) && olderThan(p, looseAge)) {
            std::error_code rmEc;
            if (fs::remove(p, rmEc)) ++done.files;
        } else if (name == "VorentaTemp" && fs::is_directory(st)) {
            std::error_code listEc;
            for (auto f = fs::directory_iterator(p, listEc);
                 !listEc && f != fs::directory_iterator(); f.increment(listEc)) {
                std::error_code rmEc;
                if (olderThan(f->path(), looseAge) && fs::remove_all(f->path(), rmEc) > 0)
                    ++done.files;
            }
            std::error_code rmEc;
            fs::remove(p, rmEc);  // only when empty
        }
    }
    return done;
}

}  // namespace vorenta::tempfiles
