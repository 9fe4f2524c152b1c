/*
 * Wraps a loaded ggml model for transcription and language detection. load opens the file, and the
 * constructor builds the network, vocabulary and compute threads from it. transcribe turns the
 * whole signal into a log-mel spectrogram and hands it to decodeAudio through a
 * NetworkWindowModel. NetworkWindowModel forwards each WindowModel call to WhisperNetwork, keeping
 * one decoder state per window.
 */
#include "engines/whisper/WhisperEngine.h"

#include <algorithm>

#include "engines/whisper/LogMelFrontEnd.h"
#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::filesystem::path& modelFile,
                                                   int threads) {
    auto file = GgmlModelFile::open(modelFile);
    return std::unique_ptr<WhisperEngine>(new WhisperEngine(std::move(file), threads));
}

// The initialisers rely on file_ being declared before network_ and vocabulary_, since both read
// from *file_ while the engine is being built.
WhisperEngine::WhisperEngine(std::unique_ptr<GgmlModelFile> file, int threads)
    : file_(std::move(file)),
      network_(*file_),
      vocabulary_(file_->hyper().nVocab, file_->vocabulary()),
      compute_(threads) {
    // A 400-point FFT yields 400 / 2 + 1 = 201 bins, so any other filter width is rejected before
    // any audio is processed.
    if (file_->melFftBins() != 201)
        throw WhisperError(WhisperErrorCode::notGgml,
                           "Whisper モデルのメルフィルタが 400 点 FFT のものではありません: " +
                               file_->path().string());
}

WhisperResult WhisperEngine::transcribe(const std::vector<float>& samples16k,
                                        const DecodingOptions& options) {
    const LogMel mel = logMelSpectrogram(samples16k, file_->melFilters(), file_->melCount());
    NetworkWindowModel model(network_, vocabulary_, compute_, mel.data.data(), mel.frames);
    return decodeAudio(model, mel.contentFrames, options);
}

LanguageGuess WhisperEngine::detectLanguage(const std::vector<float>& samples16k) {
    // Only the first window of samples is kept, so detection costs one encoder pass however long
    // the input is.
    const size_t n = std::min<size_t>(samples16k.size(), kWindowSamples);
    const std::vector<float> head(samples16k.begin(),
                                  samples16k.begin() + static_cast<std::ptrdiff_t>(n));
    const LogMel mel = logMelSpectrogram(head, file_->melFilters(), file_->melCount());
    NetworkWindowModel model(network_, vocabulary_, compute_, mel.data.data(), mel.frames);
    model.beginWindow(0);
    return whisper::detectLanguage(model);
}

NetworkWindowModel::NetworkWindowModel(const WhisperNetwork& network,
                                       const WhisperVocabulary& vocabulary, ComputeContext& compute,
                                       const float* mel, int64_t melStride)
    : network_(network),
      vocabulary_(vocabulary),
      compute_(compute),
      mel_(mel),
      melStride_(melStride) {}

void NetworkWindowModel::beginWindow(int64_t seekFrame) {
    const EncoderOutput audio = network_.encode(compute_, mel_, melStride_, seekFrame);
    // Replacing state_ with a fresh decoder drops the tokens fed in the previous window, which
    // beginWindow's contract requires.
    state_ = network_.startDecoder(compute_, audio);
}

void NetworkWindowModel::resetTokens() {
    state_.truncate(0);
}

std::vector<float> NetworkWindowModel::feed(const std::vector<TokenId>& tokens, int returnLast) {
    return network_.decode(compute_, state_, tokens, returnLast);
}

AlignmentWeights NetworkWindowModel::alignment(int64_t first, int64_t count) {
    AlignmentWeights a;
    // A range outside the positions fed so far returns empty weights, the same answer a model
    // without alignment heads gives.
    if (first < 0 || count <= 0 || first + count > state_.length()) return a;
    a.heads = static_cast<int>(network_.alignmentHeads().size());
    a.frames = network_.hyper().nAudioCtx;
    // Each position holds heads × nAudioCtx floats; for example, 6 heads over 1500 positions give
    // 9000 floats per row, copied oldest first.
    const size_t row = static_cast<size_t>(a.heads * a.frames);
    a.weights.resize(static_cast<size_t>(count) * row);
    for (int64_t p = 0; p < count; ++p) {
        const float* src = state_.alignmentWeights(first + p);
        std::copy(src, src + row, a.weights.begin() + static_cast<std::ptrdiff_t>(p * row));
    }
    return a;
}

}  // namespace vorenta::whisper
