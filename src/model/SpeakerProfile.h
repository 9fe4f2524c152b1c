#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorenta {

// A registered speaker. Stored as {"id", "displayName", "embedding"}.
struct SpeakerProfile {
    std::string id;  // used as speakerID of the rows assigned to this speaker
    std::string displayName;
    std::vector<float> embedding;

    friend bool operator==(const SpeakerProfile&, const SpeakerProfile&) = default;
};

void to_json(nlohmann::json& j, const SpeakerProfile& p);
// Throws nlohmann::json::exception when a key is missing or mistyped.
void from_json(const nlohmann::json& j, SpeakerProfile& p);

}  // namespace vorenta
