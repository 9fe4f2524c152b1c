/*
 * Transcribes audio window by window and times the words. decodeAudio moves a seek position across
 * the content frames and builds a prompt prefix for each window. It runs WindowDecoder passes at
 * rising temperatures until needsFallback accepts one, then cuts the sampled tokens into segments
 * wherever two timestamps meet and advances seek to the last closing timestamp. Before each
 * sampling step, WindowDecoder masks the logits with the timestamp rules; compressionRatio and the
 * average log probability decide whether a pass falls back. With word timestamps, alignTokens
 * turns the model's alignment weights into per-token spans, and wordsFromTokens groups those
 * tokens into words; every pass and detectLanguage reset the model's shared token state before
 * feeding it.
 */
#include "engines/whisper/WhisperDecoding.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "engines/whisper/SimdKernels.h"
#include "engines/whisper/WhisperError.h"

namespace vorenta::whisper {

namespace {

// Marks a barred token: its softmax weight is zero and the log-sum-exp kernel counts it as 0.
constexpr float kMinusInf = -std::numeric_limits<float>::infinity();
// Seek positions, window sizes and clip lengths all count in these 10 ms mel frames.
constexpr double kSecondsPerFrame = 0.01;
constexpr int kFramesPerTimestamp = 2;  // one timestamp step (0.02 s) is two mel frames

// log-softmax of one entry: logits[index] − log Σ exp(logits).
double logProbability(const std::vector<float>& logits, size_t index) {
    // Normalises over the whole vocabulary, barred entries included as zero weight; for example,
    // logits {0, 0} at index 0 give 0 − log 2 ≈ −0.693.
    return static_cast<double>(logits[index]) -
           simd::logSumExp(logits.data(), static_cast<int64_t>(logits.size()));
}

// Summary of one decoding pass; sumLogProb and the average also count the end-of-text token when
// it is sampled, although tokens never holds it.
struct PassResult {
    std::vector<TokenId> tokens;  // sampled, without the end-of-text token
    double sumLogProb = 0;
    double avgLogProb = 0;
    double firstLogProb = 0;
    double noSpeechProb = 0;
    double compression = 0;
    double temperature = 0;
};

// Keeps references to the model, its vocabulary and the options, so all three must outlive the
// decoder; the prefix is held by value and reused by every run.
class WindowDecoder {
public:
    WindowDecoder(WindowModel& model, const DecodingOptions& o, std::vector<TokenId> prefix)
        : model_(model), v_(model.vocabulary()), o_(o), prefix_(std::move(prefix)) {}

    // One decoding pass over a window holding `audioSeconds` of audio.
    PassResult run(double temperature, double audioSeconds, std::mt19937_64& rng) {
        PassResult r;
        r.temperature = temperature;
        // Clearing the model's tokens makes each temperature start from the prefix alone; feeding
        // n tokens returns n rows of vocab logits, one per position.
        model_.resetTokens();
        const int n = static_cast<int>(prefix_.size());
        std::vector<float> all = model_.feed(prefix_, n);
        const size_t vocab = static_cast<size_t>(v_.size());
        // The no-speech probability is read at the start-of-transcript position.
        const size_t sotIndex = static_cast<size_t>(
            std::find(prefix_.begin(), prefix_.end(), v_.startOfTranscript()) - prefix_.begin());
        {
            const std::vector<float> row(all.begin() + sotIndex * vocab,
                                         all.begin() + (sotIndex + 1) * vocab);
            // Softmax probability of the no-speech token in the start-of-transcript row; this
            // value decides the silence test in needsFallback and decodeAudio.
            r.noSpeechProb = std::exp(logProbability(row, static_cast<size_t>(v_.noSpeech())));
        }
        // Only the last row predicts the first sampled token.
        std::vector<float> logits(all.end() - static_cast<std::ptrdiff_t>(vocab), all.end());
        // Positions left in the text context after the prefix; when this is zero or less, no token
        // is sampled and every score stays 0.
        const int room = model_.textContext() - n;
        // At most half the text context is sampled by default, so a pass that never ends
        // (a loop of repeated text) costs a bounded amount before the fallback judges it.
        const int cap = o_.sampleLength > 0 ? o_.sampleLength : model_.textContext() / 2;
        // For example, a text context of 448 with a 4-token prefix gives cap 224 and room 444, so
        // at most 224 tokens are sampled.
        const int limit = std::min(cap, room);
        int sampled = 0;
        while (sampled < limit) {
            applyRules(logits, r.tokens);
            const TokenId t = choose(logits, temperature, rng);
            const double lp = logProbability(logits, static_cast<size_t>(t));
            r.sumLogProb += lp;
            // firstLogProb is taken from the first sampled token, even when that token is
            // end-of-text.
            if (sampled == 0) r.firstLogProb = lp;
            ++sampled;
            if (t == v_.endOfText()) break;
            r.tokens.push_back(t);
            // Stops before feeding, so the model is never fed past the limit.
            if (sampled == limit) break;
            // A timestamp at or past the end of the audio ends the window: nothing is left to
            // transcribe (on silence the pass ends after an opening timestamp, one text token
            // and this one).
            if (v_.isTimestamp(t) && v_.timestampSeconds(t) >= audioSeconds - 1e-9) break;
            // Feeding one token returns the logits of its position only.
            logits = model_.feed({t}, 1);
        }
        // The average divides by every sampled token, end-of-text included.
        r.avgLogProb = sampled > 0 ? r.sumLogProb / sampled : 0.0;
        // Compression is measured on the text without special tokens.
        r.compression = compressionRatio(v_.decodeText(r.tokens));
        return r;
    }

private:
    // Clamps [from, to) to the vocabulary, so nothing happens when to ≤ from.
    void suppressRange(std::vector<float>& l, TokenId from, TokenId to) {
        for (TokenId t = std::max(from, 0); t < std::min<TokenId>(to, v_.size()); ++t)
            l[static_cast<size_t>(t)] = kMinusInf;
    }

    // Order matters: suppressions come first, then the timestamp pairing rules, and the final
    // likelihood test reads the logits those steps have already masked.
    void applyRules(std::vector<float>& l, const std::vector<TokenId>& sampled) {
        // At the first step, tokens that are a lone space and end-of-text are barred, so a pass
        // can neither end empty nor open with a blank.
        if (o_.suppressBlank && sampled.empty()) {
            for (TokenId t = 0; t < v_.endOfText(); ++t)
                if (v_.tokenBytes(t) == " ") l[static_cast<size_t>(t)] = kMinusInf;
            l[static_cast<size_t>(v_.endOfText())] = kMinusInf;
        }
        // Ids outside the vocabulary are skipped.
        for (TokenId t : o_.suppressTokens)
            if (t >= 0 && t < v_.size()) l[static_cast<size_t>(t)] = kMinusInf;
        // Control tokens never belong in the text.
        suppressRange(l, v_.startOfTranscript(), v_.timestampBegin());
        // Without timestamps, every timestamp token is barred and no pairing rule applies.
        if (o_.withoutTimestamps) {
            suppressRange(l, v_.timestampBegin(), v_.size());
            return;
        }
        const TokenId tsBegin = v_.timestampBegin();
        const bool lastWasTs = !sampled.empty() && v_.isTimestamp(sampled.back());
        // Fewer than two sampled tokens count as a closed pair, so a lone opening timestamp bars
        // another timestamp and text must follow.
        const bool penultimateWasTs =
            sampled.size() < 2 || v_.isTimestamp(sampled[sampled.size() - 2]);
        // Timestamps come in pairs: after an opening one, text or its closing pair follows;
        // after a closed pair, text or the end.
        if (lastWasTs) {
            // For example, [<0.00>, hi, <1.00>] bars ordinary text, leaving end-of-text or a
            // timestamp; [<0.00>, <1.00>] bars all timestamps.
            if (penultimateWasTs)
                suppressRange(l, tsBegin, v_.size());
            else
                suppressRange(l, 0, v_.endOfText());
        }
        // Timestamps never go back; a pair may close at the time it opened.
        TokenId lastTs = -1;
        for (auto it = sampled.rbegin(); it != sampled.rend(); ++it)
            if (v_.isTimestamp(*it)) {
                lastTs = *it;
                break;
            }
        if (lastTs >= 0) {
            // After a closing timestamp, the next one may repeat its value; otherwise it must be
            // strictly later. For example, [<0.00>, hi] allows only <0.02> onward.
            const TokenId floor = (lastWasTs && !penultimateWasTs) ? lastTs : lastTs + 1;
            suppressRange(l, tsBegin, floor);
        }
        if (sampled.empty()) {
            suppressRange(l, 0, tsBegin);  // the text opens with a timestamp
            if (o_.maxInitialTimestamp) {
                const TokenId last =
                    tsBegin + static_cast<TokenId>(std::lround(*o_.maxInitialTimestamp / 0.02));
                suppressRange(l, last + 1, v_.size());
            }
        }
        // When the timestamps together are likelier than any single text token, take one. The
        // softmax normaliser cancels, so the comparison runs on the logits themselves.
        const float maxText = *std::max_element(l.begin(), l.begin() + tsBegin);
        // maxText also spans end-of-text and the control tokens below tsBegin; a barred entry is
        // −inf.
        const float maxTs = *std::max_element(l.begin() + tsBegin, l.end());
        if (maxTs != kMinusInf) {
            double sum = 0;
            for (TokenId t = tsBegin; t < v_.size(); ++t)
                sum += std::exp(static_cast<double>(l[static_cast<size_t>(t)] - maxTs));
            // Log-sum-exp of the timestamp logits against the best text logit; for example, two
            // timestamps at 1.0 give 1 + log 2 ≈ 1.69, which beats a text logit of 1.5.
            if (maxTs + std::log(sum) > maxText) suppressRange(l, 0, tsBegin);
        }
    }

    // Temperature 0 or less takes the argmax, the first index on a tie. Otherwise it samples among
    // the top k logits, with weights exp((v − top)/T) so the largest weight is 1 and exp cannot
    // overflow. For example, at T = 0.5, logits 2 and 1 weigh 1 and e^-2 ≈ 0.135.
    TokenId choose(const std::vector<float>& l, double temperature, std::mt19937_64& rng) {
        if (temperature <= 0)
            return static_cast<TokenId>(std::max_element(l.begin(), l.end()) - l.begin());
        std::vector<TokenId> idx(l.size());
        std::iota(idx.begin(), idx.end(), 0);
        // A topK of 0 or less becomes 1, which makes sampling pick the best token.
        const size_t k = std::min<size_t>(static_cast<size_t>(std::max(1, o_.topK)), idx.size());
        std::partial_sort(idx.begin(), idx.begin() + static_cast<std::ptrdiff_t>(k), idx.end(),
                          [&](TokenId a, TokenId b) {
                              return l[static_cast<size_t>(a)] > l[static_cast<size_t>(b)];
                          });
        std::vector<double> w;
        const double top = l[static_cast<size_t>(idx[0])];
        for (size_t i = 0; i < k; ++i) {
            const float v = l[static_cast<size_t>(idx[i])];
            w.push_back(v == kMinusInf ? 0.0 : std::exp((v - top) / temperature));
        }
        // discrete_distribution normalises the weights itself.
        std::discrete_distribution<size_t> pick(w.begin(), w.end());
        return idx[pick(rng)];
    }

    WindowModel& model_;
    const WhisperVocabulary& v_;
    const DecodingOptions& o_;
    std::vector<TokenId> prefix_;
};

// Silence is tested first so that it is accepted rather than retried; decodeAudio then drops the
// window with the same test. Otherwise, a high compression ratio (repetitive text), a low average
// or a low first-token log probability asks for the next temperature.
bool needsFallback(const PassResult& r, const DecodingOptions& o) {
    if (o.noSpeechThreshold && r.noSpeechProb > *o.noSpeechThreshold &&
        (!o.logProbThreshold || r.avgLogProb < *o.logProbThreshold))
        return false;  // silence: no temperature will make text of it
    if (o.compressionRatioThreshold && r.compression > *o.compressionRatioThreshold) return true;
    if (o.logProbThreshold && r.avgLogProb < *o.logProbThreshold) return true;
    if (o.firstTokenLogProbThreshold && !r.tokens.empty() &&
        r.firstLogProb < *o.firstTokenLogProbThreshold)
        return true;
    return false;
}

// For these languages, words are split per character rather than at spaces.
bool isCjk(const std::string& language) {
    return language == "ja" || language == "zh" || language == "yue";
}

// Words of one segment's text tokens from the tokens' start and end times.
std::vector<WordTiming> wordsFromTokens(const WhisperVocabulary& v,
                                        const std::vector<TokenId>& text,
                                        const std::vector<double>& starts,
                                        const std::vector<double>& ends,
                                        const std::string& language) {
    // starts and ends run parallel to text. A token that opens with a space closes the current
    // word at the previous token's end, unless pending stops inside a UTF-8 character. For
    // example, " hel", "lo", " world" give " hello" and " world", and the space stays inside the
    // word.
    std::vector<WordTiming> words;
    const bool cjk = isCjk(language);
    std::string pending;  // bytes of the word being built
    double wordStart = 0;
    bool open = false;
    auto close = [&](double at) {
        std::string shown = pending;
        // Bytes of an unfinished UTF-8 character at the end are left out of the shown word.
        shown.resize(shown.size() - incompleteUtf8Tail(shown));
        if (!shown.empty()) words.push_back({shown, wordStart, at});
        pending.clear();
        open = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string bytes = v.tokenBytes(text[i]);
        if (!cjk && open && !bytes.empty() && bytes[0] == ' ' && incompleteUtf8Tail(pending) == 0)
            close(ends[i - 1]);
        if (!open) {
            wordStart = starts[i];
            open = true;
        }
        pending += bytes;
        // In CJK text, each point where the bytes form whole characters ends a word.
        if (cjk && incompleteUtf8Tail(pending) == 0) close(ends[i]);
    }
    if (open) close(ends.back());
    return words;
}

// Token times of a segment's text tokens, each a share of [start, end] proportional to its
// length in bytes.
void proportionalTimes(const WhisperVocabulary& v, const std::vector<TokenId>& text, double start,
                       double end, std::vector<double>& starts, std::vector<double>& ends) {
    size_t totalBytes = 0;
    // Each token counts as at least one byte, so tokens without bytes still get a share and the
    // total is never zero for non-empty text.
    for (TokenId t : text) totalBytes += std::max<size_t>(1, v.tokenBytes(t).size());
    const double span = std::max(0.0, end - start);
    size_t done = 0;
    for (TokenId t : text) {
        // For example, over 1.0 s, tokens of 3 and 1 bytes get [0, 0.75] and [0.75, 1.0].
        starts.push_back(start + span * static_cast<double>(done) / totalBytes);
        done += std::max<size_t>(1, v.tokenBytes(t).size());
        ends.push_back(start + span * static_cast<double>(done) / totalBytes);
    }
    // Sets the last end exactly, so rounding never leaves a gap before the segment end.
    ends.back() = end;
}

// Median of each value's neighbourhood of 7 along a row (fewer at the edges, where the
// neighbourhood is cut; the upper median of an even count).
void medianFilter7(float* row, int64_t n) {
    // Reads from a copy so each median uses the unfiltered neighbours.
    const std::vector<float> in(row, row + n);
    for (int64_t j = 0; j < n; ++j) {
        float window[7];
        int count = 0;
        for (int64_t k = std::max<int64_t>(0, j - 3); k <= std::min(n - 1, j + 3); ++k) {
            // Insertion into the sorted prefix.
            const float v = in[static_cast<size_t>(k)];
            int at = count++;
            while (at > 0 && window[at - 1] > v) {
                window[at] = window[at - 1];
                --at;
            }
            window[at] = v;
        }
        // With 7 values, count/2 = 3 is the true median; at the row start, 4 values give index 2,
        // the upper one.
        row[j] = window[count / 2];
    }
}

}  // namespace

// The weights are laid out token-major, then head, then frame ((i·heads + h)·frames + j); only the
// first audioFrames frames are used. Returns one [start, end) frame span per row, or nothing when
// the sizes do not fit.
std::vector<std::pair<int64_t, int64_t>> alignTokens(const AlignmentWeights& w, int64_t rows,
                                                     int64_t audioFrames) {
    const int64_t frames = std::min(audioFrames, w.frames);
    if (rows <= 0 || frames <= 0 || w.heads <= 0 ||
        static_cast<int64_t>(w.weights.size()) < rows * w.heads * w.frames)
        return {};
    // Per head: standardise every frame's column over the tokens, then median-filter each
    // token's row along time; the heads are averaged.
    std::vector<float> score(static_cast<size_t>(rows * frames), 0.0f), head(score.size());
    for (int h = 0; h < w.heads; ++h) {
        for (int64_t i = 0; i < rows; ++i)
            for (int64_t j = 0; j < frames; ++j)
                head[static_cast<size_t>(i * frames + j)] =
                    w.weights[static_cast<size_t>((i * w.heads + h) * w.frames + j)];
        for (int64_t j = 0; j < frames; ++j) {
            double mean = 0, var = 0;
            for (int64_t i = 0; i < rows; ++i) mean += head[static_cast<size_t>(i * frames + j)];
            mean /= static_cast<double>(rows);
            for (int64_t i = 0; i < rows; ++i) {
                const double d = head[static_cast<size_t>(i * frames + j)] - mean;
                var += d * d;
            }
            // The 1e-8 keeps a constant column from dividing by zero.
            const double sd = std::sqrt(var / static_cast<double>(rows)) + 1e-8;
            for (int64_t i = 0; i < rows; ++i) {
                float& x = head[static_cast<size_t>(i * frames + j)];
                x = static_cast<float>((x - mean) / sd);
            }
        }
        for (int64_t i = 0; i < rows; ++i) medianFilter7(head.data() + i * frames, frames);
        // Summing head/heads leaves the mean over the heads.
        for (size_t k = 0; k < score.size(); ++k) score[k] += head[k] / static_cast<float>(w.heads);
    }
    // Cheapest path from (0, 0) to (rows − 1, frames − 1) through the cost −score, moving one
    // frame on, one token on, or both.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> cost(static_cast<size_t>(rows * frames), inf);
    std::vector<uint8_t> from(cost.size(),
                              0);  // 0 diagonal, 1 from the token above, 2 from the left
    auto at = [&](int64_t i, int64_t j) { return static_cast<size_t>(i * frames + j); };
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < frames; ++j) {
            const double c = -static_cast<double>(score[at(i, j)]);
            if (i == 0 && j == 0) {
                cost[at(i, j)] = c;
                continue;
            }
            double best = inf;
            uint8_t move = 0;
            // Checking the diagonal first with strict < makes it win ties, then the move from
            // above, then the move from the left.
            if (i > 0 && j > 0 && cost[at(i - 1, j - 1)] < best) best = cost[at(i - 1, j - 1)];
            if (i > 0 && cost[at(i - 1, j)] < best) {
                best = cost[at(i - 1, j)];
                move = 1;
            }
            if (j > 0 && cost[at(i, j - 1)] < best) {
                best = cost[at(i, j - 1)];
                move = 2;
            }
            cost[at(i, j)] = best + c;
            from[at(i, j)] = move;
        }
    // Walk back; each token starts at the first frame the path holds in its row.
    std::vector<int64_t> first(static_cast<size_t>(rows), 0);
    int64_t i = rows - 1, j = frames - 1;
    while (i > 0 || j > 0) {
        // Each move left inside a row overwrites its entry, so the entry ends at the smallest
        // frame the path reaches in that row.
        first[static_cast<size_t>(i)] = j;
        const uint8_t move = from[at(i, j)];
        if (move == 0) {
            --i;
            --j;
        } else if (move == 1) {
            --i;
        } else {
            --j;
        }
    }
    // The walk stops at (0, 0) without recording row 0.
    first[0] = 0;
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t start = first[static_cast<size_t>(r)];
        const int64_t end = r + 1 < rows ? first[static_cast<size_t>(r + 1)] : frames;
        // A row ends where the next one starts; max keeps a span from going negative, and two
        // tokens on the same frame give an empty span.
        spans.emplace_back(start, std::max(start, end));
    }
    return spans;
}

// Raw length over zlib-compressed length, so repetitive text scores higher. Empty text or a failed
// compression gives 0, which exceeds no positive threshold.
double compressionRatio(const std::string& text) {
    if (text.empty()) return 0.0;
    // size goes in as the buffer capacity and comes back as the compressed length.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0.0;
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

// Feeds only start-of-transcript and takes the best language token. Its probability is a softmax
// over the language tokens alone, 1/Σexp(l − max); for example, logits 2 and 0 give 1/(1 + e^-2) ≈
// 0.88. It resets the model on both sides, so the next pass starts clean.
LanguageGuess detectLanguage(WindowModel& model) {
    const WhisperVocabulary& v = model.vocabulary();
    if (!v.isMultilingual()) return {"en", 1.0};
    model.resetTokens();
    std::vector<float> logits = model.feed({v.startOfTranscript()}, 1);
    const TokenId first = v.firstLanguage();
    float mx = kMinusInf;
    TokenId best = first;
    for (int i = 0; i < v.languageCount(); ++i) {
        const float l = logits[static_cast<size_t>(first + i)];
        if (l > mx) {
            mx = l;
            best = first + i;
        }
    }
    double sum = 0;
    for (int i = 0; i < v.languageCount(); ++i)
        sum += std::exp(static_cast<double>(logits[static_cast<size_t>(first + i)] - mx));
    model.resetTokens();
    return {v.languageCode(best), 1.0 / sum};
}

WhisperResult decodeAudio(WindowModel& model, int64_t contentFrames, const DecodingOptions& o) {
    const WhisperVocabulary& v = model.vocabulary();
    WhisperResult result;
    const bool detect = v.isMultilingual() && (o.detectLanguage || o.language.empty());
    if (!v.isMultilingual()) {
        result.language = "en";
    } else if (!detect) {
        // An unknown code throws before any window is decoded.
        if (!v.languageToken(o.language))
            throw WhisperError(WhisperErrorCode::badInput,
                               "Whisper が対応していない言語コードです: " + o.language);
        result.language = o.language;
    }

    std::vector<double> temperatures;
    // For example, temperature 0, increment 0.2 and count 5 give 0, 0.2, …, 1.0. A non-positive
    // increment keeps only the first value, and the 1e-9 keeps 1.0 despite rounding in the sums.
    for (int i = 0; i <= std::max(0, o.temperatureFallbackCount); ++i) {
        const double t = o.temperature + i * o.temperatureIncrement;
        if (i > 0 && (o.temperatureIncrement <= 0 || t > 1.0 + 1e-9)) break;
        temperatures.push_back(t);
    }

    const int64_t windowFrames = model.windowFrames();
    const int64_t clipFrames =
        static_cast<int64_t>(std::llround(o.windowClipTime / kSecondsPerFrame));
    int64_t seek = 0;
    int windowIndex = 0;
    while (seek < contentFrames) {
        // Cancellation is checked once per window.
        if (o.cancel && o.cancel->load())
            throw WhisperError(WhisperErrorCode::cancelled, "文字起こしが中止されました");
        const int64_t segmentFrames = std::min(windowFrames, contentFrames - seek);
        // After the first window, a remainder shorter than the clip is not decoded.
        if (windowIndex > 0 && segmentFrames < clipFrames) break;
        model.beginWindow(seek);
        // The language is detected once, in the first window, and kept for all the rest.
        if (detect && result.language.empty()) {
            const LanguageGuess g = detectLanguage(model);
            result.language = g.code;
            result.languageProbability = g.probability;
        }
        std::vector<TokenId> prefix{v.startOfTranscript()};
        if (v.isMultilingual() && o.usePrefillPrompt) {
            prefix.push_back(*v.languageToken(result.language));
            prefix.push_back(v.transcribe());
        }
        if (o.withoutTimestamps) prefix.push_back(v.noTimestamps());

        WindowDecoder decoder(model, o, prefix);
        PassResult pass;
        for (size_t i = 0; i < temperatures.size(); ++i) {
            // Mixing seed, window and attempt gives each pass its own repeatable stream; if every
            // temperature falls back, the last pass is kept.
            std::mt19937_64 rng(o.seed * 1000003u + static_cast<uint64_t>(windowIndex) * 131u + i);
            pass = decoder.run(temperatures[i],
                               static_cast<double>(segmentFrames) * kSecondsPerFrame, rng);
            if (!needsFallback(pass, o)) break;
        }
        ++windowIndex;
        const double offset = static_cast<double>(seek) * kSecondsPerFrame;

        // The same silence test as needsFallback.
        if (o.noSpeechThreshold && pass.noSpeechProb > *o.noSpeechThreshold &&
            (!o.logProbThreshold || pass.avgLogProb < *o.logProbThreshold)) {
            seek += segmentFrames;  // silence: skip the window without text
            continue;
        }

        const auto& tokens = pass.tokens;
        // Token times from the alignment heads for every sampled token (timestamps too, so
        // that silence before and after the words falls to them): the weights of token i are
        // those of the position that predicted it.
        std::vector<std::pair<int64_t, int64_t>> aligned;
        if (o.wordTimestamps && !tokens.empty()) {
            const auto rows = static_cast<int64_t>(tokens.size());
            // Rows start at the last prefix position, the one that predicted the first sampled
            // token; frames are counted in 0.02 s steps, so 3000 mel frames give 1500.
            aligned = alignTokens(model.alignment(static_cast<int64_t>(prefix.size()) - 1, rows),
                                  rows, (segmentFrames + 1) / kFramesPerTimestamp);
        }
        // Token ranges without a text token make no segment; the start and end passed in are
        // relative to the window.
        auto addSegment = [&](size_t from, size_t to, double start, double end) {
            WhisperSegment s;
            s.seekFrame = seek;
            s.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                            tokens.begin() + static_cast<std::ptrdiff_t>(to));
            bool hasText = false;
            for (TokenId t : s.tokens) hasText = hasText || v.isText(t);
            if (!hasText) return;
            // Timestamps past the audio of this window (a model may emit up to 30.00) are
            // kept inside it, so rows never reach beyond the clip.
            const double windowEnd = static_cast<double>(seek + segmentFrames) * kSecondsPerFrame;
            s.start = std::min(offset + start, windowEnd);
            // Keeps end ≥ start and both inside the window.
            s.end = std::clamp(offset + end, s.start, windowEnd);
            s.text = o.skipSpecialTokens ? v.decodeText(s.tokens) : v.decodeWithSpecials(s.tokens);
            s.temperature = pass.temperature;
            s.avgLogProb = pass.avgLogProb;
            s.compressionRatio = pass.compression;
            s.noSpeechProb = pass.noSpeechProb;
            if (o.wordTimestamps) {
                std::vector<TokenId> text;
                std::vector<double> starts, ends;
                double floor = s.start;
                for (size_t i = from; i < to; ++i) {
                    if (!v.isText(tokens[i])) continue;
                    text.push_back(tokens[i]);
                    if (aligned.empty()) continue;
                    // Aligned times, kept inside the segment and in order.
                    const double a = offset + static_cast<double>(aligned[i].first) * 0.02;
                    const double b = offset + static_cast<double>(aligned[i].second) * 0.02;
                    starts.push_back(std::clamp(a, floor, s.end));
                    ends.push_back(std::clamp(b, starts.back(), s.end));
                    // Raising the floor keeps each token's start at or after the previous token's
                    // end.
                    floor = ends.back();
                }
                // Alignment is empty here, so times are shared out by byte length; the segment has
                // at least one text token, so text is not empty.
                if (aligned.empty()) proportionalTimes(v, text, s.start, s.end, starts, ends);
                s.words = wordsFromTokens(v, text, starts, ends, result.language);
            }
            result.segments.push_back(std::move(s));
        };

        std::vector<size_t> cuts;  // positions where a pair of timestamps is split
        for (size_t i = 1; i < tokens.size(); ++i)
            if (v.isTimestamp(tokens[i]) && v.isTimestamp(tokens[i - 1])) cuts.push_back(i);
        const bool singleEnding = tokens.size() >= 2 && v.isTimestamp(tokens.back()) &&
                                  !v.isTimestamp(tokens[tokens.size() - 2]);
        int64_t advance = segmentFrames;
        if (!cuts.empty()) {
            if (singleEnding) cuts.push_back(tokens.size());
            size_t last = 0;
            for (size_t cut : cuts) {
                const TokenId a = tokens[last], b = tokens[cut - 1];
                addSegment(last, cut, v.isTimestamp(a) ? v.timestampSeconds(a) : 0.0,
                           v.isTimestamp(b) ? v.timestampSeconds(b) : 0.0);
                last = cut;
            }
            if (!singleEnding) {
                // When the pass ends on a pair, the tokens after the last cut form no segment, and
                // the next window starts at the closing timestamp; for example, <5.00> is 250
                // steps, or 500 frames.
                const TokenId lastTs = tokens[last - 1];
                advance = static_cast<int64_t>(lastTs - v.timestampBegin()) * kFramesPerTimestamp;
            }
        } else {
            // With no cut, there is one segment ending at the last timestamp, unless that
            // timestamp is <0.00>, in which case it ends at the window's length.
            double duration = static_cast<double>(segmentFrames) * kSecondsPerFrame;
            for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
                if (v.isTimestamp(*it)) {
                    if (*it != v.timestampBegin()) duration = v.timestampSeconds(*it);
                    break;
                }
            addSegment(
                0, tokens.size(),
                !tokens.empty() && v.isTimestamp(tokens[0]) ? v.timestampSeconds(tokens[0]) : 0.0,
                duration);
        }
        // A window that ends on a pair at 0.00 would never move on: take the whole window.
        if (advance <= 0) advance = segmentFrames;
        // The advance is capped at the window length.
        seek += std::min(advance, segmentFrames);
    }
    // The full text joins the segment texts in order.
    for (const auto& s : result.segments) result.text += s.text;
    return result;
}

}  // namespace vorenta::whisper
