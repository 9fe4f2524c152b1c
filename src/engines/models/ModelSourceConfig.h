#pragma once
// Where models are fetched from: an optional model server and the host of the built-in source.
// A plain value; the caller fills it (the model functions never read the environment).
#include <string>

namespace vorenta::models {

inline constexpr const char* kDefaultModelHost = "https://huggingface.co";

struct ModelSourceConfig {
    // Base address of a model server (http://, https:// or file:///folder) holding
    // "whisper/openai_whisper-<name>" and "diarmodels/Models/speaker-diarization"; empty = none:
    // Whisper models come from the built-in source, the diarization engine uses its built-in
    // parameters.
    std::string modelServer;
    // The built-in source's host; a mirror with the same layout (http://, https:// or
    // file:///folder) may replace it.
    std::string defaultHost = kDefaultModelHost;

    // Throws DownloadError (invalidSource) with a Japanese description when an address cannot
    // work: a model server that is neither empty nor an http://, https:// or file:// address,
    // or a default host that is not one of those (an empty one included). A file:// address
    // must name an absolute folder ("file:///srv/models").
    void validate() const;

    // Whether a model server is configured.
    bool hasModelServer() const;
    // The model server's address without a trailing "/". Throws DownloadError
    // (serverNotConfigured) when there is none.
    std::string modelServerAddress() const;
    // The built-in source's host without a trailing "/".
    std::string defaultHostAddress() const;
};

}  // namespace vorenta::models
