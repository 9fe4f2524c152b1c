#pragma once
// Stationary-noise suppression of one channel of 48000 Hz audio with the SpeexDSP preprocessor
// (noise suppression only: denoise on, automatic gain control off, suppression -20 dB).
//
// The preprocessor works on fixed frames of 480 16-bit samples (10 ms); process() accepts blocks
// of any length, keeps what does not fill a frame for the next call, and returns processed
// samples in whole frames. flush() processes the last partial frame padded with zeros and returns
// only its real samples, so a channel keeps its exact length.
//
// One suppressor serves one channel of one file from start to end (the noise estimate adapts
// across calls). It is used by one thread at a time and has no locking.
#include <cstdint>
#include <span>
#include <vector>

struct SpeexPreprocessState_;

namespace vorenta {

class SpeexNoiseSuppressor {
public:
    static constexpr int kFrameSize = 480;
    static constexpr int kSampleRate = 48000;
    static constexpr int kNoiseSuppressDb = -20;

    // Throws VorentaError("SpeexNoiseSuppressor", -1, "speex_preprocess_state_init failed") when
    // the preprocessor cannot be created, so the preparation fails instead of the program.
    SpeexNoiseSuppressor();
    ~SpeexNoiseSuppressor();
    SpeexNoiseSuppressor(const SpeexNoiseSuppressor&) = delete;
    SpeexNoiseSuppressor& operator=(const SpeexNoiseSuppressor&) = delete;

    // Appends `samples` (nominally -1…1) and returns the processed samples of every frame that is
    // now complete: a multiple of 480, possibly none.
    std::vector<int16_t> process(std::span<const float> samples);
    // The processed remainder (0 to 479 samples); empties the buffer.
    std::vector<int16_t> flush();

    // Samples received but not yet processed (always fewer than 480 between calls).
    size_t buffered() const { return ringBuffer_.size(); }

    // float → 16 bit: × 32768, clamped to -32768…32767, truncated toward zero.
    static int16_t toInt16(float sample);
    // 16 bit → float: × 1/32768.
    static float toFloat(int16_t sample) { return static_cast<float>(sample) * (1.0f / 32768.0f); }

private:
    void runFrame();

    SpeexPreprocessState_* state_ = nullptr;
    std::vector<int16_t> ringBuffer_;
    std::vector<int16_t> scratch_;
};

}  // namespace vorenta
