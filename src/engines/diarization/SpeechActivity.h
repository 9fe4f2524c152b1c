#pragma once
// Speech activity from an adaptive energy and spectral detector.
//
// Every 10 ms frame gets a speech probability: a logistic of how far its energy lies above a noise
// floor (a low percentile of the energies in the surrounding analysis block, so the floor follows
// slow changes of the background), times a logistic of its spectral flatness (noise is flat,
// voiced speech is not). Frames below an absolute level are never speech, so digital silence and
// near-silence give no speech at all. Regions then follow from the segmentation configuration
// (hysteresis, gap filling, minimum length); see DiarizationConfig.h.
#include <cstddef>
#include <vector>

#include "engines/diarization/AudioFeatures.h"
#include "engines/diarization/DiarizationConfig.h"

namespace vorenta::diarization {

// Tunable values of the detector (the "segmentation" parameter file).
struct SpeechActivityParams {
    double floorPercentile = 0.10;   // of the block's frame energies
    double peakPercentile = 0.95;    // of the recording's frame energies
    double minMarginDb = 6.0;        // threshold at least this far above the floor …
    double marginFraction = 0.35;    // … and this fraction of the floor-to-peak range
    double slopeDb = 1.5;            // width of the energy logistic
    double absoluteFloorDb = -65.0;  // below this a frame is silence
    double flatnessThreshold = 0.45;
    double flatnessSlope = 0.06;
    int smoothingFrames = 5;
    double minRegion = 0.1;  // seconds; shorter regions are dropped in any case
};

struct FrameRegion {
    size_t begin = 0;  // first frame
    size_t end = 0;    // one past the last frame
};

// Speech probability of every frame of `f`, in [0, 1].
std::vector<float> speechProbabilities(const FrameFeatures& f, const SpeechActivityParams& p,
                                       const SegmentationConfig& c);

// Binarises per-frame probabilities with onset/offset hysteresis, fills gaps shorter than
// `minOffFrames` and drops regions shorter than `minOnFrames`. Regions are sorted, disjoint.
std::vector<FrameRegion> hysteresisRegions(const std::vector<float>& prob, double onset,
                                           double offset, size_t minOnFrames, size_t minOffFrames);

// Speech regions of `f` under the configuration.
std::vector<FrameRegion> speechRegions(const FrameFeatures& f, const SpeechActivityParams& p,
                                       const SegmentationConfig& c);

}  // namespace vorenta::diarization
