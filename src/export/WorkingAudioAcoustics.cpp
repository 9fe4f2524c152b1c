#include <exception>

#include "audio/AudioFileReader.h"
#include "export/SegmentAcoustics.h"

namespace vorenta {

std::unique_ptr<SegmentAcousticsSource> openWorkingAudioAcoustics(const std::filesystem::path&) {
    // No segment analyzer is part of this build yet: rows get no acoustic values (null), the
    // same as an export without a working copy.
    return nullptr;
}

AudioFormatInfo readWorkingAudioFormat(const std::filesystem::path& workingAudio) {
    AudioFormatInfo info;
    std::error_code ec;
    if (workingAudio.empty() || !std::filesystem::exists(workingAudio, ec)) return info;
    try {
        // An empty range opens the decoder and reports the stream's native format.
        const DecodedAudio probe = decodeRange(workingAudio, 0.0, 0.0);
        if (probe.sampleRate > 0 && probe.channels > 0) {
            info.sampleRate = probe.sampleRate;
            info.channels = probe.channels;
        }
    } catch (const std::exception&) {
        // An unreadable working copy gives the defaults; the export does not fail.
    }
    return info;
}

}  // namespace vorenta
