/*
 * Turns per-frame cepstral and pitch features into speaker embeddings in two stages.
 * FrameStatistics builds prefix sums once over the frames marked for use, so the mean and standard
 * deviation of any frame range come from two lookups per value. embedStatistics then centres such
 * a kStatisticsDim-value vector on the model mean, projects it and scales it to unit length.
 * isValid checks the model's sizes and values that the projection relies on.
 */
#include "engines/diarization/SpeakerEmbedding.h"

#include <cmath>

namespace vorenta::diarization {

// Sizes are checked first, so the finiteness loops never run over a projection that
// embedStatistics would index out of range; a zero outputDim is refused because it could only give
// an empty embedding.
bool EmbeddingModel::isValid() const {
    if (mean.size() != kStatisticsDim || outputDim == 0 ||
        projection.size() != outputDim * kStatisticsDim)
        return false;
    for (float v : mean)
        if (!std::isfinite(v)) return false;
    for (float v : projection)
        if (!std::isfinite(v)) return false;
    return true;
}

// Each array has one slot more than there are frames: slot i holds the total over frames [0, i),
// so slot 0 is zero and a range [b, e) is slot e minus slot b. Unused frames add zero but still
// advance the index, keeping slots aligned with frame numbers.
FrameStatistics::FrameStatistics(const FrameFeatures& f, const std::vector<unsigned char>& use)
    : n_(f.count),
      count_(n_ + 1, 0.0),
      sum_((n_ + 1) * kCepstra, 0.0),
      sumSq_((n_ + 1) * kCepstra, 0.0),
      voicedCount_(n_ + 1, 0.0),
      pitchSum_(n_ + 1, 0.0),
      pitchSq_(n_ + 1, 0.0) {
    for (size_t i = 0; i < n_; ++i) {
        // Frames past the end of `use` count as unused, so a short mask is never read out of
        // range.
        const bool u = i < use.size() && use[i];
        count_[i + 1] = count_[i] + (u ? 1 : 0);
        const float* c = f.cepstrumAt(i);
        for (int q = 0; q < kCepstra; ++q) {
            const double v = u ? c[q] : 0.0;
            sum_[(i + 1) * kCepstra + q] = sum_[i * kCepstra + q] + v;
            sumSq_[(i + 1) * kCepstra + q] = sumSq_[i * kCepstra + q] + v * v;
        }
        // Pitch sums see only frames that are both used and voiced, so voicedCount_ can be smaller
        // than count_ over the same range.
        const bool v = u && f.voiced[i];
        const double lp = v ? f.logPitch[i] : 0.0;
        voicedCount_[i + 1] = voicedCount_[i] + (v ? 1 : 0);
        pitchSum_[i + 1] = pitchSum_[i] + lp;
        pitchSq_[i + 1] = pitchSq_[i] + lp * lp;
    }
}

// Clamping end to n_ lets callers pass a window that runs past the last frame; an empty or
// reversed range gives 0. Counts are whole numbers stored as doubles, so the cast is exact.
size_t FrameStatistics::usedFrames(size_t begin, size_t end) const {
    end = std::min(end, n_);
    if (begin >= end) return 0;
    return static_cast<size_t>(count_[end] - count_[begin]);
}

bool FrameStatistics::statistics(size_t begin, size_t end, size_t minFrames,
                                 const std::vector<float>& fallback,
                                 std::vector<float>& out) const {
    end = std::min(end, n_);
    const size_t used = usedFrames(begin, end);
    // used == 0 is tested as well, so a minFrames of 0 never leads to a division by zero.
    if (used == 0 || used < minFrames) return false;
    out.assign(kStatisticsDim, 0.0f);
    const double n = static_cast<double>(used);
    for (int q = 0; q < kCepstra; ++q) {
        const double s = sum_[end * kCepstra + q] - sum_[begin * kCepstra + q];
        const double ss = sumSq_[end * kCepstra + q] - sumSq_[begin * kCepstra + q];
        const double mean = s / n;
        out[q] = static_cast<float>(mean);
        // Variance is E[v²] − mean², which rounding can make slightly negative, hence the clamp
        // before sqrt. Example: values 2 and 4 give mean 3, E[v²] 10, variance 1, deviation 1.
        out[kCepstra + q] = static_cast<float>(std::sqrt(std::max(0.0, ss / n - mean * mean)));
    }
    const double vc = voicedCount_[end] - voicedCount_[begin];
    // Pitch statistics need at least three voiced frames; otherwise the fallback's pitch pair is
    // copied, and without a fallback of the right size both stay 0.
    if (vc >= 3) {
        const double mean = (pitchSum_[end] - pitchSum_[begin]) / vc;
        const double var = (pitchSq_[end] - pitchSq_[begin]) / vc - mean * mean;
        out[2 * kCepstra] = static_cast<float>(mean);
        out[2 * kCepstra + 1] = static_cast<float>(std::sqrt(std::max(0.0, var)));
    } else if (fallback.size() == kStatisticsDim) {
        out[2 * kCepstra] = fallback[2 * kCepstra];
        out[2 * kCepstra + 1] = fallback[2 * kCepstra + 1];
    }
    return true;
}

// Each output value is one projection row dotted with (stats − model.mean), accumulated in double.
// stats must hold at least kStatisticsDim values, as statistics() fills it.
std::vector<float> embedStatistics(const EmbeddingModel& model, const std::vector<float>& stats) {
    std::vector<float> e(model.outputDim, 0.0f);
    double norm = 0;
    for (size_t r = 0; r < model.outputDim; ++r) {
        double s = 0;
        const float* row = model.projection.data() + r * kStatisticsDim;
        for (size_t k = 0; k < kStatisticsDim; ++k) s += row[k] * (stats[k] - model.mean[k]);
        e[r] = static_cast<float>(s);
        norm += s * s;
    }
    // The negated comparison also catches a NaN norm; a zero, tiny or non-finite norm gives an
    // empty embedding instead of a division by zero.
    if (!(norm > 1e-20) || !std::isfinite(norm)) return {};
    const float inv = static_cast<float>(1.0 / std::sqrt(norm));
    for (float& v : e) v *= inv;
    return e;
}

}  // namespace vorenta::diarization
