/*
 * Maps each ExportFormat to its extension, its command-line name and its menu title, and sends
 * rendering to the matching writer. The name lookup reuses the extension table, so the two cannot
 * disagree.
 */
#include "export/TranscriptExport.h"

#include "export/MarkdownExport.h"
#include "export/TextExports.h"

namespace vorenta {

std::string_view exportExtension(ExportFormat format) {
    switch (format) {
        case ExportFormat::srt:
            return "srt";
        case ExportFormat::txt:
            return "txt";
        case ExportFormat::csv:
            return "csv";
        case ExportFormat::json:
            return "json";
        case ExportFormat::markdown:
            return "md";
    }
    // Reached only for a value outside the enumerators; such a value is treated as "txt".
    return "txt";
}

std::optional<ExportFormat> exportFormatNamed(std::string_view name) {
    // Linear scan in menu order with exact comparison, so "MD" or "Md" finds nothing.
    for (ExportFormat f : kExportFormats)
        if (exportExtension(f) == name) return f;
    return std::nullopt;
}

std::string_view exportMenuTitle(ExportFormat format) {
    switch (format) {
        case ExportFormat::srt:
            return "SRT を保存";
        case ExportFormat::txt:
            return "テキスト を保存";
        case ExportFormat::csv:
            return "CSV を保存";
        case ExportFormat::json:
            return "JSON を保存";
        case ExportFormat::markdown:
            return "Markdown を保存";
    }
    return "";
}

std::optional<std::string> renderExport(ExportFormat format,
                                        const std::vector<SpeakerSegment>& rows,
                                        const ExportContext& context,
                                        const JSONExportRequest& jsonRequest) {
    switch (format) {
        case ExportFormat::srt:
            return makeSRT(rows);
        case ExportFormat::txt:
            return makeTXT(rows);
        case ExportFormat::csv:
            return makeCSV(rows);
        case ExportFormat::json:
            return makeJSON(rows, context, jsonRequest);
        case ExportFormat::markdown: {
            MarkdownRequest request;
            // A fresh request is built on each call with only the tag set, so every other Markdown
            // option keeps its default.
            request.tags = {"transcript"};
            return makeMarkdown(rows, context, request);
        }
    }
    // Reached only for a value outside the enumerators; callers then see the same empty result as
    // a cancelled JSON export.
    return std::nullopt;
}

}  // namespace vorenta
