/*
 * Turns one speaker turn's recogniser segments into cleaned text, raw text, file-time word timings
 * and timed row pieces. Other recognisers' segments are only stripped, joined and trimmed, while
 * Whisper segments are filtered one by one for implausibility and repetition and the joined text
 * is tested again. Both paths run japaneseSteps on Japanese text, which sets rawText before the
 * dictionary and text after it, and both end in makePieces, which reads those fields and
 * wordTimings to fill pieces and split.
 */
#include "text/ChunkText.h"

#include "text/JapanesePunctuation.h"
#include "text/PieceTiming.h"
#include "text/PunctuationCompletion.h"
#include "text/SentenceSplitting.h"
#include "text/TextCleanup.h"
#include "platform/Graphemes.h"

namespace vorenta {

namespace {

constexpr int kMinRepeat = 5;
constexpr int kMaxUnit = 10;
constexpr double kSimilarityThreshold = 0.8;

// Both detectors get the same limits, so each Whisper segment and the joined turn are judged by
// one rule.
bool isRepeated(const std::string& text) {
    // The exact test first; the costlier similarity test only when it found nothing.
    return isRepetitionHallucination(text, kMinRepeat, kMaxUnit) ||
           isSimilarRepetition(text, kMinRepeat, kMaxUnit, kSimilarityThreshold);
}

// Moves word timings from the chunk axis to file seconds: a word at 1.2–1.5 s in a chunk starting
// at 30 s becomes 31.2–31.5 s.
void appendShifted(std::vector<WordTiming>& out, const std::vector<WordTiming>& words,
                   double offset) {
    for (const WordTiming& w : words) out.push_back({w.text, w.start + offset, w.end + offset});
}

void makePieces(ChunkTextResult& r, double spanStart, double spanEnd,
                const ChunkTextOptions& options) {
    if (!options.devideTranscription) {
        r.pieces.push_back({r.text, r.rawText, spanStart, spanEnd, r.wordTimings});
        r.split = false;
        return;
    }
    // text and rawText are split separately because the dictionary can change where sentences end;
    // times are aligned on the raw pieces, whose characters come from the recogniser like the word
    // timings, and on the final pieces only when raw splitting gives none.
    const std::vector<std::string> pieces =
        splitSentences(r.text, options.devideTranscription2, options.devideMinLength);
    const std::vector<std::string> rawPieces =
        splitSentences(r.rawText, options.devideTranscription2, options.devideMinLength);
    const std::vector<TimeRange> ranges =
        alignPieceTimes(rawPieces.empty() ? pieces : rawPieces, characterTimings(r.wordTimings),
                        spanStart, spanEnd);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Pieces beyond the timed ones cover the whole turn: with three pieces and two ranges, the
        // third gets [spanStart, spanEnd].
        const TimeRange range = i < ranges.size() ? ranges[i] : TimeRange{spanStart, spanEnd};
        r.pieces.push_back(
            {pieces[i], i < rawPieces.size() ? rawPieces[i] : pieces[i], range.start, range.end,
             wordTimingsInRange(r.wordTimings, i + 1 == pieces.size(), range.start, range.end)});
    }
    r.split = r.pieces.size() >= 2;
}

void japaneseSteps(ChunkTextResult& r, const ChunkTextOptions& options, LanguageModel* model,
                   const TextTransform& applyDictionary) {
    std::string punctuated = insertJapanesePunctuation(r.text);
    if (options.aiPunctuationCompletion)
        punctuated = completePunctuationWithLanguageModel(punctuated, model);
    r.rawText = punctuated;
    r.text = applyDictionary ? applyDictionary(punctuated) : punctuated;
}

}  // namespace

ChunkTextResult processChunkText(const std::vector<TranscribeSegment>& segments, double chunkOffset,
                                 double spanStart, double spanEnd, const ChunkTextOptions& options,
                                 LanguageModel* model, const TextTransform& applyDictionary) {
    ChunkTextResult r;
    if (!options.usesWhisperEngine) {
        std::string joined;
        for (const TranscribeSegment& s : segments) {
            joined += stripSpecialTokens(s.text);
            appendShifted(r.wordTimings, s.wordTimings, chunkOffset);
        }
        r.text = graphemes::trimSpacesAndTabs(joined);
        // Returning here leaves pieces empty, so this path makes no row for the turn.
        if (r.text.empty() || (options.isJapanese && r.text == "。")) {
            r.text.clear();
            return r;
        }
        r.rawText = r.text;
        if (options.isJapanese) japaneseSteps(r, options, model, applyDictionary);
        makePieces(r, spanStart, spanEnd, options);
        return r;
    }

    std::string joined;
    for (const TranscribeSegment& s : segments) {
        const std::string t = stripSpecialTokens(s.text);
        if (isImplausibleSegment(t, s.endTime - s.startTime, options.isJapanese) || isRepeated(t))
            continue;
        if (!options.isJapanese) joined += ' ';
        joined += t;
        appendShifted(r.wordTimings, s.wordTimings, chunkOffset);
    }
    r.text = stripSpecialTokens(joined);
    // Repetition can build up across segments that each passed alone, so the whole turn is tested
    // once more.
    if (isRepeated(r.text)) r.text.clear();
    r.rawText = r.text;
    // Unlike the other path this one goes on with an empty text: with splitting off it still
    // yields one empty piece over the whole span, and with splitting on it yields none.
    if (!r.text.empty() && options.isJapanese) japaneseSteps(r, options, model, applyDictionary);
    makePieces(r, spanStart, spanEnd, options);
    return r;
}

}  // namespace vorenta
