/*
 * Groups embedding vectors into speakers in two stages. agglomerativeClusters builds an
 * average-linkage dendrogram with a nearest-neighbour chain over distances 1 − dot product. It
 * then cuts the dendrogram by a threshold and by cluster-count bounds. vbhmmResegment refines such
 * labels with a variational HMM, in a space whitened per recording from the initial clusters. Both
 * return labels numbered by first appearance, so equal partitions give equal vectors.
 */
#include "engines/diarization/Clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

namespace vorenta::diarization {

namespace {

double dot(const std::vector<float>& a, const std::vector<float>& b) {
    double s = 0;
    // Stops at the shorter vector; for unit vectors the value is the cosine similarity.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) s += static_cast<double>(a[i]) * b[i];
    return s;
}

struct Merge {
    size_t a, b;
    float distance;
};

size_t findRoot(std::vector<size_t>& parent, size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

double logSumExp(const double* v, size_t n) {
    double m = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) m = std::max(m, v[i]);
    // When every term is −∞, or n is 0, the result is −∞ at once; computing exp(−∞ − (−∞)) would
    // give NaN.
    if (!std::isfinite(m)) return m;
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += std::exp(v[i] - m);
    return m + std::log(s);
}

}  // namespace

std::vector<int> relabelByAppearance(const std::vector<int>& labels) {
    std::map<int, int> map;
    std::vector<int> out(labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        // map.size() is read before the insertion, so a new label takes the next number: {5, 2, 5,
        // 7} becomes {0, 1, 0, 2}.
        auto [it, inserted] = map.emplace(labels[i], static_cast<int>(map.size()));
        out[i] = it->second;
    }
    return out;
}

std::vector<int> agglomerativeClusters(const Vectors& x, double threshold, int minClusters,
                                       int maxClusters) {
    const size_t n = x.size();
    if (n == 0) return {};
    if (n == 1) return {0};
    std::vector<float> d(n * n);
    for (size_t i = 0; i < n; ++i) {
        d[i * n + i] = 0;
        for (size_t j = i + 1; j < n; ++j)
            d[i * n + j] = d[j * n + i] = static_cast<float>(1.0 - dot(x[i], x[j]));
    }
    std::vector<double> size(n, 1.0);
    std::vector<size_t> active(n);
    std::iota(active.begin(), active.end(), 0);
    std::vector<char> alive(n, 1);
    std::vector<size_t> chain;
    std::vector<Merge> merges;
    while (active.size() > 1) {
        // The chain restarts from the first active cluster whenever a merge has emptied it.
        if (chain.empty()) chain.push_back(active.front());
        const size_t a = chain.back();
        size_t best = n;
        float bestD = std::numeric_limits<float>::infinity();
        const size_t previous = chain.size() >= 2 ? chain[chain.size() - 2] : n;
        for (size_t k : active) {
            if (k == a) continue;
            const float v = d[a * n + k];
            // Prefer the previous chain element on ties so that the chain always terminates.
            if (v < bestD || (v == bestD && k == previous)) {
                bestD = v;
                best = k;
            }
        }
        // When the nearest cluster to the chain's tip is the element before it, the two are mutual
        // nearest neighbours, and they merge.
        if (best == previous) {
            // Popping the pair leaves the rest a valid nearest-neighbour chain, because an
            // average-linkage merge never comes closer to another cluster than its nearer part
            // was.
            chain.pop_back();
            chain.pop_back();
            merges.push_back({std::min(a, best), std::max(a, best), bestD});
            // The merged cluster keeps the lower index. Its distances become the size-weighted
            // mean of the two old rows, as average linkage defines them.
            const size_t keep = std::min(a, best), drop = std::max(a, best);
            for (size_t k : active) {
                if (k == keep || k == drop) continue;
                const float v = static_cast<float>(
                    (size[keep] * d[keep * n + k] + size[drop] * d[drop * n + k]) /
                    (size[keep] + size[drop]));
                d[keep * n + k] = d[k * n + keep] = v;
            }
            size[keep] += size[drop];
            alive[drop] = 0;
            std::erase(active, drop);
        } else {
            chain.push_back(best);
        }
    }
    // Average linkage is reducible, so the merges sorted by distance form the dendrogram.
    std::stable_sort(merges.begin(), merges.end(),
                     [](const Merge& l, const Merge& r) { return l.distance < r.distance; });
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    size_t clusters = n;
    // At least one cluster always remains, even when minClusters is 0 or less.
    const size_t floorCount = static_cast<size_t>(std::max(1, minClusters));
    for (const auto& m : merges) {
        if (clusters <= floorCount) break;
        const bool tooMany = maxClusters > 0 && clusters > static_cast<size_t>(maxClusters);
        // Merges past the threshold still apply while there are more than maxClusters clusters; a
        // value of 0 or less means no maximum. With n = 5, threshold 0.5, maxClusters 2 and
        // distances 0.2, 0.4, 0.7, 0.9, three merges apply and 2 clusters remain.
        if (m.distance > threshold && !tooMany) break;
        // Each index of a merge is an original point inside the cluster it stood for, so
        // union-find over points rebuilds the same groups.
        const size_t ra = findRoot(parent, m.a), rb = findRoot(parent, m.b);
        if (ra == rb) continue;
        parent[rb] = ra;
        --clusters;
    }
    std::vector<int> labels(n);
    for (size_t i = 0; i < n; ++i) labels[i] = static_cast<int>(findRoot(parent, i));
    return relabelByAppearance(labels);
}

std::vector<int> vbhmmResegment(const Vectors& x, const std::vector<int>& init,
                                const ClusteringConfig& clustering, const VbxConfig& vbx) {
    const size_t T = x.size();
    if (T == 0) return {};
    const size_t D = x[0].size();
    int S = 0;
    // The speaker count is the largest initial label plus one; init is indexed per vector, so it
    // needs T labels in [0, S).
    for (int l : init) S = std::max(S, l + 1);
    // With a single speaker or empty vectors there is nothing to refine, and the initial labels
    // come back renumbered.
    if (S <= 1 || D == 0) return relabelByAppearance(init);

    // Per-recording PLDA space from the initial clusters: within-speaker variance per dimension
    // becomes 1, the spread of speaker means per dimension is Φ.
    std::vector<double> mu(static_cast<size_t>(S) * D, 0.0), count(S, 0.0), within(D, 0.0),
        global(D, 0.0);
    for (size_t t = 0; t < T; ++t) {
        count[init[t]] += 1;
        for (size_t k = 0; k < D; ++k) {
            mu[init[t] * D + k] += x[t][k];
            global[k] += x[t][k];
        }
    }
    for (size_t k = 0; k < D; ++k) global[k] /= static_cast<double>(T);
    for (int s = 0; s < S; ++s)
        for (size_t k = 0; k < D; ++k) mu[s * D + k] /= std::max(1.0, count[s]);
    for (size_t t = 0; t < T; ++t)
        for (size_t k = 0; k < D; ++k) {
            const double r = x[t][k] - mu[init[t] * D + k];
            within[k] += r * r;
        }
    std::vector<double> scale(D), phi(D, 0.0);
    for (size_t k = 0; k < D; ++k) {
        within[k] = std::max(within[k] / static_cast<double>(T), 1e-6);
        scale[k] = 1.0 / std::sqrt(within[k]);
        for (int s = 0; s < S; ++s) {
            const double m = (mu[s * D + k] - global[k]) * scale[k];
            phi[k] += count[s] * m * m;
        }
        // Φ is the count-weighted variance of the whitened speaker means, floored at 1e-3.
        phi[k] = std::max(phi[k] / static_cast<double>(T), 1e-3);
    }
    std::vector<double> z(T * D);
    for (size_t t = 0; t < T; ++t)
        for (size_t k = 0; k < D; ++k) z[t * D + k] = (x[t][k] - global[k]) * scale[k];

    const double fa = clustering.fa, fb = clustering.fb;
    // Kept below 1 so that log(1 − loop) stays finite. A loop of 0 makes log(loop) −∞, which the
    // max-shifted sums below absorb as a zero term.
    const double loop = std::clamp(vbx.loopProbability, 0.0, 0.999999);
    std::vector<double> gamma(T * S, 0.0), logLik(T * S), pi(S, 1.0 / S);
    // Responsibilities start as the one-hot initial labels, and the speaker priors start uniform.
    for (size_t t = 0; t < T; ++t) gamma[t * S + init[t]] = 1.0;
    std::vector<double> alpha(T * S), beta(T * S), L(static_cast<size_t>(S) * D),
        a(static_cast<size_t>(S) * D);
    std::vector<double> tmp(S);
    for (int iter = 0; iter < std::max(1, vbx.maxIterations); ++iter) {
        // Speaker posteriors q(y_s): diagonal precision L and mean a.
        for (int s = 0; s < S; ++s) {
            double Ns = 0;
            for (size_t t = 0; t < T; ++t) Ns += gamma[t * S + s];
            for (size_t k = 0; k < D; ++k) {
                double F = 0;
                for (size_t t = 0; t < T; ++t) F += gamma[t * S + s] * z[t * D + k];
                // With Ns the soft count and F the first-order statistic of speaker s, each
                // dimension gets L = 1 + Fa/Fb·Ns·Φ and a = Fa/Fb·√Φ·F / L.
                L[s * D + k] = 1.0 + fa / fb * Ns * phi[k];
                a[s * D + k] = fa / fb * std::sqrt(phi[k]) * F / L[s * D + k];
            }
        }
        // Expected log-likelihoods, scaled by Fa (the per-window constant cancels).
        for (int s = 0; s < S; ++s) {
            double c = 0;
            for (size_t k = 0; k < D; ++k)
                c += phi[k] * (1.0 / L[s * D + k] + a[s * D + k] * a[s * D + k]);
            for (size_t t = 0; t < T; ++t) {
                double v = 0;
                for (size_t k = 0; k < D; ++k) v += std::sqrt(phi[k]) * z[t * D + k] * a[s * D + k];
                logLik[t * S + s] = fa * (v - 0.5 * c);
            }
        }
        // Forward-backward in the log domain with transitions loop·δ + (1 − loop)·π.
        std::vector<double> logPi(S);
        // The 1e-300 floor keeps the log finite when a speaker's prior has fallen to zero.
        for (int s = 0; s < S; ++s) logPi[s] = std::log(std::max(pi[s], 1e-300));
        for (int s = 0; s < S; ++s) alpha[s] = logPi[s] + logLik[s];
        for (size_t t = 1; t < T; ++t) {
            const double all = logSumExp(&alpha[(t - 1) * S], S);
            for (int s = 0; s < S; ++s) {
                const double stay = std::log(loop) + alpha[(t - 1) * S + s];
                const double move = std::log(1.0 - loop) + logPi[s] + all;
                const double m = std::max(stay, move);
                // alpha_t(s) = logLik_t(s) + log(loop·e^alpha_{t−1}(s) + (1 − loop)·π_s·Σ
                // e^alpha_{t−1}), computed around the larger of the two terms.
                alpha[t * S + s] =
                    logLik[t * S + s] + m + std::log(std::exp(stay - m) + std::exp(move - m));
            }
        }
        for (int s = 0; s < S; ++s) beta[(T - 1) * S + s] = 0;
        // Runs t from T − 2 down to 0; with a single window the loop does nothing and beta stays
        // 0.
        for (size_t t = T - 1; t-- > 0;) {
            for (int s = 0; s < S; ++s)
                tmp[s] = logPi[s] + logLik[(t + 1) * S + s] + beta[(t + 1) * S + s];
            const double all = logSumExp(tmp.data(), S);
            for (int s = 0; s < S; ++s) {
                const double stay =
                    std::log(loop) + logLik[(t + 1) * S + s] + beta[(t + 1) * S + s];
                const double move = std::log(1.0 - loop) + all;
                const double m = std::max(stay, move);
                beta[t * S + s] = m + std::log(std::exp(stay - m) + std::exp(move - m));
            }
        }
        double change = 0;
        std::vector<double> Nsum(S, 0.0);
        for (size_t t = 0; t < T; ++t) {
            for (int s = 0; s < S; ++s) tmp[s] = alpha[t * S + s] + beta[t * S + s];
            const double norm = logSumExp(tmp.data(), S);
            for (int s = 0; s < S; ++s) {
                // gamma is the normalised product of the forward and backward terms; change
                // records its largest shift in this pass.
                const double g = std::exp(tmp[s] - norm);
                change = std::max(change, std::abs(g - gamma[t * S + s]));
                gamma[t * S + s] = g;
                Nsum[s] += g;
            }
        }
        for (int s = 0; s < S; ++s) pi[s] = Nsum[s] / static_cast<double>(T);
        // At least one pass always runs, and convergence is judged on gamma alone.
        if (change < vbx.convergenceTolerance) break;
    }
    std::vector<int> labels(T);
    for (size_t t = 0; t < T; ++t) {
        int best = 0;
        for (int s = 1; s < S; ++s)
            if (gamma[t * S + s] > gamma[t * S + best]) best = s;
        labels[t] = best;
    }
    return relabelByAppearance(labels);
}

}  // namespace vorenta::diarization
