// vorenta-cli transcribe FILE…: the whole transcription run, headless, writing the chosen export
// formats. The controller is the desktop's; this file only drives it and prints its progress.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include "audio/AudioFileReader.h"
#include "cli/CliCommand.h"
#include "core/TranscriptionViewModel.h"
#include "export/ExportContext.h"
#include "export/JSONExport.h"
#include "export/MarkdownExport.h"
#include "export/TextExports.h"
#include "export/TranscriptDocument.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "speakers/JSONSpeakerStore.h"

namespace vorenta::cli {

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "使い方: vorenta-cli transcribe FILE… [--format srt,txt,csv,json,md] [--output DIR] "
    "[--language auto|ja|en|es|fr|de|zh|ko] [--model NAME] [--chunk-minutes N] [--denoise] "
    "[--no-split] [--diarization vbx|lseend] [--save-project]";

const std::vector<std::string> kFormats = {"srt", "txt", "csv", "json", "md"};

struct Options {
    std::vector<fs::path> files;
    std::vector<std::string> formats = {"txt"};
    std::optional<fs::path> outputDir;
    bool saveProject = false;
    TranscriptionSettings settings;
};

volatile std::sig_atomic_t interrupted = 0;
extern "C" void onInterrupt(int) {
    interrupted = 1;
}

// Parses the command line over the saved settings. Returns an error text for a wrong one.
std::optional<std::string> parse(const std::vector<std::string>& args, Options& o) {
    auto value = [&](size_t& i) -> std::optional<std::string> {
        if (i + 1 >= args.size()) return std::nullopt;
        return args[++i];
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--denoise") {
            o.settings.reduceNoise = true;
        } else if (a == "--no-split") {
            o.settings.devideTranscription = false;
        } else if (a == "--save-project") {
            o.saveProject = true;
        } else if (a == "--format") {
            auto v = value(i);
            if (!v) return a + " に値がありません";
            o.formats.clear();
            std::stringstream list(*v);
            std::string f;
            while (std::getline(list, f, ',')) {
                if (std::find(kFormats.begin(), kFormats.end(), f) == kFormats.end())
                    return "不明な形式です: " + f + "（srt, txt, csv, json, md のいずれか）";
                if (std::find(o.formats.begin(), o.formats.end(), f) == o.formats.end())
                    o.formats.push_back(f);
            }
            if (o.formats.empty()) return "--format に形式がありません";
        } else if (a == "--output") {
            auto v = value(i);
            if (!v) return a + " に値がありません";
            o.outputDir = fs::path(*v);
        } else if (a == "--language" || a == "--model" || a == "--diarization" ||
                   a == "--chunk-minutes") {
            auto v = value(i);
            if (!v) return a + " に値がありません";
            const char* name = a == "--language"      ? "transcriptionLanguage"
                               : a == "--model"       ? "whisperModel"
                               : a == "--diarization" ? "diarizationMethod"
                                                      : "chunkDurationMinutes";
            const SettingDescriptor* d = findSetting(name);
            auto stored = d ? parseSettingText(*d, *v) : std::nullopt;
            if (!stored || (a == "--chunk-minutes" && stored->get<long long>() < 1) ||
                !d->set(o.settings, *stored))
                return "値が不正です: " + a + " " + *v;
        } else if (a.rfind("--", 0) == 0) {
            return "不明なオプションです: " + a;
        } else {
            o.files.emplace_back(a);
        }
    }
    if (o.files.empty()) return "ファイルを指定してください";
    return std::nullopt;
}

std::string remainingText(double seconds) {
    const long s = static_cast<long>(seconds);
    char buf[32];
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "残り %02ld:%02ld", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "残り %ld:%02ld:%02ld", s / 3600, (s % 3600) / 60, s % 60);
    return buf;
}

// Progress on stderr: one rewritten line on a terminal, a plain line per stage otherwise.
class ProgressPrinter final : public TranscriptionObserver {
public:
    explicit ProgressPrinter(const TranscriptionViewModel& vm) : vm_(vm), live_(isatty(2)) {}
    void publishedChanged(PublishedProperty p) override {
        if (p != PublishedProperty::progressText && p != PublishedProperty::transcriptionProgress &&
            p != PublishedProperty::estimatedSecondsRemaining)
            return;
        // An error is printed once by the command itself, without a percentage.
        if (vm_.progressText().empty() || vm_.progressText().rfind("エラー: ", 0) == 0) return;
        std::string line = vm_.progressText();
        const int percent = static_cast<int>(vm_.transcriptionProgress() * 100.0);
        line += " " + std::to_string(percent) + "%";
        if (auto r = vm_.estimatedSecondsRemaining(); r && *r > 0) line += " " + remainingText(*r);
        if (live_) {
            std::cerr << "\r\033[K" << line << std::flush;
            open_ = true;
        } else if (vm_.progressText() != lastText_) {
            std::cerr << line << "\n";
        }
        lastText_ = vm_.progressText();
    }
    // Ends the live line so that later output starts on its own line.
    void finish() {
        if (open_) std::cerr << "\n";
        open_ = false;
        lastText_.clear();
    }

private:
    const TranscriptionViewModel& vm_;
    bool live_;
    bool open_ = false;
    std::string lastText_;
};

std::string extensionOf(const std::string& format) {
    return format == "md" ? ".md" : "." + format;
}

// Writes every chosen format (and the saved transcript) for one finished run. Returns false
// after printing an error when one could not be written.
bool writeOutputs(const Options& o, const fs::path& input, const TranscriptionViewModel& vm) {
    const fs::path dir = o.outputDir ? *o.outputDir : input.parent_path();
    const fs::path base = dir / input.filename();
    ExportContext context;
    context.settings = vm.settings();
    context.sourceFile = input;
    if (vm.convertedAudioURL()) {
        context.workingAudio = *vm.convertedAudioURL();
        try {
            context.totalAudioDuration = mediaDurationSeconds(context.workingAudio);
        } catch (const std::exception&) {
        }
    }
    bool ok = true;
    for (const auto& f : o.formats) {
        fs::path out = base;
        out.replace_extension(extensionOf(f));
        try {
            std::optional<std::string> text;
            if (f == "srt") text = makeSRT(vm.segments());
            if (f == "txt") text = makeTXT(vm.segments());
            if (f == "csv") text = makeCSV(vm.segments());
            if (f == "json") text = makeJSON(vm.segments(), context);
            if (f == "md") text = makeMarkdown(vm.segments(), context, {});
            if (!text) continue;
            writeFileAtomically(out, *text);
            std::cout << out.string() << "\n";
        } catch (const std::exception& e) {
            fail(describeError(e));
            ok = false;
        }
    }
    if (o.saveProject) {
        // The working copy is removed when the command ends, so the document does not name it.
        TranscriptDocument doc{
            fs::absolute(input), {}, context.totalAudioDuration, vm.settings(), vm.segments()};
        const fs::path out = transcriptDocumentPathFor(base);
        try {
            writeTranscriptDocument(out, doc);
            std::cout << out.string() << "\n";
        } catch (const std::exception& e) {
            fail(describeError(e));
            ok = false;
        }
    }
    return ok;
}

int runTranscribe(const std::vector<std::string>& args) {
    UserDefaults defaults;
    Options o;
    o.settings = loadSettings(defaults);
    if (auto error = parse(args, o)) {
        fail(*error);
        std::cerr << kUsage << "\n";
        return kExitUsage;
    }
    if (o.outputDir) {
        std::error_code ec;
        fs::create_directories(*o.outputDir, ec);
        if (!fs::is_directory(*o.outputDir))
            return fail("出力フォルダを作成できません: " + o.outputDir->string());
    }

    QueueExecutor executor;
    // Flags apply to this run only: the controller gets the settings without the store.
    ViewModelDependencies deps{executor,
                               makeRunServices(),
                               std::make_unique<JSONSpeakerStore>(),
                               std::make_shared<SilentNotifier>(),
                               nullptr,
                               o.settings,
                               paths::resources() / "dummy_cohort.json"};
    TranscriptionViewModel vm(std::move(deps), nullptr, nullptr);
    ProgressPrinter printer(vm);
    vm.addObserver(&printer);

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    int status = kExitOK;
    for (const auto& file : o.files) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec) || access(file.c_str(), R_OK) != 0) {
            fail("ファイルを開けません: " + file.string());
            status = kExitFailure;
            continue;
        }
        std::cerr << file.string() << "\n";
        vm.setSelectedURL(fs::absolute(file));
        vm.transcribeSelectedFile();
        bool cancelled = false;
        while (vm.isRunning()) {
            executor.runFor(std::chrono::milliseconds(100));
            if (interrupted && !vm.isRequestCancel() && vm.isRunning()) {
                cancelled = true;
                vm.requestCancel();
            }
        }
        executor.runPending();
        printer.finish();
        const std::string& result = vm.progressText();
        if (result.rfind("エラー: ", 0) == 0) {
            std::cerr << result << "\n";
            status = kExitFailure;
            vm.setSelectedURL(std::nullopt);
            if (interrupted) return kExitCancelled;
            continue;
        }
        if (!writeOutputs(o, file, vm)) status = kExitFailure;
        vm.setSelectedURL(std::nullopt);  // deletes the working copy: nothing plays it here
        if (cancelled || interrupted) return kExitCancelled;
    }
    vm.removeObserver(&printer);
    return status;
}

const CommandRegistration registration{
    {"transcribe",
     "transcribe FILE… [--format srt,txt,csv,json,md] [--output DIR] [--language LANG] "
     "[--model NAME] [--chunk-minutes N] [--denoise] [--no-split] [--diarization vbx|lseend] "
     "[--save-project]",
     "ファイルを文字起こしし、指定した形式（既定: txt）で入力の隣または --output "
     "に書き出します。フラグはこの実行だけに適用され、保存されません。Ctrl-C "
     "で中止すると、それまでの行を書き出して 130 で終了します。",
     &runTranscribe}};

}  // namespace

}  // namespace vorenta::cli
