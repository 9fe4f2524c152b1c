/*
 * Turns the update feed's JSON into an UpdateInfo and compares version strings. partValue and
 * versionParts split a version into integers, and isNewer walks two such lists side by side.
 */
#include "update/UpdateInfo.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace vorenta {

namespace {

// A part that is not entirely decimal digits, or too long to be a plausible version number,
// reads as 0.
long long partValue(const std::string& part) {
    // Capping a part at 18 digits keeps v below 10^18, so the loop never overflows a long long; a
    // 19-digit part reads as 0.
    if (part.empty() || part.size() > 18) return 0;
    long long v = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::vector<long long> versionParts(const std::string& version) {
    std::vector<long long> parts;
    std::size_t start = 0;
    // Empty parts are dropped because a part is taken only when dot > start, so "1..2" gives [1,
    // 2]; the last pass sets start past the end and stops.
    while (start <= version.size()) {
        std::size_t dot = version.find('.', start);
        if (dot == std::string::npos) dot = version.size();
        if (dot > start) parts.push_back(partValue(version.substr(start, dot - start)));
        start = dot + 1;
    }
    return parts;
}

}  // namespace

std::optional<UpdateInfo> UpdateInfo::decode(const std::string& body) {
    // Parsing with exceptions off yields a discarded value instead of throwing, so any unparsable
    // body simply gives nullopt.
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto version = json.find("version");
    const auto url = json.find("url");
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string())
        return std::nullopt;
    UpdateInfo info;
    info.version = version->get<std::string>();
    info.url = url->get<std::string>();
    // A null "notes" counts as absent, but a present non-string "notes" rejects the whole feed.
    if (const auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
        if (!notes->is_string()) return std::nullopt;
        info.notes = notes->get<std::string>();
    }
    return info;
}

bool isNewer(const std::string& remote, const std::string& local) {
    const auto r = versionParts(remote);
    const auto l = versionParts(local);
    // For "1.10" against "1.9", the lists are [1, 10] and [1, 9]; at i = 1, 10 > 9 decides true;
    // fully equal lists give false.
    for (std::size_t i = 0; i < std::max(r.size(), l.size()); ++i) {
        const long long a = i < r.size() ? r[i] : 0;
        const long long b = i < l.size() ? l[i] : 0;
        if (a != b) return a > b;
    }
    return false;
}

}  // namespace vorenta
