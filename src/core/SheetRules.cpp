/*
 * Computes the flags, texts and lists the desktop's sheets show, keeping no state between calls.
 * Dictionary rules use the store's capacity, its katakana proposal and the reading sanitiser;
 * speaker rules read a SpeakerMergeResult preview through idMapping, from display name to cluster
 * id, and clusters, from id to cluster.
 */
#include "core/SheetRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dictionary/CustomDictionaryStore.h"
#include "dictionary/DictionaryEntryInput.h"

namespace vorenta {

namespace {
// Nothing but white space and line breaks (ASCII ones and the ideographic space U+3000).
bool blank(const std::string& s) {
    // The ideographic space is three UTF-8 bytes and is tested before the one-byte characters; an
    // empty string counts as blank.
    static const std::string kIdeographicSpace = "\u3000";
    for (size_t i = 0; i < s.size();) {
        // With fewer than three bytes left, compare sees a shorter tail that never matches, so the
        // ASCII test decides.
        if (s.compare(i, kIdeographicSpace.size(), kIdeographicSpace) == 0)
            i += kIdeographicSpace.size();
        else if (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' ||
                 s[i] == '\f')
            ++i;
        else
            return false;
    }
    return true;
}
}  // namespace

SettingsControlsEnabled settingsControlsEnabled(const TranscriptionSettings& s) {
    return {s.devideTranscription, s.devideTranscription, s.devideTranscription,
            s.singleLanguageTranscription};
}

std::string chunkDurationText(int minutes) {
    return std::to_string(minutes) + " 分";
}
std::string devideMinLengthText(int characters) {
    return std::to_string(characters) + " 文字";
}

std::string settingsOverlayText(const std::string& modelDownloadingMessage) {
    return modelDownloadingMessage.empty() ? "ダウンロード中…" : modelDownloadingMessage;
}

bool dictionaryEntryShown(const DictionaryEntry& entry, const std::string& filter) {
    if (filter.empty()) return true;
    if (entry.replacement.find(filter) != std::string::npos) return true;
    if (entry.readingKatakana.find(filter) != std::string::npos) return true;
    // The sanitised filter is used only when its byte length equals the filter's; otherwise just
    // the two direct checks above can match.
    const std::string katakana = sanitizeReadingInput(filter);
    return katakana.size() == filter.size() &&
           entry.readingKatakana.find(katakana) != std::string::npos;
}

std::string dictionaryCountLine(size_t entries) {
    return std::to_string(entries) + " / " + std::to_string(kDictionaryCapacity);
}
bool dictionaryAddEnabled(size_t entries) {
    return entries < kDictionaryCapacity;
}

bool dictionaryEntrySaveEnabled(const std::string& word, const std::string& reading) {
    return !blank(word) && !blank(reading);
}

std::string dictionaryDeleteTitle(const std::optional<std::string>& word) {
    return word ? "「" + *word + "」を削除しますか？" : "削除しますか？";
}

std::string readingAfterWordChange(const std::string& word, const std::string& reading,
                                   const std::string& previousProposal) {
    // Typing "と" then "とう": the reading still equals the proposal for "と", so it is replaced by
    // the proposal for "とう"; a reading the user changed differs and is kept.
    if (!reading.empty() && reading != previousProposal) return reading;
    return sanitizeReadingInput(CustomDictionaryStore::katakanaReading(word));
}

bool showMergeSection(size_t speakerNames) {
    return speakerNames >= 2;
}
IntRange mergeTargetRange(size_t speakerNames) {
    // Two names give 1…1, five give 1…4; zero or one name also give 1…1.
    return {1, speakerNames < 3 ? 1 : static_cast<int>(speakerNames) - 1};
}

// A NaN confidence fails both tests and is red.
BadgeTier confidenceBadgeTier(float confidence) {
    if (confidence >= 0.85f) return BadgeTier::green;
    if (confidence >= 0.65f) return BadgeTier::orange;
    return BadgeTier::red;
}
std::string confidenceBadgeText(float confidence) {
    char buf[32];
    // 0.874 → 87.4 → "87%".
    std::snprintf(buf, sizeof buf, "%.0f%%", 100.0 * confidence);
    return buf;
}

std::vector<const MergedCluster*> clustersInListOrder(const SpeakerMergeResult& merge) {
    std::vector<const MergedCluster*> out;
    for (const auto& [id, c] : merge.clusters) out.push_back(&c);
    // stable_sort keeps equal representative names in the order merge.clusters yields them; the
    // pointers are valid only while merge lives.
    std::stable_sort(out.begin(), out.end(), [](const MergedCluster* a, const MergedCluster* b) {
        return a->representativeName < b->representativeName;
    });
    return out;
}

std::string clusterMembersLine(const MergedCluster& cluster) {
    std::string line;
    for (const auto& m : cluster.memberIDs) {
        // A cluster whose only member is its representative gives an empty line.
        if (m == cluster.representativeName) continue;
        if (!line.empty()) line += ", ";
        line += m;
    }
    return line;
}

std::optional<std::string> mergedIntoName(const SpeakerMergeResult& merge,
                                          const std::string& name) {
    const auto it = merge.idMapping.find(name);
    if (it == merge.idMapping.end()) return std::nullopt;
    const auto c = merge.clusters.find(it->second);
    // An id with no entry in clusters falls back to the id itself.
    return c == merge.clusters.end() ? it->second : c->second.representativeName;
}

const MergedCluster* clusterNamed(const SpeakerMergeResult& merge, const std::string& name) {
    // With two clusters of one representative name, the first in list order is returned.
    for (const MergedCluster* c : clustersInListOrder(merge))
        if (c->representativeName == name) return c;
    return nullptr;
}

bool speakerCheckAllowed(const std::optional<SpeakerMergeResult>& merge, const std::string& name,
                         bool currentlyChecked) {
    if (currentlyChecked) return true;
    return !(merge && merge->idMapping.count(name));
}

std::map<std::string, std::string> nameEditsAfterMerge(std::map<std::string, std::string> edits,
                                                       const SpeakerMergeResult& merge) {
    // emplace leaves existing edits untouched, so a name the user already edited keeps its text.
    for (const auto& [id, c] : merge.clusters)
        edits.emplace(c.representativeName, c.representativeName);
    return edits;
}

std::string nameFieldText(const std::map<std::string, std::string>& edits,
                          const std::string& name) {
    const auto it = edits.find(name);
    return it == edits.end() ? name : it->second;
}

std::string profileDeleteMessage(const std::optional<std::string>& displayName) {
    return displayName ? "「" + *displayName + "」を削除してよろしいですか？" : std::string();
}

}  // namespace vorenta
