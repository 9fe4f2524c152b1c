#pragma once
// The holder of the current file's playback copy. It takes that file into a folder of its own,
// "VorentaTemp" in the process's temporary folder, publishes its location, and deletes everything
// it holds on clear() — when the transcript is replaced or the main window closes — so that no
// converted audio outlives its use. The folder belongs to this process alone: it goes with the
// process folder at exit, and what a killed process left is removed by the next start of any
// Vorenta program (tempfiles::removeStaleTemporaryFiles).
//
// Owned by the owner (UI) thread; no operation reports an error: a file-system failure skips that
// step, and a file that cannot be taken into the folder stays where it is and is used from there.
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace vorenta {

class TempAudioStore {
public:
    using Listener = std::function<void(const std::optional<std::filesystem::path>& url)>;

    // The one store of the application, over tempfiles::processFolder() / "VorentaTemp" as it is
    // at the first call.
    static TempAudioStore& shared();

    // A store over `directory` (created when missing; a failure is ignored).
    explicit TempAudioStore(std::filesystem::path directory);

    // The current playback file, if any.
    const std::optional<std::filesystem::path>& url() const { return url_; }
    const std::filesystem::path& tempDirectory() const { return tempDirectory_; }
    // Every file taken since the last clear().
    const std::set<std::filesystem::path>& trackedFiles() const { return trackedFiles_; }

    // Takes `file` into the folder as "vorenta-<UUID>.<its extension, or m4a>" (moved, or copied
    // and the original deleted when a move is impossible; a file already in the folder stays as
    // it is) and makes it the current url.
    void track(const std::filesystem::path& file);
    // Deletes the current url, every tracked file and everything in the folder; resets url and
    // the tracked files. The folder itself stays.
    void clear();

    // Called with the new url after every change of it (track and clear), on the caller's thread.
    // Returns a token for removeListener.
    int addListener(Listener listener);
    void removeListener(int token);

private:
    void ensureDirectory() const;
    void setUrl(std::optional<std::filesystem::path> url);

    std::optional<std::filesystem::path> url_;
    std::filesystem::path tempDirectory_;
    std::set<std::filesystem::path> trackedFiles_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextToken_ = 1;
};

}  // namespace vorenta
