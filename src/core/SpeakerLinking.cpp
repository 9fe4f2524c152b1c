#include "core/SpeakerLinking.h"

#include <set>

#include <nlohmann/json.hpp>

#include "core/model/TranscriptionSettings.h"
#include "platform/AtomicFile.h"

namespace vorenta {

std::vector<Embedding> loadDummyCohort(const std::filesystem::path& file) {
    std::string text;
    if (!readWholeFile(file, text)) return {};
    try {
        const auto j = nlohmann::json::parse(text);
        std::vector<Embedding> cohort;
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
        if (!ids.insert(row.speakerID).second) continue;
        candidates_.push_back({row.speakerID, row.speakerDisplayName, row.embedding});
    }
}

SpeakerName ChunkSpeakerLinker::matchOrAdd(const std::string& label, const Embedding& embedding) {
    if (auto m = matchSpeaker(embedding, candidates_, cohort_))
        return {m->candidate.id, m->candidate.displayName};
    candidates_.push_back({label, label, embedding});
    return {label, label};
}

void ChunkSpeakerLinker::linkByLabel(const std::vector<MergedChunk>& turns) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<Embedding>> embeddings;
    for (const auto& t : turns) {
        auto [it, inserted] = embeddings.try_emplace(t.speakerID);
        if (inserted) order.push_back(t.speakerID);
        it->second.push_back(t.embedding);
    }
    byLabel_.emplace();
    for (const auto& label : order)
        (*byLabel_)[label] = matchOrAdd(label, robustMeanEmbedding(embeddings[label]));
}

SpeakerName ChunkSpeakerLinker::speakerFor(const MergedChunk& turn) {
    if (byLabel_) {
        auto it = byLabel_->find(turn.speakerID);
        if (it != byLabel_->end()) return it->second;
        return {turn.speakerID, turn.speakerID};
    }
    return matchOrAdd(turn.speakerID, turn.embedding);
}

}  // namespace vorenta
