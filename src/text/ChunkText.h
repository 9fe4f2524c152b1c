#pragma once
// The text pipeline of one speaker turn: from the recogniser's segments to the texts, word
// timings and timed pieces of the rows the run makes. Any thread (the run's worker); blocks while
// the language model answers.
#include <functional>
#include <string>
#include <vector>

#include "model/TranscribeSegment.h"
#include "model/WordTiming.h"
#include "text/LanguageModel.h"

namespace vorenta {

struct ChunkTextOptions {
    // The turn's text is Japanese (the run's or the detected language is "ja").
    bool isJapanese = false;
    // Whisper output takes every filter; other recognisers' text is only stripped and trimmed.
    bool usesWhisperEngine = true;
    bool devideTranscription = true;    // split at sentence ends
    bool devideTranscription2 = false;  // also split at 、 / ", "
    int devideMinLength = 25;
    bool aiPunctuationCompletion = false;
};

// One row-to-be: its texts, time range (file seconds) and the word timings inside it.
struct TextPiece {
    std::string text;
    std::string rawText;
    double startTime = 0;
    double endTime = 0;
    std::vector<WordTiming> wordTimings;
};

struct ChunkTextResult {
    std::string text;                     // after the dictionary
    std::string rawText;                  // before the dictionary
    std::vector<WordTiming> wordTimings;  // of the kept segments, in file seconds
    // The rows to make, in order. Empty when nothing is left to show. `split` is true when there
    // are two or more.
    std::vector<TextPiece> pieces;
    bool split = false;
};

// Maps rawText to text (the custom dictionary); may be empty for "no dictionary".
using TextTransform = std::function<std::string(const std::string&)>;

// Runs the clean-up of one turn.
// `segments`: the recogniser's segments, times in seconds on the chunk axis; `chunkOffset`: the
// chunk's start in the file (added to word timings); [spanStart, spanEnd]: the turn's range in
// file seconds, shared among the pieces. `model` may be null (no AI completion). Whisper output:
// implausible and repeated segments are dropped, Japanese text is punctuated (and completed by
// the model when asked) giving rawText, the dictionary gives text; with devideTranscription off,
// the turn gives one piece over the whole span (even when its text is empty). Other recognisers:
// segment texts are joined without separator; an empty text, or "。" alone in Japanese, gives no
// piece.
ChunkTextResult processChunkText(const std::vector<TranscribeSegment>& segments, double chunkOffset,
                                 double spanStart, double spanEnd, const ChunkTextOptions& options,
                                 LanguageModel* model, const TextTransform& applyDictionary);

}  // namespace vorenta
