#pragma once
// The registered speakers on disk: a JSON array of {"id", "displayName", "embedding"} objects in
// "person.json" of the application data folder, in the order of the list in memory.
//
// The file holds voice prints: the store creates it readable by its owner only (0600), and a
// rewrite keeps whatever mode the file has. Every write takes the file's lock (FileLock) and
// re-reads the file inside it, so two processes registering at once both keep their speakers.
//
// Damaged files: each entry is read on its own. An entry that is not a profile — a missing or
// mistyped key, an embedding value that is not finite or larger in magnitude than
// kMaxEmbeddingMagnitude — is left out and the rest is read; a file that is not a JSON array
// reads as empty. loadProblem() says what was left out. The next write first keeps the damaged
// file aside (renamed, never overwritten) and keptAsidePath() says where.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/SpeakerStore.h"

namespace vorenta {

// Embeddings are unit-length vectors and means of them; a stored value beyond this is damage.
inline constexpr double kMaxEmbeddingMagnitude = 1e6;

// The profiles of a store file's text, and what could not be read.
struct SpeakerProfilesRead {
    std::vector<SpeakerProfile> profiles;  // the readable entries, in file order
    bool damaged = false;                  // something was left out
    std::string problem;                   // what, in the user's words; empty when not damaged
};
SpeakerProfilesRead parseSpeakerProfiles(std::string_view text);

class JSONSpeakerStore : public SpeakerStore {
public:
    // The store file `filename` in paths::appData(); the folder is created (a failure is ignored
    // here and shows as a failed save later).
    explicit JSONSpeakerStore(const std::string& filename = "person.json");
    // A store at an explicit location (tests, tools).
    static JSONSpeakerStore at(std::filesystem::path file);

    const std::filesystem::path& fileURL() const { return file_; }

    // The stored profiles that read cleanly; empty when the file is missing or not a profile
    // array. Sets loadProblem().
    std::vector<SpeakerProfile> loadProfiles() override;
    // Writes the list atomically; failures are swallowed (see save).
    void saveProfiles(const std::vector<SpeakerProfile>& profiles) override;
    // Writes the list atomically and tells whether it was written. A file that exists but does
    // not read cleanly is first kept aside (renamed, never overwritten); when that fails, or an
    // embedding holds a value the store would not read back (NaN, infinity, beyond
    // kMaxEmbeddingMagnitude), or a name is not UTF-8, nothing is written and the previous file
    // stays as it was.
    bool save(const std::vector<SpeakerProfile>& profiles);
    // The read, change and write under the file's lock, with save()'s rules.
    std::optional<std::vector<SpeakerProfile>> updateProfiles(
        const ProfilesChange& change) override;

    // What the last load could not read ("登録話者ファイルの一部を読めません: <path>（…）"),
    // empty when the file was missing or read cleanly.
    const std::string& loadProblem() const { return loadProblem_; }
    // Where the last write moved a damaged file, empty when it moved none.
    const std::filesystem::path& keptAsidePath() const { return keptAside_; }

private:
    explicit JSONSpeakerStore(std::filesystem::path file, int);
    // Reads the file: nothing (not damaged) when it does not exist.
    SpeakerProfilesRead read();
    // Writes `profiles` over what `current` read from the file; the caller holds the lock.
    bool writeOver(const SpeakerProfilesRead& current, const std::vector<SpeakerProfile>& profiles);

    std::filesystem::path file_;
    std::string loadProblem_;
    std::filesystem::path keptAside_;
};

}  // namespace vorenta
