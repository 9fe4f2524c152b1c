/*
 * Buffers float samples as 16-bit integers and runs the SpeexDSP preprocessor over them one
 * 480-sample frame at a time, in place in a fixed scratch buffer. process() converts and appends
 * the incoming samples, processes every whole frame and keeps the remainder for the next call;
 * flush() runs that remainder as one zero-padded frame. The preprocessor state persists across
 * calls, so the calls must follow the audio in order.
 */
#include "audio/SpeexNoiseSuppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Error.h"

namespace vorenta {

SpeexNoiseSuppressor::SpeexNoiseSuppressor() : scratch_(kFrameSize, 0) {
    state_ = speex_preprocess_state_init(kFrameSize, kSampleRate);
    // Failing here must not end the process: the user may have an unsaved transcript open.
    if (!state_) {
        throw VorentaError("SpeexNoiseSuppressor", -1, "speex_preprocess_state_init failed");
    }
    int denoise = 1;
    int agc = 0;
    int level = kNoiseSuppressDb;
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &denoise);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_AGC, &agc);
    speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &level);
    // Room for a few frames of carry-over before process() has to grow the buffer.
    ringBuffer_.reserve(4 * kFrameSize);
}

SpeexNoiseSuppressor::~SpeexNoiseSuppressor() {
    if (state_) speex_preprocess_state_destroy(state_);
}

int16_t SpeexNoiseSuppressor::toInt16(float sample) {
    // Example: 0.5 becomes 16384, 1.0 clamps to 32767 and -1.0 stays -32768.
    const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    // NaN compares false everywhere and would survive the clamp; it carries no signal.
    if (std::isnan(scaled)) return 0;
    return static_cast<int16_t>(std::trunc(scaled));
}

void SpeexNoiseSuppressor::runFrame() {
    // Processes the frame held in scratch_ in place; the returned voice-activity flag is not used.
    speex_preprocess_run(state_, scratch_.data());
}

std::vector<int16_t> SpeexNoiseSuppressor::process(std::span<const float> samples) {
    ringBuffer_.reserve(ringBuffer_.size() + samples.size());
    for (float s : samples) ringBuffer_.push_back(toInt16(s));
    std::vector<int16_t> out;
    // Capacity for the whole frames now available: 100 buffered plus 1000 new give 960 output
    // samples and 140 carried over.
    out.reserve(ringBuffer_.size() - ringBuffer_.size() % kFrameSize);
    size_t offset = 0;
    while (ringBuffer_.size() - offset >= kFrameSize) {
        std::memcpy(scratch_.data(), ringBuffer_.data() + offset, kFrameSize * sizeof(int16_t));
        runFrame();
        out.insert(out.end(), scratch_.begin(), scratch_.end());
        offset += kFrameSize;
    }
    // One erase per call instead of one per frame keeps large blocks linear.
    ringBuffer_.erase(ringBuffer_.begin(), ringBuffer_.begin() + static_cast<ptrdiff_t>(offset));
    return out;
}

std::vector<int16_t> SpeexNoiseSuppressor::flush() {
    if (ringBuffer_.empty()) return {};
    const size_t n = ringBuffer_.size();
    // Zeroing first makes the padding silence rather than what is left of the previous frame.
    std::fill(scratch_.begin(), scratch_.end(), int16_t{0});
    std::copy(ringBuffer_.begin(), ringBuffer_.end(), scratch_.begin());
    runFrame();
    ringBuffer_.clear();
    // Only the n real samples are returned, so the output length equals the input length.
    return std::vector<int16_t>(scratch_.begin(), scratch_.begin() + static_cast<ptrdiff_t>(n));
}

}  // namespace vorenta
