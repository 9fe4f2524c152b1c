/*
 * Adapts a WhisperRecognizer to the app's transcription calls. It finds the model file in a folder
 * and loads the engine, builds fixed decoding options, cuts the requested time range out of the
 * samples and resamples it to 16 kHz. It then shifts the returned segment and word times by the
 * range's start. Language detection forwards non-empty 16 kHz samples to the engine.
 */
#include "engines/whisper/WhisperTranscriptionService.h"

#include <cmath>

#include "engines/whisper/LogMelFrontEnd.h"
#include "engines/whisper/WhisperEngine.h"
#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

namespace {

// Linear interpolation to 16 kHz; the run already decodes at 16 kHz, so this serves only other
// callers.
std::vector<float> to16k(std::vector<float> clip, double rate) {
    // The exact comparison means any other rate, even a near one, is interpolated.
    if (rate == kSampleRate) return clip;
    // step is input samples per output sample: at 48 kHz step = 3, so 1000 samples give 333
    // outputs and output i reads input 3i. At 8 kHz step = 0.5, and output 1 falls midway between
    // inputs 0 and 1.
    const double step = rate / kSampleRate;
    const size_t n = static_cast<size_t>(std::floor(static_cast<double>(clip.size()) / step));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double pos = static_cast<double>(i) * step;
        const size_t j = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(j);
        const float a = clip[j];
        // Past the last input the last sample is held rather than read out of range.
        const float b = j + 1 < clip.size() ? clip[j + 1] : a;
        out[i] = static_cast<float>(a + (b - a) * frac);
    }
    return out;
}

// `seconds` rounded to single precision, as the engine's result reports times, then widened
// back. The store through a volatile keeps the rounding: without it an optimising compiler may
// fold the round trip away when the addition of the offset is vectorised.
double singlePrecision(double seconds) {
    volatile float narrowed = static_cast<float>(seconds);
    return static_cast<double>(narrowed);
}

}  // namespace

// ggml-model.bin wins. Otherwise exactly one regular file named ggml-<something>.bin is taken; the
// length test needs a name longer than "ggml-" plus ".bin". No match or several matches throw
// cannotOpen. The error_code overloads keep filesystem failures, such as a missing folder, from
// throwing, and such a folder ends in the same cannotOpen error.
std::filesystem::path whisperModelFile(const std::filesystem::path& folder) {
    const auto preferred = folder / "ggml-model.bin";
    std::error_code ec;
    if (std::filesystem::is_regular_file(preferred, ec)) return preferred;
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && name.rfind("ggml-", 0) == 0 && name.size() > 9 &&
            name.substr(name.size() - 4) == ".bin")
            found.push_back(e.path());
    }
    if (found.size() == 1) return found.front();
    throw WhisperError(
        WhisperErrorCode::cannotOpen,
        "Whisper モデルファイル (ggml-model.bin) が見つかりません: " + folder.string());
}

WhisperTranscriptionService::WhisperTranscriptionService(std::shared_ptr<WhisperRecognizer> engine)
    : engine_(std::move(engine)) {}

// Errors from finding or loading the model propagate, and no service is created.
std::unique_ptr<WhisperTranscriptionService> WhisperTranscriptionService::create(
    const std::filesystem::path& modelFolder, int threads) {
    std::shared_ptr<WhisperRecognizer> engine =
        WhisperEngine::load(whisperModelFile(modelFolder), threads);
    return std::make_unique<WhisperTranscriptionService>(std::move(engine));
}

// Detection clears the language and allows five temperature fallbacks instead of one.
DecodingOptions WhisperTranscriptionService::decodingOptions(bool detectLanguage,
                                                             const std::string& language) {
    DecodingOptions o;
    o.detectLanguage = detectLanguage;
    o.language = detectLanguage ? std::string() : language;
    o.temperature = 0.0;
    o.temperatureIncrement = 0.2;
    o.temperatureFallbackCount = detectLanguage ? 5 : 1;
    o.sampleLength = 0;
    o.topK = 5;
    o.usePrefillPrompt = true;
    o.skipSpecialTokens = false;
    o.withoutTimestamps = false;
    o.wordTimestamps = true;
    o.maxInitialTimestamp.reset();
    o.suppressBlank = false;
    o.suppressTokens.clear();
    o.compressionRatioThreshold = 2.4;
    o.logProbThreshold = -1.0;
    o.firstTokenLogProbThreshold = -1.5;
    o.noSpeechThreshold = 0.6;
    o.windowClipTime = 1.0;
    return o;
}

TranscriptionResult WhisperTranscriptionService::transcribe(const std::vector<float>& samples,
                                                            const MediaTimeRange& timeRange,
                                                            bool detectLanguage,
                                                            const std::string& language,
                                                            double sampleRate) {
    // The negated test also rejects NaN, which compares false with zero.
    if (!(sampleRate > 0))
        throw WhisperError(WhisperErrorCode::badInput, "サンプルレートが不正です");
    // Times convert to samples by truncation: 1.5 s at 16000 Hz gives sample 24000.
    const auto startSample = static_cast<int64_t>(timeRange.startSeconds() * sampleRate);
    const auto endSample = static_cast<int64_t>(timeRange.endSeconds() * sampleRate);
    const int64_t upper = std::min<int64_t>(endSample, static_cast<int64_t>(samples.size()));
    // The end is clamped to the samples held. A range that starts before zero, is empty, or starts
    // past the end yields an empty result without calling the engine.
    if (startSample < 0 || startSample >= upper) return {};

    std::vector<float> clip(samples.begin() + startSample, samples.begin() + upper);
    const WhisperResult r = engine_->transcribe(to16k(std::move(clip), sampleRate),
                                                decodingOptions(detectLanguage, language));
    // The offset uses the truncated start sample, so the times match the samples actually sent.
    const double offset = static_cast<double>(startSample) / sampleRate;
    TranscriptionResult out;
    for (const auto& s : r.segments) {
        TranscribeSegment seg;
        seg.text = s.text;
        // Engine times are rounded to single precision before the offset is added, and the offset
        // stays in double.
        seg.startTime = singlePrecision(s.start) + offset;
        seg.endTime = singlePrecision(s.end) + offset;
        for (const auto& w : s.words)
            seg.wordTimings.push_back(
                {w.text, singlePrecision(w.start) + offset, singlePrecision(w.end) + offset});
        out.segments.push_back(std::move(seg));
    }
    // The detected language is reported only when detection was asked for.
    if (detectLanguage) out.language = r.language;
    return out;
}

std::optional<std::string> WhisperTranscriptionService::detectLanguage(
    const std::vector<float>& samples16k) {
    // Empty input returns no language without calling the engine.
    if (samples16k.empty()) return std::nullopt;
    return engine_->detectLanguage(samples16k).code;
}

}  // namespace vorenta::whisper
