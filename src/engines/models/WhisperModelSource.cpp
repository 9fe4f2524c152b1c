/*
 * Maps a model name to an address to fetch from and an optional file list. A configured server
 * always wins and is assumed to hold any name, with its own manifest. Without one, only names in
 * the built-in table are accepted, each as a one-file list under the default host's repository
 * path.
 */
#include "engines/models/WhisperModelSource.h"

#include "engines/models/DownloadError.h"
#include "engines/models/ModelFolders.h"

namespace vorenta::models {

std::optional<std::string> defaultWhisperFileName(const std::string& modelName) {
    if (modelName == "large-v3-v20240930_626MB") return "ggml-large-v3-turbo-q5_0.bin";
    if (modelName == "large-v3") return "ggml-large-v3.bin";
    return std::nullopt;
}

ModelSource whisperModelSource(const std::string& modelName, const ModelSourceConfig& config) {
    // The server is checked first, so names the built-in table lacks still go to the server.
    if (config.hasModelServer())
        return {whisperRemoteBase(config.modelServerAddress(), modelName), std::nullopt};
    const auto file = defaultWhisperFileName(modelName);
    if (!file) throw DownloadError::unknownModel(modelName);
    CloudflareModelDownloader::Manifest manifest;
    manifest.files = {*file};
    // The host loses its trailing slashes and the path begins with "/", so exactly one slash joins
    // them.
    return {config.defaultHostAddress() + kDefaultModelRepositoryPath, manifest};
}

bool isWhisperModelDownloadable(const std::string& modelName, const ModelSourceConfig& config) {
    // True exactly when whisperModelSource would not throw unknownModel; the two must stay in
    // step.
    return config.hasModelServer() || defaultWhisperFileName(modelName).has_value();
}

}  // namespace vorenta::models
