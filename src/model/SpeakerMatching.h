#pragma once
// Embedding arithmetic and the voice matching rule (cosine similarity with symmetric cohort score
// normalisation). All arithmetic is in 32-bit floats in straight loops.
#include <optional>
#include <string>
#include <vector>

#include "model/SpeakerProfile.h"

namespace vorenta {

using Embedding = std::vector<float>;

// −1 when `a` is empty, the lengths differ, or a norm is zero; otherwise the cosine.
float cosineSimilarity(const Embedding& a, const Embedding& b);

// Element-wise mean of the first `d` elements of every embedding; empty for d = 0 or no input.
Embedding meanEmbedding(const std::vector<Embedding>& embeddings, size_t d);

// Mean after dropping outliers by cosine distance to the plain mean (IQR rule, Q3 + 1.5·IQR);
// one or two embeddings give the plain mean, none gives the empty array.
Embedding robustMeanEmbedding(const std::vector<Embedding>& embeddings);

// Symmetric normalised score of candidate `j`; `cosines[i]` is the test embedding's similarity to
// candidate i. Two candidates or fewer: cosines[j].
float snormScore(size_t j, const std::vector<float>& cosines,
                 const std::vector<SpeakerProfile>& candidates,
                 const std::vector<Embedding>& cohort);

struct SpeakerMatch {
    SpeakerProfile candidate;
    float score = 0;
};

// Matching rule: fewer than three candidates by plain cosine ≥ `plainThreshold`; three or more by
// normalised score ≥ `matchThreshold` among candidates with cosine ≥ `cosineFloor`. A candidate
// whose id equals `excludedID` is never chosen but still counts in the statistics.
std::optional<SpeakerMatch> cohortNormalizedMatch(const Embedding& embedding,
                                                  const std::vector<SpeakerProfile>& candidates,
                                                  const std::optional<std::string>& excludedID,
                                                  const std::vector<Embedding>& cohort,
                                                  float matchThreshold, float plainThreshold,
                                                  float cosineFloor);

}  // namespace vorenta
