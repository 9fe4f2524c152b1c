#pragma once
// The JSON export: the whole transcript as one document with a fixed key order — application
// and run information, the source, a speaker table grouped by display name, every row, optional
// per-row acoustic features and totals — rendered by the ordered writer (OrderedJSON.h).
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportContext.h"
#include "export/OrderedJSON.h"
#include "export/SegmentAcoustics.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// The document's parts; field names follow the JSON keys.
struct JSONApplicationInfo {
    std::string name, version, formatVersion = "1.0";
};
struct JSONMeetingInfo {
    std::string title, date, organization;
    std::vector<std::string> participants;
};
struct JSONTranscriptionInfo {
    std::string engine, language;
    bool speakerDiarization = true, noiseReduction = false, punctuation = true,
         customDictionary = true;
};
struct JSONSourceInfo {
    std::string filename;
    double duration = 0, sampleRate = 44100.0;
    int channels = 1;
};
struct JSONSpeakerInfo {
    std::string id, name;
    int segments = 0;
    float confidence = 0;
};
struct JSONAcousticTrendInfo {
    std::optional<double> pitch, energy, speechRate;
};
struct JSONSegmentMetadata {
    double duration = 0, pauseBefore = 0;
    std::optional<double> pitchMean, pitchStd, energyMean, energyStd, panMean;
    JSONAcousticTrendInfo acousticTrend;
};
struct JSONSegmentInfo {
    int id = 0;
    double start = 0, end = 0;
    std::string speaker;
    float speakerConfidence = 0;
    std::string language, text;
    std::optional<JSONSegmentMetadata> metadata;  // present only with audio metadata
};
struct JSONStatisticsInfo {
    double duration = 0;
    int segments = 0, speakers = 0;
};
struct TranscriptionJSONExport {
    JSONApplicationInfo application;
    std::string generatedAt;
    JSONMeetingInfo meeting;
    JSONTranscriptionInfo transcription;
    JSONSourceInfo source;
    std::vector<JSONSpeakerInfo> speakers;
    std::vector<JSONSegmentInfo> segments;
    JSONStatisticsInfo statistics;
};

// The value tree in the document's key order. "metadata" is left out of a segment without it;
// absent optionals are null.
OrderedJSONValue orderedJSONValue(const TranscriptionJSONExport& document);

// The ratio of speaking speed between the second and the first part of a row, split at the word
// nearest the row's centre: characters per minute of the later words over that of the earlier
// ones. Absent with fewer than two word timings or a part of no positive duration; outside
// [1/3, 3] it is taken as a measuring fault and reads 1.0.
std::optional<double> speechRateRatio(const SpeakerSegment& row);

// "2026-12-12T16:11:47+09:00" (or "…Z" at UTC offset 0) for `t` in the process's time zone.
std::string internetDateTime(std::time_t t);

struct JSONExportRequest {
    JSONMeetingInfo meeting;
    // Absent: the includeAudioMetadata setting decides.
    std::optional<bool> includeAudioMetadata;
    // Set by another thread to stop the export; looked at once before each row.
    const std::atomic<bool>* cancelRequested = nullptr;
    // Called on the exporting thread with the fraction done (0…1) and the Japanese status text:
    // "JSON出力準備中..." first, "書き出し中... (i/N)" or "音響特徴量を解析中... (i/N)" per row,
    // "中止しました" on a cancel, and (0, "") when the export ends either way.
    std::function<void(double fraction, const std::string& message)> onProgress;
    // Measures the rows' ranges. Absent: the working audio copy of the context is analysed when
    // it exists (openWorkingAudioAcoustics).
    SegmentAcousticsSource* acoustics = nullptr;
    // The working copy's format. Absent: read from the file (44100.0 Hz, 1 channel without one).
    std::optional<AudioFormatInfo> audioFormat;
    // "generated_at". Absent: the current time (internetDateTime).
    std::optional<std::string> generatedAt;
};

// The document text, with no line feed after the final "}". Returns nothing when the export was
// cancelled: the caller must then write no file (a placeholder "{}" would replace the user's
// file with an empty document).
std::optional<std::string> makeJSON(const std::vector<SpeakerSegment>& rows,
                                    const ExportContext& context,
                                    const JSONExportRequest& request = {});

}  // namespace vorenta
