#include "speakers/JSONSpeakerStore.h"

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace vorenta {

namespace fs = std::filesystem;

namespace {

// The profiles of `text`, or nothing when it is not a JSON array of profile objects.
std::optional<std::vector<SpeakerProfile>> decode(const std::string& text) {
    try {
        return nlohmann::json::parse(text).get<std::vector<SpeakerProfile>>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

JSONSpeakerStore::JSONSpeakerStore(const std::string& filename)
    : file_(paths::appData() / filename) {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
}

JSONSpeakerStore::JSONSpeakerStore(fs::path file, int) : file_(std::move(file)) {}

JSONSpeakerStore JSONSpeakerStore::at(fs::path file) {
    return JSONSpeakerStore(std::move(file), 0);
}

std::vector<SpeakerProfile> JSONSpeakerStore::loadProfiles() {
    std::string text;
    if (!readWholeFile(file_, text)) return {};
    return decode(text).value_or(std::vector<SpeakerProfile>{});
}

void JSONSpeakerStore::saveProfiles(const std::vector<SpeakerProfile>& profiles) {
    (void)save(profiles);
}

bool JSONSpeakerStore::save(const std::vector<SpeakerProfile>& profiles) {
    for (const auto& p : profiles)
        for (float v : p.embedding)
            if (!std::isfinite(v)) return false;
    std::string text;
    try {
        text = nlohmann::json(profiles).dump();
    } catch (const nlohmann::json::exception&) {
        return false;  // a name that is not UTF-8 cannot be encoded
    }
    std::error_code ec;
    std::string existing;
    if (fs::exists(file_, ec) && (!readWholeFile(file_, existing) || !decode(existing))) {
        // What the user had is never destroyed: move the unreadable file out of the way first.
        if (keepAside(file_).empty()) return false;
    }
    try {
        writeFileAtomically(file_, text);
        return true;
    } catch (const VorentaError&) {
        return false;
    }
}

}  // namespace vorenta
