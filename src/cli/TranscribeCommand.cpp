// vorenta-cli transcribe FILE|FOLDER…: the whole transcription run, headless, writing the chosen
// export formats. The controller is the desktop's; this file only drives it, prints what it
// publishes, and decides where the results go.
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "audio/AudioExporter.h"
#include "audio/AudioFileReader.h"
#include "cli/CliCommand.h"
#include "cli/Interrupts.h"
#include "cli/RunProgressPrinter.h"
#include "cli/TranscribeOutputs.h"
#include "core/TranscriptionViewModel.h"
#include "export/ExportContext.h"
#include "export/JSONExport.h"
#include "export/MarkdownExport.h"
#include "export/TextExports.h"
#include "export/TranscriptDocument.h"
#include "export/TranscriptExport.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "speakers/JSONSpeakerStore.h"

namespace vorenta::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "transcribe";
// Only validates --format names; output follows the order the user gave.
const std::vector<std::string> kFormats = {"srt", "txt", "csv", "json", "md"};

// One run's choices: parsed flags plus the stored settings, which the setting flags override for
// this run.
struct Options {
    std::vector<fs::path> inputs;  // as given: files and folders
    // txt unless --format replaces the whole list.
    std::vector<std::string> formats = {"txt"};
    std::optional<fs::path> outputDir;
    bool saveProject = false;
    bool skipExisting = false;
    ProgressStyle progress = ProgressStyle::automatic;
    TranscriptionSettings settings;
};

// The flags that set a stored setting for this run only, with the setting they set.
const char* settingOfFlag(const std::string& flag) {
    if (flag == "--language") return "transcriptionLanguage";
    if (flag == "--model") return "whisperModel";
    if (flag == "--diarization") return "diarizationMethod";
    if (flag == "--chunk-minutes") return "chunkDurationMinutes";
    return nullptr;
}

// Parses the command line over the saved settings. Returns an error text for a wrong one.
std::optional<std::string> parse(const std::vector<std::string>& args, Options& o) {
    // One pass over the arguments; a flag that takes a value consumes the next argument through
    // value(), which advances i.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> attached;  // "--flag=value"
        // Only arguments starting with "--" are split at the first "=": "--format=srt,txt" gives
        // the flag "--format" and the value "srt,txt", while "a=b" stays an input path.
        if (a.starts_with("--") && a.find('=') != std::string::npos) {
            attached = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
        }
        // Without an attached value, the next argument is taken as it is, even when it starts with
        // a dash.
        auto value = [&]() -> std::optional<std::string> {
            if (attached) return attached;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        // Switch flags refuse an attached value, so "--denoise=yes" is an error, and they only
        // ever set their target to true.
        auto flagOnly = [&](bool& target) -> std::optional<std::string> {
            if (attached) return a + " は値をとりません";
            target = true;
            return std::nullopt;
        };
        std::optional<std::string> problem;
        if (a == "--denoise") {
            problem = flagOnly(o.settings.reduceNoise);
        } else if (a == "--no-split") {
            // A local flag stands in because flagOnly can only set true, while --no-split must
            // clear devideTranscription.
            bool noSplit = false;
            problem = flagOnly(noSplit);
            if (noSplit) o.settings.devideTranscription = false;
        } else if (a == "--save-project") {
            problem = flagOnly(o.saveProject);
        } else if (a == "--skip-existing") {
            problem = flagOnly(o.skipExisting);
        } else if (a == "--format") {
            auto v = value();
            if (!v) return a + " に値がありません";
            // The list replaces the default; repeats are kept once in first-seen order, so
            // "md,srt,md" gives md then srt.
            o.formats.clear();
            std::stringstream list(*v);
            std::string f;
            // An empty item, as in "srt,,txt", is an unknown format; an empty value yields no
            // items and fails just below.
            while (std::getline(list, f, ',')) {
                if (std::find(kFormats.begin(), kFormats.end(), f) == kFormats.end())
                    return "不明な形式です: " + f + "（srt, txt, csv, json, md のいずれか）";
                if (std::find(o.formats.begin(), o.formats.end(), f) == o.formats.end())
                    o.formats.push_back(f);
            }
            if (o.formats.empty()) return "--format に形式がありません";
        } else if (a == "--output") {
            auto v = value();
            if (!v || v->empty()) return a + " に値がありません";
            o.outputDir = fs::path(*v);
        } else if (a == "--jobs") {
            auto v = value();
            if (!v) return a + " に値がありません";
            // Any value other than 1 is refused; files are always handled one after another.
            if (*v != "1")
                return "--jobs は 1 だけに対応しています（ファイルは1つずつ順に処理されます）: " +
                       *v;
        } else if (a == "--progress") {
            auto v = value();
            if (!v) return a + " に値がありません";
            auto style = progressStyleNamed(*v);
            if (!style)
                return "不明な進捗表示です: " + *v + "（auto, line, json, none のいずれか）";
            o.progress = *style;
        } else if (const char* name = settingOfFlag(a)) {
            auto v = value();
            if (!v) return a + " に値がありません";
            const SettingDescriptor* d = findSetting(name);
            auto stored = parseSettingText(*d, *v);
            // A false result from the descriptor's set is also reported as an invalid value.
            if (!stored || !d->set(o.settings, *stored))
                return "値が不正です: " + a + " " + *v + "（" + allowedSettingValues(*d) +
                       " を指定してください）";
        } else if (a.starts_with("-") && a.size() > 1) {
            return "不明なオプションです: " + args[i];
        } else {
            o.inputs.emplace_back(a);
        }
        if (problem) return problem;
    }
    // Checked after the loop, so flags without any input are a usage error.
    if (o.inputs.empty()) return "ファイルまたはフォルダを指定してください";
    return std::nullopt;
}

// The files to transcribe: each file as given, each folder's accepted media files (not its
// subfolders, no hidden files) in name order; every file once. A folder without any is an error.
std::vector<fs::path> expandInputs(const std::vector<fs::path>& given,
                                   std::vector<std::string>& problems) {
    std::vector<fs::path> files;
    std::set<fs::path> seen;
    // Duplicates are keyed by absolute, weakly canonical path, so "a.mp3" and "./a.mp3" count
    // once; if canonicalizing fails, the path as given is the key.
    auto add = [&](const fs::path& f) {
        std::error_code ec;
        const fs::path key = fs::weakly_canonical(fs::absolute(f), ec);
        if (seen.insert(ec ? f : key).second) files.push_back(f);
    };
    for (const auto& g : given) {
        std::error_code ec;
        // Anything not a directory, including a path that does not exist, is added as a file and
        // checked in the run loop.
        if (!fs::is_directory(g, ec)) {
            add(g);
            continue;
        }
        std::vector<fs::path> found;
        // Iteration stops at the first error; the folder is then reported and whatever was listed
        // is dropped.
        for (auto it = fs::directory_iterator(g, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            const fs::path p = it->path();
            std::error_code typeEc;
            // Hidden names and entries that are not regular files, including subfolders and
            // entries whose type cannot be read, are skipped.
            if (p.filename().string().starts_with(".") || !it->is_regular_file(typeEc)) continue;
            if (AudioExporter::isSupportedInput(p)) found.push_back(p);
        }
        if (ec) {
            problems.push_back("フォルダを読めません: " + g.string());
            continue;
        }
        // An empty folder is reported but does not stop the other inputs.
        if (found.empty())
            problems.push_back("対応する音声・動画ファイルがありません: " + g.string());
        // Sorting full paths within one folder is name order.
        std::sort(found.begin(), found.end());
        for (const auto& f : found) add(f);
    }
    return files;
}

// Local time as YYYYMMDD-HHMMSS, part of a recovered file's name.
std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// Keeps a finished transcript that could not be written where asked, as a saved transcript in
// the data folder. Returns where it went, or nullopt when that failed too.
std::optional<fs::path> keepInDataFolder(const TranscriptDocument& doc, const fs::path& input) {
    // Names are stem-timestamp.vorenta.json, then with -2 through -99 when taken; the timestamp is
    // recomputed on each try.
    const fs::path folder = paths::appData() / "recovered";
    for (int n = 1; n < 100; ++n) {
        const fs::path p = folder / (input.stem().string() + "-" + timestamp() +
                                     (n == 1 ? "" : "-" + std::to_string(n)) + ".vorenta.json");
        std::error_code ec;
        // An existing file is never overwritten; when all 99 names are taken nothing is written.
        if (fs::exists(p, ec)) continue;
        try {
            writeTranscriptDocument(p, doc);
            return p;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

struct FileOutcome {
    // The enumerator order is the index into printSummary's counts and labels arrays, so both must
    // follow it.
    enum class Kind { done, failed, skipped, cancelled, notStarted } kind = Kind::notStarted;
    std::string message;
};

// Writes every chosen format (and the saved transcript) of one finished or interrupted run.
// An interrupted run never replaces an existing file: its rows go beside it. When a file cannot
// be written, the whole transcript is kept in the data folder and the message says where.
FileOutcome writeOutputs(const Options& o, const OutputNames& names,
                         const TranscriptionViewModel& vm, bool interruptedRun) {
    // The same document and export path as the desktop's: the working copy's format is
    // recorded, so a later re-export states it.
    TranscriptDocument doc = vm.currentDocument();
    // The context is filled before the document's paths are changed below, so the exports still
    // get the working audio and its format.
    ExportContext context;
    context.settings = doc.settings;
    context.sourceFile = names.input;
    context.workingAudio = doc.preparedAudioPath;
    context.totalAudioDuration = doc.totalAudioDuration;
    context.workingAudioFormat = doc.audioFormat;
    // The working copy is removed when the command ends, so the document does not name it.
    doc.sourcePath = fs::absolute(names.input);
    doc.preparedAudioPath.clear();
    std::vector<std::string> failures;
    std::vector<std::string> besides;
    // For an interrupted run every path goes through besideExisting, and each one that moved is
    // listed for the warning after the writes.
    auto target = [&](const fs::path& wanted) {
        if (!interruptedRun) return wanted;
        const fs::path p = besideExisting(wanted);
        if (p != wanted) besides.push_back(wanted.filename().string() + " → " + p.string());
        return p;
    };
    for (const auto& f : o.formats) {
        const fs::path out = target(names.forFormat(f));
        try {
            const auto format = exportFormatNamed(f);
            // Unknown format names and formats that render nothing are skipped without counting as
            // failures.
            if (!format) continue;
            const auto text = renderExport(*format, vm.segments(), context);
            if (!text) continue;
            // Each written path goes to stdout, one per line; a failure is collected and the
            // remaining formats still run.
            writeFileAtomically(out, *text);
            std::cout << out.string() << "\n";
        } catch (const std::exception& e) {
            failures.push_back(out.string() + ": " + describeWriteFailure(e));
        }
    }
    if (o.saveProject) {
        const fs::path out = target(names.savedTranscript());
        try {
            writeTranscriptDocument(out, doc);
            std::cout << out.string() << "\n";
        } catch (const std::exception& e) {
            failures.push_back(out.string() + ": " + describeWriteFailure(e));
        }
    }
    for (const auto& b : besides)
        std::cerr << "中断された実行の結果は既存のファイルを置き換えず、隣に書き出しました: " << b
                  << "\n";
    // One failed write makes the whole file failed, even when the other formats were written.
    if (failures.empty()) return {FileOutcome::Kind::done, ""};
    std::string message = "書き込めませんでした: ";
    for (size_t i = 0; i < failures.size(); ++i) message += (i ? "; " : "") + failures[i];
    // The full document is kept in the data folder so a finished transcript survives, and the
    // message names where it went.
    if (auto kept = keepInDataFolder(doc, names.input))
        message += "。文字起こしは " + kept->string() +
                   " に保存しました（vorenta-cli export で書き出せます）";
    else
        message += "。文字起こしをデータフォルダにも保存できませんでした";
    // fail's status is ignored here; the returned outcome carries the failure.
    fail(message);
    return {FileOutcome::Kind::failed, message};
}

// True only when every planned output, the saved transcript included when asked for, is already a
// regular file.
bool allOutputsExist(const Options& o, const OutputNames& names) {
    for (const auto& p : names.all(o.formats, o.saveProject)) {
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) return false;
    }
    return true;
}

void printSummary(const std::vector<OutputNames>& plan, const std::vector<FileOutcome>& outcomes,
                  const std::vector<std::string>& problems) {
    // Indexed by FileOutcome::Kind: done, failed, skipped, cancelled, notStarted.
    int counts[5] = {};
    for (const auto& r : outcomes) ++counts[static_cast<int>(r.kind)];
    // Input problems count as failures and unstarted files count with the cancelled ones: 3 done,
    // 1 unreadable folder and 2 files left by Ctrl-C print 完了 3、失敗 1、中止 2.
    std::cerr << "まとめ: 完了 " << counts[0] << "、失敗 " << counts[1] + problems.size()
              << "、スキップ " << counts[2] << "、中止 " << counts[3] + counts[4] << "\n";
    for (const auto& p : problems) std::cerr << "  失敗  " << p << "\n";
    // Per-file lines follow the plan, so files the loop never reached show as 未処理.
    for (size_t i = 0; i < plan.size(); ++i) {
        static const char* const labels[] = {"完了", "失敗", "スキップ", "中止", "未処理"};
        const FileOutcome& r = outcomes[i];
        std::cerr << "  " << labels[static_cast<int>(r.kind)] << "  " << plan[i].input.string()
                  << (r.message.empty() ? "" : ": " + r.message) << "\n";
    }
}

int runTranscribe(const std::vector<std::string>& args) {
    UserDefaults defaults;
    Options o;
    // Stored settings are loaded first so that the flags parsed next override them.
    o.settings = loadSettings(defaults);
    if (auto error = parse(args, o)) return usageError(kName, *error);

    std::vector<std::string> problems;
    const std::vector<fs::path> files = expandInputs(o.inputs, problems);
    // Input problems are reported but do not stop the files that were found.
    for (const auto& p : problems) fail(p);
    const std::vector<OutputNames> plan =
        planOutputNames(files, o.outputDir, o.formats, o.saveProject);
    // With --output the single folder is checked before any work; otherwise each file's folder is
    // checked in the loop and the result cached.
    if (o.outputDir) {
        // One folder for everything: a folder that cannot take the results stops before any work.
        if (auto why = checkWritableFolder(*o.outputDir)) return fail("出力フォルダ: " + *why);
    }

    // The controller's queued work runs only when the runFor and runPending calls below drive this
    // executor.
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
    RunProgressPrinter printer(vm, o.progress);
    // Observing before the first run lets the printer see each run's first text.
    vm.addObserver(&printer);
    installInterruptHandlers();

    // Lines for people only when progress is for people: json and none keep stderr for
    // the objects and the errors.
    const bool humanProgress =
        o.progress == ProgressStyle::automatic || o.progress == ProgressStyle::lines;
    // Every planned file starts as notStarted, which is what stays for files an interrupt keeps
    // the loop from reaching.
    std::vector<FileOutcome> outcomes(plan.size());
    // Each output folder is checked once; the cached result, an error text or nullopt, applies to
    // every file in it.
    std::map<fs::path, std::optional<std::string>> folderChecks;
    // An interrupt ends the loop before the next file starts.
    for (size_t i = 0; i < plan.size() && !interruptRequested(); ++i) {
        const OutputNames& names = plan[i];
        const fs::path& file = names.input;
        FileOutcome& outcome = outcomes[i];
        std::error_code ec;
        // A path that does not exist, is not a regular file or cannot be read fails only that
        // file.
        if (!fs::is_regular_file(file, ec) || access(file.c_str(), R_OK) != 0) {
            outcome = {FileOutcome::Kind::failed, "ファイルを開けません"};
            fail("ファイルを開けません: " + file.string());
            printer.result(file.string(), "failed", outcome.message);
            continue;
        }
        // Skipping comes before the folder check, so a complete set of outputs is skipped even in
        // a folder that is not writable.
        if (o.skipExisting && allOutputsExist(o, names)) {
            outcome = {FileOutcome::Kind::skipped, "出力があります"};
            if (humanProgress) std::cerr << "スキップ（出力があります）: " << file.string() << "\n";
            printer.result(file.string(), "skipped", outcome.message);
            continue;
        }
        auto check = folderChecks.find(names.folder);
        if (check == folderChecks.end())
            check = folderChecks.emplace(names.folder, checkWritableFolder(names.folder)).first;
        if (check->second) {
            outcome = {FileOutcome::Kind::failed, "出力先: " + *check->second};
            fail(outcome.message);
            printer.result(file.string(), "failed", outcome.message);
            continue;
        }

        if (humanProgress) std::cerr << file.string() << "\n";
        // beginFile comes before transcribeSelectedFile so the printer has forgotten the previous
        // file when this run starts publishing.
        printer.beginFile(file.string());
        vm.setSelectedURL(fs::absolute(file));
        vm.transcribeSelectedFile();
        // Polls in 100 ms slices; on an interrupt the run is asked to cancel once, and the loop
        // keeps going until it has stopped.
        while (vm.isRunning()) {
            executor.runFor(std::chrono::milliseconds(100));
            if (interruptRequested() && !vm.isRequestCancel() && vm.isRunning()) vm.requestCancel();
        }
        // Runs work the finished run still queued, so the final progress text and segments are in
        // place before they are read.
        executor.runPending();
        printer.finish();
        const std::string& result = vm.progressText();
        // The final text decides the outcome: the error prefix means failed, 中止 means cancelled
        // with partial rows, and anything else is a finished run.
        const bool cancelled = result == "中止";
        if (result.rfind("エラー: ", 0) == 0) {
            std::cerr << result << "\n";
            // The message keeps only the text after the error prefix.
            outcome = {FileOutcome::Kind::failed, result.substr(std::string("エラー: ").size())};
        } else {
            outcome = writeOutputs(o, names, vm, cancelled);
            // A cancelled run whose partial rows were all written counts as cancelled; if any
            // write failed it stays failed.
            if (cancelled && outcome.kind == FileOutcome::Kind::done)
                outcome = {FileOutcome::Kind::cancelled, "途中までの行を書き出しました"};
        }
        // Only done, cancelled or failed can reach this point; each is mapped to its JSON status.
        printer.result(file.string(),
                       outcome.kind == FileOutcome::Kind::done        ? "done"
                       : outcome.kind == FileOutcome::Kind::cancelled ? "cancelled"
                                                                      : "failed",
                       outcome.message);
        vm.setSelectedURL(std::nullopt);  // deletes the working copy: nothing plays it here
    }
    vm.removeObserver(&printer);
    // The summary appears only when more than one file or input problem is involved.
    if (plan.size() + problems.size() > 1) printSummary(plan, outcomes, problems);
    // An interrupt gives the cancelled exit code even when some files failed.
    if (interruptRequested()) return kExitCancelled;
    bool failed = !problems.empty();
    for (const auto& r : outcomes) failed = failed || r.kind == FileOutcome::Kind::failed;
    return failed ? kExitFailure : kExitOK;
}

std::string transcribeHelp() {
    // The allowed values come from the setting descriptors, so the help lists the same values
    // parse accepts.
    auto allowed = [](const char* name) { return allowedSettingValues(*findSetting(name)); };
    return "FILE は音声・動画ファイル（m4a, mp3, wav, mp4, mov, aac, caf, aiff, flac "
           "など）。フォルダを"
           "指定すると、その中の対応ファイル（サブフォルダを除く）を名前順に処理します。\n"
           "ファイルは1つずつ順に処理し、2つ以上のときは最後にファイルごとの結果（完了・失敗とその"
           "理由・"
           "スキップ・中止）をまとめて表示します。\n"
           "\n"
           "既定値は保存された設定です（vorenta-cli settings "
           "で確認・変更）。フラグはこの実行だけに適用"
           "され、保存されません。\n"
           "\n"
           "オプション:\n"
           "  --format LIST        書き出す形式をカンマ区切りで: srt, txt, csv, json, md（既定: "
           "txt）\n"
           "  --output DIR         書き出し先フォルダ（既定: "
           "入力ファイルと同じフォルダ）。実行前に書き"
           "込めるか確かめます\n"
           "  --save-project       保存された文字起こし（NAME.vorenta.json）も書き出します\n"
           "  --skip-existing      書き出すファイルがすべてある入力はスキップします\n"
           "  --language LANG      " +
           allowed("transcriptionLanguage") +
           "（auto は自動判別。既定: 設定 transcriptionLanguage、初期値 auto）\n"
           "  --model NAME         " +
           allowed("whisperModel") +
           "（既定: 設定 whisperModel、初期値 apple）\n"
           "  --chunk-minutes N    " +
           allowed("chunkDurationMinutes") +
           "、1チャンクの分数（既定: 設定 chunkDurationMinutes、初期値 20）\n"
           "  --diarization M      " +
           allowed("diarizationMethod") +
           "（既定: 設定 diarizationMethod、初期値 vbx）\n"
           "  --denoise            ノイズ除去をしてから処理します（既定: 設定 reduceNoise）\n"
           "  --no-split           長い発言を文に分割しません（既定: 分割する）\n"
           "  --jobs N             同時に処理するファイル数。1 のみ（既定: 1）\n"
           "  --progress STYLE     auto（端末なら1行を更新、それ以外は段階ごとに1行）, line, "
           "json（変化ご"
           "とに1つの JSON オブジェクト: event, file, stage, chunk, chunks, fraction, percent, "
           "remainingSeconds。ファイルの結果は event \"result\"）, none（既定: "
           "auto）。進捗は標準エラー"
           "に出ます\n"
           "  --OPTION=VALUE       値をとるオプションはこの形でも指定できます\n"
           "\n"
           "出力名: NAME.形式（NAME "
           "は入力のファイル名から拡張子を除いたもの）。入力ファイルや同じ実行の"
           "別の入力の出力と重なるときは、拡張子を含むファイル名（meeting.mp3."
           "txt）を使います。書き出した"
           "ファイルのパスを標準出力に1行ずつ表示します。\n"
           "\n"
           "中断: Ctrl-C・SIGTERM・SIGHUP で中止すると、それまでの行を書き出して 130 "
           "で終了します。既存の"
           "出力は置き換えず、隣（NAME.partial."
           "形式）に書き出します。もう一度送るとすぐに終了します。\n"
           "書き込めなかったとき: 文字起こしをデータフォルダの recovered/ "
           "に保存し、場所と理由を表示します。";
}

// transcribeHelp is called once while this object is initialized, before main runs.
const CommandRegistration registration{
    {kName,
     "transcribe FILE|FOLDER… [--format srt,txt,csv,json,md] [--output DIR] [--language LANG] "
     "[--model NAME] [--chunk-minutes N] [--denoise] [--no-split] [--diarization vbx|lseend] "
     "[--save-project] [--skip-existing] [--jobs 1] [--progress auto|line|json|none]",
     "ファイルを文字起こしし、指定した形式（既定: txt）で入力の隣または --output "
     "に書き出します。フラグはこの実行だけに適用され、保存されません。Ctrl-C "
     "で中止すると、それまでの行を書き出して 130 で終了します。",
     &runTranscribe, transcribeHelp()}};

}  // namespace

}  // namespace vorenta::cli
