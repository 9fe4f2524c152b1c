// The saved-transcript reader: any bytes either parse or are refused with
// TranscriptDocumentError; anything else escaping is a finding. A document that parses is written
// and read back.
#include "FuzzSupport.h"
#include "export/TranscriptDocument.h"

using namespace vorenta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TranscriptDocument doc;
    try {
        doc = parseTranscriptDocument(fuzz::asText(data, size));
    } catch (const TranscriptDocumentError&) {
        return 0;
    }
    fuzz::clear();
    const auto file = fuzz::scratch() / "again.vorenta.json";
    try {
        writeTranscriptDocument(file, doc);
    } catch (const TranscriptDocumentError&) {
        return 0;  // refused (text that is not UTF-8), never half-written
    }
    (void)readTranscriptDocument(file);  // what was written must read back
    return 0;
}
