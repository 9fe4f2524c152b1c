/*
 * Maps a transcriber type to the JSON export's engine identifier.
 */
#include "export/ExportContext.h"

namespace vorenta {

std::string exportEngineName(TranscriberType type) {
    return type == TranscriberType::speechAnalyzer ? "SpeechAnalyzer" : "whisper-ggml";
}

}  // namespace vorenta
