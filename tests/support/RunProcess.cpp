/*
 * Runs a shell command with stdin from /dev/null, reads its stdout through popen and collects its
 * stderr through a temporary file.
 */
#include "RunProcess.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "Sandbox.h"

namespace vorenta::test {

// Wraps the word in single quotes and turns each ' into '\'' (close, escaped quote, reopen), so
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

ProcessResult runProcess(const std::string& command) {
    ProcessResult r;
    char errPath[] = "/tmp/vorenta-stderr-XXXXXX";
    // Only the file's name is needed for the 2> redirect, so the descriptor is closed at once.
    int fd = mkstemp(errPath);
    if (fd >= 0) close(fd);
    const std::string full = command + " </dev/null 2>" + shellQuote(errPath);
    FILE* p = popen(full.c_str(), "r");
    // If popen fails, the result keeps status -1 with empty out and err.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // A child killed by a signal reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = readText(errPath);
    std::filesystem::remove(errPath);
    return r;
}

}  // namespace vorenta::test
