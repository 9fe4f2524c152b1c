#pragma once
// One locale's system recogniser (PocketSphinx with the model installed on the system).
//
// Each recognize() call decodes one clip as a complete utterance from a fresh stream with batch
// cepstral normalisation, so nothing of one call (frames, normalisation, search state) carries
// over into the next. Not thread-safe: one object per thread.
#include <memory>
#include <string>
#include <vector>

#include "engines/speech/SpeechLocale.h"
#include "model/WordTiming.h"

namespace vorenta {

struct SpeechRecognition {
    std::string text;                     // the pieces joined as the locale requires
    std::vector<WordTiming> wordTimings;  // seconds from the start of the clip
};

class SystemSpeechRecognizer {
public:
    // Loads the locale's model from below config.modelRoot. Throws RecognizerError
    // (assetUnavailable) when the locale has no installed model or the model cannot be loaded.
    SystemSpeechRecognizer(const std::string& locale, const SpeechRecognizerConfig& config);
    ~SystemSpeechRecognizer();
    SystemSpeechRecognizer(const SystemSpeechRecognizer&) = delete;
    SystemSpeechRecognizer& operator=(const SystemSpeechRecognizer&) = delete;

    const std::string& locale() const { return locale_; }

    // Recognises mono samples at `sampleRate` Hz (converted to the model's 16 kHz when needed).
    // Text: each recognised piece trimmed; for a locale that is not Japanese every piece is
    // preceded by one space (also the first), for Japanese pieces are joined directly. Silence
    // and filler entries give no word timing. Throws RecognizerError(exportFailed) when the
    // samples cannot be prepared and a VorentaError when decoding fails.
    SpeechRecognition recognize(const std::vector<float>& samples, double sampleRate);

private:
    struct Decoder;
    std::string locale_;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace vorenta
