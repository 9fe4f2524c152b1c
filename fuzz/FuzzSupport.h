#pragma once
// Shared pieces of the fuzzing harnesses: a private scratch folder per process and a way to put
// the fuzzer's bytes into a file, since the stores and the media reader are read from disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vorenta::fuzz {

// A folder under $TMPDIR (or /tmp) made once per process and emptied by clear().
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vorenta-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        return std::filesystem::path(tmpl);
    }();
    return folder;
}

// Removes everything a run left in the scratch folder (kept-aside files, lock files).
inline void clear() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

inline std::filesystem::path writeInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::filesystem::path file = scratch() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

inline std::string_view asText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vorenta::fuzz
