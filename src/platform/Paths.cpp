/*
 * Resolves the user and application folders from environment variables, falling back to the
 * user-dirs file, the password database and fixed locations. Each function recomputes its answer
 * on every call, and none of them creates a folder.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace vorenta::paths {

namespace fs = std::filesystem;

namespace {

const char* envOrNull(const char* name) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset.
    return (v && *v) ? v : nullptr;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/Dokumente" from user-dirs.dirs, expanding $HOME.
fs::path documentsFromUserDirs(const fs::path& configHome) {
    // A missing file gives a stream that reads nothing, so the result is empty.
    std::ifstream in(configHome / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Example: "$HOME/Dokumente" loses its quotes, then its "$HOME" prefix, and
        // relative_path() strips the leading slash, giving home()/Dokumente.
        if (v.rfind("$HOME", 0) == 0) return home() / fs::path(v.substr(5)).relative_path();
        // A value that neither starts with $HOME nor is absolute is skipped, and later lines are
        // still tried.
        if (!v.empty() && v.front() == '/') return v;
    }
    return {};
}

fs::path configHome() {
    if (const char* v = envOrNull("XDG_CONFIG_HOME")) return v;
    return home() / ".config";
}

}  // namespace

fs::path home() {
    if (const char* v = envOrNull("HOME")) return v;
    // Without HOME, the home of the real user id's password entry is used; /tmp when there is
    // none.
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

fs::path documents() {
    if (const char* v = envOrNull("XDG_DOCUMENTS_DIR")) return v;
    fs::path fromFile = documentsFromUserDirs(configHome());
    if (!fromFile.empty()) return fromFile;
    return home() / "Documents";
}

fs::path appData() {
    if (const char* v = envOrNull("XDG_DATA_HOME")) return fs::path(v) / "vorenta";
    return home() / ".local" / "share" / "vorenta";
}

fs::path config() {
    return configHome() / "vorenta";
}

fs::path temporary() {
    if (const char* v = envOrNull("TMPDIR")) return v;
    return "/tmp";
}

fs::path resources() {
    if (const char* v = envOrNull("VORENTA_RESOURCES")) return v;
    std::error_code ec;
    // Example: an executable at /usr/bin/vorenta gives /usr/share/vorenta, which is accepted only
    // when dummy_cohort.json is there.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path installed = exe.parent_path().parent_path() / "share" / "vorenta";
        if (fs::exists(installed / "dummy_cohort.json", ec)) return installed;
    }
    return VORENTA_SOURCE_RESOURCES;
}

}  // namespace vorenta::paths
