#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "model/SpeakerProfile.h"

namespace vorenta {

// Where registered speakers live. Neither operation throws: an unreadable store loads as empty,
// a failed save is swallowed (the change stays in memory).
class SpeakerStore {
public:
    // Edits the list in place and tells whether it changed anything.
    using ProfilesChange = std::function<bool(std::vector<SpeakerProfile>&)>;

    virtual ~SpeakerStore() = default;
    virtual std::vector<SpeakerProfile> loadProfiles() = 0;
    virtual void saveProfiles(const std::vector<SpeakerProfile>& profiles) = 0;

    // Applies `change` to the stored list and stores the result. A store shared between writers
    // makes this one step, so no change another writer made between the read and the write is
    // lost. Returns the list the store holds afterwards (the one read when `change` changed
    // nothing), or nothing when the changed list could not be stored.
    virtual std::optional<std::vector<SpeakerProfile>> updateProfiles(
        const ProfilesChange& change) {
        std::vector<SpeakerProfile> profiles = loadProfiles();
        if (!change(profiles)) return profiles;
        saveProfiles(profiles);
        if (loadProfiles() != profiles) return std::nullopt;
        return profiles;
    }
};

}  // namespace vorenta
