/*
 * Puts models into their folders. A Whisper download wraps the caller's job so that the
 * loadability check runs on the staged folder before the caller's own check. The diarization
 * download passes the job through unchanged. An import first loads the given file, then copies it
 * into a uniquely named hidden folder beside the target, checks the copy and swaps it into place.
 * Each entry point validates the source configuration, where it takes one, before it computes any
 * folder or address.
 */
#include "engines/models/ModelInstall.h"

#include <system_error>

#include "engines/models/ModelFolders.h"
#include "engines/models/WhisperModelSource.h"
#include "engines/whisper/GgmlModelFile.h"
#include "engines/whisper/WhisperNetwork.h"
#include "platform/Error.h"
#include "platform/Uuid.h"

namespace vorenta::models {

namespace fs = std::filesystem;

void downloadWhisperModel(const std::string& modelName, const ModelSourceConfig& sourceConfig,
                          const CloudflareModelDownloader::Job& job,
                          const CloudflareModelDownloader& downloader) {
    sourceConfig.validate();
    const fs::path folder = whisperModelFolder(modelName);
    const ModelSource source = whisperModelSource(modelName, sourceConfig);
    CloudflareModelDownloader::Job checked = job;
    // The wrapper checks the staged folder first and then runs the caller's check, if one was
    // given, on the same folder.
    checked.check = [&job](const fs::path& staged) {
        checkWhisperModelFolder(staged);
        if (job.check) job.check(staged);
    };
    // Only the built-in source supplies a file list here; a model server has its own manifest, so
    // the overload without one is used.
    if (source.manifest)
        downloader.download(source.base, *source.manifest, folder, checked);
    else
        downloader.download(source.base, folder, checked);
}

void downloadDiarizationModel(const ModelSourceConfig& source,
                              const CloudflareModelDownloader::Job& job,
                              const CloudflareModelDownloader& downloader) {
    source.validate();
    downloader.download(diarizationRemoteBase(source.modelServerAddress()),
                        diarizationModelFolder(), job);
}

void importWhisperModel(const fs::path& file, const std::string& modelName) {
    const fs::path folder = whisperModelFolder(modelName);
    {
        // Refused before anything is copied or replaced.
        const auto model = whisper::GgmlModelFile::open(file);
        // Building the network proves that the header and tensor table load; the scope frees both
        // before any file is touched.
        whisper::WhisperNetwork network(*model);
    }
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec)
        throw VorentaError("FileWrite", ec.value(),
                           "フォルダーを作成できません: " + folder.parent_path().string() + " (" +
                               ec.message() + ")");
    // For a folder named "large-v3" the staging folder is ".large-v3.import-<uuid>" in the same
    // parent, so the final swap stays within one directory and two imports never share a staging
    // folder.
    const fs::path staging =
        folder.parent_path() / ("." + folder.filename().string() + ".import-" + makeUuid());
    try {
        fs::create_directory(staging);
        fs::copy_file(file, staging / "ggml-model.bin");
        // The copy is what will be used: check it, not only the original.
        checkWhisperModelFolder(staging);
        CloudflareModelDownloader::replaceFolder(staging, folder);
    } catch (const fs::filesystem_error& e) {
        // Cleanup errors go into `ec` and are ignored, so the copy failure is what gets reported.
        fs::remove_all(staging, ec);
        throw VorentaError(
            "FileWrite", e.code().value(),
            "モデルを取り込めません: " + folder.string() + " (" + e.code().message() + ")");
    } catch (...) {
        fs::remove_all(staging, ec);
        throw;
    }
}

}  // namespace vorenta::models
