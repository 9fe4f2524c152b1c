#pragma once
// Keeps the open transcript safe between saves: the desktop writes it to one document in the data
// folder every minute and on quit, and a marker file tells whether the previous session ended
// normally. A session that did not (a crash, a killed process) leaves its last document to be
// offered back at the next start.
//
// Owner thread; file errors of the marker are ignored (the worst case is no offer), errors of
// writing the document are thrown to the caller.
#include <filesystem>
#include <optional>

#include "export/TranscriptDocument.h"

namespace vorenta {

class AutosaveSession {
public:
    // Over `folder` (normally paths::appData()); nothing is touched yet.
    explicit AutosaveSession(std::filesystem::path folder);

    // Starts the session: returns the document the previous session left when it did not end
    // normally, then marks this session as running.
    std::optional<std::filesystem::path> begin();
    // Writes `doc` atomically as the session's document. Throws TranscriptDocumentError.
    void save(const TranscriptDocument& doc);
    // Removes the session's document (the transcript was closed or emptied).
    void clearDocument();
    // The previous session's document is not wanted back: it moves aside to
    // "autosave-previous.vorenta.json" (replacing an older one) so the next save cannot lose it.
    void setAsidePrevious();
    // A normal end: the marker goes, the document stays for 開く….
    void end();

    std::filesystem::path documentPath() const;
    std::filesystem::path previousDocumentPath() const;
    std::filesystem::path markerPath() const;

private:
    std::filesystem::path folder_;
};

}  // namespace vorenta
