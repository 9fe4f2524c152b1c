#pragma once
// The system recogniser behind the run's TranscriptionService: PocketSphinx with the models
// installed on this machine, one segment per call, language detection handed in (the Whisper
// engine's detector when a Whisper model can be loaded).
//
// A turn whose language (given or detected) has no installed recogniser model goes to the
// fallback transcriber when there is one: the Whisper engine already loaded for detection, so
// no second model is loaded. Without a fallback such a turn fails with assetUnavailable.
//
// Used by one thread at a time. Recognisers of recently used locales stay loaded (at most
// kMaxLoadedLocales; the oldest is released first) so that a run does not reload a model for
// every speaker turn; every call still decodes from a fresh stream.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engines/speech/SystemSpeechRecognizer.h"
#include "model/TranscriptionService.h"

namespace vorenta {

// Detects the spoken language of 16 kHz mono samples (at most 30 s are passed) and returns its
// code ("en", "ja", possibly empty). Throws when detection fails.
using LanguageDetector = std::function<std::string(const std::vector<float>& samples)>;

class AppleSpeechTranscriptionService final : public TranscriptionService {
public:
    static constexpr size_t kMaxLoadedLocales = 2;
    static constexpr double kMinimumClipSeconds = 0.1;
    static constexpr double kDetectionSeconds = 30.0;

    // Recognisers load their models from below config.modelRoot. Without a detector every
    // detection counts as failed: the given language's locale is used and no language is
    // reported. `fallback` (optional) recognises the turns of languages this machine has no
    // recogniser model for. Throws what config.validate() throws.
    explicit AppleSpeechTranscriptionService(SpeechRecognizerConfig config,
                                             LanguageDetector detector = {},
                                             std::shared_ptr<TranscriptionService> fallback = {});

    bool usesWhisperEngine() const override { return false; }
    bool hasLanguageDetector() const { return static_cast<bool>(detector_); }

    // Ranges of 0.1 s or less, or starting at or past the end of the samples: nothing, and no
    // engine is called. Otherwise one segment spanning the range with the recognised text and
    // word timings on the range's time axis, or nothing when the text is empty. A locale with no
    // installed model: the fallback's result for the range, told the language (or asked to
    // detect it when none is known), with the detected language reported; without a fallback
    // RecognizerError(assetUnavailable).
    TranscriptionResult transcribe(const std::vector<float>& samples,
                                   const MediaTimeRange& timeRange, bool detectLanguage,
                                   const std::string& language, double sampleRate) override;

private:
    SystemSpeechRecognizer& recognizerFor(const std::string& locale);

    SpeechRecognizerConfig config_;
    LanguageDetector detector_;
    std::shared_ptr<TranscriptionService> fallback_;
    std::vector<std::pair<std::string, std::unique_ptr<SystemSpeechRecognizer>>> loaded_;
};

// True when the locale's recogniser model is installed below config.modelRoot.
bool isSpeechAssetInstalled(const std::string& locale, const SpeechRecognizerConfig& config);

}  // namespace vorenta
