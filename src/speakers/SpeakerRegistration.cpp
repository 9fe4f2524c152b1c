/*
 * Turns chosen transcript speakers into stored voice profiles and edits that list, keeping memory
 * and the store in step. planSpeakerRegistration groups rows by display name, averages each
 * group's embeddings after dropping low-similarity outliers, and then renames, keeps or appends
 * against the profiles so far. registerSpeaker, renameProfile and deleteProfile each run their
 * change inside SpeakerStore::updateProfiles, so it acts on the stored list, and then set
 * knownProfiles to the list returned. When the save fails, rename and delete keep their in-memory
 * edit, while registration leaves knownProfiles untouched. applyNameEdits only relabels rows.
 */
#include "speakers/SpeakerRegistration.h"

#include <algorithm>

#include "model/SpeakerMatching.h"
#include "platform/Graphemes.h"
#include "platform/Uuid.h"

namespace vorenta {

namespace {

// The checked rows sharing one display name, with their non-empty embeddings.
struct Group {
    std::string displayName;
    std::vector<Embedding> embeddings;
};

// Drops embeddings far from the group's mean: a row whose speaker was mislabelled would
// otherwise pull the registered voice towards someone else.
std::vector<Embedding> withoutOutliers(const std::vector<Embedding>& embeddings,
                                       const Embedding& mean) {
    // Fewer than four embeddings give quartiles too coarse to judge, so all are kept.
    if (embeddings.size() < 4) return embeddings;
    std::vector<float> sims;
    sims.reserve(embeddings.size());
    for (const auto& e : embeddings) sims.push_back(cosineSimilarity(e, mean));
    std::vector<float> sorted = sims;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // With n = 8, q1 is sorted[2] and q3 is sorted[6]. If these are 0.80 and 0.90, the bound is
    // 0.80 − 0.15 = 0.65 and lower similarities are dropped. Only the low side is cut, because
    // being close to the mean is never suspicious.
    const float q1 = sorted[n / 4];
    const float q3 = sorted[3 * n / 4];
    const float lower = q1 - 1.5f * (q3 - q1);
    std::vector<Embedding> kept;
    for (size_t i = 0; i < embeddings.size(); ++i)
        if (sims[i] >= lower) kept.push_back(embeddings[i]);
    return kept;
}

}  // namespace

RegistrationPlan planSpeakerRegistration(const std::vector<SpeakerSegment>& rows,
                                         const std::set<std::string>& speakers,
                                         const std::map<std::string, std::string>& names,
                                         float matchThreshold, float updateThreshold,
                                         std::vector<SpeakerProfile> stored) {
    std::vector<Group> groups;
    for (const auto& r : rows) {
        if (!speakers.count(r.speakerDisplayName)) continue;
        // A linear search keeps the groups in order of first appearance.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.displayName == r.speakerDisplayName;
        });
        if (it == groups.end()) {
            groups.push_back({r.speakerDisplayName, {}});
            it = groups.end() - 1;
        }
        // The group exists even without any embedding, so it can end up in `skipped`.
        if (!r.embedding.empty()) it->embeddings.push_back(r.embedding);
    }

    RegistrationPlan plan;
    plan.profiles = std::move(stored);
    for (const auto& g : groups) {
        auto named = names.find(g.displayName);
        const std::string name = named != names.end() ? named->second : g.displayName;
        const Embedding mean = g.embeddings.empty()
                                   ? Embedding{}
                                   : meanEmbedding(g.embeddings, g.embeddings[0].size());
        // The mean is taken a second time, over only the embeddings the filter kept.
        const Embedding voice = mean.empty() ? Embedding{}
                                             : meanEmbedding(withoutOutliers(g.embeddings, mean),
                                                             g.embeddings[0].size());
        if (voice.empty()) {
            plan.skipped.push_back(g.displayName);
            continue;
        }
        // `best` equal to the size means no profile is available to compare.
        size_t best = plan.profiles.size();
        // Below any cosine, so the first profile is taken whenever one exists.
        float bestSim = -2.0f;
        for (size_t i = 0; i < plan.profiles.size(); ++i) {
            const float s = cosineSimilarity(plan.profiles[i].embedding, voice);
            if (s > bestSim) bestSim = s, best = i;  // the first one wins a tie
        }
        // A near-identical voice is renamed in place; its id and stored embedding are not
        // refreshed with this voice.
        if (best < plan.profiles.size() && bestSim >= updateThreshold) {
            plan.profiles[best].displayName = name;
            plan.outcomes.push_back(
                {g.displayName, name, RegistrationOutcome::Kind::renamed, plan.profiles[best].id});
        } else if (best < plan.profiles.size() && bestSim >= matchThreshold &&
                   plan.profiles[best].displayName == name) {
            // Similar enough, under the update threshold, and already under this name: nothing to
            // write for this group.
            plan.outcomes.push_back({g.displayName, name, RegistrationOutcome::Kind::unchanged,
                                     plan.profiles[best].id});
        } else {
            // Also reached when the closest voice matches under another name, giving that voice a
            // second profile. Later groups are then compared against this new entry too.
            plan.profiles.push_back({makeUuid(), name, voice});
            plan.outcomes.push_back(
                {g.displayName, name, RegistrationOutcome::Kind::added, plan.profiles.back().id});
        }
    }
    return plan;
}

RegistrationResult registerSpeaker(SpeakerStore& store, std::vector<SpeakerProfile>& knownProfiles,
                                   const std::vector<SpeakerSegment>& rows,
                                   const std::set<std::string>& speakers,
                                   const std::map<std::string, std::string>& names,
                                   float matchThreshold, float updateThreshold) {
    RegistrationResult result;
    // The plan is made from the list the store hands over, not from knownProfiles.
    const auto stored = store.updateProfiles([&](std::vector<SpeakerProfile>& profiles) {
        result.plan = planSpeakerRegistration(rows, speakers, names, matchThreshold,
                                              updateThreshold, profiles);
        profiles = result.plan.profiles;
        // Returning true always asks the store to write the planned list.
        return true;
    });
    result.saved = stored.has_value();
    // On a failed save knownProfiles keeps its previous contents.
    if (stored) knownProfiles = *stored;
    return result;
}

namespace {

bool renameFirst(std::vector<SpeakerProfile>& profiles, const std::string& id,
                 const std::string& newName) {
    auto it = std::find_if(profiles.begin(), profiles.end(),
                           [&](const SpeakerProfile& p) { return p.id == id; });
    if (it == profiles.end()) return false;
    it->displayName = newName;
    return true;
}

}  // namespace

bool renameProfile(SpeakerStore& store, std::vector<SpeakerProfile>& knownProfiles,
                   const std::string& id, const std::string& newName) {
    // A name of spaces or line breaks would show as no name at all in every list.
    const std::string name = graphemes::trimWhitespace(newName);
    if (name.empty()) return false;
    // Renamed in memory first, so the new name still shows if the save fails.
    const bool renamedInMemory = renameFirst(knownProfiles, id, name);
    bool renamedInStore = false;
    const auto stored = store.updateProfiles([&](std::vector<SpeakerProfile>& profiles) {
        renamedInStore = renameFirst(profiles, id, name);
        // False when the stored list lacks the id, which asks for no write.
        return renamedInStore;
    });
    if (stored) knownProfiles = *stored;
    // Without a stored list, the answer falls back to what happened in memory.
    return stored ? renamedInStore : renamedInMemory;
}

size_t deleteProfile(SpeakerStore& store, std::vector<SpeakerProfile>& knownProfiles,
                     const std::set<std::string>& ids) {
    auto removeFrom = [&](std::vector<SpeakerProfile>& profiles) {
        // std::erase_if returns how many profiles it removed.
        return static_cast<size_t>(
            std::erase_if(profiles, [&](const SpeakerProfile& p) { return ids.count(p.id) > 0; }));
    };
    const size_t removedInMemory = removeFrom(knownProfiles);
    size_t removedInStore = 0;
    const auto stored = store.updateProfiles([&](std::vector<SpeakerProfile>& profiles) {
        removedInStore = removeFrom(profiles);
        return removedInStore > 0;
    });
    if (stored) knownProfiles = *stored;
    return stored ? removedInStore : removedInMemory;
}

void applyNameEdits(std::vector<SpeakerSegment>& rows,
                    const std::map<std::string, std::string>& nameEdits) {
    for (auto& r : rows) {
        auto it = nameEdits.find(r.speakerDisplayName);
        // An empty entry is ignored, so an edit never blanks a row's name.
        if (it != nameEdits.end() && !it->second.empty()) r.speakerDisplayName = it->second;
    }
}

}  // namespace vorenta
