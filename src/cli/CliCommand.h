#pragma once
// The command table of vorenta-cli. Each command file registers itself with a static
// CommandRegistration, so adding a command is adding a file. Every command answers --help (the
// dispatcher prints its usage, summary and help text with the exit-status table) and follows
// one table of exit statuses.
#include <string>
#include <vector>

namespace vorenta::cli {

// Exit statuses of every command.
inline constexpr int kExitOK = 0;             // done
inline constexpr int kExitFailure = 1;        // understood, but it could not be done
inline constexpr int kExitUsage = 2;          // wrong command line
inline constexpr int kExitNewerVersion = 10;  // check-update: a newer version exists
inline constexpr int kExitCancelled = 130;    // interrupted (Ctrl-C, SIGTERM, SIGHUP)

// The exit-status table as --help prints it.
const char* exitStatusHelp();

struct CliCommand {
    std::string name;                                  // first word on the command line
    std::string usage;                                 // "settings [set KEY VALUE]"
    std::string summary;                               // one line for the command list
    int (*run)(const std::vector<std::string>& args);  // args after the command name
    // What `vorenta-cli <name> --help` adds below the summary: arguments and options with their
    // defaults and allowed values.
    std::string help = {};
};

std::vector<CliCommand>& commandTable();

struct CommandRegistration {
    explicit CommandRegistration(CliCommand c) { commandTable().push_back(std::move(c)); }
};

// Prints "エラー: <message>" on stderr and returns `status`.
int fail(const std::string& message, int status = kExitFailure);

// A wrong command line for `command`: prints "エラー: <message>", the command's usage and where
// to read more on stderr, and returns kExitUsage.
int usageError(const std::string& command, const std::string& message);

}  // namespace vorenta::cli
