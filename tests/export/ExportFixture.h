#pragma once
// A small transcript that exercises the exports' edge cases: a 0.0125 s stamp, a half
// millisecond (3661.0005 s), a row past 99 hours, overlapping rows, quotes, commas, line feeds
// and control characters in texts and names, two speaker ids sharing one display name, an empty
// text, white space to trim, English rows one second apart, and word timings for the speech rate.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/ExportContext.h"
#include "model/SpeakerSegment.h"

namespace vorenta::test {

inline SpeakerSegment exportRow(int n, const char* speakerID, const char* name, const char* lang,
                                double start, double end, const std::string& text, float confidence,
                                std::vector<WordTiming> words = {}) {
    SpeakerSegment s;
    s.id = "00000000-0000-0000-0000-00000000000" + std::to_string(n);
    s.speakerID = speakerID;
    s.speakerDisplayName = name;
    s.detectLanguage = lang;
    s.startTime = start;
    s.endTime = end;
    s.text = text;
    s.rawText = text;
    s.confidence = confidence;
    s.wordTimings = std::move(words);
    return s;
}

inline const char* kSato = "佐藤 \"Sato\"";

inline std::vector<SpeakerSegment> exportFixtureRows() {
    return {
        exportRow(1, "A", "山田", "ja", 0.0125, 2.0, "はい, \"確認\"します", 0.85f),
        exportRow(2, "B", kSato, "ja", 1.5, 4.0, "一行目\n二行目", 0.3f),
        exportRow(3, "C", "山田", "ja", 5.0, 6.0, "タブ\tと\\と\x01と/と\x7fと日本語", 1.0f),
        // The second part speaks four times faster than the first: a timing fault, read as 1.0.
        exportRow(4, "D", "Alice", "en", 59.5, 61.0, "Hello there", 0.9f,
                  {{"aaaa", 59.5, 60.0}, {"bbbb", 60.0, 60.5}, {"cccccccccccccccc", 60.5, 61.0}}),
        exportRow(5, "D", "Alice", "en", 62.0, 63.0, "\u3000 General Kenobi\t", 0.95f,
                  {{"General", 62.0, 63.0}}),
        exportRow(6, "B", kSato, "ja", 3599.4, 3600.0, "", 0.6f),
        // Word timings given out of order; the later part speaks twice as fast.
        exportRow(
            7, "B", kSato, "ja", 3600.0, 3661.0005, "最後です", 0.5f,
            {{"かきくけこ", 3631.0, 3632.0}, {"あい", 3629.0, 3630.0}, {"うえお", 3630.0, 3631.0}}),
        exportRow(8, "A", "山田", "ja", 360000.0, 360001.25, "百時間後", 0.85f),
    };
}

inline ExportContext exportFixtureContext() {
    ExportContext c;
    c.settings.whisperModel = "large-v3";
    c.settings.transcriberType = TranscriberType::whisper;
    c.settings.reduceNoise = true;
    c.sourceFile = "/recordings/meeting.m4a";
    c.totalAudioDuration = 360001.5;
    return c;
}

inline std::string readGolden(const std::string& name) {
    std::ifstream in(std::filesystem::path(VORENTA_EXPORT_GOLDEN) / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vorenta::test
