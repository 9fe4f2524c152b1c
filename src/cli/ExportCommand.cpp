// vorenta-cli export PROJECT --format srt|txt|csv|json|md [--output FILE]: writes an export of a
// saved transcript (.vorenta.json), the way the main window's export menu would.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/CliCommand.h"
#include "cli/Interrupts.h"
#include "core/ProgressText.h"
#include "export/JSONExport.h"
#include "export/MarkdownExport.h"
#include "export/TextExports.h"
#include "export/TranscriptDocument.h"
#include "export/TranscriptExport.h"
#include "model/TranscriptionSettings.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

namespace vorenta::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "export";

// "meeting.vorenta.json" → "meeting.<ext>" in the same folder.
fs::path defaultOutput(const fs::path& project, const std::string& extension) {
    // For example, "/a/meeting.vorenta.json" with "srt" gives "/a/meeting.srt". A name without the
    // suffix, such as "notes.json", falls back to its stem: "/a/notes.srt".
    std::string name = project.filename().string();
    const std::string suffix(kTranscriptDocumentExtension);
    // The size test keeps a file named exactly ".vorenta.json" from ending up with an empty name;
    // it takes the stem branch instead.
    if (name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    else
        name = project.stem().string();
    return project.parent_path() / (name + "." + extension);
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // A target that does not exist yet is never the same file. Any error in the checks reads as
    // "different".
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

int runExport(const std::vector<std::string>& args) {
    std::string project, format, output;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> attached;  // "--flag=value"
        if (a.starts_with("--") && a.find('=') != std::string::npos) {
            attached = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
        }
        // Both options share one branch, and a repeated option overrides the earlier value.
        if (a == "--format" || a == "--output") {
            if (!attached && i + 1 >= args.size())
                return usageError(kName, a + " に値がありません");
            (a == "--format" ? format : output) = attached ? *attached : args[++i];
        } else if (a.size() > 1 && a.starts_with("-")) {
            return usageError(kName, "不明なオプションです: " + args[i]);
        } else if (project.empty()) {
            project = a;
        } else {
            return usageError(kName, "文字起こしファイルは1つだけ指定してください: " + a);
        }
    }
    if (project.empty())
        return usageError(kName, "文字起こしファイル（.vorenta.json）を指定してください");
    if (format.empty()) return usageError(kName, "--format を指定してください");
    // The message on failure lists the same five names; keep the two in step.
    static const std::vector<std::string> formats = {"srt", "txt", "csv", "json", "md"};
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
        return usageError(kName,
                          "不明な形式です: " + format + "（srt, txt, csv, json, md のいずれか）");
    // A relative --output is resolved against the working folder, while the default sits beside
    // PROJECT.
    const fs::path out = output.empty() ? defaultOutput(project, format) : fs::path(output);
    // The check runs before the project is read, so the refusal costs no parsing.
    if (sameFile(out, project))
        return usageError(kName, "出力先が文字起こしファイルと同じです: " + out.string());

    const TranscriptDocument doc = readTranscriptDocument(project);
    ExportContext ctx;
    // The run is described by the settings it had; how to export follows today's choices.
    ctx.settings = doc.settings;
    const TranscriptionSettings now = loadSettings(UserDefaults());
    ctx.settings.includeAudioMetadata = now.includeAudioMetadata;
    ctx.settings.markdownPauseGroupStrength = now.markdownPauseGroupStrength;
    ctx.settings.markdownShowLowConfidenceWarning = now.markdownShowLowConfidenceWarning;
    ctx.sourceFile = doc.sourcePath;
    std::error_code ec;
    // The prepared audio is passed on only while it still exists; otherwise workingAudio keeps its
    // default.
    if (!doc.preparedAudioPath.empty() && fs::exists(doc.preparedAudioPath, ec))
        ctx.workingAudio = doc.preparedAudioPath;
    ctx.totalAudioDuration = doc.totalAudioDuration;

    // The saved format is passed on whether or not the prepared audio still exists.
    ctx.workingAudioFormat = doc.audioFormat;

    JSONExportRequest req;
    // The handlers are installed here. The first signal sets the flag the renderer polls; a second
    // ends the process at once with 130.
    req.cancelRequested = &installInterruptHandlers();
    // Progress uses terminal escapes, so it is drawn only when stderr is a terminal. Piped stderr
    // stays clean.
    const bool showProgress = ::isatty(STDERR_FILENO);
    req.onProgress = [showProgress](double fraction, const std::string& message) {
        if (!showProgress) return;
        // "\r\033[K" returns to the line start and clears it, so each update overwrites the last.
        // An empty message leaves the line blank.
        std::fprintf(stderr, "\r\033[K%4s %s", formatPercent(fraction).c_str(), message.c_str());
        if (message.empty()) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    };
    // The same path as the run's outputs and the desktop's export menu.
    auto rendered = renderExport(*exportFormatNamed(format), doc.segments, ctx, req);
    // A cancelled export writes nothing: the file the user named keeps what it had.
    if (!rendered)
        return fail("JSON出力を中止しました（ファイルは書き込まれていません）", kExitCancelled);
    const std::string text = std::move(*rendered);
    // Writing happens only after rendering has finished. The path goes to stdout, so a script can
    // pick it up.
    writeFileAtomically(out, text);
    std::cout << out.string() << "\n";
    return kExitOK;
}

const CommandRegistration registration{
    {kName, "export PROJECT --format srt|txt|csv|json|md [--output FILE]",
     "保存された文字起こし（.vorenta.json）を SRT・テキスト・CSV・JSON・Markdown "
     "に書き出します。出力先の既定は文字起こしファイルと同じフォルダです。",
     &runExport,
     "PROJECT             transcribe --save-project "
     "が書いた保存済みの文字起こし（NAME.vorenta.json）\n"
     "--format F          srt, txt, csv, json, md のいずれか（必須）\n"
     "--output FILE       書き出すファイル（既定: PROJECT と同じフォルダの NAME.形式）。PROJECT "
     "自身は指定できません\n"
     "\n"
     "書き出し方（音響特徴量、Markdown の段落のまとめ方と低信頼度の印）は今の設定に従います。\n"
     "JSON の書き出しは Ctrl-C・SIGTERM・SIGHUP で中止でき、そのときは何も書き込まずに 130 で終わり"
     "ます。"}};

}  // namespace

}  // namespace vorenta::cli
