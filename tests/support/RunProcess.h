#pragma once
// Runs a command line through /bin/sh and captures what it printed and its exit status.
#include <string>

namespace vorenta::test {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // stdout
    std::string err;  // stderr
};

// `command` is passed to /bin/sh -c; standard input is /dev/null.
ProcessResult runProcess(const std::string& command);

// Quotes a word for /bin/sh.
std::string shellQuote(const std::string& word);

}  // namespace vorenta::test
