// vorenta-cli: the headless front end. Dispatches to the registered commands and answers --help
// and --version for all of them.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "audio/ProcessTempFolder.h"
#include "cli/CliCommand.h"
#include "platform/Error.h"
#include "platform/ProcessSetup.h"
#include "platform/Version.h"
#include "update/UpdateInfo.h"

namespace vorenta::cli {

// A function-local static is constructed on first call, so registrations made by other files'
// static objects find the table ready whatever their order.
std::vector<CliCommand>& commandTable() {
    static std::vector<CliCommand> table;
    return table;
}

const char* exitStatusHelp() {
    return "終了ステータス:\n"
           "  0    完了\n"
           "  1    失敗（ファイルや項目が見つからない、書き込めない、処理の失敗）\n"
           "  2    コマンドラインの誤り（不明なコマンド・オプション、引数の過不足、許されない値）\n"
           "  10   新しいバージョンがあります（check-update）\n"
           "  130  中断されました（Ctrl-C、SIGTERM、SIGHUP）\n";
}

int fail(const std::string& message, int status) {
    std::cerr << "エラー: " << message << "\n";
    return status;
}

namespace {

const CliCommand* findCommand(const std::string& name) {
    for (const auto& c : commandTable())
        if (c.name == name) return &c;
    return nullptr;
}

void printHelp(std::ostream& out) {
    // Sorted on a copy, so the listing is alphabetical while the table keeps its registration
    // order.
    auto commands = commandTable();
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    out << "使い方: vorenta-cli <command> [options]\n\n"
           "Vorenta — 会議の録音から話者つきの文字起こしを作ります。\n\nコマンド:\n";
    for (const auto& c : commands) out << "  " << c.usage << "\n      " << c.summary << "\n";
    out << "\n  --help       この一覧（vorenta-cli <command> --help で各コマンドの説明）\n"
           "  --version    バージョンを表示します\n\n"
        << exitStatusHelp();
}

void printCommandHelp(const CliCommand& c, std::ostream& out) {
    out << "使い方: vorenta-cli " << c.usage << "\n\n" << c.summary << "\n";
    // A newline is added only when the help text lacks a trailing one, so exactly one blank line
    // comes before the exit-status block.
    if (!c.help.empty()) out << "\n" << c.help << (c.help.back() == '\n' ? "" : "\n");
    out << "\n" << exitStatusHelp();
}

bool isHelp(const std::string& a) {
    return a == "--help" || a == "-h";
}

}  // namespace

// Prints the message with the usage status, the usage line only when the name is a registered
// command, and a pointer to that command's --help; an empty name points to the general --help.
int usageError(const std::string& command, const std::string& message) {
    fail(message, kExitUsage);
    if (const CliCommand* c = findCommand(command))
        std::cerr << "使い方: vorenta-cli " << c->usage << "\n";
    std::cerr << "詳しくは vorenta-cli " << (command.empty() ? "" : command + " ")
              << "--help を参照してください。\n";
    return kExitUsage;
}

}  // namespace vorenta::cli

int main(int argc, char** argv) {
    using namespace vorenta::cli;
    vorenta::useFixedMmapThreshold();
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments the overview goes to stderr and counts as a usage error, unlike an
    // explicit help request, which goes to stdout with status OK.
    if (args.empty()) {
        printHelp(std::cerr);
        return kExitUsage;
    }
    if (isHelp(args[0]) || (args[0] == "help" && args.size() == 1)) {
        printHelp(std::cout);
        return kExitOK;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::cout << "vorenta-cli " << vorenta::applicationVersion() << "\n";
        return kExitOK;
    }
    // Handles exactly "help NAME"; "help" followed by more words falls through and is looked up as
    // a command named help.
    if (args[0] == "help" && args.size() == 2) {
        if (const CliCommand* c = findCommand(args[1])) {
            printCommandHelp(*c, std::cout);
            return kExitOK;
        }
        return usageError("", "不明なコマンドです: " + args[1]);
    }
    const CliCommand* command = findCommand(args[0]);
    if (!command) return usageError("", "不明なコマンドです: " + args[0]);
    // --help anywhere asks for the command's help, whatever else is on the line.
    for (const auto& a : args) {
        if (isHelp(a)) {
            printCommandHelp(*command, std::cout);
            return kExitOK;
        }
    }
    // What killed processes left in the temporary folder goes before this one adds its own.
    vorenta::tempfiles::removeStaleTemporaryFiles();
    try {
        // The command gets its arguments without its own name.
        return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
    } catch (const std::exception& e) {
        // Any exception a command lets escape, including rethrown engine errors, becomes one error
        // line with fail's default status.
        return fail(vorenta::describeError(e));
    }
}
