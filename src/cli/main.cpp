// vorenta-cli: the headless front end. Dispatches to the registered commands.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/CliCommand.h"
#include "platform/ProcessSetup.h"

namespace vorenta::cli {

std::vector<CliCommand>& commandTable() {
    static std::vector<CliCommand> table;
    return table;
}

int fail(const std::string& message, int status) {
    std::cerr << "エラー: " << message << "\n";
    return status;
}

namespace {

void printHelp(std::ostream& out) {
    auto commands = commandTable();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    out << "使い方: vorenta-cli <command> [options]\n\n"
           "Vorenta — transcripts with speakers from meeting recordings.\n\nCommands:\n";
    for (const auto& c : commands) {
        out << "  " << c.usage << "\n      " << c.summary << "\n";
    }
    out << "\n  --help    show this list\n";
}

}  // namespace

}  // namespace vorenta::cli

int main(int argc, char** argv) {
    using namespace vorenta::cli;
    vorenta::useFixedMmapThreshold();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return kExitOK;
    }
    for (const auto& c : commandTable()) {
        if (c.name == args[0]) {
            try {
                return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
            } catch (const std::exception& e) {
                return fail(e.what());
            }
        }
    }
    fail("不明なコマンドです: " + args[0], kExitUsage);
    printHelp(std::cerr);
    return kExitUsage;
}
