/*
 * Thin entry points over MediaInput and audio::decodePcm, each opening the file on its own:
 * readMonoSamples collects a whole file as one channel, decodeRange collects a time range of
 * interleaved floats, and mediaDurationSeconds only probes the length.
 */
#include "audio/AudioFileReader.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/MediaInput.h"

namespace vorenta {

using audio::DecodeOutcome;
using audio::MediaInput;
using audio::PcmFormat;

std::vector<float> readMonoSamples(const std::filesystem::path& file, int sampleRate) {
    MediaInput input(file);
    std::vector<float> out;
    // An infinite end decodes until the stream runs out, at the caller's rate.
    audio::decodePcm(input, 0.0, std::numeric_limits<double>::infinity(),
                     PcmFormat{sampleRate, 1, false}, [&](const uint8_t* const* data, int n, int) {
                         const auto* f = reinterpret_cast<const float*>(data[0]);
                         out.insert(out.end(), f, f + n);
                     });
    return out;
}

DecodedAudio decodeRange(const std::filesystem::path& file, double startSeconds,
                         double durationSeconds, bool wholeFrameStart) {
    MediaInput input(file);
    DecodedAudio result;
    PcmFormat format;
    format.wholeFrameStart = wholeFrameStart;
    // A negative duration is clamped to 0, so the end never lies before the start.
    const DecodeOutcome o = audio::decodePcm(
        input, startSeconds, startSeconds + std::max(0.0, durationSeconds), format,
        [&](const uint8_t* const* data, int n, int channels) {
            const auto* f = reinterpret_cast<const float*>(data[0]);
            result.interleaved.insert(result.interleaved.end(), f, f + size_t(n) * channels);
        });
    // Rate and channel count come from the outcome, not from the request, since the default format
    // leaves them to the decoder.
    result.sampleRate = o.sampleRate;
    result.channels = o.channels;
    if (o.coveredEnd) {
        // The cut is exact in source samples; this only settles a resampler's last sample.
        result.interleaved.resize(static_cast<size_t>(o.rangeFrames) * o.channels, 0.0f);
    }
    return result;
}

double mediaDurationSeconds(const std::filesystem::path& file) {
    return MediaInput(file).bestDuration();
}

}  // namespace vorenta
