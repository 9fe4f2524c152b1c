#pragma once
// The Whisper adapter behind the run's TranscriptionService: cuts the requested range out of the
// chunk's samples, decodes it with the adapter's fixed options (below), and returns the first
// result's segments and words shifted by the range's start (snapped to a whole sample), plus the
// detected language when detection was asked for.
//
// Options: transcribe, temperature 0 with fallbacks in steps of 0.2 (five with detection on,
// one with it off), top-k 5, the prefill prompt, timestamps and word timings on, special tokens
// kept in the text, no maximum initial timestamp, window clip time 1.0 s, no blank or token
// suppression, compression-ratio threshold 2.4, log-probability threshold −1.0, first-token
// log-probability threshold −1.5, no-speech threshold 0.6.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/whisper/WhisperRecognizer.h"
#include "model/TranscriptionService.h"

namespace vorenta::whisper {

// The ggml file of a model folder: "ggml-model.bin", else the only "ggml-*.bin" file. Throws
// WhisperError cannotOpen when there is none.
std::filesystem::path whisperModelFile(const std::filesystem::path& folder);

class WhisperTranscriptionService final : public TranscriptionService {
public:
    explicit WhisperTranscriptionService(std::shared_ptr<WhisperRecognizer> engine);

    // Loads the engine of the model in `modelFolder` (see whisperModelFile). Nothing is fetched
    // here: the model flow or the run's preparation puts the folder in place first. Throws
    // WhisperError (cannotOpen for a missing folder or file, the load errors otherwise).
    static std::unique_ptr<WhisperTranscriptionService> create(
        const std::filesystem::path& modelFolder, int threads = 2);

    bool usesWhisperEngine() const override { return true; }

    // Throws WhisperError from the engine; badInput for a sample rate of 0 or less.
    TranscriptionResult transcribe(const std::vector<float>& samples,
                                   const MediaTimeRange& timeRange, bool detectLanguage,
                                   const std::string& language, double sampleRate) override;

    // The language code of the first 30 s of `samples16k` (16 kHz mono), for the system
    // recogniser's adapter; nothing for an empty input. Throws WhisperError.
    std::optional<std::string> detectLanguage(const std::vector<float>& samples16k);

    // The decoding options for one call (see the header comment).
    static DecodingOptions decodingOptions(bool detectLanguage, const std::string& language);

private:
    std::shared_ptr<WhisperRecognizer> engine_;
};

}  // namespace vorenta::whisper
