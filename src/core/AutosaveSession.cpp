/*
 * Tracks one app session in a folder, using a running marker and an autosave document. begin
 * reports a document the last session left while its marker remained, then writes this process's
 * id into the marker. save writes the document, clearDocument and setAsidePrevious remove it or
 * move it aside, and end deletes the marker. File errors pass through error_code and are not
 * raised.
 */
#include "core/AutosaveSession.h"

#include <unistd.h>

#include <fstream>

namespace vorenta {
namespace fs = std::filesystem;

AutosaveSession::AutosaveSession(fs::path folder) : folder_(std::move(folder)) {}

fs::path AutosaveSession::documentPath() const {
    return folder_ / "autosave.vorenta.json";
}
fs::path AutosaveSession::previousDocumentPath() const {
    return folder_ / "autosave-previous.vorenta.json";
}
fs::path AutosaveSession::markerPath() const {
    return folder_ / "session.running";
}

std::optional<fs::path> AutosaveSession::begin() {
    std::error_code ec;
    std::optional<fs::path> left;
    // Both must hold: a marker without a regular document offers nothing back.
    if (fs::exists(markerPath(), ec) && fs::is_regular_file(documentPath(), ec))
        left = documentPath();
    fs::create_directories(folder_, ec);
    std::ofstream(markerPath()) << getpid() << "\n";
    return left;
}

void AutosaveSession::save(const TranscriptDocument& doc) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    writeTranscriptDocument(documentPath(), doc);
}

void AutosaveSession::clearDocument() {
    std::error_code ec;
    fs::remove(documentPath(), ec);
}

void AutosaveSession::setAsidePrevious() {
    std::error_code ec;
    if (fs::exists(documentPath(), ec)) fs::rename(documentPath(), previousDocumentPath(), ec);
}

void AutosaveSession::end() {
    std::error_code ec;
    fs::remove(markerPath(), ec);
}

}  // namespace vorenta
