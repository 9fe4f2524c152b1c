/*
 * Resolves the local folders and remote bases of both engines' models and decides whether each
 * model counts as present. A Whisper folder counts only when its ggml file opens and the network
 * can be built from it, so a folder that exists but does not load is incomplete. When there is no
 * folder at all, a staging sibling left by an interrupted download is reported as incomplete, with
 * its byte count. Diarization presence only counts parameter files: all of them means present,
 * none means built-in, and some means incomplete. findMissingModels combines the two checks, and
 * every path is recomputed on each call.
 */
#include "engines/models/ModelFolders.h"

#include <system_error>

#include "engines/diarization/DiarizationConfig.h"
#include "engines/diarization/NeuralDiarizationService.h"
#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/DownloadError.h"
#include "engines/whisper/GgmlModelFile.h"
#include "engines/whisper/WhisperNetwork.h"
#include "engines/whisper/WhisperTranscriptionService.h"
#include "model/SettingsEnums.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace vorenta::models {

namespace fs = std::filesystem;

// The system recognizer setting has no model folder of its own, so it resolves to the language
// detector's model; any other setting is used unchanged as the model name.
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
    // For example, the name "base" gives <cache>/openai_whisper-base.
    return whisperModelCacheFolder() / ("openai_whisper-" + modelName);
}

// Both are the diarization engine's conventions; asking it keeps one source for each.
fs::path diarizationModelFolder() {
    return vorenta::diarizationModelFolder();
}

std::vector<std::string> diarizationModelFileNames() {
    return diarization::diarizationModelFileNames();
}

// The network is built only so that its constructor runs its checks, then it is discarded.
// Whatever open() or the constructor throws reaches the caller unchanged.
void checkWhisperModelFolder(const fs::path& folder) {
    const auto file = whisper::GgmlModelFile::open(whisper::whisperModelFile(folder));
    // The network's constructor checks every tensor it needs by name and shape.
    whisper::WhisperNetwork network(*file);
}

namespace {

// Bytes of the regular files below `folder` (links are not followed).
std::uint64_t folderBytes(const fs::path& folder) {
    // Errors stop the walk instead of throwing. A folder that is missing or cannot be opened
    // counts as 0 bytes, and a failure partway through returns what was summed so far.
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e) && !it->is_symlink(e)) total += it->file_size(e);
    }
    return total;
}

}  // namespace

ModelStatus whisperModelStatus(const std::string& modelName) {
    ModelStatus s;
    s.folder = whisperModelFolder(modelName);
    std::error_code ec;
    // A folder the user linked to elsewhere counts like a real one.
    if (fs::is_directory(fs::status(s.folder, ec))) {
        s.bytes = folderBytes(s.folder);
        try {
            checkWhisperModelFolder(s.folder);
            s.presence = ModelPresence::present;
            return s;
        } catch (const std::exception& e) {
            s.presence = ModelPresence::incomplete;
            s.problem = describeError(e);
            return s;
        }
    }
    // The staging sibling is looked at only when the folder itself is not a directory.
    // symlink_status means a link carrying the sibling's name is not counted.
    const fs::path staging = CloudflareModelDownloader::stagingFolder(s.folder);
    if (fs::is_directory(fs::symlink_status(staging, ec))) {
        s.presence = ModelPresence::incomplete;
        s.bytes = folderBytes(staging);
        s.problem = "ダウンロードが途中で止まっています";
    }
    return s;
}

ModelStatus diarizationModelStatus() {
    ModelStatus s;
    s.folder = diarizationModelFolder();
    std::size_t found = 0;
    const auto names = diarizationModelFileNames();
    for (const auto& name : names) {
        std::error_code ec;
        // is_regular_file follows links, so linked parameter files count. An error leaves the file
        // uncounted, as if it were absent.
        if (fs::is_regular_file(s.folder / name, ec)) {
            ++found;
            s.bytes += fs::file_size(s.folder / name, ec);
        }
    }
    // With three names: three found is present, none is builtIn, and one or two is incomplete. An
    // empty name list gives 0 == 0, which is present.
    if (found == names.size()) {
        s.presence = ModelPresence::present;
    } else if (found == 0) {
        s.presence = ModelPresence::builtIn;
    } else {
        s.presence = ModelPresence::incomplete;
        s.problem = "パラメータファイルの一部がありません";
    }
    return s;
}

bool isWhisperModelPresent(const std::string& modelName) {
    return whisperModelStatus(modelName).presence == ModelPresence::present;
}

bool isDiarizationModelPresent() {
    // This uses exists rather than is_regular_file, so any entry with the right name counts. With
    // an empty name list it returns true.
    const fs::path folder = diarizationModelFolder();
    for (const auto& name : diarizationModelFileNames()) {
        std::error_code ec;
        if (!fs::exists(folder / name, ec)) return false;
    }
    return true;
}

MissingModels findMissingModels(const std::string& whisperModelSetting) {
    MissingModels m;
    // Only incomplete asks for a download; builtIn needs none. Whisper needs a download whenever
    // the model does not load, including when its folder is absent.
    m.diarization = diarizationModelStatus().presence == ModelPresence::incomplete;
    m.whisper = !isWhisperModelPresent(whisperModelName(whisperModelSetting));
    return m;
}

std::string whisperRemoteBase(const std::string& server, const std::string& modelName) {
    // For server S and model "base", the result is S + "/whisper/openai_whisper-base", the same
    // folder name used locally. The server's trailing slash is not trimmed.
    return server + "/whisper/openai_whisper-" + modelName;
}

std::string diarizationRemoteBase(const std::string& server) {
    return server + "/diarmodels/Models/speaker-diarization";
}

}  // namespace vorenta::models
