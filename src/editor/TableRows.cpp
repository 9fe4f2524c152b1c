/*
 * The hash, the name list and the fit scores are computed from the row list alone. speakerFit
 * turns a score into a class, and speakerFitColour and speakerFitTooltip render that class and
 * score. TableSnapshot builds the means once and scores each row against them.
 */
#include "editor/TableRows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace vorenta::editor {

size_t snapshotHash(const std::vector<SpeakerSegment>& rows) {
    const std::hash<std::string> hs;
    // The row count is mixed in first. rawText, embeddings and the manual flag are not hashed.
    size_t h = rows.size();
    for (const auto& r : rows) {
        hashCombine(h, hs(r.id));
        hashCombine(h, hs(r.text));
        hashCombine(h, hs(r.speakerDisplayName));
        hashCombine(h, hs(r.speakerID));
        hashCombine(h, hashFloat(r.confidence));
    }
    return h;
}

std::vector<std::string> majorSpeakerNames(const std::vector<SpeakerSegment>& rows) {
    struct Tally {
        const std::string* name;
        size_t count;
    };
    std::vector<Tally> tallies;  // in order of first appearance
    // The index keys are views of the rows' own strings, and the tallies point at them, so both
    // are valid only while `rows` is unchanged; the names are copied out before returning.
    std::unordered_map<std::string_view, size_t> index;
    for (const auto& r : rows) {
        auto [it, inserted] = index.try_emplace(r.speakerDisplayName, tallies.size());
        if (inserted)
            tallies.push_back({&r.speakerDisplayName, 1});
        else
            ++tallies[it->second].count;
    }
    // Stable: equal counts keep the order of first appearance.
    std::stable_sort(tallies.begin(), tallies.end(),
                     [](const Tally& a, const Tally& b) { return a.count > b.count; });
    std::vector<std::string> names;
    // An empty name is tallied like any other.
    for (size_t i = 0; i < tallies.size() && i < 8; ++i) names.push_back(*tallies[i].name);
    return names;
}

MeanEmbeddings meanEmbeddingsBySpeaker(const std::vector<SpeakerSegment>& rows) {
    std::unordered_map<std::string, std::vector<Embedding>> bySpeaker;
    for (const auto& r : rows)
        if (!r.embedding.empty()) bySpeaker[r.speakerID].push_back(r.embedding);
    MeanEmbeddings means;
    for (auto& [id, embeddings] : bySpeaker)
        means.emplace(id, meanEmbedding(embeddings, embeddings.front().size()));
    return means;
}

std::optional<float> speakerFitScore(const SpeakerSegment& row, const MeanEmbeddings& means) {
    if (row.embedding.empty()) return std::nullopt;
    const auto it = means.find(row.speakerID);
    // 0.75 lands in the fair band, between 0.65 and 0.8.
    if (it == means.end()) return 0.75f;
    return cosineSimilarity(row.embedding, it->second);
}

SpeakerFit speakerFit(const SpeakerSegment& row, std::optional<float> score) {
    if (row.isSpeakerManuallyEdited) return SpeakerFit::manual;
    if (!score) return SpeakerFit::none;
    // For example, 0.79 is fair and 0.64 is poor; NaN fails both tests and falls to poor.
    if (*score >= 0.8f) return SpeakerFit::good;
    if (*score >= 0.65f) return SpeakerFit::fair;
    return SpeakerFit::poor;
}

std::optional<RgbColour> speakerFitColour(SpeakerFit fit, bool darkAppearance) {
    switch (fit) {
        case SpeakerFit::manual:
            return darkAppearance ? RgbColour{80, 110, 160} : RgbColour{200, 220, 255};
        case SpeakerFit::good:
            return darkAppearance ? RgbColour{80, 120, 80} : RgbColour{200, 255, 200};
        case SpeakerFit::fair:
            return darkAppearance ? RgbColour{120, 120, 80} : RgbColour{255, 255, 200};
        case SpeakerFit::poor:
            return darkAppearance ? RgbColour{120, 80, 80} : RgbColour{255, 200, 200};
        case SpeakerFit::none:
            break;
    }
    // Reached only for none.
    return std::nullopt;
}

std::string speakerFitTooltip(const SpeakerSegment& row, std::optional<float> score) {
    if (row.isSpeakerManuallyEdited) return "手修正済み（自動評価の対象外）";
    // A score that is not a finite number has no percentage to show. The percentage is taken in
    // 32-bit arithmetic, like the score itself.
    if (!score || !std::isfinite(*score)) return {};
    // A score of 0.8 shows as "信頼度: 80%".
    const long percent = std::lround(*score * 100.0f);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "信頼度: %ld%%", percent);
    return buffer;
}

}  // namespace vorenta::editor
