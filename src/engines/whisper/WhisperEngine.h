#pragma once
// The Whisper engine: one loaded ggml model and the compute threads that run it. It turns
// 16 kHz mono samples into segments with times and word timings, and detects the spoken
// language. Loading maps the file and checks every tensor the network needs; the weights stay in
// the file's type (f32, f16, q4_0, q4_1, q5_0, q5_1, q8_0) and are dequantised on the fly.
// An engine is used by one thread at a time.
//
// Word timings come from dynamic time warping over the cross-attention weights of the decoder's
// alignment heads (the published heads of the large shapes, else every head of the upper half
// of the decoder layers); see WhisperDecoding.h.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/whisper/ComputeContext.h"
#include "engines/whisper/GgmlModelFile.h"
#include "engines/whisper/WhisperDecoding.h"
#include "engines/whisper/WhisperNetwork.h"
#include "engines/whisper/WhisperRecognizer.h"
#include "engines/whisper/WhisperVocabulary.h"

namespace vorenta::whisper {

class WhisperEngine final : public WhisperRecognizer {
public:
    // Loads `modelFile` with `threads` compute threads (OpenBLAS and our own). Throws
    // WhisperError with a Japanese description for a missing, foreign, truncated or incomplete
    // file.
    static std::unique_ptr<WhisperEngine> load(const std::filesystem::path& modelFile,
                                               int threads = 2);

    const GgmlModelFile& file() const { return *file_; }
    const WhisperNetwork& network() const { return network_; }
    const WhisperVocabulary& vocabulary() const { return vocabulary_; }
    ComputeContext& compute() { return compute_; }

    // Transcribes `samples16k` (any length; windows of 30 s with seeking). Throws WhisperError
    // (cancelled, badInput).
    WhisperResult transcribe(const std::vector<float>& samples16k,
                             const DecodingOptions& options) override;

    // The language spoken in the first 30 s of `samples16k`, with its probability.
    LanguageGuess detectLanguage(const std::vector<float>& samples16k) override;

private:
    WhisperEngine(std::unique_ptr<GgmlModelFile> file, int threads);

    std::unique_ptr<GgmlModelFile> file_;
    WhisperNetwork network_;
    WhisperVocabulary vocabulary_;
    ComputeContext compute_;
};

// The WindowModel of a loaded network over one spectrogram (for the engine and for tests that
// drive the decoding rules over the real network).
class NetworkWindowModel : public WindowModel {
public:
    NetworkWindowModel(const WhisperNetwork& network, const WhisperVocabulary& vocabulary,
                       ComputeContext& compute, const float* mel, int64_t melStride);
    const WhisperVocabulary& vocabulary() const override { return vocabulary_; }
    int textContext() const override { return network_.hyper().nTextCtx; }
    int64_t windowFrames() const override { return network_.melFramesPerWindow(); }
    void beginWindow(int64_t seekFrame) override;
    void resetTokens() override;
    std::vector<float> feed(const std::vector<TokenId>& tokens, int returnLast) override;
    AlignmentWeights alignment(int64_t first, int64_t count) override;

private:
    const WhisperNetwork& network_;
    const WhisperVocabulary& vocabulary_;
    ComputeContext& compute_;
    const float* mel_;
    int64_t melStride_;
    WhisperNetwork::DecoderState state_;
};

}  // namespace vorenta::whisper
