#pragma once
// The failures of a model download that are not plain transport failures (those stay
// VorentaError("HTTP", curl code, …) from platform/HttpClient).
#include <string>

#include "platform/Error.h"

namespace vorenta::models {

class DownloadError : public VorentaError {
public:
    enum class Kind {
        httpError,               // the manifest or a file answered outside 200..299; code = status
        manifestDecodingFailed,  // not a JSON object with a "files" array of strings
        unsafeManifestEntry,     // an entry that would leave the model folder
        serverNotConfigured,     // VORENTA_MODEL_SERVER is not set
        checksumMismatch,        // a file's SHA-256 differs from the manifest's
        cancelled,               // the caller asked to stop
        busy,                    // another download fills the same folder
        unknownModel,            // no source offers a model of this name
        invalidSource,           // a configured source address that cannot work
    };

    static DownloadError httpError(int status, const std::string& url);
    static DownloadError manifestDecodingFailed(const std::string& url, const std::string& detail);
    static DownloadError unsafeManifestEntry(const std::string& entry);
    static DownloadError serverNotConfigured();
    static DownloadError checksumMismatch(const std::string& entry, const std::string& expected,
                                          const std::string& actual);
    static DownloadError cancelled();
    static DownloadError busy(const std::string& folder);
    static DownloadError unknownModel(const std::string& name);
    // `what` names the address in the sentence ("モデルサーバーのアドレス").
    static DownloadError invalidSource(const std::string& what, const std::string& address);

    Kind kind() const { return kind_; }
    // The HTTP status for httpError, 0 otherwise.
    int status() const { return kind_ == Kind::httpError ? code() : 0; }

private:
    DownloadError(Kind kind, int code, std::string description)
        : VorentaError("DownloadError", code, std::move(description)), kind_(kind) {}
    Kind kind_;
};

}  // namespace vorenta::models
