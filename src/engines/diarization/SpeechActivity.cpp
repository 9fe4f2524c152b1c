/*
 * Computes a speech probability for every frame from its energy and spectral flatness, then turns
 * the probabilities into frame regions. speechProbabilities takes a recording-wide peak and a
 * block-local noise floor, scores each frame with two logistics and smooths the scores with a
 * moving average. hysteresisRegions binarises a probability track. speechRegions chains the two,
 * turning the configured seconds into frame counts.
 */
#include "engines/diarization/SpeechActivity.h"

#include <algorithm>
#include <cmath>

namespace vorenta::diarization {

namespace {

// v is taken by value because nth_element reorders it. The rank is q·(size − 1), truncated and
// capped at the last index, so q 0.1 over 11 values picks index 1, the second smallest. An empty
// vector gives −100 dB.
float percentile(std::vector<float> v, double q) {
    if (v.empty()) return -100.0f;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

double logistic(double z) {
    return 1.0 / (1.0 + std::exp(-z));
}

}  // namespace

std::vector<float> speechProbabilities(const FrameFeatures& f, const SpeechActivityParams& p,
                                       const SegmentationConfig& c) {
    const size_t n = f.count;
    std::vector<float> prob(n, 0.0f);
    if (n == 0) return prob;
    // Only audible frames take part in the level statistics, so long digital silence does not
    // pull the floor down to nothing.
    std::vector<float> audible;
    for (float e : f.energyDb)
        if (e > p.absoluteFloorDb) audible.push_back(e);
    // When no frame rises above the absolute floor, every probability stays 0.
    if (audible.empty()) return prob;
    const float peak = percentile(audible, p.peakPercentile);

    // The floor is estimated per block of `windowDuration` seconds, stepped by `stepFraction` of
    // it; each frame uses the block centred nearest to it.
    const size_t block =
        std::max<size_t>(100, static_cast<size_t>(c.windowDuration / kFrameSeconds));
    // A block holds at least 100 frames and a step at least 10; stepFraction is clamped to [0.01,
    // 1], so the step never exceeds the block. Example: a block of 300 frames with stepFraction
    // 0.5 gives a step of 150.
    const size_t step =
        std::max<size_t>(10, static_cast<size_t>(block * std::clamp(c.stepFraction, 0.01, 1.0)));
    std::vector<float> raw(n);
    for (size_t s = 0; s < n; s += step) {
        // The block is centred on the middle of this step's frames, pushed right at the start of
        // the recording and cut at n near its end, so the last blocks can be shorter than `block`.
        const size_t centre = s + step / 2;
        const size_t lo = centre > block / 2 ? centre - block / 2 : 0;
        const size_t hi = std::min(n, lo + block);
        std::vector<float> local;
        for (size_t i = lo; i < hi; ++i)
            if (f.energyDb[i] > p.absoluteFloorDb) local.push_back(f.energyDb[i]);
        // A block of pure speech has no floor of its own; the recording's quiet frames give one.
        float floor = local.size() < 20 ? percentile(audible, p.floorPercentile)
                                        : percentile(local, p.floorPercentile);
        // The floor is capped at the median audible level, so a block that is mostly speech cannot
        // lift the threshold above it.
        floor = std::min(floor, percentile(audible, 0.5));
        // Example with the default parameters: floor −50 dB and peak −20 dB give a margin of
        // max(6, 0.35·30) = 10.5 dB and a threshold of −39.5 dB.
        const double margin = std::max(p.minMarginDb, p.marginFraction * (peak - floor));
        const double threshold = std::max(static_cast<double>(floor) + margin, p.absoluteFloorDb);
        for (size_t i = s; i < std::min(n, s + step); ++i) {
            if (f.energyDb[i] <= p.absoluteFloorDb) {
                raw[i] = 0;
                continue;
            }
            // With the default slope, energy 1.5 dB above the threshold gives logistic(1) ≈ 0.73.
            // Flatness below flatnessThreshold drives ps toward 1 and a flat, noise-like spectrum
            // toward 0; the raw probability is the product of the two.
            const double pe = logistic((f.energyDb[i] - threshold) / p.slopeDb);
            const double ps = logistic((p.flatnessThreshold - f.flatness[i]) / p.flatnessSlope);
            raw[i] = static_cast<float>(pe * ps);
        }
    }
    // A centred moving average with smoothingFrames/2 frames on each side; the window shrinks at
    // the edges and is divided by its actual length, so edge frames are not pulled toward 0. An
    // even smoothingFrames such as 4 gives a 5-frame window.
    const int half = std::max(0, p.smoothingFrames / 2);
    for (size_t i = 0; i < n; ++i) {
        const size_t lo = i >= static_cast<size_t>(half) ? i - half : 0;
        const size_t hi = std::min(n, i + half + 1);
        double s = 0;
        for (size_t k = lo; k < hi; ++k) s += raw[k];
        prob[i] = static_cast<float>(s / static_cast<double>(hi - lo));
    }
    return prob;
}

// A region opens at the first frame reaching onset and closes at the first frame below offset,
// which becomes its end, so an offset below onset keeps a region open through small dips.
std::vector<FrameRegion> hysteresisRegions(const std::vector<float>& prob, double onset,
                                           double offset, size_t minOnFrames, size_t minOffFrames) {
    std::vector<FrameRegion> regions;
    bool active = false;
    size_t begin = 0;
    for (size_t i = 0; i < prob.size(); ++i) {
        if (!active && prob[i] >= onset) {
            active = true;
            begin = i;
        } else if (active && prob[i] < offset) {
            active = false;
            regions.push_back({begin, i});
        }
    }
    // A region still open after the last frame ends at prob.size().
    if (active) regions.push_back({begin, prob.size()});
    std::vector<FrameRegion> merged;
    for (const auto& r : regions) {
        // Gaps shorter than minOffFrames are bridged by extending the previous region. Regions
        // come out sorted, so r.begin is never below merged.back().end and the subtraction cannot
        // wrap. A minOffFrames of 0 merges nothing.
        if (!merged.empty() && r.begin - merged.back().end < minOffFrames)
            merged.back().end = r.end;
        else
            merged.push_back(r);
    }
    // Length is checked after merging, so short pieces joined across a small gap can survive as
    // one region.
    std::erase_if(merged, [&](const FrameRegion& r) { return r.end - r.begin < minOnFrames; });
    return merged;
}

std::vector<FrameRegion> speechRegions(const FrameFeatures& f, const SpeechActivityParams& p,
                                       const SegmentationConfig& c) {
    const auto prob = speechProbabilities(f, p, c);
    // Seconds are rounded to the nearest frame count and negative values become 0. The minimum
    // speech length is at least one frame and never shorter than p.minRegion.
    const auto frames = [](double seconds) {
        return static_cast<size_t>(std::max(0.0, std::round(seconds / kFrameSeconds)));
    };
    return hysteresisRegions(prob, c.onset, c.offset,
                             std::max<size_t>(1, frames(std::max(c.minSpeechOn, p.minRegion))),
                             frames(c.minSpeechOff));
}

}  // namespace vorenta::diarization
