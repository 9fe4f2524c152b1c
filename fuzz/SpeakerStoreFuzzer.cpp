// The speaker store reader: any bytes in person.json read without crashing, every profile read
// can be written back and reads back the same, and a write over a damaged file keeps it aside.
#include <cstdlib>

#include "FuzzSupport.h"
#include "speakers/JSONSpeakerStore.h"

using namespace vorenta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SpeakerProfilesRead parsed = parseSpeakerProfiles(fuzz::asText(data, size));
    if (parsed.damaged == parsed.problem.empty()) std::abort();

    fuzz::clear();
    const auto file = fuzz::writeInput("person.json", data, size);
    auto store = JSONSpeakerStore::at(file);
    if (store.loadProfiles() != parsed.profiles) std::abort();
    // A write keeps every readable profile and must read back cleanly.
    const auto stored = store.updateProfiles([](std::vector<SpeakerProfile>& p) {
        p.push_back({"FUZZ", "fuzz", {0.5f}});
        return true;
    });
    if (!stored) return 0;  // a name that is not UTF-8 cannot be written: refused, not lost
    const auto reread = store.loadProfiles();
    if (reread != *stored || !store.loadProblem().empty()) std::abort();
    if (parsed.damaged && store.keptAsidePath().empty()) std::abort();
    return 0;
}
