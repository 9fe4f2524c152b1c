/*
 * Loads and checks the Whisper weights of a ggml model file, then runs the audio encoder and an
 * incremental text decoder over them. The constructor looks up every tensor by name and extents
 * through the require helpers and throws WhisperError on any absence or mismatch. Large matrices
 * stay as pointers into the file, while biases, norms and positions are copied to float vectors.
 * encode turns one window of mel frames into encoder states; startDecoder projects those states
 * once per decoder layer into half-precision cross-attention caches and sizes empty self-attention
 * caches. decode then appends tokens to that state, records alignment-head weights and returns
 * logits, so the call order is encode, startDecoder, then decode any number of times.
 */
#include "engines/whisper/WhisperNetwork.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engines/whisper/SimdKernels.h"
#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

namespace {

// Returns a float copy of a 1-D parameter, accepting extents [n] or [1, n]. For n = 512, ne {512}
// and {1, 512} pass, while {256, 2} has 512 elements but fails because ne[0] is neither n nor 1.
std::vector<float> requireVector(const GgmlModelFile& f, const std::string& name, int64_t n) {
    const GgmlTensor* t = f.find(name);
    if (!t)
        throw WhisperError(WhisperErrorCode::missingTensor,
                           "Whisper モデルにテンソル " + name + " がありません");
    // Biases are stored as [n] or, for the convolutions, [1, n].
    if (t->elements() != n || (t->ne[0] != n && t->ne[0] != 1))
        throw WhisperError(WhisperErrorCode::misshapedTensor,
                           "Whisper モデルのテンソル " + name + " の形が正しくありません");
    return t->toVector();
}

NormWeights requireNorm(const GgmlModelFile& f, const std::string& prefix, int64_t n) {
    return {requireVector(f, prefix + ".weight", n), requireVector(f, prefix + ".bias", n)};
}

// The weight is kept as a pointer into the file with extents {in, out} (ne[0] = in). Without a
// bias, b stays empty and is passed to ctx.linear as it is.
LinearWeights requireLinear(const GgmlModelFile& f, const std::string& prefix, int64_t in,
                            int64_t out, bool withBias = true) {
    LinearWeights l;
    l.w = &f.require(prefix + ".weight", {in, out});
    if (withBias) l.b = requireVector(f, prefix + ".bias", out);
    return l;
}

// The key projection is loaded without a bias, so key.b is always empty.
AttentionWeights requireAttention(const GgmlModelFile& f, const std::string& prefix, int64_t n) {
    return {requireLinear(f, prefix + ".query", n, n),
            requireLinear(f, prefix + ".key", n, n, false),
            requireLinear(f, prefix + ".value", n, n), requireLinear(f, prefix + ".out", n, n)};
}

// With withCross false, crossLn and cross keep their defaults (empty vectors, null weights); only
// encoder blocks are built so, and encode never reads them. The MLP widens n to 4n and back.
BlockWeights requireBlock(const GgmlModelFile& f, const std::string& prefix, int64_t n,
                          bool withCross) {
    BlockWeights b;
    b.attnLn = requireNorm(f, prefix + ".attn_ln", n);
    b.attn = requireAttention(f, prefix + ".attn", n);
    if (withCross) {
        b.crossLn = requireNorm(f, prefix + ".cross_attn_ln", n);
        b.cross = requireAttention(f, prefix + ".cross_attn", n);
    }
    b.mlpLn = requireNorm(f, prefix + ".mlp_ln", n);
    b.fc1 = requireLinear(f, prefix + ".mlp.0", n, 4 * n);
    b.fc2 = requireLinear(f, prefix + ".mlp.2", 4 * n, n);
    return b;
}

// A convolution kernel [out][in][3] seen as a matrix of `out` rows of in × 3 values. Only
// unquantised kernels can be seen so (a row of three values is not a whole block).
const GgmlTensor* convAsMatrix(const GgmlModelFile& f, const std::string& name, int64_t in,
                               int64_t out, std::unique_ptr<GgmlTensor>& holder) {
    // Extents {3, in, out} put the tap fastest, so each output row holds in × 3 values ordered
    // (channel, tap), the same order in which encode fills its column buffer.
    const GgmlTensor& t = f.require(name, {3, in, out});
    if (t.type != GgmlType::f32 && t.type != GgmlType::f16)
        throw WhisperError(WhisperErrorCode::misshapedTensor,
                           "Whisper モデルのテンソル " + name + " の型が正しくありません");
    // A copy of the tensor object is reshaped to two dimensions so the file's own tensor keeps its
    // extents; holder keeps the copy alive as long as the network. For nMels = 80 the view is
    // {240, nAudioState}.
    holder = std::make_unique<GgmlTensor>(t);
    holder->nDims = 2;
    holder->ne = {3 * in, out, 1, 1};
    return holder.get();
}

// The published alignment heads of the two large shapes with 128 mel bins; every head of the
// upper half of the decoder layers for any other shape.
std::vector<AlignmentHead> defaultAlignmentHeads(const WhisperHyperParameters& h) {
    // Only this exact shape with 32 or 4 text layers gets a fixed list; any other layer count
    // falls through to the half-layers rule.
    if (h.nMels == 128 && h.nTextState == 1280 && h.nTextHead == 20) {
        if (h.nTextLayer == 32)
            return {{7, 0},   {10, 17}, {12, 18}, {13, 12}, {16, 1},
                    {17, 14}, {19, 11}, {21, 4},  {24, 1},  {25, 6}};
        if (h.nTextLayer == 4) return {{2, 4}, {2, 11}, {3, 3}, {3, 6}, {3, 11}, {3, 14}};
    }
    std::vector<AlignmentHead> heads;
    // Integer halving rounds down: 6 layers of 8 heads give layers 3 to 5, 24 heads; 5 layers give
    // layers 2 to 4.
    for (int l = h.nTextLayer / 2; l < h.nTextLayer; ++l)
        for (int k = 0; k < h.nTextHead; ++k) heads.push_back({l, k});
    return heads;
}

// `n` floats of `src` to halves at dst, dst + stride, dst + 2·stride, … (a column of a
// transposed cache).
void storeHalfColumn(const float* src, int64_t n, uint16_t* dst, int64_t stride,
                     std::vector<uint16_t>& scratch) {
    // The row is converted in one call into scratch and then scattered, and scratch is reused
    // across calls. decode uses it to write a value row as column pos0 + i of a transposed cache
    // with stride nTextCtx.
    scratch.resize(static_cast<size_t>(n));
    simd::floatToHalfRow(src, n, scratch.data());
    for (int64_t c = 0; c < n; ++c) dst[c * stride] = scratch[static_cast<size_t>(c)];
}

}  // namespace

// Every pair is checked before anything is assigned, so a rejected list leaves the old one in
// place; duplicates are accepted. Call this before startDecoder, because a DecoderState sizes its
// alignment rows from the list as it was then.
bool WhisperNetwork::setAlignmentHeads(const std::vector<AlignmentHead>& heads) {
    if (heads.empty()) return false;
    for (const auto& a : heads)
        if (a.layer < 0 || a.layer >= h_.nTextLayer || a.head < 0 || a.head >= h_.nTextHead)
            return false;
    alignmentHeads_ = heads;
    return true;
}

// The decoder's cross-attention key and value weights are {nt, nt} yet are applied to encoder
// states nAudioState wide, so the check after loading requires the two widths to be equal.
WhisperNetwork::WhisperNetwork(const GgmlModelFile& f) : h_(f.hyper()) {
    const int64_t na = h_.nAudioState, nt = h_.nTextState;
    conv1_ = convAsMatrix(f, "encoder.conv1.weight", h_.nMels, na, conv1View_);
    conv2_ = convAsMatrix(f, "encoder.conv2.weight", na, na, conv2View_);
    conv1b_ = requireVector(f, "encoder.conv1.bias", na);
    conv2b_ = requireVector(f, "encoder.conv2.bias", na);
    // Row t holds the nAudioState values added to encoder position t; encode adds the flat vector
    // element by element.
    encPos_ = f.require("encoder.positional_embedding", {na, h_.nAudioCtx}).toVector();
    for (int i = 0; i < h_.nAudioLayer; ++i)
        encBlocks_.push_back(requireBlock(f, "encoder.blocks." + std::to_string(i), na, false));
    encLn_ = requireNorm(f, "encoder.ln_post", na);
    // The embedding stays mapped and serves twice in decode: its rows embed input tokens, and the
    // same matrix projects the final states to logits.
    tokenEmbedding_ = &f.require("decoder.token_embedding.weight", {nt, h_.nVocab});
    decPos_ = f.require("decoder.positional_embedding", {nt, h_.nTextCtx}).toVector();
    for (int i = 0; i < h_.nTextLayer; ++i)
        decBlocks_.push_back(requireBlock(f, "decoder.blocks." + std::to_string(i), nt, true));
    decLn_ = requireNorm(f, "decoder.ln", nt);
    if (na != nt)
        throw WhisperError(WhisperErrorCode::misshapedTensor,
                           "Whisper モデルの音声と文字の次元数が一致しません");
    alignmentHeads_ = defaultAlignmentHeads(h_);
}

// Keys are half rows nTextState wide, with row t at keys + t · width; head h starts h · hw halves
// into each row, so the byte offset is 2 · h · hw and the row stride 2 · width bytes. Channel c of
// the transposed values is a row at valuesT + c · valueStride, of which the first `visible`
// entries are used.
void WhisperNetwork::fewRowAttention(ComputeContext& ctx, const AttentionWeights& w,
                                     const float* xq, int64_t nq, const uint16_t* keys,
                                     const uint16_t* valuesT, int64_t valueStride, int64_t nk,
                                     int64_t firstQueryPos, bool causal, float* out,
                                     const std::vector<std::pair<int, int>>* recordHeads,
                                     float* record, int64_t recordRowStride) const {
    const int64_t width = h_.nTextState;
    const int heads = h_.nTextHead;
    const int64_t hw = width / heads;
    std::vector<float> q(static_cast<size_t>(nq * width));
    ctx.linear(xq, nq, *w.query.w, w.query.b, q.data());
    // Scaling the queries once equals scaling every score by 1/sqrt(hw); for hw = 64 the factor is
    // 0.125.
    const float scale = 1.0f / std::sqrt(static_cast<float>(hw));
    for (float& v : q) v *= scale;
    std::vector<float> merged(static_cast<size_t>(nq * width));
    const auto* keyBytes = reinterpret_cast<const uint8_t*>(keys);
    const auto* valueBytes = reinterpret_cast<const uint8_t*>(valuesT);
    // The last argument falls as per-head work nq · nk · hw grows: 1 × 1500 × 64 = 96000 gives 1,
    // and 1 × 10 × 64 = 640 gives 51.
    ctx.parallelFor(
        heads,
        [&](int part, int64_t h0, int64_t h1) {
            // Each part has its own score buffer, so threads working on different heads never
            // share one.
            auto& scores = ctx.buffer(part, 1);
            scores.resize(static_cast<size_t>(nk));
            for (int64_t h = h0; h < h1; ++h)
                for (int64_t i = 0; i < nq; ++i) {
                    // Query i sits at position firstQueryPos + i and sees keys up to there.
                    const int64_t visible = causal ? std::min(nk, firstQueryPos + i + 1) : nk;
                    const float* qi = q.data() + i * width + h * hw;
                    simd::dotHalfRows(qi, keyBytes + 2 * h * hw, 2 * width, visible, hw,
                                      scores.data());
                    // Only the visible scores are normalised and copied below; entries past
                    // `visible` are never read.
                    softmaxRow(scores.data(), visible);
                    // For every listed pair whose head is h, the row goes to slot `slot` of query
                    // i's block, so in decode the weights of one token land in its own alignment
                    // row.
                    if (record)
                        for (const auto& [head, slot] : *recordHeads)
                            if (head == h)
                                std::copy(scores.begin(), scores.begin() + visible,
                                          record + i * recordRowStride + slot * nk);
                    float* o = merged.data() + i * width + h * hw;
                    // Output channel d of head h is the dot product of the weights with value
                    // channel h · hw + d, whose row starts 2 · (h · hw + d) · valueStride bytes
                    // in.
                    for (int64_t d = 0; d < hw; ++d)
                        o[d] = simd::dotHalf(
                            scores.data(), valueBytes + 2 * ((h * hw + d) * valueStride), visible);
                }
        },
        std::max<int64_t>(1, (int64_t{1} << 15) / std::max<int64_t>(1, nq * nk * hw)));
    // The heads' outputs sit side by side in `merged`, so one output projection mixes them.
    ctx.linear(merged.data(), nq, *w.out.w, w.out.b, out);
}

// Full-precision attention over float keys and values, used by the encoder; rows of xq, keys and
// values are all `width` wide with the heads side by side.
void WhisperNetwork::attention(ComputeContext& ctx, const AttentionWeights& w, const float* xq,
                               int64_t nq, const float* keys, const float* values, int64_t nk,
                               int64_t firstQueryPos, bool causal, int heads, int64_t width,
                               float* out) const {
    const int64_t hw = width / heads;
    std::vector<float> q(static_cast<size_t>(nq * width));
    ctx.linear(xq, nq, *w.query.w, w.query.b, q.data());
    const float scale = 1.0f / std::sqrt(static_cast<float>(hw));
    for (float& v : q) v *= scale;
    std::vector<float> merged(static_cast<size_t>(nq * width));
    // Heads are independent: each thread takes a share of them with its own score buffer.
    ctx.parallelFor(
        heads,
        [&](int part, int64_t h0, int64_t h1) {
            auto& scores = ctx.buffer(part, 1);
            scores.resize(static_cast<size_t>(nq * nk));
            for (int64_t h = h0; h < h1; ++h) {
                // Scores for head h are Q_h · K_hᵀ (nq × nk); leading dimension `width` steps over
                // the other heads' columns.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(nq),
                            static_cast<int>(nk), static_cast<int>(hw), 1.0f, q.data() + h * hw,
                            static_cast<int>(width), keys + h * hw, static_cast<int>(width), 0.0f,
                            scores.data(), static_cast<int>(nk));
                for (int64_t i = 0; i < nq; ++i) {
                    float* row = scores.data() + i * nk;
                    // Query i sits at position firstQueryPos + i and sees keys up to that position.
                    const int64_t visible = causal ? std::min(nk, firstQueryPos + i + 1) : nk;
                    softmaxRow(row, visible);
                    // The second product sums over all nk columns, so masked entries must be zero
                    // or raw scores past `visible` would leak into the output.
                    std::fill(row + visible, row + nk, 0.0f);
                }
                // Each head writes only its own hw columns of `merged` (leading dimension width),
                // so threads never write the same values.
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(nq),
                            static_cast<int>(hw), static_cast<int>(nk), 1.0f, scores.data(),
                            static_cast<int>(nk), values + h * hw, static_cast<int>(width), 0.0f,
                            merged.data() + h * hw, static_cast<int>(width));
            }
        },
        std::max<int64_t>(1, (int64_t{1} << 20) / std::max<int64_t>(1, nq * nk * hw)));
    ctx.linear(merged.data(), nq, *w.out.w, w.out.b, out);
}

// frames = 2 · nAudioCtx; the second convolution halves this back to nAudioCtx rows.
EncoderOutput WhisperNetwork::encode(ComputeContext& ctx, const float* mel, int64_t melStride,
                                     int64_t frameOffset) const {
    const int64_t frames = melFramesPerWindow();
    const int64_t nMels = h_.nMels;
    const int64_t n = h_.nAudioState;
    const int64_t nCtx = h_.nAudioCtx;

    // conv1 (padding 1, stride 1) as one product: columns (band, tap) per frame.
    std::vector<float> cols(static_cast<size_t>(frames * nMels * 3), 0.0f);
    // Row t of the column buffer holds nMels × 3 values ordered (band, tap), tap j reading frame t
    // + j − 1. Reads outside the window stay zero, so the edges are padded with zeros even when
    // `mel` holds frames before frameOffset: t = 0, j = 0 gives src = −1.
    for (int64_t t = 0; t < frames; ++t)
        for (int64_t c = 0; c < nMels; ++c)
            for (int64_t j = 0; j < 3; ++j) {
                const int64_t src = t + j - 1;
                if (src >= 0 && src < frames)
                    cols[static_cast<size_t>((t * nMels + c) * 3 + j)] =
                        mel[c * melStride + frameOffset + src];
            }
    std::vector<float> h1(static_cast<size_t>(frames * n));
    ctx.linear(cols.data(), frames, *conv1_, conv1b_, h1.data());
    gelu(ctx, h1.data(), frames * n);

    // conv2 (padding 1, stride 2).
    cols.assign(static_cast<size_t>(nCtx * n * 3), 0.0f);
    // Output t reads frames 2t − 1, 2t and 2t + 1; t = 0 pads the first tap, and t = nCtx − 1
    // reads frames 2nCtx − 3 to 2nCtx − 1, all inside the window. Channels are written three apart
    // so each row matches the kernel's (channel, tap) order.
    for (int64_t t = 0; t < nCtx; ++t)
        for (int64_t j = 0; j < 3; ++j) {
            const int64_t src = 2 * t + j - 1;
            if (src < 0 || src >= frames) continue;
            const float* row = h1.data() + src * n;
            float* dst = cols.data() + t * n * 3 + j;
            for (int64_t c = 0; c < n; ++c) dst[c * 3] = row[c];
        }
    std::vector<float> x(static_cast<size_t>(nCtx * n));
    ctx.linear(cols.data(), nCtx, *conv2_, conv2b_, x.data());
    gelu(ctx, x.data(), nCtx * n);
    for (size_t i = 0; i < x.size(); ++i) x[i] += encPos_[i];
    // Frees the column buffer, nCtx × 3 · n floats, before the blocks allocate their nCtx × 4n
    // hidden buffer.
    cols.clear();
    cols.shrink_to_fit();

    std::vector<float> y(x.size()), a(x.size()), hidden(static_cast<size_t>(nCtx * 4 * n));
    std::vector<float> k(x.size()), v(x.size());
    for (const auto& b : encBlocks_) {
        // y takes a copy for the pre-norm branch; x keeps the residual stream that each branch
        // output is added to.
        y = x;
        layerNorm(ctx, y.data(), nCtx, n, b.attnLn.gain, b.attnLn.bias);
        // Keys and values are projected from the normalised rows here; attention projects the
        // queries itself from the same rows.
        ctx.linear(y.data(), nCtx, *b.attn.key.w, b.attn.key.b, k.data());
        ctx.linear(y.data(), nCtx, *b.attn.value.w, b.attn.value.b, v.data());
        attention(ctx, b.attn, y.data(), nCtx, k.data(), v.data(), nCtx, 0, false, h_.nAudioHead, n,
                  a.data());
        for (size_t i = 0; i < x.size(); ++i) x[i] += a[i];
        y = x;
        layerNorm(ctx, y.data(), nCtx, n, b.mlpLn.gain, b.mlpLn.bias);
        ctx.linear(y.data(), nCtx, *b.fc1.w, b.fc1.b, hidden.data());
        gelu(ctx, hidden.data(), nCtx * 4 * n);
        ctx.linear(hidden.data(), nCtx, *b.fc2.w, b.fc2.b, a.data());
        for (size_t i = 0; i < x.size(); ++i) x[i] += a[i];
    }
    // The final norm works in place on x, which is then moved into the result.
    layerNorm(ctx, x.data(), nCtx, n, encLn_.gain, encLn_.bias);
    return EncoderOutput{std::move(x)};
}

// Cross-attention keys and values depend only on the audio, so they are projected once per decoder
// layer here and kept as halves for every later decode call on this state.
WhisperNetwork::DecoderState WhisperNetwork::startDecoder(ComputeContext& ctx,
                                                          const EncoderOutput& audio) const {
    DecoderState s;
    const int64_t n = h_.nTextState;
    const int64_t nCtx = h_.nAudioCtx;
    std::vector<float> k(static_cast<size_t>(nCtx * n)), v(k.size()), vt(k.size());
    for (const auto& b : decBlocks_) {
        ctx.linear(audio.states.data(), nCtx, *b.cross.key.w, b.cross.key.b, k.data());
        ctx.linear(audio.states.data(), nCtx, *b.cross.value.w, b.cross.value.b, v.data());
        // Transposes values so channel c is a contiguous row of nCtx values: t = 2, c = 5 moves
        // v[2n + 5] to vt[5 · nCtx + 2].
        for (int64_t t = 0; t < nCtx; ++t)
            for (int64_t c = 0; c < n; ++c)
                vt[static_cast<size_t>(c * nCtx + t)] = v[static_cast<size_t>(t * n + c)];
        std::vector<uint16_t> kh(k.size()), vh(k.size());
        simd::floatToHalfRow(k.data(), static_cast<int64_t>(k.size()), kh.data());
        simd::floatToHalfRow(vt.data(), static_cast<int64_t>(vt.size()), vh.data());
        s.crossK.push_back(std::move(kh));
        s.crossVt.push_back(std::move(vh));
        // Self-attention caches are sized for the whole text context now; only the first length()
        // rows or columns are ever read.
        s.selfK.emplace_back(static_cast<size_t>(int64_t{h_.nTextCtx} * n));
        s.selfVt.emplace_back(static_cast<size_t>(int64_t{h_.nTextCtx} * n));
    }
    // One token's alignment row holds every alignment head's nAudioCtx weights, e.g. 10 heads ×
    // 1500 = 15000 floats.
    s.alignmentStride_ = static_cast<int64_t>(alignmentHeads_.size()) * nCtx;
    return s;
}

std::vector<float> WhisperNetwork::decode(ComputeContext& ctx, DecoderState& s,
                                          const std::vector<TokenId>& tokens,
                                          int returnLast) const {
    const int64_t m = static_cast<int64_t>(tokens.size());
    const int64_t n = h_.nTextState;
    const int64_t textCtx = h_.nTextCtx;
    const int64_t pos0 = s.length_;
    // Both checks and the token checks below throw before the state is touched. With nTextCtx 448
    // and length 446, three tokens give 449 and throw.
    if (m == 0 || pos0 + m > textCtx)
        throw WhisperError(WhisperErrorCode::badInput, "Whisper のテキスト文脈長を超えました");
    std::vector<float> x(static_cast<size_t>(m * n));
    for (int64_t i = 0; i < m; ++i) {
        const TokenId t = tokens[static_cast<size_t>(i)];
        if (t < 0 || t >= h_.nVocab)
            throw WhisperError(WhisperErrorCode::badInput, "Whisper のトークン番号が不正です");
        // Input row i is the embedding of token t plus the learned position pos0 + i.
        tokenEmbedding_->rowsToFloat(t, 1, x.data() + i * n);
        const float* p = decPos_.data() + (pos0 + i) * n;
        for (int64_t j = 0; j < n; ++j) x[static_cast<size_t>(i * n + j)] += p[j];
    }
    // Grows the alignment rows to cover every fed position, and shrinks them after a truncate.
    s.alignment_.resize(static_cast<size_t>((pos0 + m) * s.alignmentStride_));
    std::vector<float> y(x.size()), a(x.size()), hidden(static_cast<size_t>(m * 4 * n));
    std::vector<float> k(x.size()), v(x.size());
    std::vector<uint16_t> scratch;
    std::vector<std::pair<int, int>> recordHeads;
    for (size_t l = 0; l < decBlocks_.size(); ++l) {
        const auto& b = decBlocks_[l];
        y = x;
        layerNorm(ctx, y.data(), m, n, b.attnLn.gain, b.attnLn.bias);
        ctx.linear(y.data(), m, *b.attn.key.w, b.attn.key.b, k.data());
        ctx.linear(y.data(), m, *b.attn.value.w, b.attn.value.b, v.data());
        // New keys and values go into the cache before attention, so each new token sees itself
        // and the earlier new tokens of this call.
        simd::floatToHalfRow(k.data(), m * n, s.selfK[l].data() + pos0 * n);
        for (int64_t i = 0; i < m; ++i)
            storeHalfColumn(v.data() + i * n, n, s.selfVt[l].data() + pos0 + i, textCtx, scratch);
        // Keys 0 to pos0 + m − 1 are in use, and with firstQueryPos pos0 and causal masking, query
        // i sees keys up to pos0 + i.
        fewRowAttention(ctx, b.attn, y.data(), m, s.selfK[l].data(), s.selfVt[l].data(), textCtx,
                        pos0 + m, pos0, true, a.data(), nullptr, nullptr, 0);
        for (size_t i = 0; i < x.size(); ++i) x[i] += a[i];
        y = x;
        layerNorm(ctx, y.data(), m, n, b.crossLn.gain, b.crossLn.bias);
        // Pairs (head, slot) for this layer, slot being the index in alignmentHeads(), so each
        // alignment row keeps that list's order; heads {{2,4},{3,3}} give (3, 1) on layer 3.
        recordHeads.clear();
        for (size_t slot = 0; slot < alignmentHeads_.size(); ++slot)
            if (alignmentHeads_[slot].layer == static_cast<int>(l))
                recordHeads.emplace_back(alignmentHeads_[slot].head, static_cast<int>(slot));
        // A layer with no listed head passes a null record, so no weights are copied for it.
        fewRowAttention(
            ctx, b.cross, y.data(), m, s.crossK[l].data(), s.crossVt[l].data(), h_.nAudioCtx,
            h_.nAudioCtx, 0, false, a.data(), &recordHeads,
            recordHeads.empty() ? nullptr : s.alignment_.data() + pos0 * s.alignmentStride_,
            s.alignmentStride_);
        for (size_t i = 0; i < x.size(); ++i) x[i] += a[i];
        y = x;
        layerNorm(ctx, y.data(), m, n, b.mlpLn.gain, b.mlpLn.bias);
        ctx.linear(y.data(), m, *b.fc1.w, b.fc1.b, hidden.data());
        gelu(ctx, hidden.data(), m * 4 * n);
        ctx.linear(hidden.data(), m, *b.fc2.w, b.fc2.b, a.data());
        for (size_t i = 0; i < x.size(); ++i) x[i] += a[i];
    }
    // The length advances only after every layer has filled its caches.
    s.length_ = pos0 + m;
    // returnLast is clamped to 1..m: 0 gives 1, and 10 with m = 3 gives 3. Only these tail rows
    // are normalised, since the rest of x is discarded.
    const int64_t last = std::clamp<int64_t>(returnLast, 1, m);
    float* tail = x.data() + (m - last) * n;
    layerNorm(ctx, tail, last, n, decLn_.gain, decLn_.bias);
    std::vector<float> logits(static_cast<size_t>(last * h_.nVocab));
    // Logits use the token embedding as the output matrix with no bias; rows run from the oldest
    // returned position to the last.
    ctx.linear(tail, last, *tokenEmbedding_, {}, logits.data());
    return logits;
}

}  // namespace vorenta::whisper
