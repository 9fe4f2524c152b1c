#pragma once
#include <vector>

#include "model/SpeakerProfile.h"

namespace vorenta {

// Where registered speakers live. Neither operation throws: an unreadable store loads as empty,
// a failed save is swallowed (the change stays in memory).
class SpeakerStore {
public:
    virtual ~SpeakerStore() = default;
    virtual std::vector<SpeakerProfile> loadProfiles() = 0;
    virtual void saveProfiles(const std::vector<SpeakerProfile>& profiles) = 0;
};

}  // namespace vorenta
