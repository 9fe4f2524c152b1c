/*
 * Picks the help language from the user's preferences and finds the start page for it.
 */
#include "core/HelpPages.h"

#include <cctype>

namespace vorenta {

std::string preferredHelpLanguage(const std::vector<std::string>& preferredLanguages) {
    for (const auto& tag : preferredLanguages) {
        std::string code;
        for (char c : tag) {
            // The language code ends at the first separator: "ja-JP" gives "ja" and "EN_gb" gives
            // "en".
            if (c == '-' || c == '_' || c == '.' || c == '@') break;
            code += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (code == "ja" || code == "en") return code;
    }
    return "en";
}

std::filesystem::path helpHomePage(const std::filesystem::path& helpRoot,
                                   const std::string& language) {
    const auto page = helpRoot / language / "index.html";
    std::error_code ec;
    if (std::filesystem::is_regular_file(page, ec)) return page;
    // The English page is returned without checking that it exists.
    return helpRoot / "en" / "index.html";
}

}  // namespace vorenta
