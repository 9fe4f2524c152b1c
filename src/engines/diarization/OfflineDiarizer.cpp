#include "engines/diarization/OfflineDiarizer.h"

#include <algorithm>
#include <cmath>

#include "engines/diarization/Clustering.h"
#include "engines/diarization/SpeakerEmbedding.h"
#include "engines/diarization/SpeechActivity.h"
#include "platform/Error.h"

namespace vorenta::diarization {

namespace {

struct Window {
    size_t region;
    size_t begin, end;  // frames
    double centre;
    std::vector<float> embedding;
};

void normalise(std::vector<float>& v) {
    double n = 0;
    for (float x : v) n += static_cast<double>(x) * x;
    if (n <= 1e-20) return;
    const float inv = static_cast<float>(1.0 / std::sqrt(n));
    for (float& x : v) x *= inv;
}

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1.0;
}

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

OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config) : config_(config) {}

void OfflineDiarizerManager::prepareModels(const std::filesystem::path& folder) {
    params_ = loadEngineParameters(folder);
}

void OfflineDiarizerManager::prepareDefaultModels() {
    params_ = EngineParameters{};
}

const EngineParameters& OfflineDiarizerManager::parameters() const {
    if (!params_) throw VorentaError("Diarization", -3, "話者分離モデルが準備されていません");
    return *params_;
}

std::vector<OfflineSegment> OfflineDiarizerManager::process(const std::vector<float>& samples) {
    const EngineParameters& p = parameters();
    const FrameFeatures f = features_.extract(samples.data(), samples.size());
    const auto regions = speechRegions(f, p.speech, config_.segmentation);
    if (regions.empty()) return {};
    std::vector<unsigned char> speech(f.count, 0);
    for (const auto& r : regions) std::fill(speech.begin() + r.begin, speech.begin() + r.end, 1);
    const FrameStatistics stats(f, speech);

    const auto frames = [](double s) {
        return std::max<size_t>(1, std::lround(s / kFrameSeconds));
    };
    const size_t W = frames(p.clustering.windowSeconds);
    const size_t step = frames(p.clustering.stepSeconds);
    const size_t minSpeech = frames(p.clustering.minWindowSpeech);
    std::vector<Window> windows;
    std::vector<float> raw;
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        const auto& r = regions[ri];
        const size_t len = r.end - r.begin;
        std::vector<size_t> starts;
        if (len <= W) {
            starts.push_back(r.begin);
        } else {
            for (size_t s = r.begin; s + W <= r.end; s += step) starts.push_back(s);
            if (starts.back() + W < r.end) starts.push_back(r.end - W);
        }
        for (size_t s : starts) {
            const size_t e = std::min(r.end, s + W);
            // A short region is described by all of its frames, however few.
            if (!stats.statistics(s, e, std::min(minSpeech, e - s), p.embedding.mean, raw))
                continue;
            auto emb = embedStatistics(p.embedding, raw);
            if (emb.empty()) continue;
            windows.push_back({ri, s, e, 0.5 * static_cast<double>(s + e), std::move(emb)});
        }
    }
    if (windows.empty()) return {};

    // Centre on the recording so the clustering sees what distinguishes its own speakers.
    const size_t D = windows[0].embedding.size();
    std::vector<float> mean(D, 0.0f);
    for (const auto& w : windows)
        for (size_t k = 0; k < D; ++k)
            mean[k] += w.embedding[k] / static_cast<float>(windows.size());
    Vectors centred(windows.size()), unit(windows.size()), rawEmb(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        rawEmb[i] = windows[i].embedding;
        centred[i].resize(D);
        for (size_t k = 0; k < D; ++k) centred[i][k] = windows[i].embedding[k] - mean[k];
        unit[i] = centred[i];
        normalise(unit[i]);
    }
    // The agglomerative stage is quadratic; long recordings enter it with every k-th window and
    // the rest join the nearest resulting cluster.
    const size_t stride =
        (windows.size() + p.clustering.maxAgglomerative - 1) / p.clustering.maxAgglomerative;
    Vectors subset;
    for (size_t i = 0; i < unit.size(); i += stride) subset.push_back(unit[i]);
    const auto& cc = config_.clustering;
    const int maxClusters = cc.numSpeakers > 0 ? cc.numSpeakers : cc.maxSpeakers;
    const int minClusters = cc.numSpeakers > 0 ? cc.numSpeakers : cc.minSpeakers;
    const auto subLabels = agglomerativeClusters(subset, cc.threshold, minClusters, maxClusters);
    std::vector<int> labels(unit.size());
    {
        const auto c = centroids(subset, subLabels);
        for (size_t i = 0; i < unit.size(); ++i) {
            int best = 0;
            double bestCos = -2;
            for (size_t s = 0; s < c.size(); ++s) {
                const double v = cosine(unit[i], c[s]);
                if (v > bestCos) {
                    bestCos = v;
                    best = static_cast<int>(s);
                }
            }
            labels[i] = best;
        }
        labels = relabelByAppearance(labels);
    }
    labels = vbhmmResegment(centred, labels, cc, config_.vbx);

    // Clusters whose voices are alike without the recording's centring are one speaker split by
    // the centring (a recording of one voice has nothing but noise left after it).
    if (cc.numSpeakers <= 0) {
        for (bool merged = true; merged;) {
            merged = false;
            const auto c = centroids(rawEmb, labels);
            int S = static_cast<int>(c.size());
            if (cc.minSpeakers > 0 && S <= cc.minSpeakers) break;
            double best = p.clustering.mergeCosine;
            int ba = -1, bb = -1;
            for (int a = 0; a < S; ++a)
                for (int b = a + 1; b < S; ++b)
                    if (double v = cosine(c[a], c[b]); v >= best) {
                        best = v;
                        ba = a;
                        bb = b;
                    }
            if (ba >= 0) {
                for (int& l : labels)
                    if (l == bb) l = ba;
                labels = relabelByAppearance(labels);
                merged = true;
            }
        }
    }

    // Every speech frame takes the label of the window of its region with the nearest centre.
    std::vector<int> frameLabel(f.count, -1);
    size_t wi = 0;
    for (size_t ri = 0; ri < regions.size(); ++ri) {
        const size_t first = wi;
        while (wi < windows.size() && windows[wi].region == ri) ++wi;
        const size_t last = wi;
        for (size_t t = regions[ri].begin; t < regions[ri].end; ++t) {
            size_t best = first < last ? first : 0;
            double bestD = 1e300;
            if (first < last) {
                for (size_t k = first; k < last; ++k) {
                    const double d = std::abs(windows[k].centre - (static_cast<double>(t) + 0.5));
                    if (d < bestD) {
                        bestD = d;
                        best = k;
                    }
                }
            } else {
                // A region without a usable window follows the nearest window in time.
                for (size_t k = 0; k < windows.size(); ++k) {
                    const double d = std::abs(windows[k].centre - static_cast<double>(t));
                    if (d < bestD) {
                        bestD = d;
                        best = k;
                    }
                }
            }
            frameLabel[t] = labels[best];
        }
    }
    const double duration = static_cast<double>(samples.size()) / kSampleRate;
    std::vector<OfflineSegment> segments;
    std::vector<int> segLabel;
    // Pauses between words of one turn are not turn ends: the speaker's segments are joined
    // across pauses up to the longer of the minimum speech-off and the turn-pause duration.
    const double minOff =
        std::max(config_.segmentation.minSpeechOff, p.clustering.turnPauseSeconds);
    for (size_t t = 0; t < f.count;) {
        if (frameLabel[t] < 0) {
            ++t;
            continue;
        }
        size_t e = t;
        while (e < f.count && frameLabel[e] == frameLabel[t]) ++e;
        const double start = static_cast<double>(t) * kFrameSeconds;
        const double end = std::min(duration, static_cast<double>(e) * kFrameSeconds);
        const int l = frameLabel[t];
        if (!segLabel.empty() && segLabel.back() == l &&
            start - segments.back().endSeconds < minOff) {
            segments.back().endSeconds = static_cast<float>(end);
        } else if (end > start) {
            segments.push_back({"speaker_" + std::to_string(l), static_cast<float>(start),
                                static_cast<float>(end)});
            segLabel.push_back(l);
        }
        t = e;
    }
    return segments;
}

}  // namespace vorenta::diarization
