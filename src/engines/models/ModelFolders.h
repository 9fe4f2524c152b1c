#pragma once
// Where the two engines' models live, locally and on the model server, and when a local folder
// counts as present. The local folders follow the user's folders as they are at each call
// (tests move HOME).
//
// Local:  Whisper model M   paths::documents() / "vorenta" / "models" / "whisper" /
// "openai_whisper-M"
//         diarization       the diarization engine's folder, paths::appData() / "models" /
//                           "speaker-diarization"
// Remote: Whisper model M   <server>/whisper/openai_whisper-M
//         diarization       <server>/diarmodels/Models/speaker-diarization
// Each remote folder holds "manifest.json" listing its files (see CloudflareModelDownloader).
// Without a configured server the Whisper models come from the built-in source
// (WhisperModelSource.h); the diarization engine then uses its built-in parameters. The server,
// when there is one, is named by a ModelSourceConfig.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorenta::models {

// The model used for the Whisper folder: the whisperModel setting, except that "apple" (the
// system recognizer) uses the language detector's model "large-v3-v20240930_626MB".
std::string whisperModelName(const std::string& whisperModelSetting);

// The Whisper engine's model cache folder inside Documents; holds one folder per model.
std::filesystem::path whisperModelCacheFolder();
// whisperModelCacheFolder() / ("openai_whisper-" + modelName). Takes a model name, not the
// setting: pass the setting through whisperModelName() first. A name that is empty or holds a
// slash, a backslash or NUL throws VorentaError("DownloadError", -4, …).
std::filesystem::path whisperModelFolder(const std::string& modelName);
// The diarization engine's parameter folder inside the application data folder (the engine's
// own vorenta::diarizationModelFolder()).
std::filesystem::path diarizationModelFolder();

// The files a complete diarization folder holds: the diarization engine's parameter files
// (diarization::diarizationModelFileNames()).
std::vector<std::string> diarizationModelFileNames();

// Throws the Whisper engine's error when the model in `folder` cannot be loaded: its ggml file
// is missing, is not a Whisper model, is cut short or lacks a tensor the network needs. Reads
// the header and the tensor table (the file is mapped, the weights are not read).
void checkWhisperModelFolder(const std::filesystem::path& folder);

enum class ModelPresence {
    present,     // complete and loadable
    incomplete,  // a folder that does not load, or the remains of an interrupted download
    missing,     // nothing there
    builtIn,     // diarization only: no parameter files, the engine's built-in ones serve
};

struct ModelStatus {
    ModelPresence presence = ModelPresence::missing;
    std::uint64_t bytes = 0;  // of the folder, or of what an interrupted download left
    std::filesystem::path folder;
    std::string problem;  // why an existing folder does not count as present
};

// The Whisper model's state, checking that it loads.
ModelStatus whisperModelStatus(const std::string& modelName);
// The diarization folder's state: present when every parameter file exists, built-in when none
// does, incomplete otherwise.
ModelStatus diarizationModelStatus();

// The Whisper folder counts as present when its model loads (checkWhisperModelFolder).
bool isWhisperModelPresent(const std::string& modelName);
// The diarization folder counts as present when every file of diarizationModelFileNames() exists.
bool isDiarizationModelPresent();

struct MissingModels {
    bool diarization = false;
    bool whisper = false;
    bool any() const { return diarization || whisper; }
};
// The start-up check: which folders must be fetched for this whisperModel setting. The
// diarization folder only when it is incomplete (the built-in parameters need no download); the
// Whisper folder when its model does not load.
MissingModels findMissingModels(const std::string& whisperModelSetting);

// Remote bases under a server address (ModelSourceConfig::modelServerAddress()).
std::string whisperRemoteBase(const std::string& server, const std::string& modelName);
std::string diarizationRemoteBase(const std::string& server);

}  // namespace vorenta::models
