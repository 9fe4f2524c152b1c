#pragma once
// Speaker turns of one chunk and the language bookkeeping of a run: merging the diarization
// engine's turns, the margins added around a turn before it is recognised, and the vote that
// fixes the run's language from the first chunk.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "model/DiarizedTurn.h"
#include "model/MediaTime.h"
#include "model/TranscriptionSettings.h"

namespace vorenta {

// One speaker turn: consecutive diarized turns of one label, recognised in one call.
struct MergedChunk {
    std::string speakerID;         // the engine's label, unique within the chunk only
    std::vector<float> embedding;  // that of the first merged turn
    MediaTimeRange timeRange;      // chunk time, first start to last end
    std::vector<DiarizedTurn> originalItems;
};

// Gap allowed between two turns of one label: the Whisper engine copes with longer pauses.
inline constexpr double kWhisperMergeGapSeconds = 1.5;
inline constexpr double kOtherMergeGapSeconds = 0.2;
inline constexpr double kMaxMergedSpanSeconds = 30.0;

// Merges turns in engine order: a turn joins the previous speaker turn when the label is the same,
// it starts at most `maxGap` seconds after that turn's end (overlap allowed) and the joined span
// stays within 30 s. Stops early (returning what was merged) once `cancel` is set.
std::vector<MergedChunk> mergeDiarizedTurns(const std::vector<DiarizedTurn>& turns, double maxGap,
                                            const std::atomic<bool>* cancel = nullptr);

// Range to decode for a turn [s, e] (chunk time): Japanese runs get up to 1.0 s of lead-in (not
// reaching back before the previous row's end, `previousRowEnd` in chunk time, absent when there
// is no row yet) and up to 0.5 s of tail (not past `nextStart`, the next turn's start or the chunk
// length); other languages none. Clamped to [0, chunkLength], at timescale 600.
MediaTimeRange widenedTurnRange(double s, double e, bool japaneseRun,
                                std::optional<double> previousRowEnd, double nextStart,
                                double chunkLength);

// The run language and the detection flag at the start of a run.
struct RunLanguage {
    std::string language;  // "" while undecided
    bool detect = true;
};
RunLanguage initialRunLanguage(const TranscriptionSettings& settings);

// Language votes of a run. record() takes the language detected by one recognition call and says
// what the run does with it.
class LanguageVote {
public:
    LanguageVote(const TranscriptionSettings& settings)
        : state_(initialRunLanguage(settings)), single_(settings.singleLanguageTranscription) {}

    enum class Decision { none, fixed, fixedRestart };
    struct Outcome {
        std::string inEffect;  // the language for this turn's text ("" when unknown)
        Decision decision = Decision::none;
    };
    // `detected` absent when the engine detected nothing; `chunkIndex` 0 for the first chunk.
    Outcome record(const std::optional<std::string>& detected, size_t chunkIndex);

    const std::string& language() const { return state_.language; }
    bool detecting() const { return state_.detect; }
    const std::vector<std::string>& votes() const { return votes_; }
    std::string lastVote() const { return votes_.empty() ? std::string() : votes_.back(); }
    // True while the first chunk may still fix the language (the progress says "言語識別中...").
    bool identifying(size_t chunkIndex, size_t turnCount) const {
        return state_.detect && single_ && chunkIndex == 0 && votes_.size() < 6 && turnCount >= 6;
    }

private:
    RunLanguage state_;
    bool single_;
    std::vector<std::string> votes_;
};

}  // namespace vorenta
