#pragma once
// Where the two engines' models live, locally and on the model server, and when a local folder
// counts as present. Every function reads the environment on each call (tests move HOME).
//
// Local:  Whisper model M   paths::documents() / "vorenta" / "models" / "whisper" /
// "openai_whisper-M"
//         diarization       the diarization engine's folder, paths::appData() / "models" /
//                           "speaker-diarization"
// Remote: Whisper model M   <server>/whisper/openai_whisper-M
//         diarization       <server>/diarmodels/Models/speaker-diarization
// Each remote folder holds "manifest.json" listing its files (see CloudflareModelDownloader).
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

// The Whisper folder counts as present when it exists.
bool isWhisperModelPresent(const std::string& modelName);
// The diarization folder counts as present when every file of diarizationModelFileNames() exists.
bool isDiarizationModelPresent();

struct MissingModels {
    bool diarization = false;
    bool whisper = false;
    bool any() const { return diarization || whisper; }
};
// The start-up check: which folders must be fetched for this whisperModel setting.
MissingModels findMissingModels(const std::string& whisperModelSetting);

// The model server's base address from VORENTA_MODEL_SERVER, without a trailing "/". Throws
// DownloadError (serverNotConfigured) when the variable is unset or empty.
std::string modelServerAddress();
// Remote bases under a server address.
std::string whisperRemoteBase(const std::string& server, const std::string& modelName);
std::string diarizationRemoteBase(const std::string& server);

}  // namespace vorenta::models
