#pragma once
// The registered speakers on disk: a JSON array of {"id", "displayName", "embedding"} objects in
// "person.json" of the application data folder, in the order of the list in memory.
#include <filesystem>
#include <string>
#include <vector>

#include "model/SpeakerStore.h"

namespace vorenta {

class JSONSpeakerStore : public SpeakerStore {
public:
    // The store file `filename` in paths::appData(); the folder is created (a failure is ignored
    // here and shows as a failed save later).
    explicit JSONSpeakerStore(const std::string& filename = "person.json");
    // A store at an explicit location (tests, tools).
    static JSONSpeakerStore at(std::filesystem::path file);

    const std::filesystem::path& fileURL() const { return file_; }

    // The stored profiles; empty when the file is missing, unreadable or not a profile array.
    std::vector<SpeakerProfile> loadProfiles() override;
    // Writes the list atomically; failures are swallowed (see save).
    void saveProfiles(const std::vector<SpeakerProfile>& profiles) override;
    // Writes the list atomically and tells whether it was written. A file that exists but does
    // not read as profiles is first kept aside (renamed, never overwritten); when that fails, or
    // an embedding holds a value JSON cannot express (NaN, infinity), nothing is written and the
    // previous file stays as it was.
    bool save(const std::vector<SpeakerProfile>& profiles);

private:
    explicit JSONSpeakerStore(std::filesystem::path file, int);
    std::filesystem::path file_;
};

}  // namespace vorenta
