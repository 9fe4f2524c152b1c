// vorenta-cli models status | download [--whisper NAME] [--diarization] | import FILE --whisper
// NAME | delete [--whisper] [--diarization]: shows, fetches, installs or removes the two engines'
// model folders.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "cli/CliCommand.h"
#include "core/EngineConfiguration.h"
#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/DownloadError.h"
#include "engines/models/ModelFolders.h"
#include "engines/models/ModelInstall.h"
#include "engines/models/WhisperModelSource.h"
#include "model/TranscriptionSettings.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"

namespace vorenta::cli {

namespace {

namespace fs = std::filesystem;
using namespace vorenta::models;

// Every wrong command line of this command prints this text through fail with status 2.
constexpr const char* kUsage =
    "使い方: vorenta-cli models status | download [--whisper NAME] [--diarization] | import FILE "
    "--whisper NAME | delete [--whisper] [--diarization]";

// Printed by runModels itself; the registration carries no help text.
constexpr const char* kHelp =
    "vorenta-cli models: 文字起こしに使うモデルを管理します。\n"
    "\n"
    "  models status                       各モデルの状態 (あり / 不完全 / なし / 内蔵)、大きさ、"
    "置き場所を表示します\n"
    "  models download [--whisper NAME] [--diarization]\n"
    "                                      モデルを取得します。指定がなければ設定中の Whisper "
    "モデルと、\n"
    "                                      モデルサーバーがあれば話者分離モデル\n"
    "  models import FILE --whisper NAME   手元の ggml ファイルを Whisper モデル NAME "
    "として取り込みます\n"
    "  models delete [--whisper] [--diarization]\n"
    "                                      モデルフォルダーを削除します\n"
    "\n"
    "Whisper モデルの取得元: 環境変数 VORENTA_MODEL_SERVER が設定されていればそのサーバー、\n"
    "なければ whisper.cpp の公開 ggml ファイル (Hugging Face)。NAME は large-v3-v20240930_626MB "
    "(量子化モデル)、\n"
    "large-v3 (高精度モデル)、または apple (言語判別用のモデル = large-v3-v20240930_626MB)。\n"
    "中断したダウンロードは、もう一度実行すると続きから再開します。";

// This flag belongs to this command alone. Only SIGINT, while runDownload has its handler in
// place, sets it, and each downloader job reads it through Job::cancel.
std::atomic<bool> interrupted{false};

// Only an atomic store, which is all a signal handler may do here.
void onModelsInterrupt(int) {
    interrupted = true;
}

// Reads the saved settings on each call and returns the model's name as whisperModelName gives it.
std::string currentWhisperModel() {
    return whisperModelName(loadSettings(UserDefaults()).whisperModel);
}

// Decimal units: 1,500,000 bytes prints "1.5 MB", 2,340,000,000 prints "2.34 GB", and 999 prints
// "999 B".
std::string formatBytes(std::uint64_t bytes) {
    char text[32];
    if (bytes >= 1000ull * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    else if (bytes >= 1000ull * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000)
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
}

std::string formatDuration(double seconds) {
    // Rounds to the nearest second: 3725.4 gives 3725, printed "1:02:05"; 65 gives "1:05".
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string presenceText(ModelPresence p) {
    switch (p) {
        case ModelPresence::present:
            return "あり";
        case ModelPresence::incomplete:
            return "不完全";
        case ModelPresence::builtIn:
            return "内蔵";
        case ModelPresence::missing:
            break;
    }
    // missing, and any value outside the cases above, reads "なし".
    return "なし";
}

void printStatus(const std::string& label, const ModelStatus& s) {
    std::cout << label << ": " << presenceText(s.presence);
    // A built-in model prints no size, and another model prints its size only when it is above
    // zero.
    if (s.presence == ModelPresence::builtIn)
        std::cout << " (パラメータファイルなし。内蔵のパラメータを使います)";
    else if (s.bytes > 0)
        std::cout << " " << formatBytes(s.bytes);
    if (!s.problem.empty()) std::cout << " — " << s.problem;
    std::cout << "\n  " << s.folder.string() << "\n";
}

int runStatus(const std::vector<std::string>& args) {
    // status takes nothing after the verb.
    if (args.size() != 1) return fail(kUsage, kExitUsage);
    const std::string current = currentWhisperModel();
    // Both known models are always listed, and the configured one is marked.
    for (const char* name : {"large-v3-v20240930_626MB", "large-v3"}) {
        std::string label = std::string("Whisper モデル ") + name;
        if (name == current) label += " (設定中)";
        printStatus(label, whisperModelStatus(name));
    }
    // A configured model outside the two known names gets a line of its own, so it is never left
    // out.
    if (current != "large-v3-v20240930_626MB" && current != "large-v3")
        printStatus("Whisper モデル " + current + " (設定中)", whisperModelStatus(current));
    printStatus("話者分離モデル", diarizationModelStatus());
    const ModelSourceConfig config = modelSourceConfigFromEnvironment();
    std::string source;
    // Shows where download would fetch from: the server when one is set, otherwise the default
    // host and repository path.
    if (config.hasModelServer())
        source = config.modelServerAddress() + " (VORENTA_MODEL_SERVER)";
    else
        source = config.defaultHostAddress() + kDefaultModelRepositoryPath + " (既定)";
    std::cout << "取得元: " << source << "\n";
    return kExitOK;
}

// Shows what arrives on stderr: one line rewritten in place on a terminal, a line every few
// seconds otherwise.
class ProgressPrinter {
public:
    // live_ is true when stderr (fd 2) is a terminal; it picks in-place rewriting over plain
    // lines.
    explicit ProgressPrinter(std::string label) : label_(std::move(label)), live_(isatty(2)) {}

    // The callback holds `this`, so the printer must outlive the download call it is handed to.
    CloudflareModelDownloader::Job job() {
        CloudflareModelDownloader::Job j;
        j.cancel = &interrupted;
        j.bytes = [this](std::uint64_t received, std::uint64_t total) { show(received, total); };
        return j;
    }

    void finish() {
        if (printed_ && live_) std::cerr << "\n";
    }

private:
    void show(std::uint64_t received, std::uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        // The first callback sets the baseline. Bytes already present from a resumed attempt are
        // kept out of the rate.
        if (!started_) {
            started_ = true;
            start_ = now;
            startBytes_ = received;  // kept from an earlier attempt: not part of the rate
        }
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // A total of 0 means the size is unknown: no percentage, no time left, and no final "done"
        // print.
        const bool done = total > 0 && received >= total;
        const auto every = live_ ? std::chrono::milliseconds(200) : std::chrono::seconds(5);
        // Prints at most every 200 ms on a terminal and every 5 s otherwise. The first and the
        // final update always print.
        if (!done && printed_ && now - lastPrint_ < every) return;
        lastPrint_ = now;
        printed_ = true;
        std::string line = label_ + ": " + formatBytes(received);
        if (total > 0)
            line +=
                " / " + formatBytes(total) + " (" + std::to_string(received * 100 / total) + "%)";
        // The rate waits for half a second and some new bytes. For example, 50 MB in 10 s gives
        // "50.0 MB/s", and 100 MB left takes "0:02".
        if (elapsed > 0.5 && received > startBytes_) {
            const double rate = static_cast<double>(received - startBytes_) / elapsed;
            line += "、" + formatBytes(static_cast<std::uint64_t>(rate)) + "/s";
            if (total > received)
                line += "、残り " + formatDuration(static_cast<double>(total - received) / rate);
        }
        // On a terminal the line is rewritten in place; finish() later adds the closing newline.
        if (live_)
            std::cerr << "\r\033[K" << line << std::flush;
        else
            std::cerr << line << "\n";
    }

    std::string label_;
    bool live_;
    bool started_ = false;
    bool printed_ = false;
    std::chrono::steady_clock::time_point start_, lastPrint_;
    std::uint64_t startBytes_ = 0;
};

int runDownload(const std::vector<std::string>& args) {
    bool diarization = false;
    std::optional<std::string> whisper;
    // args[0] is the verb, so parsing starts at 1. A --whisper without a value is a usage error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--diarization") {
            diarization = true;
        } else if (args[i] == "--whisper" && i + 1 < args.size()) {
            whisper = args[++i];
        } else {
            return fail(kUsage, kExitUsage);
        }
    }
    const ModelSourceConfig source = modelSourceConfigFromEnvironment();
    // No choice means the Whisper model of the settings, and the diarization parameters when a
    // server offers them (the built-in ones serve otherwise).
    if (!diarization && !whisper) {
        // Without a model server, diarization is skipped and only the configured Whisper model is
        // fetched.
        diarization = source.hasModelServer();
        whisper = currentWhisperModel();
    }
    if (whisper) {
        // The name is normalized before the folder check, so the folder and the messages use the
        // same name.
        whisper = whisperModelName(*whisper);
        whisperModelFolder(*whisper);  // refuses a name that is not a plain folder name
    }
    // Reset so that an earlier SIGINT does not cancel this download at once.
    interrupted = false;
    // Only SIGINT is caught here; SIGTERM and SIGHUP keep their previous handling. Restore's
    // destructor puts the old handler back on every way out, including exceptions.
    auto previous = std::signal(SIGINT, onModelsInterrupt);
    struct Restore {
        void (*handler)(int);
        ~Restore() { std::signal(SIGINT, handler); }
    } restore{previous};
    try {
        // Diarization runs first; if it throws, the Whisper download is not attempted.
        if (diarization) {
            ProgressPrinter printer("話者分離モデル");
            downloadDiarizationModel(source, printer.job());
            printer.finish();
            std::cout << "話者分離モデル: " << diarizationModelFolder().string() << "\n";
        }
        if (whisper) {
            ProgressPrinter printer("Whisper モデル " + *whisper);
            // The inner catch closes the live progress line before the exception's message is
            // printed, then rethrows it unchanged.
            try {
                downloadWhisperModel(*whisper, source, printer.job());
            } catch (...) {
                printer.finish();
                throw;
            }
            printer.finish();
            std::cout << "Whisper モデル " << *whisper << ": "
                      << whisperModelFolder(*whisper).string() << "\n";
        }
    } catch (const DownloadError& e) {
        // Only cancellation is handled here (status 130). Any other download error is rethrown to
        // runModels.
        if (e.kind() == DownloadError::Kind::cancelled)
            return fail("ダウンロードを中断しました。もう一度実行すると続きから再開します。",
                        kExitCancelled);
        throw;
    }
    return kExitOK;
}

int runImport(const std::vector<std::string>& args) {
    std::optional<std::string> file, whisper;
    // The first argument not starting with "--" is the file; a second one, or an unknown option,
    // is a usage error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--whisper" && i + 1 < args.size())
            whisper = args[++i];
        else if (!file && args[i].rfind("--", 0) != 0)
            file = args[i];
        else
            return fail(kUsage, kExitUsage);
    }
    if (!file || !whisper) return fail(kUsage, kExitUsage);
    // The name is normalized the same way as for download.
    const std::string name = whisperModelName(*whisper);
    // A failed import throws, and runModels reports it with status 1.
    importWhisperModel(*file, name);
    std::cout << "Whisper モデル " << name
              << " を取り込みました: " << whisperModelFolder(name).string() << "\n";
    return kExitOK;
}

int runDelete(const std::vector<std::string>& args) {
    bool diarization = false, whisper = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--diarization")
            diarization = true;
        else if (args[i] == "--whisper")
            whisper = true;
        else
            return fail(kUsage, kExitUsage);
    }
    // With no flags, both kinds are deleted.
    if (!diarization && !whisper) diarization = whisper = true;
    std::vector<fs::path> folders;
    if (diarization) folders.push_back(diarizationModelFolder());
    // Only the folder of the currently configured Whisper model is removed; folders of other
    // models stay.
    if (whisper) folders.push_back(whisperModelFolder(currentWhisperModel()));
    for (const auto& folder : folders) {
        std::error_code ec;
        // What an interrupted download left beside the folder goes with it.
        fs::remove_all(CloudflareModelDownloader::stagingFolder(folder), ec);
        // symlink_status does not follow links, so a symlinked folder counts as present.
        // remove_all then deletes the link, not its target.
        if (!fs::exists(fs::symlink_status(folder, ec))) continue;
        fs::remove_all(folder, ec);
        // The first failure stops the loop, so folders after it stay in place.
        if (ec) return fail("削除に失敗しました: " + folder.string() + " (" + ec.message() + ")");
        std::cout << "削除しました: " << folder.string() << "\n";
    }
    return kExitOK;
}

int runModels(const std::vector<std::string>& args) {
    if (args.empty()) return fail(kUsage, kExitUsage);
    // Help is handled before the try, so it needs no model access.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << kHelp << "\n";
        return kExitOK;
    }
    // An exception derived from std::exception thrown by a subcommand becomes status 1 with
    // describeError's text.
    try {
        if (args[0] == "status") return runStatus(args);
        if (args[0] == "download") return runDownload(args);
        if (args[0] == "import") return runImport(args);
        if (args[0] == "delete") return runDelete(args);
    } catch (const std::exception& e) {
        return fail(describeError(e));
    }
    // An unknown verb ends here with the usage text.
    return fail(kUsage, kExitUsage);
}

// No help text is registered; the full command list lives in kHelp.
const CommandRegistration registration{
    {"models",
     "models status | download [--whisper NAME] [--diarization] | import FILE --whisper NAME | "
     "delete [--whisper] [--diarization]",
     "モデルの状態を表示し、取得元 (VORENTA_MODEL_SERVER、なければ whisper.cpp の公開 ggml "
     "ファイル) からダウンロードし、手元の ggml ファイルを取り込み、または削除します。",
     &runModels}};

}  // namespace

}  // namespace vorenta::cli
