#pragma once
// Where a Whisper model is fetched from.
//
// With a model server configured, from that server's folder "whisper/openai_whisper-<name>" and
// its manifest. Without it, from the built-in source: the public ggml Whisper files of the
// whisper.cpp project on Hugging Face, one file per model, fetched by its "resolve" address
// <host>/ggerganov/whisper.cpp/resolve/main/<file>. The built-in source knows two names:
//   "large-v3-v20240930_626MB" (the quantised model) → ggml-large-v3-turbo-q5_0.bin
//   "large-v3"                 (the accurate model)  → ggml-large-v3.bin
// <host> is the configured default host (https://huggingface.co unless a mirror with the same
// layout replaces it).
#include <optional>
#include <string>

#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/ModelSourceConfig.h"

namespace vorenta::models {

inline constexpr const char* kDefaultModelRepositoryPath = "/ggerganov/whisper.cpp/resolve/main";

struct ModelSource {
    std::string base;  // the address the manifest's entries are relative to
    // The file list when the source has no manifest of its own (the built-in source).
    std::optional<CloudflareModelDownloader::Manifest> manifest;
};

// The built-in source's file for a model name, if it has one.
std::optional<std::string> defaultWhisperFileName(const std::string& modelName);

// The source of the Whisper model `modelName` (a model name, not the setting) under `config`.
// Throws DownloadError unknownModel when no server is configured and the built-in source does
// not have it.
ModelSource whisperModelSource(const std::string& modelName, const ModelSourceConfig& config);

// Whether some source offers `modelName` (a configured server is assumed to offer any name).
bool isWhisperModelDownloadable(const std::string& modelName, const ModelSourceConfig& config);

}  // namespace vorenta::models
