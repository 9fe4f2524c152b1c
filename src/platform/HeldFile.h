#pragma once
// A file kept open for as long as a job needs it, so that the job goes on reading the same data
// when the file is moved or deleted meanwhile (the desktop takes the working copy into its own
// folder as soon as it is published, while the run still reads it chunk by chunk).
//
// path() names the open file through /proc/self/fd, which any library can open by name; where
// /proc is not mounted it falls back to the original path (the file must then stay in place).
// Not copyable; movable. Thread: one owner at a time.
#include <filesystem>

namespace vorenta {

class HeldFile {
public:
    HeldFile() = default;
    // Opens `file` for reading. Throws VorentaError ("音声ファイルが見つかりません") when it
    // cannot be opened.
    explicit HeldFile(const std::filesystem::path& file);
    ~HeldFile();
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // A name that reaches the held data while this object lives.
    const std::filesystem::path& path() const { return path_; }
    // The name the file had when it was opened.
    const std::filesystem::path& originalPath() const { return original_; }

private:
    void close();
    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path original_;
};

}  // namespace vorenta
