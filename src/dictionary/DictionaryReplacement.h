#pragma once
// Reading-based replacement: runs of one to five word tokens whose reading equals, or for
// readings of six characters and more nearly equals, an entry's reading become the entry's word.
// Any thread (reads an index snapshot).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/CustomDictionaryStore.h"
#include "model/SpeakerSegment.h"

namespace vorenta {

// The set of characters of `codes`, one bit per character code modulo 64. Every distinct
// character of one reading missing from another costs at least one edit, so the bits of one set
// missing from the other bound the edit distance from below.
std::uint64_t characterSetOf(std::u32string_view codes);

// `text` with the dictionary of `index` applied; text outside the replaced tokens stays exactly
// as it was. An empty text, an empty dictionary or a text the tokenizer cannot handle gives
// `text` unchanged. Does not load the file.
std::string applyCustomDictionary(const std::string& text, const DictionaryIndex& index);
// The same with the shared store's current index.
std::string applyCustomDictionary(const std::string& text);

// Loads `store` (unless its last save failed: memory then holds the newer entries), then sets
// every row's text to its rawText with the dictionary applied (an
// empty rawText gives an empty text). No other field changes. Owner thread.
void reapplyCustomDictionary(std::vector<SpeakerSegment>& segments,
                             CustomDictionaryStore& store = CustomDictionaryStore::shared());

}  // namespace vorenta
