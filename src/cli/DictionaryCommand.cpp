// vorenta-cli dictionary list | add WORD [READING] | remove ID | apply TEXT: the custom dictionary
// from the command line, with the entry rules of the core.
#include <algorithm>
#include <iostream>
#include <variant>

#include "cli/CliCommand.h"
#include "dictionary/CustomDictionaryStore.h"
#include "dictionary/DictionaryEntryInput.h"
#include "dictionary/DictionaryReplacement.h"

namespace vorenta::cli {

namespace {

constexpr const char* kName = "dictionary";

int list(CustomDictionaryStore& store) {
    if (store.entries().empty()) {
        // On stderr, so that a script reading the entries from stdout still reads none.
        std::cerr << "カスタム辞書に項目はありません（" << store.file().string() << "）\n";
        return kExitOK;
    }
    for (const DictionaryEntry& e : store.entries())
        std::cout << e.id << "\t" << e.readingKatakana << "\t" << e.replacement << "\n";
    return kExitOK;
}

int add(CustomDictionaryStore& store, const std::string& wordArg, const std::string& readingArg) {
    // What cannot be stored is refused with its reason: nothing is cut or silently dropped.
    const auto fields = entryFieldsFromText(wordArg, readingArg);
    // A refusal of the raw word or reading is a command-line error (status 2) and leaves the file
    // untouched.
    if (auto* message = std::get_if<std::string>(&fields)) return usageError(kName, *message);
    const EntryFields& f = std::get<EntryFields>(fields);
    // The limit is checked before validation. On a full dictionary, even a duplicate reading
    // reports the limit (status 1).
    if (store.entries().size() >= kDictionaryCapacity)
        return fail(std::string(kLimitReachedTitle) + ": " + kLimitReachedMessage);
    auto result = store.validateEntry(f.word, f.reading, "");
    if (auto* message = std::get_if<std::string>(&result)) {
        // A duplicate depends on what is stored; the other refusals on the arguments alone.
        if (*message == kDuplicateReadingMessage) return fail(*message);
        return usageError(kName, *message);
    }
    const DictionaryEntry entry = std::get<DictionaryEntry>(result);
    store.upsert(entry);
    // A failed save is checked only after upsert, and the command ends with status 1, so nothing
    // is printed on stdout.
    if (!store.lastSaveError().empty())
        return fail("辞書を保存できません: " + store.lastSaveError());
    // Keeping an unreadable file aside is only a notice on stderr; the add still succeeds.
    if (!store.keptAsidePath().empty())
        std::cerr << "読めなかった辞書ファイルを " << store.keptAsidePath().string()
                  << " に退避しました\n";
    // The stored entry is echoed in list's format, so a script can read the generated ID.
    std::cout << entry.id << "\t" << entry.readingKatakana << "\t" << entry.replacement << "\n";
    return kExitOK;
}

int remove(CustomDictionaryStore& store, const std::string& id) {
    std::string wanted = id;
    // IDs are upper-cased byte by byte before comparing: "ab12" finds a stored "AB12". Only IDs
    // stored in upper case can match.
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto& entries = store.entries();
    const bool known = std::any_of(entries.begin(), entries.end(),
                                   [&](const DictionaryEntry& e) { return e.id == wanted; });
    // The message repeats the ID as it was typed, not in upper case.
    if (!known) return fail("その ID の項目はありません: " + id);
    store.deleteEntry(wanted);
    if (!store.lastSaveError().empty())
        return fail("辞書を保存できません: " + store.lastSaveError());
    std::cout << "削除しました: " << wanted << "\n";
    return kExitOK;
}

int runDictionary(const std::vector<std::string>& args) {
    if (args.empty())
        return usageError(kName, "操作を指定してください（list, add, remove, apply）");
    const std::string& verb = args[0];
    // The verb is checked before load(), so a mistyped verb never reads the dictionary file.
    const bool known = verb == "list" || verb == "add" || verb == "remove" || verb == "apply";
    if (!known) return usageError(kName, "不明な操作です: " + verb);
    // Only "--" arguments are refused; a word such as "-x" passes as WORD, READING or TEXT.
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i].size() > 1 && args[i].starts_with("--"))
            return usageError(kName, "不明なオプションです: " + args[i]);
    CustomDictionaryStore& store = CustomDictionaryStore::shared();
    store.load();
    // Each verb checks its own argument count. For example, "add A B C" falls through to the count
    // error.
    if (verb == "list" && args.size() == 1) return list(store);
    if (verb == "add" && (args.size() == 2 || args.size() == 3))
        return add(store, args[1], args.size() == 3 ? args[2] : "");
    if (verb == "remove" && args.size() == 2) return remove(store, args[1]);
    if (verb == "apply" && args.size() == 2) {
        // apply only reads the dictionary; nothing is saved.
        std::cout << applyCustomDictionary(args[1], *store.index()) << "\n";
        return kExitOK;
    }
    return usageError(kName, verb + " の引数の数が違います");
}

const CommandRegistration registration{
    {kName, "dictionary list | add WORD [READING] | remove ID | apply TEXT",
     "カスタム辞書を表示・追加・削除します。apply は TEXT に辞書を適用した結果を表示します。",
     &runDictionary,
     "操作:\n"
     "  list                 "
     "項目を「ID<TAB>読み<TAB>単語」の形で1行ずつ表示します（空のときはその旨を"
     "標準エラーに）\n"
     "  add WORD [READING]   項目を追加します。READING を省くと単語から読みを決めます。\n"
     "                       読みはカタカナで保存します: "
     "ひらがなはカタカナに直し、半角カタカナと半角英"
     "数字はそのまま使います。\n"
     "                       "
     "単語は3〜50文字、読みは4〜50文字。改行、読みに使えない文字（漢字など）、"
     "長すぎる入力は\n"
     "                       切り詰めずに理由を示して拒否します（終了ステータス "
     "2）。同じ読みの項目が"
     "あるとき、\n"
     "                       登録上限（1000件）に達しているときは 1 です。\n"
     "  remove ID            ID の項目を削除します（大文字小文字は区別しません。ない ID は 1）\n"
     "  apply TEXT           TEXT に辞書を適用した結果を表示します\n"
     "\n"
     "辞書ファイル: Documents フォルダの custom_dictionary.json"}};

}  // namespace

}  // namespace vorenta::cli
