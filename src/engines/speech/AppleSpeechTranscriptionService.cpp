/*
 * Transcribes one time range of a sample buffer with the system recogniser for that range's
 * language. The language may be detected from the range's opening seconds. When no recogniser
 * model is installed for the locale, the whole request goes to the fallback service. Recognisers
 * are created per locale on first use and kept in a bounded list. Word times from the recogniser
 * are relative to the clip and are shifted onto the buffer's time base.
 */
#include "engines/speech/AppleSpeechTranscriptionService.h"

#include <algorithm>
#include <cmath>

#include "engines/speech/RecognizerError.h"
#include "engines/speech/SpeechLocale.h"

namespace vorenta {

AppleSpeechTranscriptionService::AppleSpeechTranscriptionService(
    SpeechRecognizerConfig config, LanguageDetector detector,
    std::shared_ptr<TranscriptionService> fallback)
    : config_(std::move(config)), detector_(std::move(detector)), fallback_(std::move(fallback)) {
    // An invalid configuration fails at construction, before any audio is handled.
    config_.validate();
}

bool isSpeechAssetInstalled(const std::string& locale, const SpeechRecognizerConfig& config) {
    SpeechAsset asset;
    return findSpeechAsset(locale, config, asset);
}

SystemSpeechRecognizer& AppleSpeechTranscriptionService::recognizerFor(const std::string& locale) {
    for (auto& [name, recognizer] : loaded_)
        if (name == locale) return *recognizer;
    auto recognizer = std::make_unique<SystemSpeechRecognizer>(locale, config_);
    // The recogniser is built before anything is evicted, so a constructor that throws leaves the
    // list unchanged. Lookups do not reorder the list, so eviction drops the oldest-created
    // recogniser, not the least recently used.
    if (loaded_.size() >= kMaxLoadedLocales) loaded_.erase(loaded_.begin());
    loaded_.emplace_back(locale, std::move(recognizer));
    return *loaded_.back().second;
}

TranscriptionResult AppleSpeechTranscriptionService::transcribe(const std::vector<float>& samples,
                                                                const MediaTimeRange& timeRange,
                                                                bool detectLanguage,
                                                                const std::string& language,
                                                                double sampleRate) {
    // Ranges no longer than the minimum clip yield an empty result without touching the
    // recogniser.
    if (timeRange.durationSeconds() <= kMinimumClipSeconds) return {};
    const double startSeconds = timeRange.startSeconds();
    const double endSeconds = timeRange.endSeconds();
    // Sample indices truncate: 1.5 s at 16000 Hz gives sample 24000.
    const auto startSample = static_cast<long long>(startSeconds * sampleRate);
    const auto endSample = static_cast<long long>(endSeconds * sampleRate);
    // The end is clamped to the buffer, and a start at or past it yields an empty result.
    const long long upper = std::min(endSample, static_cast<long long>(samples.size()));
    if (startSample < 0 || startSample >= upper) return {};
    const std::vector<float> clip(samples.begin() + startSample, samples.begin() + upper);

    std::string locale = localeForLanguageCode(language);
    std::string code = language;
    std::optional<std::string> reported;
    if (detectLanguage && detector_) {
        try {
            // The detector hears at most kDetectionSeconds from the start of the clip.
            const size_t n =
                std::min(clip.size(), static_cast<size_t>(kDetectionSeconds * sampleRate));
            const std::string detected =
                detector_(std::vector<float>(clip.begin(), clip.begin() + n));
            if (!detected.empty()) {
                locale = localeForLanguageCode(detected);
                code = detected;
            }
            // The detection result is reported even when empty, although an empty one keeps the
            // given language.
            reported = detected;
        } catch (...) {
            // A failed detection falls back to the given language without an error.
        }
    }

    if (fallback_ && !isSpeechAssetInstalled(locale, config_)) {
        // The fallback works on the whole chunk with the range, as this adapter was asked.
        TranscriptionResult r =
            fallback_->transcribe(samples, timeRange, code.empty(), code, sampleRate);
        if (reported) r.language = reported;
        return r;
    }

    SpeechRecognition r = recognizerFor(locale).recognize(clip, sampleRate);
    // Silence or no recognised text yields an empty result, with no segment and no language
    // reported.
    if (r.text.empty()) return {};
    TranscribeSegment segment{r.text, startSeconds, endSeconds, {}};
    segment.wordTimings.reserve(r.wordTimings.size());
    for (const auto& w : r.wordTimings)
        segment.wordTimings.push_back({w.text, w.start + startSeconds, w.end + startSeconds});
    TranscriptionResult result;
    result.segments.push_back(std::move(segment));
    result.language = reported;
    return result;
}

}  // namespace vorenta
