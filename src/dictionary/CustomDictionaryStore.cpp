/*
 * Keeps the custom dictionary's entries in a JSON file, with a lookup index built from them. Every
 * change goes through modify, which holds a file lock while it re-reads the file, applies the
 * change, rebuilds the index and saves. It saves only when the change reports one, so entries
 * written by another process in the meantime are kept. An unreadable file leaves the list empty
 * and is moved aside before the next save instead of being overwritten. The index is replaced
 * whole under a mutex, so index() hands other threads a complete snapshot.
 */
#include "dictionary/CustomDictionaryStore.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "dictionary/DictionaryReplacement.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/Graphemes.h"
#include "platform/JapaneseText.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

namespace vorenta {

namespace {

constexpr const char* kFileName = "custom_dictionary.json";
// Both minimum lengths are counted in grapheme clusters, as validateEntry measures them.
constexpr std::size_t kMinWordLength = 3;
constexpr std::size_t kMinReadingLength = 4;

// In UTF-8 every byte of a multi-byte character is at least 0x80, so this tells whether a token
// holds anything beyond ASCII.
bool hasNonAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

// Decodes the file's contents; nothing when it is not a list of complete entries.
std::optional<std::vector<DictionaryEntry>> decode(const std::string& contents) {
    try {
        const nlohmann::json doc = nlohmann::json::parse(contents);
        if (!doc.is_array()) return std::nullopt;
        std::vector<DictionaryEntry> entries;
        entries.reserve(doc.size());
        for (const auto& item : doc) {
            if (!item.is_object()) return std::nullopt;
            for (const char* key : {"id", "readingKatakana", "replacement"})
                if (!item.contains(key) || !item[key].is_string()) return std::nullopt;
            const std::string id = item["id"].get<std::string>();
            if (!isUuid(id)) return std::nullopt;
            DictionaryEntry e;
            e.id = id;
            // Ids are stored in upper case whatever case the file used, because upsert and
            // deleteEntry compare ids as exact strings.
            std::transform(e.id.begin(), e.id.end(), e.id.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            e.readingKatakana = item["readingKatakana"].get<std::string>();
            e.replacement = item["replacement"].get<std::string>();
            entries.push_back(std::move(e));
        }
        return entries;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string encode(const std::vector<DictionaryEntry>& entries) {
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& e : entries)
        doc.push_back(
            {{"id", e.id}, {"readingKatakana", e.readingKatakana}, {"replacement", e.replacement}});
    return doc.dump();
}

}  // namespace

// The shared instance follows the documents folder: refreshFile recomputes its path before every
// load, change and save. The function-local statics are initialised once, even when first called
// from several threads.
CustomDictionaryStore& CustomDictionaryStore::shared() {
    static CustomDictionaryStore& store = []() -> CustomDictionaryStore& {
        static CustomDictionaryStore s(defaultFile());
        s.followsDocuments_ = true;
        return s;
    }();
    return store;
}

void CustomDictionaryStore::refreshFile() {
    if (followsDocuments_) file_ = defaultFile();
}

CustomDictionaryStore::CustomDictionaryStore(std::filesystem::path file)
    : file_(std::move(file)), index_(std::make_shared<DictionaryIndex>()) {}

std::filesystem::path CustomDictionaryStore::defaultFile() {
    return paths::documents() / kFileName;
}

void CustomDictionaryStore::readFile() {
    std::error_code ec;
    fileUnreadable_ = false;
    // A missing file, or one whose existence cannot be checked, is an empty dictionary rather than
    // an unreadable one. The next save then writes a new file without moving anything aside.
    if (!std::filesystem::exists(file_, ec)) {
        entries_.clear();
        return;
    }
    std::string contents;
    std::optional<std::vector<DictionaryEntry>> decoded;
    // A failed read and a failed decode are handled alike: the list is emptied and the file is
    // marked unreadable.
    if (readWholeFile(file_, contents)) decoded = decode(contents);
    if (decoded) {
        entries_ = std::move(*decoded);
    } else {
        // Reading never touches the file; the next save moves it aside first.
        entries_.clear();
        fileUnreadable_ = true;
    }
}

void CustomDictionaryStore::load() {
    refreshFile();
    readFile();
    rebuildIndex();
}

template <typename Change>
void CustomDictionaryStore::modify(Change change) {
    refreshFile();
    // The lock lasts until modify returns, so the re-read, the change and the save happen as one
    // step against other lockers of the file.
    FileLock lock(file_);
    readFile();
    // The index is rebuilt even when nothing changed, because entries_ was just re-read and may
    // differ from before.
    const bool changed = change(entries_);
    rebuildIndex();
    if (changed) save();
}

void CustomDictionaryStore::upsert(const DictionaryEntry& given) {
    // A copy: the caller may pass one of entries(), which the re-read replaces.
    const DictionaryEntry entry = given;
    modify([&](std::vector<DictionaryEntry>& entries) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const DictionaryEntry& e) { return e.id == entry.id; });
        if (it != entries.end()) {
            *it = entry;
        } else {
            // At capacity, a new id is dropped without a save and without an error, while
            // replacing an existing id is always allowed.
            if (entries.size() >= kDictionaryCapacity) return false;
            entries.push_back(entry);
        }
        return true;
    });
}

void CustomDictionaryStore::deleteEntry(const std::string& given) {
    const std::string id = given;  // may be an id inside entries(), which the re-read replaces
    modify([&](std::vector<DictionaryEntry>& entries) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const DictionaryEntry& e) { return e.id == id; });
        if (it == entries.end()) return false;
        entries.erase(it);
        return true;
    });
}

void CustomDictionaryStore::removeEntries(const std::vector<std::size_t>& positions) {
    // Positions name entries of the list the caller saw; the file may hold them elsewhere now.
    std::set<std::string> ids;
    for (std::size_t i : positions)
        if (i < entries_.size()) ids.insert(entries_[i].id);
    modify([&](std::vector<DictionaryEntry>& entries) {
        std::erase_if(entries, [&](const DictionaryEntry& e) { return ids.count(e.id) > 0; });
        // This change always reports true, so the file is rewritten even when no id matched.
        return true;
    });
}

void CustomDictionaryStore::rebuildIndex() {
    auto index = std::make_shared<DictionaryIndex>();
    for (const DictionaryEntry& e : entries_) {
        DictionaryIndex::ReadingKey key;
        key.codes = graphemes::clusterCodes(e.readingKatakana);
        key.characterSet = characterSetOf(key.codes);
        const std::size_t length = key.codes.size();
        // Entries are grouped by reading length in clusters. For each length, keyLenMap and
        // readingKeys are appended in the same order, so position i in both describes the same
        // entry. In exactMap a later entry with the same reading overwrites an earlier one.
        index->keyLenMap[length].push_back(e);
        index->readingKeys[length].push_back(std::move(key));
        index->exactMap[e.readingKatakana] = e.replacement;
        index->maxKeyLen = std::max(index->maxKeyLen, length);
    }
    // The index is built without the lock, and only the pointer swap holds it.
    std::lock_guard<std::mutex> lock(indexMutex_);
    index_ = std::move(index);
}

std::shared_ptr<const DictionaryIndex> CustomDictionaryStore::index() const {
    std::lock_guard<std::mutex> lock(indexMutex_);
    return index_;
}

void CustomDictionaryStore::save() {
    refreshFile();
    try {
        // If the unreadable file has disappeared since it was read, there is nothing to keep, and
        // the write goes ahead.
        if (fileUnreadable_) {
            std::error_code ec;
            if (std::filesystem::exists(file_, ec)) {
                keptAside_ = keepAside(file_);
                // Never replace what could not be moved aside: the user's words would be lost.
                if (keptAside_.empty()) {
                    lastSaveError_ =
                        "読めない辞書ファイルを退避できないため保存しません: " + file_.string();
                    return;
                }
            }
            fileUnreadable_ = false;
        }
        writeFileAtomically(file_, encode(entries_), NewFileAccess::ownerOnly);
        // The error text is cleared only after a successful write, so dictionarySaveError reflects
        // the last save attempt.
        lastSaveError_.clear();
    } catch (const std::exception& e) {
        // Save errors are recorded rather than thrown, and entries_ keeps the change in memory.
        lastSaveError_ = describeError(e);
    }
}

std::variant<DictionaryEntry, std::string> CustomDictionaryStore::validateEntry(
    const std::string& word, const std::string& reading, const std::string& editedId) const {
    const std::string w = graphemes::trimWhitespace(word);
    std::string r = graphemes::trimWhitespace(reading);
    // An empty reading is derived from the word before the length checks, so the derived reading
    // must also reach four clusters.
    if (r.empty()) r = katakanaReading(w);
    if (graphemes::count(w) < kMinWordLength) return std::string(kWordTooShortMessage);
    if (graphemes::count(r) < kMinReadingLength) return std::string(kReadingTooShortMessage);
    // Another entry with the same reading is a duplicate. The entry being edited may keep its own
    // reading.
    for (const DictionaryEntry& e : entries_)
        if (e.readingKatakana == r && (editedId.empty() || e.id != editedId))
            return std::string(kDuplicateReadingMessage);
    return DictionaryEntry{editedId.empty() ? makeUuid() : editedId, r, w};
}

std::string CustomDictionaryStore::katakanaReading(const std::string& text) {
    // On a tokenizer error the text comes back unchanged. Text between tokens is copied through as
    // is, and ASCII-only tokens keep their surface, so only tokens with non-ASCII characters are
    // replaced by their katakana.
    if (text.empty()) return text;
    try {
        std::string out;
        std::size_t last = 0;
        for (const jtext::TextToken& t : jtext::tokenize(text)) {
            out.append(text, last, t.byteBegin - last);
            out += hasNonAscii(t.surface) ? jtext::katakanaOf(t) : t.surface;
            last = t.byteEnd;
        }
        out.append(text, last, std::string::npos);
        return out;
    } catch (const VorentaError&) {
        return text;
    }
}

}  // namespace vorenta
