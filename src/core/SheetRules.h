#pragma once
// The numbers, texts and enabled states of the desktop's sheets (settings window, dictionary
// editor, speaker sheet, registered speakers), computed here so that the views only show them.
// Pure functions; any thread.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/SettingsEnums.h"
#include "model/TranscriptionSettings.h"
#include "speakers/SpeakerMerge.h"

namespace vorenta {

// Settings window: which dependent controls may be changed. A disabled control keeps its value.
struct SettingsControlsEnabled {
    bool enhancedDiarization;    // while sentences are split at full stops
    bool devideTranscription2;   // idem
    bool devideMinLength;        // idem (the whole row)
    bool transcriptionLanguage;  // while a single language is transcribed
};
SettingsControlsEnabled settingsControlsEnabled(const TranscriptionSettings& s);

// The value texts beside the steppers: "20 分", "25 文字".
std::string chunkDurationText(int minutes);
std::string devideMinLengthText(int characters);
// The settings window's download overlay: the flow's message, "ダウンロード中…" while it has none.
std::string settingsOverlayText(const std::string& modelDownloadingMessage);

// Dictionary editor.
struct DictionaryEntry;
// The filter typed above the list: empty shows every entry; otherwise an entry is shown when its
// word or its reading contains the text, hiragana in it also matching the reading's katakana.
bool dictionaryEntryShown(const DictionaryEntry& entry, const std::string& filter);
std::string dictionaryCountLine(size_t entries);  // "12 / 1000"
bool dictionaryAddEnabled(size_t entries);        // below the capacity
// "保存" of the entry form: both fields hold something besides white space and line breaks.
bool dictionaryEntrySaveEnabled(const std::string& word, const std::string& reading);
// The delete confirmation's title for the selected entry's word (none: no such entry).
std::string dictionaryDeleteTitle(const std::optional<std::string>& word);
// The reading field after a change of the word: the proposal from the word (filtered like typed
// text) while the reading is empty or still the previous proposal — so that typing a word letter
// by letter keeps the proposal in step — and the reading as it is once the user has written it.
std::string readingAfterWordChange(const std::string& word, const std::string& reading,
                                   const std::string& previousProposal);

// Speaker sheet.
bool showMergeSection(size_t speakerNames);      // two or more names
IntRange mergeTargetRange(size_t speakerNames);  // 1 … names − 1 (1 below three names)
enum class BadgeTier { green, orange, red };
BadgeTier confidenceBadgeTier(float confidence);    // ≥ 0.85 green, ≥ 0.65 orange, else red
std::string confidenceBadgeText(float confidence);  // "87%"
// The clusters in the order they are listed: by representative name, ascending.
std::vector<const MergedCluster*> clustersInListOrder(const SpeakerMergeResult& merge);
// The members beside the representative name, joined by ", " (empty when there are none).
std::string clusterMembersLine(const MergedCluster& cluster);
// The representative name of the cluster a merged-away display name joins; none when the name
// is not merged away.
std::optional<std::string> mergedIntoName(const SpeakerMergeResult& merge, const std::string& name);
// The cluster a display name represents, if any.
const MergedCluster* clusterNamed(const SpeakerMergeResult& merge, const std::string& name);
// A check box may add its name unless the preview merges the name away; it may always remove it.
bool speakerCheckAllowed(const std::optional<SpeakerMergeResult>& merge, const std::string& name,
                         bool currentlyChecked);
// The name edits after a confirmed merge: every cluster's representative name without an entry
// gets one with itself.
std::map<std::string, std::string> nameEditsAfterMerge(std::map<std::string, std::string> edits,
                                                       const SpeakerMergeResult& merge);
// The text a name field shows: its edit, or the name itself while there is none.
std::string nameFieldText(const std::map<std::string, std::string>& edits, const std::string& name);

// Registered speakers view.
std::string profileDeleteMessage(const std::optional<std::string>& displayName);

}  // namespace vorenta
