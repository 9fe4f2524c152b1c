// The controller's speaker and dictionary operations (speaker sheet, registered speakers view,
// dictionary editor). Owner thread only.
#include <algorithm>

#include "core/SpeakerReevaluation.h"
#include "core/TranscriptionViewModel.h"
#include "dictionary/DictionaryReplacement.h"
#include "speakers/SpeakerRegistration.h"

namespace vorenta {

// Speaker, profile and dictionary operations on the owner thread. Edits to segments_ are refused
// while the transcript is locked, and each change notifies the properties it touched. Profile
// edits go through store_, and they succeed only when the store's reloaded profiles equal
// knownProfiles_. Dictionary edits go to dictionary_, which is dereferenced without a check.
std::vector<std::string> TranscriptionViewModel::speakerNames() const {
    std::vector<std::string> names;
    // Keeps the first-seen order and drops repeated names.
    for (const auto& row : segments_)
        if (std::find(names.begin(), names.end(), row.speakerDisplayName) == names.end())
            names.push_back(row.speakerDisplayName);
    return names;
}

SpeakerMergeResult TranscriptionViewModel::proposeSpeakerMerge(int targetCount) const {
    std::vector<MergeSpeaker> speakers;
    for (auto& [id, stat] : speakerStats(segments_))
        speakers.push_back(
            {id, stat.displayName, stat.segmentCount, stat.embeddings, stat.averageEmbedding});
    return vorenta::proposeSpeakerMerge(speakers, targetCount, knownProfiles_);
}

bool TranscriptionViewModel::applySpeakerMerge(const SpeakerMergeResult& merge) {
    // Returns false with segments_ untouched while the transcript is locked.
    if (isTranscriptLocked()) return false;
    vorenta::applySpeakerMerge(segments_, merge.idMapping, merge.clusters);
    notify(PublishedProperty::segments);
    return true;
}

bool TranscriptionViewModel::applyNameEdits(const std::map<std::string, std::string>& nameEdits) {
    if (isTranscriptLocked()) return false;
    vorenta::applyNameEdits(segments_, nameEdits);
    notify(PublishedProperty::segments);
    return true;
}

SpeakerRegistrationStatus TranscriptionViewModel::registerSpeakers(
    const std::set<std::string>& checkedNames,
    const std::map<std::string, std::string>& nameEdits) {
    // The checks run in order: nothing checked, then the profile limit, then a missing store.
    if (checkedNames.empty()) return SpeakerRegistrationStatus::nothingChecked;
    if (speakerProfileLimitReached(knownProfiles_)) return SpeakerRegistrationStatus::limitReached;
    if (!store_) return SpeakerRegistrationStatus::saveFailed;
    const auto result =
        registerSpeaker(*store_, knownProfiles_, segments_, checkedNames, nameEdits);
    if (!result.saved) return SpeakerRegistrationStatus::saveFailed;
    notify(PublishedProperty::knownProfiles);
    // Applied after the profiles are saved; while the transcript is locked the rows keep their old
    // names, and the status is still registered.
    applyNameEdits(nameEdits);
    return SpeakerRegistrationStatus::registered;
}

bool TranscriptionViewModel::renameProfile(const std::string& id, const std::string& newName) {
    if (!store_) return false;
    const bool renamed = vorenta::renameProfile(*store_, knownProfiles_, id, newName);
    if (!renamed) return false;
    notify(PublishedProperty::knownProfiles);
    // Reports success only when the store reads back exactly the in-memory profiles.
    return store_->loadProfiles() == knownProfiles_;
}

bool TranscriptionViewModel::deleteProfiles(const std::set<std::string>& ids) {
    if (!store_) return false;
    vorenta::deleteProfile(*store_, knownProfiles_, ids);
    notify(PublishedProperty::knownProfiles);
    return store_->loadProfiles() == knownProfiles_;
}

const std::vector<DictionaryEntry>& TranscriptionViewModel::dictionaryEntries() const {
    return dictionary_->entries();
}

const std::string& TranscriptionViewModel::dictionarySaveError() const {
    return dictionary_->lastSaveError();
}

std::optional<std::string> TranscriptionViewModel::saveDictionaryEntry(
    const std::string& word, const std::string& reading, const std::string& editedId) {
    const auto& entries = dictionary_->entries();
    // Counts as an edit only when editedId matches an existing entry; an unknown id is treated as
    // a new entry and is checked against the capacity.
    const bool editing = std::any_of(entries.begin(), entries.end(),
                                     [&](const DictionaryEntry& e) { return e.id == editedId; });
    if (!editing && entries.size() >= kDictionaryCapacity) return kDictionaryLimitAlertMessage;
    // New entries are validated with an empty id.
    auto checked = dictionary_->validateEntry(word, reading, editing ? editedId : std::string());
    // Validation yields either a message, which is returned, or the entry to store.
    if (auto* message = std::get_if<std::string>(&checked)) return *message;
    dictionary_->upsert(std::get<DictionaryEntry>(checked));
    notify(PublishedProperty::dictionary);
    return std::nullopt;
}

void TranscriptionViewModel::deleteDictionaryEntry(const std::string& id) {
    dictionary_->deleteEntry(id);
    notify(PublishedProperty::dictionary);
}

bool TranscriptionViewModel::reapplyCustomDictionary() {
    if (isTranscriptLocked()) return false;
    // Notifies both the dictionary and the segments, since the rows' text changes.
    vorenta::reapplyCustomDictionary(segments_, *dictionary_);
    notify(PublishedProperty::dictionary);
    notify(PublishedProperty::segments);
    return true;
}

}  // namespace vorenta
