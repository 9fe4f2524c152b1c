/*
 * Runs the offline diarization pipeline: process() reads the prepared parameters, finds speech
 * regions, embeds overlapping windows inside them, centres those embeddings on the recording,
 * clusters them agglomeratively and resegments with the VB-HMM, then gives every speech frame its
 * nearest window's label and turns runs of frame labels into segments. When the speaker count is
 * left open, alike clusters are merged and brief speakers absorbed between those steps. The free
 * functions share nothing but their arguments. The manager holds the validated configuration, the
 * parameters (prepareModels or prepareDefaultModels must run before process) and the feature
 * extractor.
 */
#include "engines/diarization/OfflineDiarizer.h"

#include <algorithm>
#include <cmath>

#include "engines/diarization/Clustering.h"
#include "engines/diarization/SpeakerEmbedding.h"
#include "engines/diarization/SpeechActivity.h"
#include "platform/Error.h"

namespace vorenta::diarization {

namespace {

// Scales to unit length in place; a vector whose squared norm is at most 1e-20 (an all-zero one,
// say) is left as it is, so it stays zero instead of filling with NaN.
void normalise(std::vector<float>& v) {
    double n = 0;
    for (float x : v) n += static_cast<double>(x) * x;
    if (n <= 1e-20) return;
    const float inv = static_cast<float>(1.0 / std::sqrt(n));
    for (float& x : v) x *= inv;
}

// Cosine similarity accumulated in double, looping over a.size(), so b must be at least as long;
// -1 when either vector has zero length.
double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1.0;
}

// One centroid per label number 0..max label: the members' vectors summed, then normalised to the
// direction of their mean. A label number with no members yields an all-zero vector, which
// normalise leaves unchanged. Labels must be non-negative and as many as the vectors.
std::vector<std::vector<float>> centroids(const Vectors& x, const std::vector<int>& labels) {
    int S = 0;
    for (int l : labels) S = std::max(S, l + 1);
    std::vector<std::vector<float>> c(S, std::vector<float>(x.empty() ? 0 : x[0].size(), 0.0f));
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < x[i].size(); ++k) c[labels[i]][k] += x[i][k];
    for (auto& v : c) normalise(v);
    return c;
}

}  // namespace

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config) : config_(config) {
    // Validated once here, so process() and the steps it calls can rely on the configuration.
    config_.validate();
}

void OfflineDiarizerManager::prepareModels(const std::filesystem::path& folder) {
    params_ = loadEngineParameters(folder);
}

void OfflineDiarizerManager::prepareDefaultModels() {
    params_ = EngineParameters{};
}

const EngineParameters& OfflineDiarizerManager::parameters() const {
    // Reached when neither prepareModels nor prepareDefaultModels has run; process() calls this
    // first, so it throws before touching the samples.
    if (!params_) throw VorentaError("Diarization", -3, "話者分離モデルが準備されていません");
    return *params_;
}

std::vector<OfflineSegment> OfflineDiarizerManager::process(const std::vector<float>& samples) {
    const EngineParameters& p = parameters();
    const FrameFeatures f = features_.extract(samples.data(), samples.size());
    const auto regions = speechRegions(f, p.speech, config_.segmentation);
    if (regions.empty()) return {};
    const auto windows = speechWindows(f, regions, p);
    if (windows.empty()) return {};
    Vectors raw(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) raw[i] = windows[i].embedding;
    // Clustering and resegmentation compare the centred vectors; the raw ones are kept for
    // mergeAlikeClusters, which needs the voices without the centring.
    const Vectors centred = centredOnRecording(raw);
    auto labels = initialClusters(centred, p.clustering, config_.clustering);
    labels = vbhmmResegment(centred, labels, config_.clustering, config_.vbx);
    // A positive numSpeakers fixes the count, so merging and absorbing, which can change it, run
    // only when it is left open (0 or negative).
    if (config_.clustering.numSpeakers <= 0)
        labels = mergeAlikeClusters(raw, labels, p.clustering.mergeCosine,
                                    config_.clustering.minSpeakers);
    // Every speech frame's label comes from the nearest window; frames outside speech stay -1.
    auto frameLabel = labelSpeechFrames(f.count, regions, windows, labels);
    if (config_.clustering.numSpeakers <= 0) {
        const auto kept =
            absorbBriefSpeakers(centred, labels, frameLabel,
                                static_cast<size_t>(p.clustering.minSpeakerSeconds / kFrameSeconds),
                                config_.clustering.minSpeakers);
        // Frame labels were derived from the old window labels, so they are rebuilt only when
        // absorption moved a window.
        if (kept != labels) {
            labels = kept;
            frameLabel = labelSpeechFrames(f.count, regions, windows, labels);
        }
    }
    // Pauses between words of one turn are not turn ends: the speaker's segments are joined
    // across pauses up to the longer of the minimum speech-off and the turn-pause duration.
    const double minOff =
        std::max(config_.segmentation.minSpeechOff, p.clustering.turnPauseSeconds);
    // The duration in seconds from the sample count clips the last segment, since the last frame
    // can reach past the end of the samples.
    auto segments = segmentsOfFrameLabels(
        frameLabel, static_cast<double>(samples.size()) / kSampleRate, minOff);
    overlapAtTurnChanges(segments, p.clustering.overlapSeconds, p.clustering.overlapPauseSeconds);
    return segments;
}

std::vector<SpeechWindow> speechWindows(const FrameFeatures& f,
                                        const std::vector<FrameRegion>& regions,
                                        const EngineParameters& p) {
    // Speech mask per frame built from the regions; FrameStatistics is given it alongside the
    // features.
    std::vector<unsigned char> speech(f.count, 0);
    for (const auto& r : regions) std::fill(speech.begin() + r.begin, speech.begin() + r.end, 1);
    const FrameStatistics stats(f, speech);
    // Seconds to whole frames, rounded, and at least 1 so a zero or tiny setting never gives an
    // empty window or a zero step.
    const auto frames = [](double s) {
        return std::max<size_t>(1, std::lround(s / kFrameSeconds));
    };
    const size_t W = frames(p.clustering.windowSeconds);
    const size_t step = frames(p.clustering.stepSeconds);
    const size_t minSpeech = frames(p.clustering.minWindowSpeech);
    std::vector<SpeechWindow> windows;
    std::vector<float> raw;
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        const auto& r = regions[ri];
        std::vector<size_t> starts;
        // Example: with W = 150 and step = 75, a region [0, 400) gets starts 0, 75, 150, 225; the
        // last window ends at 375 < 400, so a final start of 250 makes the last window end exactly
        // at the region's end.
        if (r.end - r.begin <= W) {
            starts.push_back(r.begin);
        } else {
            for (size_t s = r.begin; s + W <= r.end; s += step) starts.push_back(s);
            if (starts.back() + W < r.end) starts.push_back(r.end - W);
        }
        for (size_t s : starts) {
            // Clamped end: only a region shorter than W gives e < s + W.
            const size_t e = std::min(r.end, s + W);
            // A short region is described by all of its frames, however few.
            if (!stats.statistics(s, e, std::min(minSpeech, e - s), p.embedding.mean, raw))
                continue;
            auto emb = embedStatistics(p.embedding, raw);
            if (emb.empty()) continue;
            // The centre is the middle of [s, e) in frames, e.g. [150, 300) → 225;
            // labelSpeechFrames measures frame distances against it.
            windows.push_back({ri, s, e, 0.5 * static_cast<double>(s + e), std::move(emb)});
        }
    }
    return windows;
}

// Mean taken per dimension in double; every vector is assumed to have the first one's dimension.
// Empty input gives empty output.
Vectors centredOnRecording(const Vectors& x) {
    if (x.empty()) return {};
    const size_t D = x[0].size();
    std::vector<double> mean(D, 0.0);
    for (const auto& v : x)
        for (size_t k = 0; k < D; ++k) mean[k] += v[k];
    for (double& m : mean) m /= static_cast<double>(x.size());
    Vectors out(x.size(), std::vector<float>(D));
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t k = 0; k < D; ++k) out[i][k] = static_cast<float>(x[i][k] - mean[k]);
    return out;
}

std::vector<int> initialClusters(const Vectors& centred, const ClusteringParams& params,
                                 const ClusteringConfig& config) {
    // Normalised copies, so both agglomeration and the nearest-centroid step compare directions
    // only.
    Vectors unit = centred;
    for (auto& v : unit) normalise(v);
    // The agglomerative stage is quadratic; long recordings enter it with every k-th window and
    // the rest join the nearest resulting cluster.
    const size_t stride = (unit.size() + params.maxAgglomerative - 1) / params.maxAgglomerative;
    Vectors subset;
    for (size_t i = 0; i < unit.size(); i += stride) subset.push_back(unit[i]);
    // A fixed speaker count sets both bounds to that count; otherwise the configured min and max
    // apply.
    const int maxClusters = config.numSpeakers > 0 ? config.numSpeakers : config.maxSpeakers;
    const int minClusters = config.numSpeakers > 0 ? config.numSpeakers : config.minSpeakers;
    const auto subLabels = agglomerativeClusters(subset, config.threshold * params.initialSplit,
                                                 minClusters, maxClusters);
    // Every window, including those of the subset, is then reassigned to the centroid with the
    // highest cosine, so a subset window can land in a different cluster from its agglomerative
    // one.
    const auto c = centroids(subset, subLabels);
    std::vector<int> labels(unit.size());
    for (size_t i = 0; i < unit.size(); ++i) {
        int best = 0;
        double bestCos = -2;
        for (size_t s = 0; s < c.size(); ++s)
            if (const double v = cosine(unit[i], c[s]); v > bestCos) {
                bestCos = v;
                best = static_cast<int>(s);
            }
        labels[i] = best;
    }
    return relabelByAppearance(labels);
}

std::vector<int> mergeAlikeClusters(const Vectors& raw, std::vector<int> labels, double mergeCosine,
                                    int minSpeakers) {
    // Greedy: each pass merges the single most similar pair of raw centroids, then recomputes the
    // centroids; stops when no pair reaches mergeCosine.
    for (;;) {
        const auto c = centroids(raw, labels);
        const int S = static_cast<int>(c.size());
        // The speaker bound is checked before each merge, so a pass never takes the count below
        // minSpeakers.
        if (minSpeakers > 0 && S <= minSpeakers) break;
        double best = mergeCosine;
        int ba = -1, bb = -1;
        for (int a = 0; a < S; ++a)
            for (int b = a + 1; b < S; ++b)
                if (const double v = cosine(c[a], c[b]); v >= best) {
                    best = v;
                    ba = a;
                    bb = b;
                }
        if (ba < 0) break;
        // Cluster bb joins ba, and relabelling afterwards keeps the label numbers dense so the
        // next centroids have no empty slot.
        for (int& l : labels)
            if (l == bb) l = ba;
        labels = relabelByAppearance(labels);
    }
    return labels;
}

std::vector<int> absorbBriefSpeakers(const Vectors& centred, std::vector<int> labels,
                                     const std::vector<int>& frameLabel, size_t minFrames,
                                     int minSpeakers) {
    int S = 0;
    for (int l : labels) S = std::max(S, l + 1);
    std::vector<size_t> heard(S, 0);
    // Frames outside speech (-1) and labels outside 0..S-1 are not counted.
    for (int l : frameLabel)
        if (l >= 0 && l < S) ++heard[l];
    std::vector<char> brief(S, 0);
    int keep = 0;
    for (int s = 0; s < S; ++s) {
        brief[s] = heard[s] < minFrames;
        keep += brief[s] ? 0 : 1;
    }
    // Nothing to absorb into, or the bound on speakers forbids it.
    if (keep == 0 || keep == S || (minSpeakers > 0 && keep < minSpeakers)) return labels;
    Vectors unit = centred;
    for (auto& v : unit) normalise(v);
    std::vector<int> kept(labels.size(), 0);
    // -1 marks windows of brief speakers; only the rest feed the centroids below.
    for (size_t i = 0; i < labels.size(); ++i) kept[i] = brief[labels[i]] ? -1 : labels[i];
    std::vector<int> keptOnly;
    Vectors keptVectors;
    for (size_t i = 0; i < labels.size(); ++i)
        if (kept[i] >= 0) {
            keptOnly.push_back(kept[i]);
            keptVectors.push_back(unit[i]);
        }
    // Brief label numbers below the largest kept one get zero centroids here; the !brief check
    // below keeps them from being chosen.
    const auto c = centroids(keptVectors, keptOnly);
    for (size_t i = 0; i < labels.size(); ++i) {
        if (kept[i] >= 0) continue;
        double bestCos = -2;
        for (size_t s = 0; s < c.size(); ++s)
            if (!brief[s])
                if (const double v = cosine(unit[i], c[s]); v > bestCos) {
                    bestCos = v;
                    labels[i] = static_cast<int>(s);
                }
    }
    return relabelByAppearance(labels);
}

std::vector<int> labelSpeechFrames(size_t frameCount, const std::vector<FrameRegion>& regions,
                                   const std::vector<SpeechWindow>& windows,
                                   const std::vector<int>& labels) {
    std::vector<int> frameLabel(frameCount, -1);
    if (windows.empty()) return frameLabel;
    size_t wi = 0;
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        // The windows of this region; a region without a usable window follows the nearest
        // window in time.
        while (wi < windows.size() && windows[wi].region < ri) ++wi;
        size_t first = wi, last = wi;
        while (last < windows.size() && windows[last].region == ri) ++last;
        // No window in this region: the search below spans every window instead.
        if (first == last) {
            first = 0;
            last = windows.size();
        }
        for (size_t t = regions[ri].begin; t < regions[ri].end && t < frameCount; ++t) {
            // Frame t's centre is t + 0.5: frame 74 is 0.5 from a window [0, 150) with centre 75.
            // The strict < keeps the earlier window on a tie.
            const double centre = static_cast<double>(t) + 0.5;
            size_t best = first;
            double bestD = 1e300;
            for (size_t k = first; k < last; ++k)
                if (const double d = std::abs(windows[k].centre - centre); d < bestD) {
                    bestD = d;
                    best = k;
                }
            frameLabel[t] = labels[best];
        }
    }
    return frameLabel;
}

void overlapAtTurnChanges(std::vector<OfflineSegment>& segments, double overlapSeconds,
                          double maxPause) {
    if (overlapSeconds <= 0) return;
    // Decided on the unstretched boundaries, so that one stretch does not hide the next change.
    const auto original = segments;
    for (size_t i = 0; i + 1 < original.size(); ++i) {
        const auto& a = original[i];
        const auto& b = original[i + 1];
        // Example: a = [2.0, 5.0], b = [5.2, 8.0], overlapSeconds 0.3, maxPause 0.5: the gap 0.2
        // is within maxPause and back = min(0.3, 1.5) = 0.3, so b now starts at min(5.2, 5.0) −
        // 0.3 = 4.7.
        if (a.speakerId == b.speakerId || b.startSeconds - a.endSeconds > maxPause) continue;
        // The first voice covers the shared stretch in the embeddings, so the second one's start
        // is what was swallowed; at most half the first segment, so a short turn stays visible.
        const double back = std::min(overlapSeconds, 0.5 * (a.endSeconds - a.startSeconds));
        // Taking the min with a's end makes the move relative to where the first voice stopped,
        // even if b already started before it.
        segments[i + 1].startSeconds =
            static_cast<float>(std::min<double>(b.startSeconds, a.endSeconds) - back);
    }
}

std::vector<OfflineSegment> segmentsOfFrameLabels(const std::vector<int>& frameLabel,
                                                  double duration, double minOff) {
    std::vector<OfflineSegment> segments;
    int lastLabel = -1;
    for (size_t t = 0; t < frameLabel.size();) {
        if (frameLabel[t] < 0) {
            ++t;
            continue;
        }
        size_t e = t;
        while (e < frameLabel.size() && frameLabel[e] == frameLabel[t]) ++e;
        const double start = static_cast<double>(t) * kFrameSeconds;
        // Frame times are e·kFrameSeconds; the end is clipped to the true duration.
        const double end = std::min(duration, static_cast<double>(e) * kFrameSeconds);
        const int l = frameLabel[t];
        // A run of the same speaker after a gap shorter than minOff extends the previous segment:
        // runs [0, 20) and [25, 60) of label 0 join when 5 frames' time is below minOff.
        if (!segments.empty() && lastLabel == l && start - segments.back().endSeconds < minOff) {
            segments.back().endSeconds = static_cast<float>(end);
        } else if (end > start) {
            segments.push_back({"speaker_" + std::to_string(l), static_cast<float>(start),
                                static_cast<float>(end)});
            lastLabel = l;
        }
        t = e;
    }
    return segments;
}

}  // namespace vorenta::diarization
