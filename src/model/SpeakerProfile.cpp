/*
 * Maps a SpeakerProfile onto a three-key JSON object and back; to_json replaces whatever `j` held,
 * and from_json reads each key with at().
 */
#include "model/SpeakerProfile.h"

namespace vorenta {

void to_json(nlohmann::json& j, const SpeakerProfile& p) {
    j = nlohmann::json{{"id", p.id}, {"displayName", p.displayName}, {"embedding", p.embedding}};
}

void from_json(const nlohmann::json& j, SpeakerProfile& p) {
    j.at("id").get_to(p.id);
    j.at("displayName").get_to(p.displayName);
    j.at("embedding").get_to(p.embedding);
}

}  // namespace vorenta
