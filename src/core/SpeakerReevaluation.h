#pragma once
// Testing every row's speaker again against fresh voice embeddings: the speaker statistics, the
// major speakers, the best alternatives among them and among the registered speakers, and the
// re-assignment of the rows.
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/RunServices.h"
#include "model/SpeakerMatching.h"
#include "model/SpeakerProfile.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// Per speaker of a transcript: the display name of its last row, its row count, the non-empty row
// embeddings in row order and their mean (empty when there are none).
struct SpeakerStat {
    std::string displayName;
    int segmentCount = 0;
    std::vector<Embedding> embeddings;
    Embedding averageEmbedding;
};

std::map<std::string, SpeakerStat> speakerStats(const std::vector<SpeakerSegment>& rows);

// Speakers holding at least 20 % of the speaking time whose average embedding is not empty. None
// when no row has a positive duration.
std::map<std::string, SpeakerStat> majorSpeakers(const std::vector<SpeakerSegment>& rows);

struct SpeakerCandidate {
    std::string id;
    std::string displayName;
    float score = 0;
};

// The major speaker other than `ownID` closest to `embedding` by cosine, when that cosine ≥ 0.75.
std::optional<SpeakerCandidate> bestMajorSpeaker(const Embedding& embedding,
                                                 const std::string& ownID,
                                                 const std::map<std::string, SpeakerStat>& majors);

// The registered speaker (other than `ownID`) that `embedding` matches: rows under 0.8 s by plain
// cosine ≥ 0.75 only, longer rows by the cohort-normalised rule. Profiles without an embedding
// are ignored.
std::optional<SpeakerCandidate> bestRegisteredSpeaker(const Embedding& embedding,
                                                      const std::string& ownID, double duration,
                                                      const std::vector<SpeakerProfile>& profiles,
                                                      const std::vector<Embedding>& cohort);

struct ReevaluationContext {
    bool priorKnownSpeaker = true;
    const std::vector<SpeakerProfile>& knownProfiles;
    const std::vector<Embedding>& cohort;
    const std::atomic<bool>& cancel;
};

// Re-embeds every row not edited by hand and lasting at least 0.3 s from `audioFile` (decoded at
// 16 kHz mono through `audio`), moves it to a better-matching speaker where the evidence says so
// and sets its confidence; finally the confidence of rows of unregistered speakers becomes their
// similarity to their speaker's mean. Decoding failures and empty embeddings skip single rows.
// Stops between rows once `cancel` is set, keeping what was done. The caller prepares `diarizer`.
void reassignSpeakers(std::vector<SpeakerSegment>& rows, const std::filesystem::path& audioFile,
                      const ReevaluationContext& context, RunAudio& audio,
                      DiarizationService& diarizer);

// `file` when it exists; else the playback copy when that exists; else `file`.
std::filesystem::path resolveAudioURL(const std::filesystem::path& file,
                                      const std::optional<std::filesystem::path>& playbackFile);

}  // namespace vorenta
