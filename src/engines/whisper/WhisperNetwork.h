#pragma once
// The Whisper transformer over a mapped ggml file: the audio encoder (two 3-wide convolutions
// with GELU, the second of stride 2, plus the file's sinusoidal positions, then pre-LayerNorm
// blocks of self-attention and a 4× GELU MLP, then a final LayerNorm) and the text decoder
// (token embedding plus learned positions, pre-LayerNorm blocks of causal self-attention,
// cross-attention over the encoder output and MLP, a final LayerNorm, and the token embedding
// reused as the output projection). Tensor names are those of the published checkpoints
// ("encoder.blocks.0.attn.query.weight", …). Attention scales scores by 1/sqrt(head width).
#include <memory>
#include <utility>
#include <vector>

#include "engines/whisper/ComputeContext.h"
#include "engines/whisper/GgmlModelFile.h"
#include "engines/whisper/WhisperVocabulary.h"

namespace vorenta::whisper {

struct LinearWeights {
    const GgmlTensor* w = nullptr;
    std::vector<float> b;  // empty when the layer has no bias
};

struct NormWeights {
    std::vector<float> gain, bias;
};

struct AttentionWeights {
    LinearWeights query, key, value, out;
};

struct BlockWeights {
    NormWeights attnLn;
    AttentionWeights attn;
    NormWeights crossLn;  // decoder only
    AttentionWeights cross;
    NormWeights mlpLn;
    LinearWeights fc1, fc2;
};

// A decoder head by (layer, head), both counted from 0.
struct AlignmentHead {
    int layer = 0, head = 0;
    bool operator==(const AlignmentHead&) const = default;
};

// The encoder output for one window: nAudioCtx rows of nAudioState values.
struct EncoderOutput {
    std::vector<float> states;
};

class WhisperNetwork {
public:
    // Checks every tensor the network needs (names and extents) and keeps views of them; small
    // tensors (biases, norms, positions) are copied as floats. Throws WhisperError
    // missingTensor / misshapedTensor.
    explicit WhisperNetwork(const GgmlModelFile& file);

    const WhisperHyperParameters& hyper() const { return h_; }
    // Mel frames the encoder reads per window (2 × nAudioCtx; 3000 for released models).
    int64_t melFramesPerWindow() const { return 2 * int64_t{h_.nAudioCtx}; }

    // Encodes mel frames [frameOffset, frameOffset + melFramesPerWindow()) of `mel` (nMels rows
    // of `melStride` values). The caller passes a spectrogram that holds all these frames (the
    // front end appends 30 s of silence for that reason).
    EncoderOutput encode(ComputeContext& ctx, const float* mel, int64_t melStride,
                         int64_t frameOffset) const;

    // Decoder state for one window: cross-attention keys and values computed once from the
    // encoder output, and the self-attention key/value cache of the tokens fed so far. The
    // caches hold IEEE halves (half the bytes a step streams); the values are stored transposed
    // (one row per channel) so that a head's weighted sum of values is a contiguous dot product.
    class DecoderState {
    public:
        int64_t length() const { return length_; }
        // Forgets the fed tokens (keeps the cross-attention cache).
        void truncate(int64_t length) { length_ = std::min(length_, length); }
        // The cross-attention weights of the alignment heads for the token fed at `position`
        // (< length()): alignmentHeads().size() rows of nAudioCtx weights, each summing to 1.
        const float* alignmentWeights(int64_t position) const {
            return alignment_.data() + position * alignmentStride_;
        }

    private:
        friend class WhisperNetwork;
        std::vector<std::vector<uint16_t>> crossK;   // per layer: nAudioCtx × nTextState
        std::vector<std::vector<uint16_t>> crossVt;  // per layer: nTextState × nAudioCtx
        std::vector<std::vector<uint16_t>> selfK;    // per layer: nTextCtx × nTextState
        std::vector<std::vector<uint16_t>> selfVt;   // per layer: nTextState × nTextCtx
        std::vector<float> alignment_;               // per position: heads × nAudioCtx
        int64_t alignmentStride_ = 0;
        int64_t length_ = 0;
    };

    // The (decoder layer, head) pairs whose cross-attention follows the audio in time, used for
    // word timings. Defaults to every head of the upper half of the decoder layers.
    const std::vector<AlignmentHead>& alignmentHeads() const { return alignmentHeads_; }
    // Replaces the list; returns false and keeps the current one when a pair does not fit the
    // shape (layer or head out of range) or the list is empty.
    bool setAlignmentHeads(const std::vector<AlignmentHead>& heads);

    DecoderState startDecoder(ComputeContext& ctx, const EncoderOutput& audio) const;

    // Feeds `tokens` after the state's current length and returns the logits of the last
    // `returnLast` positions (returnLast × nVocab). Throws WhisperError badInput when the text
    // context would overflow.
    std::vector<float> decode(ComputeContext& ctx, DecoderState& state,
                              const std::vector<TokenId>& tokens, int returnLast = 1) const;

private:
    void attention(ComputeContext& ctx, const AttentionWeights& w, const float* xq, int64_t nq,
                   const float* keys, const float* values, int64_t nk, int64_t firstQueryPos,
                   bool causal, int heads, int64_t width, float* out) const;
    // Attention of a few query rows over half-precision keys (nk rows) and transposed values
    // (rows of `valueStride`), head by head as dot products. When `record` is set, the weights
    // of the heads listed in `recordHeads` (head, slot) are written to record + slot · nk for
    // every query row i at record + i · recordRowStride.
    void fewRowAttention(ComputeContext& ctx, const AttentionWeights& w, const float* xq,
                         int64_t nq, const uint16_t* keys, const uint16_t* valuesT,
                         int64_t valueStride, int64_t nk, int64_t firstQueryPos, bool causal,
                         float* out, const std::vector<std::pair<int, int>>* recordHeads,
                         float* record, int64_t recordRowStride) const;

    WhisperHyperParameters h_;
    std::unique_ptr<GgmlTensor> conv1View_, conv2View_;  // the kernels seen as matrices
    const GgmlTensor* conv1_ = nullptr;                  // nAudioState × (nMels × 3)
    std::vector<float> conv1b_;
    const GgmlTensor* conv2_ = nullptr;  // nAudioState × (nAudioState × 3)
    std::vector<float> conv2b_;
    std::vector<float> encPos_;  // nAudioCtx × nAudioState
    std::vector<BlockWeights> encBlocks_;
    NormWeights encLn_;
    const GgmlTensor* tokenEmbedding_ = nullptr;  // nVocab × nTextState
    std::vector<float> decPos_;                   // nTextCtx × nTextState
    std::vector<BlockWeights> decBlocks_;
    NormWeights decLn_;
    std::vector<AlignmentHead> alignmentHeads_;
};

}  // namespace vorenta::whisper
