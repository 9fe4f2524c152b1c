// vorenta-cli speakers [list] | rename ID NAME | delete ID | register PROJECT NAME[=REGISTERED]…:
// the registered speaker profiles.
#include <iostream>

#include "cli/CliCommand.h"
#include "export/TranscriptDocument.h"
#include "platform/Graphemes.h"
#include "speakers/JSONSpeakerStore.h"
#include "speakers/SpeakerRegistration.h"

namespace vorenta::cli {

namespace {

constexpr const char* kName = "speakers";

// Exact id match; lets rename and delete report an unknown id before anything is changed.
bool hasProfile(const std::vector<SpeakerProfile>& profiles, const std::string& id) {
    for (const auto& p : profiles)
        if (p.id == id) return true;
    return false;
}

// Names the store file in the message and returns the status fail gives.
int saveFailed(const JSONSpeakerStore& store) {
    return fail("登録話者を保存できません: " + store.fileURL().string());
}

// A damaged store is listed as far as it reads, says so, and ends with a failure status.
int list(JSONSpeakerStore& store) {
    // loadProfiles gives whatever could be read, and a non-empty loadProblem marks the file as
    // damaged.
    const auto profiles = store.loadProfiles();
    const bool damaged = !store.loadProblem().empty();
    // A damaged store prints the warning instead of the empty-store message, even when nothing
    // could be read.
    if (damaged)
        std::cerr << "警告: " << store.loadProblem()
                  << "。読めた話者だけを表示します。次に保存するとき元のファイルは別名で残します\n";
    else if (profiles.empty())
        std::cout << "登録された話者はいません\n";
    // Tab-separated columns: id, display name and the embedding's dimension count.
    for (const auto& p : profiles)
        std::cout << p.id << "\t" << p.displayName << "\t" << p.embedding.size() << "次元\n";
    return damaged ? kExitFailure : kExitOK;
}

// Prints nothing unless the store moved an unreadable file aside during the save.
void reportKeptAside(const JSONSpeakerStore& store) {
    if (!store.keptAsidePath().empty())
        std::cerr << "読めなかった登録話者ファイルを " << store.keptAsidePath().string()
                  << " に退避しました\n";
}

int registerFromProject(JSONSpeakerStore& store, const std::vector<std::string>& args) {
    // args[1] is the transcript path; each argument from index 2 is NAME or NAME=REGISTERED.
    const TranscriptDocument doc = readTranscriptDocument(args[1]);
    std::set<std::string> speakers;
    std::map<std::string, std::string> names;
    for (size_t i = 2; i < args.size(); ++i) {
        // Without "=", find gives npos and substr takes the whole argument: "Alice" selects Alice
        // under her own name, "Alice=Ann" selects Alice and registers her as Ann.
        const size_t eq = args[i].find('=');
        const std::string shown = args[i].substr(0, eq);
        bool present = false;
        // The display name must equal a segment's exactly; the first unknown one ends the command
        // before the store is read.
        for (const auto& r : doc.segments) present = present || r.speakerDisplayName == shown;
        if (!present) return fail("文字起こしにない話者です: " + shown);
        // A set, so naming the same speaker twice selects it once, and a later "=" name for it
        // replaces the earlier one.
        speakers.insert(shown);
        if (eq != std::string::npos) {
            const std::string name = graphemes::trimWhitespace(args[i].substr(eq + 1));
            // A name that is empty after trimming is a usage error, the same rule as rename.
            if (name.empty()) return usageError(kName, "登録名が空です: " + args[i]);
            names[shown] = name;
        }
    }
    std::vector<SpeakerProfile> known = store.loadProfiles();
    // A full store is refused before any registration is attempted.
    if (speakerProfileLimitReached(known))
        return fail("登録上限に達しています: 話者は最大" + std::to_string(kSpeakerProfileLimit) +
                    "名まで登録できます。");
    const RegistrationResult r = registerSpeaker(store, known, doc.segments, speakers, names);
    // Speakers without an embedding are only warned about; the rest still register.
    for (const auto& s : r.plan.skipped)
        std::cerr << "警告: 声の特徴（埋め込み）がないため登録できません: " << s << "\n";
    // A failed save stops before any outcome is printed.
    if (!r.saved) return saveFailed(store);
    reportKeptAside(store);
    for (const auto& o : r.plan.outcomes) {
        switch (o.kind) {
            case RegistrationOutcome::Kind::added:
                std::cout << "登録しました: " << o.name << " (" << o.profileID << ")\n";
                break;
            case RegistrationOutcome::Kind::renamed:
                std::cout << "同じ声の登録話者の名前を変更しました: " << o.name << " ("
                          << o.profileID << ")\n";
                break;
            case RegistrationOutcome::Kind::unchanged:
                std::cout << "登録済みです: " << o.name << " (" << o.profileID << ")\n";
                break;
        }
    }
    // Failure status when nothing was registered, such as when every chosen speaker lacked an
    // embedding.
    return r.plan.outcomes.empty() ? kExitFailure : kExitOK;
}

int runSpeakers(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a.size() > 1 && a.starts_with("--"))
            return usageError(kName, "不明なオプションです: " + a);
    JSONSpeakerStore store;
    // No arguments or a bare list lists; list with extra arguments falls through to the
    // argument-count error.
    if (args.empty() || (args[0] == "list" && args.size() == 1)) return list(store);
    const std::string& verb = args[0];
    if (verb != "list" && verb != "rename" && verb != "delete" && verb != "register")
        return usageError(kName, "不明な操作です: " + verb);
    // A known verb with the wrong argument count skips its branch and ends at the final usage
    // error.
    if (verb == "rename" && args.size() == 3) {
        // The same rule as every other place a speaker is named: blank names are refused.
        const std::string name = graphemes::trimWhitespace(args[2]);
        if (name.empty()) return usageError(kName, "新しい名前が空です");
        std::vector<SpeakerProfile> known = store.loadProfiles();
        if (!hasProfile(known, args[1])) return fail("登録話者が見つかりません: " + args[1]);
        renameProfile(store, known, args[1], name);
        // Success is judged by reading the store back and comparing it with known after the call.
        if (store.loadProfiles() != known) return saveFailed(store);
        reportKeptAside(store);
        std::cout << "名前を変更しました: " << args[1] << " → " << name << "\n";
        return kExitOK;
    }
    if (verb == "delete" && args.size() == 2) {
        std::vector<SpeakerProfile> known = store.loadProfiles();
        if (!hasProfile(known, args[1])) return fail("登録話者が見つかりません: " + args[1]);
        deleteProfile(store, known, {args[1]});
        // Checked the same way as rename: the store read back must equal known.
        if (store.loadProfiles() != known) return saveFailed(store);
        reportKeptAside(store);
        std::cout << "削除しました: " << args[1] << "\n";
        return kExitOK;
    }
    if (verb == "register" && args.size() >= 3) return registerFromProject(store, args);
    return usageError(kName, verb + " の引数の数が違います");
}

const CommandRegistration registration{
    {"speakers", "speakers [list] | rename ID NAME | delete ID | register PROJECT NAME[=登録名]…",
     "登録話者を一覧・名前変更・削除します。register は保存された文字起こしの話者を表示名で選んで"
     "登録します（=登録名 で別の名前に）。",
     &runSpeakers,
     "操作:\n"
     "  list                 "
     "登録話者を「ID<TAB>名前<TAB>次元数」の形で表示します（引数なしも同じ）\n"
     "  rename ID NAME       名前を変更します。前後の空白は除き、空白だけの名前は拒否します（2）\n"
     "  delete ID            登録話者を削除します\n"
     "  register PROJECT NAME[=登録名]…\n"
     "                       保存された文字起こし（transcribe --save-project の "
     ".vorenta.json）の話者を"
     "表示名で選んで\n"
     "                       登録します。同じ声の登録話者がいれば名前を更新します。\n"
     "ない ID、文字起こしにない話者、声の特徴のない話者だけのとき、保存できないときは 1 "
     "で終わります。\n"
     "\n"
     "登録話者のファイル: データフォルダ（$XDG_DATA_HOME/vorenta、既定 ~/.local/share/vorenta）の "
     "person.json"}};

}  // namespace

}  // namespace vorenta::cli
