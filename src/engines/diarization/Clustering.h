#pragma once
// Speaker clustering of window embeddings: agglomerative initialisation and the VB-HMM
// resegmentation of the offline method.
#include <cstddef>
#include <vector>

#include "engines/diarization/DiarizationConfig.h"

namespace vorenta::diarization {

using Vectors = std::vector<std::vector<float>>;

// Average-linkage agglomerative clustering of unit vectors under cosine distance (1 − cosine),
// computed with the nearest-neighbour chain in O(n²) time and memory. Merging stops at the
// first merge whose distance exceeds `threshold`, unless more than `maxClusters` clusters remain
// (0 = no limit); it never goes below `minClusters` (0 = 1). Returns a label per vector, labels
// numbered from 0 in order of first appearance.
std::vector<int> agglomerativeClusters(const Vectors& x, double threshold, int minClusters,
                                       int maxClusters);

// Bayesian HMM resegmentation (VBx). `x` are the per-recording centred window embeddings in time
// order, `init` the initial labels (e.g. from agglomerative clustering). A diagonal PLDA space is
// estimated from the initial clusters; speakers are HMM states with a latent mean whose prior
// weight is governed by Fb, the acoustic term is scaled by Fa, and `loopProbability` is the
// prior of staying with the same speaker from one window to the next. Speakers whose prior
// weight vanishes are dropped. Returns labels numbered from 0 in order of first appearance.
std::vector<int> vbhmmResegment(const Vectors& x, const std::vector<int>& init,
                                const ClusteringConfig& clustering, const VbxConfig& vbx);

// Labels renumbered from 0 in order of first appearance.
std::vector<int> relabelByAppearance(const std::vector<int>& labels);

}  // namespace vorenta::diarization
