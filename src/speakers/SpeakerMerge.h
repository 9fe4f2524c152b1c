#pragma once
// Merging the transcript's speakers down to a chosen number: a proposal that changes nothing,
// and its application to the rows once the user confirms it.
#include <map>
#include <string>
#include <vector>

#include "model/SpeakerMatching.h"
#include "model/SpeakerProfile.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// One speaker of the transcript as the proposal sees it (the controller's per-speaker
// statistics): the display name of its last row, its row count, its non-empty row embeddings and
// their element-wise mean.
struct MergeSpeaker {
    std::string speakerID;
    std::string displayName;
    int segmentCount = 0;
    std::vector<Embedding> embeddings;
    Embedding averageEmbedding;
};

struct MergedCluster {
    std::string representativeID;        // the anchor's speakerID
    std::string representativeName;      // a matching profile's name, else the anchor's name
    std::vector<std::string> memberIDs;  // display names, the anchor's first
    float confidence = 0;                // mean cosine of the members' embeddings to the centroid
    Embedding centroidEmbedding;         // the anchor's average embedding
};

struct SpeakerMergeResult {
    // Display name of each merged-away speaker → speakerID of the anchor it joins.
    std::map<std::string, std::string> idMapping;
    // Keyed by representativeID.
    std::map<std::string, MergedCluster> clusters;
};

// Similarity above which a registered profile names a cluster.
inline constexpr float kMergeProfileNameThreshold = 0.75f;

// Proposes merging `speakers` into `targetCount` clusters. The anchors are the targetCount
// speakers of highest score (row share of the busiest speaker + 1.5 × best similarity to a
// registered profile; equal scores keep the input order); every other speaker joins the anchor
// whose average embedding is most similar (a speaker without embeddings joins the first
// anchor). With targetCount ≥ the number of speakers every speaker is its own cluster and
// nothing is mapped. Reads `profiles` only.
SpeakerMergeResult proposeSpeakerMerge(const std::vector<MergeSpeaker>& speakers, int targetCount,
                                       const std::vector<SpeakerProfile>& profiles);

// Rewrites the rows for a confirmed proposal: rows of a merged-away display name take the
// anchor's speakerID and the cluster's name; rows already in a cluster (by name or id) take the
// cluster's name; a row with an embedding inside a cluster gets the cosine to the centroid as
// its confidence.
void applySpeakerMerge(std::vector<SpeakerSegment>& rows,
                       const std::map<std::string, std::string>& idMapping,
                       const std::map<std::string, MergedCluster>& clusters);

}  // namespace vorenta
