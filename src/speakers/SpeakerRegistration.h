#pragma once
// Registering the transcript's speakers as profiles, and renaming and deleting profiles. The
// speaker sheet, the management view and the command line call these on the owner thread; the
// list in memory (the controller's knownProfiles) is passed in and updated here.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/SpeakerProfile.h"
#include "model/SpeakerSegment.h"
#include "model/SpeakerStore.h"

namespace vorenta {

// At this many profiles the speaker sheet refuses further registrations.
inline constexpr size_t kSpeakerProfileLimit = 1000;
// The thresholds the speaker sheet registers with.
inline constexpr float kRegistrationMatchThreshold = 0.68f;
inline constexpr float kRegistrationUpdateThreshold = 0.99f;

// The alert that refuses a registration at the limit.
inline constexpr const char* kSpeakerLimitAlertTitle = "登録上限に達しています";
inline constexpr const char* kSpeakerLimitAlertMessage = "話者は最大1000名まで登録できます。";

// True when `profiles` is full: a registration must then be refused with the limit alert.
inline bool speakerProfileLimitReached(const std::vector<SpeakerProfile>& profiles) {
    return profiles.size() >= kSpeakerProfileLimit;
}

struct RegistrationOutcome {
    enum class Kind {
        added,      // a new profile with a new UUID
        renamed,    // an existing profile (similarity ≥ update threshold) took the new name
        unchanged,  // the same voice is already registered under this name
    };
    std::string displayName;  // the group's display name in the transcript
    std::string name;         // the name registered
    Kind kind = Kind::added;
    std::string profileID;  // the profile added, renamed or matched
};

struct RegistrationPlan {
    std::vector<SpeakerProfile> profiles;       // the list to save
    std::vector<RegistrationOutcome> outcomes;  // one per registered group, in group order
    std::vector<std::string> skipped;           // checked display names with no usable embedding
};

// The profile list after registering the rows' speakers whose display name is in `speakers`
// onto `stored`. Rows are grouped by display name (different speaker ids with one name form one
// group), in order of first appearance; rows without an embedding are left out. The group's name
// is names[display name] when present (even empty), else the display name. Its voice is the mean
// of the embeddings that pass an IQR filter on their similarity to the plain mean (four or more
// embeddings; fewer are all kept). Against the most similar profile of the list so far: at or
// above `updateThreshold` that profile is renamed (id and embedding stay); at or above
// `matchThreshold` with the same name nothing changes; otherwise a new profile is appended.
RegistrationPlan planSpeakerRegistration(const std::vector<SpeakerSegment>& rows,
                                         const std::set<std::string>& speakers,
                                         const std::map<std::string, std::string>& names,
                                         float matchThreshold, float updateThreshold,
                                         std::vector<SpeakerProfile> stored);

// Registration against the store: plans on the stored profiles (the file, not `knownProfiles`)
// and saves, as one SpeakerStore::updateProfiles step, then sets `knownProfiles` to the saved
// list. Returns the plan and whether it was saved; a failed save leaves `knownProfiles` unchanged.
struct RegistrationResult {
    RegistrationPlan plan;
    bool saved = false;
};
RegistrationResult registerSpeaker(SpeakerStore& store, std::vector<SpeakerProfile>& knownProfiles,
                                   const std::vector<SpeakerSegment>& rows,
                                   const std::set<std::string>& speakers,
                                   const std::map<std::string, std::string>& names,
                                   float matchThreshold = kRegistrationMatchThreshold,
                                   float updateThreshold = kRegistrationUpdateThreshold);

// Renames the first profile with `id`, in `knownProfiles` and in the store: the stored list is
// re-read, renamed and saved in one updateProfiles step (nothing is written when the store holds
// no such profile), and `knownProfiles` becomes the stored list. The name is trimmed of white space at both ends;
// an empty or blank name changes and saves nothing. Returns whether a profile was renamed (in the store, or in memory when the save
// failed); when the save fails the list in memory is still renamed.
bool renameProfile(SpeakerStore& store, std::vector<SpeakerProfile>& knownProfiles,
                   const std::string& id, const std::string& newName);

// Removes every profile whose id is in `ids` (the others keep their order) from `knownProfiles`
// and from the store (re-read, changed and saved in one updateProfiles step; nothing is written
// when it holds none of them); `knownProfiles` then becomes the stored list. Returns the number
// removed from the store, or from memory when the save failed (the list in memory still changes).
size_t deleteProfile(SpeakerStore& store, std::vector<SpeakerProfile>& knownProfiles,
                     const std::set<std::string>& ids);

// Renames rows by display name: a row whose speakerDisplayName has a non-empty entry in
// `nameEdits` takes that entry; nothing else of the row changes.
void applyNameEdits(std::vector<SpeakerSegment>& rows,
                    const std::map<std::string, std::string>& nameEdits);

}  // namespace vorenta
