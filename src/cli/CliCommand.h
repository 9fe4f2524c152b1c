#pragma once
// The command table of vorenta-cli. Each command file registers itself with a static
// CommandRegistration, so adding a command is adding a file.
#include <string>
#include <vector>

namespace vorenta::cli {

// Exit statuses shared by the commands.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;

struct CliCommand {
    std::string name;                                  // first word on the command line
    std::string usage;                                 // "settings [set KEY VALUE]"
    std::string summary;                               // one line for --help
    int (*run)(const std::vector<std::string>& args);  // args after the command name
};

std::vector<CliCommand>& commandTable();

struct CommandRegistration {
    explicit CommandRegistration(CliCommand c) { commandTable().push_back(std::move(c)); }
};

// Prints "エラー: <message>" on stderr and returns `status`.
int fail(const std::string& message, int status = kExitFailure);

}  // namespace vorenta::cli
