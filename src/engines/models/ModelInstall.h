#pragma once
// Putting models in place: fetching a Whisper model from its source, fetching the diarization
// parameters from the model server, and importing a ggml file the user already has. Each one
// fills a hidden sibling of the model folder and renames it into place only when the model is
// complete and loads (see CloudflareModelDownloader), so the folder is never half-written and a
// model already there stays untouched by a failure.
#include <filesystem>
#include <string>

#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/ModelSourceConfig.h"

namespace vorenta::models {

// Fetches the Whisper model `modelName` (a model name, not the setting) from its source under
// `source` (whisperModelSource()) into whisperModelFolder(), checking that it loads before it is
// put in place. Throws DownloadError (invalidSource for a configuration that cannot work), the
// Whisper engine's error for a model that does not load, or VorentaError for transport and file
// failures.
void downloadWhisperModel(const std::string& modelName, const ModelSourceConfig& source,
                          const CloudflareModelDownloader::Job& job = {},
                          const CloudflareModelDownloader& downloader = {});

// Fetches the diarization parameters from the model server of `source`. Throws DownloadError
// serverNotConfigured when no server is configured (the built-in parameters serve then) and
// invalidSource for a configuration that cannot work.
void downloadDiarizationModel(const ModelSourceConfig& source,
                              const CloudflareModelDownloader::Job& job = {},
                              const CloudflareModelDownloader& downloader = {});

// Installs the ggml file `file` as the Whisper model `modelName`: the file is checked (header and
// tensor table) before anything is replaced, copied beside the folder and put in place in one
// rename. Throws the Whisper engine's error for a file that is not a Whisper ggml model and
// VorentaError("FileWrite", …) when it cannot be copied (a full disk among them); the model that
// was there stays then.
void importWhisperModel(const std::filesystem::path& file, const std::string& modelName);

}  // namespace vorenta::models
