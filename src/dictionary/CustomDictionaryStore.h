#pragma once
// The custom dictionary: reading (katakana) → word entries, kept in
// paths::documents()/custom_dictionary.json, with the lookup indexes the replacement uses.
//
// Thread: changes (load, upsert, delete, rebuild) belong to the owner thread. Readers on other
// threads (the run's worker) use index(), an immutable snapshot that stays valid while they hold
// it. Failure: file errors are swallowed — a missing or unreadable file loads as an empty
// dictionary (an unreadable one is renamed aside before the next save replaces it), a failed save
// keeps the change in memory (lastSaveError() tells what happened).
//
// Several writers (another vorenta process, another store object on the same file): every
// change takes the file's lock (FileLock), reads the file again and applies itself to what the
// file holds, so entries another writer added in the meantime are kept. A change on a store that
// was never loaded therefore starts from the file too, never from an empty list. A file the
// dictionary creates is readable by its owner only (0600); a rewrite keeps the file's mode.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vorenta {

struct DictionaryEntry {
    std::string id;               // upper-case UUID
    std::string readingKatakana;  // the reading, unique among entries
    std::string replacement;      // the word written into the transcript
    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

inline constexpr std::size_t kDictionaryCapacity = 1000;

inline constexpr const char* kWordTooShortMessage = "単語は3文字以上で入力してください。";
inline constexpr const char* kReadingTooShortMessage = "読みは4文字以上で入力してください。";
inline constexpr const char* kDuplicateReadingMessage = "同じ読みの単語がすでに存在します。";
// The alert that refuses a new entry at kDictionaryCapacity entries.
inline constexpr const char* kDictionaryLimitAlertTitle = "登録上限に達しています";
inline constexpr const char* kDictionaryLimitAlertMessage =
    "カスタム辞書は最大1000件まで登録できます。";

// The lookup indexes of one state of the entries. Lengths count characters (grapheme clusters).
struct DictionaryIndex {
    std::map<std::size_t, std::vector<DictionaryEntry>> keyLenMap;  // entries per reading length
    std::size_t maxKeyLen = 0;
    std::unordered_map<std::string, std::string> exactMap;  // reading → word, the later wins
    // Per keyLenMap bucket, in the same order, each reading as character codes (one code per
    // grapheme cluster) with a 64-bit set of its characters, for the edit-distance search.
    struct ReadingKey {
        std::u32string codes;
        std::uint64_t characterSet = 0;
    };
    std::map<std::size_t, std::vector<ReadingKey>> readingKeys;
};

class CustomDictionaryStore {
public:
    // The application's one store (empty until load()). Its file is defaultFile() as resolved at
    // each load and save, so it follows a change of the Documents folder.
    static CustomDictionaryStore& shared();

    // A store on `file` (tests, tools); starts empty.
    explicit CustomDictionaryStore(std::filesystem::path file);
    // paths::documents() / "custom_dictionary.json", read at each call.
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }
    const std::vector<DictionaryEntry>& entries() const { return entries_; }

    // Replaces the entries with the file's contents (empty when missing or unreadable).
    void load();
    // Replaces the entry with the same id in place, or appends a new one unless the store holds
    // kDictionaryCapacity entries already (then nothing happens); rebuilds and saves. The entries
    // afterwards are the file's, with this change applied.
    void upsert(const DictionaryEntry& entry);
    // Removes the first entry with `id`, rebuilds and saves; an unknown id does nothing.
    void deleteEntry(const std::string& id);
    // Removes the entries at the given positions of entries() (out-of-range ones ignored) from
    // what the file holds, rebuilds, saves.
    void removeEntries(const std::vector<std::size_t>& positions);
    // Recomputes the indexes from the entries.
    void rebuildIndex();

    // Snapshot of the indexes; safe to read from any thread.
    std::shared_ptr<const DictionaryIndex> index() const;
    std::size_t maxKeyLen() const { return index()->maxKeyLen; }

    // The entry to save, or the Japanese message refusing it. `editedId` names the entry being
    // edited, or is empty for a new one. The word and reading are trimmed; an empty reading is
    // replaced by katakanaReading(word).
    std::variant<DictionaryEntry, std::string> validateEntry(const std::string& word,
                                                             const std::string& reading,
                                                             const std::string& editedId) const;

    // A proposed katakana reading of `text`: Japanese words by their reading, ASCII words as
    // they are, the text between words copied unchanged.
    static std::string katakanaReading(const std::string& text);

    // Description of the last failed save, empty after a successful one.
    const std::string& lastSaveError() const { return lastSaveError_; }
    // Where an unreadable file was moved before a save, empty when none was.
    const std::filesystem::path& keptAsidePath() const { return keptAside_; }

private:
    // Under the file lock: re-reads the file into entries_, lets `change` edit them and saves
    // when it reports a change.
    template <typename Change>
    void modify(Change change);
    // Reads the file into entries_ (empty when missing or unreadable, which marks it for keeping
    // aside before the next save).
    void readFile();
    void save();

    void refreshFile();

    std::filesystem::path file_;
    bool followsDocuments_ = false;
    std::vector<DictionaryEntry> entries_;
    mutable std::mutex indexMutex_;  // guards only the pointer swap of index_
    std::shared_ptr<const DictionaryIndex> index_;
    bool fileUnreadable_ = false;
    std::string lastSaveError_;
    std::filesystem::path keptAside_;
};

}  // namespace vorenta
