#pragma once
// The version feed ("/download/version.json" on the update server) and the version comparison.
#include <optional>
#include <string>

namespace vorenta {

struct UpdateInfo {
    std::string version;               // dot-separated numbers, e.g. "1.10.2"
    std::string url;                   // page opened by "ダウンロード"
    std::optional<std::string> notes;  // release notes, when the feed has them

    // Decodes a feed: a JSON object with the strings "version" and "url" and optionally the
    // string "notes" (other keys ignored). Anything else gives nothing.
    static std::optional<UpdateInfo> decode(const std::string& body);
};

// Whether `remote` is a later version than `local`. Both are split at "." (empty parts dropped);
// each part reads as a decimal integer, 0 when it is not one; missing parts count as 0; the first
// unequal pair decides. So "1.10" > "1.9", "1.2.0" == "1.2", "1.x" == "1.0".
bool isNewer(const std::string& remote, const std::string& local);


}  // namespace vorenta
