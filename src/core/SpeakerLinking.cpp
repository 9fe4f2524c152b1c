/*
 * Loads the impostor cohort from a JSON file and gives each diarized turn of a chunk a speaker id
 * and display name. A ChunkSpeakerLinker is built per chunk from the registered profiles and the
 * rows kept so far. Either linkByLabel resolves every label once and speakerFor then looks labels
 * up, or speakerFor matches each turn's own embedding as it comes. Unmatched labels are appended
 * to the candidate list, so the list grows during the chunk. usedBefore_, keptLabels_ and renamed_
 * together decide whether a label keeps its own name or gets a fresh "Person N".
 */
#include "core/SpeakerLinking.h"

#include <set>

#include <nlohmann/json.hpp>

#include "model/TranscriptionSettings.h"
#include "platform/AtomicFile.h"

namespace vorenta {

std::vector<Embedding> loadDummyCohort(const std::filesystem::path& file) {
    std::string text;
    // An unreadable file yields an empty cohort before any parsing is tried.
    if (!readWholeFile(file, text)) return {};
    try {
        const auto j = nlohmann::json::parse(text);
        std::vector<Embedding> cohort;
        // at() throws when the key is absent and get<Embedding>() throws on a wrongly shaped
        // entry; both land in the catch, so one bad entry discards the whole cohort.
        for (const auto& e : j.at("embeddings")) cohort.push_back(e.get<Embedding>());
        return cohort;
    } catch (const std::exception&) {
        // A damaged cohort only weakens the normalisation; the run must not fail over it.
        return {};
    }
}

std::optional<SpeakerMatch> matchSpeaker(const Embedding& embedding,
                                         const std::vector<SpeakerProfile>& candidates,
                                         const std::vector<Embedding>& cohort) {
    if (candidates.empty()) return std::nullopt;
    return cohortNormalizedMatch(embedding, candidates, std::nullopt, cohort, kMpMatchThreshold,
                                 kMajorSpeakerMatchThreshold, kMpCosineFloor);
}

ChunkSpeakerLinker::ChunkSpeakerLinker(const std::vector<SpeakerProfile>& knownProfiles,
                                       const std::vector<SpeakerSegment>& rowsSoFar,
                                       const std::vector<Embedding>& cohort)
    : candidates_(knownProfiles), cohort_(cohort) {
    std::set<std::string> ids;
    for (const auto& p : candidates_) ids.insert(p.id);
    for (const auto& row : rowsSoFar) {
        // insert(...).second is false for an id already present, so only a speaker's first row
        // adds a candidate, and a registered profile wins over rows with the same id.
        if (!ids.insert(row.speakerID).second) continue;
        candidates_.push_back({row.speakerID, row.speakerDisplayName, row.embedding});
    }
    // Display names are recorded as well as ids, so a label equal to any earlier display name also
    // counts as taken.
    for (const auto& c : candidates_) {
        usedBefore_.insert(c.id);
        usedBefore_.insert(c.displayName);
    }
}

bool ChunkSpeakerLinker::isTaken(const std::string& id) const {
    if (usedBefore_.count(id) || keptLabels_.count(id)) return true;
    for (const auto& [label, fresh] : renamed_)
        if (fresh == id) return true;
    return false;
}

std::string ChunkSpeakerLinker::newSpeakerId(const std::string& label) {
    if (auto it = renamed_.find(label); it != renamed_.end()) return it->second;
    // Example: with "Person 1" registered, a chunk label "Person 1" is not kept; the loop below
    // tries "Person 1", then "Person 2", and takes the first that no earlier id, kept label or
    // renamed label uses.
    if (keptLabels_.count(label) || !isTaken(label)) {
        keptLabels_.insert(label);
        return label;
    }
    std::string fresh;
    for (int n = 1; fresh.empty() || isTaken(fresh); ++n) fresh = "Person " + std::to_string(n);
    renamed_[label] = fresh;
    return fresh;
}

SpeakerName ChunkSpeakerLinker::matchOrAdd(const std::string& label, const Embedding& embedding) {
    if (auto m = matchSpeaker(embedding, candidates_, cohort_))
        return {m->candidate.id, m->candidate.displayName};
    const std::string id = newSpeakerId(label);
    // The new speaker serves as both id and display name and joins candidates_, so later turns of
    // this chunk can match it.
    candidates_.push_back({id, id, embedding});
    return {id, id};
}

void ChunkSpeakerLinker::linkByLabel(const std::vector<MergedChunk>& turns) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<Embedding>> embeddings;
    for (const auto& t : turns) {
        auto [it, inserted] = embeddings.try_emplace(t.speakerID);
        if (inserted) order.push_back(t.speakerID);
        it->second.push_back(t.embedding);
    }
    // emplace switches speakerFor to lookups even for an empty turn list.
    byLabel_.emplace();
    for (const auto& label : order)
        (*byLabel_)[label] = matchOrAdd(label, robustMeanEmbedding(embeddings[label]));
}

SpeakerName ChunkSpeakerLinker::speakerFor(const MergedChunk& turn) {
    if (byLabel_) {
        auto it = byLabel_->find(turn.speakerID);
        if (it != byLabel_->end()) return it->second;
        // A label without a link still gets a stable id through renamed_ or keptLabels_, but is
        // not added as a candidate.
        const std::string id = newSpeakerId(turn.speakerID);
        return {id, id};
    }
    return matchOrAdd(turn.speakerID, turn.embedding);
}

}  // namespace vorenta
