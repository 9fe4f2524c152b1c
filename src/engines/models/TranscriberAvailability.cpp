/*
 * Decides whether the chosen transcriber can work by reading the file system only. The checks run
 * in order, and the function returns at the first route that works. A Whisper setting is satisfied
 * by an installed model, or by one a source offers, which sets needsDownload. The system
 * recogniser is satisfied by the detector's installed Whisper model or by an installed recogniser
 * model for the language. Only when every route fails is `available` cleared and a Japanese
 * message naming the way out set.
 */
#include "engines/models/TranscriberAvailability.h"

#include "engines/models/ModelFolders.h"
#include "engines/models/WhisperModelSource.h"
#include "engines/speech/AppleSpeechTranscriptionService.h"
#include "engines/speech/SpeechLocale.h"
#include "model/SettingsEnums.h"

namespace vorenta::models {

TranscriberAvailability transcriberAvailability(const TranscriptionSettings& settings,
                                                const ModelSourceConfig& source,
                                                const SpeechRecognizerConfig& speech) {
    TranscriberAvailability a;
    // One name serves both branches: for the system recogniser it is the detector's model.
    const std::string modelName = whisperModelName(settings.whisperModel);
    if (TranscriptionSettings::transcriberTypeFor(settings.whisperModel) ==
        TranscriberType::whisper) {
        if (isWhisperModelPresent(modelName)) return a;
        // Still available, but the caller has to fetch the folder before building the engine.
        if (isWhisperModelDownloadable(modelName, source)) {
            a.needsDownload = true;
            return a;
        }
        a.available = false;
        a.message = "Whisper モデル " + modelName +
                    " がありません。vorenta-cli models import FILE --whisper " + modelName +
                    " で手元の ggml ファイルを取り込むか、環境変数 VORENTA_MODEL_SERVER "
                    "にモデルサーバーを指定してください。";
        return a;
    }

    // The system recogniser: the detector's Whisper engine covers every language.
    if (isWhisperModelPresent(modelName)) return a;
    const std::string code = rawValue(settings.transcriptionLanguage);
    const std::string locale = localeForLanguageCode(code);
    if (isSpeechAssetInstalled(locale, speech)) return a;
    a.available = false;
    // A Japanese locale is named in Japanese; any other is named by its locale string.
    const std::string language =
        isJapaneseLocale(locale) ? std::string("日本語") : "言語 " + locale;
    a.message = language +
                "の音声認識モデルがこのコンピューターにありません。vorenta-cli models download "
                "で Whisper モデル (" +
                modelName + ") を取得するか、文字起こしの言語に英語を選んでください。";
    return a;
}

}  // namespace vorenta::models
