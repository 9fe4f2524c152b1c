#include "editor/WaveformPeaks.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioFileReader.h"

namespace vorenta::editor {

std::vector<float> bucketPeaks(const float* interleaved, size_t frames, int channels,
                               int bucketCount) {
    if (frames == 0 || channels <= 0 || bucketCount <= 0) return {};
    const size_t buckets = static_cast<size_t>(bucketCount);
    const size_t ch = static_cast<size_t>(channels);
    const size_t per = frames < buckets ? 1 : frames / buckets;
    std::vector<float> peaks(buckets, 0.0f);
    for (size_t b = 0; b < buckets; ++b) {
        const size_t from = std::min(b * per, frames);
        const size_t to = b + 1 == buckets ? frames : std::min(from + per, frames);
        float peak = 0.0f;
        for (const float* p = interleaved + from * ch; p < interleaved + to * ch; ++p)
            peak = std::max(peak, std::fabs(*p));  // a NaN sample never wins
        peaks[b] = std::min(peak, 1.0f);
    }
    return peaks;
}

std::vector<float> loadPeaks(const std::filesystem::path& file, int bucketCount, double start,
                             double end) {
    if (bucketCount <= 0) return {};
    // The reader stops at the end of the audio by itself (a range past the end gives the frames
    // up to it, one after it none), so the file is opened once: on a long working copy opening
    // costs as much as decoding the window.
    const double s = std::isnan(start) || start < 0 ? 0.0 : start;
    if (!(end > s) || !std::isfinite(end)) return {};
    // The first frame is the one the start falls in, like the count of frames below.
    const DecodedAudio audio = decodeRange(file, s, end - s, /*wholeFrameStart=*/true);
    if (audio.sampleRate <= 0 || audio.channels <= 0) return {};
    // Whole frames of the range, counted the same way for both ends so neighbouring windows
    // share their boundary frame.
    const double sr = audio.sampleRate;
    const double wanted = std::floor(end * sr) - std::floor(s * sr);
    if (wanted < 1) return {};
    const size_t frames = std::min(audio.frames(), static_cast<size_t>(wanted));
    return bucketPeaks(audio.interleaved.data(), frames, audio.channels, bucketCount);
}

double loadFileDuration(const std::filesystem::path& file) {
    return mediaDurationSeconds(file);
}

}  // namespace vorenta::editor
