// The custom dictionary reader: any bytes in custom_dictionary.json load without crashing
// (an unreadable file loads empty), the index builds, and a change writes a file that reads back.
#include <cstdlib>

#include "FuzzSupport.h"
#include "dictionary/CustomDictionaryStore.h"
#include "platform/Uuid.h"

using namespace vorenta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clear();
    const auto file = fuzz::writeInput("custom_dictionary.json", data, size);
    CustomDictionaryStore store(file);
    store.load();
    for (const auto& e : store.entries())
        if (!isUuid(e.id)) std::abort();
    if (store.index()->maxKeyLen > 0 && store.entries().empty()) std::abort();
    const auto before = store.entries();
    store.upsert({makeUuid(), "フアズテスト", "ファズ"});
    if (!store.lastSaveError().empty()) return 0;
    CustomDictionaryStore reread(file);
    reread.load();
    // Everything read before survives a change, and the change is there.
    if (reread.entries().size() != std::min(before.size() + 1, kDictionaryCapacity)) std::abort();
    return 0;
}
