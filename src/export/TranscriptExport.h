#pragma once
// The one way a transcript becomes an export document, shared by the run's outputs on the command
// line, the re-export of a saved transcript and the desktop's export menu, so that all three
// write the same bytes for the same rows.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportContext.h"
#include "export/JSONExport.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// In the order of the export menu.
enum class ExportFormat { srt, txt, csv, json, markdown };

inline constexpr ExportFormat kExportFormats[] = {ExportFormat::srt, ExportFormat::txt,
                                                  ExportFormat::csv, ExportFormat::json,
                                                  ExportFormat::markdown};

// "srt", "txt", "csv", "json", "md": the file extension, also the format's name on the command
// line.
std::string_view exportExtension(ExportFormat format);
// The format named by its extension (case-sensitive, "md" for Markdown); none for others.
std::optional<ExportFormat> exportFormatNamed(std::string_view name);
// The export menu's entry: "SRT を保存", "テキスト を保存", "CSV を保存", "JSON を保存",
// "Markdown を保存".
std::string_view exportMenuTitle(ExportFormat format);

// The document text of `rows` in `format`. Markdown carries the tag "transcript". Only the JSON
// export looks at `jsonRequest` (progress, cancel, acoustics); it returns nothing when cancelled,
// and then no file may be written. Throws what the writers throw.
std::optional<std::string> renderExport(ExportFormat format,
                                        const std::vector<SpeakerSegment>& rows,
                                        const ExportContext& context,
                                        const JSONExportRequest& jsonRequest = {});

}  // namespace vorenta
