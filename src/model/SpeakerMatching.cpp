/*
 * Compares voice embeddings and chooses the profile a voice belongs to. Cosine similarity and the
 * element-wise mean are the building blocks. The robust mean trims outliers by cosine distance to
 * the plain mean before averaging again. Matching first takes the test embedding's cosine to each
 * candidate. It then chooses by plain cosine when there are few candidates, otherwise by a score
 * standardised against those cosines and against the candidate's similarity to the other
 * candidates and the cohort.
 */
#include "model/SpeakerMatching.h"

#include <algorithm>
#include <cmath>

namespace vorenta {

float cosineSimilarity(const Embedding& a, const Embedding& b) {
    // No real cosine lies below −1, so an empty or mismatched embedding cannot outscore a valid
    // one.
    if (a.empty() || a.size() != b.size()) return -1.0f;
    float dot = 0, na = 0, nb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    const float denom = std::sqrt(na) * std::sqrt(nb);
    // The negated comparison also catches a NaN denominator, not only a zero norm.
    if (!(denom > 0.0f)) return -1.0f;
    return dot / denom;
}

Embedding meanEmbedding(const std::vector<Embedding>& embeddings, size_t d) {
    if (d == 0 || embeddings.empty()) return {};
    Embedding sum(d, 0.0f);
    for (const auto& e : embeddings) {
        // Embeddings of one engine share a length; a shorter one contributes what it has.
        const size_t n = std::min(d, e.size());
        for (size_t i = 0; i < n; ++i) sum[i] += e[i];
    }
    // Divides by the number of embeddings, including shorter ones, so their missing elements count
    // as zero: {1,2} and {3} with d = 2 give {2,1}.
    const float count = static_cast<float>(embeddings.size());
    for (float& v : sum) v /= count;
    return sum;
}

namespace {

// 1 − cosine over the first d elements; 1 when either norm is 0.
float cosineDistance(const Embedding& e, const Embedding& m, size_t d) {
    float dot = 0, ne = 0, nm = 0;
    const size_t n = std::min({d, e.size(), m.size()});
    for (size_t i = 0; i < n; ++i) {
        dot += e[i] * m[i];
        ne += e[i] * e[i];
        nm += m[i] * m[i];
    }
    const float denom = std::sqrt(ne) * std::sqrt(nm);
    if (!(denom > 0.0f)) return 1.0f;
    return 1.0f - dot / denom;
}

// Mean and population standard deviation (at least 0.0001).
void meanAndDeviation(const std::vector<float>& v, float& mean, float& sd) {
    mean = 0;
    for (float x : v) mean += x;
    mean = v.empty() ? 0.0f : mean / static_cast<float>(v.size());
    float var = 0;
    for (float x : v) var += (x - mean) * (x - mean);
    var = v.empty() ? 0.0f : var / static_cast<float>(v.size());
    sd = std::max(std::sqrt(var), 0.0001f);
}

}  // namespace

Embedding robustMeanEmbedding(const std::vector<Embedding>& embeddings) {
    if (embeddings.empty()) return {};
    // The first embedding fixes the length for the plain mean and for every distance.
    const size_t d = embeddings.front().size();
    Embedding m = meanEmbedding(embeddings, d);
    // Quartiles need at least three values.
    if (embeddings.size() <= 2) return m;

    const size_t n = embeddings.size();
    std::vector<float> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = cosineDistance(embeddings[i], m, d);
    std::vector<float> sorted = t;
    std::sort(sorted.begin(), sorted.end());
    // Quartiles are taken by index without interpolation: for n = 4, q1 = sorted[1] and q3 =
    // sorted[3].
    const float q1 = sorted[n / 4];
    const float q3 = sorted[(3 * n) / 4];
    const float limit = q3 + 1.5f * (q3 - q1);
    std::vector<Embedding> kept;
    for (size_t i = 0; i < n; ++i)
        if (t[i] <= limit) kept.push_back(embeddings[i]);
    // Falls back to all embeddings when no distance passes, which happens when the distances are
    // NaN.
    if (kept.empty()) kept = embeddings;
    return meanEmbedding(kept, d);
}

float snormScore(size_t j, const std::vector<float>& cosines,
                 const std::vector<SpeakerProfile>& candidates,
                 const std::vector<Embedding>& cohort) {
    // Agrees with the plain-cosine path that cohortNormalizedMatch takes below three candidates.
    if (candidates.size() <= 2) return cosines[j];
    float mu1, sd1;
    // The first statistics cover the test embedding's cosines to all candidates, including j and
    // any excluded one.
    meanAndDeviation(cosines, mu1, sd1);
    std::vector<float> side;
    side.reserve(candidates.size() + cohort.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        if (i != j)
            side.push_back(cosineSimilarity(candidates[j].embedding, candidates[i].embedding));
    for (const auto& c : cohort) side.push_back(cosineSimilarity(candidates[j].embedding, c));
    float mu2, sd2;
    // The 0.0001 floor on the deviation keeps identical similarities from dividing by zero.
    meanAndDeviation(side, mu2, sd2);
    // Example: cosines[j] = 0.8, mu1 = 0.5, sd1 = 0.1 give 3; mu2 = 0.4, sd2 = 0.2 give 2; the
    // score is 2.5.
    return 0.5f * ((cosines[j] - mu1) / sd1 + (cosines[j] - mu2) / sd2);
}

std::optional<SpeakerMatch> cohortNormalizedMatch(const Embedding& embedding,
                                                  const std::vector<SpeakerProfile>& candidates,
                                                  const std::optional<std::string>& excludedID,
                                                  const std::vector<Embedding>& cohort,
                                                  float matchThreshold, float plainThreshold,
                                                  float cosineFloor) {
    if (candidates.empty()) return std::nullopt;
    std::vector<float> cosines(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        cosines[i] = cosineSimilarity(embedding, candidates[i].embedding);
    auto choosable = [&](size_t i) { return !excludedID || candidates[i].id != *excludedID; };

    if (candidates.size() < 3) {
        std::optional<size_t> best;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (choosable(i) && (!best || cosines[i] > cosines[*best])) best = i;
        if (best && cosines[*best] >= plainThreshold)
            return SpeakerMatch{candidates[*best], cosines[*best]};
        return std::nullopt;
    }

    std::optional<size_t> best;
    float bestScore = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The floor filters on raw cosine before normalisation, so a weak cosine cannot win
        // through a high normalised score.
        if (!choosable(i) || cosines[i] < cosineFloor) continue;
        const float s = snormScore(i, cosines, candidates, cohort);
        // The first eligible candidate is taken whatever its score, so a negative score can still
        // become best.
        if (!best || s > bestScore) {
            best = i;
            bestScore = s;
        }
    }
    // The returned score is the normalised score here, but the plain cosine in the path for fewer
    // than three candidates.
    if (best && bestScore >= matchThreshold) return SpeakerMatch{candidates[*best], bestScore};
    return std::nullopt;
}

}  // namespace vorenta
