#pragma once
// What the transcription adapter needs from a Whisper engine: transcription of 16 kHz mono
// samples with decoding options, and language detection. WhisperEngine implements it; tests of
// the adapter's logic put a fake in its place.
#include <vector>

#include "engines/whisper/WhisperDecoding.h"

namespace vorenta::whisper {

class WhisperRecognizer {
public:
    virtual ~WhisperRecognizer() = default;
    // Throws WhisperError.
    virtual WhisperResult transcribe(const std::vector<float>& samples16k,
                                     const DecodingOptions& options) = 0;
    // The language of the first 30 s. Throws WhisperError.
    virtual LanguageGuess detectLanguage(const std::vector<float>& samples16k) = 0;
};

}  // namespace vorenta::whisper
