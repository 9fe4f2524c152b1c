#pragma once
// An advisory lock that makes a store's read-modify-write one step across processes and threads.
//
// The lock is taken on a companion file beside the store (".<name>.lock" in the same folder),
// never on the store itself: the store is replaced by rename on every write, so a lock on its
// inode would guard a file that is no longer the store. The companion file is created (0600) on
// first use and never removed, since removing it would let two writers lock different files.
// Each FileLock opens its own descriptor, so two FileLocks exclude each other also inside one
// process (flock locks belong to the open file description).
#include <filesystem>

namespace vorenta {

class FileLock {
public:
    // Blocks until the exclusive lock of `storeFile` is held. When the companion file cannot be
    // created (a missing or read-only folder) no lock is held and held() is false: the caller
    // goes on, and its write then fails with the folder's own reason.
    explicit FileLock(const std::filesystem::path& storeFile);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }

    // The companion file used for `storeFile`.
    static std::filesystem::path lockFileFor(const std::filesystem::path& storeFile);

private:
    int fd_ = -1;
};

}  // namespace vorenta
