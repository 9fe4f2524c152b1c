/*
 * Checks the model root before any recogniser is built: an empty or relative path throws code 5,
 * while a missing folder is left to the asset lookup.
 */
#include "engines/speech/SpeechRecognizerConfig.h"

#include "platform/Error.h"

namespace vorenta {

void SpeechRecognizerConfig::validate() const {
    if (modelRoot.empty())
        throw VorentaError("RecognizerError", 5,
                           "音声認識モデルのフォルダーが指定されていません。");
    if (!modelRoot.is_absolute())
        throw VorentaError("RecognizerError", 5,
                           "音声認識モデルのフォルダー \"" + modelRoot.string() +
                               "\" は絶対パスではありません。/ で始まるパスを指定してください。");
}

}  // namespace vorenta
