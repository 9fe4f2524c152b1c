/*
 * Re-checks the speaker of each transcript row against a fresh embedding of its audio.
 * majorSpeakers builds per-speaker statistics once, before any row changes, so every row is
 * compared against the same speaker means. bestMajorSpeaker and bestRegisteredSpeaker propose
 * alternatives, and decideWithPriorSpeakers or decideWithoutPriorSpeakers, chosen by the context's
 * flag, pick one and write id, name and confidence into the row. A last pass recomputes the
 * confidence of unregistered speakers' rows against means taken after the reassignment.
 * resolveAudioURL chooses which audio file to decode.
 */
#include "core/SpeakerReevaluation.h"

#include <algorithm>
#include <set>

#include "model/MediaTime.h"
#include "model/TranscriptionSettings.h"

namespace vorenta {

namespace {

// The shortest row worth re-embedding: shorter audio gives no usable voice print.
constexpr double kMinReembedSeconds = 0.3;

}  // namespace

std::map<std::string, SpeakerStat> speakerStats(const std::vector<SpeakerSegment>& rows) {
    std::map<std::string, SpeakerStat> stats;
    for (const auto& row : rows) {
        // stats[] creates the entry on first sight; the display name is overwritten by each row,
        // so the last row's name wins.
        auto& s = stats[row.speakerID];
        s.displayName = row.speakerDisplayName;
        ++s.segmentCount;
        if (!row.embedding.empty()) s.embeddings.push_back(row.embedding);
    }
    for (auto& [id, s] : stats) {
        // The mean's size comes from the first embedding; a speaker without embedded rows keeps an
        // empty average.
        if (!s.embeddings.empty())
            s.averageEmbedding = meanEmbedding(s.embeddings, s.embeddings.front().size());
    }
    return stats;
}

std::map<std::string, SpeakerStat> majorSpeakers(const std::vector<SpeakerSegment>& rows) {
    std::map<std::string, double> time;
    double total = 0;
    for (const auto& row : rows) {
        const double d = row.endTime - row.startTime;
        // Rows with zero or negative duration add nothing, neither to their speaker nor to the
        // total.
        if (d > 0) {
            time[row.speakerID] += d;
            total += d;
        }
    }
    std::map<std::string, SpeakerStat> majors;
    // Written as !(total > 0) so that a NaN total also returns no majors.
    if (!(total > 0)) return majors;
    for (auto& [id, stat] : speakerStats(rows)) {
        // time[id] is 0 for a speaker whose rows all had non-positive duration. Example: 12 s out
        // of 60 s is a share of 0.2, which reaches the 20 % bar.
        const double share = time[id] / total;
        if (share >= kMajorSpeakerMinRatio && !stat.averageEmbedding.empty())
            majors.emplace(id, std::move(stat));
    }
    return majors;
}

std::optional<SpeakerCandidate> bestMajorSpeaker(const Embedding& embedding,
                                                 const std::string& ownID,
                                                 const std::map<std::string, SpeakerStat>& majors) {
    std::optional<SpeakerCandidate> best;
    for (const auto& [id, stat] : majors) {
        if (id == ownID) continue;
        const float c = cosineSimilarity(embedding, stat.averageEmbedding);
        // The strict comparison keeps the first of tied speakers in id order.
        if (!best || c > best->score) best = SpeakerCandidate{id, stat.displayName, c};
    }
    // Only the single best is tested against the threshold; a lower-scoring speaker is never
    // returned in its place.
    if (best && best->score >= kMajorSpeakerMatchThreshold) return best;
    return std::nullopt;
}

std::optional<SpeakerCandidate> bestRegisteredSpeaker(const Embedding& embedding,
                                                      const std::string& ownID, double duration,
                                                      const std::vector<SpeakerProfile>& profiles,
                                                      const std::vector<Embedding>& cohort) {
    std::vector<SpeakerProfile> candidates;
    for (const auto& p : profiles)
        if (!p.embedding.empty()) candidates.push_back(p);
    if (duration < kShortUtteranceDurationThreshold) {
        // Normalised scores of very short rows are too noisy; only a clear plain match counts.
        std::optional<SpeakerCandidate> best;
        for (const auto& p : candidates) {
            if (p.id == ownID) continue;
            const float c = cosineSimilarity(embedding, p.embedding);
            if (!best || c > best->score) best = SpeakerCandidate{p.id, p.displayName, c};
        }
        if (best && best->score >= kMajorSpeakerMatchThreshold) return best;
        return std::nullopt;
    }
    // The row's own id is passed as the excluded candidate, so a row is never "moved" to itself.
    auto m = cohortNormalizedMatch(embedding, candidates, ownID, cohort, kMpMatchThreshold,
                                   kMajorSpeakerMatchThreshold, kMpCosineFloor);
    if (!m) return std::nullopt;
    return SpeakerCandidate{m->candidate.id, m->candidate.displayName, m->score};
}

namespace {

void assign(SpeakerSegment& row, const SpeakerCandidate& c, float confidence) {
    row.speakerID = c.id;
    row.speakerDisplayName = c.displayName;
    row.confidence = confidence;
}

void decideWithPriorSpeakers(SpeakerSegment& row, const Embedding& e, double duration,
                             const std::map<std::string, SpeakerStat>& majors,
                             const ReevaluationContext& ctx) {
    const std::string own = row.speakerID;
    auto major = majors.find(own);
    if (major != majors.end()) {
        const float ownScore = cosineSimilarity(e, major->second.averageEmbedding);
        // Confidence starts as the similarity to the row's own speaker mean, clamped at 0, and
        // stays so unless another candidate takes the row.
        row.confidence = std::max(ownScore, 0.0f);
        // A row that fits its own major speaker closely enough is kept without looking further.
        if (ownScore >= kConfidenceRedThreshold) return;
        // Registered speakers are tried first; a major speaker is consulted only when no
        // registered one beats the own score. Example: own 0.5, registered 0.6 moves the row to
        // the registered speaker with confidence 0.6, even if some major speaker would score 0.9.
        if (auto r = bestRegisteredSpeaker(e, own, duration, ctx.knownProfiles, ctx.cohort);
            r && r->score > ownScore) {
            assign(row, *r, r->score);
        } else if (auto m = bestMajorSpeaker(e, own, majors); m && m->score > ownScore) {
            assign(row, *m, m->score);
        }
        return;
    }
    // The row's speaker is not major: any acceptable registered match takes it, else any
    // acceptable major match, with no comparison to the current speaker; otherwise speaker and
    // confidence stay as they were.
    if (auto r = bestRegisteredSpeaker(e, own, duration, ctx.knownProfiles, ctx.cohort)) {
        assign(row, *r, r->score);
    } else if (auto m = bestMajorSpeaker(e, own, majors)) {
        assign(row, *m, m->score);
    }
}

void decideWithoutPriorSpeakers(SpeakerSegment& row, const Embedding& e,
                                const std::map<std::string, SpeakerStat>& majors,
                                const ReevaluationContext& ctx) {
    // The registered match is not told the row's own id here, so it may return the row's current
    // speaker.
    auto r = cohortNormalizedMatch(e, ctx.knownProfiles, std::nullopt, ctx.cohort,
                                   kMpMatchThreshold, kMajorSpeakerMatchThreshold, kMpCosineFloor);
    auto m = bestMajorSpeaker(e, row.speakerID, majors);
    if (r) {
        // The comparison with the major candidate uses the plain cosine to the profile, not the
        // match's normalised score; a tie goes to the registered speaker.
        const float rc = cosineSimilarity(e, r->candidate.embedding);
        if (!m || rc >= m->score) {
            assign(row, {r->candidate.id, r->candidate.displayName, rc}, rc);
            return;
        }
    }
    if (m) assign(row, *m, m->score);
}

}  // namespace

void reassignSpeakers(std::vector<SpeakerSegment>& rows, const std::filesystem::path& audioFile,
                      const ReevaluationContext& ctx, RunAudio& audio,
                      DiarizationService& diarizer) {
    if (rows.empty() || ctx.cancel.load()) return;
    // Computed from the rows as they are on entry; the reassignments below do not update the
    // majors.
    const auto majors = majorSpeakers(rows);

    for (auto& row : rows) {
        if (ctx.cancel.load()) break;
        const double duration = row.endTime - row.startTime;
        // Hand-edited rows are never touched; short rows keep their old embedding and speaker.
        if (row.isSpeakerManuallyEdited || duration < kMinReembedSeconds) continue;
        std::vector<float> samples;
        try {
            // The row's own start and duration are used as positions in audioFile.
            samples = audio.decodeMonoPCM(
                audioFile, MediaTimeRange::fromSeconds(row.startTime, duration), 16000);
        } catch (const std::exception&) {
            continue;  // one undecodable row must not stop the others
        }
        Embedding e = diarizer.extractEmbedding(samples);
        if (e.empty()) continue;
        // The fresh embedding is stored before the decision, so the confidence pass below uses it.
        row.embedding = e;
        if (ctx.priorKnownSpeaker)
            decideWithPriorSpeakers(row, e, duration, majors, ctx);
        else
            decideWithoutPriorSpeakers(row, e, majors, ctx);
    }

    std::set<std::string> registered;
    for (const auto& p : ctx.knownProfiles) registered.insert(p.id);
    std::map<std::string, std::vector<Embedding>> bySpeaker;
    for (const auto& row : rows)
        if (!row.embedding.empty()) bySpeaker[row.speakerID].push_back(row.embedding);
    std::map<std::string, Embedding> means;
    // Means are grouped by each row's speaker after reassignment; every list here has at least one
    // embedding, so front() exists.
    for (const auto& [id, list] : bySpeaker) means[id] = meanEmbedding(list, list.front().size());
    for (auto& row : rows) {
        // Rows of registered speakers keep the confidence set in the decision step.
        if (row.isSpeakerManuallyEdited || registered.count(row.speakerID) || row.embedding.empty())
            continue;
        // means[...] already holds an entry for every row reaching here, since its non-empty
        // embedding put its speaker into bySpeaker.
        row.confidence = std::max(0.0f, cosineSimilarity(row.embedding, means[row.speakerID]));
    }
}

std::filesystem::path resolveAudioURL(const std::filesystem::path& file,
                                      const std::optional<std::filesystem::path>& playbackFile) {
    std::error_code ec;
    // The error_code overload does not throw; an error counts as "does not exist". When neither
    // file exists, `file` is returned unchanged.
    if (std::filesystem::exists(file, ec)) return file;
    if (playbackFile && std::filesystem::exists(*playbackFile, ec)) return *playbackFile;
    return file;
}

}  // namespace vorenta
