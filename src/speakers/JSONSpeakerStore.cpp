/*
 * Reads and writes the speaker profile list as a JSON array, tolerating damage one entry at a
 * time. parseSpeakerProfiles checks each entry through readEntry and componentProblem, keeps the
 * good ones and records the first problem plus a count of the rest. read() feeds the file's text
 * into it, and loadProfiles turns any damage into loadProblem_. Every write runs writeOver under a
 * FileLock after a fresh read, and that read's damaged flag decides whether the old file is kept
 * aside before the atomic replace.
 */
#include "speakers/JSONSpeakerStore.h"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"

namespace vorenta {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Why `value` cannot be a stored embedding component, empty when it can.
std::string componentProblem(double value) {
    // Rejects NaN and infinities; writable() applies this same rule before a save, so anything
    // written also reads back.
    if (!std::isfinite(value)) return "声の特徴（embedding）に有限でない値があります";
    // The magnitude cap also keeps the later narrowing to float finite.
    if (std::fabs(value) > kMaxEmbeddingMagnitude)
        return "声の特徴（embedding）にありえない大きさの値があります";
    return {};
}

// Reads one entry into `out`; returns why it is not a profile, empty when it is.
std::string readEntry(const json& item, SpeakerProfile& out) {
    if (!item.is_object()) return "登録話者のオブジェクトではありません";
    auto id = item.find("id");
    // An empty id counts the same as a missing one.
    if (id == item.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return "id がないか文字列ではありません";
    auto name = item.find("displayName");
    if (name == item.end() || !name->is_string()) return "displayName がないか文字列ではありません";
    auto embedding = item.find("embedding");
    if (embedding == item.end() || !embedding->is_array()) return "embedding が配列ではありません";
    // The fields are filled only after all three keys pass, but a bad embedding value below still
    // returns with `out` partly set; the caller uses `out` only when the returned reason is empty.
    out.id = id->get<std::string>();
    out.displayName = name->get<std::string>();
    out.embedding.clear();
    out.embedding.reserve(embedding->size());
    for (const json& v : *embedding) {
        if (!v.is_number()) return "声の特徴（embedding）に数値でない値があります";
        const double d = v.get<double>();
        if (std::string p = componentProblem(d); !p.empty()) return p;
        out.embedding.push_back(static_cast<float>(d));
    }
    return {};
}

// Whether `profiles` can be written so that they read back as they are.
bool writable(const std::vector<SpeakerProfile>& profiles) {
    // Each float is widened to double, so it meets exactly the check that readEntry applies on the
    // way back in.
    for (const auto& p : profiles)
        for (float v : p.embedding)
            if (!componentProblem(v).empty()) return false;
    return true;
}

}  // namespace

SpeakerProfilesRead parseSpeakerProfiles(std::string_view text) {
    SpeakerProfilesRead out;
    // With exceptions off, malformed JSON yields a discarded value instead of a throw.
    const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        out.damaged = true;
        out.problem = "JSON として読めません";
        return out;
    }
    if (!doc.is_array()) {
        out.damaged = true;
        out.problem = "登録話者の一覧（配列）ではありません";
        return out;
    }
    size_t bad = 0;
    for (size_t i = 0; i < doc.size(); ++i) {
        SpeakerProfile p;
        const std::string why = readEntry(doc[i], p);
        if (why.empty()) {
            out.profiles.push_back(std::move(p));
            continue;
        }
        if (bad++ == 0) out.problem = std::to_string(i + 1) + "件目: " + why;
    }
    if (bad > 0) {
        out.damaged = true;
        if (bad > 1) out.problem += "。ほか" + std::to_string(bad - 1) + "件";
    }
    return out;
}

JSONSpeakerStore::JSONSpeakerStore(const std::string& filename)
    : file_(paths::appData() / filename) {
    std::error_code ec;
    // Errors are ignored here; a missing folder shows up later as a failed write.
    fs::create_directories(file_.parent_path(), ec);
}

// The unused int only tells this constructor apart from the public one, so at() skips appData and
// folder creation.
JSONSpeakerStore::JSONSpeakerStore(fs::path file, int) : file_(std::move(file)) {}

JSONSpeakerStore JSONSpeakerStore::at(fs::path file) {
    return JSONSpeakerStore(std::move(file), 0);
}

SpeakerProfilesRead JSONSpeakerStore::read() {
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, reads as empty and not damaged, so
    // the next write keeps nothing aside.
    if (!fs::exists(file_, ec)) return {};
    std::string text;
    if (!readWholeFile(file_, text)) {
        SpeakerProfilesRead r;
        r.damaged = true;
        r.problem = "ファイルを読み込めません";
        return r;
    }
    return parseSpeakerProfiles(text);
}

std::vector<SpeakerProfile> JSONSpeakerStore::loadProfiles() {
    SpeakerProfilesRead r = read();
    loadProblem_.clear();
    if (r.damaged) {
        // Chooses the wording by whether anything readable survived: nothing, or only part of the
        // file.
        loadProblem_ = (r.profiles.empty() ? "登録話者ファイルを読めません: "
                                           : "登録話者ファイルの一部を読めません: ") +
                       file_.string() + "（" + r.problem + "）";
    }
    return std::move(r.profiles);
}

void JSONSpeakerStore::saveProfiles(const std::vector<SpeakerProfile>& profiles) {
    (void)save(profiles);
}

bool JSONSpeakerStore::writeOver(const SpeakerProfilesRead& current,
                                 const std::vector<SpeakerProfile>& profiles) {
    // Checked before the disk is touched, so a refused list leaves both the file and any earlier
    // copy as they were.
    if (!writable(profiles)) return false;
    std::string text;
    try {
        text = json(profiles).dump();
    } catch (const json::exception&) {
        return false;  // a name that is not UTF-8 cannot be encoded
    }
    if (current.damaged) {
        // What the user had is never destroyed: move the damaged file out of the way first.
        const fs::path aside = keepAside(file_);
        if (aside.empty()) return false;
        // Set only when a file was actually moved.
        keptAside_ = aside;
    }
    try {
        // Failures arrive as a VorentaError and are turned into false below.
        writeFileAtomically(file_, text, NewFileAccess::ownerOnly);
        return true;
    } catch (const VorentaError&) {
        return false;
    }
}

bool JSONSpeakerStore::save(const std::vector<SpeakerProfile>& profiles) {
    FileLock lock(file_);
    // Reading inside the lock makes the damaged flag describe the file as it is now; `profiles`
    // then replace its contents entirely.
    return writeOver(read(), profiles);
}

std::optional<std::vector<SpeakerProfile>> JSONSpeakerStore::updateProfiles(
    const ProfilesChange& change) {
    FileLock lock(file_);
    const SpeakerProfilesRead current = read();
    std::vector<SpeakerProfile> profiles = current.profiles;
    // When the change reports nothing to do, the current list is returned without a write and
    // still counts as success.
    if (!change(profiles)) return profiles;
    // nullopt tells the caller that the change was made but not saved.
    if (!writeOver(current, profiles)) return std::nullopt;
    return profiles;
}

}  // namespace vorenta
