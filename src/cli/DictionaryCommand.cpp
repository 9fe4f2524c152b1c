// vorenta-cli dictionary list | add WORD [READING] | remove ID | apply TEXT: the custom dictionary
// from the command line, with the entry form's rules and messages.
#include <algorithm>
#include <iostream>
#include <variant>

#include "cli/CliCommand.h"
#include "dictionary/CustomDictionaryStore.h"
#include "dictionary/DictionaryEntryInput.h"
#include "dictionary/DictionaryReplacement.h"

namespace vorenta::cli {

namespace {

constexpr const char* kUsage =
    "使い方: vorenta-cli dictionary list | add WORD [READING] | remove ID | apply TEXT";

int list(CustomDictionaryStore& store) {
    for (const DictionaryEntry& e : store.entries())
        std::cout << e.id << "\t" << e.readingKatakana << "\t" << e.replacement << "\n";
    return kExitOK;
}

int add(CustomDictionaryStore& store, const std::string& wordArg, const std::string& readingArg) {
    if (store.entries().size() >= kDictionaryCapacity)
        return fail(std::string(kLimitReachedTitle) + ": " + kLimitReachedMessage, kExitUsage);
    const std::string word = sanitizeWordInput(wordArg);
    // Like the form: an empty reading is proposed from the word, and the proposal obeys the
    // reading field's rules like typed text.
    const std::string reading = sanitizeReadingInput(
        readingArg.empty() ? CustomDictionaryStore::katakanaReading(word) : readingArg);
    // The form cannot be saved with an empty reading field; a reading typed here that keeps
    // nothing is a mistake, not a request for a proposal.
    if (!readingArg.empty() && reading.find_first_not_of(' ') == std::string::npos)
        return fail("読みはカタカナ、半角カタカナまたは半角英数字で入力してください。", kExitUsage);
    auto result = store.validateEntry(word, reading, "");
    if (auto* message = std::get_if<std::string>(&result)) return fail(*message, kExitUsage);
    const DictionaryEntry entry = std::get<DictionaryEntry>(result);
    store.upsert(entry);
    if (!store.lastSaveError().empty())
        return fail("辞書を保存できません: " + store.lastSaveError());
    if (!store.keptAsidePath().empty())
        std::cerr << "読めなかった辞書ファイルを " << store.keptAsidePath().string()
                  << " に退避しました\n";
    std::cout << entry.id << "\t" << entry.readingKatakana << "\t" << entry.replacement << "\n";
    return kExitOK;
}

int remove(CustomDictionaryStore& store, const std::string& id) {
    std::string wanted = id;
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto& entries = store.entries();
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [&](const DictionaryEntry& e) { return e.id == wanted; });
    if (!known) return fail("その ID の項目はありません: " + id, kExitUsage);
    store.deleteEntry(wanted);
    if (!store.lastSaveError().empty())
        return fail("辞書を保存できません: " + store.lastSaveError());
    return kExitOK;
}

int runDictionary(const std::vector<std::string>& args) {
    if (args.empty()) return fail(kUsage, kExitUsage);
    const std::string& verb = args[0];
    CustomDictionaryStore& store = CustomDictionaryStore::shared();
    store.load();
    if (verb == "list" && args.size() == 1) return list(store);
    if (verb == "add" && (args.size() == 2 || args.size() == 3))
        return add(store, args[1], args.size() == 3 ? args[2] : "");
    if (verb == "remove" && args.size() == 2) return remove(store, args[1]);
    if (verb == "apply" && args.size() == 2) {
        std::cout << applyCustomDictionary(args[1], *store.index()) << "\n";
        return kExitOK;
    }
    return fail(kUsage, kExitUsage);
}

const CommandRegistration registration{
    {"dictionary", "dictionary list | add WORD [READING] | remove ID | apply TEXT",
     "カスタム辞書を表示・追加・削除します。apply は TEXT に辞書を適用した結果を表示します。",
     &runDictionary}};

}  // namespace

}  // namespace vorenta::cli
