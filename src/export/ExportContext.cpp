#include "export/ExportContext.h"

namespace vorenta {

std::string exportEngineName(TranscriberType type) {
    return type == TranscriberType::speechAnalyzer ? "SpeechAnalyzer" : "whisper-ggml";
}

std::string applicationName() {
    return "Vorenta";
}

std::string applicationVersion() {
    return VORENTA_VERSION;
}

}  // namespace vorenta
