#include "engines/models/WhisperModelSource.h"

#include <cstdlib>

#include "engines/models/DownloadError.h"
#include "engines/models/ModelFolders.h"

namespace vorenta::models {

std::optional<std::string> defaultWhisperFileName(const std::string& modelName) {
    if (modelName == "large-v3-v20240930_626MB") return "ggml-large-v3-turbo-q5_0.bin";
    if (modelName == "large-v3") return "ggml-large-v3.bin";
    return std::nullopt;
}

std::string defaultModelHost() {
    const char* value = std::getenv("VORENTA_DEFAULT_MODEL_HOST");
    std::string host = value && *value ? value : kDefaultModelHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

ModelSource whisperModelSource(const std::string& modelName) {
    if (isModelServerConfigured())
        return {whisperRemoteBase(modelServerAddress(), modelName), std::nullopt};
    const auto file = defaultWhisperFileName(modelName);
    if (!file) throw DownloadError::unknownModel(modelName);
    CloudflareModelDownloader::Manifest manifest;
    manifest.files = {*file};
    return {defaultModelHost() + kDefaultModelRepositoryPath, manifest};
}

bool isWhisperModelDownloadable(const std::string& modelName) {
    return isModelServerConfigured() || defaultWhisperFileName(modelName).has_value();
}

}  // namespace vorenta::models
