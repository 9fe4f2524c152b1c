#include "core/HelpPages.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vorenta {

namespace {

// The language part of a locale identifier: up to the first '-', '_', '.' or '@', lower-cased.
std::string languageCode(const std::string& identifier) {
    std::string code;
    for (char c : identifier) {
        if (c == '-' || c == '_' || c == '.' || c == '@') break;
        code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return code;
}

}  // namespace

std::string preferredHelpLanguage(const std::vector<std::string>& preferredLanguages) {
    for (const auto& identifier : preferredLanguages) {
        const std::string code = languageCode(identifier);
        if (code == "ja" || code == "en") return code;
    }
    return "en";
}

std::vector<std::string> preferredLanguagesFromEnvironment() {
    std::vector<std::string> out;
    auto add = [&out](const std::string& id) {
        if (id.empty() || id == "C" || id == "POSIX" || id.rfind("C.", 0) == 0) return;
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string s = list;
        size_t from = 0;
        while (from <= s.size()) {
            const size_t colon = s.find(':', from);
            add(s.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = std::getenv(name)) add(v);
    return out;
}

std::filesystem::path helpStartPage(const std::filesystem::path& helpRoot,
                                    const std::string& language) {
    const auto page = helpRoot / language / "index.html";
    std::error_code ec;
    if (std::filesystem::exists(page, ec)) return page;
    return helpRoot / "en" / "index.html";
}

}  // namespace vorenta
