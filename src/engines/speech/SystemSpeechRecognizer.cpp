#include "engines/speech/SystemSpeechRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "engines/speech/RecognizerError.h"
#include "platform/Graphemes.h"

namespace vorenta {

namespace {

constexpr double kModelRate = 16000.0;
constexpr double kFramesPerSecond = 100.0;
// Silence put around every clip: the recogniser's first and last words need some context to be
// found, and a turn cut tightly around its speech otherwise loses them.
constexpr double kPaddingSeconds = 0.25;

// Silence, sentence marks and fillers ("<sil>", "<s>", "[NOISE]", "++UH++") carry no word.
bool isNonWord(const std::string& w) {
    if (w.empty()) return true;
    if (w.front() == '<' || w.front() == '[') return true;
    if (w.size() >= 4 && w.rfind("++", 0) == 0) return true;
    return false;
}

// "read(2)" names the second pronunciation of "read": the word is "read".
std::string baseWord(const std::string& w) {
    auto open = w.rfind('(');
    if (open != std::string::npos && open > 0 && w.back() == ')') return w.substr(0, open);
    return w;
}

// Linear interpolation to the model's rate; recognisers are insensitive to its small loss.
std::vector<float> toModelRate(const std::vector<float>& in, double rate) {
    if (std::abs(rate - kModelRate) < 1e-9) return in;
    const size_t n = static_cast<size_t>(std::floor(in.size() * kModelRate / rate));
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double pos = i * rate / kModelRate;
        const size_t k = static_cast<size_t>(pos);
        const double f = pos - k;
        const float a = in[std::min(k, in.size() - 1)];
        const float b = in[std::min(k + 1, in.size() - 1)];
        out[i] = static_cast<float>(a + (b - a) * f);
    }
    return out;
}

}  // namespace

struct SystemSpeechRecognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    ~Decoder() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

SystemSpeechRecognizer::SystemSpeechRecognizer(const std::string& locale,
                                               const SpeechRecognizerConfig& config)
    : locale_(locale), decoder_(std::make_unique<Decoder>()) {
    SpeechAsset asset;
    if (!findSpeechAsset(locale, config, asset))
        throw RecognizerError(RecognizerError::Kind::assetUnavailable);
    // The library logs to stderr by default; the application writes no log.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    decoder_->config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", asset.acousticModel.c_str(), "-lm",
                    asset.languageModel.c_str(), "-dict", asset.dictionary.c_str(), "-cmn", "batch",
                    "-logfn", "/dev/null", nullptr);
    if (decoder_->config) decoder_->ps = ps_init(decoder_->config);
    if (!decoder_->ps) throw RecognizerError(RecognizerError::Kind::assetUnavailable);
}

SystemSpeechRecognizer::~SystemSpeechRecognizer() = default;

SpeechRecognition SystemSpeechRecognizer::recognize(const std::vector<float>& samples,
                                                    double sampleRate) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate))
        throw RecognizerError(RecognizerError::Kind::exportFailed);
    const std::vector<float> audio = toModelRate(samples, sampleRate);
    const size_t pad = static_cast<size_t>(kPaddingSeconds * kModelRate);
    std::vector<int16_t> pcm(audio.size() + 2 * pad, 0);
    for (size_t i = 0; i < audio.size(); ++i) {
        const float v = std::isfinite(audio[i]) ? audio[i] : 0.0f;
        pcm[pad + i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
    }
    const double clipSeconds = audio.size() / kModelRate;

    ps_decoder_t* ps = decoder_->ps;
    if (ps_start_stream(ps) < 0 || ps_start_utt(ps) < 0)
        throw VorentaError("RecognizerError", 3, "音声認識を開始できません");
    // The whole clip as one utterance: batch normalisation over exactly these samples.
    if (!pcm.empty() && ps_process_raw(ps, pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
        ps_end_utt(ps);
        throw VorentaError("RecognizerError", 4, "音声認識に失敗しました");
    }
    ps_end_utt(ps);

    SpeechRecognition out;
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* w = ps_seg_word(seg);
        if (!w || isNonWord(w)) continue;
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        const std::string word = baseWord(w);
        if (graphemes::trimWhitespace(word).empty()) continue;
        // End frames are inclusive: a word on frames 10..19 lasts until 0.20 s.
        // Times on the clip's axis, without the padding.
        const double start = std::clamp(sf / kFramesPerSecond - kPaddingSeconds, 0.0, clipSeconds);
        const double end =
            std::clamp((ef + 1) / kFramesPerSecond - kPaddingSeconds, start, clipSeconds);
        out.wordTimings.push_back({word, start, end});
    }
    int32 score = 0;
    const char* hyp = ps_get_hyp(ps, &score);
    const std::string piece = graphemes::trimWhitespace(hyp ? hyp : "");
    if (!piece.empty()) out.text += (isJapaneseLocale(locale_) ? "" : " ") + piece;
    return out;
}

}  // namespace vorenta
