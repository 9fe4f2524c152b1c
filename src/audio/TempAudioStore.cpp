/*
 * Keeps one folder of playback copies for the process. track() moves or copies a file into that
 * folder under a fresh UUID name, records it, and makes it the current url. clear() deletes the
 * url, every recorded file and everything else in the folder, then resets both. Every change of
 * url goes through setUrl, which calls each listener with the new value. ensureDirectory runs at
 * construction and again before each track, so a folder removed in the meantime is created again.
 */
#include "audio/TempAudioStore.h"

#include <string>

#include "audio/ProcessTempFolder.h"
#include "platform/Uuid.h"

namespace vorenta {

namespace fs = std::filesystem;

TempAudioStore& TempAudioStore::shared() {
    // A function-local static: the store is built once, on the first call, with the process folder
    // as it is at that moment.
    static TempAudioStore store(tempfiles::processFolder() / "VorentaTemp");
    return store;
}

TempAudioStore::TempAudioStore(fs::path directory) : tempDirectory_(std::move(directory)) {
    ensureDirectory();
}

void TempAudioStore::ensureDirectory() const {
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling symlink counts as present and is left
    // alone. A failed check reads as missing, so creation is still tried.
    if (!fs::exists(fs::symlink_status(tempDirectory_, ec))) {
        fs::create_directories(tempDirectory_, ec);
    }
}

void TempAudioStore::track(const fs::path& file) {
    ensureDirectory();
    fs::path used = file;
    // A plain prefix test on the two paths, as the folder's own files are named below it.
    if (file.string().rfind(tempDirectory_.string(), 0) != 0) {
        // extension() keeps its dot: "talk.wav" gives ".wav", and a file with no extension gets
        // ".m4a".
        const std::string ext = file.has_extension() ? file.extension().string() : ".m4a";
        const fs::path target = tempDirectory_ / ("vorenta-" + makeUuid() + ext);
        std::error_code ec;
        fs::rename(file, target, ec);
        if (!ec) {
            used = target;
        } else {
            // Another file system (or no right to remove the original): copy, then delete.
            std::error_code copyEc;
            fs::copy_file(file, target, copyEc);
            if (!copyEc) {
                std::error_code removeEc;
                fs::remove(file, removeEc);
                used = target;
            } else {
                std::error_code cleanup;
                fs::remove(target, cleanup);  // nothing half-copied stays behind
            }
        }
    }
    // When both the move and the copy fail, `used` is still the caller's original path, so a later
    // clear() deletes that original. The set keeps one entry per path, however often it is
    // tracked.
    trackedFiles_.insert(used);
    setUrl(used);
}

void TempAudioStore::clear() {
    std::error_code ec;
    // url_ is normally also in trackedFiles_; the second remove then just fails into ec.
    if (url_) fs::remove(*url_, ec);
    for (const auto& f : trackedFiles_) fs::remove(f, ec);
    // increment(ec) never throws; the first iteration error ends the sweep and leaves the rest in
    // place.
    for (auto it = fs::directory_iterator(tempDirectory_, ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code removeEc;
        fs::remove_all(it->path(), removeEc);
    }
    trackedFiles_.clear();
    setUrl(std::nullopt);
}

int TempAudioStore::addListener(Listener listener) {
    listeners_.emplace_back(nextToken_, std::move(listener));
    return nextToken_++;
}

void TempAudioStore::removeListener(int token) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == token; });
}

void TempAudioStore::setUrl(std::optional<fs::path> url) {
    url_ = std::move(url);
    // Listeners are called from a copy. A listener added or removed during a callback takes effect
    // from the next change, and one removed mid-round is still called in this round.
    const auto snapshot = listeners_;
    for (const auto& [token, listener] : snapshot) listener(url_);
}

}  // namespace vorenta
