#pragma once
// The bars of the waveform popover: the loudest sample of each of a fixed number of buckets over
// a time range of the audio, and the length of the audio. Decoding runs on the calling thread;
// call it off the interface thread.
#include <filesystem>
#include <vector>

namespace vorenta::editor {

// Peaks of interleaved samples: the frames are cut into `bucketCount` buckets of
// frames / bucketCount frames (one frame each when there are fewer frames than buckets; the last
// bucket takes the remainder) and each bucket gives its largest absolute sample over all
// channels, capped at 1. Buckets without frames read 0. Empty for no frames, no channels or no
// buckets.
std::vector<float> bucketPeaks(const float* interleaved, size_t frames, int channels,
                               int bucketCount);

// Peaks of [start, end] seconds of `file` at its native rate, the range limited to the audio.
// Empty when the range holds no whole frame of audio or bucketCount ≤ 0. Opening and decoding
// errors (VorentaError, domain "AudioDecode") reach the caller, which shows an empty waveform.
std::vector<float> loadPeaks(const std::filesystem::path& file, int bucketCount, double start,
                             double end);

// The audio's length in seconds; 0 when unknown. Throws like loadPeaks.
double loadFileDuration(const std::filesystem::path& file);

}  // namespace vorenta::editor
