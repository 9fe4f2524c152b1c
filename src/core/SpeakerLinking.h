#pragma once
// Linking the speakers of one chunk to the registered speakers and to the speakers already heard
// in earlier chunks, by voice embedding, and the impostor cohort that normalises the scores.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/SpeakerTurns.h"
#include "model/SpeakerMatching.h"
#include "model/SpeakerProfile.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// The impostor embeddings of the cohort file {"modelVersion", "embeddings": [[…], …]}; empty when
// the file is missing or unreadable. Never throws.
std::vector<Embedding> loadDummyCohort(const std::filesystem::path& file);

// The controller's matching rule: cohortNormalizedMatch with no excluded id, thresholds 1.4
// (normalised), 0.75 (plain) and cosine floor 0.68. No candidates: no match.
std::optional<SpeakerMatch> matchSpeaker(const Embedding& embedding,
                                         const std::vector<SpeakerProfile>& candidates,
                                         const std::vector<Embedding>& cohort);

struct SpeakerName {
    std::string speakerID;
    std::string speakerDisplayName;
};

// The speakers of one chunk. Candidates are the registered profiles, then one per speaker of the
// rows taken so far (first row of each speaker gives its embedding). A label that matches nobody
// becomes a new candidate itself, so later labels of the same chunk can match it. The engine
// numbers its labels afresh in every chunk, so such a label may already name someone else (a
// registered speaker's id, a speaker of an earlier chunk): it then gets the first "Person N" not
// yet used in the run, the same for every turn of that label in the chunk.
class ChunkSpeakerLinker {
public:
    ChunkSpeakerLinker(const std::vector<SpeakerProfile>& knownProfiles,
                       const std::vector<SpeakerSegment>& rowsSoFar,
                       const std::vector<Embedding>& cohort);

    // Links every label at once from the robust mean of its turns' embeddings (labels in
    // first-appearance order). Used when prior known speakers are on.
    void linkByLabel(const std::vector<MergedChunk>& turns);
    // The speaker of a turn: its label's link when linkByLabel ran, otherwise a match of the
    // turn's own embedding made now.
    SpeakerName speakerFor(const MergedChunk& turn);

    const std::vector<SpeakerProfile>& candidates() const { return candidates_; }

private:
    SpeakerName matchOrAdd(const std::string& label, const Embedding& embedding);
    // The id an unmatched label takes in this chunk (itself unless it is taken).
    std::string newSpeakerId(const std::string& label);
    bool isTaken(const std::string& id) const;

    std::vector<SpeakerProfile> candidates_;
    std::set<std::string> usedBefore_;            // ids and names from before this chunk
    std::map<std::string, std::string> renamed_;  // label -> the fresh id it was given
    std::set<std::string> keptLabels_;            // labels of this chunk kept as themselves
    const std::vector<Embedding>& cohort_;
    std::optional<std::map<std::string, SpeakerName>> byLabel_;
};

}  // namespace vorenta
