#include "engines/models/ModelFolders.h"

#include <cstdlib>
#include <system_error>

#include "engines/diarization/DiarizationConfig.h"
#include "engines/diarization/NeuralDiarizationService.h"
#include "engines/models/DownloadError.h"
#include "model/SettingsEnums.h"
#include "platform/Paths.h"

namespace vorenta::models {

namespace fs = std::filesystem;

std::string whisperModelName(const std::string& whisperModelSetting) {
    return whisperModelSetting == kSystemRecognizerModel ? std::string(kLanguageDetectorModel)
                                                         : whisperModelSetting;
}

fs::path whisperModelCacheFolder() {
    return paths::documents() / "vorenta" / "models" / "whisper";
}

fs::path whisperModelFolder(const std::string& modelName) {
    // The name becomes one folder name; anything that could climb out of the cache is refused.
    if (modelName.empty() || modelName.find_first_of("/\\") != std::string::npos ||
        modelName.find('\0') != std::string::npos)
        throw VorentaError("DownloadError", -4,
                           "モデル名が正しくありません: \"" + modelName + "\"");
    return whisperModelCacheFolder() / ("openai_whisper-" + modelName);
}

// Both are the diarization engine's conventions; asking it keeps one source for each.
fs::path diarizationModelFolder() {
    return vorenta::diarizationModelFolder();
}

std::vector<std::string> diarizationModelFileNames() {
    return diarization::diarizationModelFileNames();
}

bool isWhisperModelPresent(const std::string& modelName) {
    std::error_code ec;
    return fs::exists(whisperModelFolder(modelName), ec);
}

bool isDiarizationModelPresent() {
    const fs::path folder = diarizationModelFolder();
    for (const auto& name : diarizationModelFileNames()) {
        std::error_code ec;
        if (!fs::exists(folder / name, ec)) return false;
    }
    return true;
}

MissingModels findMissingModels(const std::string& whisperModelSetting) {
    MissingModels m;
    m.diarization = !isDiarizationModelPresent();
    m.whisper = !isWhisperModelPresent(whisperModelName(whisperModelSetting));
    return m;
}

std::string modelServerAddress() {
    const char* value = std::getenv("VORENTA_MODEL_SERVER");
    std::string server = value ? value : "";
    while (!server.empty() && server.back() == '/') server.pop_back();
    if (server.empty()) throw DownloadError::serverNotConfigured();
    return server;
}

std::string whisperRemoteBase(const std::string& server, const std::string& modelName) {
    return server + "/whisper/openai_whisper-" + modelName;
}

std::string diarizationRemoteBase(const std::string& server) {
    return server + "/diarmodels/Models/speaker-diarization";
}

}  // namespace vorenta::models
