#pragma once
// The recogniser behind the run. Implementations: the Whisper adapter, the system recogniser
// adapter and the placeholder. An object is used by one thread at a time (the run's worker).
#include <optional>
#include <string>
#include <vector>

#include "model/MediaTime.h"
#include "model/TranscribeSegment.h"

namespace vorenta {

struct TranscriptionResult {
    std::vector<TranscribeSegment> segments;
    std::optional<std::string> language;  // absent when no detection took place
};

class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;

    // True for the Whisper adapter only; the run picks its text pipeline by it.
    virtual bool usesWhisperEngine() const = 0;

    // Recognises the part `timeRange` of `samples` (mono, at `sampleRate` Hz; the run passes
    // 16000). With `detectLanguage` the language is detected instead of using `language` (a code
    // such as "ja", possibly empty). Throws VorentaError on failure.
    virtual TranscriptionResult transcribe(const std::vector<float>& samples,
                                           const MediaTimeRange& timeRange, bool detectLanguage,
                                           const std::string& language, double sampleRate) = 0;
};

// Placeholder held while no engine is constructed: no segments, language "ja", never throws.
class StubTranscriptionService final : public TranscriptionService {
public:
    bool usesWhisperEngine() const override { return false; }
    TranscriptionResult transcribe(const std::vector<float>&, const MediaTimeRange&, bool,
                                   const std::string&, double) override {
        return TranscriptionResult{{}, std::string("ja")};
    }
};

inline bool isPlaceholder(const TranscriptionService& s) {
    return dynamic_cast<const StubTranscriptionService*>(&s) != nullptr;
}

}  // namespace vorenta
