/*
 * Decides whether a dropped item can be opened for transcription. Only the first item is examined.
 * Missing, directory, non-regular and unreadable files each get their own message. After that the
 * sniffed MIME names are matched against the supported and alternative types, and a non-text file
 * gets one more try through the caller's probe.
 */
#include "core/InputDrop.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "audio/AudioExporter.h"

namespace vorenta {
namespace fs = std::filesystem;

namespace {

// Other names under which desktops' MIME databases know the accepted types.
const std::vector<std::string>& alternativeNames() {
    static const std::vector<std::string> kNames = {
        "audio/x-wav",       "audio/vnd.wave", "audio/wave",     "audio/x-aiff",
        "audio/x-aifc",      "audio/x-flac",   "audio/x-aac",    "audio/x-m4a",
        "audio/x-mp3",       "audio/mp3",      "video/x-mpeg",   "video/mp2p",
        "video/x-quicktime", "audio/x-mpeg",   "video/vnd.mpeg", "audio/x-caf",
    };
    return kNames;
}

bool isAccepted(const std::string& name) {
    // The exporter's supported types are consulted first, then the alternative names.
    for (const auto& t : AudioExporter::supportedInputTypes())
        if (t.mimeType == name) return true;
    const auto& alt = alternativeNames();
    return std::find(alt.begin(), alt.end(), name) != alt.end();
}

bool isText(const std::vector<std::string>& mimeNames) {
    return std::any_of(mimeNames.begin(), mimeNames.end(),
                       [](const std::string& m) { return m.rfind("text/", 0) == 0; });
}

bool readable(const fs::path& file) {
    // Checks read permission before opening the file.
    if (access(file.c_str(), R_OK) != 0) return false;
    std::ifstream in(file, std::ios::binary);
    char byte;
    // An empty file is readable but holds no media; the content rule refuses it.
    return in.good() && (in.read(&byte, 1) || in.eof());
}

}  // namespace

bool isAcceptedInputMimeType(const std::vector<std::string>& mimeNames) {
    return std::any_of(mimeNames.begin(), mimeNames.end(), isAccepted);
}

DropDecision decideDrop(const std::vector<fs::path>& items,
                        const std::function<std::vector<std::string>(const fs::path&)>& sniff,
                        const std::function<bool(const fs::path&)>& probe) {
    // No items give a default DropDecision.
    if (items.empty()) return {};
    const fs::path& file = items.front();
    const std::string name = file.filename().string();
    std::error_code ec;
    const auto status = fs::status(file, ec);
    // A status error is reported as a missing file.
    if (ec || !fs::exists(status)) return {std::nullopt, "ファイルが見つかりません: " + name};
    if (fs::is_directory(status))
        return {std::nullopt, "フォルダは文字起こしできません。ファイルを選んでください: " + name};
    if (!fs::is_regular_file(status) || !readable(file))
        return {std::nullopt, "ファイルを読み込めません: " + name};
    const auto mimeNames = sniff(file);
    if (isAcceptedInputMimeType(mimeNames)) return {file, {}};
    // The probe runs only when no sniffed name starts with "text/" and a probe was given; for
    // example, a file sniffed only as "application/octet-stream" is accepted when probe(file)
    // returns true.
    if (!isText(mimeNames) && probe && probe(file)) return {file, {}};
    return {std::nullopt, "音声・動画ファイルではないため開けません: " + name};
}

}  // namespace vorenta
