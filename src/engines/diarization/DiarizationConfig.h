#pragma once
// Configuration of the diarization engine, with the values the application constructs it with as
// defaults. All durations are seconds, all rates Hz.
//
// How the configuration maps onto this engine:
// - Segmentation. The speech-activity detector gives every 10 ms frame a speech probability in
//   [0, 1]; `onset` and `offset` are the hysteresis thresholds on it (a region opens when the
//   probability reaches `onset` and closes when it falls below `offset`). Gaps shorter than
//   `minSpeechOff` inside speech are filled, regions shorter than `minSpeechOn` are dropped.
//   `windowDuration` and `stepFraction` bound the analysis block of the detector's adaptive noise
//   floor (the floor is re-estimated per block of `windowDuration` seconds).
// - Clustering. Window embeddings are centred on the recording's mean and compared by cosine.
//   Agglomerative clustering (average linkage) merges clusters while their cosine distance
//   (1 − cosine) stays below `threshold` × the engine's `initialSplit` (0.55; with the value 0.8
//   two groups merge when their centred cosine exceeds 0.56). That cut is finer than the
//   speakers on purpose: the count of speakers is decided by the VB-HMM, which drops the
//   speakers it finds no evidence for. `minSpeakers`, `maxSpeakers` and `numSpeakers`
//   (0 = unset) bound the number of clusters the merge stops at.
// - VB-HMM. The agglomerative result initialises a Bayesian HMM over the window embeddings
//   (one state per speaker, a latent speaker mean in a per-recording PLDA space). `fa` scales the
//   acoustic log-likelihoods (Fa, 0.07) and `fb` the strength of the prior on speaker means (Fb,
//   0.6), exactly the roles of the warm-start factors of the published VBx description;
//   `loopProbability` is the speaker-transition prior (probability of staying with the same
//   speaker from one window step to the next).
// - Timeline (online method). Per-speaker frame activities of `frameDuration` seconds are
//   binarised with `onset`/`offset` hysteresis, each region widened by `onsetPadding` before and
//   `offsetPadding` after, gaps shorter than `minDurationOff` filled and regions shorter than
//   `minDurationOn` dropped.
#include <string>
#include <vector>

namespace vorenta::diarization {

inline constexpr int kSampleRate = 16000;

struct SegmentationConfig {
    double windowDuration = 10.0;
    int sampleRate = kSampleRate;
    double minSpeechOn = 0.0;
    double minSpeechOff = 0.2;
    double stepFraction = 0.18;
    double onset = 0.5;
    double offset = 0.5;
};

struct ClusteringConfig {
    double threshold = 0.8;
    double fa = 0.07;
    double fb = 0.6;
    int minSpeakers = 0;  // 0 = unset
    int maxSpeakers = 0;  // 0 = unset
    int numSpeakers = 0;  // 0 = unset
};

struct VbxConfig {
    int maxIterations = 20;
    double convergenceTolerance = 1e-4;
    double loopProbability = 0.80;
};

struct OfflineDiarizerConfig {
    SegmentationConfig segmentation;
    ClusteringConfig clustering;
    VbxConfig vbx;

    // Throws VorentaError("Diarization", -4, …) naming the first value that cannot work: a
    // duration, threshold or factor that is negative, not finite or (where the engine divides by
    // it or multiplies with it) zero; a probability outside [0, 1] (the loop probability below
    // 1); a sample rate other than kSampleRate; a negative speaker count or a minimum above the
    // maximum; fewer than one VB-HMM iteration.
    void validate() const;
};

struct TimelineConfig {
    int numSpeakers = 0;         // 0 = unset
    double frameDuration = 0.0;  // 0 = unset: the diarizer's 0.08 s frames
    double onset = 0.5;
    double offset = 0.5;
    double onsetPadding = 0.05;
    double offsetPadding = 0.08;
    double minDurationOn = 0.2;
    double minDurationOff = 0.4;
    int maxStoredFrames = 0;  // 0 = no limit
    bool activitiesAsProbabilities = true;
    bool storeSegments = true;

    // Throws VorentaError("Diarization", -4, …) naming the first value that cannot work: a
    // negative count, a negative or non-finite duration or padding, a threshold outside [0, 1].
    void validate() const;
};

// The parameter files ("models") the engine reads from its model folder, in a fixed order:
// the speech-activity parameters, the speaker-embedding model, the online diarizer's parameters.
// Every file is optional; a missing one means the built-in defaults.
const std::vector<std::string>& diarizationModelFileNames();

}  // namespace vorenta::diarization
