#pragma once
// Whisper's decoding over audio of any length: language detection, the forced start sequence,
// greedy decoding at temperature 0 and seeded top-k sampling above it, the timestamp rules,
// temperature fallback on compression ratio and log-probability, the no-speech skip, and seeking
// window by window. The network is reached only through WindowModel, so the rules can be driven
// by scripted logits.
//
// The timestamp rules the decoder follows: the text opens with a timestamp (at most
// maxInitialTimestamp when set); timestamps come in pairs (after text and a timestamp, only a
// closing timestamp or the end; after a closed pair, no third timestamp); a timestamp is never
// below the previous one and only a closing one may equal it; when the timestamps together are
// likelier than any text token, a timestamp is taken. A pass samples at most sampleLength tokens
// and ends early at the end-of-text token or at a timestamp that reaches the end of the audio in
// the window.
//
// Word timings: when the model reports the cross-attention weights of its alignment heads, the
// sampled tokens of a window (timestamps too, which take the silence around words) are aligned to
// the audio by dynamic time warping: each head's weights are standardised over the tokens for every
// audio frame, median-filtered along time (width 7) and averaged over the heads; the cheapest
// monotone path through the negated matrix gives each token the frames (0.02 s) from where the path
// enters its row to where it enters the next. Without weights, each text token gets a share of its
// segment proportional to its length in bytes. Token times are kept inside their segment (the
// timestamp tokens bound it) and in order. A word starts at a token that begins with a space; for
// Japanese and Chinese every token that completes a character is a word. A word's start is its
// first token's start and its end its last token's end.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/whisper/WhisperVocabulary.h"
#include "model/WordTiming.h"

namespace vorenta::whisper {

// Cross-attention weights of a model's alignment heads for some fed positions.
struct AlignmentWeights {
    int heads = 0;
    int64_t frames = 0;          // audio positions per head row (0.02 s each)
    std::vector<float> weights;  // rows × heads × frames, oldest row first
};

// What the decoding rules need from the network, for one window at a time.
class WindowModel {
public:
    virtual ~WindowModel() = default;
    virtual const WhisperVocabulary& vocabulary() const = 0;
    // Tokens the decoder can hold (the model's text context).
    virtual int textContext() const = 0;
    // Mel frames (10 ms each) one window covers: 3000 for released models.
    virtual int64_t windowFrames() const = 0;
    // Encodes the window that starts at mel frame `seekFrame` and forgets any tokens fed.
    virtual void beginWindow(int64_t seekFrame) = 0;
    // Forgets the tokens fed in the current window (the audio stays encoded).
    virtual void resetTokens() = 0;
    // Appends `tokens` and returns the logits (vocabulary().size() each) of the last
    // `returnLast` of the tokens fed so far, oldest first.
    virtual std::vector<float> feed(const std::vector<TokenId>& tokens, int returnLast) = 0;
    // The alignment heads' weights of the positions [first, first + count) fed in the current
    // pass (position 0 is the first token fed); empty when the model keeps none.
    virtual AlignmentWeights alignment(int64_t first, int64_t count) {
        (void)first;
        (void)count;
        return {};
    }
};

// Start and end of each row's token, in audio positions from the window start, by dynamic time
// warping over `w` restricted to its first `audioFrames` positions (see above). Empty when the
// weights do not have that many rows or frames.
std::vector<std::pair<int64_t, int64_t>> alignTokens(const AlignmentWeights& w, int64_t rows,
                                                     int64_t audioFrames);

struct DecodingOptions {
    // The language code to transcribe in; empty to detect it (always detected when empty).
    std::string language;
    bool detectLanguage = false;
    double temperature = 0.0;
    double temperatureIncrement = 0.2;
    int temperatureFallbackCount = 5;
    int sampleLength = 0;  // tokens sampled per pass; 0 = half the model's text context (224)
    int topK = 5;
    bool usePrefillPrompt = true;
    bool skipSpecialTokens = false;  // off: segment texts keep their "<|t|>" timestamp tokens
    bool withoutTimestamps = false;
    bool wordTimestamps = true;
    std::optional<double> maxInitialTimestamp;  // seconds; none = unconstrained
    bool suppressBlank = false;
    std::vector<TokenId> suppressTokens;
    std::optional<double> compressionRatioThreshold = 2.4;
    std::optional<double> logProbThreshold = -1.0;
    std::optional<double> firstTokenLogProbThreshold = -1.5;
    std::optional<double> noSpeechThreshold = 0.6;
    // A tail shorter than this (seconds) after an earlier window is not decoded on its own.
    double windowClipTime = 1.0;
    uint64_t seed = 0;  // sampling above temperature 0 repeats for the same seed
    const std::atomic<bool>* cancel = nullptr;  // polled between windows
};

struct WhisperSegment {
    int64_t seekFrame = 0;  // window start, mel frames
    double start = 0;       // seconds from the start of the audio
    double end = 0;
    std::string text;
    std::vector<TokenId> tokens;  // text and timestamp tokens of this segment
    double temperature = 0;
    double avgLogProb = 0;
    double compressionRatio = 0;
    double noSpeechProb = 0;
    std::vector<WordTiming> words;
};

struct WhisperResult {
    std::string text;
    std::vector<WhisperSegment> segments;
    std::string language;            // the code decoded in
    double languageProbability = 0;  // of the detected language; 0 when none was detected
};

struct LanguageGuess {
    std::string code;
    double probability = 0;
};

// One decoder step after the start-of-transcript token over the language tokens of the current
// window. English-only vocabularies answer "en" with probability 1.
LanguageGuess detectLanguage(WindowModel& model);

// Decodes the `contentFrames` mel frames that hold audio. Throws WhisperError cancelled when
// options.cancel is set between windows, badInput for an unknown language code.
WhisperResult decodeAudio(WindowModel& model, int64_t contentFrames,
                          const DecodingOptions& options);

// Length of `text` divided by the length of its zlib compression (0 for empty text).
double compressionRatio(const std::string& text);

}  // namespace vorenta::whisper
