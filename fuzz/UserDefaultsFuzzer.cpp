// The settings reader: any bytes in defaults.json read without crashing, and a write over them
// always leaves a store that reads back with the value written.
#include <cstdlib>

#include "FuzzSupport.h"
#include "platform/UserDefaults.h"

using namespace vorenta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clear();
    const auto file = fuzz::writeInput("defaults.json", data, size);
    UserDefaults defaults(file);
    (void)defaults.boolValue("TranscriptionSettings.reduceNoise");
    (void)defaults.integerValue("TranscriptionSettings.maxSpeakers");
    (void)defaults.doubleValue("TranscriptionSettings.threshold");
    (void)defaults.stringValue("TranscriptionSettings.whisperModel");
    if (!defaults.setInteger("fuzz", 7)) std::abort();
    if (UserDefaults(file).integerValue("fuzz") != 7) std::abort();
    return 0;
}
