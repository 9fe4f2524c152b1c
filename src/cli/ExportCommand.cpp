// vorenta-cli export PROJECT --format srt|txt|csv|json|md [--output FILE]: writes an export of a
// saved transcript (.vorenta.json), the way the main window's export menu would.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli/CliCommand.h"
#include "export/JSONExport.h"
#include "export/MarkdownExport.h"
#include "export/TextExports.h"
#include "export/TranscriptDocument.h"
#include "model/TranscriptionSettings.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

namespace vorenta::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "使い方: vorenta-cli export PROJECT --format srt|txt|csv|json|md [--output FILE]";

std::atomic<bool> interrupted{false};

void interruptExport(int) {
    interrupted = true;
}

// "meeting.vorenta.json" → "meeting.<ext>" in the same folder.
fs::path defaultOutput(const fs::path& project, const std::string& extension) {
    std::string name = project.filename().string();
    const std::string suffix(kTranscriptDocumentExtension);
    if (name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    else
        name = project.stem().string();
    return project.parent_path() / (name + "." + extension);
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

int runExport(const std::vector<std::string>& args) {
    std::string project, format, output;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--format" || args[i] == "--output") && i + 1 < args.size()) {
            (args[i] == "--format" ? format : output) = args[i + 1];
            ++i;
        } else if (!args[i].starts_with("--") && project.empty()) {
            project = args[i];
        } else {
            return fail(kUsage, kExitUsage);
        }
    }
    if (project.empty() || format.empty()) return fail(kUsage, kExitUsage);
    static const std::vector<std::string> formats = {"srt", "txt", "csv", "json", "md"};
    if (std::find(formats.begin(), formats.end(), format) == formats.end())
        return fail("不明な形式です: " + format + "（srt, txt, csv, json, md のいずれか）",
                    kExitUsage);
    const fs::path out = output.empty() ? defaultOutput(project, format) : fs::path(output);
    if (sameFile(out, project))
        return fail("出力先が文字起こしファイルと同じです: " + out.string(), kExitUsage);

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
    if (!doc.preparedAudioPath.empty() && fs::exists(doc.preparedAudioPath, ec))
        ctx.workingAudio = doc.preparedAudioPath;
    ctx.totalAudioDuration = doc.totalAudioDuration;

    std::string text;
    if (format == "srt") {
        text = makeSRT(doc.segments);
    } else if (format == "txt") {
        text = makeTXT(doc.segments);
    } else if (format == "csv") {
        text = makeCSV(doc.segments);
    } else if (format == "md") {
        MarkdownRequest req;
        req.tags = {"transcript"};
        text = makeMarkdown(doc.segments, ctx, req);
    } else {
        JSONExportRequest req;
        req.cancelRequested = &interrupted;
        const bool showProgress = ::isatty(STDERR_FILENO);
        req.onProgress = [showProgress](double fraction, const std::string& message) {
            if (!showProgress) return;
            std::fprintf(stderr, "\r\033[K%3.0f%% %s", fraction * 100, message.c_str());
            if (message.empty()) std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
        };
        auto previous = std::signal(SIGINT, interruptExport);
        auto json = makeJSON(doc.segments, ctx, req);
        std::signal(SIGINT, previous);
        // A cancelled export writes nothing: the file the user named keeps what it had.
        if (!json)
            return fail("JSON出力を中止しました（ファイルは書き込まれていません）", kExitCancelled);
        text = std::move(*json);
    }
    writeFileAtomically(out, text);
    std::cout << out.string() << "\n";
    return kExitOK;
}

const CommandRegistration registration{
    {"export", "export PROJECT --format srt|txt|csv|json|md [--output FILE]",
     "保存された文字起こし（.vorenta.json）を SRT・テキスト・CSV・JSON・Markdown "
     "に書き出します。出力先の既定は文字起こしファイルと同じフォルダです。",
     &runExport}};

}  // namespace

}  // namespace vorenta::cli
