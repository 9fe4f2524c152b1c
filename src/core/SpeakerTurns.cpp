/*
 * Merges the diarization engine's turns into speaker turns, computes the range decoded around a
 * turn, and settles a run's language. mergeDiarizedTurns only ever extends the last merged turn,
 * so it depends on the engine's order. LanguageVote starts from initialRunLanguage and collects
 * detected languages until the fifth vote of the first chunk decides.
 */
#include "core/SpeakerTurns.h"

#include <algorithm>
#include <map>

namespace vorenta {

std::vector<MergedChunk> mergeDiarizedTurns(const std::vector<DiarizedTurn>& turns, double maxGap,
                                            const std::atomic<bool>* cancel) {
    std::vector<MergedChunk> merged;
    for (const auto& turn : turns) {
        if (cancel && cancel->load()) break;
        const double start = turn.timeRange.startSeconds();
        const double end = turn.timeRange.endSeconds();
        if (!merged.empty()) {
            MergedChunk& last = merged.back();
            const double lastStart = last.timeRange.startSeconds();
            const double lastEnd = last.timeRange.endSeconds();
            // The gap is measured from the merged turn's current end. Example with maxGap 0.2:
            // last [10, 14] and turn [14.1, 16] give a gap of 0.1 and a span of 6 s, so last
            // becomes [10, 16].
            if (last.speakerID == turn.speakerID && start - lastEnd <= maxGap &&
                end - lastStart <= kMaxMergedSpanSeconds) {
                // A turn lying wholly inside the previous one must not shorten it.
                last.timeRange.duration = MediaTime::fromSeconds(std::max(end, lastEnd) - lastStart,
                                                                 last.timeRange.start.timescale);
                last.originalItems.push_back(turn);
                continue;
            }
        }
        merged.push_back(MergedChunk{turn.speakerID, turn.embedding, turn.timeRange, {turn}});
    }
    return merged;
}

MediaTimeRange widenedTurnRange(double s, double e, bool japaneseRun,
                                std::optional<double> previousRowEnd, double nextStart,
                                double chunkLength) {
    double before = 0, after = 0;
    if (japaneseRun) {
        if (previousRowEnd) {
            const double gap = s - *previousRowEnd;
            // A turn that starts before the previous row's end gets no lead-in.
            before = gap > 0 ? std::min(gap, 1.0) : 0.0;
        }
        const double room = nextStart - e;
        after = room > 0 ? std::min(room, 0.5) : 0.0;
    }
    const double from = std::max(s - before, 0.0);
    const double to = std::min(e + after, chunkLength);
    // The duration is clamped at 0, so a turn starting past chunkLength gives an empty range, not
    // a negative one.
    return MediaTimeRange::fromSeconds(from, std::max(to - from, 0.0));
}

RunLanguage initialRunLanguage(const TranscriptionSettings& settings) {
    if (settings.transcriptionLanguage == TranscriptionLanguage::autoDetect) return {"", true};
    // A fixed language is only imposed in single-language mode; otherwise every turn is detected.
    if (settings.singleLanguageTranscription)
        return {rawValue(settings.transcriptionLanguage), false};
    return {"", true};
}

LanguageVote::Outcome LanguageVote::record(const std::optional<std::string>& detected,
                                           size_t chunkIndex) {
    // Once a language is settled it is returned for every later turn and no more votes are stored.
    if (!state_.language.empty()) return {state_.language, Decision::none};
    if (!detected) return {"", Decision::none};
    votes_.push_back(*detected);
    // Votes are tallied only at exactly the fifth vote in chunk 0; if that tally settles nothing,
    // the count never equals 5 again and voting cannot settle the language any more.
    if (!(state_.detect && single_ && chunkIndex == 0 && votes_.size() == 5))
        return {"", Decision::none};

    std::map<std::string, int> counts;
    std::string best;
    int bestCount = 0;
    for (const auto& v : votes_) {
        const int c = ++counts[v];
        if (c > bestCount) {
            bestCount = c;
            best = v;
        }
    }
    // Ties keep the language that reached the top count first. Example: ja, ja, en, ja, ja gives 4
    // and fixedRestart; five "ja" gives fixed; a 2–2–1 split gives none.
    if (bestCount < 3) return {"", Decision::none};
    state_.language = best;
    state_.detect = false;
    // fixedRestart tells the caller that earlier turns were recognised before the language was
    // known.
    return {best, bestCount == 5 ? Decision::fixed : Decision::fixedRestart};
}

}  // namespace vorenta
