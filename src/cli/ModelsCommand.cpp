// vorenta-cli models status | download [--whisper NAME] [--diarization] | delete [--whisper]
// [--diarization]: shows, fetches or removes the two engines' model folders.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/CliCommand.h"
#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/ModelFolders.h"
#include "model/TranscriptionSettings.h"
#include "platform/Error.h"
#include "platform/UserDefaults.h"

namespace vorenta::cli {

namespace {

namespace fs = std::filesystem;
using namespace vorenta::models;

constexpr const char* kUsage =
    "使い方: vorenta-cli models status | download [--whisper NAME] [--diarization] | delete "
    "[--whisper] [--diarization]";

std::string currentWhisperModel() {
    return whisperModelName(loadSettings(UserDefaults()).whisperModel);
}

int runStatus(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail(kUsage, kExitUsage);
    const std::string model = currentWhisperModel();
    std::cout << "Whisper モデル " << model << ": "
              << (isWhisperModelPresent(model) ? "あり" : "なし") << " ("
              << whisperModelFolder(model).string() << ")\n";
    std::cout << "話者分離モデル: " << (isDiarizationModelPresent() ? "あり" : "なし") << " ("
              << diarizationModelFolder().string() << ")\n";
    std::string server;
    try {
        server = modelServerAddress();
    } catch (const VorentaError&) {
        server = "未設定 (VORENTA_MODEL_SERVER)";
    }
    std::cout << "モデルサーバー: " << server << "\n";
    return kExitOK;
}

// Fetches one folder, printing "<label> (k/N)" on stderr after each file.
void fetch(const std::string& base, const fs::path& folder, const std::string& label) {
    std::cerr << label << "…\n";
    CloudflareModelDownloader().download(base, folder, 4, [&](std::size_t done, std::size_t total) {
        std::cerr << label << " (" << done << "/" << total << ")\n";
    });
}

int runDownload(const std::vector<std::string>& args) {
    bool diarization = false;
    std::optional<std::string> whisper;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--diarization") {
            diarization = true;
        } else if (args[i] == "--whisper" && i + 1 < args.size()) {
            whisper = args[++i];
        } else {
            return fail(kUsage, kExitUsage);
        }
    }
    // No choice means both, the Whisper model of the settings.
    if (!diarization && !whisper) {
        diarization = true;
        whisper = currentWhisperModel();
    }
    if (whisper) {
        whisper = whisperModelName(*whisper);
        whisperModelFolder(*whisper);  // refuses a name that is not a plain folder name
    }
    const std::string server = modelServerAddress();
    if (diarization) {
        fetch(diarizationRemoteBase(server), diarizationModelFolder(),
              "話者分離モデルをダウンロード中");
        std::cout << "話者分離モデル: " << diarizationModelFolder().string() << "\n";
    }
    if (whisper) {
        fetch(whisperRemoteBase(server, *whisper), whisperModelFolder(*whisper),
              "Whisper モデル " + *whisper + " をダウンロード中");
        std::cout << "Whisper モデル " << *whisper << ": " << whisperModelFolder(*whisper).string()
                  << "\n";
    }
    return kExitOK;
}

int runDelete(const std::vector<std::string>& args) {
    bool diarization = false, whisper = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--diarization")
            diarization = true;
        else if (args[i] == "--whisper")
            whisper = true;
        else
            return fail(kUsage, kExitUsage);
    }
    if (!diarization && !whisper) diarization = whisper = true;
    std::vector<fs::path> folders;
    if (diarization) folders.push_back(diarizationModelFolder());
    if (whisper) folders.push_back(whisperModelFolder(currentWhisperModel()));
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) continue;
        fs::remove_all(folder, ec);
        if (ec) return fail("削除に失敗しました: " + folder.string() + " (" + ec.message() + ")");
        std::cout << "削除しました: " << folder.string() << "\n";
    }
    return kExitOK;
}

int runModels(const std::vector<std::string>& args) {
    if (args.empty()) return fail(kUsage, kExitUsage);
    try {
        if (args[0] == "status") return runStatus(args);
        if (args[0] == "download") return runDownload(args);
        if (args[0] == "delete") return runDelete(args);
    } catch (const std::exception& e) {
        return fail(describeError(e));
    }
    return fail(kUsage, kExitUsage);
}

const CommandRegistration registration{
    {"models",
     "models status | download [--whisper NAME] [--diarization] | delete [--whisper] "
     "[--diarization]",
     "Whisper モデルと話者分離モデルの状態を表示し、モデルサーバー (VORENTA_MODEL_SERVER) "
     "からダウンロードし、または削除します。種類を指定しないときは両方が対象です。",
     &runModels}};

}  // namespace

}  // namespace vorenta::cli
