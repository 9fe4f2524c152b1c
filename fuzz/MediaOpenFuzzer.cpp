// Opening and decoding media: any bytes either decode (a bounded range) or are refused with a
// VorentaError; a crash, a sanitizer report, a hang past the fuzzer's time-out or memory past its
// limit is a finding. The first byte picks the file name's extension, since the reader is
// chosen by content and name alike.
#include "FuzzSupport.h"
#include "audio/AudioExporter.h"
#include "audio/AudioFileReader.h"
#include "platform/Error.h"

using namespace vorenta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* kExtensions[] = {"wav", "flac", "m4a", "mp3", "caf", "aiff", "aac", "mp4"};
    if (size < 1) return 0;
    const std::string name = std::string("input.") + kExtensions[data[0] % 8];
    fuzz::clear();
    const auto file = fuzz::writeInput(name, data + 1, size - 1);
    try {
        (void)mediaDurationSeconds(file);
        (void)AudioExporter::isSupportedInput(file);
        (void)decodeRange(file, 0.0, 2.0);
        (void)decodeRange(file, 1.0, 0.5);
    } catch (const VorentaError&) {
    }
    return 0;
}
