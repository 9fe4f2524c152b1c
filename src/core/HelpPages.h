#pragma once
// Which help page the help window opens: the folder "ja" or "en" below the help root, chosen by
// the user's preferred languages, with English as the fallback.
#include <filesystem>
#include <string>
#include <vector>

namespace vorenta {

// The first of `preferredLanguages` (in order; identifiers such as "ja-JP", "en_GB.UTF-8", "fr")
// whose language code is "ja" or "en"; "en" when none is.
std::string preferredHelpLanguage(const std::vector<std::string>& preferredLanguages);

// The user's preferred languages from the environment (LANGUAGE's colon-separated list, then
// LC_ALL, LC_MESSAGES, LANG), in order; "C" and "POSIX" are left out.
std::vector<std::string> preferredLanguagesFromEnvironment();

// helpRoot/<language>/index.html when that file exists, otherwise helpRoot/en/index.html.
std::filesystem::path helpStartPage(const std::filesystem::path& helpRoot,
                                    const std::string& language);

}  // namespace vorenta
