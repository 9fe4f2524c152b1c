/*
 * Runs the online diarization: process() splits 16 kHz samples into coarse frames of
 * frameDuration_, embeds the speech around each, centres those embeddings on the call's mean, and
 * gives each frame to the nearest running centroid or, after enough far frames, to a new speaker.
 * Centroids (sums of unit vectors) and per-frame activity rows accumulate across process() calls
 * until reset(), and each call ends by absorbing brief speakers. timeline() turns each speaker's
 * activity column into segments through activitySegments, which applies hysteresis, padding, gap
 * merging and a minimum duration.
 */
#include "engines/diarization/OnlineDiarizer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engines/diarization/Clustering.h"
#include "engines/diarization/SpeakerEmbedding.h"
#include "engines/diarization/SpeechActivity.h"
#include "platform/Error.h"

namespace vorenta::diarization {

namespace {

// The first argument must be unit length and the second may be a raw sum: dividing the dot product
// by the sum's norm alone then gives their cosine. Runs over the shorter length; -1 when the sum
// is zero.
double cosine(const std::vector<float>& unit, const std::vector<float>& sum) {
    double ab = 0, bb = 0;
    for (size_t i = 0; i < unit.size() && i < sum.size(); ++i) {
        ab += static_cast<double>(unit[i]) * sum[i];
        bb += static_cast<double>(sum[i]) * sum[i];
    }
    return bb > 0 ? ab / std::sqrt(bb) : -1.0;
}

}  // namespace

// Hysteresis: activity at or above onset opens a span, activity below offset closes it, so values
// between the two keep the current state. Spans are in frame units.
std::vector<TimelineSegment> activitySegments(const std::vector<float>& activity,
                                              const TimelineConfig& c, double frameDuration,
                                              const std::string& label) {
    struct Span {
        double start, end;
    };
    std::vector<Span> spans;
    bool on = false;
    size_t begin = 0;
    for (size_t i = 0; i < activity.size(); ++i) {
        if (!on && activity[i] >= c.onset) {
            on = true;
            begin = i;
        } else if (on && activity[i] < c.offset) {
            on = false;
            spans.push_back({static_cast<double>(begin), static_cast<double>(i)});
        }
    }
    // A span still open at the last frame closes at the end of the activity.
    if (on) spans.push_back({static_cast<double>(begin), static_cast<double>(activity.size())});
    // Paddings and gaps are converted from seconds to frames; padding can push a start below 0.
    const double padOn = c.onsetPadding / frameDuration, padOff = c.offsetPadding / frameDuration;
    std::vector<Span> merged;
    for (auto s : spans) {
        s.start -= padOn;
        s.end += padOff;
        // Example: minDurationOff 0.1 s with frameDuration 0.05 s is 2 frames, so a padded span
        // ending at 10 and the next starting at 11 (gap 1) merge.
        if (!merged.empty() && s.start - merged.back().end < c.minDurationOff / frameDuration)
            merged.back().end = std::max(merged.back().end, s.end);
        else
            merged.push_back(s);
    }
    std::vector<TimelineSegment> out;
    for (const auto& s : merged)
        if ((s.end - s.start) * frameDuration >= c.minDurationOn)
            out.push_back({s.start, s.end, frameDuration, label});
    return out;
}

OnlineDiarizer::OnlineDiarizer(TimelineConfig timeline, EngineParameters params)
    : config_(timeline),
      params_(std::move(params)),
      frameDuration_(timeline.frameDuration > 0 ? timeline.frameDuration
                                                : params_.clustering.onlineFrameSeconds) {
    config_.validate();
}

void OnlineDiarizer::reset() {
    // Clears only the accumulated state; configuration and parameters stay.
    centroids_.clear();
    activity_.clear();
}

void OnlineDiarizer::process(const std::vector<float>& samples, int sourceRate) {
    if (sourceRate != kSampleRate)
        throw VorentaError(
            "Diarization", -4,
            "話者分離は 16000 Hz の音声だけを扱えます（" + std::to_string(sourceRate) + " Hz）");
    const FrameFeatures f = features_.extract(samples.data(), samples.size());
    // Speech detection uses a default SegmentationConfig here, not one passed in.
    const SegmentationConfig seg;
    const auto prob = speechProbabilities(f, params_.speech, seg);
    std::vector<unsigned char> speech(f.count, 0);
    for (const auto& r : speechRegions(f, params_.speech, seg))
        std::fill(speech.begin() + r.begin, speech.begin() + r.end, 1);
    const FrameStatistics stats(f, speech);
    const ClusteringParams& cp = params_.clustering;
    // Feature frames per online frame, rounded and at least 1; if the ratio is 8 and f.count is
    // 100, frames = 13 and the last covers feature frames 96..99.
    const size_t per = std::max<size_t>(1, std::lround(frameDuration_ / kFrameSeconds));
    const size_t half = std::max<size_t>(1, std::lround(cp.windowSeconds / kFrameSeconds / 2));
    const size_t minSpeech = std::max<size_t>(1, std::lround(cp.minOnlineSpeech / kFrameSeconds));
    const size_t confirm =
        std::max<size_t>(1, std::lround(cp.newSpeakerConfirmSeconds / frameDuration_));
    const size_t frames = (f.count + per - 1) / per;
    // Rows of this call are appended after those of earlier calls, so frame indices continue
    // across calls until reset().
    const size_t first = activity_.size();
    activity_.resize(first + frames);

    // Every frame's embedding first, so that all of them can be centred on the recording's mean:
    // what every frame shares (channel, steady noise) then no longer pulls voices together.
    std::vector<double> frameProb(frames, 0.0);
    std::vector<unsigned char> frameSpeech(frames, 0);
    Vectors emb(frames);
    std::vector<double> mean;
    size_t embedded = 0;
    std::vector<float> raw;
    for (size_t j = 0; j < frames; ++j) {
        const size_t b = j * per, e = std::min(f.count, b + per);
        double p = 0;
        size_t sp = 0;
        for (size_t t = b; t < e; ++t) {
            p += prob[t];
            sp += speech[t];
        }
        // Average speech probability over the feature frames; any speech frame at all marks the
        // online frame as speech.
        frameProb[j] = p / static_cast<double>(e - b);
        frameSpeech[j] = sp > 0;
        if (sp == 0) continue;
        const size_t centre = (b + e) / 2;
        // Embedding window of about windowSeconds centred on the frame, clamped to the recording's
        // feature frames.
        const size_t wb = centre > half ? centre - half : 0, we = std::min(f.count, centre + half);
        if (stats.statistics(wb, we, minSpeech, params_.embedding.mean, raw))
            emb[j] = embedStatistics(params_.embedding, raw);
        if (emb[j].empty()) continue;
        // The mean is summed only over frames that were embedded; the division by `embedded` comes
        // below.
        if (mean.empty()) mean.assign(emb[j].size(), 0.0);
        for (size_t k = 0; k < emb[j].size(); ++k) mean[k] += emb[j][k];
        ++embedded;
    }
    for (auto& v : emb) {
        if (v.empty()) continue;
        double n = 0;
        for (size_t k = 0; k < v.size(); ++k) {
            v[k] -= static_cast<float>(mean[k] / static_cast<double>(embedded));
            n += static_cast<double>(v[k]) * v[k];
        }
        // A vector that vanishes after centring is cleared and treated like a frame too short to
        // embed: with one embedded frame in the call, that frame equals the mean.
        if (n <= 1e-20) {
            v.clear();
            continue;
        }
        for (float& x : v) x = static_cast<float>(x / std::sqrt(n));
    }
    const double newSpeaker = cp.newSpeakerThreshold;

    std::vector<size_t> pending;  // frames far from every centroid, in order
    std::vector<float> pendingSum;
    int current = -1;
    for (size_t j = 0; j < frames; ++j) {
        auto& act = activity_[first + j];
        // Each row is sized to the speakers known at this frame, so rows of earlier frames can be
        // shorter; readers check the row size.
        act.assign(centroids_.size(), 0.0f);
        if (!frameSpeech[j]) continue;
        const float p = static_cast<float>(frameProb[j]);
        if (emb[j].empty()) {
            // Too little speech around the frame to tell the voice: it stays with the speaker
            // heard last.
            if (current >= 0) act[current] = p;
            continue;
        }
        int best = -1;
        double bestCos = -2;
        for (size_t s = 0; s < centroids_.size(); ++s)
            if (double v = cosine(emb[j], centroids_[s]); v > bestCos) {
                bestCos = v;
                best = static_cast<int>(s);
            }
        // A match clears any pending far frames and adds the unit embedding to the centroid's sum.
        if (best >= 0 && bestCos >= newSpeaker) {
            pending.clear();
            pendingSum.clear();
            for (size_t k = 0; k < emb[j].size(); ++k) centroids_[best][k] += emb[j][k];
            current = best;
            act[best] = p;
            continue;
        }
        // A frame far from every centroid is held as pending; non-speech and unembedded frames
        // between far frames leave the pending set alone.
        pending.push_back(first + j);
        if (pendingSum.empty()) pendingSum.assign(emb[j].size(), 0.0f);
        for (size_t k = 0; k < emb[j].size(); ++k) pendingSum[k] += emb[j][k];
        if (best >= 0) act[best] = p;  // provisional
        // A new speaker is confirmed when no speaker exists yet (the first embedded frame founds
        // speaker 0) or once `confirm` far frames are pending.
        if (centroids_.empty() || pending.size() >= confirm) {
            // A new voice: the frames that announced it move to it.
            centroids_.push_back(pendingSum);
            const size_t s = centroids_.size() - 1;
            // Each pending frame's provisional activity is cleared and its largest value moves to
            // the new speaker; a frame with none takes the current frame's probability.
            for (size_t k : pending) {
                auto& a = activity_[k];
                float v = 0;
                for (float& x : a) v = std::max(v, std::exchange(x, 0.0f));
                a.resize(centroids_.size(), 0.0f);
                a[s] = v > 0 ? v : p;
            }
            activity_[first + j].resize(centroids_.size(), 0.0f);
            activity_[first + j][s] = p;
            pending.clear();
            pendingSum.clear();
            current = static_cast<int>(s);
        }
    }
    absorbBriefSpeakers();
}

void OnlineDiarizer::absorbBriefSpeakers() {
    // Minimum speaker time converted to online frames, rounded.
    const size_t minFrames =
        static_cast<size_t>(std::lround(params_.clustering.minSpeakerSeconds / frameDuration_));
    for (;;) {
        const size_t S = centroids_.size();
        std::vector<size_t> heard(S, 0);
        for (const auto& a : activity_)
            for (size_t s = 0; s < a.size() && s < S; ++s) heard[s] += a[s] > 0 ? 1 : 0;
        size_t brief = S;
        for (size_t s = 0; s < S; ++s)
            if (heard[s] < minFrames && (brief == S || heard[s] < heard[brief])) brief = s;
        if (brief == S || S < 2) return;
        // The other speaker whose voice is nearest takes the brief one's frames.
        std::vector<float> unit = centroids_[brief];
        double n = 0;
        for (float x : unit) n += static_cast<double>(x) * x;
        for (float& x : unit) x = static_cast<float>(x / std::sqrt(std::max(n, 1e-20)));
        size_t target = S;
        double bestCos = -2;
        for (size_t s = 0; s < S; ++s)
            if (s != brief)
                if (const double v = cosine(unit, centroids_[s]); v > bestCos) {
                    bestCos = v;
                    target = s;
                }
        // The sums are merged and the brief speaker's slot erased, so every later speaker index
        // shifts down by one and timeline() labels follow the new positions.
        for (size_t k = 0; k < unit.size(); ++k) centroids_[target][k] += centroids_[brief][k];
        centroids_.erase(centroids_.begin() + static_cast<long>(brief));
        for (auto& a : activity_) {
            if (brief >= a.size()) continue;
            // A frame keeps the stronger of the two activities for the target speaker.
            if (target < a.size()) a[target] = std::max(a[target], a[brief]);
            a.erase(a.begin() + static_cast<long>(brief));
        }
    }
}

std::vector<SpeakerTimeline> OnlineDiarizer::timeline(double totalDuration) const {
    // Frames are limited to the requested duration: totalDuration 10.02 s with frameDuration 0.05
    // s gives ceil(200.4) = 201, capped at the frames recorded.
    const size_t total =
        std::min(activity_.size(),
                 static_cast<size_t>(std::max(0.0, std::ceil(totalDuration / frameDuration_))));
    std::vector<SpeakerTimeline> out;
    for (size_t s = 0; s < centroids_.size(); ++s) {
        std::vector<float> a(total, 0.0f);
        for (size_t j = 0; j < total; ++j)
            if (s < activity_[j].size()) a[j] = activity_[j][s];
        // Labels are the speaker's current index, e.g. "speaker_0".
        SpeakerTimeline t{"speaker_" + std::to_string(s), {}};
        t.segments = activitySegments(a, config_, frameDuration_, t.label);
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace vorenta::diarization
