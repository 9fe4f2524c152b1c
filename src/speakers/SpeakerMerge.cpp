/*
 * Proposes and applies a merge of transcript speakers into a target number of clusters.
 * proposeSpeakerMerge scores each speaker by row share plus its best similarity to a registered
 * voice, and takes the top targetCount as anchors. Every other speaker attaches to its most
 * similar anchor, and a member that matches a profile above kMergeProfileNameThreshold names its
 * cluster. applySpeakerMerge then uses the proposal's idMapping and clusters to rewrite each row's
 * speaker id, display name and confidence. meanSimilarity gives the cluster confidence in both the
 * early and the full path of the proposal.
 */
#include "speakers/SpeakerMerge.h"

#include <algorithm>
#include <numeric>

namespace vorenta {

namespace {

// Mean cosine of every embedding of `members` to `centroid`; 0 with none or an empty centroid.
float meanSimilarity(const std::vector<const MergeSpeaker*>& members, const Embedding& centroid) {
    if (centroid.empty()) return 0.0f;
    float sum = 0;
    int count = 0;
    for (const auto* m : members)
        for (const auto& e : m->embeddings) {
            sum += cosineSimilarity(e, centroid);
            ++count;
        }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

}  // namespace

SpeakerMergeResult proposeSpeakerMerge(const std::vector<MergeSpeaker>& speakers, int targetCount,
                                       const std::vector<SpeakerProfile>& profiles) {
    SpeakerMergeResult result;
    const size_t n = speakers.size();
    // The sheet offers targets from 1; a lower one still keeps one cluster.
    targetCount = std::max(targetCount, 1);
    // Also covers an empty input, since targetCount is at least 1. With 3 speakers and a target of
    // 3 or more, each speaker is its own cluster under its own name, with no profile naming and an
    // empty idMapping.
    if (static_cast<size_t>(targetCount) >= n) {
        for (const auto& s : speakers)
            result.clusters[s.speakerID] = {s.speakerID,
                                            s.displayName,
                                            {s.displayName},
                                            meanSimilarity({&s}, s.averageEmbedding),
                                            s.averageEmbedding};
        return result;
    }

    // Dividing by the busiest speaker's row count gives that speaker a row term of exactly 1.
    int maxCount = 1;
    if (n > 0) {
        maxCount = 0;
        for (const auto& s : speakers) maxCount = std::max(maxCount, s.segmentCount);
    }
    std::vector<const SpeakerProfile*> voiced;
    for (const auto& p : profiles)
        if (!p.embedding.empty()) voiced.push_back(&p);
    std::vector<float> score(n);
    for (size_t i = 0; i < n; ++i) {
        float profileTerm = 0;
        if (!speakers[i].averageEmbedding.empty() && !voiced.empty()) {
            profileTerm = -1.0f;  // the lowest a cosine can be; also the value for other sizes
            for (const auto* p : voiced)
                profileTerm = std::max(
                    profileTerm, cosineSimilarity(speakers[i].averageEmbedding, p->embedding));
        }
        // For example, 30 rows against a busiest speaker's 60 and a best profile cosine of 0.8
        // give 0.5 + 1.2 = 1.7. With no embedding or no voiced profiles the term is 0, which ranks
        // between a matching and a contrary voice.
        score[i] = static_cast<float>(speakers[i].segmentCount) / static_cast<float>(maxCount) +
                   1.5f * profileTerm;
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // stable_sort keeps the input order among equal scores, so the anchors are deterministic.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return score[a] > score[b]; });

    const size_t k = static_cast<size_t>(targetCount);
    // Here k < n, so the slice stays inside `order`.
    std::vector<size_t> anchors(order.begin(), order.begin() + static_cast<long>(k));
    std::vector<std::vector<const MergeSpeaker*>> members(k);
    for (size_t a = 0; a < k; ++a) members[a].push_back(&speakers[anchors[a]]);
    for (size_t pos = k; pos < n; ++pos) {
        const MergeSpeaker& s = speakers[order[pos]];
        // Stays at the first, highest-scoring anchor when the speaker has no embedding or no
        // anchor has a comparable one.
        size_t chosen = 0;
        float best = -1.0f;
        if (!s.averageEmbedding.empty()) {
            for (size_t a = 0; a < k; ++a) {
                const Embedding& ae = speakers[anchors[a]].averageEmbedding;
                // Anchors with an empty embedding or a different size cannot be compared and are
                // skipped.
                if (ae.empty() || ae.size() != s.averageEmbedding.size()) continue;
                const float sim = cosineSimilarity(s.averageEmbedding, ae);
                // The strict comparison gives ties to the earlier, higher-scoring anchor.
                if (sim > best) best = sim, chosen = a;
            }
        }
        members[chosen].push_back(&s);
        // Keyed by display name, so a later speaker with the same name overwrites the earlier
        // entry.
        result.idMapping[s.displayName] = speakers[anchors[chosen]].speakerID;
    }
    for (size_t a = 0; a < k; ++a) {
        const MergeSpeaker& anchor = speakers[anchors[a]];
        MergedCluster c;
        c.representativeID = anchor.speakerID;
        for (const auto* m : members[a]) c.memberIDs.push_back(m->displayName);
        c.centroidEmbedding = anchor.averageEmbedding;
        c.confidence = meanSimilarity(members[a], anchor.averageEmbedding);
        // A registered voice among the members names the cluster.
        c.representativeName = anchor.displayName;
        // Starting at the threshold means only a cosine strictly above 0.75 renames; the highest
        // over every profile and member embedding wins.
        float bestProfile = kMergeProfileNameThreshold;
        for (const auto& p : profiles) {
            if (p.embedding.empty()) continue;
            for (const auto* m : members[a])
                for (const auto& e : m->embeddings) {
                    const float sim = cosineSimilarity(e, p.embedding);
                    if (sim > bestProfile) bestProfile = sim, c.representativeName = p.displayName;
                }
        }
        result.clusters[c.representativeID] = std::move(c);
    }
    return result;
}

void applySpeakerMerge(std::vector<SpeakerSegment>& rows,
                       const std::map<std::string, std::string>& idMapping,
                       const std::map<std::string, MergedCluster>& clusters) {
    for (auto& r : rows) {
        // Rows of a merged-away name move to the anchor's id and take the cluster's possibly
        // profile-given name.
        if (auto m = idMapping.find(r.speakerDisplayName); m != idMapping.end()) {
            r.speakerID = m->second;
            if (auto c = clusters.find(m->second); c != clusters.end())
                r.speakerDisplayName = c->second.representativeName;
        } else {
            // Rows not merged away, such as the anchors' own rows, take the name of the first
            // cluster, in key order, that matches by name or id.
            for (const auto& [id, c] : clusters) {
                if (c.representativeName == r.speakerDisplayName ||
                    c.representativeID == r.speakerID) {
                    r.speakerDisplayName = c.representativeName;
                    break;
                }
            }
        }
        // Runs after the id rewrite, so merged rows are scored against their new anchor's
        // centroid.
        if (auto c = clusters.find(r.speakerID);
            c != clusters.end() && !r.embedding.empty() && !c->second.centroidEmbedding.empty())
            r.confidence = cosineSimilarity(r.embedding, c->second.centroidEmbedding);
    }
}

}  // namespace vorenta
